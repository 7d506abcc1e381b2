#include "platform/file.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace bl::platform {

void FileHandle::Close() {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
}

FileHandle OpenFile(const std::string& path, bool write, int* error) {
  // Without O_NONBLOCK, opening a named pipe would wait for a writer.
  int fd;
  do {
    fd = ::open(path.c_str(), (write ? O_RDWR : O_RDONLY) | O_CLOEXEC | O_NONBLOCK);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    if (error) *error = errno;
    return FileHandle();
  }
  FileHandle file(fd);
  struct stat st;
  if (::fstat(fd, &st) == 0 && (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode))) {
    if (error) *error = ENXIO;  // pipes and sockets have no positions to read
    return FileHandle();
  }
  int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return file;
}

FileHandle CreateFile(const std::string& path, int* error) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0 && error) *error = errno;
  return FileHandle(fd);
}

FileHandle CreateNewFile(const std::string& path, int mode, int* error) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                static_cast<mode_t>(mode));
  } while (fd < 0 && errno == EINTR);
  if (fd < 0 && error) *error = errno;
  return FileHandle(fd);
}

bool ReadAt(int fd, uint64_t position, void* buffer, size_t count, int* error) {
  auto* out = static_cast<char*>(buffer);
  while (count > 0) {
    ssize_t n = ::pread(fd, out, count, static_cast<off_t>(position));
    if (n < 0) {
      if (errno == EINTR) continue;
      if (error) *error = errno;
      return false;
    }
    if (n == 0) {
      if (error) *error = 0;
      return false;
    }
    out += n;
    count -= static_cast<size_t>(n);
    position += static_cast<uint64_t>(n);
  }
  return true;
}

namespace testing {
namespace {
std::atomic<int64_t> g_writes_left{-1};
std::atomic<int> g_write_error{0};
}  // namespace

void FailWritesAfter(int64_t after, int error) {
  g_write_error.store(error);
  g_writes_left.store(after < 0 ? -1 : after);
}

bool WriteFails(int* error) {
  int64_t left = g_writes_left.load(std::memory_order_relaxed);
  if (left < 0) return false;
  while (left > 0 && !g_writes_left.compare_exchange_weak(left, left - 1)) {
  }
  if (left > 0) return false;
  if (error) *error = g_write_error.load();
  return true;
}
}  // namespace testing

bool WriteAt(int fd, uint64_t position, const void* data, size_t count, int* error) {
  if (testing::WriteFails(error)) return false;
  const auto* in = static_cast<const char*>(data);
  while (count > 0) {
    ssize_t n = ::pwrite(fd, in, count, static_cast<off_t>(position));
    if (n < 0) {
      if (errno == EINTR) continue;
      if (error) *error = errno;
      return false;
    }
    if (n == 0) {
      if (error) *error = ENOSPC;
      return false;
    }
    in += n;
    count -= static_cast<size_t>(n);
    position += static_cast<uint64_t>(n);
  }
  return true;
}

bool Truncate(int fd, uint64_t size, int* error) {
  if (size > static_cast<uint64_t>(INT64_MAX)) {
    if (error) *error = EFBIG;
    return false;
  }
  if (testing::WriteFails(error)) return false;
  int r;
  do {
    r = ::ftruncate(fd, static_cast<off_t>(size));
  } while (r < 0 && errno == EINTR);
  if (r < 0 && error) *error = errno;
  return r == 0;
}

static void FillInfo(int fd, const struct stat& st, FileInfo* info) {
  info->size = static_cast<uint64_t>(st.st_size);
  if (S_ISREG(st.st_mode)) {
    info->type = FileType::kRegular;
  } else if (S_ISDIR(st.st_mode)) {
    info->type = FileType::kDirectory;
  } else if (S_ISBLK(st.st_mode)) {
    info->type = FileType::kBlockDevice;
    uint64_t bytes = 0;
    if (fd >= 0 && ::ioctl(fd, BLKGETSIZE64, &bytes) == 0) info->size = bytes;
  } else if (S_ISCHR(st.st_mode)) {
    info->type = FileType::kCharDevice;
  } else {
    info->type = FileType::kOther;
  }
}

