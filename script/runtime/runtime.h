// The script runtime: the heap of script objects with its mark-and-sweep
// collector, the object stack, the per-type operation tables and the
// handle classes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "script/runtime/value.h"

namespace bl::script {

// The fifteen operations of a value type, in slot order.
struct TypeOps {
  void (*mark)(ScriptRuntime& rt, Cell value);
  bool (*iterate)(ScriptRun& run, Cell value, Cell* iterator);
  bool (*iterate_pairs)(ScriptRun& run, Cell value, Cell* iterator);
  void (*call_method)(ScriptRun& run, Cell* receiver, std::string_view name, Cell* args,
                      uint32_t argc);
  Cell (*get_member)(ScriptRun& run, Cell value, std::string_view name);
  Cell (*get_attr)(ScriptRun& run, Cell value, uint32_t attr);
  Cell (*get_element)(ScriptRun& run, Cell value, Cell index);
  void (*set_member)(ScriptRun& run, Cell value, std::string_view name, Cell item);
  void (*set_attr)(ScriptRun& run, Cell value, int32_t attr, Cell item);
  void (*set_element)(ScriptRun& run, Cell value, Cell index, Cell item);
  Cell (*get_default)(ScriptRun& run, Cell value);
  void (*set_default)(ScriptRun& run, Cell value, Cell item);
  Cell (*deep_copy)(ScriptRun& run, Cell value);
  Cell (*copy)(ScriptRun& run, Cell value);
  Cell (*const_copy)(ScriptRun& run, Cell value);
};
extern const TypeOps kTypeOps[kTypeCount];

// A class of handle objects.  Null slots take the handle type's default
// behaviour (the messages of the value-type table).
struct HandleClass {
  const char* name;
  Cell (*get_member)(ScriptRun& run, HandleObject* self, std::string_view name);
  void (*set_member)(ScriptRun& run, HandleObject* self, std::string_view name, Cell item);
  Cell (*get_element)(ScriptRun& run, HandleObject* self, Cell index);
  void (*set_element)(ScriptRun& run, HandleObject* self, Cell index, Cell item);
  // Starts an iteration; answers false when there is nothing to visit.
  bool (*iterate)(ScriptRun& run, HandleObject* self, bool pairs, Cell* iterator);
  // Calls a method by name; answers false when the class has none of that name.
  bool (*call)(ScriptRun& run, HandleObject* self, std::string_view name, Cell* args,
               uint32_t argc);
  Cell (*get_default)(ScriptRun& run, HandleObject* self);
  void (*set_default)(ScriptRun& run, HandleObject* self, Cell item);
  Cell (*copy)(ScriptRun& run, HandleObject* self, bool deep);
  void (*mark)(ScriptRuntime& rt, HandleObject* self);
  void (*finalise)(HandleObject* self);
  Cell (*get_attr)(ScriptRun& run, HandleObject* self, uint32_t attr);
};

// Something that holds cells the collector must keep: compiled units and
// runs register themselves for their lifetime.
class RootProvider {
 public:
  virtual ~RootProvider() = default;
  virtual void MarkRoots(ScriptRuntime& rt) = 0;
};

class ScriptRuntime {
 public:
  static constexpr uint32_t kObjectStackSize = 8;
  // The collector runs when the bytes allocated since the last collection
  // reach the bytes that survived it (the heap doubles), and not before 1 MiB.
  static constexpr int64_t kMinBudget = 1024 * 1024;

  ScriptRuntime();
  ~ScriptRuntime();
  ScriptRuntime(const ScriptRuntime&) = delete;
  ScriptRuntime& operator=(const ScriptRuntime&) = delete;

  // A zeroed object of `size` bytes, linked into the collector's list.  May
  // collect first (budget spent, stress switch, or the pool near its cap).
  // Its size is charged to the budget.
  Object* AllocateObject(size_t size, ValueType type, uint8_t kind = kPlainKind);
  // Charges memory that an object holds besides its block (the cells of an
  // array, the entries of a table) when it grows.
  void Charge(size_t bytes) { budget_ -= static_cast<int64_t>(bytes); }
  BoxObject* AllocateBox(ValueType type);

