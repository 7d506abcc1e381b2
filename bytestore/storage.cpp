// The storage base, files and disks, new documents, the null storage and
// temporary files.
#include "bytestore/storage.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "base/error.h"
#include "base/pool.h"
#include "platform/blockdev.h"
#include "platform/file.h"
#include "platform/replace.h"
#include "platform/tempfile.h"

namespace bl {

// ---------------------------------------------------------------------------
// The base: default forms of the operations.

Storage::Storage(StorageKind kind, std::string name, uint32_t flags, uint32_t open_flags)
    : kind_(kind), flags_(flags), name_(std::move(name)), open_flags_(open_flags) {}

Storage::~Storage() = default;

void Storage::ReadChecked(uint64_t position, void* buffer, uint32_t count) {
  if (!ReadRaw(position, buffer, count)) ReportError("Read error");
}

void Storage::WriteChecked(uint64_t position, const void* data, uint32_t count) {
  if (!WriteRaw(position, data, count)) ReportError("Write error");
}

void Storage::ReportError(const char* operation) {
  RaiseSystemError(operation, name_, platform::ErrorText(last_error_));
}

bool Storage::ReadWithAttributes(uint64_t position, void* buffer, uint8_t* attributes,
                                 uint32_t count) {
  if (attributes) std::memset(attributes, 0, count);
  return ReadRaw(position, buffer, count);
}

WritableAt Storage::IsWritableAt(uint64_t) {
  return {true, current_size_};
}
std::optional<ReadableRun> Storage::NextReadable(uint64_t) {
  return std::nullopt;
}
std::optional<ReadableRun> Storage::PreviousReadable(uint64_t) {
  return std::nullopt;
}

namespace {

uint32_t g_file_disk_sector_size = 0;

// ---------------------------------------------------------------------------
// Files and disks.  A disk transfers whole sectors: requests that are not
// aligned go through a bounce buffer that covers them.

class FileStorage : public Storage {
 public:
  FileStorage(StorageKind kind, std::string name, uint32_t flags, uint32_t open_flags,
              platform::FileHandle handle)
      : Storage(kind, std::move(name), flags, open_flags), handle_(std::move(handle)) {}

  ~FileStorage() override {
    if (!temp_path_.empty()) {
      handle_.Close();
      if (!keep_file_) platform::RemoveFile(temp_path_);
    }
  }

  int native_handle() const override { return handle_.get(); }

  void Setup(uint64_t size, uint32_t sector) {
    set_current_size(size);
    set_sector_size(sector);
    append_position_ = size;
  }

  bool ReadRaw(uint64_t position, void* buffer, uint32_t count) override {
    uint32_t sector = sector_size();
    if (sector == 0 || (position % sector == 0 && count % sector == 0)) {
      return platform::ReadAt(handle_.get(), position, buffer, count, &last_error_);
    }
    uint64_t start = position - position % sector;
    uint64_t length = RoundUp(position % sector + count, sector);
    PoolPtr<uint8_t> bounce = Bounce(length);
    if (!platform::ReadAt(handle_.get(), start, bounce.get(), length, &last_error_)) return false;
    std::memcpy(buffer, bounce.get() + (position - start), count);
    return true;
  }

  bool WriteRaw(uint64_t position, const void* data, uint32_t count) override {
    uint32_t sector = sector_size();
    bool ok;
    if (sector == 0 || (position % sector == 0 && count % sector == 0)) {
      ok = platform::WriteAt(handle_.get(), position, data, count, &last_error_);
    } else {
      uint64_t start = position - position % sector;
      uint64_t length = RoundUp(position % sector + count, sector);
      PoolPtr<uint8_t> bounce = Bounce(length);
      ok = platform::ReadAt(handle_.get(), start, bounce.get(), length, &last_error_);
      if (ok) {
        std::memcpy(bounce.get() + (position - start), data, count);
        ok = platform::WriteAt(handle_.get(), start, bounce.get(), length, &last_error_);
      }
    }
    if (ok) append_position_ = position + count;
    return ok;
  }

  void SetSize(uint64_t size) override {
    if (kind() == StorageKind::kDisk) Raise("Cannot change disk size");
    if (!platform::Truncate(handle_.get(), size, &last_error_)) {
      ReportError("SetSize error");
      return;
    }
    set_current_size(size);
    append_position_ = size;
  }

  void Append(const void* data, uint32_t count) override {
    if (kind() == StorageKind::kDisk) Raise("Cannot append to disk");
    WriteChecked(append_position_, data, count);
  }

