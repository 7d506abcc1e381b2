// Process memory as a storage: the whole user address space of a process in
// one range, with a region map (mappings and the free gaps between them) and
// a module list.  Every access goes through the memory bridge's client
// operations, which reach the process through Memgate when it was opened
// there and through the editor's own access otherwise.  Unreadable parts read as zero bytes with an
// attribute: 0x40 for a committed page that cannot be read, 0x80 for memory that is not committed.
// Writes land only in committed writable regions.
#include <algorithm>
#include <cstring>

#include "base/error.h"
#include "bridge/client.h"
#include "bytestore/storage.h"
#include "platform/process.h"

namespace bl {
namespace {

constexpr uint8_t kAttrUnreadable = 0x40;
constexpr uint8_t kAttrNotCommitted = 0x80;

bool IsReadable(const RegionEntry& r) {
  return r.state == platform::kMemCommit && (r.protect & platform::kPageGuard) == 0;
}
bool IsWritable(const RegionEntry& r) {
  return r.state == platform::kMemCommit && (r.protect & platform::kPageWritableMask) != 0;
}

class ProcessStorage : public Storage {
 public:
  ProcessStorage(std::unique_ptr<platform::ProcessAccess> access, uint32_t process_id,
                 const std::string& label)
      : Storage(StorageKind::kProcess, label, kFixedSize, 0), access_(std::move(access)) {
    set_sector_size(4096);
    set_caller_value(process_id);
    last_error_ = platform::ErrorCode(platform::ErrorKind::kIo);
  }
  ~ProcessStorage() override { bridge::CloseProcessAccess(*access_); }

  void Refresh() override {
    modules_.clear();
    regions_.clear();
    for (uint64_t handle : bridge::ListModules(*access_)) {
      ModuleEntry module;
      module.base_name = bridge::ModuleBaseName(*access_, handle);
      module.file_name = bridge::ModuleFileName(*access_, handle);
      platform::ModuleInformation info;
      if (bridge::ModuleInfo(*access_, handle, &info)) {
        module.base = info.base;
        module.size = info.size;
        module.entry_point = info.entry_point;
      }
      modules_.push_back(std::move(module));
    }
    std::sort(modules_.begin(), modules_.end(),
              [](const ModuleEntry& a, const ModuleEntry& b) { return a.base < b.base; });
    uint64_t address = 0;
    platform::MemoryRegion region;
    while (bridge::QueryRegion(*access_, address, &region)) {
      if (region.size == 0 || region.base + region.size <= region.base) break;
      RegionEntry entry;
      entry.base = region.base;
      entry.size = region.size;
      entry.allocation_protect = region.allocation_protect;
      entry.state = region.state;
      entry.protect = region.protect;
      entry.type = region.type;
      for (size_t i = 0; i < modules_.size(); ++i) {
        if (region.base >= modules_[i].base && region.base - modules_[i].base < modules_[i].size) {
          entry.module = static_cast<int>(i);
          break;
        }
      }
      regions_.push_back(entry);
      address = region.base + region.size;
    }
    set_current_size(regions_.empty() ? 0 : regions_.back().base + regions_.back().size);
  }

  bool HasAttributes() const override { return true; }
  bool HasWritableCheck() const override { return true; }

  bool ReadRaw(uint64_t position, void* buffer, uint32_t count) override {
    return ReadWithAttributes(position, buffer, nullptr, count);
  }

  bool ReadWithAttributes(uint64_t position, void* buffer, uint8_t* attributes,
                          uint32_t count) override {
    auto* out = static_cast<uint8_t*>(buffer);
    size_t index = RegionIndex(position);
    uint64_t done = 0;
    while (done < count) {
      if (index >= regions_.size() || regions_[index].base > position) return false;
      const RegionEntry& r = regions_[index];
      uint32_t n =
          static_cast<uint32_t>(std::min<uint64_t>(count - done, r.base + r.size - position));
      if (IsReadable(r)) {
        ReadPages(position, out + done, attributes ? attributes + done : nullptr, n);
      } else {
        std::memset(out + done, 0, n);
        if (attributes) std::memset(attributes + done, kAttrNotCommitted, n);
      }
      position += n;
      done += n;
      ++index;
    }
    return true;
  }

  bool WriteRaw(uint64_t position, const void* data, uint32_t count) override {
    const auto* in = static_cast<const uint8_t*>(data);
    size_t index = RegionIndex(position);
    uint64_t done = 0;
    const uint64_t page = platform::PageSize();
    while (done < count) {
      if (index >= regions_.size() || regions_[index].base > position) return false;
      const RegionEntry& r = regions_[index];
      uint32_t n =
          static_cast<uint32_t>(std::min<uint64_t>(count - done, r.base + r.size - position));
      if (IsWritable(r)) {
        // Page by page; a page that cannot be written (the process ended,
        // the page went away) fails the write.
        for (uint32_t i = 0; i < n;) {
          uint64_t at = position + i;
          uint32_t m = static_cast<uint32_t>(std::min<uint64_t>(n - i, page - at % page));
          if (!bridge::WriteMemory(*access_, at, in + done + i, m, &last_error_)) return false;
          i += m;
        }
      }
      position += n;
      done += n;
      ++index;
    }
    return true;
  }

