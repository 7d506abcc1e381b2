// The evaluation half of the calculator console: compile a line as a
// statement script named "calculator", run it, and format the result.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "script/lexer/source_units.h"

#include "script/runtime/runtime.h"
#include "script/runtime/vm.h"

namespace bl::script {

// The text that the console appends after the input: ">>> " and the result
// formatted by its type, then "\r\n"; or ">>> Error at line %d\n>>> " and
// the message.  Output that the script prints goes to `output`.
std::string EvaluateCalculatorLine(ScriptRuntime& rt, std::string_view text, ScriptOutput* output);

// The result register formatted by its type ("%d (0x%X)" for int, ...).  A
// double shows the shortest text that reads back as the same double.
std::string FormatCalculatorResult(ScriptRuntime& rt, Cell value);

// What an evaluation stopped by Cancel shows after the prompt.
inline constexpr std::string_view kCalculatorCancelled = "Cancelled by user.";

// The prelude that the first evaluation of a console runs first.
inline constexpr std::string_view kCalculatorPrelude = "import \"math.dll\"";

// One console's evaluations.  The first one runs the prelude; when the prelude
// loads, every later line is compiled with it in front (on the same line, so
// line numbers stay the user's), which keeps the mathematical functions
// visible; when it fails, its error is shown once and lines run without it.
class CalculatorSession {
 public:
  // folders: where the prelude's library is looked for (the program folder).
  CalculatorSession(ScriptRuntime& rt, ScriptFolders folders);

  // As EvaluateCalculatorLine; the first call's text starts with the
  // prelude's error report when the prelude failed.
  std::string Evaluate(std::string_view text, ScriptOutput* output);

  bool prelude_done() const { return prelude_done_; }
  bool prelude_loaded() const { return prelude_loaded_; }

  // Any thread: stops the evaluation that is running (its text then ends
  // with the cancel message); does nothing between evaluations.
  void Cancel();

 private:
  std::string Run(std::string_view text, std::string_view prefix, ScriptOutput* output);

  ScriptRuntime& rt_;
  std::mutex lock_;
  ScriptRun* running_ = nullptr;  // the run in progress, under lock_
  ScriptFolders folders_;
  bool prelude_done_ = false;
  bool prelude_loaded_ = false;
};

}  // namespace bl::script
