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

// Copies count bytes between two files inside the system (no copy through
// this process).  kUnsupported: the system cannot do it for these files (the
// caller copies by reading and writing); kFailed: *error holds the reason.
enum class RangeCopy { kDone, kUnsupported, kFailed };
RangeCopy CopyFileRange(int from, uint64_t from_position, int to, uint64_t to_position,
                        uint64_t count, int* error);

// Starts writing a range of a file to the device without waiting, so that a
// later FlushFile has less left to do.
void StartWriteback(int fd, uint64_t position, uint64_t count);

// Lets the last close of a file happen on a thread of its own: fd is
// duplicated here, so the caller closes its own handle at once and the
// duplicate's close (which frees the pages and blocks of a file that no
// longer has a name) runs off the caller's path.  Nothing is reported; when
// no thread can be started the duplicate is closed at once.
void CloseInBackground(int fd);

// True when both paths name the same existing file.
bool SameFile(const std::string& a, const std::string& b);

// The permission bits of a file (tests); -1 when it cannot be read.
int FileMode(const std::string& path);
// The file's identity on its device (its inode); 0 when there is no file.
uint64_t FileIdentity(const std::string& path);

}  // namespace bl::platform
