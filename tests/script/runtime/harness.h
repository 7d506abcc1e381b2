// Shared pieces of the runtime tests: a recording node builder, a test
// handle class, built-ins, and a harness that assembles and runs a block.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "script/runtime/assembler.h"
#include "script/runtime/classes.h"
#include "script/runtime/data_view.h"
#include "script/runtime/node_builder.h"
#include "script/runtime/opcodes.h"
#include "script/runtime/operators.h"
#include "script/runtime/runtime.h"
#include "script/runtime/unit.h"
#include "script/runtime/vm.h"

namespace bl::script::testing {

// A node builder that records what the machine asks of it.  Node ids start
// at 1; containers (leaf mark 0) open a level.
class RecordingBuilder : public NodeBuilder {
 public:
  std::vector<std::string> log;
  uint32_t level = 0;
  uint32_t nodes = 0;
  uint64_t bit_position = 0;
  bool big_endian = false;
  std::vector<int> bits;  // the bitstream
  Cell current_attr = Cell::Int(0);

  void Begin(ScriptRun& run, uint64_t start_bit, uint64_t size_bits) override;
  bool CreateNode(ScriptRun& run, uint8_t opcode, const NodeDecl& decl,
                  const Cell* operand) override;
  void CloseNode(ScriptRun& run, int32_t kind) override;
  uint32_t Level() const override { return level; }
  void CutBack(ScriptRun& run, uint32_t to) override;
  uint64_t CurrentBitPosition() const override { return bit_position; }
  bool BigEndian() const override { return big_endian; }
  Cell RootNode(ScriptRun&) override { return Cell::Node(1000); }
  Cell PropertiesNode(ScriptRun&) override { return Cell::Node(1001); }
  Cell LastNode(ScriptRun& run, uint32_t selector) override;
  Cell GetMember(ScriptRun& run, uint32_t node, std::string_view name) override;
  Cell GetAttr(ScriptRun& run, uint32_t node, uint32_t attr) override;
  void SetAttr(ScriptRun& run, uint32_t node, int32_t attr, Cell value) override;
  Cell GetElement(ScriptRun& run, uint32_t node, Cell index) override;
  Cell Offset(ScriptRun& run, uint32_t node, int64_t delta) override;
  Cell Value(ScriptRun& run, uint32_t node) override {
    (void)run;
    return Cell::Int(static_cast<int32_t>(node * 10));
  }
  std::string NodeName(uint32_t node) const override;
  std::string KindName(uint32_t) const override { return "int_node"; }
  Cell GetCurrentAttr(ScriptRun& run, uint32_t attr) override;
  void SetCurrentAttr(ScriptRun& run, uint32_t attr, Cell value) override;
  void ListAppend(ScriptRun& run, uint32_t entry, Cell value) override;
  void DeclAttach(ScriptRun& run, uint32_t decl, uint32_t entry, Cell value) override;
  void SetValueList(ScriptRun& run, Cell node, uint32_t list) override;
  int NextBitstreamBit(ScriptRun& run) override;
};

class CollectingOutput : public ScriptOutput {
 public:
  std::string text;
  std::vector<std::pair<std::string, OutputColour>> pieces;
  void Write(std::string_view t, OutputColour c) override {
    text += t;
    pieces.emplace_back(std::string(t), c);
  }
};

// The test handle class "uhandle": a default value and named members.
extern const HandleClass kTestClass;

// Built-ins installed in every harness unit, by index:
//   0 sum(a, b)           R = a + b
//   1 suspend(op, saved, r)  pushes a resume record that continues after the
//                         RESUME instruction that follows this call; R = r
//   2 newbox(v)           a "uhandle" object whose default value is v
//   3 cancel()            sets the run's cancel flag
//   4 fail(message)       raises the message
//   5 newfile()           a "file" object whose typed reads answer int 7
inline constexpr uint32_t kBuiltinSum = 0;

// Describes a value as "type text" for comparisons ("int 5", "string ab").
std::string Describe(ScriptRun& run, Cell c);

// Holds the machine to the opcode list's stack columns: while it lives, the
// run reports every step, and each instruction that the validator gives a
// depth must start at that depth (faults lists the ones that did not).
class StackDepthCheck {
 public:
  StackDepthCheck(ScriptRun& run, const CompiledUnit& unit);
  ~StackDepthCheck();
  StackDepthCheck(const StackDepthCheck&) = delete;
  StackDepthCheck& operator=(const StackDepthCheck&) = delete;

  // "word 12 (POP) after word 10 (PUSH_NULL): depth 3, the table says 2"
  std::vector<std::string> faults;
  std::vector<bool> seen;  // opcodes that ran at a depth the table knows
  uint64_t checked = 0;

 private:
  ScriptRun& run_;
  const CompiledUnit& unit_;
  std::vector<uint32_t> depths_;
  size_t code_size_ = 0;
  uint32_t last_pc_ = 0;
};

// Where ~Harness sends the faults of its stack check: the test programs
// link stack_faults.cpp, which makes each a failure of the running test.
extern void (*stack_fault_sink)(const std::string& fault);

class Harness {
  uint32_t stack_bytes_;

 public:
  // stress: collect before every allocation; -1 takes BYTELOOM_GC_STRESS from
  // the environment (the second CTest run of these tests sets it).
  explicit Harness(int stress = -1, uint32_t stack_bytes = ScriptRun::kDefaultStackBytes);
  // Hands each step that did not start at its table depth to stack_fault_sink.
  ~Harness();
  // From now on every run is held against the opcode list's stack columns.
  void CheckStack() { stack_check.emplace(run, unit); }

  ScriptRuntime rt;
  CompiledUnit unit{rt};
  ScriptRun run{rt, stack_bytes_};
  // Set by CheckStack: the runs then take the loop that reports each step.
  std::optional<StackDepthCheck> stack_check;
  RecordingBuilder builder;
  MemoryDataView data;
  CollectingOutput output;
  std::string written;

  void Load(const std::string& text);
  // Runs proc "main" (or the given flags with no proc) and answers the result
  // as Describe does, or "error: message".
  std::string Call(const std::string& text, const char* proc = "main");
  std::string RunFlags(const std::string& text, uint32_t flags);
  // Makes the unit an arbitrary block of words for the robustness checks:
  // HALT, the words, RETURN, with four cells, the names "test.ds", "x" and
  // "y", a struct "pt", two procs "main" (entry 1, `locals` locals) and a
  // switch table of two empty buckets.
  void LoadBlock(const std::vector<uint32_t>& words, uint32_t locals);
};

}  // namespace bl::script::testing
