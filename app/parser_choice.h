// Choosing how a file opens: "file_parser.ds" runs over the file and hands
// back a text such as "hex:png.ds" (the mode, then the parser script), read
// by the rules below.  The user's own "file_parser.ds" in the state folder
// wins over the bundled one in the program folder.  The script returns its
// text from its top level (`return "hex:" + name;`); the generated script
// table ("file_table.ds" in the scripts folder) is rebuilt when a script
// changed and found by `import "file_table.ds";`.
//
// A missing, failing or slow parser script gives the default ("hex", no
// script): each choice runs under a time budget and a step-free watchdog.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "script/lexer/source_units.h"

namespace bl {

inline constexpr char kParserChoiceScript[] = "file_parser.ds";
inline constexpr size_t kMaxChoiceText = 63;

struct ParserChoice {
  std::string text;    // the script's result as read (at most 63 characters)
  std::string mode;    // "hex" by default
  std::string script;  // the parser script's name, or empty
};

// The rules of a result text: empty or "null" is "hex" without a script;
// the mode is the part before the first ":", the script the part after it.
ParserChoice ReadChoiceText(std::string_view text);

struct ParserChoiceSettings {
  std::string scripts_folder;  // holds file_table.ds; its sub-folders hold the scripts
  // Folders of bundled scripts that follow the scripts folder's own (the
  // program folder's scripts/ sub-folders for the default scripts folder).
  std::vector<std::string> bundled_folders;
  std::string state_folder;    // the user's file_parser.ds
  std::string program_folder;  // the bundled file_parser.ds and scripts
  uint32_t time_budget_ms = 2000;
};

// The scripts folder of the state folder ("<state>/scripts").
std::string DefaultScriptsFolder(const std::string& state_folder);

// The program's own folders, with `scripts_folder` (when not empty) in
// place of the default scripts folder.
ParserChoiceSettings AppChoiceSettings(const std::string& scripts_folder);

class ParserChooser {
 public:
  explicit ParserChooser(ParserChoiceSettings settings);
  ~ParserChooser();
  ParserChooser(const ParserChooser&) = delete;
  ParserChooser& operator=(const ParserChooser&) = delete;

  // Runs the choice over a file; never raises.  `report` (when given)
  // receives what went wrong when the default was chosen.
  ParserChoice Choose(const std::string& path, std::string* report = nullptr);

  // The path of a parser script named by a choice: the first folder of the
  // list that has it, else the program folder; empty when none has it.
  std::string FindScript(const std::string& name) const;

  // The file_parser.ds that runs (the user's, else the bundled one).
  std::string ChoiceScriptPath() const;

  const ScriptFolders& folders() const { return folders_; }

 private:
  struct Cache;
  ParserChoiceSettings settings_;
  ScriptFolders folders_;
  std::unique_ptr<Cache> cache_;
};

}  // namespace bl
