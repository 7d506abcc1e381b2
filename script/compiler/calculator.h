// The evaluation half of the calculator console: compile a line as a
// statement script named "calculator", run it, and format the result.
#pragma once

#include <string>
#include <string_view>

#include "script/runtime/runtime.h"
#include "script/runtime/vm.h"

namespace bl::script {

// The text that the console appends after the input: ">>> " and the result
// formatted by its type, then "\r\n"; or ">>> Error at line %d\n>>> " and
// the message.  Output that the script prints goes to `output`.
std::string EvaluateCalculatorLine(ScriptRuntime& rt, std::string_view text, ScriptOutput* output);

// The result register formatted by its type ("%d (0x%X)" for int, ...).
std::string FormatCalculatorResult(ScriptRuntime& rt, Cell value);

}  // namespace bl::script
