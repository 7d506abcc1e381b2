// Disks on a real block device: a loop device over a test file, when the
// tests run as root and losetup is there (skipped otherwise).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>

#include "base/error.h"
#include "bytestore/document.h"
#include "bytestore/edit_buffer.h"
#include "bytestore/saving.h"
#include "bytestore/storage.h"
#include "platform/file.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "tests/bytestore/test_files.h"

namespace bl {
namespace {

std::string Losetup() {
  for (const char* path : {"/usr/sbin/losetup", "/sbin/losetup", "/usr/bin/losetup"}) {
    if (platform::PathExists(path)) return path;
  }
  return std::string();
}

// Runs a program and answers its first output line and its exit status.
int RunProgram(const std::vector<std::string>& argv, std::string* line) {
  int error = 0;
  platform::ChildProcess child = platform::SpawnChild(argv, &error);
  if (!child.running()) return -1;
  std::string first;
  child.ReadLine(&first);
  if (line) *line = first;
  return child.Wait();
}

std::string MessageOf(Storage* disk) {
  std::string message;
  EXPECT_FALSE(Guard([&] { disk->SetSize(1); }, &message));
  return message;
}

class LoopDevice : public ::testing::Test {
 protected:
  void SetUp() override {
    losetup_ = Losetup();
    if (losetup_.empty()) GTEST_SKIP() << "losetup is not installed";
    if (!platform::PathExists("/dev/loop-control")) GTEST_SKIP() << "no loop device support";
    bytes_ = test::Pattern(1 << 20, 77);
    image_ = folder_.Path("disk.img");
    test::WriteFile(image_, bytes_);
    // A 4096-byte sector size when losetup and the kernel allow it.
    if (RunProgram({losetup_, "--find", "--show", "--sector-size", "4096", image_}, &device_) !=
        0) {
      if (RunProgram({losetup_, "--find", "--show", image_}, &device_) != 0) device_.clear();
    }
    if (device_.empty()) GTEST_SKIP() << "cannot attach a loop device (needs root)";
  }
  void TearDown() override {
    if (!device_.empty()) RunProgram({losetup_, "-d", device_}, nullptr);
  }

  test::TempFolder folder_;
  std::string losetup_;
  std::string image_;
  std::string device_;
  std::vector<uint8_t> bytes_;
};

// A block device named as a plain file (needs root for the loop device) is
// a disk: saving writes into the device, never puts a regular file there.
TEST_F(LoopDevice, OpenedAsAPlainFileItIsADiskAndStaysADevice) {
  DocumentRef doc = CreateDocument(OpenFileStorage(device_, true));
  EXPECT_EQ(doc->storage().kind(), StorageKind::kDisk);
  EnableEditing(*doc);
  ChangeNotice n;
  const uint8_t b = 0xA5;
  ASSERT_TRUE(ReplaceRange(*doc, 1000, 1, &b, 1, n));
  std::string refused;
  EXPECT_FALSE(Guard([&] { InsertBytes(*doc, 0, &b, 1, n); }, &refused));
  EXPECT_EQ(refused, "The file's size is fixed.");
  std::string message;
  ASSERT_TRUE(SaveDocument(*doc, "", SaveMode::kSave, &message)) << message;
  platform::FileInfo info;
  int error = 0;
  ASSERT_TRUE(platform::StatPath(device_, &info, &error));
  EXPECT_EQ(info.type, platform::FileType::kBlockDevice);
  auto disk = OpenFileStorage(device_, false, Storage::kDiskFlag);
  uint8_t got = 0;
  disk->ReadChecked(1000, &got, 1);
  EXPECT_EQ(got, 0xA5);
}

TEST_F(LoopDevice, SectorTransfersOnABlockDevice) {
  auto disk = OpenFileStorage(device_, true, Storage::kDiskFlag);
  EXPECT_EQ(disk->kind(), StorageKind::kDisk);
  EXPECT_EQ(disk->flags(), Storage::kFixedSize);
  EXPECT_EQ(disk->current_size(), bytes_.size());
  uint32_t sector = disk->sector_size();
  EXPECT_TRUE(sector == 512 || sector == 4096) << sector;

  uint8_t got[3];
  disk->ReadChecked(510, got, 3);
  EXPECT_EQ(std::memcmp(got, &bytes_[510], 3), 0);
  const uint8_t patch[7] = {1, 2, 3, 4, 5, 6, 7};
  disk->WriteChecked(sector - 3, patch, 7);
  std::memcpy(&bytes_[sector - 3], patch, 7);
  std::vector<uint8_t> block(sector, 0xC3);
  disk->WriteChecked(2 * sector, block.data(), sector);
  std::memcpy(&bytes_[2 * sector], block.data(), sector);
  EXPECT_EQ(MessageOf(disk.get()), "Cannot change disk size");

  // Read back through a document.
  DocumentRef doc = CreateDocument(std::move(disk));
  std::vector<uint8_t> back(3 * sector);
  doc->Read(0, back.data(), nullptr, static_cast<uint32_t>(back.size()));
  EXPECT_TRUE(std::equal(back.begin(), back.end(), bytes_.begin()));
  doc.Reset();

  // The disk list names the device.
  DiskList list = ListDisks();
  bool found = false;
  for (uint32_t i = 0; i < 32; ++i) {
    if (!(list.physical_mask & (1u << i))) continue;
    uint16_t id = static_cast<uint16_t>(kPhysicalDiskBase + i);
    if (DiskDevicePath(id) == device_) {
      found = true;
      EXPECT_EQ(DiskDisplayName(id), "Physical Disk " + std::to_string(i) + " (Fixed)");
    }
  }
  EXPECT_TRUE(found) << device_;
  EXPECT_FALSE(IsVolumePath(device_));
}

}  // namespace
}  // namespace bl
