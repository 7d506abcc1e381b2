// Script values: the 8-byte cell, the twelve value types and the heap
// objects that cells of types 5 to 11 refer to.
//
// A cell holds a 32-bit type tag and a 32-bit payload.  Immediate types
// (null, boolean, int, uint, node) keep their value in the payload; the
// others keep the number of a heap object in the runtime's object table
// (pointers are 64 bits wide here, so the payload names the object by number).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

// Node attributes: X(number, name, constant, read-only).  The number is the
// operand of the attribute instructions; scripts may not set a read-only one.
// clang-format off
#define BL_ATTRIBUTES(X) \
  X( 0, name,            kAttrName,           false) \
  X( 1, note,            kAttrNote,           false) \
  X( 2, attr,            kAttrAttr,           false) \
  X( 3, icon,            kAttrIcon,           false) \
  X( 4, color,           kAttrColor,          false) \
  X( 5, back_color,      kAttrBackColor,      false) \
  X( 6, bold,            kAttrBold,           false) \
  X( 7, type,            kAttrType,           true) \
  X( 8, subtype,         kAttrSubtype,        false) \
  X( 9, tag,             kAttrTag,            false) \
  X(10, le,              kAttrLe,             false) \
  X(11, be,              kAttrBe,             false) \
  X(12, index,           kAttrIndex,          true) \
  X(13, count,           kAttrCount,          true) \
  X(14, valid,           kAttrValid,          false) \
  X(15, value,           kAttrValue,          true) \
  X(16, text,            kAttrText,           false) \
  X(17, parser,          kAttrParser,         true) \
  X(18, this,            kAttrThis,           true) \
  X(19, parent,          kAttrParent,         true) \
  X(20, first,           kAttrFirst,          true) \
  X(21, last,            kAttrLast,           true) \
  X(22, prev,            kAttrPrev,           true) \
  X(23, next,            kAttrNext,           true) \
  X(24, fpos_bits,       kAttrFposBits,       false) \
  X(25, fpos,            kAttrFpos,           false) \
  X(26, pos_bits,        kAttrPosBits,        false) \
  X(27, pos,             kAttrPos,            false) \
  X(28, size_bits,       kAttrSizeBits,       true) \
  X(29, size,            kAttrSize,           false) \
  X(30, offset_bits,     kAttrOffsetBits,     true) \
  X(31, offset,          kAttrOffset,         true) \
  X(32, abs_offset_bits, kAttrAbsOffsetBits,  true) \
  X(33, abs_offset,      kAttrAbsOffset,      true) \
  X(34, remain_bits,     kAttrRemainBits,     true) \
  X(35, remain,          kAttrRemain,         true)
// clang-format on

namespace bl::script {

enum ValueType : uint32_t {
  kNull = 0,
  kBoolean = 1,
  kInt = 2,
  kUint = 3,
  kNode = 4,
  kLong = 5,
  kUlong = 6,
  kDouble = 7,
  kHex = 8,
  kString = 9,
  kProc = 10,
  kHandle = 11,
};
inline constexpr uint32_t kTypeCount = 12;
inline constexpr uint32_t kLastImmediate = kNode;

struct Cell {
  uint32_t type;
  uint32_t payload;

