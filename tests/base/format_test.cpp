#include "base/format.h"

#include <gtest/gtest.h>

#include <climits>

namespace bl {
namespace {

TEST(Format, WindowsSixtyFourBitPrefix) {
  EXPECT_EQ(Format("pos = %I64d, size = %d", -5LL, 8), "pos = -5, size = 8");
  EXPECT_EQ(Format("%I64u", ULLONG_MAX), "18446744073709551615");
  EXPECT_EQ(Format("%I64X|%08I64x", 0xABCDEF0123ULL, 0x1fULL), "ABCDEF0123|0000001f");
  EXPECT_EQ(Format("100%% %s", "done"), "100% done");
}

TEST(Format, LongOutputAndFixedBuffer) {
  std::string big(2000, 'x');
  EXPECT_EQ(Format("%s!", big.c_str()).size(), 2001u);
  char buf[8];
  EXPECT_EQ(FormatTo(buf, sizeof buf, "%s", "abcdefghij"), 7u);
  EXPECT_STREQ(buf, "abcdefg");
}

}  // namespace
}  // namespace bl
