// Starting a program with posix_spawn: the child processes of process.h and
// the helper of helper_process.h share it.
#pragma once

#include <spawn.h>
#include <sys/types.h>

#include <string>
#include <vector>

namespace bl::platform {

// Starts the program at argv[0] with argv and this process's environment,
// applying `actions` (which it destroys).  Answers 0 with the child's id in
// *pid, or the error number.
int SpawnProgram(const std::vector<std::string>& argv, posix_spawn_file_actions_t* actions,
                 pid_t* pid);

}  // namespace bl::platform
