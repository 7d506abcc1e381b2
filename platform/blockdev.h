// Block devices: the whole disks under /sys/block, their partitions and
// other volumes, labels from /dev/disk/by-label, size and sector size.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace bl::platform {

enum class BlockKind { kFixed, kRemovable, kNetwork, kCdRom, kRam };

struct BlockDevice {
  std::string name;    // "sda", "sda1", "nvme0n1p2", "loop0", "dm-0"
  std::string path;    // "/dev/sda1"
  std::string label;   // the file system label, or empty
  std::string parent;  // the whole disk of a partition, or empty
  BlockKind kind = BlockKind::kFixed;
  uint64_t size = 0;  // bytes, from /sys (512-byte units)
};

// Whole block devices, sorted by name (devices of size 0, such as unused
// loop devices, are left out).
std::vector<BlockDevice> ListWholeDisks();
// Volumes: every partition and every device-mapper device, sorted by name.
std::vector<BlockDevice> ListVolumes();
// True when the path names a volume: a partition or a device-mapper device
// (a /sys/class/block entry with a "partition" file or a "dm" folder).
bool IsPartitionPath(const std::string& path);
// Size in bytes (BLKGETSIZE64) and logical sector size (BLKSSZGET) of an
// open block device.
bool BlockDeviceGeometry(int fd, uint64_t* size, uint32_t* sector_size, int* error);
// True when the open block device is set read-only (BLKROGET): an open for
// writing may succeed on it while every write fails.
bool BlockDeviceReadOnly(int fd);

}  // namespace bl::platform
