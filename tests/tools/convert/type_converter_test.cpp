// The type converter: every notation read back from what it shows, at every
// width and in both byte orders, and the inputs it refuses.
#include <gtest/gtest.h>

#include "tools/convert/type_converter.h"

namespace bl::tools {
namespace {

constexpr Notation kAll[] = {
    Notation::kSignedDecimal, Notation::kUnsignedDecimal, Notation::kHexadecimal, Notation::kOctal,
    Notation::kBinary,        Notation::kFloat,           Notation::kDouble,      Notation::kBytes};

TEST(TypeConverter, ShowsOneValueInEveryNotation) {
  auto v = ParseConverterValue("-2", Notation::kSignedDecimal, 16, ByteOrder::kLittle);
  ASSERT_TRUE(v);
  EXPECT_EQ(FormatConverterValue(*v, Notation::kUnsignedDecimal, ByteOrder::kLittle), "65,534");
  EXPECT_EQ(FormatConverterValue(*v, Notation::kHexadecimal, ByteOrder::kLittle), "FFFE");
  EXPECT_EQ(FormatConverterValue(*v, Notation::kOctal, ByteOrder::kLittle), "177776");
  EXPECT_EQ(FormatConverterValue(*v, Notation::kBinary, ByteOrder::kLittle), "1111 1111 1111 1110");
  EXPECT_EQ(FormatConverterValue(*v, Notation::kBytes, ByteOrder::kLittle), "FE FF");
  EXPECT_EQ(FormatConverterValue(*v, Notation::kBytes, ByteOrder::kBig), "FF FE");
  EXPECT_EQ(FormatConverterValue(*v, Notation::kFloat, ByteOrder::kLittle), "");

  auto f = ParseConverterValue("1.5", Notation::kFloat, 32, ByteOrder::kBig);
  ASSERT_TRUE(f);
  EXPECT_EQ(FormatConverterValue(*f, Notation::kHexadecimal, ByteOrder::kBig), "3FC0 0000");
  EXPECT_EQ(FormatConverterValue(*f, Notation::kBytes, ByteOrder::kBig), "3F C0 00 00");
  auto d = ParseConverterValue("00 00 00 00 00 00 F0 3F", Notation::kBytes, 64, ByteOrder::kLittle);
  ASSERT_TRUE(d);
  EXPECT_EQ(FormatConverterValue(*d, Notation::kDouble, ByteOrder::kLittle), "1.0");
  EXPECT_EQ(FormatConverterValue(*d, Notation::kSignedDecimal, ByteOrder::kLittle),
            "4,607,182,418,800,017,408");
}

TEST(TypeConverter, EveryNotationReadsBackWhatItShows) {
  const uint64_t patterns[] = {0,          1,          0x7F,       0x80,
                               0xFF,       0x1234,     0x8000,     0xFFFF,
                               0x7FFFFFFF, 0x80000000, 0x3F800000, 0xDEADBEEFCAFEF00D,
                               UINT64_MAX};
  for (unsigned width : kConverterWidths) {
    for (uint64_t p : patterns) {
      const uint64_t mask = width == 64 ? UINT64_MAX : (uint64_t{1} << width) - 1;
      ConverterValue value{p & mask, width};
      for (ByteOrder order : {ByteOrder::kLittle, ByteOrder::kBig}) {
        for (Notation n : kAll) {
          std::string shown = FormatConverterValue(value, n, order);
          if (shown.empty()) continue;
          if ((n == Notation::kFloat || n == Notation::kDouble) && shown == "nan") continue;
          auto back = ParseConverterValue(shown, n, width, order);
          ASSERT_TRUE(back) << NotationName(n) << " " << width << " " << shown;
          EXPECT_EQ(back->bits, value.bits) << NotationName(n) << " " << width << " " << shown;
        }
      }
    }
  }
}

TEST(TypeConverter, RefusesWhatDoesNotFit) {
  struct Case {
    const char* text;
    Notation notation;
    unsigned width;
  } cases[] = {
      {"128", Notation::kSignedDecimal, 8},
      {"-129", Notation::kSignedDecimal, 8},
      {"256", Notation::kUnsignedDecimal, 8},
      {"-1", Notation::kUnsignedDecimal, 8},
      {"0x10", Notation::kSignedDecimal, 32},
      {"1FFFF", Notation::kHexadecimal, 16},
      {"G", Notation::kHexadecimal, 16},
      {"8", Notation::kOctal, 16},
      {"2", Notation::kBinary, 8},
      {"", Notation::kBinary, 8},
      {"1.5", Notation::kFloat, 64},
      {"1.5", Notation::kDouble, 32},
      {"1e39", Notation::kFloat, 32},
      {"1.5.", Notation::kDouble, 64},
      {"FF", Notation::kBytes, 16},
      {"FF FF FF", Notation::kBytes, 16},
      {"12", Notation::kSignedDecimal, 12},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(ParseConverterValue(c.text, c.notation, c.width, ByteOrder::kLittle))
        << c.text << " as " << NotationName(c.notation) << " " << c.width;
  }
}

}  // namespace
}  // namespace bl::tools
