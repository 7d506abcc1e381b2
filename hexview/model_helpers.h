// Small helpers shared by the model's files (not part of the model's
// interface).
#pragma once

#include <cstdint>

#include "base/chars.h"

namespace bl::hexview::model {

__extension__ typedef unsigned __int128 Wide;

inline uint64_t Floor8(uint64_t bit) {
  return bit & ~uint64_t{7};
}
inline uint64_t Ceil8(uint64_t bit) {
  return (bit + 7) & ~uint64_t{7};
}

inline int HexDigitValue(char32_t ch) {
  if (ch >= 128 || !IsHexDigit(static_cast<unsigned char>(ch))) return -1;
  return HexValue(static_cast<unsigned char>(ch));
}

}  // namespace bl::hexview::model