  void Sync() override {
    const bool ok = kind() == StorageKind::kDisk ? platform::SyncFile(handle_.get(), &last_error_)
                                                 : platform::SyncData(handle_.get(), &last_error_);
    if (!ok) ReportError("Write error");
  }

  ExternalChange CheckExternalChange() const override {
    if (kind() != StorageKind::kFile || !stamp_.exists) return ExternalChange::kNone;
    const platform::FileStamp now = platform::StampOfPath(name());
    if (!now.exists) return ExternalChange::kRemoved;
    if (now.device != stamp_.device || now.inode != stamp_.inode) return ExternalChange::kReplaced;
    if (now.size != stamp_.size || now.mtime_ns != stamp_.mtime_ns) return ExternalChange::kChanged;
    return ExternalChange::kNone;
  }

  void RecordStamp() override {
    Storage::RecordStamp();
    if (kind() == StorageKind::kFile) stamp_ = platform::StampOfFile(handle_.get());
  }

  void set_temp_path(std::string path) { temp_path_ = std::move(path); }
  const std::string& temp_path() const { return temp_path_; }
  void set_keep_file(bool keep) { keep_file_ = keep; }

 private:
  static uint64_t RoundUp(uint64_t n, uint32_t unit) { return (n + unit - 1) / unit * unit; }
  static PoolPtr<uint8_t> Bounce(uint64_t length) {
    return PoolPtr<uint8_t>(static_cast<uint8_t*>(pool::Allocate(length)));
  }

