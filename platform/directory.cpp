#include "platform/directory.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace bl::platform {
namespace {

EntryType TypeOfMode(mode_t mode) {
  if (S_ISREG(mode)) return EntryType::kRegular;
  if (S_ISDIR(mode)) return EntryType::kDirectory;
  if (S_ISLNK(mode)) return EntryType::kSymlink;
  if (S_ISFIFO(mode)) return EntryType::kFifo;
  if (S_ISBLK(mode) || S_ISCHR(mode)) return EntryType::kDevice;
  if (S_ISSOCK(mode)) return EntryType::kSocket;
  return EntryType::kOther;
}

EntryType TypeOfDirent(unsigned char type) {
  switch (type) {
    case DT_REG:
      return EntryType::kRegular;
    case DT_DIR:
      return EntryType::kDirectory;
    case DT_LNK:
      return EntryType::kSymlink;
    case DT_FIFO:
      return EntryType::kFifo;
    case DT_BLK:
    case DT_CHR:
      return EntryType::kDevice;
    case DT_SOCK:
      return EntryType::kSocket;
    default:
      return EntryType::kOther;
  }
}

}  // namespace

bool ListDirectory(const std::string& path, std::vector<DirectoryEntry>* entries, int* error) {
  entries->clear();
  DIR* dir = ::opendir(path.c_str());
  if (!dir) {
    if (error) *error = errno;
    return false;
  }
  while (struct dirent* entry = ::readdir(dir)) {
    const char* name = entry->d_name;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
    DirectoryEntry e;
    e.name = name;
    if (entry->d_type == DT_UNKNOWN) {
      struct stat st;
      e.type = ::fstatat(::dirfd(dir), name, &st, AT_SYMLINK_NOFOLLOW) == 0 ? TypeOfMode(st.st_mode)
                                                                            : EntryType::kOther;
    } else {
      e.type = TypeOfDirent(entry->d_type);
    }
    entries->push_back(std::move(e));
  }
  ::closedir(dir);
  return true;
}

bool IsDirectory(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace bl::platform