  Cell NewLong(int64_t v);
  Cell NewUlong(uint64_t v);
  Cell NewDouble(double v);
  Cell NewString(std::string_view text);
  // A string of `length` bytes to be filled by the caller through *data.
  Cell NewStringBuffer(size_t length, char** data);
  Cell NewHex(DataView* view, uint64_t offset, uint64_t length);
  Cell NewProc(const CompiledUnit* unit, uint32_t proc, uint32_t static_link);

  Object* object(Cell c) const { return objects_[c.payload]; }
  StringObject* string(Cell c) const { return static_cast<StringObject*>(objects_[c.payload]); }
  BoxObject* box(Cell c) const { return static_cast<BoxObject*>(objects_[c.payload]); }
  HexObject* hex(Cell c) const { return static_cast<HexObject*>(objects_[c.payload]); }
  ProcObject* proc(Cell c) const { return static_cast<ProcObject*>(objects_[c.payload]); }
  HandleObject* handle(Cell c) const { return static_cast<HandleObject*>(objects_[c.payload]); }

  // The collector.
  void Collect();
  void MarkCell(Cell c);
  void SetStress(bool on) { stress_ = on; }
  bool stress() const { return stress_; }
  size_t live_objects() const { return live_; }
  // The bytes held by the objects that survived the last collection.
  uint64_t live_bytes() const { return live_bytes_; }
  uint64_t collections() const { return collections_; }
  int64_t budget() const { return budget_; }
  uint32_t hold() const { return hold_; }
  void Hold() { ++hold_; }
  void Release() { --hold_; }

  void AddRoots(RootProvider* p);
  void RemoveRoots(RootProvider* p);

  // The object stack of temporary roots.
  void PushObject(Cell c);
  void PopObject() { --object_depth_; }
  uint32_t object_depth() const { return object_depth_; }
  void CutObjectStack(uint32_t depth) { object_depth_ = depth; }

  // The type name of a value as messages print it (a handle's class name).
  const char* NameOf(Cell c) const;

 private:
  void Sweep();

  std::vector<Object*> objects_;  // index 0 is never used
  std::vector<uint32_t> free_ids_;
  std::vector<uint32_t> gray_;
  std::vector<RootProvider*> roots_;
  size_t live_ = 0;
  uint64_t live_bytes_ = 0;
  int64_t budget_ = kMinBudget;
  uint32_t hold_ = 0;
  bool stress_ = false;
  bool collecting_ = false;
  uint64_t collections_ = 0;
  uint64_t since_collection_ = 0;
  Cell object_stack_[kObjectStackSize] = {};
  uint32_t object_depth_ = 0;
};

// Holds the collector off while several objects are made before they are
// reachable.  The collection that was due runs at the next allocation.
class HoldCollector {
 public:
  explicit HoldCollector(ScriptRuntime& rt) : rt_(rt) { rt_.Hold(); }
  ~HoldCollector() { rt_.Release(); }
  HoldCollector(const HoldCollector&) = delete;
  HoldCollector& operator=(const HoldCollector&) = delete;

 private:
  ScriptRuntime& rt_;
};

// Keeps one intermediate value on the object stack for its lifetime.
class TempRoot {
 public:
  TempRoot(ScriptRuntime& rt, Cell c) : rt_(rt) { rt_.PushObject(c); }
  ~TempRoot() { rt_.PopObject(); }
  TempRoot(const TempRoot&) = delete;
  TempRoot& operator=(const TempRoot&) = delete;

 private:
  ScriptRuntime& rt_;
};

// The bytes an object of the runtime's own classes (arrays, tables, ...)
// holds besides its block (cells, entries); 0 for other classes.  The
// collector counts them among the live bytes.
size_t ContentBytes(const HandleObject* h);

// Type checks shared by the operators, the machine and the built-ins.
[[noreturn]] void RaiseTypeNeeded(const char* needed, const ScriptRuntime& rt, Cell got);
[[noreturn]] void RaiseRole(const char* role, const ScriptRuntime& rt, Cell got);

}  // namespace bl::script
