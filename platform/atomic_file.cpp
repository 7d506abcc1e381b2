#include "platform/atomic_file.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace bl::platform {
namespace {

std::string FolderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

void SetError(std::string* error, int code) {
  if (error) *error = strerror(code);
}

bool WriteAll(int fd, const uint8_t* p, size_t n) {
  while (n > 0) {
    ssize_t w = ::write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (w == 0) {
      errno = EIO;
      return false;
    }
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

}  // namespace

bool WriteFileAtomically(const std::string& path, const void* data, size_t size,
                         std::string* error) {
  std::string folder = FolderOf(path);
  std::string pattern = path + ".tmpXXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  int fd = ::mkstemp(name.data());
  if (fd < 0) {
    SetError(error, errno);
    return false;
  }
  struct stat old_stat;
  mode_t mode = 0600;
  if (::stat(path.c_str(), &old_stat) == 0) mode = old_stat.st_mode & 07777;
  bool ok = WriteAll(fd, static_cast<const uint8_t*>(data), size) && ::fchmod(fd, mode) == 0 &&
            ::fsync(fd) == 0;
  int code = errno;
  if (::close(fd) != 0 && ok) {
    ok = false;
    code = errno;
  }
  if (ok && ::rename(name.data(), path.c_str()) != 0) {
    ok = false;
    code = errno;
  }
  if (!ok) {
    ::unlink(name.data());
    SetError(error, code);
    return false;
  }
  // Make the rename itself durable.
  int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return true;
}

bool ReadWholeFile(const std::string& path, std::string* out, size_t max_size, int* error) {
  out->clear();
  int ignored = 0;
  if (!error) error = &ignored;
  // Without O_NONBLOCK, opening a named pipe would wait for a writer.
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    *error = errno;
    return false;
  }
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    *error = errno;
    ::close(fd);
    return false;
  }
  if (!S_ISREG(st.st_mode) || static_cast<uint64_t>(st.st_size) > max_size) {
    *error = S_ISDIR(st.st_mode) ? EISDIR : !S_ISREG(st.st_mode) ? ENODEV : EFBIG;
    ::close(fd);
    return false;
  }
  bool ok = true;
  try {
    // A file that grows while it is read stops at the cap.
    out->resize(static_cast<size_t>(st.st_size) + 1);
    size_t done = 0;
    while (done < out->size()) {
      ssize_t r = ::read(fd, out->data() + done, out->size() - done);
      if (r < 0) {
        if (errno == EINTR) continue;
        *error = errno;
        ok = false;
        break;
      }
      if (r == 0) break;  // the file shrank meanwhile
      done += static_cast<size_t>(r);
      if (done == out->size() && done <= max_size) out->resize(std::min(done * 2, max_size + 1));
    }
    if (ok && done > max_size) {
      *error = EFBIG;
      ok = false;
    }
    out->resize(done);
  } catch (const std::bad_alloc&) {
    *error = ENOMEM;
    ok = false;
  }
  ::close(fd);
  if (!ok) out->clear();
  return ok;
}

bool MakeFolders(const std::string& path) {
  if (path.empty()) return false;
  struct stat st;
  if (::stat(path.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
  std::string parent = FolderOf(path);
  if (parent != path && parent != "." && parent != "/") MakeFolders(parent);
  if (::mkdir(path.c_str(), 0700) == 0) return true;
  return errno == EEXIST && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace bl::platform