  static constexpr Cell Null() { return Cell{kNull, 0}; }
  static constexpr Cell Bool(bool v) { return Cell{kBoolean, v ? 1u : 0u}; }
  static constexpr Cell Int(int32_t v) { return Cell{kInt, static_cast<uint32_t>(v)}; }
  static constexpr Cell Uint(uint32_t v) { return Cell{kUint, v}; }
  static constexpr Cell Node(uint32_t id) { return Cell{kNode, id}; }
  int32_t as_int() const { return static_cast<int32_t>(payload); }
  bool is_heap() const { return type > kLastImmediate; }
  bool operator==(const Cell& o) const { return type == o.type && payload == o.payload; }
};
static_assert(sizeof(Cell) == 8, "a value cell is 8 bytes");

// Stores a cell with one 8-byte write, so that the next 8-byte read of it is
// forwarded from the store (two 4-byte writes would stall that read).
inline void PutCell(Cell* dst, Cell c) {
  const uint64_t v = static_cast<uint64_t>(c.type) | (static_cast<uint64_t>(c.payload) << 32);
  std::memcpy(static_cast<void*>(dst), &v, sizeof v);
}

// The three shared constant cells.
inline constexpr Cell kNullCell = Cell::Null();
inline constexpr Cell kTrueCell = Cell::Bool(true);
inline constexpr Cell kFalseCell = Cell::Bool(false);

// The type names that messages print.
inline constexpr const char* kTypeNames[kTypeCount] = {"null", "boolean", "int",   "uint",
                                                       "node", "long",    "ulong", "double",
                                                       "hex",  "string",  "proc",  "handle"};

// Storage types of casts, typed stores and reads.
enum StorageType : uint8_t {
  kStoreByte = 0,
  kStoreSbyte,
  kStoreShort,
  kStoreUshort,
  kStoreTriple,
  kStoreStriple,
  kStoreInt,
  kStoreUint,
  kStoreLong,
  kStoreUlong,
  kStoreDouble,
  kStoreFloat,
};
inline constexpr uint32_t kStorageTypeCount = 12;
inline constexpr const char* kStorageTypeNames[kStorageTypeCount] = {
    "byte", "sbyte", "short", "ushort", "triple", "striple",
    "int",  "uint",  "long",  "ulong",  "double", "float"};

enum Attribute : uint32_t {
#define BL_ATTR_ENUM(number, name, constant, read_only) constant = number,
  BL_ATTRIBUTES(BL_ATTR_ENUM)
#undef BL_ATTR_ENUM
};
inline constexpr uint32_t kAttributeCount = 36;
inline constexpr const char* kAttributeNames[kAttributeCount] = {
#define BL_ATTR_NAME(number, name, constant, read_only) #name,
    BL_ATTRIBUTES(BL_ATTR_NAME)
#undef BL_ATTR_NAME
};
inline constexpr bool kAttributeReadOnly[kAttributeCount] = {
#define BL_ATTR_READ_ONLY(number, name, constant, read_only) read_only,
    BL_ATTRIBUTES(BL_ATTR_READ_ONLY)
#undef BL_ATTR_READ_ONLY
};
namespace detail {
constexpr bool AttributesInOrder() {
  uint32_t expected = 0;
  bool ok = true;
#define BL_ATTR_CHECK(number, name, constant, read_only) ok = ok && (number == expected++);
  BL_ATTRIBUTES(BL_ATTR_CHECK)
#undef BL_ATTR_CHECK
  return ok && expected == kAttributeCount;
}
}  // namespace detail
static_assert(detail::AttributesInOrder(), "attribute rows must be numbered 0, 1, 2, ... in order");

class ScriptRuntime;
class ScriptRun;
struct HandleClass;
class DataView;
struct CompiledUnit;

// Every heap object starts with this header.
struct Object {
  uint8_t mark;      // set by the collector's mark phase
  uint8_t is_const;  // created from a constant: stores into it are refused
  uint8_t kind;      // kHandleKind for handle objects
  uint8_t type;      // the value type of cells that refer to it
  uint32_t id;       // its number in the object table
};
inline constexpr uint8_t kPlainKind = 0;
inline constexpr uint8_t kHandleKind = 1;

// long, ulong and double: a 16-byte box.
struct BoxObject : Object {
  union {
    int64_t i;
    uint64_t u;
    double d;
  };
};
static_assert(sizeof(BoxObject) == 16, "a numeric box is 16 bytes");

// A string: its length and bytes follow the header (not NUL-limited; a NUL
// is kept past the end for the C library's benefit).
struct StringObject : Object {
  uint32_t length;
  uint32_t reserved;
  char* data() { return reinterpret_cast<char*>(this + 1); }
  const char* data() const { return reinterpret_cast<const char*>(this + 1); }
  std::string_view view() const { return std::string_view(data(), length); }
};

// A byte range of a document, read when the value is compared or converted.
struct HexObject : Object {
  DataView* view;
  uint64_t offset;
  uint64_t length;
};

// A proc value: a descriptor of a unit, with the frame of its lexically
// enclosing proc for nested procs (a stack offset; 0 for none).
struct ProcObject : Object {
  const CompiledUnit* unit;
  uint32_t proc;
  uint32_t static_link;
};

// A handle object: an instance of a handle class.
struct HandleObject : Object {
  const HandleClass* cls;
};

}  // namespace bl::script
