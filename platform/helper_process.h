// The operating-system pieces of a helper process that shares memory with
// the editor: event descriptors (eventfd, auto-reset like the request and
// done events of the memory bridge), an anonymous shared memory file
// (memfd) and its mapping, process descriptors (pidfd) that become readable
// when a process ends, a wait on two descriptors, the checks a helper makes
// on what it was given, the process rights it may hold (the CAP_SYS_PTRACE
// capability), and the start of a helper that inherits chosen descriptors.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/file.h"

namespace bl::platform {

// An event descriptor, not signalled, non-blocking, closed across exec.
FileHandle CreateEvent(int* error);
// Signals the event; false when the descriptor is not a usable event.
bool SignalEvent(int fd);
// Takes the event's signal back; false when it was not signalled.
bool ResetEvent(int fd);
// Takes the event's signals back and answers how many were set since it was
// last taken (0 when none).
uint64_t TakeEvent(int fd);
// True when fd is an event descriptor of this process.
bool IsEventDescriptor(int fd);

// An anonymous shared memory file of size bytes, closed across exec.
FileHandle CreateSharedMemory(size_t size, int* error);
// True when fd is a shared memory file of at least size bytes.
bool IsSharedMemory(int fd, size_t size);

// A read-write shared mapping of a shared memory file, unmapped on destruction.
class SharedMapping {
 public:
  SharedMapping() = default;
  ~SharedMapping();
  SharedMapping(SharedMapping&& other) noexcept;
  SharedMapping& operator=(SharedMapping&& other) noexcept;
  SharedMapping(const SharedMapping&) = delete;
  SharedMapping& operator=(const SharedMapping&) = delete;

  bool Map(int fd, size_t size, int* error);
  uint8_t* data() const { return data_; }
  size_t size() const { return size_; }
  bool valid() const { return data_ != nullptr; }

 private:
  void Unmap();
  uint8_t* data_ = nullptr;
  size_t size_ = 0;
};

// A descriptor that becomes readable when the process ends; invalid when the
// process does not exist.
FileHandle OpenProcessDescriptor(uint32_t process_id, int* error);

// Waits without a time-out until the event is signalled (its signal is then
// taken back: kEvent) or the process descriptor becomes readable (kEnded).
// It first polls the event for up to spin_microseconds, so that an answer
// that comes quickly is taken without sleeping.  With taken, the number
// of signals taken back is left there.
enum class WaitResult { kEvent, kEnded, kFailed };
WaitResult WaitForEvent(int event, int process, int spin_microseconds, uint64_t* taken = nullptr);

uint32_t ParentProcessId();
// The real user and group of this process (the user who started it, also
// when the program file carries capabilities).
uint32_t RealUserId();
uint32_t RealGroupId();
// True when every user id and every group id of the process (real,
// effective, saved, file system) is uid and gid: the owner check that
// tracing another process makes.
bool ProcessOwnedBy(uint32_t process_id, uint32_t uid, uint32_t gid);
// Makes this process undumpable: only a tracer with CAP_SYS_PTRACE can open
// its memory, its own user cannot.
bool MakeUndumpable();
// True when the program runs set-user-id or set-group-id.
bool RunsSetId();
// True when this process holds CAP_SYS_PTRACE in its effective set.
bool HasPtraceRight();
// True when the file carries capabilities of its own (a "security.capability"
// attribute), so that its program starts with more rights than its parent.
bool FileHasCapabilities(const std::string& path);

// A helper program started with some descriptors of this process kept open
// under the same numbers.  The helper is ended and reaped on destruction.
class HelperProcess {
 public:
  HelperProcess() = default;
  ~HelperProcess();
  HelperProcess(HelperProcess&& other) noexcept;
  HelperProcess& operator=(HelperProcess&& other) noexcept;
  HelperProcess(const HelperProcess&) = delete;
  HelperProcess& operator=(const HelperProcess&) = delete;

  bool running() const { return pid_ > 0; }
  uint32_t pid() const { return static_cast<uint32_t>(pid_); }
  // Readable once the helper has ended.
  int descriptor() const { return pidfd_.get(); }
  // True once the helper has ended (it is then reaped).
  bool Ended();
  // Ends the helper (SIGKILL) and reaps it.
  void Kill();
  // Waits for the helper to end; answers its exit status (-1 when killed).
  int Wait();

 private:
  friend HelperProcess StartHelper(const std::vector<std::string>& argv,
                                   const std::vector<int>& keep, int* error);
  int pid_ = -1;
  FileHandle pidfd_;
  int status_ = -1;
};
// Starts argv[0] (a path) with argv, keeping the descriptors in keep open.
HelperProcess StartHelper(const std::vector<std::string>& argv, const std::vector<int>& keep,
                          int* error);

}  // namespace bl::platform
