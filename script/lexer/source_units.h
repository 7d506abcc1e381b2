// The source units of one compilation: the files read (in the order they
// were opened), the stack of lexers for imports, the table of import names
// (so that each path is read once) and the native extension libraries that
// an import of a ".dll" name loads.  The compilation context of the parser
// holds one SourceUnits.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/hash.h"
#include "platform/dynlib.h"
#include "script/extension.h"
#include "script/lexer/lexer.h"

namespace bl {

// One function that an extension library offers, as it is entered in the
// compilation's table of internal functions.
struct ExtensionFunction {
  std::string_view name;
  uint8_t kind;
  const std::string* library_path;   // lives as long as the loaded library
  const BlExtensionFunction* entry;  // the library's own entry (code, word)
};

// The registration side of extension libraries: the compilation's table of
// internal functions (built-ins and extension functions), implemented by
// the compiler and the runtime.
class FunctionRegistry {
 public:
  virtual ~FunctionRegistry() = default;
  // Enters the function.  When its name is already defined nothing is
  // entered and the answer is where it was defined first (a library path,
  // or "[system]" for a built-in); else null.
  virtual const char* DefineExtensionFunction(const ExtensionFunction& function) = 0;
};

// The loaded extension libraries.  Destroying the list (when the compiled
// script is released) calls each library's "mclose", if it has one, and
// unloads it, the last loaded first.
class ExtensionLibraries {
 public:
  struct Library {
    platform::DynamicLibrary handle;
    std::string path;
  };

  ExtensionLibraries() = default;
  ~ExtensionLibraries() { Release(); }
  ExtensionLibraries(ExtensionLibraries&&) noexcept = default;
  ExtensionLibraries& operator=(ExtensionLibraries&& other) noexcept;

  void Add(std::unique_ptr<Library> library) { libraries_.push_back(std::move(library)); }
  size_t size() const { return libraries_.size(); }
  const std::string& path(size_t i) const { return libraries_[i]->path; }
  void Release();

 private:
  std::vector<std::unique_ptr<Library>> libraries_;
};

// Where imports are looked up after the importing file's folder: for each
// entry S of `entries`, base/S/name (base/name when S is empty).
struct ScriptFolders {
  std::string base;
  std::vector<std::string> entries;  // sub-folders, up to 63 characters each
  // Whole folders searched after the entries (the program's bundled
  // scripts); a script there gives way to one of the same name in an entry.
  std::vector<std::string> also = {};
};

class SourceUnits {
 public:
  enum class ImportResult { kSkipped, kScript, kLibrary };

  explicit SourceUnits(uint32_t flags = 0);
  ~SourceUnits();
  SourceUnits(const SourceUnits&) = delete;
  SourceUnits& operator=(const SourceUnits&) = delete;

  void set_script_folders(ScriptFolders folders) { folders_ = std::move(folders); }
  void set_functions(FunctionRegistry* functions) { functions_ = functions; }
  void set_host_services(const BlHostServices* host) { host_ = host; }
  uint32_t flags() const { return flags_; }

  // Opens the main file as the first unit: its folder becomes the
  // compilation's folder and its name is imported from there.
  void OpenMainFile(const std::string& path);
  // Opens a text (for example a line of the calculator console) as a unit
  // without a file.  The text must outlive the compilation.
  ScriptLexer& OpenText(const char* text, int first_line = 0);

  // The `import` of a name: resolves it through the importing unit's
  // folder and the script folders ("'%s' not found" when nothing exists),
  // skips a path already read, loads a ".dll" library, or pushes a lexer on
  // the file.  The parser then reads the next token from current().
  ImportResult Import(std::string_view name);

  // The lexer of the unit being read (null when none).
  ScriptLexer* current() const { return lexers_.empty() ? nullptr : lexers_.back().get(); }
  size_t depth() const { return lexers_.size(); }
  // Where the current token stands, for the error reporter: the unit's file
  // name ("" for a text) and the token's line; "" and 0 when no unit is open.
  std::string current_file() const;
  int current_line() const;
  // Drops the current unit when it has reached its end and answers its line
  // count; the importing unit (if any) becomes current again.
  int PopUnit();

  // The files read, in the order in which they were opened.
  const std::deque<std::string>& files() const { return files_; }
  // The folder of the main file ("" when it has none), with its separator.
  const std::string& main_folder() const { return main_folder_; }
  // True when a resolved path is already marked as read in this compilation.
  bool IsLoaded(const std::string& path) const;

  // The loaded libraries; the compiled script takes them over so that they
  // stay loaded while it lives.
  ExtensionLibraries& libraries() { return libraries_; }
  ExtensionLibraries TakeLibraries() { return std::move(libraries_); }

  // The folder part of a path including its final separator, or "".
  static std::string FolderOf(std::string_view path);

 private:
  struct PathHash {
    size_t operator()(const std::string& s) const { return TextHash(s); }
  };

  std::string Resolve(std::string_view name, bool library) const;
  void LoadLibrary(const std::string& path);

  uint32_t flags_;
  std::vector<std::unique_ptr<ScriptLexer>> lexers_;
  std::deque<std::string> files_;
  std::unordered_map<std::string, bool, PathHash> import_names_;  // path -> loaded
  std::string main_folder_;
  bool has_main_folder_ = false;
  ScriptFolders folders_;
  FunctionRegistry* functions_ = nullptr;
  const BlHostServices* host_ = nullptr;
  ExtensionLibraries libraries_;
};

}  // namespace bl
