// The edit buffer against a plain byte vector: seeded random sequences of
// every operation, undo and redo included, with the content (read through
// the page cache) and the buffer's invariants checked after each step.
#include <gtest/gtest.h>

#include <random>

#include "bytestore/saving.h"
#include "platform/file.h"
#include "tests/bytestore/edit_test_util.h"

namespace bl {
namespace {

using test::Content;

class Oracle {
 public:
  Oracle(Document& doc, std::vector<uint8_t> initial, uint32_t seed)
      : doc_(doc), buffer_(*GetEditBuffer(doc)), content_(std::move(initial)), random_(seed) {
    states_.push_back(content_);
  }

  uint64_t Pick(uint64_t limit) { return limit ? random_() % limit : 0; }
  uint8_t Byte() { return static_cast<uint8_t>(random_()); }
  std::vector<uint8_t> Data(uint32_t n) {
    std::vector<uint8_t> v(n);
    for (auto& b : v) b = Byte();
    return v;
  }

  // One random step; answers its name for failure reports.
  std::string Step(bool allow_save, const std::string& path) {
    ChangeNotice n;
    const uint64_t size = content_.size();
    const uint32_t op = static_cast<uint32_t>(Pick(allow_save ? 16 : 15));
    std::string name;
    switch (op) {
      case 0: {  // DeleteRange
        uint64_t a = Pick(size + 1), b = a + Pick(40);
        name = "DeleteRange " + std::to_string(a) + " " + std::to_string(b);
        bool changed = buffer_.DeleteRange(a, b, n);
        b = std::min<uint64_t>(b, size);
        EXPECT_EQ(changed, a < b);
        if (a < b) {
          content_.erase(content_.begin() + a, content_.begin() + b);
          EXPECT_EQ(n.kind, ChangeNotice::kSizeChanged);
          EXPECT_EQ(n.start, a);
        }
        break;
      }
      case 1: {  // InsertBytes
        uint64_t p = Pick(size + 1);
        auto d = Data(1 + static_cast<uint32_t>(Pick(30)));
        name = "InsertBytes " + std::to_string(p);
        buffer_.InsertBytes(p, d.data(), static_cast<uint32_t>(d.size()), n);
        content_.insert(content_.begin() + p, d.begin(), d.end());
        EXPECT_EQ(n.kind, ChangeNotice::kSizeChanged);
        EXPECT_EQ(n.caret_bit, (p + d.size()) * 8);
        break;
      }
      case 2: {  // ReplaceRange
        uint64_t p = Pick(size + 1), old = Pick(20);
        auto d = Data(static_cast<uint32_t>(Pick(20)));
        name = "ReplaceRange " + std::to_string(p) + " " + std::to_string(old);
        buffer_.ReplaceRange(p, old, d.data(), static_cast<uint32_t>(d.size()), n);
        old = p < size ? std::min<uint64_t>(old, size - p) : 0;
        if (old) {
          content_.erase(content_.begin() + p, content_.begin() + p + old);
          content_.insert(content_.begin() + p, d.begin(), d.end());
        }
        break;
      }
      case 3: {  // WriteBlock overwrite, with the rest inserted as a second call
        uint64_t p = Pick(size + 1);
        auto d = Data(1 + static_cast<uint32_t>(Pick(30)));
        name = "WriteBlock " + std::to_string(p);
        EditRequest r;
        r.position = p;
        r.data = d.data();
        r.length = static_cast<uint32_t>(d.size());
        buffer_.WriteBlock(r, n);
        const uint64_t before = content_.size();
        for (size_t i = 0; i < d.size() && p + i < before; ++i) content_[p + i] = d[i];
        if (r.rest_pending) {
          Record();
          EXPECT_EQ(r.position, buffer_.size());
          EXPECT_EQ(r.length, p + d.size() - before);
          buffer_.InsertBytes(r.position, r.data, r.length, n);
        }
        for (size_t i = 0; i < d.size(); ++i) {
          if (p + i >= before) content_.push_back(d[i]);
        }
        break;
      }
      case 4: {  // FillPattern, either mode
        uint64_t p = Pick(size + 1), count = 1 + Pick(50);
        auto pat = Data(1 + static_cast<uint32_t>(Pick(5)));
        bool insert = Pick(2);
        name = "FillPattern " + std::to_string(p) + (insert ? " insert" : "");
        EditRequest r;
        r.position = p;
        r.data = pat.data();
        r.length = static_cast<uint32_t>(pat.size());
        r.count = count;
        r.insert = insert;
        buffer_.FillPattern(r, n);
        std::vector<uint8_t> fill(count);
        for (uint64_t i = 0; i < count; ++i) fill[i] = pat[i % pat.size()];
        if (insert) {
          content_.insert(content_.begin() + p, fill.begin(), fill.end());
        } else {
          const uint64_t before = content_.size();
          for (uint64_t i = 0; i < count && p + i < before; ++i) content_[p + i] = fill[i];
          if (r.rest_pending) {
            Record();
            buffer_.InsertPattern(r.position, pat.data(), static_cast<uint32_t>(pat.size()),
                                  r.count, n, r.phase);
          }
          for (uint64_t i = 0; i < count; ++i) {
            if (p + i >= before) content_.push_back(fill[i]);
          }
        }
        break;
      }
      case 5:
      case 6: {  // a run of typed bytes
        bool insert = Pick(2);
        uint64_t p = Pick(size + 1);
        uint32_t k = 1 + static_cast<uint32_t>(Pick(12));
        name = std::string("TypeByte ") + (insert ? "insert " : "overwrite ") + std::to_string(p);
        for (uint32_t i = 0; i < k; ++i, ++p) {
          uint8_t v = Byte();
          buffer_.TypeByte(p, v, insert, n);
          if (insert) {
            content_.insert(content_.begin() + p, v);
          } else if (p < content_.size()) {
            content_[p] = v;
          } else {
            content_.push_back(v);
          }
          Record();
        }
        break;
      }
      case 7: {  // hex digits
        bool insert = Pick(2);
        uint64_t p = Pick(size + 1);
        uint32_t k = 1 + static_cast<uint32_t>(Pick(6));
        name = std::string("TypeNibble ") + (insert ? "insert " : "overwrite ") + std::to_string(p);
        for (uint32_t i = 0; i < k; ++i, ++p) {
          uint8_t hi = Byte() & 15, lo = Byte() & 15;
          buffer_.TypeNibble(p, hi, false, insert, n);
          EXPECT_EQ(n.caret_bit, p * 8 + 4);
          buffer_.TypeNibble(p, lo, true, insert, n);
          EXPECT_EQ(n.caret_bit, p * 8 + 8);
          uint8_t v = static_cast<uint8_t>(hi << 4 | lo);
          if (insert) {
            content_.insert(content_.begin() + p, v);
          } else if (p < content_.size()) {
            content_[p] = v;
          } else {
            content_.push_back(v);
          }
          Record();
        }
        break;
      }
      case 8: {  // bits
        bool insert = Pick(2);
        uint64_t p = Pick(size + 1);
        uint32_t k = 1 + static_cast<uint32_t>(Pick(3));
        name = std::string("TypeBit ") + (insert ? "insert " : "overwrite ") + std::to_string(p);
        for (uint32_t i = 0; i < k; ++i, ++p) {
          uint8_t v = Byte();
          for (uint32_t bit = 0; bit < 8; ++bit) {
            buffer_.TypeBit(p, bit, (v >> (7 - bit)) & 1, insert, n);
            EXPECT_EQ(n.caret_bit, p * 8 + bit + 1);
          }
          if (insert) {
            content_.insert(content_.begin() + p, v);
          } else if (p < content_.size()) {
            content_[p] = v;
          } else {
            content_.push_back(v);
          }
          Record();
        }
        break;
      }
      case 9: {  // Delete key run
        if (!size) break;
        uint64_t p = Pick(size);
        uint32_t k = 1 + static_cast<uint32_t>(Pick(6));
        name = "DeleteKey " + std::to_string(p);
        for (uint32_t i = 0; i < k && p < content_.size(); ++i) {
          EXPECT_TRUE(buffer_.DeleteKey(p, n));
          content_.erase(content_.begin() + p);
          Record();
        }
        break;
      }
      case 10: {  // Backspace run
        uint64_t p = Pick(size + 1);
        uint32_t k = 1 + static_cast<uint32_t>(Pick(6));
        name = "BackspaceKey " + std::to_string(p);
        for (uint32_t i = 0; i < k && p > 0; ++i, --p) {
          EXPECT_TRUE(buffer_.BackspaceKey(p, n));
          content_.erase(content_.begin() + p - 1);
          Record();
        }
        break;
      }
      case 11:
      case 12: {  // Undo, several
        uint32_t k = 1 + static_cast<uint32_t>(Pick(4));
        name = "Undo";
        for (uint32_t i = 0; i < k; ++i) {
          bool can = buffer_.CanUndo();
          EXPECT_EQ(buffer_.Undo(n), can);
          if (!can) break;
          content_ = states_.at(buffer_.undo_depth());
        }
        return name;
      }
      case 13: {  // Redo, several
        uint32_t k = 1 + static_cast<uint32_t>(Pick(4));
        name = "Redo";
        for (uint32_t i = 0; i < k; ++i) {
          bool can = buffer_.CanRedo();
          EXPECT_EQ(buffer_.Redo(n), can);
          if (!can) break;
          content_ = states_.at(buffer_.undo_depth());
        }
        return name;
      }
      case 14: {  // the end of a run; a no-op delete
        name = "EndTypingRun";
        buffer_.EndTypingRun();
        EXPECT_FALSE(buffer_.DeleteRange(10, 5, n));
        break;
      }
      case 15: {  // save, then the file holds the content
        name = "Save";
        std::string message;
        EXPECT_TRUE(SaveDocument(doc_, path, SaveMode::kSave, &message)) << message;
        EXPECT_FALSE(buffer_.IsModified());
        EXPECT_EQ(test::ReadFile(path), content_);
        return name;
      }
    }
    Record();
    return name;
  }

