// Text read from a file and written back: the encoding and the line ends are
// found, the text is what the bytes say, and unchanged text writes the same
// bytes (binary files included, so that a text window never corrupts one).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/text_encoding.h"

namespace bl {
namespace {

std::vector<uint8_t> Bytes(std::string_view s) {
  return {s.begin(), s.end()};
}

TEST(TextEncoding, FindsTheEncodingAndLineEndsAndWritesTheSameBytesBack) {
  struct Case {
    std::string bytes;
    TextEncoding encoding;
    LineEnd line_end;
    std::string utf8;
  };
  const Case cases[] = {
      {"", TextEncoding::kUtf8, LineEnd::kLf, ""},
      {"a\nb\r\nc", TextEncoding::kUtf8, LineEnd::kLf, "a\nb\r\nc"},
      {"a\r\nb\n", TextEncoding::kUtf8, LineEnd::kCrLf, "a\r\nb\n"},
      {"a\rb", TextEncoding::kUtf8, LineEnd::kCr, "a\rb"},
      {"x\r", TextEncoding::kUtf8, LineEnd::kCr, "x\r"},
      {"caf\xC3\xA9", TextEncoding::kUtf8, LineEnd::kLf, "caf\xC3\xA9"},
      {"\xEF\xBB\xBFok\r\n", TextEncoding::kUtf8Bom, LineEnd::kCrLf, "ok\r\n"},
      {std::string("\xFF\xFE"
                   "A\0\n\0",
                   6),
       TextEncoding::kUtf16Le, LineEnd::kLf, "A\n"},
      {std::string("\xFE\xFF\0A\xD8\x3D\xDE\x00", 8), TextEncoding::kUtf16Be, LineEnd::kLf,
       "A\xF0\x9F\x98\x80"},
      // Not valid in their encoding: read byte for byte as Latin-1.
      {"caf\xE9", TextEncoding::kLatin1, LineEnd::kLf, "caf\xC3\xA9"},
      {"\xC0\x80", TextEncoding::kLatin1, LineEnd::kLf, "\xC3\x80\xC2\x80"},  // overlong
      {"\xED\xA0\x80", TextEncoding::kLatin1, LineEnd::kLf,
       "\xC3\xAD\xC2\xA0\xC2\x80"},  // surrogate
      {std::string("\xFF\xFE"
                   "A",
                   3),
       TextEncoding::kLatin1, LineEnd::kLf,
       "\xC3\xBF\xC3\xBE"
       "A"},
      {std::string("\xFF\xFE\x00\xDC", 4), TextEncoding::kLatin1, LineEnd::kLf,
       std::string("\xC3\xBF\xC3\xBE\x00\xC3\x9C", 7)},
      {"\xEF\xBB\xBF\xFF", TextEncoding::kLatin1, LineEnd::kLf, "\xC3\xAF\xC2\xBB\xC2\xBF\xC3\xBF"},
      // Zero bytes are text like any other.
      {std::string("a\0b", 3), TextEncoding::kUtf8, LineEnd::kLf, std::string("a\0b", 3)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.bytes));
    const DecodedText d = DecodeText(Bytes(c.bytes));
    EXPECT_EQ(d.encoding, c.encoding);
    EXPECT_EQ(d.line_end, c.line_end);
    EXPECT_EQ(d.utf8, c.utf8);
    EXPECT_EQ(EncodeText(d.utf8, d.encoding), Bytes(c.bytes));
  }
}

TEST(TextEncoding, EditedTextKeepsItsEncoding) {
  EXPECT_EQ(EncodeText("\xC3\xA9\xF0\x9F\x98\x80", TextEncoding::kUtf16Le),
            Bytes(std::string("\xFF\xFE\xE9\x00\x3D\xD8\x00\xDE", 8)));
  // Latin-1 holds no emoji: the character becomes '?', the rest stays.
  EXPECT_EQ(EncodeText("\xC3\xA9-\xF0\x9F\x98\x80", TextEncoding::kLatin1), Bytes("\xE9-?"));
  EXPECT_EQ(EncodeText("x", TextEncoding::kUtf8Bom), Bytes("\xEF\xBB\xBFx"));
}

}  // namespace
}  // namespace bl
