// The folders the program uses: the program folder (the executable's folder,
// read-only files that ship), the state folder (everything the program
// writes) and the temporary folder inside it.
#pragma once

#include <string>

namespace bl::platform {

// The folder holding the running executable, without a trailing slash.
std::string ProgramFolder();
// $BYTELOOM_HOME, else $XDG_CONFIG_HOME/byteloom, else ~/.config/byteloom.
// Not created here.
std::string StateFolder();
// The state folder's "temp" folder, created (with the state folder) on demand.
// Answers an empty text when it cannot be created.
std::string TempFolder();
// The value of an environment variable, or an empty text.
std::string Environment(const char* name);
// Sets (or, with a null value, removes) an environment variable of this process.
void SetEnvironment(const char* name, const char* value);

}  // namespace bl::platform
