// Storage back-ends: the thing under a Document.  A file, a logical disk (a
// partition or other volume), a physical disk (a whole block device), the
// memory of a running process, a new document without a file, or the null
// storage under which a script runs without data.  Every kind offers the same
// operations, so the edit buffer, saving and direct writes never ask which
// kind they hold.
//
// Messages: "Open failed", "Create failed", "Seek error", "Read error",
// "Write error", "SetSize error" in the system-error form "%s \"%s\".\n%s";
// the fixed refusals "Cannot change disk size", "Cannot append to disk",
// "Cannot change process size", "Cannot open process %d",
// "Cannot create temp file", "%s does not exist.".
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace bl {

enum class StorageKind : uint8_t { kFile, kDisk, kProcess, kUntitled, kNull };

// What happened to a file behind the editor's back since it was opened or
// last saved.
enum class ExternalChange : uint8_t {
  kNone,
  kChanged,   // the same file, with another size or modification time
  kReplaced,  // the name leads to another file now
  kRemoved,   // the name leads nowhere
};

// A run of readable process memory, [start, end).
struct ReadableRun {
  uint64_t start = 0;
  uint64_t end = 0;
};

// The answer of IsWritableAt: ok when the position is writable, and then the
// end of the run of writable memory that holds it.
struct WritableAt {
  bool ok = false;
  uint64_t end = 0;
};

class Storage {
 public:
  // flags()
  static constexpr uint32_t kReadOnly = 1;   // opened for reading only
  static constexpr uint32_t kFixedSize = 2;  // disks and process memory
  // open_flags(): a disk, with sector-aligned transfers
  static constexpr uint32_t kDiskFlag = 0x800;

  virtual ~Storage();  // Close
  Storage(const Storage&) = delete;
  Storage& operator=(const Storage&) = delete;

  StorageKind kind() const { return kind_; }
  uint32_t flags() const { return flags_; }
  bool IsReadOnly() const { return (flags_ & kReadOnly) != 0; }
  bool IsFixedSize() const { return (flags_ & kFixedSize) != 0; }
  // The size of the data as the document sees it; the edit buffer and the
  // direct writes change it as the content changes.
  uint64_t current_size() const { return current_size_; }
  void set_current_size(uint64_t size) { current_size_ = size; }
  // The unit of every transfer for disks; 4096 for process memory; 0 for files.
  uint32_t sector_size() const { return sector_size_; }
  // The path, device path or process label; messages name the storage by it.
  const std::string& name() const { return name_; }
  void set_name(std::string name) { name_ = std::move(name); }
  uint32_t open_flags() const { return open_flags_; }
  uint32_t caller_value() const { return caller_value_; }
  void set_caller_value(uint32_t value) { caller_value_ = value; }
  // The file descriptor of files and disks, -1 for the other kinds.
  virtual int native_handle() const { return -1; }

  // Reads exactly count bytes or raises "Read error".
  virtual void ReadChecked(uint64_t position, void* buffer, uint32_t count);
  // Writes exactly count bytes or raises "Write error".
  virtual void WriteChecked(uint64_t position, const void* data, uint32_t count);
  // Sets the length of the underlying object and the current size, or raises.
  virtual void SetSize(uint64_t size) = 0;
  // As ReadChecked / WriteChecked, answering false instead of raising.
  virtual bool ReadRaw(uint64_t position, void* buffer, uint32_t count) = 0;
  virtual bool WriteRaw(uint64_t position, const void* data, uint32_t count) = 0;
  // Writes at the current end of the underlying object (after the last
  // write), or raises.
  virtual void Append(const void* data, uint32_t count) = 0;
  // Makes what was written durable: the data of a file, a flush of a
  // device's caches; "Write error" when the system reports a failure.
  virtual void Sync() {}
  // Regular files: what changed at the storage's name since the storage was
  // opened or RecordStamp last ran (kNone for every other kind).
  virtual ExternalChange CheckExternalChange() const { return ExternalChange::kNone; }
  virtual void RecordStamp() { accepted_ = false; }
  // The user chose to overwrite what changed; RecordStamp ends it.
  void AcceptExternalChange() { accepted_ = true; }
  bool external_change_accepted() const { return accepted_; }
  // Raises the last system error of this storage in the system-error form
  // with the given operation text (returns only while errors are quiet).
  virtual void ReportError(const char* operation);

  // Process memory only; HasAttributes() / HasWritableCheck() tell whether a
  // storage offers them.
  virtual bool HasAttributes() const { return false; }
  virtual bool HasWritableCheck() const { return false; }
  // Rebuilds the region map and the module list.
  virtual void Refresh() {}
  // Also fills one attribute byte per data byte (0x40 a committed page that
  // cannot be read, 0x80 memory that is not committed).
  virtual bool ReadWithAttributes(uint64_t position, void* buffer, uint8_t* attributes,
                                  uint32_t count);
  virtual WritableAt IsWritableAt(uint64_t position);
  // The first readable run at or after the position.
  virtual std::optional<ReadableRun> NextReadable(uint64_t position);
  // The readable run before the position.
  virtual std::optional<ReadableRun> PreviousReadable(uint64_t position);

 protected:
  Storage(StorageKind kind, std::string name, uint32_t flags, uint32_t open_flags);

  void set_flags(uint32_t flags) { flags_ = flags; }
  void set_sector_size(uint32_t size) { sector_size_ = size; }
  // The system error code that ReportError names.
  int last_error_ = 0;

 private:
  bool accepted_ = false;
  StorageKind kind_;
  uint32_t flags_ = 0;
  uint64_t current_size_ = 0;
  uint32_t sector_size_ = 0;
  std::string name_;
  uint32_t open_flags_ = 0;
  uint32_t caller_value_ = 0;
};

// Opens a file, or a disk when open_flags has kDiskFlag.  Writing asked for
// but refused by the system falls back to reading only (kReadOnly set).
std::unique_ptr<Storage> OpenFileStorage(const std::string& path, bool writable,
                                         uint32_t open_flags = 0);
// Creates or truncates a file for reading and writing; "Create failed".
std::unique_ptr<Storage> CreateFileStorage(const std::string& path);
// Creates a file that must not exist yet (never through a link); "Create
// failed".
std::unique_ptr<Storage> CreateNewFileStorage(const std::string& path);
// Creates the first free "PATH.tmpN" beside path for a save: exclusively,
// mode 0600, never through a link; "Create failed".
std::unique_ptr<Storage> CreateSaveTemporaryStorage(const std::string& path);
// A new document that has no file yet: it can only be saved under a new name.
std::unique_ptr<Storage> CreateUntitledStorage(const std::string& name);
// The storage named "null": size 0, reads and writes do nothing.
std::unique_ptr<Storage> CreateNullStorage();
// A new file with the prefix "tmp" in the temporary folder, removed again when
// the storage is closed unless TempStorageKeepFile says otherwise;
// "Cannot create temp file".
std::unique_ptr<Storage> CreateTempStorage();
// The path of a temporary storage's file (empty for other storages).
std::string TempStoragePath(const Storage& storage);
// Keeps a temporary storage's file when the storage is closed.
void TempStorageKeepFile(Storage& storage, bool keep);

// The memory of a running process; "Cannot open process %d".
std::unique_ptr<Storage> OpenProcessStorage(uint32_t process_id, const std::string& label);

// One module (a mapped executable or library) of a process storage, ordered
// by base address.
struct ModuleEntry {
  std::string base_name;
  std::string file_name;
  uint64_t base = 0;
  uint64_t size = 0;
  uint64_t entry_point = 0;
};
// One region of a process storage's map: the system's protection and state
// values (PAGE_*, MEM_*), and the index of the module whose image holds its
// base (-1 for none).
struct RegionEntry {
  uint64_t base = 0;
  uint64_t size = 0;
  int module = -1;
  uint32_t allocation_protect = 0;
  uint32_t state = 0;
  uint32_t protect = 0;
  uint32_t type = 0;
};
// The module list and region map of a process storage (empty for others).
const std::vector<ModuleEntry>& ProcessModules(const Storage& storage);
const std::vector<RegionEntry>& ProcessRegions(const Storage& storage);

// Disks.  A logical disk (partition or other volume) has the id 0x800 + its
// index in the sorted volume list; a physical disk (whole block device) has
// 0x8800 + its index in the sorted device list.
inline constexpr uint16_t kLogicalDiskBase = 0x800;
inline constexpr uint16_t kPhysicalDiskBase = 0x8800;
inline bool IsPhysicalDiskId(uint16_t id) {
  return (id & 0x8000) != 0;
}

struct DiskList {
  uint32_t logical_mask = 0;   // bit n: logical disk 0x800 + n exists
  uint32_t physical_mask = 0;  // bit n: physical disk 0x8800 + n exists
};
DiskList ListDisks();
// "/dev/sda1" and the like; empty when the id names no disk.
std::string DiskDevicePath(uint16_t disk_id);
// Looks up the localised text of a key ("lbl_Physical_Disk_2", "lbl_Disk_Fixed"
// ...); empty answers fall back to English.
using DiskTextLookup = std::function<std::string(const char* key)>;
// "sda1 (LABEL)" or "sda1" for a logical disk; the text of
// "lbl_Physical_Disk_2" with the number and the kind for a physical disk;
// empty when the disk is not shown.
std::string DiskDisplayName(uint16_t disk_id, const DiskTextLookup& text = nullptr);
// True for a path that names a volume (a partition).
bool IsVolumePath(const std::string& path);

namespace testing {
// The sector size used when a regular file is opened with the disk flag
// (tests drive the sector logic on plain files); 0 restores 512.
void SetFileDiskSectorSize(uint32_t size);
}  // namespace testing

}  // namespace bl
