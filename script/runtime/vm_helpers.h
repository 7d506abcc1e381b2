// The helpers of the interpreter loop: frames and locals, calls, errors and
// recovery, reads and node instructions, object creation.  They keep the loop's
// state in the run (vsp, fp, pc are synced before a call), and the loop in vm.cpp
// is their only caller.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "script/runtime/classes.h"
#include "script/runtime/operators.h"
#include "script/runtime/vm.h"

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
LocalBounds BoundsOf(ScriptRun& run);
void EnterProc(ScriptRun& run, uint32_t proc_index, uint32_t argc, uint32_t static_link,
               uint32_t call_pc, uint32_t return_pc);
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

inline const TypeOps& Ops(Cell v) {
  return kTypeOps[v.type];
}

}  // namespace vm_detail
}  // namespace bl::script
