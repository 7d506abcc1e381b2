// The type converter: one value typed in any notation, shown in all the
// others.  The value is a pattern of `width` bits; every notation reads or
// shows that pattern (decimal as signed or unsigned, float and double as
// IEEE bits of 32 and 64, bytes in either order).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "tools/inspector/inspector.h"

namespace bl::tools {

// The notations with the text keys of their labels.
// clang-format off
#define BL_CONVERTER_NOTATIONS(X)                      \
  X(kSignedDecimal,   "lbl_conv_Signed_Decimal")       \
  X(kUnsignedDecimal, "lbl_conv_Unsigned_Decimal")     \
  X(kHexadecimal,     "lbl_conv_Hexadecimal")          \
  X(kOctal,           "lbl_conv_Octal")                \
  X(kBinary,          "lbl_conv_Binary")               \
  X(kFloat,           "lbl_conv_Float")                \
  X(kDouble,          "lbl_conv_Double")               \
  X(kBytes,           "lbl_conv_Bytes")
// clang-format on

enum class Notation : uint8_t {
#define BL_NOTATION_ENUM(id, name) id,
  BL_CONVERTER_NOTATIONS(BL_NOTATION_ENUM)
#undef BL_NOTATION_ENUM
};
inline constexpr int kNotationCount = 8;
// The text key of a notation's label.
std::string_view NotationName(Notation n);

// The widths the converter offers, in bits.
inline constexpr unsigned kConverterWidths[] = {8, 16, 24, 32, 48, 64};

struct ConverterValue {
  uint64_t bits = 0;  // the pattern, in the low `width` bits
  unsigned width = 32;
};

// Reads text in a notation at a width.  Decimal takes a sign and must fit
// the width (signed or unsigned); hexadecimal, octal and binary take digits
// (with an optional 0x/0o/0b prefix, blanks and "_" between digits) that fit
// the width; float needs width 32 and double 64; bytes are hex pairs in the
// byte order, exactly width/8 of them.  Nothing when the text is not such a
// value.
std::optional<ConverterValue> ParseConverterValue(std::string_view text, Notation notation,
                                                  unsigned width, ByteOrder order);

// The value in a notation; empty where it has none (float at a width other
// than 32, double other than 64).
std::string FormatConverterValue(const ConverterValue& value, Notation notation, ByteOrder order);

}  // namespace bl::tools
