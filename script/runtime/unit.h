// A compiled unit: the instruction block with its constant and global cells,
// proc descriptors, names, switch tables, struct declarations and the
// notes and value lists of field declarations.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "script/runtime/runtime.h"
#include "script/runtime/value.h"

namespace bl::script {

class ScriptRun;

// The arguments of a native proc or built-in: argument i of n.
struct Args {
  Cell* top;  // the last argument pushed (the lowest address)
  uint32_t count;
  Cell& operator[](uint32_t i) const { return top[count - 1 - i]; }
};
using NativeFn = void (*)(ScriptRun& run, Args args);

enum ProcPhase : uint8_t { kPlainProc = 0, kInitProc = 1, kRootProc = 2, kFinalProc = 3 };

struct ProcInfo {
  std::string name;
  uint32_t entry = 0;         // word index of the first instruction
  NativeFn native = nullptr;  // set for natives; entry is unused then
  uint32_t params = 0;        // declared parameter count
  bool variadic = false;      // more arguments than declared are accepted
  uint32_t locals = 0;        // local cells, nulled on entry
  uint32_t depth = 0;         // nesting level of the declaration (top level 0)
  uint32_t file = 0;          // name index of the source file
  ProcPhase phase = kPlainProc;
  bool empty_body = false;  // init/root/final procs with nothing to run
};

// Case labels hashed into buckets, ranges tried in order, then the default.
struct SwitchTable {
  struct Case {
    Cell label;
    uint32_t target;
  };
  struct Range {
    Cell low, high;
    uint32_t target;
  };
  std::vector<std::vector<Case>> buckets;
  std::vector<Range> ranges;
  uint32_t default_target = 0;
};

// A script struct type: its name and field names (fields are cells in order).
struct StructDecl {
  std::string name;
  std::vector<std::string> fields;
};

// A built-in function of the table that CALL_BUILTIN indexes.
struct BuiltinEntry {
  const char* name;
  NativeFn fn;
  uint32_t reserved;
  uint32_t flags;  // bits 8..15 argument count, 0x10000 needs a document
};
inline constexpr uint32_t kBuiltinNeedsDocument = 0x10000;
inline constexpr uint32_t kBuiltinOptionalFile = 0x20000;  // one more, leading file argument
inline constexpr uint32_t kBuiltinAnyArgs = 0xFF;          // argument count 255: any number

// The named values of a field (a value list): low..high = name.
struct ValueListEntry {
  int64_t low;
  int64_t high;
  std::string name;
};

// What a field declaration carries beside its 40-byte record: the note, the
// value list and the parser proc (-1 for none).  Declarations refer to an
// entry by its index (0: none).
struct FieldInfo {
  std::string note;
  std::vector<ValueListEntry> values;
  int32_t parser = -1;
};

// Word 7 of a declaration record (the index into CompiledUnit::fields): the index of its FieldInfo,
// or this.
inline constexpr uint32_t kNoFieldInfo = 0xFFFFFFFF;

struct CompiledUnit : RootProvider {
  explicit CompiledUnit(ScriptRuntime& runtime);
  ~CompiledUnit();
  CompiledUnit(const CompiledUnit&) = delete;
  CompiledUnit& operator=(const CompiledUnit&) = delete;

  ScriptRuntime& rt;
  std::vector<uint32_t> code;  // word 0 is always HALT
  std::vector<Cell> cells;     // constant and global cells
  std::vector<ProcInfo> procs;
  std::vector<std::string> names;
  std::vector<SwitchTable> switches;
  std::vector<StructDecl> structs;
  std::vector<FieldInfo> fields{1};    // notes, value lists and parsers of field declarations
  std::vector<BuiltinEntry> builtins;  // the built-in table (filled by the library)
  // The built-in that turns a field used as an operand into its value
  // (UINT32_MAX: none); the machine takes its common case in place.
  uint32_t value_of_builtin = UINT32_MAX;
  std::vector<uint32_t> init_procs, final_procs;
  std::optional<uint32_t> root_proc;
  Cell methods = kNullCell;             // the "$method" table, made on first use
  mutable std::vector<uint8_t> starts;  // 1 at each instruction start (set by Validate)
  // Set by Validate when every instruction that can run has one proc (the
  // proc whose frame is current when it runs) and every local displacement
  // of it lies inside that proc's frame: its locals, or its declared
  // parameters; and no RESUME instruction can run, so nothing continues at a
  // place the walk does not know.  The machine then reads locals without
  // checking each displacement; other blocks run in the loop that checks.
  mutable bool locals_proven = false;

  uint32_t AddName(std::string_view name);
  uint32_t AddCell(Cell c);
  // A constant cell: heap values become const objects.
  uint32_t AddConstant(Cell c);
  std::optional<uint32_t> FindProc(std::string_view name) const;
  std::string_view name(uint32_t index) const {
    return index < names.size() ? std::string_view(names[index]) : std::string_view("?");
  }

  // Checks the block before it runs: every opcode known and fully inside the
  // block, operand references in range, jump targets on instructions, the
  // last instruction a HALT, and the stack depths (see StackDepths).  Raises
  // "bad instruction %d", "bad stack depth at %u" or a plain message.
  void Validate() const;

  // The value-stack depth (cells above the frame's floor) at the start of
  // each instruction that a proc entry reaches, from the stack columns of the
  // opcode list; kUnknownDepth elsewhere: code no entry reaches, and code
  // reached only after a RESUME instruction (the machine continues there from
  // its resume record), until a way of known depth joins it.  Every way into
  // an instruction must bring the same depth and no instruction may pop
  // below the floor, else it raises "bad stack depth at %u" (the word index).
  // Linear in the block's size.  Call it on a block that Validate accepted.
  // With `proven_out`, the same walk also answers what locals_proven says.
  static constexpr uint32_t kUnknownDepth = UINT32_MAX;
  std::vector<uint32_t> StackDepths(bool* proven_out = nullptr) const;

  void MarkRoots(ScriptRuntime& rt) override;
};

}  // namespace bl::script
