#include "script/compiler/script_table.h"

#include <set>

#include "base/error.h"
#include "base/format.h"
#include "platform/atomic_file.h"
#include "platform/dir.h"
#include "script/compiler/compilation.h"
#include "script/lexer/lexer.h"
#include "script/runtime/classes.h"
#include "script/runtime/value.h"

namespace bl::script {
namespace {

bool IsAttributeName(std::string_view name) {
  for (const char* a : kAttributeNames) {
    if (name == a) return true;
  }
  return false;
}

std::string FileNamePart(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string FolderPath(const ScriptFolders& folders, const std::string& entry) {
  return entry.empty() ? folders.base : folders.base + "/" + entry.substr(0, 63);
}

}  // namespace

void ScanTypeBlocks(const std::string& path, const TypeBlockHandler& handler) {
  const std::string name = FileNamePart(path);
  ScriptLexer lexer(nullptr, nullptr, 0);
  try {
    lexer.OpenFile(path);
    if (lexer.is_token_stream()) return;
    const uint8_t* first = nullptr;
    lexer.Next();
    while (lexer.kind() != tok::kEnd) {
      if (lexer.kind() != tok::kAt) {
        lexer.Next();
        continue;
      }
      lexer.Next();
      if (lexer.kind() != tok::kIdentifier || !IsAttributeName(lexer.token().text.view())) continue;
      const bool is_type = lexer.token().text.view() == "type";
      lexer.Next();
      if (!is_type || lexer.kind() != tok::kLBrace) continue;
      // The block: from the first token after "{" up to the matching "}".
      first = lexer.Mark().cursor;
      int depth = 1;
      const uint8_t* end = first;
      while (depth > 0) {
        end = lexer.Mark().cursor;
        lexer.Next();
        if (lexer.kind() == tok::kEnd) RaiseText("unexpected end of file.");
        if (lexer.kind() == tok::kLBrace) ++depth;
        if (lexer.kind() == tok::kRBrace) --depth;
      }
      if (end > first) {
        handler(name, std::string_view(reinterpret_cast<const char*>(first),
                                       static_cast<size_t>(end - first)));
      }
      lexer.Next();
    }
  } catch (const CompileError&) {
    throw;
  } catch (const Error& e) {
    throw CompileError(e.message(), path, lexer.line());
  }
}

ScriptFolders ScriptFoldersOf(const std::string& scripts_folder) {
  ScriptFolders folders;
  folders.base = scripts_folder;
  std::vector<platform::DirEntry> entries;
  int error = 0;
  if (platform::ListFolder(scripts_folder, &entries, &error)) {
    for (const platform::DirEntry& e : entries) {
      if (e.directory) folders.entries.push_back(e.name.substr(0, 63));
    }
  }
  return folders;
}

std::vector<std::string> ListScriptFiles(const ScriptFolders& folders) {
  std::vector<std::string> files;
  std::set<std::string> names_seen;
  auto add = [&](const std::string& folder, bool yield_to_seen) {
    std::vector<platform::DirEntry> names;
    int error = 0;
    if (!platform::ListFolder(folder, &names, &error)) return;
    for (const platform::DirEntry& e : names) {
      if (e.directory || !WildMatch(e.name, kScriptPattern)) continue;
      if (yield_to_seen && names_seen.count(e.name)) continue;
      if (!yield_to_seen) names_seen.insert(e.name);
      files.push_back(folder + "/" + e.name);
    }
  };
  for (const std::string& entry : folders.entries) add(FolderPath(folders, entry), false);
  for (const std::string& folder : folders.also) add(folder, true);
  return files;
}

std::string ScriptTablePath(const ScriptFolders& folders) {
  return folders.base + "/" + kScriptTableName;
}

bool CheckScriptTable(const ScriptFolders& folders) {
  int64_t table_time = 0;
  if (!platform::ModifiedTime(ScriptTablePath(folders), &table_time)) return true;
  for (const std::string& file : ListScriptFiles(folders)) {
    int64_t t = 0;
    // Times are coarse (a clock tick): a script written in the table's tick
    // may be newer than it.
    if (platform::ModifiedTime(file, &t) && t >= table_time) return true;
  }
  return false;
}

std::string ScriptTableText(const ScriptFolders& folders, const std::string& stamp) {
  std::string out = "\n// Auto generated.\n// Do not edit.\n// " + stamp + "\n\n";
  out += "const g_hex_table = table {\n";
  for (const std::string& file : ListScriptFiles(folders)) {
    ScanTypeBlocks(file, [&](std::string_view name, std::string_view text) {
      out += "\"";
      out += name;
      out += "\": proc { ";
      out += text;
      out += " };\n";
    });
  }
  out += "};\n";
  return out;
}

std::string BuildScriptTable(const ScriptFolders& folders) {
  const std::string text = ScriptTableText(folders, platform::LocalLongDateTime());
  const std::string path = ScriptTablePath(folders);
  std::string reason;
  if (!platform::WriteFileAtomically(path, text.data(), text.size(), &reason)) {
    Raise("Cannot write \"%s\".\n%s", path.c_str(), reason.c_str());
  }
  return path;
}

}  // namespace bl::script