  void SetSize(uint64_t) override { Raise("Cannot change process size"); }
  void Append(const void*, uint32_t) override {}

  WritableAt IsWritableAt(uint64_t position) override {
    size_t index = RegionIndex(position);
    if (index >= regions_.size() || regions_[index].base > position ||
        !IsWritable(regions_[index])) {
      return {false, 0};
    }
    while (index + 1 < regions_.size() && IsWritable(regions_[index + 1]) &&
           regions_[index + 1].base == regions_[index].base + regions_[index].size) {
      ++index;
    }
    return {true, regions_[index].base + regions_[index].size};
  }

  std::optional<ReadableRun> NextReadable(uint64_t position) override {
    size_t index = RegionIndex(position);
    while (index < regions_.size() && !IsReadable(regions_[index])) ++index;
    if (index >= regions_.size()) return std::nullopt;
    ReadableRun run{regions_[index].base, RunEnd(index)};
    return run;
  }

  std::optional<ReadableRun> PreviousReadable(uint64_t position) override {
    size_t index = RegionIndex(position);
    if (index > regions_.size()) index = regions_.size();
    // Walk back from the region before the one holding the position.
    size_t i = index;
    while (i > 0 && !IsReadable(regions_[i - 1])) --i;
    if (i == 0) return std::nullopt;
    size_t last = i - 1;
    size_t first = last;
    while (first > 0 && IsReadable(regions_[first - 1]) &&
           regions_[first - 1].base + regions_[first - 1].size == regions_[first].base) {
      --first;
    }
    ReadableRun run{regions_[first].base, regions_[last].base + regions_[last].size};
    return run;
  }

  const std::vector<ModuleEntry>& modules() const { return modules_; }
  const std::vector<RegionEntry>& regions() const { return regions_; }

 private:
  // The index of the region holding position, or of the first region after
  // it, or regions_.size().
  size_t RegionIndex(uint64_t position) const {
    auto it =
        std::upper_bound(regions_.begin(), regions_.end(), position,
                         [](uint64_t p, const RegionEntry& r) { return p < r.base + r.size; });
    return static_cast<size_t>(it - regions_.begin());
  }

  uint64_t RunEnd(size_t index) const {
    while (index + 1 < regions_.size() && IsReadable(regions_[index + 1]) &&
           regions_[index + 1].base == regions_[index].base + regions_[index].size) {
      ++index;
    }
    return regions_[index].base + regions_[index].size;
  }

  // Reads a committed range; when the whole range cannot be read at once it
  // goes page by page, and a page that cannot be read becomes zero bytes
  // with the unreadable attribute.
  void ReadPages(uint64_t position, uint8_t* out, uint8_t* attributes, uint32_t count) {
    if (bridge::ReadMemory(*access_, position, out, count)) {
      if (attributes) std::memset(attributes, 0, count);
      return;
    }
    const uint64_t page = platform::PageSize();
    for (uint32_t i = 0; i < count;) {
      uint64_t at = position + i;
      uint32_t m = static_cast<uint32_t>(std::min<uint64_t>(count - i, page - at % page));
      bool ok = bridge::ReadMemory(*access_, at, out + i, m);
      if (!ok) std::memset(out + i, 0, m);
      if (attributes) std::memset(attributes + i, ok ? 0 : kAttrUnreadable, m);
      i += m;
    }
  }

  std::unique_ptr<platform::ProcessAccess> access_;
  std::vector<ModuleEntry> modules_;
  std::vector<RegionEntry> regions_;
};

const std::vector<ModuleEntry> kNoModules;
const std::vector<RegionEntry> kNoRegions;

}  // namespace

std::unique_ptr<Storage> OpenProcessStorage(uint32_t process_id, const std::string& label) {
  int error = 0;
  std::unique_ptr<platform::ProcessAccess> access = bridge::OpenProcessAccess(process_id, &error);
  if (!access) Raise("Cannot open process %d", static_cast<int>(process_id));
  auto storage = std::make_unique<ProcessStorage>(std::move(access), process_id, label);
  storage->Refresh();
  return storage;
}

const std::vector<ModuleEntry>& ProcessModules(const Storage& storage) {
  if (auto* process = dynamic_cast<const ProcessStorage*>(&storage)) return process->modules();
  return kNoModules;
}

const std::vector<RegionEntry>& ProcessRegions(const Storage& storage) {
  if (auto* process = dynamic_cast<const ProcessStorage*>(&storage)) return process->regions();
  return kNoRegions;
}

}  // namespace bl
