// The handle classes that the runtime itself implements (arrays,
// multi-arrays, tables, struct objects, iterators), and the class registry
// through which NEW_OBJECT finds a class by number.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/pool.h"
#include "script/runtime/class_numbers.h"
#include "script/runtime/runtime.h"
#include "script/runtime/unit.h"

namespace bl::script {

using CellVector = std::vector<Cell, PoolAllocator<Cell>>;

struct ArrayObject : HandleObject {
  CellVector items;
};
struct MultiArrayObject : HandleObject {
  std::vector<uint32_t, PoolAllocator<uint32_t>> dims;
  CellVector items;
};
struct TableObject : HandleObject {
  CellVector keys;
  CellVector values;
  std::unordered_multimap<uint32_t, uint32_t> index;  // hash -> entry
};
struct StructObject : HandleObject {
  const StructDecl* decl;
  CellVector fields;
};
struct IteratorObject : HandleObject {
  Cell source;
  uint64_t position;
  bool pairs;
};

extern const HandleClass kArrayClass;
extern const HandleClass kMultiArrayClass;
extern const HandleClass kTableClass;
extern const HandleClass kLookupTableClass;  // "lkuptbl": tables of `table` declarations
extern const HandleClass kStructClass;
extern const HandleClass kIteratorClass;

// The class record of a number (null when that class is not available);
// the built-in library registers the classes it implements (files, ...).
const HandleClass* ClassById(uint32_t id);
void RegisterHandleClass(uint32_t id, const HandleClass* cls);
// How NEW_OBJECT makes an object of a registered class (`from` is its operand).
using ClassConstructor = Cell (*)(ScriptRun& run, Cell from);
void RegisterClassConstructor(uint32_t id, ClassConstructor make);
ClassConstructor ConstructorById(uint32_t id);

Cell NewArray(ScriptRuntime& rt, size_t count);
Cell NewTable(ScriptRuntime& rt, const HandleClass* cls = &kTableClass);
Cell NewStruct(ScriptRuntime& rt, const StructDecl* decl);
Cell NewMultiArray(ScriptRun& run, const std::vector<uint32_t>& dims);
void TableSet(ScriptRun& run, TableObject* t, Cell key, Cell value);
bool TableGet(ScriptRun& run, TableObject* t, Cell key, Cell* value);
// A table of either class ("table" or "lkuptbl"), or null.
TableObject* AsAnyTable(ScriptRuntime& rt, Cell c);
// Steps an iterator: answers false when it is done.
bool IteratorNext(ScriptRun& run, Cell iterator, Cell* key, Cell* value);

// The cell of element `index` of an array in the machine's common case (an
// array and an int or uint index within it); null for everything else, which
// the class's own operations handle (and raise for).  `store`: the array
// must not be a constant.
[[gnu::always_inline]] inline Cell* ArrayFastSlot(ScriptRuntime& rt, Cell array, Cell index,
                                                  bool store) {
  if (array.type != kHandle || (index.type != kInt && index.type != kUint)) return nullptr;
  HandleObject* h = rt.handle(array);
  if (h->cls != &kArrayClass || (store && h->is_const)) return nullptr;
  auto* a = static_cast<ArrayObject*>(h);
  // A negative int becomes a huge index, outside every array.
  const uint64_t i = index.type == kInt
                         ? static_cast<uint64_t>(static_cast<int64_t>(index.as_int()))
                         : index.payload;
  return i < a->items.size() ? &a->items[static_cast<size_t>(i)] : nullptr;
}

// The cell of a struct object's field in the machine's common case; null
// when `object` is no struct object or has no field of that name (which the
// class's own operations answer).
inline Cell* StructFastField(ScriptRuntime& rt, Cell object, std::string_view name) {
  if (object.type != kHandle) return nullptr;
  HandleObject* h = rt.handle(object);
  if (h->cls != &kStructClass) return nullptr;
  auto* s = static_cast<StructObject*>(h);
  const std::vector<std::string>& names = s->decl->fields;
  // Field names are short: a byte loop beats a call of memcmp.
  for (size_t i = 0; i < names.size(); ++i) {
    if (names[i].size() != name.size()) continue;
    const char* a = names[i].data();
    size_t k = 0;
    while (k < name.size() && a[k] == name[k]) ++k;
    if (k == name.size()) return &s->fields[i];
  }
  return nullptr;
}

// Wildcards: "*" any run of bytes, "?" one byte (case-sensitive).
bool WildMatch(std::string_view text, std::string_view pattern);

template <class T>
T* HandleAs(ScriptRuntime& rt, Cell c, const HandleClass& cls) {
  if (c.type != kHandle) return nullptr;
  HandleObject* h = rt.handle(c);
  return h->cls == &cls ? static_cast<T*>(h) : nullptr;
}

}  // namespace bl::script
