// Where the shell finds its files.  The program folder holds what ships
// (strings.csv, the language files, bundled scripts); the state folder holds
// what the program writes (the ".config", ".history", ".bookmark" and
// ".icons" files and temp/).
#pragma once

#include <string>

namespace bl {

// The executable's folder; "../share/byteloom" beside it when the program is
// installed and that folder holds strings.csv.
std::string AppProgramFolder();
// $BYTELOOM_HOME, else $XDG_CONFIG_HOME/byteloom, else ~/.config/byteloom.
std::string AppStateFolder();

struct StateFiles {
  std::string config;    // the record file
  std::string history;   // the list file
  std::string bookmark;  // the bookmark file
  std::string icons;     // the toolbar image file
};
// "<folder>/<app name><extension>".
StateFiles StateFilePaths(const std::string& state_folder, const std::string& app_name);
// "<program folder>/<name>.csv".
std::string TextFilePath(const std::string& program_folder, const std::string& name);

}  // namespace bl
