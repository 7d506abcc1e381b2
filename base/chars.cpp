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

// Spells out the 256 entries of a constexpr table as an initializer list.
#define BL_R16(T, b)                                                                              \
  T[b], T[b + 1], T[b + 2], T[b + 3], T[b + 4], T[b + 5], T[b + 6], T[b + 7], T[b + 8], T[b + 9], \
      T[b + 10], T[b + 11], T[b + 12], T[b + 13], T[b + 14], T[b + 15]
#define BL_R256(T)                                                                         \
  BL_R16(T, 0), BL_R16(T, 16), BL_R16(T, 32), BL_R16(T, 48), BL_R16(T, 64), BL_R16(T, 80), \
      BL_R16(T, 96), BL_R16(T, 112), BL_R16(T, 128), BL_R16(T, 144), BL_R16(T, 160),       \
      BL_R16(T, 176), BL_R16(T, 192), BL_R16(T, 208), BL_R16(T, 224), BL_R16(T, 240)

const CharInfo kCharTable[256] = {BL_R256(kTable)};
const uint8_t kUpperFold[256] = {BL_R256(kFold)};

#undef BL_R256
#undef BL_R16

}  // namespace bl
