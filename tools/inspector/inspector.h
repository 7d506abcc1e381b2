// The data inspector's engine: the bytes at the caret decoded as every
// numeric type at once, and a typed value laid out as the bytes of one
// overwrite.  No document and no Qt: the panel reads the peek buffer and
// writes the bytes through the edit buffer.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace bl::tools {

enum class ByteOrder : uint8_t { kLittle, kBig };

// How a row decodes its bytes.
enum class InspectorKind : uint8_t {
  kOffset,
  kSize,
  kContent,
  kByteOrder,
  kSeparator,
  kSigned,    // two's complement integer of `size` bytes
  kUnsigned,  // unsigned integer of `size` bytes
  kFloat,     // IEEE binary32
  kDouble,    // IEEE binary64
  kString,    // 8-bit text up to the first zero byte
  kUnicode,   // UTF-16 in the byte order, up to the first zero unit
  kHalf,      // IEEE binary16
  kBFloat16,  // the high half of a binary32
  kSleb128,
  kUleb128,
  kBinary,  // the first byte as eight binary digits
  kGuid,
  kDosDate,
  kDosTime,
  kUnixTime,  // signed seconds since 1970 of `size` bytes, shown in UTC
  kUtf8,      // one UTF-8 code point
  kRgb565,
};

// The rows.  The first 18 are the inspector's standard rows in their order;
// the rest form the "more types" group shown below them when it is on.  The
// label is a text key or the literal type name.  size: the bytes a row
// decodes (0: not a fixed size).  editable: a typed value overwrites `size`
// bytes.
// clang-format off
#define BL_INSPECTOR_ROWS(X)                                          \
  X(kOffsetRow,      "lbl_insp_Offset",     kOffset,    0, false)    \
  X(kSizeRow,        "lbl_insp_Size",       kSize,      0, false)    \
  X(kContentRow,     "lbl_insp_Content",    kContent,   0, false)    \
  X(kByteOrderRow,   "lbl_insp_Byte_Order", kByteOrder, 0, false)    \
  X(kSeparator1,     "",                    kSeparator, 0, false)    \
  X(kInt8,           "Int8",                kSigned,    1, true)     \
  X(kUint8,          "Uint8",               kUnsigned,  1, true)     \
  X(kInt16,          "Int16",               kSigned,    2, true)     \
  X(kUint16,         "Uint16",              kUnsigned,  2, true)     \
  X(kInt32,          "Int32",               kSigned,    4, true)     \
  X(kUint32,         "Uint32",              kUnsigned,  4, true)     \
  X(kInt64,          "Int64",               kSigned,    8, true)     \
  X(kUint64,         "Uint64",              kUnsigned,  8, true)     \
  X(kFloatRow,       "Float",               kFloat,     4, true)     \
  X(kDoubleRow,      "Double",              kDouble,    8, true)     \
  X(kSeparator2,     "",                    kSeparator, 0, false)    \
  X(kStringRow,      "String",              kString,    0, false)    \
  X(kUnicodeRow,     "Unicode",             kUnicode,   0, false)    \
  X(kInt24,          "Int24",               kSigned,    3, true)     \
  X(kUint24,         "Uint24",              kUnsigned,  3, true)     \
  X(kInt48,          "Int48",               kSigned,    6, true)     \
  X(kUint48,         "Uint48",              kUnsigned,  6, true)     \
  X(kHalfRow,        "Half",                kHalf,      2, true)     \
  X(kBFloat16Row,    "BFloat16",            kBFloat16,  2, true)     \
  X(kSleb128Row,     "SLEB128",             kSleb128,   0, false)    \
  X(kUleb128Row,     "ULEB128",             kUleb128,   0, false)    \
  X(kBinaryRow,      "Binary",              kBinary,    1, true)     \
  X(kGuidRow,        "GUID",                kGuid,      16, true)    \
  X(kDosDateRow,     "DOS date",            kDosDate,   2, true)     \
  X(kDosTimeRow,     "DOS time",            kDosTime,   2, true)     \
  X(kUnixTime32,     "time32",              kUnixTime,  4, true)     \
  X(kUnixTime64,     "time64",              kUnixTime,  8, true)     \
  X(kUtf8Row,        "UTF-8",               kUtf8,      0, false)    \
  X(kRgb565Row,      "RGB565",              kRgb565,    2, true)
// clang-format on

enum InspectorRowId : uint8_t {
#define BL_INSPECTOR_ENUM(id, label, kind, size, editable) id,
  BL_INSPECTOR_ROWS(BL_INSPECTOR_ENUM)
#undef BL_INSPECTOR_ENUM
      kInspectorRowCount
};

// The rows of the standard group: 0 to 17.
inline constexpr int kStandardRowCount = kUnicodeRow + 1;

struct InspectorRow {
  std::string_view label;  // a text key when it starts with "lbl_", else the type name
  InspectorKind kind;
  uint8_t size;
  bool editable;
};

const InspectorRow& InspectorRowInfo(int row);

// What the inspector looks at: up to 16 bytes at the inspection offset.
struct InspectorPeek {
  uint64_t offset = 0;
  uint64_t selection = 0;  // the selection size; 0 when nothing is selected
  std::vector<uint8_t> bytes;
};

// The inspection range: the selection's start (or the caret without one)
// and the peek length (the selection size when it is 1 to 15 bytes, else
// 16), cut at the end of the data.
struct PeekRange {
  uint64_t offset;
  uint32_t length;
};
PeekRange InspectionRange(uint64_t caret, uint64_t selection_start, uint64_t selection_size,
                          uint64_t data_size);

// Decimal digits with "," between groups of three ("-1,234").
std::string GroupDigits(int64_t value);
std::string GroupDigits(uint64_t value);

// The shortest text that reads back as the same value ("0.1", "1e+300",
// "inf", "nan"); integral values keep ".0".
std::string ShortestFloat(double value, bool single);

// The value column of a row; empty when the row does not fit the peek (or is
// a separator).  byte_order_text: the text shown in the byte-order row.
std::string InspectorRowText(int row, const InspectorPeek& peek, ByteOrder order,
                             std::string_view byte_order_text = {});

// The bytes a typed value writes at the inspection offset (exactly the row's
// size); nothing when the text does not parse or the value does not fit.
std::optional<std::vector<uint8_t>> EncodeInspectorValue(int row, std::string_view text,
                                                         ByteOrder order);

// The typed-number rules: leading blanks skipped; every "-" before the
// digits flips the sign; "0x"/"0X" starts hexadecimal, "0b"/"0B" binary,
// else decimal; "," and "_" may stand between digits; trailing blanks are
// allowed.  Nothing when the text is not such a number or the magnitude
// does not fit 64 bits.
struct TypedInteger {
  bool negative;
  uint64_t magnitude;
};
std::optional<TypedInteger> ParseTypedInteger(std::string_view text);

}  // namespace bl::tools
