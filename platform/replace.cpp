#include "platform/replace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <system_error>
#include <thread>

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

bool ReplaceFileAtomically(const std::string& source, const std::string& target, int* error) {
  struct stat old_info;
  if (::stat(target.c_str(), &old_info) == 0) {
    if (::chmod(source.c_str(), old_info.st_mode & 07777) != 0) {
      if (error) *error = errno;
      return false;
    }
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
