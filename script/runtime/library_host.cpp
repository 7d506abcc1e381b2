// The interface table: each entry checks its arguments and hands the work
// to the run's ScriptHost (the window's or the command line's).
#include <string>
#include <vector>

#include "base/error.h"
#include "script/runtime/classes.h"
#include "script/runtime/host.h"
#include "script/runtime/library_internal.h"
#include "script/runtime/operators.h"

namespace bl::script {
namespace {

ScriptHost& Host(ScriptRun& run, const char* function) {
  if (!run.host) Raise("no user interface for %s()", function);
  return *run.host;
}

// A text argument: strings as they are, other values as print shows them.
std::string Text(ScriptRun& run, Cell v) {
  std::string text;
  if (!AppendText(run, v, &text)) text = run.rt.NameOf(v);
  return text;
}

uint32_t FlagsArgument(ScriptRun& run, Cell v) {
  return v.type == kNull ? 0u : static_cast<uint32_t>(SmallIntegerArgument(run, v, "param 2"));
}

void SetOptionalText(ScriptRun& run, const std::optional<std::string>& text) {
  run.R = text ? run.rt.NewString(*text) : kNullCell;
}

}  // namespace

// MessageBox(text, flags): the answer (1 OK, 2 Cancel, 6 Yes, 7 No, ...).
void BiMessageBox(ScriptRun& run, Args args) {
  const std::string text = Text(run, args[0]);
  run.R = Cell::Int(Host(run, "MessageBox").MessageBox(text, FlagsArgument(run, args[1])));
}

// GetInput(prompt, initial): the typed text, null when cancelled.
void BiGetInput(ScriptRun& run, Args args) {
  const std::string prompt = Text(run, args[0]);
  const std::string initial = args[1].type == kNull ? std::string() : Text(run, args[1]);
  SetOptionalText(run, Host(run, "GetInput").GetInput(prompt, initial));
}

// ShowResult(title, text, flags).
void BiShowResult(ScriptRun& run, Args args) {
  const std::string title = Text(run, args[0]);
  const std::string text = Text(run, args[1]);
  Host(run, "ShowResult").ShowResult(title, text, FlagsArgument(run, args[2]));
}

void BiGetOpenFileName(ScriptRun& run, Args args) {
  const std::string filter = args[0].type == kNull ? "" : Text(run, args[0]);
  SetOptionalText(run, Host(run, "GetOpenFileName").GetOpenFileName(filter));
}

void BiGetSaveFileName(ScriptRun& run, Args args) {
  const std::string filter = args[0].type == kNull ? "" : Text(run, args[0]);
  SetOptionalText(run, Host(run, "GetSaveFileName").GetSaveFileName(filter));
}

void BiBrowseForFolder(ScriptRun& run, Args args) {
  const std::string title = args[0].type == kNull ? "" : Text(run, args[0]);
  SetOptionalText(run, Host(run, "BrowseForFolder").BrowseForFolder(title));
}

void BiAppName(ScriptRun& run, Args) {
  run.R = run.rt.NewString(Host(run, "AppName").AppName());
}

// Run(program, arguments, wait): arguments is an array of texts, one text
// (one argument) or null; answers the exit status when waiting, else 0.
void BiRun(ScriptRun& run, Args args) {
  const std::string program(StringArgument(run, args[0], "param 1"));
  std::vector<std::string> arguments;
  if (auto* a = HandleAs<ArrayObject>(run.rt, args[1], kArrayClass)) {
    for (const Cell& c : a->items) arguments.push_back(Text(run, c));
  } else if (args[1].type != kNull) {
    arguments.push_back(Text(run, args[1]));
  }
  const bool wait = Truth(run.rt, args[2]);
  run.R = Cell::Int(Host(run, "Run").Run(program, arguments, wait));
}

void BiOpen(ScriptRun& run, Args args) {
  const std::string path = PathArgument(run, args[0], "param");
  run.R = Cell::Bool(Host(run, "Open").Open(path));
}

void BiClearOutput(ScriptRun& run, Args) {
  Host(run, "ClearOutput").ClearOutput();
}

void BiAppPath(ScriptRun& run, Args) {
  run.R = run.rt.NewString(Host(run, "AppPath").AppPath());
}

void BiTempPath(ScriptRun& run, Args) {
  run.R = run.rt.NewString(Host(run, "TempPath").TempPath());
}

}  // namespace bl::script
