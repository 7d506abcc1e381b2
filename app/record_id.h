// The identifier of a settings record or a named list: 16 bytes (a GUID in
// its standard byte layout) plus a 32-bit sub-key that tells several
// instances of one kind apart.  Each kind owns its own fixed GUID:
//   constexpr RecordId kFontRecord = RecordIdFromGuid("3f2c5a10-6b1e-4d8a-9c07-1e2f3a4b5c6d");
#pragma once

#include <array>
#include <cstdint>

#include "base/chars.h"

namespace bl {

struct RecordId {
  std::array<uint8_t, 16> bytes{};
  friend constexpr bool operator==(const RecordId&, const RecordId&) = default;
};

namespace detail {
constexpr int HexDigit(char c) {
  const auto u = static_cast<unsigned char>(c);
  return IsHexDigit(u) ? HexValue(u) : -1;
}
}  // namespace detail

// Reads "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx" ("-" ignored): the first four
// bytes and the next two pairs are stored in reverse order within their
// group, the last eight in order.  A malformed text does not compile when
// used in a constant expression.
consteval RecordId RecordIdFromGuid(const char* text) {
  uint8_t raw[16] = {};
  int n = 0;
  int high = -1;
  for (const char* p = text; *p; ++p) {
    if (*p == '-') continue;
    int d = detail::HexDigit(*p);
    if (d < 0 || n >= 16) throw "bad GUID";
    if (high < 0) {
      high = d;
    } else {
      raw[n++] = static_cast<uint8_t>(high << 4 | d);
      high = -1;
    }
  }
  if (n != 16 || high >= 0) throw "bad GUID length";
  RecordId id;
  constexpr int kOrder[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
  for (int i = 0; i < 16; ++i) id.bytes[i] = raw[kOrder[i]];
  return id;
}

}  // namespace bl
