// The virtual machine: the interpreter loop, calls from native code and the
// run entry points.  The run context is in run.h.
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
#include "script/runtime/native_calls.h"
#include "script/runtime/node_builder.h"
#include "script/runtime/run.h"
#include "script/runtime/runtime.h"
#include "script/runtime/unit.h"
#include "script/runtime/value.h"

namespace bl::script {

// The interpreter loop, from run.pc until HALT or the outermost return.
void Interpret(ScriptRun& run);

// Runs one proc with no arguments under the run guard (see RunScript);
// static_link is a frame offset or 0.
void ExecuteProc(ScriptRun& run, uint32_t proc, uint32_t static_link = 0);

struct RunTarget {
  const char* name = nullptr;  // proc by name
  uint32_t descriptor = 0;     // flags & 0x7F == 16
  Cell value = kNullCell;      // flags & 0x7F == 8
};

// Runs a compiled unit over a document view.  Raises the run's error (after
// reporting it to run.output) when no handler took it.  A run stopped by
// its cancel flag returns normally with run.cancelled set.
void RunScript(ScriptRun& run, NodeBuilder* builder, CompiledUnit& unit, DataView* data,
               uint64_t range_start, uint64_t range_size, const RunTarget& target, uint32_t flags);

// The report text of the run's current error (without colours).
std::string FormatErrorReport(const RunError& error);
void ReportError(ScriptRun& run);

}  // namespace bl::script
