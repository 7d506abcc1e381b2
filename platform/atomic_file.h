// Writing a whole file so that a crash or a full disk never leaves a cut
// file: the bytes go to a temporary file in the same folder, which is flushed
// to disk and then renamed over the old file.  The old file's permission bits
// are kept.
#pragma once

#include <cstddef>
#include <string>

namespace bl::platform {

// Answers true when the file now holds exactly the bytes given; on failure
// the old file is left untouched, the temporary file removed, and *error
// (when given) holds the system's text.
bool WriteFileAtomically(const std::string& path, const void* data, size_t size,
                         std::string* error = nullptr);

// Reads a whole regular file.  Answers false (the system's code in *error)
// when it cannot be opened or read, when it is no regular file (a named pipe
// or a device: opening never waits, reading never runs without end), or
// when it holds more than max_size bytes (then nothing is kept).
bool ReadWholeFile(const std::string& path, std::string* out, size_t max_size,
                   int* error = nullptr);

// Creates a folder and its parents (mode 0700 for new ones); answers true
// when it exists afterwards.
bool MakeFolders(const std::string& path);

}  // namespace bl::platform
