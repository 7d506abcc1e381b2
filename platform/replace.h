// Replacing a file on disk safely: the new content is flushed to the device
// and then renamed over the old path in one step, so that the path always
// names either the old or the new file, never nothing.
#pragma once

#include <cstdint>
#include <string>

namespace bl::platform {

// Writes the file's data and metadata to the device.
bool FlushFile(int fd, int* error);

// Gives source the permission bits of target (when target exists), renames
// source over target atomically and flushes the folder that holds them.
// The old file is never deleted first.
bool ReplaceFileAtomically(const std::string& source, const std::string& target, int* error);

// True when both paths name the same existing file.
bool SameFile(const std::string& a, const std::string& b);

// The permission bits of a file (tests); -1 when it cannot be read.
int FileMode(const std::string& path);
// The file's identity on its device (its inode); 0 when there is no file.
uint64_t FileIdentity(const std::string& path);

}  // namespace bl::platform
