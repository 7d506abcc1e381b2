#include "platform/blockdev.h"

#include <dirent.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <map>

#include "platform/file.h"

namespace bl::platform {
namespace {

std::vector<std::string> DirectoryNames(const std::string& path) {
  std::vector<std::string> names;
  DIR* dir = ::opendir(path.c_str());
  if (!dir) return names;
  while (struct dirent* entry = ::readdir(dir)) {
    std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  ::closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}

std::string Trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

uint64_t SysSize(const std::string& folder) {
  std::string text;
  if (!ReadTextFile(folder + "/size", &text)) return 0;
  return std::strtoull(text.c_str(), nullptr, 10) * 512;
}

// The labels of /dev/disk/by-label, keyed by device name.  Link names escape
// characters as "\x20".
std::map<std::string, std::string> Labels() {
  std::map<std::string, std::string> labels;
  const std::string folder = "/dev/disk/by-label";
  for (const std::string& link : DirectoryNames(folder)) {
    char target[PATH_MAX];
    ssize_t n = ::readlink((folder + "/" + link).c_str(), target, sizeof target - 1);
    if (n <= 0) continue;
    std::string device(target, static_cast<size_t>(n));
    device = device.substr(device.rfind('/') + 1);
    std::string label;
    for (size_t i = 0; i < link.size(); ++i) {
      if (link[i] == '\\' && i + 3 < link.size() && link[i + 1] == 'x') {
        label += static_cast<char>(std::strtol(link.substr(i + 2, 2).c_str(), nullptr, 16));
        i += 3;
      } else {
        label += link[i];
      }
    }
    labels[device] = label;
  }
  return labels;
}

BlockKind KindOf(const std::string& name, const std::string& folder) {
  if (name.rfind("sr", 0) == 0) return BlockKind::kCdRom;
  if (name.rfind("ram", 0) == 0 || name.rfind("zram", 0) == 0) return BlockKind::kRam;
  if (name.rfind("nbd", 0) == 0 || name.rfind("rbd", 0) == 0) return BlockKind::kNetwork;
  std::string text;
  if (ReadTextFile(folder + "/removable", &text) && Trimmed(text) == "1") {
    return BlockKind::kRemovable;
  }
  return BlockKind::kFixed;
}

}  // namespace

std::vector<BlockDevice> ListWholeDisks() {
  std::vector<BlockDevice> disks;
  auto labels = Labels();
  for (const std::string& name : DirectoryNames("/sys/block")) {
    std::string folder = "/sys/block/" + name;
    BlockDevice disk;
    disk.name = name;
    disk.path = "/dev/" + name;
    disk.size = SysSize(folder);
    if (disk.size == 0) continue;
    disk.kind = KindOf(name, folder);
    if (auto it = labels.find(name); it != labels.end()) disk.label = it->second;
    disks.push_back(std::move(disk));
  }
  return disks;
}

std::vector<BlockDevice> ListVolumes() {
  std::vector<BlockDevice> volumes;
  auto labels = Labels();
  for (const std::string& disk : DirectoryNames("/sys/block")) {
    std::string folder = "/sys/block/" + disk;
    if (disk.rfind("dm-", 0) == 0) {
      BlockDevice volume;
      volume.name = disk;
      volume.path = "/dev/" + disk;
      volume.size = SysSize(folder);
      volume.kind = KindOf(disk, folder);
      if (volume.size == 0) continue;
      if (auto it = labels.find(disk); it != labels.end()) volume.label = it->second;
      volumes.push_back(std::move(volume));
      continue;
    }
    for (const std::string& part : DirectoryNames(folder)) {
      std::string part_folder = folder + "/" + part;
      if (!PathExists(part_folder + "/partition")) continue;
      BlockDevice volume;
      volume.name = part;
      volume.path = "/dev/" + part;
      volume.parent = disk;
      volume.size = SysSize(part_folder);
      volume.kind = KindOf(disk, folder);
      if (auto it = labels.find(part); it != labels.end()) volume.label = it->second;
      volumes.push_back(std::move(volume));
    }
  }
  std::sort(volumes.begin(), volumes.end(),
            [](const BlockDevice& a, const BlockDevice& b) { return a.name < b.name; });
  return volumes;
}

bool IsPartitionPath(const std::string& path) {
  if (path.rfind("/dev/", 0) != 0) return false;
  std::string name = path.substr(5);
  if (name.empty() || name.find('/') != std::string::npos) return false;
  return PathExists("/sys/class/block/" + name + "/partition") ||
         PathExists("/sys/class/block/" + name + "/dm");
}

bool BlockDeviceGeometry(int fd, uint64_t* size, uint32_t* sector_size, int* error) {
  uint64_t bytes = 0;
  int sector = 0;
  if (::ioctl(fd, BLKGETSIZE64, &bytes) != 0 || ::ioctl(fd, BLKSSZGET, &sector) != 0) {
    if (error) *error = errno;
    return false;
  }
  *size = bytes;
  *sector_size = sector > 0 ? static_cast<uint32_t>(sector) : 512u;
  return true;
}

bool BlockDeviceReadOnly(int fd) {
  int read_only = 0;
  return ::ioctl(fd, BLKROGET, &read_only) == 0 && read_only != 0;
}

}  // namespace bl::platform
