#include "base/chars.h"

#include <gtest/gtest.h>

#include "base/hash.h"

namespace bl {
namespace {

TEST(Chars, ClassTable) {
  EXPECT_TRUE(IsDigit('7'));
  EXPECT_TRUE(IsLetter('_'));
  EXPECT_TRUE(IsLetter(0x80));
  EXPECT_TRUE(IsLetter(0xFD));
  EXPECT_FALSE(IsLetter(0xFE));
  EXPECT_FALSE(IsLetter(0xFF));
  for (unsigned char c : {'\t', '\n', '\v', '\f', '\r', ' '}) EXPECT_TRUE(IsSpace(c));
  EXPECT_EQ(HexValue('f'), 15);
  EXPECT_EQ(HexValue('A'), 10);
  EXPECT_EQ(HexValue('9'), 9);
  EXPECT_FALSE(IsHexDigit('g'));
  EXPECT_TRUE(IsClass(',', kByteSeparator));
  EXPECT_TRUE(IsClass('x', kRadixLetter));
  EXPECT_TRUE(IsClass('U', kSuffixLetter));
  EXPECT_TRUE(IsClass('.', kRealLetter));
  EXPECT_FALSE(IsClass('g', kRealLetter));
  EXPECT_EQ(FoldUpper('q'), 'Q');
  EXPECT_EQ(FoldUpper('['), '[');
  EXPECT_EQ(FoldUpper(0xE4), 0xE4);
}

TEST(Chars, TextHash) {
  static_assert(TextHash("") == 0);
  static_assert(TextHash("a") == 97);
  static_assert(TextHash("ab") == 97 * 31 + 98);
  EXPECT_EQ(TextHash("ab", 2), TextHash("ab"));
}

}  // namespace
}  // namespace bl