  void Record() {
    const uint64_t d = buffer_.undo_depth();
    states_.resize(d + 1 + buffer_.redo_depth());
    states_[d] = content_;
  }

  void Check(const std::string& step) {
    std::string message;
    EXPECT_TRUE(Guard([&] { buffer_.CheckInvariants(); }, &message)) << step << ": " << message;
    ASSERT_EQ(doc_.GetSize(), content_.size()) << step;
    ASSERT_EQ(Content(doc_), content_) << step;
  }

  const std::vector<uint8_t>& content() const { return content_; }

 private:
  Document& doc_;
  EditBuffer& buffer_;
  std::vector<uint8_t> content_;
  std::vector<std::vector<uint8_t>> states_;  // content at each undo depth
  std::mt19937 random_;
};

class EditOracle : public ::testing::TestWithParam<uint32_t> {};

TEST_P(EditOracle, MemoryStorage) {
  const uint32_t seed = GetParam();
  auto initial = test::Pattern(2000 + seed * 37, seed);
  test::MemoryDoc m = test::MakeMemoryDoc(initial);
  Oracle oracle(*m.doc, initial, seed);
  std::string history;
  for (int i = 0; i < 2000; ++i) {
    std::string step = std::to_string(i) + ": " + oracle.Step(false, "");
    history = history.substr(history.size() > 400 ? history.size() - 400 : 0) + step + "\n";
    oracle.Check(history);
    if (::testing::Test::HasFatalFailure()) return;
  }
  // Undo everything: the original bytes.
  ChangeNotice n;
  while (m.buffer->Undo(n)) {
  }
  EXPECT_EQ(Content(*m.doc), initial);
  EXPECT_FALSE(m.buffer->IsModified());
}

TEST_P(EditOracle, FileWithSaves) {
  const uint32_t seed = GetParam();
  test::TempFolder folder;
  const std::string path = folder.Path("data.bin");
  auto initial = test::Pattern(3000 + seed * 11, seed);
  test::WriteFile(path, initial);
  DocumentRef doc = test::OpenEditable(path);
  Oracle oracle(*doc, initial, seed * 7 + 1);
  std::string history;
  for (int i = 0; i < 600; ++i) {
    std::string step = std::to_string(i) + ": " + oracle.Step(true, path);
    history = history.substr(history.size() > 400 ? history.size() - 400 : 0) + step + "\n";
    oracle.Check(history);
    if (::testing::Test::HasFatalFailure()) return;
  }
  ChangeNotice n;
  while (GetEditBuffer(*doc)->Undo(n)) {
  }
  EXPECT_EQ(Content(*doc), initial);
  doc.Reset();
  // No temporary file is left beside the document.
  EXPECT_FALSE(platform::PathExists(path + ".tmp0"));
}

INSTANTIATE_TEST_SUITE_P(Seeds, EditOracle, ::testing::Range(1u, 9u));

}  // namespace
}  // namespace bl
