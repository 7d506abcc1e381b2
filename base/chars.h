// The 256-entry character-class table and the upper-case folding table shared
// by the lexer, the regular-expression engine and the GUID reader.
#pragma once

#include <cstdint>
#include <type_traits>

namespace bl {

// Class bits of kCharClass[byte].class_bits.
enum CharClass : uint8_t {
  kDigit = 0x01,          // "0".."9"
  kLetter = 0x02,         // "A".."Z", "a".."z", "_", 0x80..0xFD
  kSpace = 0x04,          // HT, LF, VT, FF, CR, space
  kHexDigit = 0x08,       // digits, "A".."F", "a".."f"
  kByteSeparator = 0x10,  // space, ",", "_" (between the digits of x"" strings)
  kRadixLetter = 0x20,    // "B", "b", "X", "x"
  kSuffixLetter = 0x40,   // "I", "i", "L", "l", "U", "u"
  kRealLetter = 0x80,     // ".", "D", "d", "E", "e", "F", "f"
};

struct CharInfo {
  uint8_t class_bits;
  uint8_t hex_value;  // 0..15 for hex digits, else 0
};

extern const CharInfo kCharTable[256];
extern const uint8_t kUpperFold[256];  // "a".."z" onto "A".."Z", others unchanged

inline bool IsClass(unsigned char c, uint8_t bits) {
  return (kCharTable[c].class_bits & bits) != 0;
}
inline bool IsDigit(unsigned char c) {
  return IsClass(c, kDigit);
}
inline bool IsLetter(unsigned char c) {
  return IsClass(c, kLetter);
}
inline bool IsSpace(unsigned char c) {
  return IsClass(c, kSpace);
}
// Both also work in constant expressions (the record ids of app/).
constexpr bool IsHexDigit(unsigned char c) {
  if (std::is_constant_evaluated())
    return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f');
  return IsClass(c, kHexDigit);
}
// The value of a hex digit; 0 for any other character.
constexpr uint8_t HexValue(unsigned char c) {
  if (std::is_constant_evaluated()) {
    if (c >= '0' && c <= '9') return static_cast<uint8_t>(c - '0');
    if ((c | 0x20) >= 'a' && (c | 0x20) <= 'f') return static_cast<uint8_t>((c | 0x20) - 'a' + 10);
    return 0;
  }
  return kCharTable[c].hex_value;
}
inline uint8_t FoldUpper(unsigned char c) {
  return kUpperFold[c];
}

}  // namespace bl
