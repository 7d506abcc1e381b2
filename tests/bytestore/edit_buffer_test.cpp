// The edit buffer: coalescing of keystrokes, change notices, checks and their
// messages, attribute bytes and marks, files and patterns, pool limits.
#include <gtest/gtest.h>

#include <map>
#include <random>

#include "base/pool.h"
#include "bytestore/saving.h"
#include "tests/bytestore/edit_test_util.h"

namespace bl {
namespace {

using test::Bytes;
using test::Content;
using test::MakeMemoryDoc;
using test::MessageOf;
using test::Pattern;

std::vector<uint8_t> Seq(size_t n) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i);
  return v;
}

// ---------------------------------------------------------------------------
// Coalescing

TEST(Coalescing, FiveThousandTypedBytesMakeTwoRecords) {
  auto m = MakeMemoryDoc(Seq(100));
  ChangeNotice n;
  for (uint64_t i = 0; i < 5000; ++i) ASSERT_TRUE(m.buffer->TypeByte(50 + i, 0xAB, true, n));
  EXPECT_EQ(m.buffer->undo_depth(), 2u);
  EXPECT_EQ(m.doc->GetSize(), 5100u);
  EXPECT_TRUE(m.buffer->Undo(n));
  EXPECT_EQ(m.doc->GetSize(), 100u + 4096u);
  EXPECT_TRUE(m.buffer->Undo(n));
  EXPECT_EQ(Content(*m.doc), Seq(100));
}

struct TypingCase {
  const char* name;
  std::vector<uint8_t> initial;
  // Keystrokes: kind 'b' byte, 'n' high nibble, 'l' low nibble, 't' bit
  // (value = index << 1 | bit), 'd' delete key, 'k' backspace, 'x' take back.
  struct Key {
    char kind;
    uint64_t position;
    uint32_t value;
    bool insert;
  };
  std::vector<Key> keys;
  std::vector<uint8_t> expect;
  uint64_t undo_depth;
  uint64_t caret_bit;
  // After one Undo.
  std::vector<uint8_t> after_undo;
};

class TypingTable : public ::testing::TestWithParam<TypingCase> {};

TEST_P(TypingTable, ContentDepthCaretAndUndo) {
  const TypingCase& c = GetParam();
  auto m = MakeMemoryDoc(c.initial);
  ChangeNotice n;
  for (const auto& k : c.keys) {
    switch (k.kind) {
      case 'b':
        m.buffer->TypeByte(k.position, static_cast<uint8_t>(k.value), k.insert, n);
        break;
      case 'n':
      case 'l':
        m.buffer->TypeNibble(k.position, static_cast<uint8_t>(k.value), k.kind == 'l', k.insert, n);
        break;
      case 't':
        m.buffer->TypeBit(k.position, k.value >> 1, k.value & 1, k.insert, n);
        break;
      case 'd':
        m.buffer->DeleteKey(k.position, n);
        break;
      case 'k':
        m.buffer->BackspaceKey(k.position, n);
        break;
      case 'x':
        m.buffer->TakeBackTyped(n);
        break;
    }
    m.buffer->CheckInvariants();
  }
  EXPECT_EQ(Content(*m.doc), c.expect);
  EXPECT_EQ(m.buffer->undo_depth(), c.undo_depth);
  EXPECT_EQ(n.caret_bit, c.caret_bit);
  m.buffer->Undo(n);
  m.buffer->CheckInvariants();
  EXPECT_EQ(Content(*m.doc), c.after_undo);
}

