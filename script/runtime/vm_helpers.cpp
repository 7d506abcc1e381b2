#include "script/runtime/vm_helpers.h"

#include <cmath>
#include <cstring>
#include <new>

#include "base/error.h"
#include "base/format.h"
#include "base/pool.h"
#include "script/runtime/classes.h"
#include "script/runtime/native_calls.h"
#include "script/runtime/opcodes.h"

namespace bl::script::vm_detail {

namespace {

uint8_t* CheckedFrame(ScriptRun& run, uint32_t offset) {
  if (offset < ScriptRun::kPageBytes || (offset & 7) != 0 ||
      run.At(offset) + kFrameBytes > run.stack_base()) {
    RaiseText("bad frame link");
  }
  return run.At(offset);
}

// A local of frame f: locals at positive displacements, arguments at -24 and below.
Cell* FrameCell(ScriptRun& run, uint8_t* f, int32_t disp) {
  const ProcInfo& p = FrameProc(run, f);
  int32_t argc = static_cast<int32_t>(ScriptRun::FrameAt(f)->proc >> 16);
  int32_t dmin = -(16 + 8 * argc), dmax = 8 * static_cast<int32_t>(p.locals);
  if (disp < dmin || disp > dmax || (disp & 7) != 0 || (disp > -24 && disp <= 0)) {
    Raise("bad local %d", static_cast<int>(disp));
  }
  return reinterpret_cast<Cell*>(f - disp);
}

void NeedCells(ScriptRun& run, uint64_t n) {
  uint8_t* floor = run.fp ? run.fp - 8 * FrameProc(run, run.fp).locals : run.stack_base();
  if (reinterpret_cast<uint8_t*>(run.vsp) + n * 8 > floor) {
    RaiseText("stack underflow");
  }
}

[[gnu::noinline]] Cell MethodTableEntry(ScriptRun& run, std::string_view name) {
  if (run.unit->methods.type != kHandle) return kNullCell;
  auto* t = static_cast<TableObject*>(run.rt.handle(run.unit->methods));
  Cell key = run.rt.NewString(name);
  TempRoot keep(run.rt, key);
  Cell v = kNullCell;
  TableGet(run, t, key, &v);
  return v;
}

// ---- reads ----------------------------------------------------------------

DataView& Data(ScriptRun& run) {
  if (!run.data) RaiseText("No file to read. This script file cannot be run directly.");
  return *run.data;
}

bool BigEndianRead(ScriptRun& run, uint32_t b1) {
  if (b1 & kReadExplicitOrder) return (b1 & kReadBigEndian) != 0;
  return run.builder ? run.builder->BigEndian() : false;
}

uint64_t CurrentBit(ScriptRun& run) {
  return run.builder ? run.builder->CurrentBitPosition() : run.range_start * 8;
}

uint64_t OffsetOperand(ScriptRun& run, Cell c, uint32_t b1, const char* role) {
  int64_t off = IntegerArgument(run, c, role);
  if (b1 & kReadAbsolute) return static_cast<uint64_t>(off);
  return run.range_start + static_cast<uint64_t>(off);
}

}  // namespace

Cell* StructFieldMiss(ScriptRun& run, StructObject* s, uint32_t name) {
  Cell* field = StructFastField(run.rt, Cell{kHandle, s->id}, run.unit->name(name));
  // Only declarations of the unit are kept: CheckMemberCache sees when they move.
  const auto& decls = run.unit->structs;
  if (field && s->decl >= decls.data() && s->decl < decls.data() + decls.size()) {
    run.member_cache[name % kMemberCacheSize] =
        MemberCacheEntry{s->decl, name, static_cast<uint32_t>(field - s->fields.data())};
  }
  return field;
}

[[noreturn]] void BadInstruction(uint32_t op) {
  Raise("bad instruction %d", static_cast<int>(op));
}

const ProcInfo& FrameProc(ScriptRun& run, uint8_t* f) {
  uint32_t index = ScriptRun::FrameAt(f)->proc & 0xFFFF;
  if (index >= run.unit->procs.size()) RaiseText("bad frame link");
  return run.unit->procs[index];
}

uint8_t* StaticLink(ScriptRun& run, uint8_t* f) {
  uint32_t link = ScriptRun::FrameAt(f)->static_link;
  if (link == 0) RaiseText("bad frame link");
  return CheckedFrame(run, link);
}

[[gnu::noinline]] Cell* OuterCell(ScriptRun& run, int32_t disp) {
  if (!run.fp) RaiseText("bad frame link");
  return FrameCell(run, StaticLink(run, run.fp), disp);
}

[[gnu::noinline]] Cell* UpCell(ScriptRun& run, int32_t disp, int32_t levels) {
  if (!run.fp) RaiseText("bad frame link");
  uint8_t* f = StaticLink(run, run.fp);
  for (int32_t i = 0; i < levels; ++i) f = StaticLink(run, f);
  return FrameCell(run, f, disp);
}

[[gnu::noinline]] void FinishNodeState(ScriptRun& run, Frame* f) {
  if (f->node_state && run.builder) {
    uint32_t level = f->node_state - 1;
    f->node_state = 0;
    run.builder->CutBack(run, level);
  }
}

// Unwinds frames newer than `stop`, finishing their pending node states.
void UnwindTo(ScriptRun& run, uint8_t* stop) {
  while (run.fp && run.fp != stop) {
    Frame* f = run.frame();
    try {
      FinishNodeState(run, f);
    } catch (...) {
    }
    run.fp = f->previous ? run.At(f->previous) : nullptr;
  }
}

void CutResume(ScriptRun& run, ResumeRecord* keep) {
  while (run.resume_chain && run.resume_chain != keep) {
    ResumeRecord* r = run.resume_chain;
    run.resume_chain = r->previous;
    PoolDelete(r);
  }
}

void CaptureError(ScriptRun& run, const std::string& message) {
  if (run.error_pending) return;
  run.error_pending = true;
  bool keep_reported = run.reraising && run.error.message == message;
  run.reraising = false;
  RunError e;
  e.message = message;
  e.reported = keep_reported && run.error.reported;
  if (run.fp && run.unit && run.pc) {
    const std::vector<uint32_t>& code = run.unit->code;
    e.in_proc = true;
    uint32_t depth = 0;
    for (uint8_t* f = run.fp; f; ++depth) {
      Frame* fr = ScriptRun::FrameAt(f);
      if (fr->previous == 0) break;
      f = run.At(fr->previous);
    }
    uint32_t line = WordLine(*run.pc);
    uint8_t* f = run.fp;
    for (uint32_t n = 0; f && n < 4096; ++n) {
      Frame* fr = ScriptRun::FrameAt(f);
      uint32_t pi = fr->proc & 0xFFFF;
      const ProcInfo* p = pi < run.unit->procs.size() ? &run.unit->procs[pi] : nullptr;
      TraceLine t{depth - n, p ? p->name : "?", p ? std::string(run.unit->name(p->file)) : "?",
                  line};
      if (n == 0) {
        e.proc = t.proc;
        e.file = t.file;
        e.line = line;
      }
      e.trace.push_back(std::move(t));
      line = fr->call < code.size() ? WordLine(code[fr->call]) : 0;
      f = fr->previous && fr->previous < run.Offset(run.stack_base()) ? run.At(fr->previous)
                                                                      : nullptr;
    }
  }
  run.error = std::move(e);
  if (!run.quiet && run.error_callback) run.error_callback(run, message);
}

// Resumes at the innermost try record (see TRY).
void Recover(ScriptRun& run) {
  TryRecord* t = run.try_chain;
  uint8_t* saved = run.At(t->saved_vsp);
  while (run.fp && run.fp < saved) {
    Frame* f = run.frame();
    try {
      FinishNodeState(run, f);
    } catch (...) {
    }
    run.fp = f->previous ? run.At(f->previous) : nullptr;
  }
  if (run.builder) {
    try {
      run.builder->CutBack(run, t->tree_level);
    } catch (...) {
    }
  }
  CutResume(run, t->resume);
  run.rt.CutObjectStack(t->object_depth);
  run.vsp = reinterpret_cast<Cell*>(saved);
  *run.vsp = Cell::Int(1);
  run.pc = run.unit->code.data() + t->handler;
  run.try_chain = t->previous;
  PoolDelete(t);
  run.error_pending = false;
}

void CheckArgCount(const ProcInfo& p, uint32_t argc) {
  if (argc != p.params && (!p.variadic || argc < p.params)) {
    Raise("proc '%s', parameters not match, provided: %d, needed: %d", p.name.c_str(),
          static_cast<int>(argc), static_cast<int>(p.params));
  }
}

// CALL_VALUE and the method calls that reach a script proc: answers true when a
// script frame was entered (run.pc is its entry), false after a native call.
[[gnu::noinline]] bool CallValue(ScriptRun& run, Cell value, uint32_t argc, uint32_t call_pc,
                                 uint32_t return_pc) {
  if (value.type != kProc) RaiseTypeNeeded("proc", run.rt, value);
  ProcObject* po = run.rt.proc(value);
  if (po->unit != run.unit || po->proc >= run.unit->procs.size()) RaiseText("Bad function to run");
  const ProcInfo& p = run.unit->procs[po->proc];
  CheckArgCount(p, argc);
  run.R = kNullCell;
  if (p.native) {
    p.native(run, Args{run.vsp, argc});
    return false;
  }
  EnterProc(run, po->proc, argc, po->static_link, call_pc, return_pc);
  return true;
}

[[gnu::noinline]] void RegisterMethodValue(ScriptRun& run, Cell value) {
  if (value.type != kProc) RaiseTypeNeeded("proc", run.rt, value);
  ProcObject* po = run.rt.proc(value);
  if (po->unit != run.unit || po->proc >= run.unit->procs.size() ||
      run.unit->procs[po->proc].native) {
    RaiseText("Not a function");
  }
  HoldCollector hold(run.rt);
  if (run.unit->methods.type != kHandle) run.unit->methods = NewTable(run.rt);
  auto* t = static_cast<TableObject*>(run.rt.handle(run.unit->methods));
  TableSet(run, t, run.rt.NewString(run.unit->procs[po->proc].name), value);
}

// ---- switch tables --------------------------------------------------------

[[gnu::noinline]] uint32_t SwitchTarget(ScriptRun& run, const SwitchTable& s, Cell v) {
  if (!s.buckets.empty()) {
    const auto& bucket = s.buckets[HashValue(run.rt, v) % s.buckets.size()];
    for (const SwitchTable::Case& c : bucket) {
      if (ValuesEqual(run, v, c.label)) return c.target;
    }
  }
  for (const SwitchTable::Range& r : s.ranges) {
    // A value that cannot be ordered against a range's bounds is not in it.
    bool inside = false;
    QuietErrors quiet;
    if (Guard([&] {
          inside = Compare(run, kGreaterEqual, v, r.low) && Compare(run, kLessEqual, v, r.high);
        }) &&
        inside) {
      return r.target;
    }
  }
  return s.default_target;
}

// The typed reads 0x68..0x7f: width and kind by (opcode - 0x68) / 2.
[[gnu::noinline]] void DoRead(ScriptRun& run, uint32_t op, uint32_t b1) {
  static constexpr uint8_t kWidth[12] = {1, 1, 2, 2, 3, 3, 4, 4, 8, 8, 4, 8};
  const uint32_t kind = (op - OP_READ_BYTE) / 2;
  const bool at = ((op - OP_READ_BYTE) & 1) != 0;
  uint64_t position;
  if (at) {
    NeedCells(run, 1);
    position = OffsetOperand(run, *run.vsp, b1, "offset");
  } else {
    position = CurrentBit(run) >> 3;
  }
  uint8_t bytes[8];
  const uint32_t width = kWidth[kind];
  Data(run).ReadBytes(position, bytes, width);
  uint64_t v = 0;
  if (BigEndianRead(run, b1)) {
    for (uint32_t i = 0; i < width; ++i) v = (v << 8) | bytes[i];
  } else {
    for (uint32_t i = width; i > 0; --i) v = (v << 8) | bytes[i - 1];
  }
  Cell result;
  switch (kind) {
    case 0:
      result = Cell::Uint(static_cast<uint8_t>(v));
      break;
    case 1:
      result = Cell::Int(static_cast<int8_t>(v));
      break;
    case 2:
      result = Cell::Int(static_cast<int16_t>(v));
      break;
    case 3:
      result = Cell::Uint(static_cast<uint16_t>(v));
      break;
    case 4:
      result = Cell::Uint(static_cast<uint32_t>(v));
      break;
    case 5:
      result = Cell::Int(static_cast<int32_t>(static_cast<uint32_t>(v) << 8) >> 8);
      break;
    case 6:
      result = Cell::Int(static_cast<int32_t>(v));
      break;
    case 7:
      result = Cell::Uint(static_cast<uint32_t>(v));
      break;
    case 8:
      result = run.rt.NewLong(static_cast<int64_t>(v));
      break;
    case 9:
      result = run.rt.NewUlong(v);
      break;
    case 10: {
      float f;
      uint32_t u = static_cast<uint32_t>(v);
      std::memcpy(&f, &u, 4);
      result = run.rt.NewDouble(f);
      break;
    }
    default: {
      double d;
      std::memcpy(&d, &v, 8);
      result = run.rt.NewDouble(d);
      break;
    }
  }
  if (at) {
    *run.vsp = result;
  } else {
    run.Push(result);
  }
}

[[gnu::noinline]] void DoReadBits(ScriptRun& run, uint32_t op, uint32_t b1) {
  const bool at = ((op - OP_READ_BITS) & 1) != 0;
  const bool is_signed = op == OP_READ_SBITS || op == OP_READ_SBITS_AT;
  const bool hex = op == OP_READ_HEX || op == OP_READ_HEX_AT;
  NeedCells(run, at ? 2 : 1);
  Cell size_cell = run.vsp[0];
  int64_t size =
      hex ? IntegerArgument(run, size_cell, "size")
          : SmallIntegerArgument(run, size_cell, is_signed ? "size of sbits" : "size of bits");
  uint64_t position;  // bits for bit fields, bytes for hex values
  if (at) {
    position = OffsetOperand(run, run.vsp[1], b1, hex ? "offset" : "offset of bits");
    if (!hex && !(b1 & kReadAbsolute))
      position = run.range_start * 8 + (position - run.range_start);
  } else {
    position = hex ? CurrentBit(run) >> 3 : CurrentBit(run);
  }
  Cell result;
  if (hex) {
    if (size < 0) RaiseRole("size", run.rt, size_cell);
    result = run.rt.NewHex(run.data, position, static_cast<uint64_t>(size));
  } else {
    if (size < 0 || size > 50) Raise("size %d > 50 bits", static_cast<int>(size));
    uint32_t n = static_cast<uint32_t>(size);
    if (is_signed) {
      int64_t v = Data(run).ReadBitsSigned(position, n);
      result =
          v >= INT32_MIN && v <= INT32_MAX ? Cell::Int(static_cast<int32_t>(v)) : run.rt.NewLong(v);
    } else {
      uint64_t v = Data(run).ReadBits(position, n);
      result = v <= UINT32_MAX ? Cell::Uint(static_cast<uint32_t>(v)) : run.rt.NewUlong(v);
    }
  }
  run.vsp += at ? 1 : 0;
  *run.vsp = result;
}

[[gnu::noinline]] void DoMakeHex(ScriptRun& run) {
  NeedCells(run, 1);
  Cell v = *run.vsp;
  if (v.type == kHex) return;
  if (v.type == kInt || v.type == kUint || v.type == kLong || v.type == kUlong) {
    int64_t n = IntegerArgument(run, v, "size");
    if (n < 0) RaiseRole("size", run.rt, v);
    *run.vsp = run.rt.NewHex(run.data, CurrentBit(run) >> 3, static_cast<uint64_t>(n));
    return;
  }
  RaiseTypeNeeded("hex", run.rt, v);
}

// ---- file objects ------------------------------------------------------------

[[gnu::noinline]] void DoFile(ScriptRun& run, uint32_t op) {
  // Operands: the file object deepest, then the offset ("at" forms), then the value.
  static constexpr uint8_t kDepth[] = {2, 1, 3, 2, 3, 2, 3, 2, 3, 2, 3, 2, 3, 2};
  uint32_t depth = kDepth[op - OP_FILE_READ_AT];
  NeedCells(run, depth);
  Cell file = run.vsp[depth - 1];
  bool is_file = file.type == kHandle && std::strcmp(run.rt.handle(file)->cls->name, "file") == 0;
  if (!is_file) RaiseTypeNeeded("file", run.rt, file);
  bool at = op == OP_FILE_READ_AT || ((op - OP_FILE_STORE_AT) % 2 == 0 && op != OP_FILE_READ);
  if (at) OffsetOperand(run, run.vsp[depth - 2], kReadAbsolute, "offset");
  HandleObject* h = run.rt.handle(file);
  // A file class implements typed access as methods "read" and "write".
  if (!h->cls->call) RaiseTypeNeeded("file", run.rt, file);
  Cell args[3];
  uint32_t argc = 0;
  for (uint32_t i = depth - 1; i > 0; --i) args[argc++] = run.vsp[i - 1];
  args[argc++] = Cell::Uint(WordB1(*run.pc));
  bool read = op == OP_FILE_READ_AT || op == OP_FILE_READ;
  if (!h->cls->call(run, h, read ? "read" : "write", args, argc))
    RaiseTypeNeeded("file", run.rt, file);
  bool keep = op == OP_FILE_STORE_AT_K || op == OP_FILE_STORE_K || op == OP_FILE_OPASSIGN_AT_K ||
              op == OP_FILE_OPASSIGN_K || op == OP_FILE_UPDATE_AT_K || op == OP_FILE_UPDATE_K;
  Cell result = read ? run.R : run.vsp[0];
  run.vsp += depth - ((read || keep) ? 1 : 0);
  if (read || keep) *run.vsp = result;
}

// ---- the write statement -------------------------------------------------

[[gnu::noinline]] void DoWrite(ScriptRun& run, uint32_t b1) {
  uint32_t argc = b1 ? b1 : 1;
  if (argc > 3) BadInstruction(OP_WRITE);
  NeedCells(run, argc);
  Cell value = run.vsp[argc - 1];
  int64_t count = 1, width = -1;
  if (argc >= 2) {
    Cell c = run.vsp[argc - 2];
    if (c.type != kInt && c.type != kUint) RaiseText("write count should be int");
    count = c.type == kInt ? c.as_int() : c.payload;
  }
  if (argc >= 3) {
    Cell w = run.vsp[0];
    if (w.type != kInt && w.type != kUint) RaiseText("write width should be int");
    width = w.type == kInt ? w.as_int() : w.payload;
  }
  std::string bytes;
  auto put = [&](uint64_t v, int n) {
    for (int i = 0; i < n; ++i) bytes += static_cast<char>(v >> (8 * i));
  };
  switch (value.type) {
    case kHex:
      RaiseText("Cannot write 'hex'.");
    case kNode: {
      std::string name = run.builder ? run.builder->NodeName(value.payload) : "";
      std::string kind = run.builder ? run.builder->KindName(value.payload) : "node";
      Raise("Cannot write node %s, type %s", name.c_str(), kind.c_str());
    }
    case kBoolean:
      put(value.payload, width < 0 ? 1 : static_cast<int>(std::min<int64_t>(width, 8)));
      break;
    case kInt:
    case kUint:
      put(value.payload, width < 0 ? 4 : static_cast<int>(std::min<int64_t>(width, 8)));
      break;
    case kLong:
    case kUlong:
    case kDouble:
      put(run.rt.box(value)->u, width < 0 ? 8 : static_cast<int>(std::min<int64_t>(width, 8)));
      break;
    case kString:
      bytes = std::string(run.rt.string(value)->view());
      break;
    default:
      Raise("Cannot write type '%s'", run.rt.NameOf(value));
  }
  if (count < 0) count = 0;
  if (static_cast<uint64_t>(count) * bytes.size() > pool::kMaxRequest) RaiseText("out of memory");
  std::string out;
  for (int64_t i = 0; i < count; ++i) out += bytes;
  if (run.write_sink) {
    run.write_sink(out);
  } else if (run.output) {
    run.output->Write(out, OutputColour::kNormal);
  }
  run.vsp += argc;
}

// ---- node instructions --------------------------------------------------------

[[gnu::noinline]] void DoNode(ScriptRun& run, uint32_t op) {
  if (!run.builder) RaiseText("Cannot create node here.");
  const OpInfo& info = kOpInfo[op];
  NodeDecl decl{run.pc + 1, static_cast<uint32_t>(info.length / 4 - 1)};
  bool takes = info.layout[1] == 's';
  Cell operand;
  if (takes) {
    NeedCells(run, 1);
    operand = *run.vsp;
  }
  const bool from_proc = op == OP_NODE_BITS_PROC;
  if (from_proc) {
    // The bits proc (word 11) answers the field's width and value; the tree
    // takes its result as the operand.
    // Each nested call also takes native stack, so a bits proc that declares
    // bits fields of its own may nest only so deep.
    static thread_local uint32_t nesting = 0;
    constexpr uint32_t kMaxBitsProcNesting = 256;
    const uint32_t proc = decl.extra(1);
    if (proc >= run.unit->procs.size()) BadInstruction(op);
    if (nesting >= kMaxBitsProcNesting) RaiseText("Stack overflow");
    ++nesting;
    struct Leave {
      ~Leave() { --nesting; }
    } leave;
    operand = CallProcAt(run, proc, 0, nullptr, 0);
    if (run.cancelled) return;
  }
  NodeBuilder& builder = *run.builder;
  bool opened = builder.CreateNode(run, static_cast<uint8_t>(op), decl,
                                   takes || from_proc ? &operand : nullptr);
  if (takes) ++run.vsp;
  // A container that opens adds one level: the level it opened at is the
  // level now, which is asked for only then.
  if (opened && run.fp && run.frame()->node_state == 0) run.frame()->node_state = builder.Level();
}

[[gnu::noinline]] void DoCloseNode(ScriptRun& run, int32_t kind) {
  if (!run.builder) RaiseText("Cannot create node here.");
  run.builder->CloseNode(run, kind);
  if (run.fp) {
    Frame* f = run.frame();
    if (f->node_state && run.builder->Level() + 1 <= f->node_state) f->node_state = 0;
  }
}

[[gnu::noinline]] NodeBuilder& Builder(ScriptRun& run) {
  if (!run.builder) RaiseText("Cannot create node here.");
  return *run.builder;
}

// ---- object creation ------------------------------------------------------------

uint32_t ArraySize(ScriptRun& run, Cell c) {
  int64_t n = SmallIntegerArgument(run, c, "array size");
  if (n < 0 || static_cast<uint64_t>(n) > pool::kMaxRequest / sizeof(Cell)) {
    if (n < 0) RaiseRole("array size", run.rt, c);
    RaiseText("Cannot allocate more than 32 MB.");
  }
  return static_cast<uint32_t>(n);
}

[[gnu::noinline]] Cell CreateObject(ScriptRun& run, uint32_t cls, Cell from) {
  HoldCollector hold(run.rt);
  switch (cls) {
    case kClassArray:
      return NewArray(run.rt, ArraySize(run, from));
    case kClassTable:
      return NewTable(run.rt);
    case kClassLookupTable:
      return NewTable(run.rt, &kLookupTableClass);
    case kClassStruct: {
      int64_t decl = SmallIntegerArgument(run, from, "struct");
      if (decl < 0 || static_cast<uint64_t>(decl) >= run.unit->structs.size())
        BadInstruction(OP_NEW_OBJECT);
      return NewStruct(run.rt, &run.unit->structs[static_cast<size_t>(decl)]);
    }
    default:
      if (ClassConstructor make = ConstructorById(cls)) return make(run, from);
      Raise("Cannot create object of class '%s'", kClassNames[cls]);
  }
}

// Copies the elements of an initialiser (an array, else one value repeated).
[[gnu::noinline]] void InitialiseCells(ScriptRun& run, CellVector& target, Cell init) {
  if (auto* a = HandleAs<ArrayObject>(run.rt, init, kArrayClass)) {
    for (size_t i = 0; i < target.size() && i < a->items.size(); ++i) target[i] = a->items[i];
  } else {
    std::fill(target.begin(), target.end(), init);
  }
}

[[gnu::noinline]] void FillFromPairs(ScriptRun& run, TableObject* t, Cell init) {
  auto* a = HandleAs<ArrayObject>(run.rt, init, kArrayClass);
  if (!a) RaiseTypeNeeded("array", run.rt, init);
  for (size_t i = 0; i + 1 < a->items.size(); i += 2)
    TableSet(run, t, a->items[i], a->items[i + 1]);
}

[[gnu::noinline]] Cell* MultiElement(ScriptRun& run, Cell array, const Cell* indexes,
                                     uint32_t count) {
  auto* m = HandleAs<MultiArrayObject>(run.rt, array, kMultiArrayClass);
  if (!m) RaiseTypeNeeded("multi-array", run.rt, array);
  if (count != m->dims.size())
    Raise("dimension of array should be %d", static_cast<int>(m->dims.size()));
  uint64_t flat = 0;
  for (uint32_t i = 0; i < count; ++i) {
    // indexes[0] is the top of the stack: the last index.
    int64_t v = IntegerArgument(run, indexes[count - 1 - i], "index");
    if (v < 0 || v >= m->dims[i]) {
      Raise("array index (%I64d) out of range (%d)", static_cast<long long>(v),
            static_cast<int>(m->dims[i]));
    }
    flat = flat * m->dims[i] + static_cast<uint64_t>(v);
  }
  if (m->is_const) Raise("Cannot modify const %s", "multi-array");
  return &m->items[static_cast<size_t>(flat)];
}

[[gnu::noinline]] StructObject* StructOf(ScriptRun& run, Cell v) {
  auto* s = HandleAs<StructObject>(run.rt, v, kStructClass);
  if (!s) RaiseTypeNeeded("struct", run.rt, v);
  return s;
}

[[gnu::noinline]] Cell& StructFieldAt(ScriptRun& run, Cell v, uint32_t field) {
  StructObject* s = StructOf(run, v);
  if (s->is_const) Raise("Cannot modify const %s", s->decl->name.c_str());
  if (field >= s->fields.size()) BadInstruction(OP_INC_FIELD);
  return s->fields[field];
}

// Counted loops: the count on the top.
[[gnu::noinline]] bool CountEnter(ScriptRun& run) {
  NeedCells(run, 1);
  Cell v = *run.vsp;
  int64_t n;
  if (v.type == kInt) {
    n = v.as_int();
  } else if (v.type == kUint || v.type == kLong || v.type == kUlong) {
    n = IntegerArgument(run, v, "count");
    bool big = v.type == kUlong ? run.rt.box(v)->u > INT32_MAX : n > INT32_MAX;
    if (big) Raise("value %I64d is too large for 'foreach'", static_cast<long long>(n));
  } else {
    RaiseTypeNeeded("int", run.rt, v);
  }
  if (n <= 0) {
    ++run.vsp;
    return false;
  }
  *run.vsp = Cell::Int(static_cast<int32_t>(n - 1));
  return true;
}

// CALL_METHOD: a method registered by the script (a call with the receiver as
// its first argument), else the receiver type's method operation.  Answers
// true when a script frame was entered.
[[gnu::noinline]] bool CallMethod(ScriptRun& run, uint32_t argc, uint32_t name_index,
                                  uint32_t here) {
  run.R = kNullCell;
  std::string_view name = run.unit->name(name_index);
  Cell method = MethodTableEntry(run, name);
  if (method.type == kProc) {
    TempRoot keep(run.rt, method);
    return CallValue(run, method, argc + 1, here, here + 2);
  }
  std::vector<Cell> args(argc);
  for (uint32_t i = 0; i < argc; ++i) args[i] = run.vsp[argc - 1 - i];
  Cell* receiver = run.vsp + argc;
  kTypeOps[receiver->type].call_method(run, receiver, name, args.data(), argc);
  return false;
}

// The RESUME instructions: pops a resume record, answers where to continue.
[[gnu::noinline]] uint32_t Resume(ScriptRun& run, uint32_t op) {
  ResumeRecord* r = run.resume_chain;
  if (!r || r->resume_pc >= run.unit->code.size() || !run.unit->starts[r->resume_pc]) {
    BadInstruction(op);
  }
  Cell result = run.R;
  Cell saved = r->saved;
  uint32_t operand = r->operand;
  uint32_t target = r->resume_pc;
  TempRoot keep_saved(run.rt, saved);
  TempRoot keep_result(run.rt, result);
  run.resume_chain = r->previous;
  PoolDelete(r);
  switch (op) {
    case OP_RESUME_GET:
    case OP_RESUME_CALL:
      run.Push(result);
      break;
    case OP_RESUME_CAST:
      run.Push(CastTo(run, result, operand));
      break;
    case OP_RESUME_OPASSIGN:
    case OP_RESUME_OPASSIGN_KEEP: {
      if (operand >= kBinaryCount) BadInstruction(op);
      Cell t = saved;
      ApplyBinary(run, operand, &t, &result);
      run.R = t;
      if (op == OP_RESUME_OPASSIGN_KEEP) run.Push(t);
      break;
    }
    default:
      break;  // RESUME_SET: the store is done
  }
  return target;
}

}  // namespace bl::script::vm_detail
