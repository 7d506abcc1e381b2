#include "hexview/clipboard_text.h"

#include <algorithm>

#include "hexview/geometry.h"

namespace bl::hexview {

std::string HexText(std::span<const uint8_t> bytes, int bytes_per_line) {
  const size_t per_line = static_cast<size_t>(std::max(bytes_per_line, 1));
  std::string text(3 * bytes.size(), ' ');
  for (size_t i = 0; i < bytes.size(); ++i) {
    HexByte(bytes[i], false, &text[3 * i]);
    if ((i + 1) % per_line == 0 || i + 1 == bytes.size()) text[3 * i + 2] = '\n';
  }
  return text;
}

}  // namespace bl::hexview