bool StatFile(int fd, FileInfo* info, int* error) {
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    if (error) *error = errno;
    return false;
  }
  FillInfo(fd, st, info);
  return true;
}

bool StatPath(const std::string& path, FileInfo* info, int* error) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) {
    if (error) *error = errno;
    return false;
  }
  FillInfo(-1, st, info);
  return true;
}

bool WidenPipe(int fd, uint32_t bytes) {
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISFIFO(st.st_mode)) return false;
  // Above /proc/sys/fs/pipe-max-size the kernel refuses: halve until it fits.
  for (uint32_t size = bytes < (1u << 30) ? bytes : 1u << 30; size >= 65536; size /= 2) {
    if (fcntl(fd, F_SETPIPE_SZ, static_cast<int>(size)) >= 0) return true;
  }
  return false;
}

bool SyncFile(int fd, int* error) {
  if (testing::WriteFails(error)) return false;
  if (::fsync(fd) != 0) {
    if (error) *error = errno;
    return false;
  }
  return true;
}

bool SyncData(int fd, int* error) {
  if (testing::WriteFails(error)) return false;
  if (::fdatasync(fd) != 0) {
    if (error) *error = errno;
    return false;
  }
  return true;
}

std::string ErrorText(int error) {
  if (error == 0) return "Unexpected end of file";
  char buffer[256];
  // The GNU strerror_r answers a pointer that may or may not be the buffer.
  const char* text = ::strerror_r(error, buffer, sizeof buffer);
  return text ? std::string(text) : std::string("Unknown error");
}

int LastError() {
  return errno;
}

int ErrorCode(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::kIsDirectory:
      return EISDIR;
    case ErrorKind::kNoDevice:
      return ENODEV;
    case ErrorKind::kBadHandle:
      return EBADF;
    case ErrorKind::kNoSuchProcess:
      return ESRCH;
    case ErrorKind::kIo:
      return EIO;
    case ErrorKind::kNoEntry:
      return ENOENT;
    case ErrorKind::kAccess:
      return EACCES;
    case ErrorKind::kPermission:
      return EPERM;
  }
  return EIO;
}

bool PathExists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

bool NameExists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

bool RemoveFile(const std::string& path) {
  return ::unlink(path.c_str()) == 0;
}

bool MakeDirectory(const std::string& path) {
  if (::mkdir(path.c_str(), 0777) == 0) return true;
  struct stat st;
  return errno == EEXIST && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

uint64_t PhysicalMemorySize() {
  long pages = ::sysconf(_SC_PHYS_PAGES);
  long size = ::sysconf(_SC_PAGESIZE);
  if (pages <= 0 || size <= 0) return 0;
  return static_cast<uint64_t>(pages) * static_cast<uint64_t>(size);
}

uint32_t PageSize() {
  static const uint32_t size = [] {
    long s = ::sysconf(_SC_PAGESIZE);
    return s > 0 ? static_cast<uint32_t>(s) : 4096u;
  }();
  return size;
}

std::string DescriptorPath(int fd) {
  return "/proc/self/fd/" + std::to_string(fd);
}

int CountOpenDescriptors() {
  DIR* dir = ::opendir("/proc/self/fd");
  if (!dir) return -1;
  int count = 0;
  while (struct dirent* entry = ::readdir(dir)) {
    if (entry->d_name[0] != '.') ++count;
  }
  ::closedir(dir);
  return count - 1;  // the directory's own descriptor
}

bool ReadTextFile(const std::string& path, std::string* text) {
  int error = 0;
  FileHandle file = OpenFile(path, false, &error);
  if (!file.valid()) return false;
  text->clear();
  char buffer[4096];
  for (;;) {
    ssize_t n = ::read(file.get(), buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) break;
    text->append(buffer, static_cast<size_t>(n));
  }
  return true;
}

}  // namespace bl::platform
