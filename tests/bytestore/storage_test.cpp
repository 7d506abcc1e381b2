// Files, disks over plain files, new documents, the null storage and
// temporary files.
#include "bytestore/storage.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>

#include "base/error.h"
#include "platform/file.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "tests/bytestore/test_files.h"

namespace bl {
namespace {

using test::Pattern;
using test::TempFolder;
using ::testing::HasSubstr;

std::string MessageOf(const std::function<void()>& fn) {
  std::string message;
  EXPECT_FALSE(Guard(fn, &message)) << "no error raised";
  return message;
}

TEST(FileStorage, ReadsWritesResizesAndAppends) {
  TempFolder folder;
  std::string path = folder.Path("data.bin");
  auto bytes = Pattern(10000);
  test::WriteFile(path, bytes);

  auto storage = OpenFileStorage(path, true);
  EXPECT_EQ(storage->kind(), StorageKind::kFile);
  EXPECT_EQ(storage->flags(), 0u);
  EXPECT_EQ(storage->current_size(), 10000u);
  EXPECT_EQ(storage->sector_size(), 0u);
  EXPECT_EQ(storage->name(), path);
  EXPECT_FALSE(storage->HasAttributes());
  EXPECT_FALSE(storage->HasWritableCheck());

  std::vector<uint8_t> got(300);
  storage->ReadChecked(9700, got.data(), 300);
  EXPECT_TRUE(std::equal(got.begin(), got.end(), bytes.begin() + 9700));
  // A read past the end is short: a failure.
  EXPECT_FALSE(storage->ReadRaw(9800, got.data(), 300));
  EXPECT_THAT(MessageOf([&] { storage->ReadChecked(9800, got.data(), 300); }),
              HasSubstr("Read error \"" + path + "\".\n"));

  const uint8_t patch[4] = {1, 2, 3, 4};
  storage->WriteChecked(5, patch, 4);
  storage->SetSize(20);
  EXPECT_EQ(storage->current_size(), 20u);
  storage->Append(patch, 4);  // at the end after SetSize
  storage->Append(patch, 2);  // after the last write
  storage.reset();

  auto file = test::ReadFile(path);
  ASSERT_EQ(file.size(), 26u);
  EXPECT_EQ(file[5], 1);
  EXPECT_EQ(file[8], 4);
  EXPECT_EQ(file[20], 1);
  EXPECT_EQ(file[24], 1);
  EXPECT_EQ(file[25], 2);
  EXPECT_EQ(file[4], bytes[4]);
}

TEST(FileStorage, ReadOnlyOpenRefusesWrites) {
  TempFolder folder;
  std::string path = folder.Path("ro.bin");
  test::WriteFile(path, Pattern(100));
  auto storage = OpenFileStorage(path, false);
  EXPECT_EQ(storage->flags(), Storage::kReadOnly);
  uint8_t b = 0;
  EXPECT_FALSE(storage->WriteRaw(0, &b, 1));
  EXPECT_THAT(MessageOf([&] { storage->WriteChecked(0, &b, 1); }),
              HasSubstr("Write error \"" + path + "\".\nBad file descriptor"));
}

// A file the system lets open only for reading (a read-only attribute of
// /sys refuses writers even to root).
TEST(FileStorage, WritableOpenFallsBackToReadOnly) {
  std::string path = "/sys/devices/system/cpu/online";
  if (!platform::PathExists(path)) GTEST_SKIP() << path << " is missing";
  auto storage = OpenFileStorage(path, true);
  EXPECT_EQ(storage->flags(), Storage::kReadOnly);
  char text[1] = {};
  EXPECT_TRUE(storage->ReadRaw(0, text, 1));
  EXPECT_TRUE(text[0] >= '0' && text[0] <= '9');
}

struct BadOpen {
  const char* what;
  std::string path;
  bool writable;
  uint32_t open_flags;
  std::string message;  // expected, with the path filled in
};

TEST(FileStorage, BadInputRaisesTheMessageAndLeavesNoDescriptor) {
  TempFolder folder;
  std::string missing = folder.Path("missing.bin");
  std::string dir = folder.Path("dir");
  std::filesystem::create_directory(dir);
  // Write-only attributes of /sys cannot be opened for reading, even by root.
  std::string unreadable = "/sys/bus/platform/drivers_probe";
  std::vector<BadOpen> rows = {
      {"missing, writable", missing, true, 0, missing + " does not exist."},
      {"missing, read-only", missing, false, 0,
       "Open failed \"" + missing + "\".\nNo such file or directory"},
      {"directory, read-only", dir, false, 0, "Open failed \"" + dir + "\".\nIs a directory"},
      {"directory, writable", dir, true, 0, "Open failed \"" + dir + "\".\nIs a directory"},
      {"missing disk", missing, true, Storage::kDiskFlag,
       "Open failed \"" + missing + "\".\nNo such file or directory"},
      {"directory as disk", dir, false, Storage::kDiskFlag,
       "Open failed \"" + dir + "\".\nIs a directory"},
      {"disk that is no block device", "/dev/null", false, Storage::kDiskFlag,
       "Open failed \"/dev/null\".\nNo such device"},
      {"character device as a file", "/dev/null", true, 0,
       "Open failed \"/dev/null\".\nNo such device"},
  };
  if (platform::PathExists(unreadable)) {
    rows.push_back({"no read rights", unreadable, false, 0,
                    "Open failed \"" + unreadable + "\".\nPermission denied"});
    rows.push_back({"no rights at all, writable", unreadable, true, 0,
                    "Open failed \"" + unreadable + "\".\nPermission denied"});
  }
  // A named pipe would make a plain open wait for a writer.
  std::string fifo = folder.Path("fifo");
  int error = 0;
  if (platform::PathExists("/usr/bin/mkfifo") &&
      platform::SpawnChild({"/usr/bin/mkfifo", fifo}, &error).Wait() == 0) {
    for (bool writable : {false, true}) {
      rows.push_back({"named pipe", fifo, writable, 0,
                      "Open failed \"" + fifo + "\".\nNo such device or address"});
    }
  }
  int before = platform::CountOpenDescriptors();
  for (const BadOpen& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(MessageOf([&] { OpenFileStorage(row.path, row.writable, row.open_flags); }),
              row.message);
    // Quiet errors answer a plain failure.
    QuietErrors quiet;
    if (row.open_flags == 0 && row.writable &&
        row.message.find("does not exist") != std::string::npos) {
      continue;  // a fixed refusal, raised even when quiet
    }
    EXPECT_EQ(OpenFileStorage(row.path, row.writable, row.open_flags), nullptr);
  }
  EXPECT_EQ(platform::CountOpenDescriptors(), before);
}

TEST(FileStorage, CreateTruncatesAndReportsFailure) {
  TempFolder folder;
  std::string path = folder.Path("new.bin");
  test::WriteFile(path, Pattern(50));
  auto storage = CreateFileStorage(path);
  EXPECT_EQ(storage->current_size(), 0u);
  EXPECT_EQ(storage->flags(), 0u);
  storage->Append("abc", 3);
  storage.reset();
  EXPECT_EQ(test::ReadFile(path), (std::vector<uint8_t>{'a', 'b', 'c'}));

  std::string bad = folder.Path("no/such/folder.bin");
  EXPECT_EQ(MessageOf([&] { CreateFileStorage(bad); }),
            "Create failed \"" + bad + "\".\nNo such file or directory");
}

TEST(UntitledAndNull, Basics) {
  auto untitled = CreateUntitledStorage("Untitled 1");
  EXPECT_EQ(untitled->kind(), StorageKind::kUntitled);
  EXPECT_EQ(untitled->name(), "Untitled 1");
  EXPECT_EQ(untitled->current_size(), 0u);
  EXPECT_EQ(untitled->flags(), 0u);
  EXPECT_EQ(untitled->native_handle(), -1);
  uint8_t b = 0;
  EXPECT_THAT(MessageOf([&] { untitled->ReadChecked(0, &b, 1); }), HasSubstr("Read error"));

  auto null = CreateNullStorage();
  EXPECT_EQ(null->name(), "null");
  EXPECT_EQ(null->current_size(), 0u);
  b = 7;
  null->ReadChecked(100, &b, 1);  // does nothing
  null->WriteChecked(100, &b, 1);
  EXPECT_EQ(b, 7);
}

TEST(TempStorage, LivesInTheTempFolderAndIsRemovedOnClose) {
  auto storage = CreateTempStorage();
  std::string path = TempStoragePath(*storage);
  EXPECT_EQ(path.rfind(platform::StateFolder() + "/temp/tmp", 0), 0u) << path;
  EXPECT_TRUE(platform::PathExists(path));
  storage->Append("xyz", 3);
  uint8_t got[3];
  storage->ReadChecked(0, got, 3);
  EXPECT_EQ(std::memcmp(got, "xyz", 3), 0);
  storage.reset();
  EXPECT_FALSE(platform::PathExists(path));

  auto kept = CreateTempStorage();
  path = TempStoragePath(*kept);
  TempStorageKeepFile(*kept, true);
  kept.reset();
  EXPECT_TRUE(platform::PathExists(path));
  platform::RemoveFile(path);
}

// The sector logic on a plain file opened with the disk flag.
class FileDisk : public ::testing::Test {
 protected:
  void TearDown() override { testing::SetFileDiskSectorSize(0); }
};

TEST_F(FileDisk, UnalignedTransfersGoThroughWholeSectors) {
  TempFolder folder;
  std::string path = folder.Path("disk.img");
  auto bytes = Pattern(8192, 5);
  test::WriteFile(path, bytes);
  for (uint32_t sector : {512u, 4096u}) {
    SCOPED_TRACE(sector);
    testing::SetFileDiskSectorSize(sector);
    auto disk = OpenFileStorage(path, true, Storage::kDiskFlag);
    EXPECT_EQ(disk->kind(), StorageKind::kDisk);
    EXPECT_EQ(disk->flags(), Storage::kFixedSize);
    EXPECT_EQ(disk->sector_size(), sector);
    EXPECT_EQ(disk->current_size(), 8192u);
    // 3 bytes at 510: sectors 0 and 1.
    uint8_t got[3];
    disk->ReadChecked(510, got, 3);
    EXPECT_EQ(std::memcmp(got, &bytes[510], 3), 0);
    // Unaligned write keeps the bytes around it.
    const uint8_t patch[5] = {9, 8, 7, 6, 5};
    disk->WriteChecked(1021, patch, 5);
    std::memcpy(&bytes[1021], patch, 5);
    // Aligned write goes straight through.
    std::vector<uint8_t> block(512, 0xAB);
    disk->WriteChecked(1024, block.data(), 512);
    std::memcpy(&bytes[1024], block.data(), 512);
    // A span reaching past the end fails.
    EXPECT_FALSE(disk->ReadRaw(8190, got, 3));
    EXPECT_EQ(MessageOf([&] { disk->SetSize(100); }), "Cannot change disk size");
    EXPECT_EQ(MessageOf([&] { disk->SetSize(8192); }), "Cannot change disk size");
    EXPECT_EQ(MessageOf([&] { disk->Append(patch, 1); }), "Cannot append to disk");
    disk.reset();
    EXPECT_EQ(test::ReadFile(path), bytes);
  }
}

TEST_F(FileDisk, SeededRandomTransfersMatchAnOracle) {
  TempFolder folder;
  std::string path = folder.Path("disk.img");
  auto oracle = Pattern(64 * 512, 9);
  test::WriteFile(path, oracle);
  testing::SetFileDiskSectorSize(512);
  auto disk = OpenFileStorage(path, true, Storage::kDiskFlag);
  std::mt19937 random(42);
  for (int i = 0; i < 2000; ++i) {
    uint32_t count = random() % 1500 + 1;
    uint64_t position = random() % (oracle.size() - count + 1);
    if (random() % 2) {
      std::vector<uint8_t> data = Pattern(count, static_cast<uint32_t>(i));
      disk->WriteChecked(position, data.data(), count);
      std::memcpy(&oracle[position], data.data(), count);
    } else {
      std::vector<uint8_t> got(count);
      disk->ReadChecked(position, got.data(), count);
      ASSERT_EQ(std::memcmp(got.data(), &oracle[position], count), 0) << position << " " << count;
    }
  }
  disk.reset();
  EXPECT_EQ(test::ReadFile(path), oracle);
}

TEST(DiskNames, IsVolumePathAndUnknownIds) {
  EXPECT_FALSE(IsVolumePath("/tmp/file"));
  EXPECT_FALSE(IsVolumePath("/dev/null"));
  EXPECT_EQ(DiskDevicePath(0x8800 + 31), DiskDevicePath(0x8800 + 31));
  EXPECT_EQ(DiskDevicePath(0x7FF), "");
  EXPECT_EQ(DiskDisplayName(0x7FF), "");
  DiskList list = ListDisks();
  for (uint32_t i = 0; i < 32; ++i) {
    if (list.physical_mask & (1u << i)) {
      uint16_t id = static_cast<uint16_t>(kPhysicalDiskBase + i);
      EXPECT_EQ(DiskDevicePath(id).rfind("/dev/", 0), 0u);
      EXPECT_THAT(DiskDisplayName(id), HasSubstr("Physical Disk " + std::to_string(i) + " ("));
      EXPECT_FALSE(IsVolumePath(DiskDevicePath(id)));
    }
    if (list.logical_mask & (1u << i)) {
      uint16_t id = static_cast<uint16_t>(kLogicalDiskBase + i);
      EXPECT_TRUE(IsVolumePath(DiskDevicePath(id))) << DiskDevicePath(id);
      EXPECT_EQ(DiskDisplayName(id).rfind(DiskDevicePath(id).substr(5), 0), 0u);
    }
  }
  // A translated pattern is used when it has the expected conversions.
  if (list.physical_mask & 1) {
    auto german = [](const char* key) -> std::string {
      if (std::string(key) == "lbl_Physical_Disk_2") return "Festplatte %d [%s]";
      if (std::string(key) == "lbl_Disk_Fixed") return "fest";
      return "";
    };
    EXPECT_EQ(DiskDisplayName(kPhysicalDiskBase, german).rfind("Festplatte 0 [", 0), 0u);
    auto hostile = [](const char*) -> std::string { return "%s%s%n"; };
    EXPECT_THAT(DiskDisplayName(kPhysicalDiskBase, hostile), HasSubstr("Physical Disk 0 ("));
  }
}

}  // namespace
}  // namespace bl
