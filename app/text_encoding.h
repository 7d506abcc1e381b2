// How the text and script windows read a file's bytes as text and write the
// text back: the encoding (a byte order mark, or UTF-8 when the bytes are
// valid UTF-8, else Latin-1) and the line ends are found when the bytes are
// read and kept, so that saving unchanged text writes the same bytes.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace bl {

enum class TextEncoding : uint8_t { kUtf8, kUtf8Bom, kUtf16Le, kUtf16Be, kLatin1 };
enum class LineEnd : uint8_t { kLf, kCrLf, kCr };

struct DecodedText {
  std::string utf8;  // the text, line ends as read
  TextEncoding encoding = TextEncoding::kUtf8;
  LineEnd line_end = LineEnd::kLf;  // the first line end found (LF without one)
};

DecodedText DecodeText(std::span<const uint8_t> bytes);
// The text in the encoding (with its byte order mark).  A character that
// Latin-1 cannot hold is written as '?'.
std::vector<uint8_t> EncodeText(std::string_view utf8, TextEncoding encoding);

}  // namespace bl
