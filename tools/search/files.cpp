#include "tools/search/files.h"

#include "base/cancel.h"
#include "base/chars.h"
#include "base/error.h"
#include "bytestore/document.h"
#include "bytestore/storage.h"
#include "platform/directory.h"
#include "platform/file.h"

namespace bl::search {
namespace {

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

const char* SkipNote(platform::EntryType type) {
  switch (type) {
    case platform::EntryType::kFifo:
      return "a pipe, not searched";
    case platform::EntryType::kDevice:
      return "a device, not searched";
    case platform::EntryType::kSocket:
      return "a socket, not searched";
    case platform::EntryType::kSymlink:
      return "a link, not followed";
    default:
      return "not a file, not searched";
  }
}

class Walk {
 public:
  Walk(const FileSearchOptions& options, const Matcher& matcher, const FileSearchEvents& events)
      : options_(options),
        matcher_(matcher),
        events_(events),
        include_(SplitNamePatterns(options.include)),
        exclude_(SplitNamePatterns(options.exclude)) {
    if (include_.empty()) include_.push_back("*");
  }

  // False once cancelled.
  bool Folder(const std::string& folder) {
    std::vector<platform::DirectoryEntry> entries;
    int error = 0;
    if (!platform::ListDirectory(folder, &entries, &error)) {
      Note(folder, platform::ErrorText(error));
      return true;
    }
    for (const platform::DirectoryEntry& e : entries) {
      if (CancelRequest().IsSet()) return false;
      const std::string path = folder + (folder.ends_with('/') ? "" : "/") + e.name;
      if (e.type == platform::EntryType::kDirectory) {
        if (options_.subfolders && !Folder(path)) return false;
        continue;
      }
      if (!Wanted(e.name)) continue;
      if (e.type != platform::EntryType::kRegular) {
        Note(path, SkipNote(e.type));
        continue;
      }
      if (events_.progress) events_.progress(folder, e.name);
      if (!File(path)) return false;
    }
    return true;
  }

 private:
  bool Wanted(const std::string& name) const {
    bool in = false;
    for (const std::string& p : include_) in = in || NameMatches(p, name);
    if (!in) return false;
    for (const std::string& p : exclude_) {
      if (NameMatches(p, name)) return false;
    }
    return true;
  }

  bool File(const std::string& path) {
    ResultList results;
    std::string message;
    ScanStatus status;
    const bool opened = Guard(
        [&] {
          DocumentRef doc = CreateDocument(OpenFileStorage(path, false));
          status = FindAll(*doc, matcher_, 0, doc->GetSize(), results);
        },
        &message);
    if (CancelRequest().IsSet()) return false;
    if (!opened) {
      Note(path, message);
      return true;
    }
    if (status.failed) Note(path, status.error);
    if (!results.empty() && events_.group) events_.group(path, std::move(results));
    return true;
  }

  void Note(const std::string& path, const std::string& note) {
    if (events_.note) events_.note(path, note);
  }

  const FileSearchOptions& options_;
  const Matcher& matcher_;
  const FileSearchEvents& events_;
  std::vector<std::string> include_;
  std::vector<std::string> exclude_;
};

}  // namespace

bool NameMatches(std::string_view pattern, std::string_view name) {
  // Iterative matching with one backtrack point: the last "*".
  size_t p = 0, n = 0, star = std::string_view::npos, resume = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = n;
    } else if (p < pattern.size() &&
               (pattern[p] == '?' || FoldUpper(static_cast<unsigned char>(pattern[p])) ==
                                         FoldUpper(static_cast<unsigned char>(name[n])))) {
      ++p;
      ++n;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      n = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

std::vector<std::string> SplitNamePatterns(std::string_view list) {
  std::vector<std::string> out;
  while (!list.empty()) {
    const size_t semi = list.find(';');
    const std::string_view item = Trim(list.substr(0, semi));
    if (!item.empty()) out.emplace_back(item);
    if (semi == std::string_view::npos) break;
    list.remove_prefix(semi + 1);
  }
  return out;
}

FileSearchEnd FindInFiles(const FileSearchOptions& options, const Matcher& matcher,
                          const FileSearchEvents& events) {
  if (options.folder.empty() || !platform::IsDirectory(options.folder)) {
    return FileSearchEnd::kNoFolder;
  }
  Walk walk(options, matcher, events);
  return walk.Folder(options.folder) && !CancelRequest().IsSet() ? FileSearchEnd::kDone
                                                                 : FileSearchEnd::kCancelled;
}

}  // namespace bl::search
