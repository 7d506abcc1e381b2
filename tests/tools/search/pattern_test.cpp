#include "tools/search/pattern.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace bl::search {
namespace {

using Bytes = std::vector<uint8_t>;

struct PatternCase {
  const char* text;
  SearchType type;
  bool unicode;
  bool little_endian;
  Bytes bytes;  // empty: the pattern is rejected
  Bytes mask;   // empty: no wildcards
};

const PatternCase kPatterns[] = {
    {"12 34", SearchType::kHex, false, false, {0x12, 0x34}, {}},
    {"1 2", SearchType::kHex, false, false, {0x12}, {}},
    {"1,2_3 4", SearchType::kHex, false, false, {0x12, 0x34}, {}},
    {"abC", SearchType::kHex, false, false, {0xAB, 0xC0}, {}},
    {"12 3*", SearchType::kHex, false, false, {0x12, 0x30}, {0xFF, 0xF0}},
    {"**", SearchType::kHex, false, false, {0x00}, {0x00}},
    {"*5 7", SearchType::kHex, false, false, {0x05, 0x70}, {0x0F, 0xF0}},
    {"12\t34", SearchType::kHex, false, false, {}, {}},
    {"12 zz", SearchType::kHex, false, false, {}, {}},
    {"", SearchType::kHex, false, false, {}, {}},
    {"0x1234", SearchType::kInt16, false, false, {0x12, 0x34}, {}},
    {"0x1234", SearchType::kInt16, false, true, {0x34, 0x12}, {}},
    {"-1", SearchType::kInt8, false, false, {0xFF}, {}},
    {"--1", SearchType::kInt8, false, false, {0x01}, {}},
    {"300", SearchType::kInt8, false, false, {0x2C}, {}},
    {"  0b1_0000_0001", SearchType::kInt16, false, false, {0x01, 0x01}, {}},
    {"1 000", SearchType::kInt32, false, true, {0xE8, 0x03, 0, 0}, {}},
    {"-2", SearchType::kInt64, false, false, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE}, {}},
    {"12x", SearchType::kInt32, false, false, {}, {}},
    {"0x", SearchType::kInt32, false, false, {}, {}},
    {"1.5", SearchType::kFloat, false, false, {0x3F, 0xC0, 0, 0}, {}},
    {"1.5", SearchType::kDouble, false, true, {0, 0, 0, 0, 0, 0, 0xF8, 0x3F}, {}},
    {"1e39", SearchType::kFloat, false, false, {}, {}},
    {"1e999", SearchType::kDouble, false, false, {}, {}},
    {"1.5z", SearchType::kDouble, false, false, {}, {}},
    {"Ab", SearchType::kText, false, false, {'A', 'b'}, {}},
    {"Ab", SearchType::kText, true, false, {0, 'A', 0, 'b'}, {}},
    {"Ab", SearchType::kText, true, true, {'A', 0, 'b', 0}, {}},
    {"\xC3\xA9", SearchType::kText, true, true, {0xE9, 0}, {}},
    {"\xF0\x9F\x98\x80", SearchType::kText, true, false, {0xD8, 0x3D, 0xDE, 0x00}, {}},
};

TEST(Pattern, ConstructionFollowsTheTypeRules) {
  for (const PatternCase& c : kPatterns) {
    SCOPED_TRACE(std::string(c.text) + " as " + TypeInfo(c.type).cli_name);
    SearchSettings s;
    s.type = c.type;
    s.unicode = c.unicode;
    s.little_endian = c.little_endian;
    const SearchPattern p = BuildPattern(c.text, s);
    if (c.bytes.empty()) {
      EXPECT_FALSE(p.usable());
      continue;
    }
    ASSERT_TRUE(p.usable());
    EXPECT_EQ(Bytes(p.bytes, p.bytes + p.length), c.bytes);
    EXPECT_EQ(p.has_wildcards, !c.mask.empty());
    if (!c.mask.empty()) {
      EXPECT_EQ(Bytes(p.mask, p.mask + p.length), c.mask);
    }
  }
}

TEST(Pattern, CapsAtTheBufferWithoutCuttingCharacters) {
  SearchSettings hex;
  EXPECT_EQ(BuildPattern(std::string(200, 'a'), hex).length, 64u);
  EXPECT_EQ(BuildPattern(std::string(600, 'a'), hex, SearchPattern::kFillCapacity).length, 256u);
  SearchSettings text;
  text.type = SearchType::kText;
  EXPECT_EQ(BuildPattern(std::string(100, 'x'), text).length, 63u);
  // 31 two-byte characters fill 62 bytes; the 32nd would pass 63.
  std::string e_acute;
  for (int i = 0; i < 40; ++i) e_acute += "\xC3\xA9";
  EXPECT_EQ(BuildPattern(e_acute, text).length, 62u);
  text.unicode = true;
  EXPECT_EQ(BuildPattern(std::string(100, 'x'), text).length, 64u);
  // A stray character after the cut is not read.
  EXPECT_TRUE(BuildPattern(std::string(128, '1') + "zz", hex).usable());
}

TEST(Pattern, IntegerReadersOfTheNavigationDialogs) {
  EXPECT_EQ(ReadInteger("0x1_0"), 16u);
  EXPECT_EQ(ReadInteger("-0b11"), uint64_t{0} - 3);
  EXPECT_EQ(ReadInteger(" 1,024"), 1024u);
  EXPECT_FALSE(ReadInteger(""));
  EXPECT_FALSE(ReadInteger("12 x"));
  EXPECT_EQ(ReadHexInteger(" 0X1f 00"), 0x1F00u);
  EXPECT_EQ(ReadHexInteger("100"), 0x100u);
  EXPECT_FALSE(ReadHexInteger("--1"));
  EXPECT_FALSE(ReadHexInteger("1g"));
}

TEST(Pattern, TypeListsWithoutTheRegularExpression) {
  const SearchType expected[] = {SearchType::kText,  SearchType::kHex,   SearchType::kInt8,
                                 SearchType::kInt16, SearchType::kInt32, SearchType::kInt64,
                                 SearchType::kFloat, SearchType::kDouble};
  for (uint32_t i = 0; i < 8; ++i) {
    EXPECT_EQ(TypeOfListPosition(i), expected[i]);
    EXPECT_EQ(ListPositionOfType(expected[i]), i);
  }
  EXPECT_EQ(TypeByName("int16"), SearchType::kInt16);
  EXPECT_FALSE(TypeByName("int12"));
  SearchSettings s;
  s.type = SearchType::kHex;
  EXPECT_EQ(HexPreview(BuildPattern("1* ab", s)), "1* AB");
}

}  // namespace
}  // namespace bl::search
