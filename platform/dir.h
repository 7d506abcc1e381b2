// Folders, file times, clocks and starting programs: what the scripts'
// file built-ins and the script table need of the system.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace bl::platform {

struct DirEntry {
  std::string name;  // without the folder
  bool directory = false;
};
// The entries of a folder without "." and "..", sorted by name; false with
// the system's code in *error when the folder cannot be read.
bool ListFolder(const std::string& path, std::vector<DirEntry>* entries, int* error);
// The last-write time in nanoseconds since 1970; false when the path has none.
bool ModifiedTime(const std::string& path, int64_t* nanoseconds);

void SleepMilliseconds(uint32_t ms);
// Milliseconds of a steady clock (the system's uptime).
uint64_t TickCountMilliseconds();

// Starts a program (found on PATH when the name has no "/") with its
// arguments and the inherited standard streams, without a shell.  With
// wait, *status is its exit status (-1 when a signal ended it).  False with
// the system's code in *error when it cannot be started.
bool StartProgram(const std::string& program, const std::vector<std::string>& arguments, bool wait,
                  int* status, int* error);

// The local date in the user's long date format, ", ", and the local time
// in the user's time format ("Friday, 25 December 2026, 01:02:03").
std::string LocalLongDateTime();

}  // namespace bl::platform
