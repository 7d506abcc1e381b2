#include "script/runtime/run.h"

#include <algorithm>

#include "base/error.h"
#include "base/pool.h"

namespace bl::script {

ScriptRun::ScriptRun(ScriptRuntime& runtime, uint32_t stack_bytes) : rt(runtime) {
  uint32_t pages = (std::max<uint32_t>(stack_bytes, kPageBytes) + kPageBytes - 1) / kPageBytes;
  stack_bytes_ = (pages + 1) * kPageBytes;
  stack_ = std::make_unique<uint8_t[]>(stack_bytes_);
  vsp = reinterpret_cast<Cell*>(stack_base());
  rt.AddRoots(this);
}

ScriptRun::~ScriptRun() {
  while (try_chain) {
    TryRecord* t = try_chain;
    try_chain = t->previous;
    PoolDelete(t);
  }
  while (resume_chain) {
    ResumeRecord* r = resume_chain;
    resume_chain = r->previous;
    PoolDelete(r);
  }
  rt.RemoveRoots(this);
}

void ScriptRun::Push(Cell c) {
  if (reinterpret_cast<uint8_t*>(vsp - 1) < stack_limit()) RaiseText("Stack overflow");
  *--vsp = c;
}

void ScriptRun::PushResume(uint32_t resume_pc, uint32_t operand, Cell saved) {
  ResumeRecord* r = PoolNew<ResumeRecord>();
  r->previous = resume_chain;
  r->resume_pc = resume_pc;
  r->operand = operand;
  r->saved = saved;
  resume_chain = r;
}

void ScriptRun::MarkRoots(ScriptRuntime& runtime) {
  runtime.MarkCell(R);
  // The live stack: from VSP up through every frame, skipping the frame records.
  uint8_t* base = stack_base();
  uint8_t* p = reinterpret_cast<uint8_t*>(vsp);
  uint8_t* f = fp;
  while (f && f >= p && f < base) {
    for (Cell* c = reinterpret_cast<Cell*>(p); c < reinterpret_cast<Cell*>(f); ++c) {
      runtime.MarkCell(*c);
    }
    p = f + kFrameBytes;
    uint32_t prev = FrameAt(f)->previous;
    f = prev ? At(prev) : nullptr;
  }
  for (Cell* c = reinterpret_cast<Cell*>(p); c < reinterpret_cast<Cell*>(base); ++c) {
    runtime.MarkCell(*c);
  }
  for (ResumeRecord* r = resume_chain; r; r = r->previous) runtime.MarkCell(r->saved);
}

}  // namespace bl::script
