#include "platform/dir.h"

#include "platform/directory.h"

#include <dirent.h>
#include <locale.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <thread>

extern char** environ;

namespace bl::platform {

// The folder listing of directory.h, sorted by name, with links to folders
// counted as folders.
bool ListFolder(const std::string& path, std::vector<DirEntry>* entries, int* error) {
  entries->clear();
  std::vector<DirectoryEntry> listed;
  if (!ListDirectory(path, &listed, error)) return false;
  for (DirectoryEntry& e : listed) {
    const bool folder = e.type == EntryType::kDirectory ||
                        (e.type == EntryType::kSymlink && IsDirectory(path + "/" + e.name));
    entries->push_back(DirEntry{std::move(e.name), folder});
  }
  std::sort(entries->begin(), entries->end(),
            [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
  return true;
}

bool ModifiedTime(const std::string& path, int64_t* nanoseconds) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return false;
  *nanoseconds = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  return true;
}

void SleepMilliseconds(uint32_t ms) {
  timespec t{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000};
  while (nanosleep(&t, &t) != 0 && errno == EINTR) {
  }
}

uint64_t TickCountMilliseconds() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<uint64_t>(t.tv_sec) * 1000 + static_cast<uint64_t>(t.tv_nsec) / 1000000;
}

bool StartProgram(const std::string& program, const std::vector<std::string>& arguments, bool wait,
                  int* status, int* error) {
  std::vector<std::string> words;
  words.push_back(program);
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  pid_t pid;
  const int rc = posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ);
  if (rc != 0) {
    *error = rc;
    return false;
  }
  *status = 0;
  if (!wait) {
    // A thread of its own reaps the child when it ends.
    std::thread([pid] {
      int ignored;
      while (waitpid(pid, &ignored, 0) < 0 && errno == EINTR) {
      }
    }).detach();
    return true;
  }
  int raw = 0;
  while (waitpid(pid, &raw, 0) < 0) {
    if (errno != EINTR) {
      *error = errno;
      return false;
    }
  }
  *status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return true;
}

std::string LocalLongDateTime() {
  const time_t now = time(nullptr);
  tm local;
  localtime_r(&now, &local);
  locale_t user = newlocale(LC_TIME_MASK, "", static_cast<locale_t>(0));
  if (!user) user = newlocale(LC_TIME_MASK, "C", static_cast<locale_t>(0));
  char date[128] = "", clock[64] = "";
  strftime_l(date, sizeof date, "%A, %e %B %Y", &local, user);
  strftime_l(clock, sizeof clock, "%X", &local, user);
  if (user) freelocale(user);
  std::string text = date;
  // "%e" pads single-digit days with a blank.
  if (size_t p = text.find(",  "); p != std::string::npos) text.erase(p + 1, 1);
  return text + ", " + clock;
}

}  // namespace bl::platform
