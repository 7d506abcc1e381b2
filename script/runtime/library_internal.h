// Shared by the files of the built-in library: the per-run state, argument
// helpers and the native functions of both tables.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "script/runtime/library.h"
#include "script/runtime/runtime.h"
#include "script/runtime/unit.h"
#include "script/runtime/vm.h"

namespace bl {
class RegexProgram;
}
namespace bl::script {

// What the library keeps for one run; its cells are roots of the collector.
struct LibraryState : RootProvider {
  explicit LibraryState(ScriptRuntime& runtime) : rt(runtime) { rt.AddRoots(this); }
  ~LibraryState() override { rt.RemoveRoots(this); }
  LibraryState(const LibraryState&) = delete;
  LibraryState& operator=(const LibraryState&) = delete;
  void MarkRoots(ScriptRuntime& runtime) override {
    runtime.MarkCell(output);
    runtime.MarkCell(bitstream);
  }

  ScriptRuntime& rt;
  Cell output = kNullCell;     // SetOutput's file object, or null
  Cell bitstream = kNullCell;  // SetBitstreamDescriptor's bs_desc, or null
  uint32_t seed = 1;           // srand / rand
};
LibraryState& State(ScriptRun& run);

// A string argument's bytes; else the role message ("%s cannot be type '%s'").
std::string_view StringArgument(ScriptRun& run, Cell v, const char* role);
// The bytes of a string or hex value (patterns).
std::string PatternArgument(ScriptRun& run, Cell v, const char* role);
// The path of a string or of a file object.
std::string PathArgument(ScriptRun& run, Cell v, const char* role);
// The run's document view ("No file to read..." without one).
DataView& RunData(ScriptRun& run);
// A script-facing result of a 64-bit count or offset: int when it fits.
Cell NumberCell(ScriptRun& run, int64_t v);

// "file" objects (library_files.cpp).
bool IsOpenFile(ScriptRuntime& rt, Cell v);
DataView* FileView(ScriptRun& run, Cell file);
bool* FileBigEndian(ScriptRun& run, Cell file);
std::string FilePath(ScriptRun& run, Cell file);
Cell NewBitstreamDescriptor(ScriptRun& run);
const RegexProgram& RegexArgument(ScriptRun& run, Cell v);

void RegisterLibraryClasses();

#define BL_DECLARE_BUILTIN(name, argc, doc, fn) void fn(ScriptRun& run, Args args);
BL_CORE_BUILTINS(BL_DECLARE_BUILTIN)
BL_INTERFACE_BUILTINS(BL_DECLARE_BUILTIN)
#undef BL_DECLARE_BUILTIN

}  // namespace bl::script
