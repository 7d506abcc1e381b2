// The run context of the virtual machine: the value stack with its frames,
// the try and resume records, the output and the error being handled.  The
// operators, the built-ins and the machine all work on a ScriptRun.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "script/runtime/data_view.h"
#include "script/runtime/runtime.h"
#include "script/runtime/unit.h"
#include "script/runtime/value.h"

namespace bl::script {

class NodeBuilder;

// The frame record: six 32-bit words on the value stack.  Frame references
// are byte offsets into the stack region (0: none), code references are word
// indexes into the unit's block.
struct Frame {
  uint32_t previous;     // dynamic link
  uint32_t static_link;  // frame of the lexically enclosing proc
  uint32_t call;         // the call instruction
  uint32_t proc;         // low 16 bits: proc descriptor; high 16 bits: argument count
  uint32_t node_state;   // tree-stack level + 1 while this proc has containers open
  uint32_t return_pc;    // the instruction after the call
};
static_assert(sizeof(Frame) == 24, "a frame record is 24 bytes");
inline constexpr uint32_t kFrameBytes = 24;

struct TryRecord {
  TryRecord* previous;
  uint32_t saved_vsp;  // stack offset of the marker cell
  uint32_t handler;    // word index
  uint32_t tree_level;
  uint32_t object_depth;
  struct ResumeRecord* resume;
};

struct ResumeRecord {
  ResumeRecord* previous;
  uint32_t resume_pc;  // where the suspended operation continues
  uint32_t operand;    // storage type (cast) or binary table (compound assignment)
  Cell saved;          // the value the operation keeps while the accessor runs
};

// Where printed output and error reports go.
enum class OutputColour { kNormal, kError, kMessage };
class ScriptOutput {
 public:
  virtual ~ScriptOutput() = default;
  virtual void Write(std::string_view text, OutputColour colour) = 0;
};

// The position and stack trace of the error being handled.
struct TraceLine {
  uint32_t depth;
  std::string proc;
  std::string file;
  uint32_t line;
};
struct RunError {
  std::string message;
  bool reported = false;
  bool in_proc = false;
  std::string file;
  std::string proc;
  uint32_t line = 0;
  std::vector<TraceLine> trace;
};

// Run flags.
inline constexpr uint32_t kRunInit = 0x1;
inline constexpr uint32_t kRunRoot = 0x2;
inline constexpr uint32_t kRunFinal = 0x4;
inline constexpr uint32_t kRunProcValue = 8;
inline constexpr uint32_t kRunDescriptor = 16;
inline constexpr uint32_t kRunQuiet = 0x200;

class ScriptHost;
struct LibraryState;

// Where a struct member was found last, for each name (by its number modulo
// the size): the field's index in objects of `decl`.
struct MemberCacheEntry {
  const StructDecl* decl = nullptr;
  uint32_t name = UINT32_MAX;
  uint32_t index = 0;
};
inline constexpr uint32_t kMemberCacheSize = 64;

// What a run asks of the views beside its tree; the structure view applies
// them when the run has ended.
struct ViewRequests {
  std::vector<std::string> highlights;  // HighlightPattern: byte patterns to highlight
  std::vector<uint32_t> markers;        // SetMarker: nodes, in call order
  std::optional<uint32_t> selected;     // SelectNode: the node selected last
};

class ScriptRun : public RootProvider {
 public:
  static constexpr uint32_t kDefaultStackBytes = 65536;
  static constexpr uint32_t kPageBytes = 4096;

  explicit ScriptRun(ScriptRuntime& runtime, uint32_t stack_bytes = kDefaultStackBytes);
  ~ScriptRun();
  ScriptRun(const ScriptRun&) = delete;
  ScriptRun& operator=(const ScriptRun&) = delete;

  ScriptRuntime& rt;
  NodeBuilder* builder = nullptr;
  CompiledUnit* unit = nullptr;
  DataView* data = nullptr;  // the open document
  uint64_t range_start = 0;  // the document view (bytes)
  uint64_t range_size = 0;
  ScriptOutput* output = nullptr;

  Cell R = kNullCell;            // the result register
  Cell* vsp = nullptr;           // value stack pointer (the top cell)
  uint8_t* fp = nullptr;         // current frame record, or null
  const uint32_t* pc = nullptr;  // the instruction being executed
  TryRecord* try_chain = nullptr;
  ResumeRecord* resume_chain = nullptr;
  std::atomic<bool> cancel{false};  // set from any thread; read at every jump
  bool cancelled = false;           // the last run stopped at a cancel request
  bool quiet = false;
  std::function<void(ScriptRun&, const std::string&)> error_callback;
  RunError error;
  bool error_pending = false;  // the current error has been captured
  bool reraising = false;
  // Where the `write` statement sends its bytes (default: the output).
  std::function<void(std::string_view bytes)> write_sink;
  // For tests of the machine: when set, a second copy of the interpreter
  // loop runs, which calls it before every instruction it dispatches with the
  // instruction's word index and the value-stack depth in cells above the
  // frame's floor.  The normal loop never looks at it.
  std::function<void(uint32_t pc, int64_t depth)> step_check;
  // The user interface of the interface table (null: those built-ins refuse).
  ScriptHost* host = nullptr;
  ViewRequests requests;
  // When set, the file built-ins reach only paths inside this folder
  // (relative paths are taken inside it): the fuzzers' sandbox.
  std::string file_sandbox;
  // The built-in library's own state (output file, bitstream descriptor,
  // random seed), made on first use.
  std::shared_ptr<LibraryState> library;
  // Member reads of struct objects look here first.  It holds for the unit
  // and declarations it was filled from (ClearMemberCache when they change).
  MemberCacheEntry member_cache[kMemberCacheSize];
  const CompiledUnit* member_cache_unit = nullptr;
  const StructDecl* member_cache_decls = nullptr;

  // The stack region: the lowest page is never used (the guard).
  uint8_t* stack_low() const { return stack_.get(); }
  uint8_t* stack_limit() const { return stack_.get() + kPageBytes; }
  uint8_t* stack_base() const { return stack_.get() + stack_bytes_; }
  uint32_t Offset(const void* p) const {
    return static_cast<uint32_t>(static_cast<const uint8_t*>(p) - stack_.get());
  }
  uint8_t* At(uint32_t offset) const { return stack_.get() + offset; }
  Frame* frame() const { return reinterpret_cast<Frame*>(fp); }
  static Frame* FrameAt(uint8_t* p) { return reinterpret_cast<Frame*>(p); }

  void Push(Cell c);  // checked; raises "Stack overflow"
  void PushResume(uint32_t resume_pc, uint32_t operand, Cell saved);
  std::string_view Name(uint32_t index) const { return unit ? unit->name(index) : "?"; }

  void MarkRoots(ScriptRuntime& rt) override;

 private:
  std::unique_ptr<uint8_t[]> stack_;
  uint32_t stack_bytes_;
};

}  // namespace bl::script
