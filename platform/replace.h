// Replacing a file on disk safely: the new content is flushed to the device
// and then renamed over the old path in one step, so that the path always
// names either the old or the new file, never nothing.
#pragma once

#include <cstdint>
#include <string>

#include "platform/file.h"

namespace bl::platform {

// Writes the file's data and metadata to the device.
bool FlushFile(int fd, int* error);

// Gives source what target was (when target exists: owner and group where
// the system allows, permission bits, extended attributes and ACLs), renames
// source over target atomically and flushes the folder that holds them.
// The old file is never deleted first.
bool ReplaceFileAtomically(const std::string& source, const std::string& target, int* error);

// Gives the file open as fd the owner and group (where the system allows),
// the permission bits, extended attributes and ACLs of the file at from.
bool CopyFileMetadata(const std::string& from, int fd, int* error);

// The file a path leads to, every symbolic link resolved; the path itself
// when it leads nowhere.
std::string ResolvePath(const std::string& path);

// Creates the first free "PATH.tmpN" for a save: exclusively, never through
// a link, with mode 0600, and locked for as long as it is open, so that
// RemoveStaleTemporaries can tell it from one whose save was killed.
FileHandle CreateSaveTemporary(const std::string& path, std::string* name, int* error);
// Removes the "PATH.tmpN" files of saves that ended without finishing (no
// process holds their lock; only files of this user); answers how many.
int RemoveStaleTemporaries(const std::string& path);

// The number of names the file has (hard links); 0 when there is no file.
uint32_t LinkCount(const std::string& path);

// What tells whether another program changed a file: its device, inode,
// size and modification time.
struct FileStamp {
  uint64_t device = 0;
  uint64_t inode = 0;
  uint64_t size = 0;
  int64_t mtime_ns = 0;
  bool exists = false;
  bool operator==(const FileStamp&) const = default;
};
FileStamp StampOfPath(const std::string& path);
FileStamp StampOfFile(int fd);
// True when the open file no longer has a name (it was removed or replaced).
bool IsUnlinked(int fd);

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
