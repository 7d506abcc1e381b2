// Calls of script procs from native code: the handle classes, the built-ins
// and the machine's helpers call back into the interpreter through these
// (the machine, vm.cpp, implements them).
#pragma once

#include <cstdint>

#include "script/runtime/value.h"

namespace bl::script {

// Calls a proc value with arguments from native code and answers its result.
Cell CallProcValue(ScriptRun& run, Cell proc, const Cell* args, uint32_t argc);
// The same for the proc with an index of the run's unit.
Cell CallProcAt(ScriptRun& run, uint32_t proc, uint32_t static_link, const Cell* args,
                uint32_t argc);

}  // namespace bl::script
