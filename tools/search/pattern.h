// Search patterns: what the user typed, turned into at most 64 bytes (and a
// mask when hex input had wildcards) by the rules of its type.  The same
// construction serves find, replace, find in files, the replacement preview
// and, with a 256-byte buffer, insert and fill pattern.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace bl::search {

// X(constant, code, text key, command-line name, bytes of a number type)
// clang-format off
#define BL_SEARCH_TYPES(X)                                              \
  X(kText, 0, "type_Text_String", "text", 0)                            \
  X(kHex, 1, "type_Hex_Bytes", "hex", 0)                                \
  X(kRegex, 2, "type_Regular_Expression", "regex", 0)                   \
  X(kInt8, 3, "type_8_bit_Integer", "int8", 1)                          \
  X(kInt16, 4, "type_16_bit_Integer", "int16", 2)                       \
  X(kInt32, 5, "type_32_bit_Integer", "int32", 4)                       \
  X(kInt64, 6, "type_64_bit_Integer", "int64", 8)                       \
  X(kFloat, 7, "type_float", "float", 4)                                \
  X(kDouble, 8, "type_double", "double", 8)
// clang-format on

enum class SearchType : uint8_t {
#define BL_SEARCH_TYPE_ENUM(name, code, key, cli, size) name = code,
  BL_SEARCH_TYPES(BL_SEARCH_TYPE_ENUM)
#undef BL_SEARCH_TYPE_ENUM
};

inline constexpr uint32_t kSearchTypeCount = 9;

struct SearchTypeInfo {
  SearchType type;
  const char* key;       // the text key of the type lists
  const char* cli_name;  // byteloom-cli --type
  uint8_t number_size;   // 0 for text, hex and regex
};
const SearchTypeInfo& TypeInfo(SearchType type);
// The type with this command-line name.
std::optional<SearchType> TypeByName(std::string_view name);
// The lists without the regular expression map their positions 0..7 to these codes.
SearchType TypeOfListPosition(uint32_t position);
uint32_t ListPositionOfType(SearchType type);

// The choices of one pattern field (find, or the replacement).
struct SearchSettings {
  SearchType type = SearchType::kHex;
  bool unicode = false;
  bool match_case = false;
  bool little_endian = false;
};

struct SearchPattern {
  static constexpr uint32_t kCapacity = 64;       // search patterns
  static constexpr uint32_t kFillCapacity = 256;  // insert and fill pattern

  uint8_t bytes[kFillCapacity] = {};
  uint8_t mask[kFillCapacity] = {};  // meaningful only when has_wildcards
  uint32_t length = 0;
  SearchType type = SearchType::kHex;
  bool error = false;
  bool match_case = false;
  bool has_wildcards = false;

  // A pattern that can be searched for (or written): not empty, no error.
  bool usable() const { return length > 0 && !error; }
  std::string_view view() const { return {reinterpret_cast<const char*>(bytes), length}; }
};

// Builds the pattern of text (UTF-8, as typed) under the settings.  The
// capacity is 64 for searches and 256 for insert and fill pattern; text
// becomes at most capacity - 1 bytes of 8-bit text (the system code page is
// UTF-8) or capacity bytes of UTF-16.  A regular expression keeps its text
// (cut to the capacity) for the regex compiler.
SearchPattern BuildPattern(std::string_view text, const SearchSettings& settings,
                           uint32_t capacity = SearchPattern::kCapacity);

// The integer reader shared with go to and select range: white space, any
// number of "-" (each toggles the sign), then "0x"/"0X" hex digits, "0b"/"0B"
// binary digits or decimal digits, with space, comma or underscore between
// digits; the value wraps at 64 bits.  Answers nothing for an empty number
// or a stray character.
std::optional<uint64_t> ReadInteger(std::string_view text);
// Hexadecimal mode of go to and select range: white space, one optional "-",
// an optional "0x"/"0X", then hex digits with space, comma or underscore
// skipped between them.
std::optional<uint64_t> ReadHexInteger(std::string_view text);

// The bytes as two hex digits each, separated by blanks (the preview).
std::string HexPreview(const SearchPattern& pattern);

}  // namespace bl::search
