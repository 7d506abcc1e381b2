// The data cursor: pointers into pages and the staging area, the range
// messages, bit fields, scanning, streaming, the tail and direct writes.
#include "bytestore/data_cursor.h"

#include <gtest/gtest.h>

#include "tests/bytestore/edit_test_util.h"

namespace bl {
namespace {

using test::MakeMemoryDoc;
using test::MessageOf;
using test::Pattern;

DocumentRef ReadOnlyDoc(std::vector<uint8_t> bytes) {
  return CreateDocument(std::make_unique<test::MemoryStorage>(std::move(bytes)));
}

TEST(Cursor, PeekInsideAPageAndAcrossTheBoundary) {
  auto bytes = Pattern(10000);
  DocumentRef doc = ReadOnlyDoc(bytes);
  PeekResult one = Peek(*doc, 0, 300);
  EXPECT_EQ(one.attrs, one.data + 4096);
  EXPECT_EQ(std::memcmp(one.data, bytes.data(), 300), 0);
  PeekResult across = Peek(*doc, 4090, 10);
  EXPECT_EQ(across.data, doc->staging());
  EXPECT_EQ(across.attrs, across.data + 256);
  EXPECT_EQ(std::memcmp(across.data, &bytes[4090], 10), 0);
  EXPECT_EQ(MessageOf([&] { Peek(*doc, 4090, 300); }), "Error! Peek too many bytes: 300");
  EXPECT_EQ(MessageOf([&] { Peek(*doc, 9990, 20); }),
            "Read beyond file range: pos = 9990, size = 20, filesize = 10000");
  EXPECT_FALSE(PeekChecked(*doc, 10000, 1).has_value());
  ASSERT_TRUE(PeekChecked(*doc, 9999, 1).has_value());
}

TEST(Cursor, ReadBeyondASmallDocument) {
  DocumentRef doc = ReadOnlyDoc(Pattern(16));
  EXPECT_EQ(MessageOf([&] { Peek(*doc, 10, 8); }),
            "Read beyond file range: pos = 10, size = 8, filesize = 16");
  uint8_t b[8];
  EXPECT_FALSE(TryReadBytes(*doc, 10, b, 8));
  EXPECT_TRUE(TryReadBytes(*doc, 8, b, 8));
}

struct BitCase {
  std::vector<uint8_t> bytes;
  uint64_t bit_position;
  uint32_t count;
  uint64_t unsigned_value;
  int64_t signed_value;
};

class Bits : public ::testing::TestWithParam<BitCase> {};

TEST_P(Bits, Fields) {
  const BitCase& c = GetParam();
  DocumentRef doc = ReadOnlyDoc(c.bytes);
  EXPECT_EQ(ReadBits(*doc, c.bit_position, c.count), c.unsigned_value);
  EXPECT_EQ(ReadBitsSigned(*doc, c.bit_position, c.count), c.signed_value);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Bits,
    ::testing::Values(
        BitCase{{0xA5}, 3, 5, 5, 5}, BitCase{{0xA5}, 0, 4, 10, -6},
        BitCase{{0xA5}, 0, 8, 0xA5, -91}, BitCase{{0xA5}, 7, 1, 1, -1},
        BitCase{{0x12, 0x34, 0x56}, 4, 16, 0x2345, 0x2345},
        BitCase{
            {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 7, 50, (uint64_t{1} << 50) - 1, -1},
        BitCase{
            {0x80, 0, 0, 0, 0, 0, 0x40}, 0, 50, (uint64_t{1} << 49) + 1, -(int64_t{1} << 49) + 1},
        BitCase{{0x01, 0x80}, 7, 2, 3, -1}));

TEST(Cursor, BitFieldsAcrossPagesAndTheLimit) {
  auto bytes = Pattern(8192);
  bytes[4095] = 0x01;
  bytes[4096] = 0x80;
  DocumentRef doc = ReadOnlyDoc(bytes);
  EXPECT_EQ(ReadBits(*doc, 4095 * 8 + 7, 2), 3u);
  EXPECT_EQ(MessageOf([&] { ReadBits(*doc, 0, 51); }), "size 51 > 50 bits");
  EXPECT_EQ(MessageOf([&] { ReadBits(*doc, 8191 * 8 + 4, 8); }),
            "Read beyond file range: pos = 8191, size = 2, filesize = 8192");
}

TEST(Cursor, NullDocumentAndTail) {
  DocumentRef doc = CreateNullDocument();
  EXPECT_EQ(MessageOf([&] { Peek(*doc, 0, 1); }),
            "No file to read. This script file cannot be run directly.");
  const uint8_t four[4] = {1, 2, 3, 4};
  SetTail(*doc, four, 4);
  EXPECT_EQ(ReadableLimit(*doc), 4u);
  for (uint64_t p = 0; p < 4; ++p) EXPECT_EQ(Peek(*doc, p, 1).data[0], p + 1);
  EXPECT_EQ(MessageOf([&] { Peek(*doc, 4, 1); }),
            "Read beyond file range: pos = 4, size = 1, filesize = 0");
  SetTailZeros(*doc, 3);
  EXPECT_EQ(ReadableLimit(*doc), 3u);
  EXPECT_EQ(Peek(*doc, 2, 1).data[0], 0);
  // A tail of no bytes still counts as data given in memory: reads past it
  // hear the range message, not that there is no file.
  DocumentRef empty = CreateNullDocument();
  SetTail(*empty, four, 0);
  EXPECT_EQ(ReadableLimit(*empty), 0u);
  EXPECT_EQ(MessageOf([&] { Peek(*empty, 0, 1); }),
            "Read beyond file range: pos = 0, size = 1, filesize = 0");
  DocumentRef zeros = CreateNullDocument();
  SetTailZeros(*zeros, 0);
  EXPECT_EQ(MessageOf([&] { ReadBits(*zeros, 0, 8); }),
            "Read beyond file range: pos = 0, size = 1, filesize = 0");
  zeros->ClearTail();
  EXPECT_EQ(MessageOf([&] { Peek(*zeros, 0, 1); }),
            "No file to read. This script file cannot be run directly.");
  // A working copy reads its parent's tail; a tail set on the copy leaves
  // the parent's as it was.
  DocumentRef parent = CreateNullDocument();
  SetTail(*parent, four, 4);
  {
    DocumentRef copy = parent->MakeWorkingCopy();
    EXPECT_EQ(ReadableLimit(*copy), 4u);
    EXPECT_EQ(Peek(*copy, 3, 1).data[0], 4);
    SetTailZeros(*copy, 2);
    EXPECT_EQ(ReadableLimit(*copy), 2u);
  }
  EXPECT_EQ(ReadableLimit(*parent), 4u);
  EXPECT_EQ(Peek(*parent, 3, 1).data[0], 4);
  // A tail after the storage's bytes.
  DocumentRef file = ReadOnlyDoc({9, 9});
  SetTail(*file, four, 4);
  uint8_t b[6];
  ReadBytes(*file, 0, b, 6);
  EXPECT_EQ(std::vector<uint8_t>(b, b + 6), test::Bytes({9, 9, 1, 2, 3, 4}));
}

TEST(Cursor, FindCompareAndReadThroughEdits) {
  auto bytes = Pattern(20000);
  for (auto& b : bytes) b = b == 0x7E ? 0 : b;
  auto m = MakeMemoryDoc(bytes);
  EXPECT_EQ(FindByte(*m.doc, 0, 0x7E), UINT64_MAX);
  ChangeNotice n;
  const uint8_t t = 0x7E;
  m.buffer->InsertBytes(12345, &t, 1, n);
  EXPECT_EQ(FindByte(*m.doc, 100, 0x7E), 12345u);
  EXPECT_EQ(FindByte(*m.doc, 12346, 0x7E), UINT64_MAX);
  EXPECT_EQ(CompareBytes(*m.doc, 12340, &bytes[12340], 5), 0);
  EXPECT_EQ(CompareBytes(*m.doc, 12345, &bytes[12345], 1), 0x7E < bytes[12345] ? -1 : 1);
  std::vector<uint8_t> all(20001);
  ReadBytes(*m.doc, 0, all.data(), all.size());
  EXPECT_EQ(all[12345], 0x7E);
  EXPECT_EQ(all[20000], bytes[19999]);
  // Reads never allocate: the page pointer is stable while nothing loads.
  EXPECT_EQ(Peek(*m.doc, 12345, 1).data, Peek(*m.doc, 12345, 1).data);
}

TEST(Cursor, StreamRangeForwardAndBackward) {
  auto bytes = Pattern(10000);
  DocumentRef doc = ReadOnlyDoc(bytes);
  std::vector<uint8_t> forward, backward;
  std::vector<uint32_t> spans;
  StreamTotals t = StreamRange(
      *doc, 100, 9000,
      [&](const uint8_t* d, uint32_t len) {
        forward.insert(forward.end(), d, d + len);
        spans.push_back(len);
        return len;
      },
      9000, 5000,
      [&](const uint8_t* d, uint32_t len) {
        backward.insert(backward.begin(), d, d + len);
        return len;
      });
  EXPECT_EQ(t.forward, 9000u);
  EXPECT_EQ(t.backward, 5000u);
  EXPECT_EQ(spans.front(), 4096u - 100u);
  EXPECT_EQ(forward, std::vector<uint8_t>(bytes.begin() + 100, bytes.begin() + 9100));
  EXPECT_EQ(backward, std::vector<uint8_t>(bytes.begin() + 4000, bytes.begin() + 9000));
  // A sink that takes fewer bytes than offered stops the stream.
  t = StreamRange(
      *doc, 0, 10000, [](const uint8_t*, uint32_t) { return 10u; }, 0, 0, nullptr);
  EXPECT_EQ(t.forward, 10u);
  // Past the end of the data the stream stops.
  t = StreamRange(
      *doc, 9000, 5000, [](const uint8_t*, uint32_t len) { return len; }, 0, 0, nullptr);
  EXPECT_EQ(t.forward, 1000u);
}

TEST(Cursor, DirectWritesSizeAndCopy) {
  test::TempFolder folder;
  test::WriteFile(folder.Path("out"), {});
  DocumentRef out = CreateDocument(OpenFileStorage(folder.Path("out"), true));
  auto bytes = Pattern(9000);
  DocumentRef src = ReadOnlyDoc(bytes);
  CopyRangeDirect(*src, 100, 8000, *out, 0);
  EXPECT_EQ(out->GetSize(), 8000u);
  // The resize writes the dirty pages first.
  SetSizeDirect(*out, 5000);
  EXPECT_EQ(test::ReadFile(folder.Path("out")),
            std::vector<uint8_t>(bytes.begin() + 100, bytes.begin() + 5100));
  auto m = MakeMemoryDoc(bytes);
  EXPECT_EQ(MessageOf([&] { SetSizeDirect(*m.doc, 1); }), "The file is readonly.");
  EXPECT_EQ(MessageOf([&] { CopyRangeDirect(*src, 0, 10, *m.doc, 0); }), "The file is readonly.");
  EXPECT_EQ(MessageOf([&] { CopyRangeDirect(*src, 8995, 10, *out, 0); }),
            "Read beyond file range: pos = 8995, size = 10, filesize = 9000");
}

}  // namespace
}  // namespace bl
