// Find in files: a folder walk that searches every file whose name fits the
// include patterns and none of the exclude patterns, each as a temporary
// read-only document, with find all.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/search/find.h"
#include "tools/search/matcher.h"

namespace bl::search {

// "*" (any run) and "?" (any one character) over the name; ASCII letters
// compare without regard to case, every other byte exactly.
bool NameMatches(std::string_view pattern, std::string_view name);
// A ";"-separated list of name patterns, blanks around each removed and
// empty entries dropped.
std::vector<std::string> SplitNamePatterns(std::string_view list);

struct FileSearchOptions {
  std::string folder;
  std::string include;  // empty means "*"
  std::string exclude;
  bool subfolders = true;
};

// What the walk tells its caller as it goes.
struct FileSearchEvents {
  // Before each file: its folder and name (the progress text).
  std::function<void(const std::string& folder, const std::string& name)> progress;
  // A file with matches: its path and results (one group of the find panel).
  std::function<void(const std::string& path, ResultList&& results)> group;
  // A file or folder that was skipped: its path and why.
  std::function<void(const std::string& path, const std::string& note)> note;
};

enum class FileSearchEnd { kDone, kCancelled, kNoFolder };

// Walks the folder depth first in enumeration order; a file that cannot be
// read and every special file (pipes, devices, sockets, links) is skipped
// with a note.  The cancel request (bl::CancelRequest) is tested between
// files and by every read.
FileSearchEnd FindInFiles(const FileSearchOptions& options, const Matcher& matcher,
                          const FileSearchEvents& events);

}  // namespace bl::search
