#include "platform/process.h"

#include <dirent.h>
#include <elf.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>

#include "base/chars.h"
#include "platform/spawn.h"

extern char** environ;

namespace bl::platform {
namespace {

bool ParseHex(std::string_view& text, uint64_t* value) {
  uint64_t v = 0;
  size_t i = 0;
  for (; i < text.size(); ++i) {
    char c = text[i];
    if (!IsHexDigit(static_cast<unsigned char>(c))) break;
    const int d = HexValue(static_cast<unsigned char>(c));
    if (i >= 16) return false;
    v = v * 16 + static_cast<uint64_t>(d);
  }
  if (i == 0) return false;
  text.remove_prefix(i);
  *value = v;
  return true;
}

bool Expect(std::string_view& text, char c) {
  if (text.empty() || text[0] != c) return false;
  text.remove_prefix(1);
  return true;
}

void SkipSpaces(std::string_view& text) {
  while (!text.empty() && text[0] == ' ') text.remove_prefix(1);
}

bool SkipField(std::string_view& text) {
  size_t n = 0;
  while (n < text.size() && text[n] != ' ') ++n;
  if (n == 0) return false;
  text.remove_prefix(n);
  return true;
}

uint64_t Read64(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}
uint32_t Read32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
uint16_t Read16(const uint8_t* p) {
  uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}

// Modules: file-backed mappings grouped by path.
struct ModuleSpan {
  std::string path;
  uint64_t base = 0;
  uint64_t end = 0;
};

std::vector<ModuleSpan> ModuleSpans(const std::vector<MemoryMapping>& maps) {
  std::map<std::string, ModuleSpan> by_path;
  for (const MemoryMapping& m : maps) {
    if (!m.IsFile()) continue;
    auto [it, fresh] = by_path.try_emplace(m.path);
    ModuleSpan& span = it->second;
    if (fresh) {
      span.path = m.path;
      span.base = m.start;
      span.end = m.end;
    } else {
      span.base = std::min(span.base, m.start);
      span.end = std::max(span.end, m.end);
    }
  }
  std::vector<ModuleSpan> spans;
  for (auto& [path, span] : by_path) spans.push_back(span);
  std::sort(spans.begin(), spans.end(),
            [](const ModuleSpan& a, const ModuleSpan& b) { return a.base < b.base; });
  return spans;
}

bool RefreshMaps(ProcessAccess& access) {
  std::string text;
  if (!ReadTextFile("/proc/" + std::to_string(access.process_id) + "/maps", &text)) return false;
  access.maps = ParseMaps(text);
  return true;
}

// process_vm_readv / process_vm_writev of the whole range; false when it
// cannot be copied whole.
bool DirectCopy(const ProcessAccess& access, uint64_t address, void* buffer, size_t count,
                bool write) {
  if (count == 0 || count > static_cast<size_t>(INT64_MAX)) return count == 0;
  iovec local = {buffer, count};
  iovec remote = {reinterpret_cast<void*>(static_cast<uintptr_t>(address)), count};
  const pid_t pid = static_cast<pid_t>(access.process_id);
  const ssize_t n = write ? ::process_vm_writev(pid, &local, 1, &remote, 1, 0)
                          : ::process_vm_readv(pid, &local, 1, &remote, 1, 0);
  return n == static_cast<ssize_t>(count);
}

// One byte of the first readable mapping comes across.
bool CanCopyDirectly(const ProcessAccess& access) {
  for (const MemoryMapping& m : access.maps) {
    uint8_t byte;
    if (m.read) return DirectCopy(access, m.start, &byte, 1, false);
  }
  return false;
}

const ModuleSpan* FindModule(const std::vector<ModuleSpan>& spans, uint64_t module) {
  for (const ModuleSpan& span : spans) {
    if (span.base == module) return &span;
  }
  return nullptr;
}

}  // namespace

bool ParseMapsLine(std::string_view line, MemoryMapping* mapping) {
  MemoryMapping m;
  if (!ParseHex(line, &m.start) || !Expect(line, '-') || !ParseHex(line, &m.end)) return false;
  if (m.end <= m.start || !Expect(line, ' ') || line.size() < 4) return false;
  m.read = line[0] == 'r';
  m.write = line[1] == 'w';
  m.execute = line[2] == 'x';
  m.shared = line[3] == 's';
  line.remove_prefix(4);
  if (!Expect(line, ' ') || !ParseHex(line, &m.offset) || !Expect(line, ' ')) return false;
  if (!SkipField(line)) return false;  // device
  SkipSpaces(line);
  if (!SkipField(line)) return false;  // inode
  SkipSpaces(line);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  m.path = std::string(line);
  *mapping = std::move(m);
  return true;
}

std::vector<MemoryMapping> ParseMaps(std::string_view text) {
  std::vector<MemoryMapping> maps;
  while (!text.empty()) {
    size_t n = text.find('\n');
    std::string_view line = text.substr(0, n);
    text.remove_prefix(n == std::string_view::npos ? text.size() : n + 1);
    MemoryMapping m;
    if (!ParseMapsLine(line, &m) || m.path == "[vsyscall]") continue;
    // Keep the list ordered and without overlaps.
    if (!maps.empty() && m.start < maps.back().end) continue;
    maps.push_back(std::move(m));
  }
  return maps;
}

MemoryRegion RegionOfMapping(const MemoryMapping& m) {
  MemoryRegion r;
  r.base = m.start;
  r.allocation_base = m.start;
  r.size = m.end - m.start;
  r.type = m.IsFile() ? kMemImage : (m.shared ? kMemMapped : kMemPrivate);
  bool copy = m.IsFile() && !m.shared;
  uint32_t protect;
  if (m.execute) {
    protect = m.write ? (copy ? kPageExecuteWriteCopy : kPageExecuteReadWrite)
                      : (m.read ? kPageExecuteRead : kPageExecute);
  } else if (m.write) {
    protect = copy ? kPageWriteCopy : kPageReadWrite;
  } else {
    protect = m.read ? kPageReadOnly : kPageNoAccess;
  }
  if (!m.read && !m.write && !m.execute) {
    r.state = kMemReserve;
    r.protect = 0;
    r.allocation_protect = kPageNoAccess;
  } else {
    r.state = kMemCommit;
    r.protect = protect;
    r.allocation_protect = protect;
  }
  return r;
}

bool ParseElfHeader(const uint8_t* data, size_t size, ElfSummary* summary) {
  if (size < EI_NIDENT || std::memcmp(data, ELFMAG, SELFMAG) != 0) return false;
  if (data[EI_DATA] != ELFDATA2LSB) return false;
  ElfSummary s;
  uint64_t phoff;
  uint16_t phentsize, phnum;
  if (data[EI_CLASS] == ELFCLASS64) {
    if (size < sizeof(Elf64_Ehdr)) return false;
    s.is_64 = true;
    s.is_dynamic = Read16(data + offsetof(Elf64_Ehdr, e_type)) == ET_DYN;
    s.entry = Read64(data + offsetof(Elf64_Ehdr, e_entry));
    phoff = Read64(data + offsetof(Elf64_Ehdr, e_phoff));
    phentsize = Read16(data + offsetof(Elf64_Ehdr, e_phentsize));
    phnum = Read16(data + offsetof(Elf64_Ehdr, e_phnum));
    if (phentsize < sizeof(Elf64_Phdr)) phnum = 0;
  } else if (data[EI_CLASS] == ELFCLASS32) {
    if (size < sizeof(Elf32_Ehdr)) return false;
    s.is_dynamic = Read16(data + offsetof(Elf32_Ehdr, e_type)) == ET_DYN;
    s.entry = Read32(data + offsetof(Elf32_Ehdr, e_entry));
    phoff = Read32(data + offsetof(Elf32_Ehdr, e_phoff));
    phentsize = Read16(data + offsetof(Elf32_Ehdr, e_phentsize));
    phnum = Read16(data + offsetof(Elf32_Ehdr, e_phnum));
    if (phentsize < sizeof(Elf32_Phdr)) phnum = 0;
  } else {
    return false;
  }
  // The first loadable segment fixes the load bias of a dynamic object.
  for (uint16_t i = 0; i < phnum; ++i) {
    if (phoff > size || uint64_t{i} * phentsize > size - phoff ||
        size - phoff - uint64_t{i} * phentsize < phentsize) {
      break;
    }
    const uint8_t* ph = data + phoff + uint64_t{i} * phentsize;
    uint32_t type = Read32(ph);
    if (type != PT_LOAD) continue;
    uint64_t vaddr = s.is_64 ? Read64(ph + offsetof(Elf64_Phdr, p_vaddr))
                             : Read32(ph + offsetof(Elf32_Phdr, p_vaddr));
    s.first_load = vaddr & ~uint64_t{0xFFF};
    break;
  }
  *summary = s;
  return true;
}

bool ReadElfSummary(const std::string& path, ElfSummary* summary) {
  int error = 0;
  FileHandle file = OpenFile(path, false, &error);
  if (!file.valid()) return false;
  uint8_t header[4096];
  ssize_t n = ::pread(file.get(), header, sizeof header, 0);
  if (n <= 0) return false;
  return ParseElfHeader(header, static_cast<size_t>(n), summary);
}

std::unique_ptr<ProcessAccess> OpenProcessAccess(uint32_t process_id, int* error) {
  if (process_id == 0 || process_id > 0x3FFFFFFF) {
    if (error) *error = ESRCH;
    return nullptr;
  }
  auto access = std::make_unique<ProcessAccess>();
  access->process_id = process_id;
  std::string mem = "/proc/" + std::to_string(process_id) + "/mem";
  access->mem = OpenFile(mem, true, error);
  access->writable = access->mem.valid();
  if (!access->mem.valid()) access->mem = OpenFile(mem, false, error);
  if (!access->mem.valid()) {
    if (error && *error == ENOENT) *error = ESRCH;
    // The mem file belongs to the target's owner; a process that holds
    // only the right to trace (cap_sys_ptrace) goes through the direct
    // copies, when the map and one byte of memory can be read.
    if (!error || (*error != EACCES && *error != EPERM) || !RefreshMaps(*access) ||
        !CanCopyDirectly(*access)) {
      return nullptr;
    }
    access->writable = true;
    access->direct = true;
  }
  if (!RefreshMaps(*access)) {
    if (error) *error = errno ? errno : ESRCH;
    return nullptr;
  }
  access->target_is_32bit = ExecutableBits(process_id) == "*32";
  return access;
}

bool CloseProcessAccess(ProcessAccess& access) {
  if (!access.mem.valid() && !access.direct) return false;
  access.mem.Close();
  access.direct = false;
  return true;
}

std::vector<uint64_t> ListModules(ProcessAccess& access) {
  RefreshMaps(access);
  std::vector<uint64_t> modules;
  for (const ModuleSpan& span : ModuleSpans(access.maps)) modules.push_back(span.base);
  return modules;
}

std::string ModuleFileName(ProcessAccess& access, uint64_t module) {
  auto spans = ModuleSpans(access.maps);
  const ModuleSpan* span = FindModule(spans, module);
  return span ? span->path : std::string();
}

std::string ModuleBaseName(ProcessAccess& access, uint64_t module) {
  std::string path = ModuleFileName(access, module);
  return path.substr(path.rfind('/') + 1);
}

bool ModuleInfo(ProcessAccess& access, uint64_t module, ModuleInformation* info) {
  auto spans = ModuleSpans(access.maps);
  const ModuleSpan* span = FindModule(spans, module);
  if (!span) return false;
  info->base = span->base;
  info->size = span->end - span->base;
  info->entry_point = 0;
  std::string path = span->path;
  const std::string deleted = " (deleted)";
  if (path.size() > deleted.size() &&
      path.compare(path.size() - deleted.size(), deleted.size(), deleted) == 0) {
    path.resize(path.size() - deleted.size());
  }
  ElfSummary elf;
  if (ReadElfSummary(path, &elf)) {
    info->entry_point = elf.is_dynamic ? span->base - elf.first_load + elf.entry : elf.entry;
  }
  return true;
}

bool QueryRegion(ProcessAccess& access, uint64_t address, MemoryRegion* region) {
  if (address == 0 || access.maps.empty()) {
    if (!RefreshMaps(access)) return false;
  }
  const auto& maps = access.maps;
  auto it = std::upper_bound(maps.begin(), maps.end(), address,
                             [](uint64_t a, const MemoryMapping& m) { return a < m.end; });
  if (it == maps.end()) return false;
  if (it->start <= address) {
    *region = RegionOfMapping(*it);
    return true;
  }
  uint64_t page = PageSize();
  MemoryRegion gap;
  gap.base = address - address % page;
  gap.allocation_base = 0;
  gap.size = it->start - gap.base;
  gap.state = kMemFree;
  gap.protect = kPageNoAccess;
  *region = gap;
  return region->size != 0;
}

bool ReadMemory(ProcessAccess& access, uint64_t address, void* buffer, size_t count) {
  if (!access.mem.valid() && !access.direct) return false;
  if (address > static_cast<uint64_t>(INT64_MAX)) return false;
  // process_vm_readv copies once; the mem file goes through a kernel page,
  // and it stays the answer for whatever the direct copy cannot do whole.
  if (DirectCopy(access, address, buffer, count, false)) return true;
  if (!access.mem.valid()) return false;
  int error = 0;
  return ReadAt(access.mem.get(), address, buffer, count, &error);
}

bool WriteMemory(ProcessAccess& access, uint64_t address, const void* data, size_t count,
                 int* error) {
  int ignored = 0;
  if (!error) error = &ignored;
  if (address > static_cast<uint64_t>(INT64_MAX)) {
    *error = EFAULT;
    return false;
  }
  if (access.direct) {
    if (DirectCopy(access, address, const_cast<void*>(data), count, true)) return true;
    *error = errno ? errno : EIO;
    return false;
  }
  if (!access.mem.valid() || !access.writable) {
    *error = EBADF;
    return false;
  }
  return WriteAt(access.mem.get(), address, data, count, error);
}

std::string ExecutableBits(uint32_t process_id) {
  ElfSummary elf;
  if (!ReadElfSummary("/proc/" + std::to_string(process_id) + "/exe", &elf)) return std::string();
  return elf.is_64 ? "*64" : "*32";
}

std::vector<ProcessInfo> ListProcesses() {
  std::vector<ProcessInfo> list;
  DIR* dir = ::opendir("/proc");
  if (!dir) return list;
  while (struct dirent* entry = ::readdir(dir)) {
    char* end = nullptr;
    unsigned long pid = std::strtoul(entry->d_name, &end, 10);
    if (!end || *end || pid == 0 || pid > 0x3FFFFFFF) continue;
    ProcessInfo info;
    info.process_id = static_cast<uint32_t>(pid);
    std::string comm;
    if (!ReadTextFile("/proc/" + std::to_string(pid) + "/comm", &comm)) continue;
    while (!comm.empty() && comm.back() == '\n') comm.pop_back();
    info.name = comm;
    info.bits = ExecutableBits(info.process_id);
    list.push_back(std::move(info));
  }
  ::closedir(dir);
  std::sort(list.begin(), list.end(),
            [](const ProcessInfo& a, const ProcessInfo& b) { return a.process_id < b.process_id; });
  return list;
}

bool ProcessExists(uint32_t process_id) {
  return process_id != 0 && PathExists("/proc/" + std::to_string(process_id) + "/stat");
}

uint32_t CurrentProcessId() {
  return static_cast<uint32_t>(::getpid());
}

void* MapPages(size_t count) {
  void* p = ::mmap(nullptr, count * PageSize(), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS,
                   -1, 0);
  return p == MAP_FAILED ? nullptr : p;
}

bool UnmapPages(void* address, size_t count) {
  return ::munmap(address, count * PageSize()) == 0;
}

bool ProtectPages(void* address, size_t count, const char* access) {
  std::string a = access;
  int prot = PROT_NONE;
  if (a.find('r') != std::string::npos) prot |= PROT_READ;
  if (a.find('w') != std::string::npos) prot |= PROT_WRITE;
  return ::mprotect(address, count * PageSize(), prot) == 0;
}

// ---------------------------------------------------------------------------
// Child processes

ChildProcess::~ChildProcess() {
  if (pid_ > 0) Kill();
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(other.pid_),
      to_child_(std::move(other.to_child_)),
      from_child_(std::move(other.from_child_)),
      buffered_(std::move(other.buffered_)) {
  other.pid_ = -1;
}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
  if (this != &other) {
    if (pid_ > 0) Kill();
    pid_ = other.pid_;
    other.pid_ = -1;
    to_child_ = std::move(other.to_child_);
    from_child_ = std::move(other.from_child_);
    buffered_ = std::move(other.buffered_);
  }
  return *this;
}

bool ChildProcess::ReadLine(std::string* line) {
  for (;;) {
    size_t n = buffered_.find('\n');
    if (n != std::string::npos) {
      *line = buffered_.substr(0, n);
      buffered_.erase(0, n + 1);
      return true;
    }
    if (!from_child_.valid()) return false;
    char chunk[512];
    ssize_t got = ::read(from_child_.get(), chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    buffered_.append(chunk, static_cast<size_t>(got));
  }
}

bool ChildProcess::WriteLine(const std::string& line) {
  if (!to_child_.valid()) return false;
  std::string text = line + "\n";
  const char* p = text.data();
  size_t left = text.size();
  while (left > 0) {
    ssize_t n = ::write(to_child_.get(), p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    left -= static_cast<size_t>(n);
  }
  return true;
}

void ChildProcess::Kill() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  Wait();
}

int ChildProcess::Wait() {
  to_child_.Close();
  if (pid_ <= 0) return -1;
  int status = 0;
  pid_t r;
  do {
    r = ::waitpid(pid_, &status, 0);
  } while (r < 0 && errno == EINTR);
  pid_ = -1;
  from_child_.Close();
  if (r < 0 || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

int SpawnProgram(const std::vector<std::string>& argv, posix_spawn_file_actions_t* actions,
                 pid_t* pid) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const int r = ::posix_spawn(pid, args[0], actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(actions);
  return r;
}

ChildProcess SpawnChild(const std::vector<std::string>& argv, int* error, bool merge_errors) {
  ChildProcess child;
  int in[2], out[2];
  if (argv.empty() || ::pipe2(in, O_CLOEXEC) != 0) {
    if (error) *error = argv.empty() ? EINVAL : errno;
    return child;
  }
  if (::pipe2(out, O_CLOEXEC) != 0) {
    if (error) *error = errno;
    ::close(in[0]);
    ::close(in[1]);
    return child;
  }
  FileHandle in_read(in[0]), in_write(in[1]), out_read(out[0]), out_write(out[1]);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in_read.get(), 0);
  posix_spawn_file_actions_adddup2(&actions, out_write.get(), 1);
  if (merge_errors) posix_spawn_file_actions_adddup2(&actions, out_write.get(), 2);
  pid_t pid = -1;
  const int r = SpawnProgram(argv, &actions, &pid);
  if (r != 0) {
    if (error) *error = r;
    return child;
  }
  child.pid_ = pid;
  child.to_child_ = std::move(in_write);
  child.from_child_ = std::move(out_read);
  return child;
}

}  // namespace bl::platform
