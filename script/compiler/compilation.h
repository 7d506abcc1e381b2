// The script compiler: turns the text of a structure script into a compiled
// unit of the virtual machine (instructions, constant and global cells, proc
// descriptors, switch tables and node declarations).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "script/lexer/source_units.h"
#include "script/runtime/unit.h"
#include "script/runtime/value.h"

namespace bl::script {

// Limits of one compilation.
inline constexpr int kMaxSyntaxLevels = 31;
inline constexpr int kMaxProcNesting = 7;
inline constexpr int kMaxDimensions = 4;
inline constexpr int kMaxArguments = 64;
inline constexpr int kMaxPendingOperands = 12;

struct CompileOptions {
  bool statement_mode = false;            // top-level statements run as a program
  uint32_t lexer_flags = 0;               // bit 0: long literals
  ScriptFolders folders;                  // import resolution
  std::vector<std::string> entry_points;  // procs that must be global and parameterless
  // Top-level variables of a program as locals of its top level (faster).
  // Chosen by the compiler when no proc reads them; callers leave it false.
  bool top_level_locals = false;
};

// A compiled script owns its unit, its field records and the extension
// libraries that its imports loaded.
struct CompiledScript {
  explicit CompiledScript(ScriptRuntime& rt) : unit(std::make_unique<CompiledUnit>(rt)) {}
  std::unique_ptr<CompiledUnit> unit;
  std::vector<std::string> files;
  bool statement_mode = false;
  uint32_t main_proc = 0;        // the top-level code (the root proc)
  ExtensionLibraries libraries;  // released last: after the unit
};

// A compilation error: the message with the file and line of the token at
// which the compiler stopped.  message() is "Error at FILE, line N\nTEXT".
class CompileError : public Error {
 public:
  CompileError(std::string text, std::string file, int line);
  // `positioned` replaces TEXT in message() when the two differ.
  CompileError(std::string text, std::string file, int line, const std::string& positioned);
  const std::string& text() const { return text_; }
  const std::string& file() const { return file_; }
  int line() const { return line_; }

 private:
  std::string text_;
  std::string file_;
  int line_;
};

// Compiles a text (a console line or a script held in memory) named `name`.
std::unique_ptr<CompiledScript> CompileScriptText(ScriptRuntime& rt, std::string_view text,
                                                  std::string_view name,
                                                  const CompileOptions& options);
// Compiles a script file (text or token-stream form) with its imports.
std::unique_ptr<CompiledScript> CompileScriptFile(ScriptRuntime& rt, const std::string& path,
                                                  const CompileOptions& options);

// The built-in functions that compiled scripts call by name (CALL_BUILTIN).
const std::vector<BuiltinEntry>& BuiltinTable();
int FindBuiltin(std::string_view name);
// Argument count of a built-in (-1: any).
int BuiltinArgCount(const BuiltinEntry& entry);

}  // namespace bl::script
