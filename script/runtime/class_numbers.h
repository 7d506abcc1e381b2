// The numbers of the handle classes, which NEW_OBJECT carries as its
// operand; the unit's validator checks them without the classes.
#pragma once

#include <cstdint>

namespace bl::script {

// Class numbers (the w1 operand of NEW_OBJECT), in this order: "function",
// "file", "closed file", "dir", "regex", "struct", "array", "multi-array",
// "table", "lkuptbl", "uhandle", "bs_desc", "search", "sort", "fill",
// "append", "proc", "frame".
inline constexpr uint32_t kClassCount = 18;
inline constexpr uint32_t kClassFile = 1;
inline constexpr uint32_t kClassClosedFile = 2;
inline constexpr uint32_t kClassDir = 3;
inline constexpr uint32_t kClassRegex = 4;
inline constexpr uint32_t kClassStruct = 5;
inline constexpr uint32_t kClassArray = 6;
inline constexpr uint32_t kClassMultiArray = 7;
inline constexpr uint32_t kClassTable = 8;
inline constexpr uint32_t kClassLookupTable = 9;
inline constexpr uint32_t kClassBitstream = 11;
extern const char* const kClassNames[kClassCount];

}  // namespace bl::script
