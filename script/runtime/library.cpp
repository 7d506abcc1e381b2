// The built-in tables and the entries over values, errors, the run and the
// node builder.
#include "script/runtime/library.h"

#include <atomic>
#include <cstring>

#include "base/error.h"
#include "base/format.h"
#include "platform/dir.h"
#include "script/runtime/classes.h"
#include "script/runtime/library_internal.h"
#include "script/runtime/node_builder.h"
#include "script/runtime/opcodes.h"
#include "script/runtime/operators.h"

namespace bl::script {
namespace {

constexpr uint32_t Flags(uint32_t argc, uint32_t doc) {
  return (argc << 8) | (doc & 1 ? kBuiltinNeedsDocument : 0) | (doc & 2 ? kBuiltinOptionalFile : 0);
}

std::atomic<int64_t> g_debug_counter{0};

// Node values of the builder (SelectNode, SetMarker, GetParent).
uint32_t NodeArgument(ScriptRun& run, Cell v) {
  if (v.type != kNode) RaiseTypeNeeded("node", run.rt, v);
  return v.payload;
}

NodeBuilder& Builder(ScriptRun& run) {
  if (!run.builder) RaiseText("Cannot create node here.");
  return *run.builder;
}

// The proc and line of the instruction that called the built-in.
const ProcInfo* CallingProc(ScriptRun& run) {
  if (!run.fp || !run.unit) return nullptr;
  const uint32_t p = run.frame()->proc & 0xFFFF;
  return p < run.unit->procs.size() ? &run.unit->procs[p] : nullptr;
}

template <int kBits, bool kAbsolute>
void Aligned(ScriptRun& run) {
  uint64_t bit = run.builder ? run.builder->CurrentBitPosition() : 0;
  if (!kAbsolute) bit -= run.range_start * 8;
  run.R = Cell::Bool(bit % kBits == 0);
}

}  // namespace

// ---- the tables -------------------------------------------------------------

#define BL_COUNT_ROW(name, argc, doc, fn) +1
static_assert(0 BL_CORE_BUILTINS(BL_COUNT_ROW) == kCoreBuiltinCount);
static_assert(0 BL_INTERFACE_BUILTINS(BL_COUNT_ROW) == kInterfaceBuiltinCount);
#undef BL_COUNT_ROW

const std::vector<BuiltinEntry>& CoreBuiltins() {
  RegisterLibraryClasses();
  static const std::vector<BuiltinEntry> table = {
#define BL_ROW(name, argc, doc, fn) {name, fn, 0, Flags(argc, doc)},
      BL_CORE_BUILTINS(BL_ROW)
#undef BL_ROW
  };
  return table;
}

const std::vector<BuiltinEntry>& InterfaceBuiltins() {
  static const std::vector<BuiltinEntry> table = {
#define BL_ROW(name, argc, doc, fn) {name, fn, 0, Flags(argc, doc)},
      BL_INTERFACE_BUILTINS(BL_ROW)
#undef BL_ROW
  };
  return table;
}

int64_t DebugCounter() {
  return g_debug_counter.load();
}

LibraryState& State(ScriptRun& run) {
  if (!run.library) {
    RegisterLibraryClasses();
    run.library = std::make_shared<LibraryState>(run.rt);
  }
  return *run.library;
}

std::string_view StringArgument(ScriptRun& run, Cell v, const char* role) {
  if (v.type != kString) RaiseRole(role, run.rt, v);
  return run.rt.string(v)->view();
}

std::string PatternArgument(ScriptRun& run, Cell v, const char* role) {
  if (v.type == kString) return std::string(run.rt.string(v)->view());
  if (v.type == kHex) {
    HexObject* h = run.rt.hex(v);
    if (h->length > (64u << 20)) RaiseText("Cannot allocate more than 32 MB.");
    std::string bytes(h->length, '\0');
    if (h->length) h->view->ReadBytes(h->offset, bytes.data(), h->length);
    return bytes;
  }
  RaiseRole(role, run.rt, v);
}

DataView& RunData(ScriptRun& run) {
  if (!run.data) RaiseText("No file to read. This script file cannot be run directly.");
  return *run.data;
}

Cell NumberCell(ScriptRun& run, int64_t v) {
  if (v >= INT32_MIN && v <= INT32_MAX) return Cell::Int(static_cast<int32_t>(v));
  return run.rt.NewLong(v);
}

DataView* ArgumentView(ScriptRun& run, Args args, uint32_t declared, uint32_t* first) {
  if (args.count > declared) {
    *first = 1;
    return FileView(run, args[0]);
  }
  *first = 0;
  return &RunData(run);
}

void WriteOutput(ScriptRun& run, const std::string& text) {
  if (run.library && run.library->output.type != kNull) {
    WriteToFile(run, run.library->output, text);
    return;
  }
  if (run.output) run.output->Write(text, OutputColour::kNormal);
}

// ---- values -------------------------------------------------------------------

void BiTypeId(ScriptRun& run, Args args) {
  run.R = Cell::Int(static_cast<int32_t>(args[0].type));
}

void BiHash(ScriptRun& run, Args args) {
  run.R = Cell::Uint(HashValue(run.rt, args[0]));
}

void BiIsConst(ScriptRun& run, Args args) {
  Cell v = args[0];
  run.R = Cell::Bool(v.is_heap() && run.rt.object(v)->is_const);
}

void BiMin(ScriptRun& run, Args args) {
  Cell a = args[0], b = args[1];
  if (a.type == kInt && b.type == kInt) {
    run.R = b.as_int() < a.as_int() ? b : a;
    return;
  }
  run.R = Compare(run, kLess, b, a) ? b : a;
}

void BiMax(ScriptRun& run, Args args) {
  Cell a = args[0], b = args[1];
  if (a.type == kInt && b.type == kInt) {
    run.R = b.as_int() > a.as_int() ? b : a;
    return;
  }
  run.R = Compare(run, kGreater, b, a) ? b : a;
}

void BiSrand(ScriptRun& run, Args args) {
  State(run).seed = static_cast<uint32_t>(IntegerArgument(run, args[0], "param"));
}

// The C library's classic generator, so that a seed gives the same series
// everywhere: 15-bit values.
void BiRand(ScriptRun& run, Args) {
  uint32_t& s = State(run).seed;
  s = s * 214013u + 2531011u;
  run.R = Cell::Int(static_cast<int32_t>((s >> 16) & 0x7FFF));
}

void BiGetTickCount(ScriptRun& run, Args) {
  run.R = Cell::Uint(static_cast<uint32_t>(platform::TickCountMilliseconds()));
}

// Waits in slices so that a cancel request ends the wait.
void BiSleep(ScriptRun& run, Args args) {
  int64_t ms = SmallIntegerArgument(run, args[0], "ms");
  while (ms > 0 && !run.cancel.load(std::memory_order_relaxed)) {
    const int64_t slice = ms < 50 ? ms : 50;
    platform::SleepMilliseconds(static_cast<uint32_t>(slice));
    ms -= slice;
  }
}

void BiIntArrayToString(ScriptRun& run, Args args) {
  auto* a = HandleAs<ArrayObject>(run.rt, args[0], kArrayClass);
  if (!a) RaiseTypeNeeded("array", run.rt, args[0]);
  std::string bytes;
  bytes.reserve(a->items.size());
  for (const Cell& c : a->items) {
    bytes.push_back(static_cast<char>(IntegerArgument(run, c, "param") & 0xFF));
  }
  run.R = run.rt.NewString(bytes);
}

void BiWildcmp(ScriptRun& run, Args args) {
  std::string_view wild = StringArgument(run, args[0], "param 1");
  std::string_view text = StringArgument(run, args[1], "param 2");
  run.R = Cell::Bool(WildMatch(text, wild));
}

// The system code page is UTF-8 here: both conversions keep the bytes.
void BiAnsi2Utf8(ScriptRun& run, Args args) {
  run.R = run.rt.NewString(StringArgument(run, args[0], "param"));
}

void BiUtf82Ansi(ScriptRun& run, Args args) {
  run.R = run.rt.NewString(StringArgument(run, args[0], "param"));
}

void BiGetMem(ScriptRun& run, Args args) {
  const int64_t n = SmallIntegerArgument(run, args[0], "param 1");
  if (n < 0) Raise("bad size %I64d", static_cast<long long>(n));
  char* data = nullptr;
  run.R = run.rt.NewStringBuffer(static_cast<size_t>(n), &data);
  std::memset(data, 0, static_cast<size_t>(n));
}

// The option word of a [ps]"..." text, computed at run time.
void BiPs(ScriptRun& run, Args args) {
  static constexpr struct {
    char letter;
    uint32_t bit;
  } kOptions[] = {{'b', 0x100},  {'i', 0x200},  {'u', 0x400}, {'s', 0x800},
                  {'d', 0x1000}, {'n', 0x2000}, {'c', 0x4000}};
  uint32_t word = 0, digit = 0;
  for (char ch : StringArgument(run, args[0], "param")) {
    if (ch >= '0' && ch <= '9') {
      digit = static_cast<uint32_t>(ch - '0');
      continue;
    }
    bool known = false;
    for (const auto& o : kOptions) {
      if (o.letter == ch) {
        word |= o.bit;
        known = true;
      }
    }
    if (!known) break;
  }
  run.R = Cell::Int(static_cast<int32_t>(word + digit));
}

// ---- errors and the run ---------------------------------------------------------

void BiFile(ScriptRun& run, Args) {
  const ProcInfo* p = CallingProc(run);
  run.R = run.rt.NewString(p ? run.unit->name(p->file) : "");
}

void BiName(ScriptRun& run, Args) {
  const ProcInfo* p = CallingProc(run);
  run.R = run.rt.NewString(p ? std::string_view(p->name) : "");
}

void BiLine(ScriptRun& run, Args) {
  run.R = Cell::Int(run.pc ? static_cast<int32_t>(WordLine(*run.pc)) : 0);
}

void BiError(ScriptRun& run, Args args) {
  Cell v = args[0];
  RaiseText(v.type == kString ? run.rt.string(v)->view() : std::string_view());
}

void BiExit(ScriptRun&, Args) {
  RaiseText("exit");
}

// Inside an error handler: 1 and the message of the error being handled.
void BiGetError(ScriptRun& run, Args) {
  run.R = Cell::Int(run.error.message.empty() ? 0 : 1);
}

void BiGetErrorString(ScriptRun& run, Args) {
  run.R = run.rt.NewString(run.error.message);
}

void BiGc(ScriptRun& run, Args) {
  run.rt.Collect();
}

// A table of the run's state: "file", "big_endian", "position" (bytes),
// "objects" (live heap objects).
void BiSaveEnv(ScriptRun& run, Args) {
  HoldCollector hold(run.rt);
  Cell t = NewTable(run.rt);
  auto* table = static_cast<TableObject*>(run.rt.handle(t));
  auto set = [&](const char* key, Cell value) {
    TableSet(run, table, run.rt.NewString(key), value);
  };
  set("big_endian", Cell::Bool(run.builder && run.builder->BigEndian()));
  set("position", NumberCell(run, static_cast<int64_t>(
                                      run.builder ? run.builder->CurrentBitPosition() / 8 : 0)));
  set("objects", NumberCell(run, static_cast<int64_t>(run.rt.live_objects())));
  set("has_file", Cell::Bool(run.data != nullptr));
  run.R = t;
}

void BiSetDebugCounter(ScriptRun& run, Args args) {
  g_debug_counter.store(IntegerArgument(run, args[0], "param"));
}

void BiGetDebugCounter(ScriptRun& run, Args) {
  run.R = NumberCell(run, g_debug_counter.load());
}

// The clipboard belongs to the window; a run without one has nothing to clear.
void BiClearClipboard(ScriptRun&, Args) {}

// Test(value): the value back, once the run has a document (a probe of
// the call interface and the document mark).
void BiTest(ScriptRun& run, Args args) {
  run.R = args[args.count - 1];
}

// "09" to "13": an array of the type ids of the arguments received.
void BiDiagnostic(ScriptRun& run, Args args) {
  HoldCollector hold(run.rt);
  Cell a = NewArray(run.rt, args.count);
  auto* items = static_cast<ArrayObject*>(run.rt.handle(a));
  for (uint32_t i = 0; i < args.count; ++i) {
    items->items[i] = Cell::Int(static_cast<int32_t>(args[i].type));
  }
  run.R = a;
}

// ---- the node builder -------------------------------------------------------------

void BiMore(ScriptRun& run, Args) {
  if (!run.builder) {
    run.R = kFalseCell;
    return;
  }
  Cell remain = run.builder->GetCurrentAttr(run, kAttrRemainBits);
  int64_t bits = 0;
  run.R = Cell::Bool(IntegerValue(run, remain, &bits) && bits > 0);
}

void BiEof(ScriptRun& run, Args) {
  if (!run.builder) {
    run.R = kTrueCell;
    return;
  }
  run.R = Cell::Bool(run.builder->CurrentBitPosition() >= (run.range_start + run.range_size) * 8);
}

void BiShortAligned(ScriptRun& run, Args) {
  Aligned<16, false>(run);
}
void BiAbsShortAligned(ScriptRun& run, Args) {
  Aligned<16, true>(run);
}
void BiIntAligned(ScriptRun& run, Args) {
  Aligned<32, false>(run);
}
void BiAbsIntAligned(ScriptRun& run, Args) {
  Aligned<32, true>(run);
}

// Brings the current position to the next byte boundary with an
// "align_to_byte" bit field.
void BiByteAligned(ScriptRun& run, Args) {
  if (!run.builder) RaiseText("cannot create align_to_byte node");
  uint64_t bit = run.builder->CurrentBitPosition();
  if (bit % 8 == 0) {
    run.R = kTrueCell;
    return;
  }
  const uint32_t width = static_cast<uint32_t>(8 - bit % 8);
  uint32_t words[10] = {
      21u | (1u << 16), 0, 0, 0, ~0x10000000u, 0, 0xFFFFFFFFu /* no field info */, width, 0, width};
  words[5] = run.unit->AddName("align_to_byte");
  NodeDecl decl{words, 10};
  try {
    run.builder->CreateNode(run, OP_NODE_BITS, decl, nullptr);
  } catch (const Error&) {
    RaiseText("cannot create align_to_byte node");
  }
  run.R = kFalseCell;
}

void BiSelectNode(ScriptRun& run, Args args) {
  const uint32_t node = NodeArgument(run, args[0]);
  run.requests.selected = node;
  run.R = Cell::Node(node);
}

void BiGetParent(ScriptRun& run, Args args) {
  const uint32_t node = NodeArgument(run, args[0]);
  run.R = Builder(run).GetAttr(run, node, kAttrParent);
}

void BiSetMarker(ScriptRun& run, Args args) {
  run.requests.markers.push_back(NodeArgument(run, args[0]));
}

void BiHighlightPattern(ScriptRun& run, Args args) {
  std::string pattern = PatternArgument(run, args[0], "pattern");
  if (!pattern.empty()) run.requests.highlights.push_back(std::move(pattern));
}

void BiRegisterMethod(ScriptRun& run, Args args) {
  Cell name = args[0], proc = args[1];
  StringArgument(run, name, "param 1");
  if (proc.type != kProc) RaiseTypeNeeded("proc", run.rt, proc);
  CompiledUnit& unit = *run.unit;
  HoldCollector hold(run.rt);
  if (unit.methods.type == kNull) unit.methods = NewTable(run.rt);
  TableSet(run, static_cast<TableObject*>(run.rt.handle(unit.methods)), name, proc);
}

// A bs_desc object, or a table of its members ("pos", "end" in bits,
// "escape") that makes a new one starting at the current position; null
// resets the reader.  Answers the descriptor in use.
void BiSetBitstreamDescriptor(ScriptRun& run, Args args) {
  Cell v = args[0];
  LibraryState& state = State(run);
  if (TableObject* t = AsAnyTable(run.rt, v)) {
    HoldCollector hold(run.rt);
    Cell d = NewBitstreamDescriptor(run);
    HandleObject* h = run.rt.handle(d);
    for (const char* key : {"pos", "end", "escape"}) {
      Cell value;
      if (TableGet(run, t, run.rt.NewString(key), &value)) h->cls->set_member(run, h, key, value);
    }
    v = d;
  } else if (v.type != kNull &&
             !(v.type == kHandle && run.rt.handle(v)->cls == ClassById(kClassBitstream))) {
    RaiseTypeNeeded("bs_desc", run.rt, v);
  }
  state.bitstream = v;
  run.R = v;
}

}  // namespace bl::script
