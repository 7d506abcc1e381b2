// The helpers of the interpreter loop: frames and locals, calls, errors and
// recovery, reads and node instructions, object creation.  They keep the loop's
// state in the run (vsp, fp, pc are synced before a call), and the loop in vm.cpp
// is their only caller.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"
#include "script/runtime/classes.h"
#include "script/runtime/node_builder.h"
#include "script/runtime/opcodes.h"
#include "script/runtime/operators.h"
#include "script/runtime/run.h"

namespace bl::script {

class NodeBuilder;

namespace vm_detail {

[[noreturn]] void BadInstruction(uint32_t op);
const ProcInfo& FrameProc(ScriptRun& run, uint8_t* f);
uint8_t* StaticLink(ScriptRun& run, uint8_t* f);
Cell* OuterCell(ScriptRun& run, int32_t disp);
Cell* UpCell(ScriptRun& run, int32_t disp, int32_t levels);
void FinishNodeState(ScriptRun& run, Frame* f);
void UnwindTo(ScriptRun& run, uint8_t* stop);
void CutResume(ScriptRun& run, ResumeRecord* keep);
void CaptureError(ScriptRun& run, const std::string& message);
void Recover(ScriptRun& run);
// Frame bounds for checking local displacements.
struct LocalBounds {
  int32_t dmin = 0;
  uint32_t span = 0;
  Cell* floor = nullptr;  // the lowest local: pops never pass it
};
// Inline: every call and return of the loop goes through them.
inline LocalBounds BoundsOf(ScriptRun& run) {
  if (!run.fp) return {0, 0, reinterpret_cast<Cell*>(run.stack_base())};
  Frame* f = run.frame();
  uint32_t pi = f->proc & 0xFFFF;
  uint32_t locals = pi < run.unit->procs.size() ? run.unit->procs[pi].locals : 0;
  int32_t argc = static_cast<int32_t>(f->proc >> 16);
  int32_t dmin = -(16 + 8 * argc);
  return {dmin, static_cast<uint32_t>(8 * static_cast<int32_t>(locals) - dmin),
          reinterpret_cast<Cell*>(run.fp) - locals};
}

// The cell of member `name` (a name number) of a struct object, found
// through the run's member cache; null when `object` is no struct object or
// has no such field (the class's own operations answer those).
Cell* StructFieldMiss(ScriptRun& run, StructObject* s, uint32_t name);
[[gnu::always_inline]] inline Cell* StructField(ScriptRun& run, Cell object, uint32_t name) {
  if (object.type != kHandle) return nullptr;
  HandleObject* h = run.rt.handle(object);
  if (h->cls != &kStructClass) return nullptr;
  auto* s = static_cast<StructObject*>(h);
  const MemberCacheEntry& e = run.member_cache[name % kMemberCacheSize];
  if (e.decl == s->decl && e.name == name && e.index < s->fields.size()) [[likely]] {
    return &s->fields[e.index];
  }
  return StructFieldMiss(run, s, name);
}
// Empties the member cache unless it was filled from the run's unit and its
// present declarations.
inline void CheckMemberCache(ScriptRun& run) {
  if (run.member_cache_unit != run.unit || run.member_cache_decls != run.unit->structs.data()) {
    for (MemberCacheEntry& e : run.member_cache) e = MemberCacheEntry{};
    run.member_cache_unit = run.unit;
    run.member_cache_decls = run.unit->structs.data();
  }
}

// Builds a frame for a script proc below the arguments on the stack.
inline void EnterProc(ScriptRun& run, uint32_t proc_index, uint32_t argc, uint32_t static_link,
                      uint32_t call_pc, uint32_t return_pc) {
  const ProcInfo& p = run.unit->procs[proc_index];
  uint8_t* nfp = reinterpret_cast<uint8_t*>(run.vsp) - kFrameBytes;
  uint64_t need = kFrameBytes + uint64_t{8} * p.locals + kFrameBytes;
  if (reinterpret_cast<uint8_t*>(run.vsp) < run.stack_limit() ||
      static_cast<uint64_t>(reinterpret_cast<uint8_t*>(run.vsp) - run.stack_limit()) < need) {
    [[unlikely]] RaiseText("Stack overflow");
  }
  if (argc > 0xFFFF) [[unlikely]]
    BadInstruction(OP_CALL);
  Frame* f = ScriptRun::FrameAt(nfp);
  f->previous = run.fp ? run.Offset(run.fp) : 0;
  f->static_link = static_link;
  f->call = call_pc;
  f->proc = proc_index | (argc << 16);
  f->node_state = 0;
  f->return_pc = return_pc;
  Cell* locals = reinterpret_cast<Cell*>(nfp) - p.locals;
  for (uint32_t i = 0; i < p.locals; ++i) locals[i] = kNullCell;
  run.fp = nfp;
  run.vsp = locals;
  run.pc = run.unit->code.data() + p.entry;
}

void CheckArgCount(const ProcInfo& p, uint32_t argc);
bool CallValue(ScriptRun& run, Cell value, uint32_t argc, uint32_t call_pc, uint32_t return_pc);
void RegisterMethodValue(ScriptRun& run, Cell value);
uint32_t SwitchTarget(ScriptRun& run, const SwitchTable& s, Cell v);
void DoRead(ScriptRun& run, uint32_t op, uint32_t b1);
void DoReadBits(ScriptRun& run, uint32_t op, uint32_t b1);
void DoMakeHex(ScriptRun& run);
void DoFile(ScriptRun& run, uint32_t op);
void DoWrite(ScriptRun& run, uint32_t b1);
void DoNode(ScriptRun& run, uint32_t op);
void DoCloseNode(ScriptRun& run, int32_t kind);
NodeBuilder& Builder(ScriptRun& run);
uint32_t ArraySize(ScriptRun& run, Cell c);
Cell CreateObject(ScriptRun& run, uint32_t cls, Cell from);
void InitialiseCells(ScriptRun& run, CellVector& target, Cell init);
void FillFromPairs(ScriptRun& run, TableObject* t, Cell init);
Cell* MultiElement(ScriptRun& run, Cell array, const Cell* indexes, uint32_t count);
StructObject* StructOf(ScriptRun& run, Cell v);
Cell& StructFieldAt(ScriptRun& run, Cell v, uint32_t field);
bool CountEnter(ScriptRun& run);
bool CallMethod(ScriptRun& run, uint32_t argc, uint32_t name_index, uint32_t here);
uint32_t Resume(ScriptRun& run, uint32_t op);
// The interpreter loop that calls run.step_check before every instruction
// (vm_step_check.cpp); Interpret takes it when the hook is set.
void LoopCheckingSteps(ScriptRun& run);
// The interpreter loop that checks each local displacement against the frame
// (vm_checked_locals.cpp); Interpret takes it for blocks Validate could not
// prove (CompiledUnit::locals_proven).
void LoopCheckingLocals(ScriptRun& run);

inline const TypeOps& Ops(Cell v) {
  return kTypeOps[v.type];
}

}  // namespace vm_detail
}  // namespace bl::script
