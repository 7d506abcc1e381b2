#include "bytestore/dump.h"

#include <algorithm>
#include <vector>

#include "bytestore/document.h"

namespace bl {

std::string FormatDumpLine(uint64_t offset, const uint8_t* bytes, uint32_t count) {
  static const char kHex[] = "0123456789abcdef";
  std::string line;
  line.reserve(80);
  char number[17];
  int digits = 8;
  while (digits < 16 && (offset >> (4 * digits)) != 0) ++digits;
  for (int i = 0; i < digits; ++i) number[i] = kHex[(offset >> (4 * (digits - 1 - i))) & 15];
  line.append(number, static_cast<size_t>(digits));
  line += ' ';
  for (uint32_t i = 0; i < 16; ++i) {
    line += ' ';
    if (i == 8) line += ' ';
    if (i < count) {
      line += kHex[bytes[i] >> 4];
      line += kHex[bytes[i] & 15];
    } else {
      line += "  ";
    }
  }
  line += "  |";
  for (uint32_t i = 0; i < count; ++i) {
    line += bytes[i] >= 0x20 && bytes[i] < 0x7F ? static_cast<char>(bytes[i]) : '.';
  }
  line += '|';
  return line;
}

void DumpDocument(Document& document, uint64_t offset, uint64_t length,
                  const std::function<void(std::string_view)>& sink) {
  uint64_t size = document.GetSize();
  if (offset >= size) return;
  length = std::min(length, size - offset);
  constexpr uint32_t kChunk = 1 << 16;
  std::vector<uint8_t> buffer(kChunk);
  std::string text;
  while (length > 0) {
    uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(length, kChunk));
    document.Read(offset, buffer.data(), nullptr, n);
    text.clear();
    for (uint32_t i = 0; i < n; i += 16) {
      text += FormatDumpLine(offset + i, buffer.data() + i, std::min<uint32_t>(16, n - i));
      text += '\n';
    }
    sink(text);
    offset += n;
    length -= n;
  }
}

}  // namespace bl