  platform::FileHandle handle_;
  platform::FileStamp stamp_;
  uint64_t append_position_ = 0;
  std::string temp_path_;
  bool keep_file_ = false;
};

// A new document without a file: every transfer fails as on a closed handle.
class UntitledStorage : public Storage {
 public:
  explicit UntitledStorage(std::string name)
      : Storage(StorageKind::kUntitled, std::move(name), 0, 0) {
    last_error_ = platform::ErrorCode(platform::ErrorKind::kBadHandle);  // no file
  }
  bool ReadRaw(uint64_t, void*, uint32_t count) override { return count == 0; }
  bool WriteRaw(uint64_t, const void*, uint32_t count) override { return count == 0; }
  void SetSize(uint64_t size) override { set_current_size(size); }
  void Append(const void*, uint32_t count) override {
    if (count) ReportError("Write error");
  }
};

class NullStorage : public Storage {
 public:
  NullStorage() : Storage(StorageKind::kNull, "null", 0, 0) {}
  void ReadChecked(uint64_t, void*, uint32_t) override {}
  void WriteChecked(uint64_t, const void*, uint32_t) override {}
  bool ReadRaw(uint64_t, void*, uint32_t) override { return true; }
  bool WriteRaw(uint64_t, const void*, uint32_t) override { return true; }
  void SetSize(uint64_t size) override { set_current_size(size); }
  void Append(const void*, uint32_t) override {}
};

std::unique_ptr<Storage> OpenDisk(const std::string& path, bool writable, uint32_t open_flags) {
  int error = 0;
  uint32_t flags = Storage::kFixedSize;
  platform::FileHandle handle = platform::OpenFile(path, writable, &error);
  if (!handle.valid() && writable) {
    handle = platform::OpenFile(path, false, &error);
    if (handle.valid()) flags |= Storage::kReadOnly;
  } else if (!writable) {
    flags |= Storage::kReadOnly;
  }
  if (!handle.valid()) {
    RaiseSystemError("Open failed", path, platform::ErrorText(error));
    return nullptr;
  }
  platform::FileInfo info;
  if (!platform::StatFile(handle.get(), &info, &error)) {
    RaiseSystemError("Open failed", path, platform::ErrorText(error));
    return nullptr;
  }
  uint64_t size = info.size;
  uint32_t sector = 0;
  if (info.type == platform::FileType::kBlockDevice) {
    if (!platform::BlockDeviceGeometry(handle.get(), &size, &sector, &error)) {
      RaiseSystemError("Open failed", path, platform::ErrorText(error));
      return nullptr;
    }
  } else if (info.type == platform::FileType::kRegular) {
    sector = g_file_disk_sector_size ? g_file_disk_sector_size : 512;
  } else {
    error = platform::ErrorCode(info.type == platform::FileType::kDirectory
                                    ? platform::ErrorKind::kIsDirectory
                                    : platform::ErrorKind::kNoDevice);
    RaiseSystemError("Open failed", path, platform::ErrorText(error));
    return nullptr;
  }
  if (sector == 0) sector = 512;
  auto storage =
      std::make_unique<FileStorage>(StorageKind::kDisk, path, flags, open_flags, std::move(handle));
  storage->Setup(size, sector);
  return storage;
}

}  // namespace

std::unique_ptr<Storage> OpenFileStorage(const std::string& path, bool writable,
                                         uint32_t open_flags) {
  if (open_flags & Storage::kDiskFlag) return OpenDisk(path, writable, open_flags);
  int error = 0;
  uint32_t flags = writable ? 0 : Storage::kReadOnly;
  platform::FileHandle handle = platform::OpenFile(path, writable, &error);
  if (!handle.valid() && writable) {
    handle = platform::OpenFile(path, false, &error);
    if (handle.valid()) flags |= Storage::kReadOnly;
  }
  if (!handle.valid()) {
    if (writable && !platform::PathExists(path)) Raise("%s does not exist.", path.c_str());
    RaiseSystemError("Open failed", path, platform::ErrorText(error));
    return nullptr;
  }
  platform::FileInfo info;
  if (!platform::StatFile(handle.get(), &info, &error)) info.size = 0;
  if (info.type == platform::FileType::kDirectory) {
    RaiseSystemError("Open failed", path,
                     platform::ErrorText(platform::ErrorCode(platform::ErrorKind::kIsDirectory)));
    return nullptr;
  }
  // A block device is a disk whatever it was opened as (a save must never
  // put a regular file in its place); other special files have no data to
  // edit.
  if (info.type == platform::FileType::kBlockDevice) {
    handle.Close();
    return OpenDisk(path, writable, open_flags | Storage::kDiskFlag);
  }
  if (info.type != platform::FileType::kRegular) {
    RaiseSystemError("Open failed", path,
                     platform::ErrorText(platform::ErrorCode(platform::ErrorKind::kNoDevice)));
    return nullptr;
  }
  // Temporary files that a killed save left beside the file go.
  if (!(flags & Storage::kReadOnly)) platform::RemoveStaleTemporaries(platform::ResolvePath(path));
  auto storage =
      std::make_unique<FileStorage>(StorageKind::kFile, path, flags, open_flags, std::move(handle));
  storage->Setup(info.size, 0);
  storage->RecordStamp();
  return storage;
}

namespace {

// The storage of a file just created empty as `name` (its creation failed
// with `error` when the handle is not valid).
std::unique_ptr<Storage> CreatedFileStorage(const std::string& path, const std::string& name,
                                            platform::FileHandle handle, int error) {
  if (!handle.valid()) {
    RaiseSystemError("Create failed", path, platform::ErrorText(error));
    return nullptr;
  }
  auto storage = std::make_unique<FileStorage>(StorageKind::kFile, name, 0, 0, std::move(handle));
  storage->Setup(0, 0);
  return storage;
}

}  // namespace

std::unique_ptr<Storage> CreateFileStorage(const std::string& path) {
  int error = 0;
  platform::FileHandle handle = platform::CreateFile(path, &error);
  return CreatedFileStorage(path, path, std::move(handle), error);
}

std::unique_ptr<Storage> CreateNewFileStorage(const std::string& path) {
  int error = 0;
  platform::FileHandle handle = platform::CreateNewFile(path, 0666, &error);
  return CreatedFileStorage(path, path, std::move(handle), error);
}

std::unique_ptr<Storage> CreateSaveTemporaryStorage(const std::string& path) {
  int error = 0;
  std::string name;
  platform::FileHandle handle = platform::CreateSaveTemporary(path, &name, &error);
  return CreatedFileStorage(path, name, std::move(handle), error);
}

std::unique_ptr<Storage> CreateUntitledStorage(const std::string& name) {
  return std::make_unique<UntitledStorage>(name);
}

std::unique_ptr<Storage> CreateNullStorage() {
  return std::make_unique<NullStorage>();
}

std::unique_ptr<Storage> CreateTempStorage() {
  int error = 0;
  platform::TempFile file = platform::CreateTempFile(&error);
  if (!file.handle.valid()) Raise("Cannot create temp file");
  auto storage =
      std::make_unique<FileStorage>(StorageKind::kFile, file.path, 0, 0, std::move(file.handle));
  storage->Setup(0, 0);
  storage->set_temp_path(file.path);
  return storage;
}

std::string TempStoragePath(const Storage& storage) {
  if (auto* file = dynamic_cast<const FileStorage*>(&storage)) return file->temp_path();
  return std::string();
}

void TempStorageKeepFile(Storage& storage, bool keep) {
  if (auto* file = dynamic_cast<FileStorage*>(&storage)) file->set_keep_file(keep);
}

namespace testing {
void SetFileDiskSectorSize(uint32_t size) {
  g_file_disk_sector_size = size;
}
}  // namespace testing

}  // namespace bl
