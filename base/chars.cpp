#include "base/chars.h"

#include <array>
#include <cstddef>

namespace bl {
namespace {

constexpr std::array<CharInfo, 256> MakeCharTable() {
  std::array<CharInfo, 256> t{};
  for (int c = 0; c < 256; ++c) {
    uint8_t bits = 0;
    uint8_t value = 0;
    if (c >= '0' && c <= '9') {
      bits |= kDigit | kHexDigit;
      value = static_cast<uint8_t>(c - '0');
    }
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || (c >= 0x80 && c <= 0xFD))
      bits |= kLetter;
    if (c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r' || c == ' ') bits |= kSpace;
    if (c >= 'A' && c <= 'F') {
      bits |= kHexDigit;
      value = static_cast<uint8_t>(c - 'A' + 10);
    }
    if (c >= 'a' && c <= 'f') {
      bits |= kHexDigit;
      value = static_cast<uint8_t>(c - 'a' + 10);
    }
    if (c == ' ' || c == ',' || c == '_') bits |= kByteSeparator;
    if (c == 'B' || c == 'b' || c == 'X' || c == 'x') bits |= kRadixLetter;
    if (c == 'I' || c == 'i' || c == 'L' || c == 'l' || c == 'U' || c == 'u') bits |= kSuffixLetter;
    if (c == '.' || c == 'D' || c == 'd' || c == 'E' || c == 'e' || c == 'F' || c == 'f')
      bits |= kRealLetter;
    t[static_cast<size_t>(c)] = CharInfo{bits, value};
  }
  return t;
}

constexpr std::array<uint8_t, 256> MakeFold() {
  std::array<uint8_t, 256> t{};
  for (int c = 0; c < 256; ++c)
    t[static_cast<size_t>(c)] = static_cast<uint8_t>((c >= 'a' && c <= 'z') ? c - 'a' + 'A' : c);
  return t;
}

constexpr auto kTable = MakeCharTable();
constexpr auto kFold = MakeFold();

}  // namespace

const CharInfo kCharTable[256] = {
#define E(i) kTable[i]
#define R16(b) E(b), E(b + 1), E(b + 2), E(b + 3), E(b + 4), E(b + 5), E(b + 6), E(b + 7), \
    E(b + 8), E(b + 9), E(b + 10), E(b + 11), E(b + 12), E(b + 13), E(b + 14), E(b + 15)
    R16(0), R16(16), R16(32), R16(48), R16(64), R16(80), R16(96), R16(112),
    R16(128), R16(144), R16(160), R16(176), R16(192), R16(208), R16(224), R16(240)
#undef R16
#undef E
};

const uint8_t kUpperFold[256] = {
#define E(i) kFold[i]
#define R16(b) E(b), E(b + 1), E(b + 2), E(b + 3), E(b + 4), E(b + 5), E(b + 6), E(b + 7), \
    E(b + 8), E(b + 9), E(b + 10), E(b + 11), E(b + 12), E(b + 13), E(b + 14), E(b + 15)
    R16(0), R16(16), R16(32), R16(48), R16(64), R16(80), R16(96), R16(112),
    R16(128), R16(144), R16(160), R16(176), R16(192), R16(208), R16(224), R16(240)
#undef R16
#undef E
};

}  // namespace bl
