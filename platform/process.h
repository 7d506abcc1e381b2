// Process memory through the operating system: the access record of one
// target process, its memory map (/proc/PID/maps) described with the
// protection and state values of the editor's region model, its modules
// (file-backed mappings grouped by path), reads and writes (/proc/PID/mem),
// the process list, and child processes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file.h"

namespace bl::platform {

// Protection values (PAGE_*) and states and types (MEM_*) of the region model.
inline constexpr uint32_t kPageNoAccess = 0x01;
inline constexpr uint32_t kPageReadOnly = 0x02;
inline constexpr uint32_t kPageReadWrite = 0x04;
inline constexpr uint32_t kPageWriteCopy = 0x08;
inline constexpr uint32_t kPageExecute = 0x10;
inline constexpr uint32_t kPageExecuteRead = 0x20;
inline constexpr uint32_t kPageExecuteReadWrite = 0x40;
inline constexpr uint32_t kPageExecuteWriteCopy = 0x80;
inline constexpr uint32_t kPageGuard = 0x100;
inline constexpr uint32_t kPageWritableMask = 0xCC;
inline constexpr uint32_t kMemCommit = 0x1000;
inline constexpr uint32_t kMemReserve = 0x2000;
inline constexpr uint32_t kMemFree = 0x10000;
inline constexpr uint32_t kMemPrivate = 0x20000;
inline constexpr uint32_t kMemMapped = 0x40000;
inline constexpr uint32_t kMemImage = 0x1000000;

// One line of /proc/PID/maps.
struct MemoryMapping {
  uint64_t start = 0;
  uint64_t end = 0;
  bool read = false;
  bool write = false;
  bool execute = false;
  bool shared = false;
  uint64_t offset = 0;
  std::string path;  // "/usr/lib/...", "[heap]", "[stack]" or empty
  bool IsFile() const { return !path.empty() && path[0] == '/'; }
};
// Parses one line; false when it is not a mapping line.
bool ParseMapsLine(std::string_view line, MemoryMapping* mapping);
// Parses a whole maps text (lines that do not parse are skipped); the
// [vsyscall] page above the user address space is left out.
std::vector<MemoryMapping> ParseMaps(std::string_view text);

// The region model of one mapping: a committed region whose protection
// follows its rwx bits (write copy for private file mappings); a mapping
// without any access is reserved address space.
struct MemoryRegion {
  uint64_t base = 0;
  uint64_t allocation_base = 0;
  uint64_t size = 0;
  uint32_t allocation_protect = 0;
  uint32_t state = 0;
  uint32_t protect = 0;
  uint32_t type = 0;
};
MemoryRegion RegionOfMapping(const MemoryMapping& mapping);

// The ELF header facts the module list needs.
struct ElfSummary {
  bool is_64 = false;
  bool is_dynamic = false;  // ET_DYN: loaded at a bias
  uint64_t entry = 0;       // e_entry
  uint64_t first_load = 0;  // p_vaddr of the first PT_LOAD, page-aligned
};
bool ParseElfHeader(const uint8_t* data, size_t size, ElfSummary* summary);
// Reads the header of an ELF file; false when the file is not ELF.
bool ReadElfSummary(const std::string& path, ElfSummary* summary);

// The access record of one target process.
struct ProcessAccess {
  uint32_t process_id = 0;
  FileHandle mem;         // /proc/PID/mem
  bool writable = false;  // mem is open for writing
  // Without the mem file (it belongs to the target's owner): reads and writes
  // through process_vm_readv and process_vm_writev, which need only the
  // right to trace the target; writes then never land in read-only pages.
  bool direct = false;
  uint32_t bridge_slot = 0;  // the memory bridge's slot, 0 when local
  uint32_t bridge_run = 0;   // the run of the bridge that gave the slot
  bool target_is_32bit = false;
  std::vector<MemoryMapping> maps;  // the snapshot region queries answer from
};

// Opens the target; null when it cannot (the system's code in *error).
std::unique_ptr<ProcessAccess> OpenProcessAccess(uint32_t process_id, int* error);
// Closes the record's handle; false when it held none.
bool CloseProcessAccess(ProcessAccess& access);

// Module handles are the modules' base addresses.
std::vector<uint64_t> ListModules(ProcessAccess& access);
std::string ModuleBaseName(ProcessAccess& access, uint64_t module);
std::string ModuleFileName(ProcessAccess& access, uint64_t module);
struct ModuleInformation {
  uint64_t base = 0;
  uint64_t size = 0;
  uint64_t entry_point = 0;
};
bool ModuleInfo(ProcessAccess& access, uint64_t module, ModuleInformation* info);

// The region holding address: a mapping, or the free gap before the next
// mapping.  A query at address 0 takes a fresh snapshot of the map.  Fails
// beyond the last mapping.
bool QueryRegion(ProcessAccess& access, uint64_t address, MemoryRegion* region);
bool ReadMemory(ProcessAccess& access, uint64_t address, void* buffer, size_t count);
// A failure leaves the system's code in *error (when given).
bool WriteMemory(ProcessAccess& access, uint64_t address, const void* data, size_t count,
                 int* error = nullptr);

// The running processes.
struct ProcessInfo {
  uint32_t process_id = 0;
  std::string name;  // /proc/PID/comm
  std::string bits;  // "*32", "*64", or empty when the executable cannot be read
};
std::vector<ProcessInfo> ListProcesses();
// "*32" or "*64" from the ELF class of /proc/PID/exe; empty when unknown.
std::string ExecutableBits(uint32_t process_id);
bool ProcessExists(uint32_t process_id);
uint32_t CurrentProcessId();

// Pages of this process's own memory (tests build known layouts with them).
void* MapPages(size_t count);  // read-write, zero-filled; null on failure
bool UnmapPages(void* address, size_t count);
// access: "rw", "r", or "" (no access).
bool ProtectPages(void* address, size_t count, const char* access);

// A child process with pipes on its standard input and output.
class ChildProcess {
 public:
  ChildProcess() = default;
  ~ChildProcess();  // kills and reaps a child that still runs
  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&& other) noexcept;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool running() const { return pid_ > 0; }
  uint32_t pid() const { return static_cast<uint32_t>(pid_); }
  // Reads one line of the child's output (without the newline); false at end.
  bool ReadLine(std::string* line);
  bool WriteLine(const std::string& line);
  // Closes the child's standard input (it reads the end of it).
  void CloseInput() { to_child_.Close(); }
  // Ends the child (SIGKILL) and waits for it.
  void Kill();
  // Closes its input and waits for it; answers the exit status (-1 when killed).
  int Wait();

 private:
  friend ChildProcess SpawnChild(const std::vector<std::string>& argv, int* error,
                                 bool merge_errors);
  int pid_ = -1;
  FileHandle to_child_;
  FileHandle from_child_;
  std::string buffered_;
};
// Starts argv[0] (a path) with argv; merge_errors sends its standard error
// into the same pipe as its output.
ChildProcess SpawnChild(const std::vector<std::string>& argv, int* error,
                        bool merge_errors = false);

}  // namespace bl::platform