std::vector<TypingCase::Key> Bits(uint64_t pos, std::initializer_list<int> bits, bool insert) {
  std::vector<TypingCase::Key> keys;
  uint32_t i = 0;
  for (int b : bits) {
    keys.push_back({'t', pos, (i % 8) << 1 | static_cast<uint32_t>(b), insert});
    if (++i % 8 == 0) ++pos;
  }
  return keys;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TypingTable,
    ::testing::Values(
        TypingCase{"nibbles_41_insert_at_end",
                   Bytes({1, 2}),
                   {{'n', 2, 4, true}, {'l', 2, 1, true}},
                   Bytes({1, 2, 0x41}),
                   1,
                   24,
                   Bytes({1, 2})},
        TypingCase{"nibble_high_caret",
                   Bytes({1, 2}),
                   {{'n', 1, 7, true}},
                   Bytes({1, 0x70, 2}),
                   1,
                   12,
                   Bytes({1, 2})},
        TypingCase{"nibbles_overwrite_compose",
                   Bytes({0x12, 0x34, 0x56}),
                   {{'n', 0, 0xA, false}, {'l', 0, 0xB, false}, {'n', 1, 0xC, false}},
                   Bytes({0xAB, 0xC4, 0x56}),
                   1,
                   12,
                   Bytes({0x12, 0x34, 0x56})},
        TypingCase{"nibble_low_routed_to_insert_run",
                   Bytes({9}),
                   {{'n', 0, 4, true}, {'l', 0, 1, false}},
                   Bytes({0x41, 9}),
                   1,
                   8,
                   Bytes({9})},
        TypingCase{"bits_0x41_then_second_byte", Bytes({}),
                   [] {
                     auto k = Bits(0, {0, 1, 0, 0, 0, 0, 0, 1}, true);
                     k.push_back({'t', 1, 0, true});
                     return k;
                   }(),
                   Bytes({0x41, 0x00}), 1, 9, Bytes({})},
        TypingCase{"bit_insert_inside_a_byte_starts_a_new_byte",
                   Bytes({0xFF}),
                   {{'t', 0, 3 << 1 | 1, true}, {'t', 0, 1 << 1 | 1, true}},
                   Bytes({0xC0, 0xFF}),
                   1,
                   2,
                   Bytes({0xFF})},
        TypingCase{"bits_overwrite", Bytes({0xFF, 0xFF}), Bits(0, {0, 0, 0, 0, 1, 1, 1, 1}, false),
                   Bytes({0x0F, 0xFF}), 1, 8, Bytes({0xFF, 0xFF})},
        TypingCase{"bytes_overwrite_run",
                   Bytes({1, 2, 3, 4}),
                   {{'b', 1, 9, false}, {'b', 2, 8, false}},
                   Bytes({1, 9, 8, 4}),
                   1,
                   24,
                   Bytes({1, 2, 3, 4})},
        TypingCase{"overwrite_past_the_end_appends",
                   Bytes({1, 2}),
                   {{'b', 1, 9, false}, {'b', 2, 8, false}, {'b', 3, 7, false}},
                   Bytes({1, 9, 8, 7}),
                   1,
                   32,
                   Bytes({1, 2})},
        TypingCase{"overwrite_beyond_the_end_does_nothing",
                   Bytes({1, 2}),
                   {{'b', 5, 9, false}},
                   Bytes({1, 2}),
                   0,
                   0,
                   Bytes({1, 2})},
        TypingCase{"a_jump_starts_a_new_record",
                   Bytes({1, 2, 3}),
                   {{'b', 0, 9, true}, {'b', 3, 8, true}},
                   Bytes({9, 1, 2, 8, 3}),
                   2,
                   32,
                   Bytes({9, 1, 2, 3})},
        TypingCase{"delete_key_run",
                   Bytes({1, 2, 3, 4, 5}),
                   {{'d', 1, 0, true}, {'d', 1, 0, true}, {'d', 1, 0, true}},
                   Bytes({1, 5}),
                   1,
                   8,
                   Bytes({1, 2, 3, 4, 5})},
        TypingCase{"backspace_run",
                   Bytes({1, 2, 3, 4, 5}),
                   {{'k', 4, 0, true}, {'k', 3, 0, true}, {'k', 2, 0, true}},
                   Bytes({1, 5}),
                   1,
                   8,
                   Bytes({1, 2, 3, 4, 5})},
        TypingCase{"take_back_insert_then_undo_restores",
                   Bytes({1}),
                   {{'b', 1, 7, true}, {'b', 2, 8, true}, {'b', 3, 9, true}, {'x', 0, 0, true}},
                   Bytes({1, 7, 8}),
                   1,
                   24,
                   Bytes({1, 7, 8, 9})},
        TypingCase{"take_back_overwrite_gives_the_byte_back",
                   Bytes({1, 2, 3, 4}),
                   {{'b', 0, 7, false}, {'b', 1, 8, false}, {'b', 2, 9, false}, {'x', 0, 0, true}},
                   Bytes({7, 8, 3, 4}),
                   1,
                   16,
                   Bytes({7, 8, 9, 4})},
        TypingCase{"take_back_the_only_unit_undoes_the_record",
                   Bytes({1, 2}),
                   {{'b', 0, 7, true}, {'x', 0, 0, true}},
                   Bytes({1, 2}),
                   0,
                   0,
                   Bytes({1, 2})}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(Coalescing, TakeBackThenRedoBringsEveryUnitReached) {
  auto m = MakeMemoryDoc(Bytes({1, 2, 3, 4}));
  ChangeNotice n;
  m.buffer->TypeByte(0, 7, false, n);
  m.buffer->TypeByte(1, 8, false, n);
  m.buffer->TakeBackTyped(n);
  EXPECT_EQ(Content(*m.doc), Bytes({7, 2, 3, 4}));
  m.buffer->TakeBackTyped(n);  // the only unit left: the record is undone
  EXPECT_EQ(Content(*m.doc), Bytes({1, 2, 3, 4}));
  EXPECT_FALSE(m.buffer->CanUndo());
  EXPECT_FALSE(m.buffer->IsModified());
  EXPECT_TRUE(m.buffer->Redo(n));
  EXPECT_EQ(Content(*m.doc), Bytes({7, 8, 3, 4}));
  EXPECT_TRUE(m.buffer->Undo(n));
  EXPECT_EQ(Content(*m.doc), Bytes({1, 2, 3, 4}));
}

TEST(Coalescing, EndOfRunCallbackAndTypingColour) {
  auto m = MakeMemoryDoc(Seq(10));
  std::vector<std::pair<uint64_t, uint64_t>> ended;
  m.buffer->SetEndOfRunCallback([&](uint64_t s, uint64_t e) { ended.push_back({s, e}); });
  ChangeNotice n;
  m.buffer->TypeByte(3, 0xAA, true, n);
  m.buffer->TypeByte(4, 0xBB, true, n);
  EXPECT_EQ(test::Attrs(*m.doc, 3, 2), Bytes({0x28, 0x28}));
  // The attribute bytes come through the page cache as well.
  EXPECT_EQ(Peek(*m.doc, 3, 1).attrs[0], 0x28);
  m.buffer->EndTypingRun();
  ASSERT_EQ(ended.size(), 1u);
  EXPECT_EQ(ended[0], std::make_pair(uint64_t{3}, uint64_t{5}));
  EXPECT_EQ(Peek(*m.doc, 3, 1).attrs[0], 0x08);
  // A new run ends the old one through the callback.
  m.buffer->TypeByte(0, 1, false, n);
  m.buffer->DeleteRange(8, 9, n);
  EXPECT_EQ(ended.size(), 2u);
  EXPECT_EQ(test::Attrs(*m.doc, 0, 1), Bytes({0x10}));
}

// ---------------------------------------------------------------------------
// Change notices

struct NoticeCase {
  const char* name;
  std::function<void(EditBuffer&, ChangeNotice&)> op;
  uint32_t kind;
  uint64_t start, end, caret_bit, start_bit, end_bit;
};

class NoticeTable : public ::testing::TestWithParam<NoticeCase> {};

TEST_P(NoticeTable, Fields) {
  const NoticeCase& c = GetParam();
  auto m = MakeMemoryDoc(Seq(100));
  ChangeNotice n;
  c.op(*m.buffer, n);
  EXPECT_EQ(n.kind, c.kind);
  EXPECT_EQ(n.start, c.start);
  if (!(c.kind & ChangeNotice::kSizeChanged)) {
    EXPECT_EQ(n.end, c.end);
  }
  EXPECT_EQ(n.caret_bit, c.caret_bit);
  if (c.kind & ChangeNotice::kBitRange) {
    EXPECT_EQ(n.start_bit, c.start_bit);
    EXPECT_EQ(n.end_bit, c.end_bit);
  }
}

const uint8_t kFour[4] = {9, 9, 9, 9};

INSTANTIATE_TEST_SUITE_P(Cases, NoticeTable,
                         ::testing::Values(NoticeCase{"insert",
                                                      [](EditBuffer& b, ChangeNotice& n) {
                                                        b.InsertBytes(10, kFour, 4, n);
                                                      },
                                                      1, 10, 0, 112, 0, 0},
                                           NoticeCase{"replace_same_length",
                                                      [](EditBuffer& b, ChangeNotice& n) {
                                                        b.ReplaceRange(10, 4, kFour, 4, n);
                                                      },
                                                      0, 10, 14, 112, 0, 0},
                                           NoticeCase{"replace_other_length",
                                                      [](EditBuffer& b, ChangeNotice& n) {
                                                        b.ReplaceRange(10, 2, kFour, 4, n);
                                                      },
                                                      1, 10, 0, 112, 0, 0},
                                           NoticeCase{"delete",
                                                      [](EditBuffer& b, ChangeNotice& n) {
                                                        b.DeleteRange(10, 20, n);
                                                      },
                                                      1, 10, 0, 80, 0, 0},
                                           NoticeCase{"undo_insert",
                                                      [](EditBuffer& b, ChangeNotice& n) {
                                                        b.InsertBytes(10, kFour, 4, n);
                                                        b.Undo(n);
                                                      },
                                                      1, 10, 0, 80, 0, 0},
                                           NoticeCase{"undo_same_length",
                                                      [](EditBuffer& b, ChangeNotice& n) {
                                                        b.ReplaceRange(10, 4, kFour, 4, n);
                                                        b.Undo(n);
                                                      },
                                                      0, 10, 14, 80, 0, 0},
                                           NoticeCase{"undo_delete_gives_the_restored_bits",
                                                      [](EditBuffer& b, ChangeNotice& n) {
                                                        b.DeleteRange(10, 20, n);
                                                        b.Undo(n);
                                                      },
                                                      3, 10, 0, 80, 80, 160},
                                           NoticeCase{"undo_replace_other_length",
                                                      [](EditBuffer& b, ChangeNotice& n) {
                                                        b.ReplaceRange(10, 2, kFour, 4, n);
                                                        b.Undo(n);
                                                      },
                                                      3, 10, 0, 80, 80, 96},
                                           NoticeCase{"redo_delete",
                                                      [](EditBuffer& b, ChangeNotice& n) {
                                                        b.DeleteRange(10, 20, n);
                                                        b.Undo(n);
                                                        b.Redo(n);
                                                      },
                                                      3, 10, 0, 80, 80, 80},
                                           NoticeCase{"undo_restores_taken_back_overwrite",
                                                      [](EditBuffer& b, ChangeNotice& n) {
                                                        b.TypeByte(5, 1, false, n);
                                                        b.TypeByte(6, 1, false, n);
                                                        b.TakeBackTyped(n);
                                                        b.Undo(n);
                                                      },
                                                      0, 6, 7, 56, 0, 0},
                                           NoticeCase{"redo_insert",
                                                      [](EditBuffer& b, ChangeNotice& n) {
                                                        b.InsertBytes(10, kFour, 4, n);
                                                        b.Undo(n);
                                                        b.Redo(n);
                                                      },
                                                      3, 10, 0, 112, 80, 112},
                                           NoticeCase{"redo_same_length",
                                                      [](EditBuffer& b, ChangeNotice& n) {
                                                        b.ReplaceRange(10, 4, kFour, 4, n);
                                                        b.Undo(n);
                                                        b.Redo(n);
                                                      },
                                                      2, 10, 14, 112, 80, 112},
                                           NoticeCase{"delete_key",
                                                      [](EditBuffer& b, ChangeNotice& n) {
                                                        b.DeleteKey(5, n);
                                                      },
                                                      1, 5, 0, 40, 0, 0},
                                           NoticeCase{"backspace_key",
                                                      [](EditBuffer& b, ChangeNotice& n) {
                                                        b.BackspaceKey(5, n);
                                                        b.BackspaceKey(4, n);
                                                      },
                                                      1, 3, 0, 24, 0, 0},
                                           NoticeCase{"type_overwrite_extends_in_place",
                                                      [](EditBuffer& b, ChangeNotice& n) {
                                                        b.TypeByte(5, 1, false, n);
                                                        b.TypeByte(6, 1, false, n);
                                                      },
                                                      0, 6, 7, 56, 0, 0},
                                           NoticeCase{"take_back_overwrite",
                                                      [](EditBuffer& b, ChangeNotice& n) {
                                                        b.TypeByte(5, 1, false, n);
                                                        b.TypeByte(6, 1, false, n);
                                                        b.TakeBackTyped(n);
                                                      },
                                                      0, 6, 7, 48, 0, 0},
                                           NoticeCase{"take_back_insert",
                                                      [](EditBuffer& b, ChangeNotice& n) {
                                                        b.TypeByte(5, 1, true, n);
                                                        b.TypeByte(6, 1, true, n);
                                                        b.TakeBackTyped(n);
                                                      },
                                                      1, 6, 0, 48, 0, 0},
                                           NoticeCase{"undo_restores_taken_back_insert",
                                                      [](EditBuffer& b, ChangeNotice& n) {
                                                        b.TypeByte(5, 1, true, n);
                                                        b.TypeByte(6, 1, true, n);
                                                        b.TypeByte(7, 1, true, n);
                                                        b.TakeBackTyped(n);
                                                        b.TakeBackTyped(n);
                                                        b.Undo(n);
                                                      },
                                                      1, 6, 0, 64, 0, 0}),
                         [](const auto& row) { return std::string(row.param.name); });

// ---------------------------------------------------------------------------
// Checks: every refused edit leaves the document byte for byte as it was

struct RefusalCase {
  const char* name;
  uint32_t flags;           // storage flags
  uint64_t writable_start;  // writable range of the storage (all when end is max)
  uint64_t writable_end;
  std::function<void(EditBuffer&, ChangeNotice&)> op;
  const char* message;
};

class RefusalTable : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(RefusalTable, MessageAndNothingChanged) {
  const RefusalCase& c = GetParam();
  auto m = MakeMemoryDoc(Seq(64), c.flags);
  m.storage->writable_start = c.writable_start;
  m.storage->writable_end = c.writable_end;
  ChangeNotice n;
  // Some history first, with one record on the redo stack.
  m.buffer->ReplaceRange(40, 1, kFour, 1, n);
  m.buffer->ReplaceRange(41, 1, kFour, 1, n);
  m.buffer->Undo(n);
  const auto before = Content(*m.doc);
  const auto undo = m.buffer->undo_depth(), redo = m.buffer->redo_depth();
  const int32_t counter = m.buffer->edit_counter();
  EXPECT_EQ(MessageOf([&] { c.op(*m.buffer, n); }), c.message);
  EXPECT_EQ(Content(*m.doc), before);
  EXPECT_EQ(m.buffer->undo_depth(), undo);
  EXPECT_EQ(m.buffer->redo_depth(), redo);
  EXPECT_EQ(m.buffer->edit_counter(), counter);
  m.buffer->CheckInvariants();
}

constexpr uint32_t kFixed = Storage::kFixedSize;
constexpr uint64_t kAll = UINT64_MAX;

INSTANTIATE_TEST_SUITE_P(
    Cases, RefusalTable,
    ::testing::Values(RefusalCase{"delete_fixed", kFixed, 0, kAll,
                                  [](EditBuffer& b, ChangeNotice& n) { b.DeleteRange(0, 5, n); },
                                  "The file's size is fixed."},
                      RefusalCase{
                          "insert_fixed", kFixed, 0, kAll,
                          [](EditBuffer& b, ChangeNotice& n) { b.InsertBytes(0, kFour, 4, n); },
                          "The file's size is fixed."},
                      RefusalCase{"insert_pattern_fixed", kFixed, 0, kAll,
                                  [](EditBuffer& b, ChangeNotice& n) {
                                    b.InsertPattern(0, kFour, 1, 9, n);
                                  },
                                  "The file's size is fixed."},
                      RefusalCase{"type_insert_fixed", kFixed, 0, kAll,
                                  [](EditBuffer& b, ChangeNotice& n) { b.TypeByte(0, 1, true, n); },
                                  "The file's size is fixed."},
                      RefusalCase{
                          "type_overwrite_at_end_fixed", kFixed, 0, kAll,
                          [](EditBuffer& b, ChangeNotice& n) { b.TypeByte(64, 1, false, n); },
                          "The file's size is fixed."},
                      RefusalCase{"nibble_insert_fixed", kFixed, 0, kAll,
                                  [](EditBuffer& b, ChangeNotice& n) {
                                    b.TypeNibble(0, 1, false, true, n);
                                  },
                                  "The file's size is fixed."},
                      RefusalCase{
                          "bit_insert_fixed", kFixed, 0, kAll,
                          [](EditBuffer& b, ChangeNotice& n) { b.TypeBit(0, 0, true, true, n); },
                          "The file's size is fixed."},
                      RefusalCase{"delete_key_fixed", kFixed, 0, kAll,
                                  [](EditBuffer& b, ChangeNotice& n) { b.DeleteKey(0, n); },
                                  "The file's size is fixed."},
                      RefusalCase{"backspace_fixed", kFixed, 0, kAll,
                                  [](EditBuffer& b, ChangeNotice& n) { b.BackspaceKey(3, n); },
                                  "The file's size is fixed."},
                      RefusalCase{"write_block_at_end_fixed", kFixed, 0, kAll,
                                  [](EditBuffer& b, ChangeNotice& n) {
                                    EditRequest r;
                                    r.position = 64;
                                    r.data = kFour;
                                    r.length = 4;
                                    b.WriteBlock(r, n);
                                  },
                                  "The file's size is fixed."},
                      RefusalCase{"write_block_insert_fixed", kFixed, 0, kAll,
                                  [](EditBuffer& b, ChangeNotice& n) {
                                    EditRequest r;
                                    r.data = kFour;
                                    r.length = 4;
                                    r.insert = true;
                                    b.WriteBlock(r, n);
                                  },
                                  "The file's size is fixed."},
                      RefusalCase{"fill_insert_of_nothing_fixed", kFixed, 0, kAll,
                                  [](EditBuffer& b, ChangeNotice& n) {
                                    EditRequest r;
                                    r.data = kFour;
                                    r.length = 2;
                                    r.count = 0;
                                    r.insert = true;
                                    b.FillPattern(r, n);
                                  },
                                  "The file's size is fixed."},
                      RefusalCase{"write_file_rest_fixed", kFixed, 0, kAll,
                                  [](EditBuffer& b, ChangeNotice& n) {
                                    EditRequest r;
                                    r.path = "/nonexistent";
                                    b.WriteFileRest(r, n);
                                  },
                                  "The file's size is fixed."},
                      RefusalCase{
                          "replace_other_size_fixed", kFixed, 0, kAll,
                          [](EditBuffer& b, ChangeNotice& n) { b.ReplaceRange(0, 2, kFour, 4, n); },
                          "Cannot replace with difference size"},
                      RefusalCase{"replace_not_writable", 0, 32, 48,
                                  [](EditBuffer& b, ChangeNotice& n) {
                                    b.ReplaceRange(10, 2, kFour, 2, n);
                                  },
                                  "Cannot write at this position."},
                      RefusalCase{
                          "type_not_writable", kFixed, 32, 48,
                          [](EditBuffer& b, ChangeNotice& n) { b.TypeByte(50, 1, false, n); },
                          "Cannot write at this position."},
                      RefusalCase{"nibble_not_writable", kFixed, 32, 48,
                                  [](EditBuffer& b, ChangeNotice& n) {
                                    b.TypeNibble(50, 1, false, false, n);
                                  },
                                  "Cannot write at this position."},
                      RefusalCase{"fill_not_writable", kFixed, 32, 48,
                                  [](EditBuffer& b, ChangeNotice& n) {
                                    EditRequest r;
                                    r.position = 1;
                                    r.data = kFour;
                                    r.length = 2;
                                    r.count = 10;
                                    b.FillPattern(r, n);
                                  },
                                  "Cannot write at this position."},
                      RefusalCase{"insert_above_32_mib", 0, 0, kAll,
                                  [](EditBuffer& b, ChangeNotice& n) {
                                    static std::vector<uint8_t> big(pool::kMaxRequest + 1);
                                    b.InsertBytes(0, big.data(), static_cast<uint32_t>(big.size()),
                                                  n);
                                  },
                                  "Cannot allocate more than 32 MB."},
                      RefusalCase{"pool_cap_reached", 0, 0, kAll,
                                  [](EditBuffer& b, ChangeNotice& n) {
                                    pool::CapScope cap(pool::TotalAllocated());
                                    b.InsertBytes(0, kFour, 4, n);
                                  },
                                  "Too much memory allocated."},
                      RefusalCase{"pool_cap_while_typing", 0, 0, kAll,
                                  [](EditBuffer& b, ChangeNotice& n) {
                                    b.EndTypingRun();
                                    pool::CapScope cap(pool::TotalAllocated());
                                    b.TypeByte(5, 1, false, n);
                                  },
                                  "Too much memory allocated."},
                      RefusalCase{"write_missing_file", 0, 0, kAll,
                                  [](EditBuffer& b, ChangeNotice& n) {
                                    EditRequest r;
                                    r.path = "/nonexistent/file";
                                    r.insert = true;
                                    b.WriteFile(r, n);
                                  },
                                  "Open failed \"/nonexistent/file\".\nNo such file or directory"}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(Refusals, ReadOnlyDocument) {
  test::TempFolder folder;
  test::WriteFile(folder.Path("f"), Seq(10));
  DocumentRef doc = CreateDocument(OpenFileStorage(folder.Path("f"), false));
  ChangeNotice n;
  EXPECT_EQ(MessageOf([&] { DeleteRange(*doc, 0, 1, n); }), "The file is readonly.");
  EXPECT_EQ(MessageOf([&] { TypeByte(*doc, 0, 1, true, n); }), "The file is readonly.");
  EXPECT_EQ(MessageOf([&] { Undo(*doc, n); }), "The file is readonly.");
  EXPECT_FALSE(EndTypingRun(*doc));
  EXPECT_FALSE(CanUndo(*doc));
  EXPECT_FALSE(IsModified(*doc));
  EXPECT_EQ(Content(*doc), Seq(10));
}

TEST(Refusals, PoolCapWhileTypingKeepsTheRun) {
  auto m = MakeMemoryDoc(Seq(64));
  ChangeNotice n;
  for (uint64_t i = 0; i < 8; ++i) m.buffer->TypeByte(i, 0xEE, true, n);
  const auto before = Content(*m.doc);
  {
    pool::CapScope cap(pool::TotalAllocated());
    // The ninth byte needs a bigger block.
    EXPECT_EQ(MessageOf([&] { m.buffer->TypeByte(8, 0xEE, true, n); }),
              "Too much memory allocated.");
  }
  EXPECT_EQ(Content(*m.doc), before);
  m.buffer->CheckInvariants();
  EXPECT_TRUE(m.buffer->TypeByte(8, 0xEE, true, n));
  EXPECT_EQ(m.buffer->undo_depth(), 1u);
  EXPECT_EQ(m.doc->GetSize(), 64u + 9u);
}

TEST(Refusals, PoolCapDuringUndoAndRedoLosesNothing) {
  auto m = MakeMemoryDoc(Seq(5000));
  ChangeNotice n;
  std::vector<std::vector<uint8_t>> states{Content(*m.doc)};
  for (uint64_t i = 0; i < 300; ++i) {
    const uint8_t v = static_cast<uint8_t>(i);
    if (i % 3) {
      m.buffer->ReplaceRange((i * 37) % 4000, 1 + i % 5, &v, 1, n);
    } else {
      m.buffer->InsertBytes((i * 53) % 4000, &v, 1, n);
    }
    states.push_back(Content(*m.doc));
  }
  int refused = 0;
  {
    pool::CapScope cap(pool::TotalAllocated());
    for (int round = 0; round < 2; ++round) {
      for (int i = 0; i < 400; ++i) {
        std::string message;
        if (!Guard([&] { round ? m.buffer->Redo(n) : m.buffer->Undo(n); }, &message)) {
          EXPECT_EQ(message, "Too much memory allocated.");
          ++refused;
        }
        m.buffer->CheckInvariants();
        ASSERT_EQ(Content(*m.doc), states.at(m.buffer->undo_depth()));
      }
    }
  }
  while (m.buffer->Undo(n)) {
  }
  EXPECT_EQ(Content(*m.doc), states[0]);
  while (m.buffer->Redo(n)) {
  }
  EXPECT_EQ(Content(*m.doc), states.back());
}

// ---------------------------------------------------------------------------
// Edge cases of ranges and writes across the end

TEST(Edits, DeleteRangeCuts) {
  auto m = MakeMemoryDoc(Seq(50));
  ChangeNotice n;
  EXPECT_FALSE(m.buffer->DeleteRange(10, 5, n));
  EXPECT_EQ(m.doc->GetSize(), 50u);
  EXPECT_TRUE(m.buffer->DeleteRange(48, 150, n));
  EXPECT_EQ(m.doc->GetSize(), 48u);
}

TEST(Edits, FixedSizeOverwriteAcrossTheEndDropsTheRest) {
  auto m = MakeMemoryDoc(Seq(20), kFixed);
  ChangeNotice n;
  const uint8_t ten[10] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
  EditRequest r;
  r.position = 16;
  r.data = ten;
  r.length = 10;
  EXPECT_TRUE(m.buffer->WriteBlock(r, n));
  EXPECT_FALSE(r.rest_pending);
  auto expect = Seq(20);
  for (int i = 16; i < 20; ++i) expect[i] = 1;
  EXPECT_EQ(Content(*m.doc), expect);
}

TEST(Edits, OverwriteAcrossTheEndReportsRestPending) {
  auto m = MakeMemoryDoc(Seq(20));
  ChangeNotice n;
  const uint8_t ten[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  EditRequest r;
  r.position = 16;
  r.data = ten;
  r.length = 10;
  EXPECT_TRUE(m.buffer->WriteBlock(r, n));
  EXPECT_TRUE(r.rest_pending);
  EXPECT_EQ(r.position, 20u);
  EXPECT_EQ(r.length, 6u);
  EXPECT_EQ(r.data, ten + 4);
  EXPECT_EQ(m.doc->GetSize(), 20u);
  EXPECT_TRUE(m.buffer->InsertBytes(r.position, r.data, r.length, n));
  EXPECT_EQ(m.buffer->undo_depth(), 2u);
  auto expect = Seq(16);
  for (int i = 0; i < 10; ++i) expect.push_back(ten[i]);
  EXPECT_EQ(Content(*m.doc), expect);
  // Starting at the end, nothing is overwritten: one insert record.
  EditRequest at_end;
  at_end.position = m.doc->GetSize();
  at_end.data = ten;
  at_end.length = 3;
  EXPECT_TRUE(m.buffer->WriteBlock(at_end, n));
  EXPECT_FALSE(at_end.rest_pending);
  EXPECT_EQ(m.doc->GetSize(), 29u);
}

TEST(Edits, OverwriteBytesAppendsWhatRunsPastTheEnd) {
  struct Case {
    const char* name;
    uint32_t flags;
    bool whole;
    uint64_t position;
    uint32_t length;
    std::string message;  // empty: done
    uint64_t size;
    uint64_t undo_depth;
    uint32_t kind;
    uint64_t start, end;
  };
  const Case cases[] = {
      {"inside", 0, false, 2, 3, "", 8, 1, ChangeNotice::kInPlace, 2, 5},
      {"across the end", 0, false, 6, 4, "", 10, 2, ChangeNotice::kSizeChanged, 6, 10},
      {"across the end, whole", 0, true, 6, 4, "", 10, 2, ChangeNotice::kSizeChanged, 6, 10},
      {"at the end", 0, false, 8, 2, "", 10, 1, ChangeNotice::kSizeChanged, 8, 10},
      {"fixed, inside", kFixed, true, 4, 4, "", 8, 1, ChangeNotice::kInPlace, 4, 8},
      {"fixed, across the end", kFixed, false, 6, 4, "", 8, 1, ChangeNotice::kInPlace, 6, 8},
      {"fixed, across the end, whole", kFixed, true, 6, 4, "The file's size is fixed.", 8, 0, 0, 0,
       0},
      {"fixed, at the end, whole", kFixed, true, 8, 1, "The file's size is fixed.", 8, 0, 0, 0, 0},
  };
  const uint8_t data[4] = {0xA0, 0xA1, 0xA2, 0xA3};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto m = MakeMemoryDoc(Seq(8), c.flags);
    ChangeNotice n;
    std::string message;
    Guard([&] { OverwriteBytes(*m.doc, c.position, data, c.length, n, c.whole); }, &message);
    EXPECT_EQ(message, c.message);
    auto expect = Seq(8);
    if (c.message.empty()) {
      expect.resize(c.size);
      const uint64_t kept = std::min<uint64_t>(c.length, c.size - c.position);
      std::copy(data, data + kept, expect.begin() + static_cast<long>(c.position));
      EXPECT_EQ(n.kind & ChangeNotice::kSizeChanged, c.kind);
      EXPECT_EQ(n.start, c.start);
      EXPECT_EQ(n.end, c.end);
    }
    EXPECT_EQ(Content(*m.doc), expect);
    EXPECT_EQ(m.doc->GetSize(), c.size);
    EXPECT_EQ(m.buffer->undo_depth(), c.undo_depth);
  }
}

TEST(Edits, OverwriteIsCutAtTheWritableEnd) {
  auto m = MakeMemoryDoc(Seq(64), kFixed);
  m.storage->writable_start = 8;
  m.storage->writable_end = 16;
  ChangeNotice n;
  EditRequest r;
  r.position = 12;
  r.data = kFour;
  r.length = 1;
  r.count = 10;
  EXPECT_TRUE(m.buffer->FillPattern(r, n));
  auto expect = Seq(64);
  for (int i = 12; i < 16; ++i) expect[i] = 9;
  EXPECT_EQ(Content(*m.doc), expect);
}

TEST(Edits, CutAtTheWritableEndOfAGrowableStorage) {
  // Bytes between the writable end and the size are dropped; only what lies
  // beyond the size is left for the second call.
  auto m = MakeMemoryDoc(Seq(20));
  m.storage->writable_end = 12;
  ChangeNotice n;
  const auto data = Pattern(20);
  EditRequest r;
  r.position = 8;
  r.data = data.data();
  r.length = 20;
  EXPECT_TRUE(m.buffer->WriteBlock(r, n));
  EXPECT_TRUE(r.rest_pending);
  EXPECT_EQ(r.position, 20u);
  EXPECT_EQ(r.data, data.data() + 12);
  EXPECT_EQ(r.length, 8u);
  EditRequest inside;
  inside.position = 8;
  inside.data = data.data();
  inside.length = 6;
  EXPECT_TRUE(m.buffer->WriteBlock(inside, n));
  EXPECT_FALSE(inside.rest_pending);
  EXPECT_EQ(m.doc->GetSize(), 20u);
  auto expect = Seq(20);
  for (int i = 8; i < 12; ++i) expect[i] = data[i - 8];
  EXPECT_EQ(Content(*m.doc), expect);
  EditRequest fill;
  fill.position = 10;
  fill.data = data.data();
  fill.length = 3;
  fill.count = 14;
  EXPECT_TRUE(m.buffer->FillPattern(fill, n));
  EXPECT_TRUE(fill.rest_pending);
  EXPECT_EQ(fill.count, 4u);
  EXPECT_EQ(fill.phase, 1u);  // 10 pattern bytes lie before the size
}

TEST(Edits, PatternsAndPhases) {
  auto m = MakeMemoryDoc(Seq(10));
  ChangeNotice n;
  const uint8_t abc[3] = {'A', 'B', 'C'};
  EXPECT_TRUE(m.buffer->InsertPattern(2, abc, 3, 7, n));
  EditRequest r;
  r.position = 15;
  r.data = abc;
  r.length = 3;
  r.count = 5;
  EXPECT_TRUE(m.buffer->FillPattern(r, n));
  EXPECT_TRUE(r.rest_pending);
  EXPECT_EQ(r.count, 3u);
  EXPECT_EQ(r.phase, 2u);
  EXPECT_TRUE(m.buffer->InsertPattern(r.position, abc, 3, r.count, n, r.phase));
  auto c = Content(*m.doc);
  std::string s(c.begin(), c.end());
  EXPECT_EQ(s.substr(2, 7), "ABCABCA");
  EXPECT_EQ(s.substr(15), "ABCAB");
  // Reads from the middle of a pattern piece start at the right phase.
  uint8_t b[4];
  m.doc->Read(4, b, nullptr, 4);
  EXPECT_EQ(std::string(b, b + 4), "CABC");
  EXPECT_EQ(test::Attrs(*m.doc, 2, 1), Bytes({0x08}));
  EXPECT_EQ(test::Attrs(*m.doc, 15, 1), Bytes({0x10}));
}

TEST(Edits, InsertedFilesAreForeignPieces) {
  test::TempFolder folder;
  const std::string path = folder.Path("ins.bin");
  test::WriteFile(path, Bytes({0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6}));
  auto m = MakeMemoryDoc(Seq(8));
  ChangeNotice n;
  EditRequest r;
  r.position = 2;
  r.path = path;
  r.insert = true;
  EXPECT_TRUE(m.buffer->WriteFile(r, n));
  EXPECT_EQ(Content(*m.doc), Bytes({0, 1, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 2, 3, 4, 5, 6, 7}));
  EXPECT_EQ(test::Attrs(*m.doc, 2, 1), Bytes({0x08}));
  // Overwrite across the end: four bytes overwritten, the rest inserted by
  // a second call that opens the file again.
  EditRequest o;
  o.position = 10;
  o.path = path;
  EXPECT_TRUE(m.buffer->WriteFile(o, n));
  EXPECT_TRUE(o.rest_pending);
  EXPECT_EQ(o.position, 14u);
  EXPECT_EQ(o.file_offset, 4u);
  EXPECT_TRUE(m.buffer->WriteFileRest(o, n));
  auto c = Content(*m.doc);
  EXPECT_EQ(std::vector<uint8_t>(c.begin() + 10, c.end()),
            Bytes({0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6}));
  EXPECT_EQ(test::Attrs(*m.doc, 10, 1), Bytes({0x10}));
  EXPECT_EQ(m.buffer->undo_depth(), 3u);
  ChangeNotice u;
  while (m.buffer->Undo(u)) {
  }
  EXPECT_EQ(Content(*m.doc), Seq(8));
}

TEST(Edits, NewEditAfterUndoEmptiesRedo) {
  auto m = MakeMemoryDoc(Seq(8));
  ChangeNotice n;
  m.buffer->DeleteRange(0, 1, n);
  m.buffer->Undo(n);
  EXPECT_TRUE(m.buffer->CanRedo());
  m.buffer->InsertBytes(0, kFour, 1, n);
  EXPECT_FALSE(m.buffer->CanRedo());
  EXPECT_FALSE(m.buffer->Redo(n));
}

// ---------------------------------------------------------------------------
// Marks

TEST(Marks, ColoursFollowTheDataAndLayersSwitchOff) {
  auto m = MakeMemoryDoc(Seq(32));
  m.buffer->AddMark(0, 0, 4, 8);
  m.buffer->AddMark(0, 1, 10, 12);
  m.buffer->AddMark(1, 2, 6, 11);
  m.buffer->AddMark(1, 0, 0, 32);  // a kind the layer does not take
  EXPECT_EQ(m.buffer->mark_layer(0).count, 2u);
  EXPECT_EQ(m.buffer->mark_layer(1).count, 1u);
  EXPECT_EQ(test::Attrs(*m.doc, 4, 8), Bytes({0x08, 0x08, 0x0A, 0x0A, 0x02, 0x02, 0x12, 0x10}));
  // An insert before the marks moves them with the data.
  ChangeNotice n;
  m.buffer->InsertBytes(0, kFour, 4, n);
  EXPECT_EQ(test::Attrs(*m.doc, 8, 2), Bytes({0x08, 0x08}));
  EXPECT_EQ(Peek(*m.doc, 10, 1).attrs[0], 0x0A);
  m.buffer->SetMarkLayerOff(1, true);
  EXPECT_EQ(Peek(*m.doc, 10, 1).attrs[0], 0x08);
  EXPECT_TRUE(m.buffer->ClearMarks(0));
  EXPECT_FALSE(m.buffer->ClearMarks(0));
  EXPECT_EQ(Peek(*m.doc, 10, 1).attrs[0], 0x00);
  m.buffer->SetMarkLayerOff(1, false);
  EXPECT_EQ(Peek(*m.doc, 10, 1).attrs[0], 0x02);
}

// ---------------------------------------------------------------------------
// The index: edits anywhere keep the piece count small and reads right

TEST(Index, ScatteredEditsAndRejoinedPieces) {
  auto m = MakeMemoryDoc(Seq(100000));
  ChangeNotice n;
  for (uint64_t i = 0; i < 2000; ++i) {
    const uint8_t v = static_cast<uint8_t>(i);
    m.buffer->ReplaceRange((i * 7919) % 100000, 1, &v, 1, n);
  }
  EXPECT_GT(m.buffer->piece_count(), 2000u);
  m.buffer->CheckInvariants();
  while (m.buffer->Undo(n)) {
  }
  // Undo joins the split pieces again.
  EXPECT_EQ(m.buffer->piece_count(), 1u);
  EXPECT_EQ(Content(*m.doc), Seq(100000));
  while (m.buffer->Redo(n)) {
  }
  m.buffer->CheckInvariants();
  auto c = Content(*m.doc);
  EXPECT_EQ(c[(1999 * 7919) % 100000], static_cast<uint8_t>(1999));
}

TEST(Index, DeepTreesAgainstAnOracle) {
  // Enough pieces for a tree of several levels; deletes across many pieces
  // cut and join whole subtrees.
  auto initial = test::Pattern(300000, 9);
  auto m = MakeMemoryDoc(initial);
  std::vector<uint8_t> oracle = initial;
  std::map<uint64_t, std::vector<uint8_t>> states;  // by undo depth
  std::mt19937 random(5);
  ChangeNotice n;
  const int kEdits = 40000;
  for (int i = 0; i < kEdits; ++i) {
    if (m.buffer->undo_depth() % 2500 == 0) states[m.buffer->undo_depth()] = oracle;
    const uint64_t size = oracle.size();
    const uint8_t v = static_cast<uint8_t>(random());
    switch (size < 1000 ? 3 : i % 50 == 0 ? 7 : random() % 7) {
      case 0:
      case 1:
      case 2: {
        const uint64_t p = random() % size;
        m.buffer->ReplaceRange(p, 1, &v, 1, n);
        oracle[p] = v;
        break;
      }
      case 3:
      case 4:
      case 5: {
        const uint64_t p = random() % (size + 1);
        m.buffer->InsertBytes(p, &v, 1, n);
        oracle.insert(oracle.begin() + p, v);
        break;
      }
      case 6: {
        const uint64_t p = random() % size, e = std::min<uint64_t>(size, p + 1 + random() % 3);
        m.buffer->DeleteRange(p, e, n);
        oracle.erase(oracle.begin() + p, oracle.begin() + e);
        break;
      }
      default: {
        const uint64_t p = random() % size, e = std::min<uint64_t>(size, p + random() % 500);
        m.buffer->DeleteRange(p, e, n);
        if (p < e) oracle.erase(oracle.begin() + p, oracle.begin() + e);
        break;
      }
    }
  }
  m.buffer->CheckInvariants();
  ASSERT_EQ(Content(*m.doc), oracle);
  const auto final_state = oracle;
  uint64_t undone = 0;
  while (m.buffer->Undo(n)) {
    ++undone;
    if (m.buffer->undo_depth() % 2500 == 0) {
      ASSERT_EQ(Content(*m.doc), states.at(m.buffer->undo_depth())) << undone;
    }
  }
  m.buffer->CheckInvariants();
  EXPECT_EQ(m.buffer->piece_count(), 1u);
  while (m.buffer->Redo(n)) {
  }
  m.buffer->CheckInvariants();
  EXPECT_EQ(Content(*m.doc), final_state);
}

}  // namespace
}  // namespace bl
