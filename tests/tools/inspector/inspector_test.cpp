// The inspector's rows: the peek rules, decoding in both byte orders, the
// digit groups, and typed values laid out as bytes (or refused).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/inspector/inspector.h"

namespace bl::tools {
namespace {

InspectorPeek Peek(std::vector<uint8_t> bytes, uint64_t offset = 0, uint64_t selection = 0) {
  return InspectorPeek{offset, selection, std::move(bytes)};
}

std::string Text(int row, const InspectorPeek& peek, ByteOrder order = ByteOrder::kLittle) {
  return InspectorRowText(row, peek, order);
}

TEST(Inspector, StandardRowsKeepTheirOrderAndLabels) {
  const char* labels[] = {"lbl_insp_Offset",
                          "lbl_insp_Size",
                          "lbl_insp_Content",
                          "lbl_insp_Byte_Order",
                          "",
                          "Int8",
                          "Uint8",
                          "Int16",
                          "Uint16",
                          "Int32",
                          "Uint32",
                          "Int64",
                          "Uint64",
                          "Float",
                          "Double",
                          "",
                          "String",
                          "Unicode"};
  ASSERT_EQ(kStandardRowCount, 18);
  for (int row = 0; row < kStandardRowCount; ++row) {
    EXPECT_EQ(InspectorRowInfo(row).label, labels[row]) << row;
  }
  const int sizes[] = {1, 1, 2, 2, 4, 4, 8, 8, 4, 8};  // what selecting rows 5-14 marks
  for (int row = kInt8; row <= kDoubleRow; ++row) {
    EXPECT_EQ(InspectorRowInfo(row).size, sizes[row - kInt8]);
    EXPECT_TRUE(InspectorRowInfo(row).editable);
  }
}

TEST(Inspector, PeekRange) {
  struct Case {
    uint64_t caret, sel_start, sel_size, data_size;
    uint64_t offset;
    uint32_t length;
  } cases[] = {
      {10, 0, 0, 100, 10, 16},    // no selection: 16 bytes at the caret
      {97, 0, 0, 100, 97, 3},     // cut at the end of the data
      {50, 20, 4, 100, 20, 4},    // a selection of 1-15 bytes limits the peek
      {50, 20, 16, 100, 20, 16},  // larger selections peek 16
      {50, 20, 400, 100, 20, 16}, {100, 0, 0, 100, 100, 0},  // the caret at the end
  };
  for (const Case& c : cases) {
    PeekRange r = InspectionRange(c.caret, c.sel_start, c.sel_size, c.data_size);
    EXPECT_EQ(r.offset, c.offset);
    EXPECT_EQ(r.length, c.length) << c.caret << " " << c.sel_size;
  }
}

TEST(Inspector, ThreeBytesBeforeTheEnd) {
  InspectorPeek p = Peek({0x01, 0x02, 0x03}, 1234567);
  EXPECT_EQ(Text(kOffsetRow, p), "1,234,567");
  EXPECT_EQ(Text(kSizeRow, p), "");
  EXPECT_EQ(Text(kContentRow, p), "01 02 03");
  for (int row = kInt8; row <= kUint16; ++row) EXPECT_NE(Text(row, p), "") << row;
  for (int row = kInt32; row <= kDoubleRow; ++row) EXPECT_EQ(Text(row, p), "") << row;
  EXPECT_EQ(Text(kUint16, p), "513");
}

TEST(Inspector, DecodesInBothByteOrders) {
  InspectorPeek p = Peek({0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0}, 0, 8);
  EXPECT_EQ(Text(kUint16, p, ByteOrder::kBig), "4,660");
  EXPECT_EQ(Text(kUint16, p), "13,330");
  EXPECT_EQ(Text(kInt64, p, ByteOrder::kBig), "1,311,768,467,463,790,320");
  EXPECT_EQ(Text(kInt64, p), "-1,090,226,688,147,180,526");
  EXPECT_EQ(Text(kUint64, p), "17,356,517,385,562,371,090");
  EXPECT_EQ(Text(kSizeRow, p), "8");
  EXPECT_EQ(Text(kInt8, Peek({0x80})), "-128");
  EXPECT_EQ(Text(kFloatRow, Peek({0x00, 0x00, 0x80, 0x3F})), "1.0");
  EXPECT_EQ(Text(kFloatRow, Peek({0xCD, 0xCC, 0xCC, 0x3D})), "0.1");
  EXPECT_EQ(Text(kDoubleRow, Peek({0x9A, 0x99, 0x99, 0x99, 0x99, 0x99, 0xB9, 0x3F})), "0.1");
  EXPECT_EQ(Text(kDoubleRow, Peek({0, 0, 0, 0, 0, 0, 0xF0, 0x7F})), "inf");
  EXPECT_EQ(Text(kStringRow, Peek({'h', 'i', 0, 'x'})), "hi");
  EXPECT_EQ(Text(kUnicodeRow, Peek({'h', 0, 0xE9, 0, 0x3D, 0xD8, 0x00, 0xDE, 0, 0, 'x', 0})),
            "h\xC3\xA9\xF0\x9F\x98\x80");
  EXPECT_EQ(Text(kUnicodeRow, Peek({0, 'A', 0, 'B', 0}), ByteOrder::kBig), "AB");
}

TEST(Inspector, MoreTypes) {
  struct Case {
    int row;
    std::vector<uint8_t> bytes;
    ByteOrder order;
    const char* text;
  } cases[] = {
      {kInt24, {0xFF, 0xFF, 0xFF}, ByteOrder::kLittle, "-1"},
      {kUint24, {0x01, 0x00, 0x80}, ByteOrder::kBig, "65,664"},
      {kUint48, {0, 0, 0, 0, 0, 1}, ByteOrder::kLittle, "1,099,511,627,776"},
      {kHalfRow, {0x00, 0x3C}, ByteOrder::kLittle, "1.0"},
      {kHalfRow, {0xC0, 0x00}, ByteOrder::kBig, "-2.0"},
      {kHalfRow, {0x01, 0x00}, ByteOrder::kLittle, "5.9604645e-08"},
      {kBFloat16Row, {0x80, 0x3F}, ByteOrder::kLittle, "1.0"},
      {kSleb128Row, {0x7F}, ByteOrder::kLittle, "-1"},
      {kSleb128Row, {0x80, 0x7F}, ByteOrder::kLittle, "-128"},
      {kUleb128Row, {0xE5, 0x8E, 0x26}, ByteOrder::kLittle, "624,485"},
      {kUleb128Row, {0x80, 0x80}, ByteOrder::kLittle, ""},  // does not end in the peek
      {kBinaryRow, {0xA5}, ByteOrder::kLittle, "10100101"},
      {kGuidRow,
       {0x33, 0x22, 0x11, 0x00, 0x55, 0x44, 0x77, 0x66, 0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE,
        0xFF},
       ByteOrder::kLittle,
       "{00112233-4455-6677-8899-AABBCCDDEEFF}"},
      {kDosDateRow, {0x21, 0x58}, ByteOrder::kLittle, "2024-01-01"},
      {kDosDateRow, {0x00, 0x00}, ByteOrder::kLittle, "1980-00-00 (invalid)"},
      {kDosTimeRow, {0x9E, 0x6B}, ByteOrder::kLittle, "13:28:60 (invalid)"},
      {kDosTimeRow, {0x7D, 0x6B}, ByteOrder::kLittle, "13:27:58"},
      {kUnixTime32, {0, 0, 0, 0}, ByteOrder::kLittle, "1970-01-01 00:00:00 UTC"},
      {kUnixTime32, {0xFF, 0xFF, 0xFF, 0x7F}, ByteOrder::kLittle, "2038-01-19 03:14:07 UTC"},
      {kUnixTime32, {0xFF, 0xFF, 0xFF, 0xFF}, ByteOrder::kLittle, "1969-12-31 23:59:59 UTC"},
      {kUnixTime64,
       {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F},
       ByteOrder::kLittle,
       "out of range"},
      {kUtf8Row, {0xE2, 0x82, 0xAC}, ByteOrder::kLittle, "U+20AC '\xE2\x82\xAC'"},
      {kUtf8Row, {0xC0, 0x80}, ByteOrder::kLittle, "invalid"},  // overlong
      {kUtf8Row, {0xE2, 0x82}, ByteOrder::kLittle, ""},
      {kRgb565Row, {0x1F, 0xF8}, ByteOrder::kLittle, "#FF00FF"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(InspectorRowText(c.row, Peek(c.bytes), c.order), c.text)
        << InspectorRowInfo(c.row).label;
  }
}

TEST(Inspector, TypedValuesBecomeOneOverwriteOfTheRowsSize) {
  using Bytes = std::vector<uint8_t>;
  struct Case {
    int row;
    const char* text;
    ByteOrder order;
    Bytes bytes;
  } cases[] = {
      {kUint16, "-1", ByteOrder::kLittle, {0xFF, 0xFF}},
      {kUint16, "4,660", ByteOrder::kBig, {0x12, 0x34}},
      {kInt32, "  --5", ByteOrder::kLittle, {5, 0, 0, 0}},
      {kInt32, "0x12345678", ByteOrder::kBig, {0x12, 0x34, 0x56, 0x78}},
      {kUint8, "0b1010", ByteOrder::kLittle, {10}},
      {kInt8, "-128", ByteOrder::kLittle, {0x80}},
      {kUint64, "18446744073709551615", ByteOrder::kLittle, Bytes(8, 0xFF)},
      {kInt64, "-9223372036854775808", ByteOrder::kBig, {0x80, 0, 0, 0, 0, 0, 0, 0}},
      {kFloatRow, "1.5", ByteOrder::kLittle, {0, 0, 0xC0, 0x3F}},
      {kDoubleRow, "-2", ByteOrder::kBig, {0xC0, 0, 0, 0, 0, 0, 0, 0}},
      {kUint24, "0xABCDEF", ByteOrder::kLittle, {0xEF, 0xCD, 0xAB}},
      {kHalfRow, "65504", ByteOrder::kLittle, {0xFF, 0x7B}},
      {kBFloat16Row, "-1", ByteOrder::kBig, {0xBF, 0x80}},
      {kBinaryRow, "10100101", ByteOrder::kLittle, {0xA5}},
      {kGuidRow,
       "{00112233-4455-6677-8899-AABBCCDDEEFF}",
       ByteOrder::kBig,
       {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE,
        0xFF}},
      {kDosDateRow, "2024-01-01", ByteOrder::kLittle, {0x21, 0x58}},
      {kDosTimeRow, "13:27:58", ByteOrder::kLittle, {0x7D, 0x6B}},
      {kUnixTime32, "2038-01-19 03:14:07", ByteOrder::kLittle, {0xFF, 0xFF, 0xFF, 0x7F}},
      {kUnixTime32, "-1", ByteOrder::kLittle, {0xFF, 0xFF, 0xFF, 0xFF}},
      {kRgb565Row, "#FF00FF", ByteOrder::kLittle, {0x1F, 0xF8}},
  };
  for (const Case& c : cases) {
    auto got = EncodeInspectorValue(c.row, c.text, c.order);
    ASSERT_TRUE(got.has_value()) << c.text;
    EXPECT_EQ(*got, c.bytes) << c.text;
    // What was written reads back as what was typed.
    if (c.row != kUint16 || c.order == ByteOrder::kBig) {
      auto again =
          EncodeInspectorValue(c.row, InspectorRowText(c.row, Peek(*got), c.order), c.order);
      ASSERT_TRUE(again.has_value()) << c.text;
      EXPECT_EQ(*again, *got) << c.text;
    }
  }
}

TEST(Inspector, UnparsableOrOutOfRangeTextWritesNothing) {
  struct Case {
    int row;
    const char* text;
  } cases[] = {
      {kUint16, ""},
      {kUint16, "abc"},
      {kUint16, "65536"},
      {kUint16, "-32769"},
      {kInt8, "0x"},
      {kInt8, "1 2"},
      {kUint8, "0b102"},
      {kUint64, "18446744073709551616"},
      {kInt32, "1,,000"},
      {kInt32, ",1"},
      {kFloatRow, "1e39"},
      {kFloatRow, "1.5x"},
      {kHalfRow, "65520"},
      {kGuidRow, "{0011}"},
      {kDosDateRow, "1979-12-31"},
      {kDosDateRow, "2024-02-30"},
      {kDosTimeRow, "24:00:00"},
      {kUnixTime32, "2038-01-19 03:14:08"},
      {kRgb565Row, "#12345"},
      {kStringRow, "text"},
      {kOffsetRow, "5"},
      {kUleb128Row, "5"},
      {kUtf8Row, "A"},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(EncodeInspectorValue(c.row, c.text, ByteOrder::kLittle).has_value())
        << InspectorRowInfo(c.row).label << " " << c.text;
  }
}

}  // namespace
}  // namespace bl::tools
