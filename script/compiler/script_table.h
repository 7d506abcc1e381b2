// Type blocks and the generated script table.  A structure script may carry
// top-level "@type { ... }" blocks that say whether it fits a file; the scan
// pulls them out of every script of the script folders, and the table file
// "file_table.ds" in the scripts folder maps each script's file name to a
// proc made of its block:
//
//   const g_hex_table = table {
//   "png.ds": proc { return ReadString(0, 4) == "\x89PNG"; };
//   };
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "script/lexer/source_units.h"

namespace bl::script {

inline constexpr char kScriptTableName[] = "file_table.ds";
inline constexpr char kScriptPattern[] = "*.ds";

// Called once per non-empty type block with the script's file name (the
// part after the last "/") and the block's text.
using TypeBlockHandler = std::function<void(std::string_view file_name, std::string_view text)>;

// Scans a script's tokens for top-level type blocks.  Raises a CompileError
// with the lexer's message, or "unexpected end of file." for an unclosed
// block.  Scripts in the token-stream form carry no text and give none.
void ScanTypeBlocks(const std::string& path, const TypeBlockHandler& handler);

// The folder list of a scripts folder: its sub-folders, sorted by name.
ScriptFolders ScriptFoldersOf(const std::string& scripts_folder);

// The script files of the folder list, in list order and by name inside
// each folder (directories and names not matching "*.ds" left out).
std::vector<std::string> ListScriptFiles(const ScriptFolders& folders);

// True when the table file is missing or any script file is newer (or
// as new: file times are coarse).
bool CheckScriptTable(const ScriptFolders& folders);

// The table's text for the scripts of the folder list (`stamp` is the date
// and time line after "// ").
std::string ScriptTableText(const ScriptFolders& folders, const std::string& stamp);

// Writes the table file in one piece (atomically) and answers its path;
// raises the scan's messages or "Cannot write \"%s\"." with the reason.
std::string BuildScriptTable(const ScriptFolders& folders);

// The path of the table file of a folder list.
std::string ScriptTablePath(const ScriptFolders& folders);

}  // namespace bl::script
