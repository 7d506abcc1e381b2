#include "platform/replace.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/file.h"

namespace bl::platform {
namespace {

std::string FolderOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

}  // namespace

bool FlushFile(int fd, int* error) {
  if (testing::WriteFails(error)) return false;
  if (::fsync(fd) == 0) return true;
  if (error) *error = errno;
  return false;
}

namespace {

// A failure of one attribute that the system may refuse for reasons that do
// not matter to the copy (a name space the user may not write, or a file
// system without it).
bool Tolerated(int e) {
  return e == EPERM || e == ENOTSUP || e == EOPNOTSUPP || e == EACCES;
}

}  // namespace

bool CopyFileMetadata(const std::string& from, int fd, int* error) {
  struct stat info;
  if (::stat(from.c_str(), &info) != 0) {
    if (error) *error = errno;
    return false;
  }
  // Owner first: changing it clears the set-id bits that the mode brings back.
  if (::fchown(fd, info.st_uid, info.st_gid) != 0) {
    if (::fchown(fd, static_cast<uid_t>(-1), info.st_gid) != 0 && !Tolerated(errno)) {
      if (error) *error = errno;
      return false;
    }
  }
  if (::fchmod(fd, info.st_mode & 07777) != 0) {
    if (error) *error = errno;
    return false;
  }
  // Extended attributes, ACLs among them (system.posix_acl_*).
  ssize_t n = ::listxattr(from.c_str(), nullptr, 0);
  if (n <= 0) return true;
  std::vector<char> names(static_cast<size_t>(n));
  n = ::listxattr(from.c_str(), names.data(), names.size());
  if (n <= 0) return true;
  std::vector<char> value;
  for (ssize_t at = 0; at < n;) {
    const char* name = names.data() + at;
    at += static_cast<ssize_t>(std::strlen(name)) + 1;
    ssize_t k = ::getxattr(from.c_str(), name, nullptr, 0);
    if (k < 0) continue;
    value.resize(static_cast<size_t>(k) + 1);
    k = ::getxattr(from.c_str(), name, value.data(), value.size());
    if (k < 0) continue;
    if (::fsetxattr(fd, name, value.data(), static_cast<size_t>(k), 0) != 0 && !Tolerated(errno)) {
      if (error) *error = errno;
      return false;
    }
  }
  return true;
}

bool ReplaceFileAtomically(const std::string& source, const std::string& target, int* error) {
  if (PathExists(target)) {
    const int fd = ::open(source.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
      if (error) *error = errno;
      return false;
    }
    const bool copied = CopyFileMetadata(target, fd, error);
    ::close(fd);
    if (!copied) return false;
  }
  if (::rename(source.c_str(), target.c_str()) != 0) {
    if (error) *error = errno;
    return false;
  }
  // Make the rename itself durable; a folder that cannot be flushed does not
  // undo the replacement.
  const int dir = ::open(FolderOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return true;
}

std::string ResolvePath(const std::string& path) {
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (!resolved) return path;
  std::string out(resolved);
  std::free(resolved);
  return out;
}

FileHandle CreateSaveTemporary(const std::string& path, std::string* name, int* error) {
  for (int n = 0;; ++n) {
    std::string candidate = path + ".tmp" + std::to_string(n);
    int fd;
    do {
      fd = ::open(candidate.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      if (error) *error = errno;
      return FileHandle();
    }
    ::flock(fd, LOCK_EX | LOCK_NB);
    *name = std::move(candidate);
    return FileHandle(fd);
  }
}

int RemoveStaleTemporaries(const std::string& path) {
  // Saves take the first free number, so leftovers lie at the start: the
  // names are tried until a few in a row are free (no folder scan, which
  // would cost every open in a big folder).
  constexpr int kFreeInARow = 4;
  constexpr int kMostNames = 1024;
  int removed = 0;
  for (int n = 0, free = 0; free < kFreeInARow && n < kMostNames; ++n) {
    const std::string name = path + ".tmp" + std::to_string(n);
    const int fd = ::open(name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
      free = errno == ENOENT ? free + 1 : 0;
      continue;
    }
    free = 0;
    struct stat info;
    // A save in progress holds the lock; a killed one left it free.
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::geteuid() &&
        ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
      struct stat now;
      // Still the same file under that name: remove it.
      if (::lstat(name.c_str(), &now) == 0 && now.st_ino == info.st_ino &&
          now.st_dev == info.st_dev && ::unlink(name.c_str()) == 0) {
        ++removed;
      }
    }
    ::close(fd);
  }
  return removed;
}

uint32_t LinkCount(const std::string& path) {
  struct stat info;
  if (::stat(path.c_str(), &info) != 0) return 0;
  return static_cast<uint32_t>(info.st_nlink);
}

namespace {
FileStamp StampOf(const struct stat& info) {
  FileStamp s;
  s.device = static_cast<uint64_t>(info.st_dev);
  s.inode = static_cast<uint64_t>(info.st_ino);
  s.size = static_cast<uint64_t>(info.st_size);
  s.mtime_ns = static_cast<int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
  s.exists = true;
  return s;
}
}  // namespace

FileStamp StampOfPath(const std::string& path) {
  struct stat info;
  if (::stat(path.c_str(), &info) != 0) return FileStamp();
  return StampOf(info);
}

FileStamp StampOfFile(int fd) {
  struct stat info;
  if (::fstat(fd, &info) != 0) return FileStamp();
  return StampOf(info);
}

bool IsUnlinked(int fd) {
  struct stat info;
  return ::fstat(fd, &info) == 0 && info.st_nlink == 0;
}

RangeCopy CopyFileRange(int from, uint64_t from_position, int to, uint64_t to_position,
                        uint64_t count, int* error) {
  if (testing::WriteFails(error)) return RangeCopy::kFailed;
  off_t in = static_cast<off_t>(from_position);
  off_t out = static_cast<off_t>(to_position);
  bool any = false;
  while (count > 0) {
    const size_t chunk = static_cast<size_t>(std::min<uint64_t>(count, uint64_t{1} << 30));
    const ssize_t n = ::copy_file_range(from, &in, to, &out, chunk, 0);
    if (n < 0) {
      const int e = errno;
      if (e == EINTR) continue;
      if (!any && (e == ENOSYS || e == EXDEV || e == EINVAL || e == EOPNOTSUPP || e == EBADF ||
                   e == ENOTSUP)) {
        return RangeCopy::kUnsupported;
      }
      if (error) *error = e;
      return RangeCopy::kFailed;
    }
    if (n == 0) {
      if (error) *error = 0;  // the source ended early
      return RangeCopy::kFailed;
    }
    any = true;
    count -= static_cast<uint64_t>(n);
  }
  return RangeCopy::kDone;
}

void StartWriteback(int fd, uint64_t position, uint64_t count) {
  ::sync_file_range(fd, static_cast<off_t>(position), static_cast<off_t>(count),
                    SYNC_FILE_RANGE_WRITE);
}

void CloseInBackground(int fd) {
  const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (copy < 0) return;
  try {
    std::thread([copy] { ::close(copy); }).detach();
  } catch (const std::system_error&) {
    ::close(copy);
  }
}

bool SameFile(const std::string& a, const std::string& b) {
  struct stat sa, sb;
  if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

int FileMode(const std::string& path) {
  struct stat info;
  if (::stat(path.c_str(), &info) != 0) return -1;
  return static_cast<int>(info.st_mode & 07777);
}

uint64_t FileIdentity(const std::string& path) {
  struct stat info;
  if (::stat(path.c_str(), &info) != 0) return 0;
  return static_cast<uint64_t>(info.st_ino);
}

}  // namespace bl::platform
