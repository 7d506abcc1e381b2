// Folder listings for the tools that walk folder trees (find in files).
#pragma once

#include <string>
#include <vector>

namespace bl::platform {

enum class EntryType { kRegular, kDirectory, kSymlink, kFifo, kDevice, kSocket, kOther };

struct DirectoryEntry {
  std::string name;
  EntryType type = EntryType::kOther;
};

// The entries of a folder in the system's enumeration order, without "."
// and ".."; links are reported as links, not followed.  Answers false with
// the system's error code when the folder cannot be read.
bool ListDirectory(const std::string& path, std::vector<DirectoryEntry>* entries, int* error);

// True when the path names a folder (links followed).
bool IsDirectory(const std::string& path);

}  // namespace bl::platform
