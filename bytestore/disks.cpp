// The disk list and disk names: whole block devices are the physical disks,
// partitions and device-mapper volumes the logical ones.
#include <string>
#include <vector>

#include "base/format.h"
#include "bytestore/storage.h"
#include "platform/blockdev.h"

namespace bl {
namespace {

bool Lookup(uint16_t disk_id, platform::BlockDevice* device) {
  if (IsPhysicalDiskId(disk_id)) {
    if (disk_id < kPhysicalDiskBase) return false;
    auto disks = platform::ListWholeDisks();
    size_t index = disk_id - kPhysicalDiskBase;
    if (index >= disks.size()) return false;
    *device = disks[index];
    return true;
  }
  if (disk_id < kLogicalDiskBase) return false;
  auto volumes = platform::ListVolumes();
  size_t index = disk_id - kLogicalDiskBase;
  if (index >= volumes.size()) return false;
  *device = volumes[index];
  return true;
}

std::string Text(const DiskTextLookup& text, const char* key, const char* fallback) {
  if (text) {
    std::string value = text(key);
    if (!value.empty()) return value;
  }
  return fallback;
}

}  // namespace

DiskList ListDisks() {
  DiskList list;
  size_t volumes = platform::ListVolumes().size();
  for (size_t i = 0; i < volumes && i < 32; ++i) list.logical_mask |= uint32_t{1} << i;
  size_t disks = platform::ListWholeDisks().size();
  for (size_t i = 0; i < disks && i < 32; ++i) list.physical_mask |= uint32_t{1} << i;
  return list;
}

std::string DiskDevicePath(uint16_t disk_id) {
  platform::BlockDevice device;
  return Lookup(disk_id, &device) ? device.path : std::string();
}

std::string DiskDisplayName(uint16_t disk_id, const DiskTextLookup& text) {
  platform::BlockDevice device;
  if (!Lookup(disk_id, &device)) return std::string();
  if (!IsPhysicalDiskId(disk_id)) {
    if (device.label.empty()) return device.name;
    return Format("%s (%s)", device.name.c_str(), device.label.c_str());
  }
  std::string kind;
  switch (device.kind) {
    case platform::BlockKind::kRemovable:
      kind = Text(text, "lbl_Disk_Removable", "Removable");
      break;
    case platform::BlockKind::kFixed:
      kind = Text(text, "lbl_Disk_Fixed", "Fixed");
      break;
    case platform::BlockKind::kNetwork:
      kind = Text(text, "lbl_Disk_Network", "Network");
      break;
    case platform::BlockKind::kCdRom:
      kind = Text(text, "lbl_Disk_CDROM", "CD-ROM");
      break;
    case platform::BlockKind::kRam:
      kind = Text(text, "lbl_Disk_RAM", "RAM");
      break;
  }
  std::string pattern = Text(text, "lbl_Physical_Disk_2", "Physical Disk %d (%s)");
  // The pattern comes from a translation file: only "%d" then "%s" are accepted.
  size_t d = pattern.find("%d");
  size_t s = pattern.find("%s");
  if (d == std::string::npos || s == std::string::npos || s < d || pattern.find('%', d + 1) != s ||
      pattern.find('%', s + 1) != std::string::npos) {
    pattern = "Physical Disk %d (%s)";
  }
  return Format(pattern.c_str(), static_cast<int>(disk_id - kPhysicalDiskBase), kind.c_str());
}

bool IsVolumePath(const std::string& path) {
  return platform::IsPartitionPath(path);
}

}  // namespace bl
