#include "script/lexer/source_units.h"

#include <filesystem>
#include <system_error>

#include "base/error.h"
#include "base/trace.h"

namespace bl {

// ---------------------------------------------------------------------------
// Extension libraries

namespace {

void CloseLibrary(ExtensionLibraries::Library& library) {
  auto close = reinterpret_cast<BlExtensionCloseProc>(library.handle.Symbol("mclose"));
  if (close) close();
  library.handle.Close();
}

// The table handed to a library when the host has not set one: every
// service is absent.
const BlHostServices kNoServices = {sizeof(BlHostServices),
                                    BL_EXTENSION_VERSION,
                                    nullptr,
                                    nullptr,
                                    nullptr,
                                    nullptr,
                                    nullptr,
                                    nullptr,
                                    nullptr,
                                    nullptr,
                                    nullptr,
                                    nullptr,
                                    nullptr,
                                    nullptr};

}  // namespace

ExtensionLibraries& ExtensionLibraries::operator=(ExtensionLibraries&& other) noexcept {
  if (this != &other) {
    Release();
    libraries_ = std::move(other.libraries_);
    other.libraries_.clear();
  }
  return *this;
}

void ExtensionLibraries::Release() {
  while (!libraries_.empty()) {
    CloseLibrary(*libraries_.back());
    libraries_.pop_back();
  }
}

// ---------------------------------------------------------------------------
// Source units

SourceUnits::SourceUnits(uint32_t flags) : flags_(flags) {}

SourceUnits::~SourceUnits() {
  // Lexers first: they may point into the file list.
  lexers_.clear();
}

std::string SourceUnits::FolderOf(std::string_view path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string_view::npos) return {};
  return std::string(path.substr(0, slash + 1));
}

bool SourceUnits::IsLoaded(const std::string& path) const {
  auto it = import_names_.find(path);
  return it != import_names_.end() && it->second;
}

void SourceUnits::OpenMainFile(const std::string& path) {
  main_folder_ = FolderOf(path);
  has_main_folder_ = true;
  Import(std::string_view(path).substr(main_folder_.size()));
}

ScriptLexer& SourceUnits::OpenText(const char* text, int first_line) {
  auto lexer = std::make_unique<ScriptLexer>(this, current(), flags_);
  lexer->OpenText(text, first_line);
  lexers_.push_back(std::move(lexer));
  return *lexers_.back();
}

std::string SourceUnits::current_file() const {
  const ScriptLexer* lexer = current();
  return lexer ? lexer->file_name() : std::string();
}

int SourceUnits::current_line() const {
  const ScriptLexer* lexer = current();
  return lexer ? lexer->line() : 0;
}

int SourceUnits::PopUnit() {
  if (lexers_.empty()) return 0;
  const ScriptLexer& lexer = *lexers_.back();
  int lines = lexer.line_counter() - lexer.first_line() + 1;
  lexers_.pop_back();
  return lines;
}

// Candidates: the importing unit's folder joined with the name, then each
// script folder.  A library candidate also exists under its ".so" name.
std::string SourceUnits::Resolve(std::string_view name, bool library) const {
  auto exists = [library](const std::string& candidate) -> std::string {
    if (library) return platform::FindLibraryFile(candidate);
    std::error_code error;
    if (std::filesystem::is_regular_file(candidate, error)) return candidate;
    return {};
  };
  const ScriptLexer* importer = current();
  bool has_folder = false;
  std::string folder;
  if (importer && !importer->file_name().empty()) {
    folder = FolderOf(importer->file_name());
    has_folder = true;
  } else if (has_main_folder_) {
    folder = main_folder_;
    has_folder = true;
  }
  if (has_folder) {
    std::string found = exists(folder + std::string(name));
    if (!found.empty()) return found;
  }
  if (!folders_.base.empty()) {
    for (const std::string& entry : folders_.entries) {
      std::string sub = entry.substr(0, 63);
      std::string candidate = folders_.base + "/";
      if (!sub.empty()) candidate += sub + "/";
      candidate += name;
      std::string found = exists(candidate);
      if (!found.empty()) return found;
    }
  }
  for (const std::string& bundled : folders_.also) {
    std::string found = exists(bundled + "/" + std::string(name));
    if (!found.empty()) return found;
  }
  return {};
}

SourceUnits::ImportResult SourceUnits::Import(std::string_view name) {
  bool library = name.size() >= 5 && name.substr(name.size() - 4) == ".dll";
  // A zero byte cannot stand in a path (the string would be cut there).
  std::string path =
      name.find('\0') == std::string_view::npos ? Resolve(name, library) : std::string();
  if (path.empty()) Raise("'%s' not found", std::string(name).c_str());
  bool& loaded = import_names_[path];
  if (loaded) return ImportResult::kSkipped;
  loaded = true;
  if (library) {
    LoadLibrary(path);
    return ImportResult::kLibrary;
  }
  files_.push_back(path);
  auto lexer = std::make_unique<ScriptLexer>(this, current(), flags_);
  lexer->OpenFile(path);
  lexers_.push_back(std::move(lexer));
  return ImportResult::kScript;
}

void SourceUnits::LoadLibrary(const std::string& path) {
  auto library = std::make_unique<ExtensionLibraries::Library>();
  library->path = path;
  std::string error;
  library->handle = platform::DynamicLibrary::Open(path, &error);
  if (!library->handle) {
    Trace("%s: %s\n", path.c_str(), error.c_str());
    Raise("Cannot open %s", path.c_str());
  }
  auto open = reinterpret_cast<BlExtensionOpenProc>(library->handle.Symbol("mopen"));
  if (!open) Raise("%s is not correct", path.c_str());
  BlExtensionOpen record = {host_ ? host_ : &kNoServices, nullptr};
  if (open(&record) != 0 || !record.functions) Raise("open %s failed", path.c_str());
  try {
    for (const BlExtensionFunction* entry = record.functions; entry->code; ++entry) {
      if (!entry->name) Raise("%s is not correct", path.c_str());
      if (!functions_) continue;
      const char* first = functions_->DefineExtensionFunction(
          ExtensionFunction{entry->name, entry->kind, &library->path, entry});
      if (first) Raise("%s already defined at %s", entry->name, first);
    }
  } catch (...) {
    CloseLibrary(*library);
    throw;
  }
  libraries_.Add(std::move(library));
}

}  // namespace bl
