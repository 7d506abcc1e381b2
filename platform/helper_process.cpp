#include "platform/helper_process.h"

#include <fcntl.h>
#include <linux/capability.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "platform/spawn.h"

namespace bl::platform {
namespace {

// The target of /proc/self/fd/N ("anon_inode:[eventfd]", "/memfd:name (deleted)").
std::string DescriptorTarget(int fd) {
  if (fd < 0) return std::string();
  char target[256];
  std::string link = "/proc/self/fd/" + std::to_string(fd);
  ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
  if (n <= 0) return std::string();
  return std::string(target, static_cast<size_t>(n));
}

}  // namespace

FileHandle CreateEvent(int* error) {
  int fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (fd < 0 && error) *error = errno;
  return FileHandle(fd);
}

bool SignalEvent(int fd) {
  const uint64_t one = 1;
  for (;;) {
    ssize_t n = ::write(fd, &one, sizeof one);
    if (n == sizeof one) return true;
    if (n < 0 && errno == EINTR) continue;
    return false;
  }
}

bool ResetEvent(int fd) {
  return TakeEvent(fd) != 0;
}

uint64_t TakeEvent(int fd) {
  uint64_t value = 0;
  return ::read(fd, &value, sizeof value) == sizeof value ? value : 0;
}

bool IsEventDescriptor(int fd) {
  return DescriptorTarget(fd) == "anon_inode:[eventfd]";
}

FileHandle CreateSharedMemory(size_t size, int* error) {
  FileHandle fd(::memfd_create("byteloom-area", MFD_CLOEXEC));
  if (!fd.valid() || ::ftruncate(fd.get(), static_cast<off_t>(size)) != 0) {
    if (error) *error = errno;
    return FileHandle();
  }
  return fd;
}

bool IsSharedMemory(int fd, size_t size) {
  if (DescriptorTarget(fd).rfind("/memfd:", 0) != 0) return false;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  if (static_cast<uint64_t>(st.st_size) < size) return false;
  int flags = ::fcntl(fd, F_GETFL);
  return flags >= 0 && (flags & O_ACCMODE) == O_RDWR;
}

SharedMapping::~SharedMapping() {
  Unmap();
}

SharedMapping::SharedMapping(SharedMapping&& other) noexcept
    : data_(other.data_), size_(other.size_) {
  other.data_ = nullptr;
  other.size_ = 0;
}

SharedMapping& SharedMapping::operator=(SharedMapping&& other) noexcept {
  if (this != &other) {
    Unmap();
    data_ = other.data_;
    size_ = other.size_;
    other.data_ = nullptr;
    other.size_ = 0;
  }
  return *this;
}

bool SharedMapping::Map(int fd, size_t size, int* error) {
  Unmap();
  void* p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (p == MAP_FAILED) {
    if (error) *error = errno;
    return false;
  }
  data_ = static_cast<uint8_t*>(p);
  size_ = size;
  return true;
}

void SharedMapping::Unmap() {
  if (data_) ::munmap(data_, size_);
  data_ = nullptr;
  size_ = 0;
}

FileHandle OpenProcessDescriptor(uint32_t process_id, int* error) {
  if (process_id == 0 || process_id > 0x3FFFFFFF) {
    if (error) *error = ESRCH;
    return FileHandle();
  }
  long fd = ::syscall(SYS_pidfd_open, static_cast<pid_t>(process_id), 0);
  if (fd < 0) {
    if (error) *error = errno;
    return FileHandle();
  }
  int flags = ::fcntl(static_cast<int>(fd), F_GETFD);
  ::fcntl(static_cast<int>(fd), F_SETFD, flags | FD_CLOEXEC);
  return FileHandle(static_cast<int>(fd));
}

WaitResult WaitForEvent(int event, int process, int spin_microseconds, uint64_t* taken) {
  uint64_t ignored = 0;
  if (!taken) taken = &ignored;
  if (spin_microseconds > 0) {
    const auto until =
        std::chrono::steady_clock::now() + std::chrono::microseconds(spin_microseconds);
    for (int round = 0;; ++round) {
      if ((*taken = TakeEvent(event)) != 0) return WaitResult::kEvent;
      if (round % 32 == 31 && std::chrono::steady_clock::now() >= until) break;
    }
  }
  struct pollfd p[2] = {{event, POLLIN, 0}, {process, POLLIN, 0}};
  for (;;) {
    int n = ::poll(p, 2, -1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return WaitResult::kFailed;
    if ((p[0].revents | p[1].revents) & (POLLNVAL | POLLERR)) return WaitResult::kFailed;
    if ((p[0].revents & POLLIN) && (*taken = TakeEvent(event)) != 0) return WaitResult::kEvent;
    if (p[1].revents & (POLLIN | POLLHUP)) return WaitResult::kEnded;
  }
}

uint32_t ParentProcessId() {
  return static_cast<uint32_t>(::getppid());
}

uint32_t RealUserId() {
  return ::getuid();
}

uint32_t RealGroupId() {
  return ::getgid();
}

bool ProcessOwnedBy(uint32_t process_id, uint32_t uid, uint32_t gid) {
  std::string status;
  if (process_id == 0 ||
      !ReadTextFile("/proc/" + std::to_string(process_id) + "/status", &status)) {
    return false;
  }
  // "Uid:\t1000\t1000\t1000\t1000" and the same for "Gid:".
  auto all_are = [&](const char* key, uint32_t id) {
    size_t at = status.find(key);
    if (at == std::string::npos) return false;
    const char* p = status.c_str() + at + std::strlen(key);
    for (int i = 0; i < 4; ++i) {
      char* end = nullptr;
      unsigned long value = std::strtoul(p, &end, 10);
      if (end == p || value != id) return false;
      p = end;
    }
    return true;
  };
  return all_are("\nUid:", uid) && all_are("\nGid:", gid);
}

bool MakeUndumpable() {
  return ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) == 0;
}

bool RunsSetId() {
  return ::getuid() != ::geteuid() || ::getgid() != ::getegid();
}

bool HasPtraceRight() {
  __user_cap_header_struct header = {_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
  if (::syscall(SYS_capget, &header, data) != 0) return false;
  return (data[CAP_SYS_PTRACE / 32].effective & (1u << (CAP_SYS_PTRACE % 32))) != 0;
}

bool FileHasCapabilities(const std::string& path) {
  return ::getxattr(path.c_str(), "security.capability", nullptr, 0) > 0;
}

HelperProcess::~HelperProcess() {
  Kill();
}

HelperProcess::HelperProcess(HelperProcess&& other) noexcept
    : pid_(other.pid_), pidfd_(std::move(other.pidfd_)), status_(other.status_) {
  other.pid_ = -1;
}

HelperProcess& HelperProcess::operator=(HelperProcess&& other) noexcept {
  if (this != &other) {
    Kill();
    pid_ = other.pid_;
    other.pid_ = -1;
    pidfd_ = std::move(other.pidfd_);
    status_ = other.status_;
  }
  return *this;
}

bool HelperProcess::Ended() {
  if (pid_ <= 0) return true;
  struct pollfd p = {pidfd_.get(), POLLIN, 0};
  if (::poll(&p, 1, 0) != 1) return false;
  Wait();
  return true;
}

void HelperProcess::Kill() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  Wait();
}

int HelperProcess::Wait() {
  if (pid_ > 0) {
    int status = 0;
    pid_t r;
    do {
      r = ::waitpid(pid_, &status, 0);
    } while (r < 0 && errno == EINTR);
    status_ = r < 0 || !WIFEXITED(status) ? -1 : WEXITSTATUS(status);
    pid_ = -1;
  }
  return status_;
}

HelperProcess StartHelper(const std::vector<std::string>& argv, const std::vector<int>& keep,
                          int* error) {
  HelperProcess helper;
  if (argv.empty()) {
    if (error) *error = EINVAL;
    return helper;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // A descriptor duplicated onto itself stays open across exec.
  for (int fd : keep) posix_spawn_file_actions_adddup2(&actions, fd, fd);
  pid_t pid = -1;
  const int r = SpawnProgram(argv, &actions, &pid);
  if (r != 0) {
    if (error) *error = r;
    return helper;
  }
  helper.pid_ = pid;
  helper.pidfd_ = OpenProcessDescriptor(static_cast<uint32_t>(pid), error);
  if (!helper.pidfd_.valid()) helper.Kill();
  return helper;
}

}  // namespace bl::platform
