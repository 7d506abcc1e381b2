#include "hexview/qt/clipboard_formats.h"

#include "base/chars.h"

namespace bl::ui {

std::optional<std::vector<uint8_t>> ParseHexText(std::string_view text) {
  std::vector<uint8_t> bytes;
  int high = -1;
  for (char c : text) {
    int digit;
    if (IsHexDigit(static_cast<unsigned char>(c)))
      digit = HexValue(static_cast<unsigned char>(c));
    else if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      if (high >= 0) return std::nullopt;  // a lone digit
      continue;
    } else {
      return std::nullopt;
    }
    if (high < 0) {
      high = digit;
    } else {
      bytes.push_back(static_cast<uint8_t>(high << 4 | digit));
      high = -1;
    }
  }
  if (high >= 0 || bytes.empty()) return std::nullopt;
  return bytes;
}

std::string PrintableText(std::span<const uint8_t> bytes) {
  std::string text;
  text.reserve(bytes.size());
  for (uint8_t b : bytes) {
    bool keep = (b >= 0x20 && b < 0x7F) || b == '\t' || b == '\n' || b == '\r';
    text.push_back(keep ? static_cast<char>(b) : '.');
  }
  return text;
}

}  // namespace bl::ui
