// Files through the operating system: descriptors, positioned transfers,
// sizes, and the system's error texts.  Failures answer false (or -1) and
// leave the system's error code in *error; callers turn it into a message.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace bl::platform {

// An open file descriptor, closed when the handle goes away.
class FileHandle {
 public:
  FileHandle() = default;
  explicit FileHandle(int fd) : fd_(fd) {}
  ~FileHandle() { Close(); }
  FileHandle(FileHandle&& other) noexcept : fd_(other.Release()) {}
  FileHandle& operator=(FileHandle&& other) noexcept {
    if (this != &other) {
      Close();
      fd_ = other.Release();
    }
    return *this;
  }
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  int Release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void Close();

 private:
  int fd_ = -1;
};

enum class FileType { kOther, kRegular, kDirectory, kBlockDevice, kCharDevice };

struct FileInfo {
  uint64_t size = 0;
  FileType type = FileType::kOther;
};

// Opens an existing file for reading, or for reading and writing.
FileHandle OpenFile(const std::string& path, bool write, int* error);
// Creates or truncates a file for reading and writing (mode 0666 less the umask).
FileHandle CreateFile(const std::string& path, int* error);
// Creates a file that does not exist yet (EEXIST otherwise), never through
// a symbolic link, with mode less the umask.
FileHandle CreateNewFile(const std::string& path, int mode, int* error);

// Transfers exactly count bytes at position; a short transfer fails with
// error 0 (end of file).
bool ReadAt(int fd, uint64_t position, void* buffer, size_t count, int* error);
bool WriteAt(int fd, uint64_t position, const void* data, size_t count, int* error);
// Sets the length of the file.
bool Truncate(int fd, uint64_t size, int* error);
// Size and kind of an open file; block devices report their size in bytes.
bool StatFile(int fd, FileInfo* info, int* error);
bool StatPath(const std::string& path, FileInfo* info, int* error);
// Writes the file's data and metadata to the device (for a device: flushes
// its caches).
// A pipe holds up to `bytes` (at most the system's limit) when fd is one, so
// that a writer of bulk output switches to its reader less often.  False
// when fd is no pipe or keeps its size.
bool WidenPipe(int fd, uint32_t bytes);
bool SyncFile(int fd, int* error);
// Writes the file's data (and the size) to the device, not its times.
bool SyncData(int fd, int* error);

// The system's text for an error code; code 0 reads "Unexpected end of file".
std::string ErrorText(int error);
// The calling thread's last system error code.
int LastError();
// Codes of the system's errors that the byte store names itself.
enum class ErrorKind {
  kIsDirectory,
  kNoDevice,
  kBadHandle,
  kNoSuchProcess,
  kIo,
  kNoEntry,
  kAccess,
  kPermission
};
int ErrorCode(ErrorKind kind);

bool PathExists(const std::string& path);
// True when a directory entry has the name, also a link that leads nowhere.
bool NameExists(const std::string& path);
bool RemoveFile(const std::string& path);
bool MakeDirectory(const std::string& path);  // true when it exists afterwards

uint64_t PhysicalMemorySize();
uint32_t PageSize();

// A path that names the open file fd (also once it has no name left).
std::string DescriptorPath(int fd);

// Open descriptors of this process (tests check that nothing leaks).
int CountOpenDescriptors();

// Reads a small text file whole (for /proc and /sys); false when it cannot.
bool ReadTextFile(const std::string& path, std::string* text);

namespace testing {
// Fault injection for the tests: after the next `after` successful writes
// (WriteAt, CopyFileRange, Truncate, the syncs), every write fails with
// `error` until this is called again; a negative `after` ends it.
void FailWritesAfter(int64_t after, int error);
// Answers true (and fills *error) when the next write is to fail.
bool WriteFails(int* error);
}  // namespace testing

}  // namespace bl::platform
