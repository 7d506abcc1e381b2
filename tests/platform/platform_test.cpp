// The system layer: files, folders, temporary files, block devices, system
// libraries.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "base/error.h"
#include "platform/blockdev.h"
#include "platform/dynlib.h"
#include "platform/file.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/tempfile.h"

namespace bl::platform {
namespace {

class Folder {
 public:
  Folder() {
    path_ = std::filesystem::temp_directory_path() /
            ("bl-platform-" + std::to_string(CurrentProcessId()));
    std::filesystem::create_directories(path_);
  }
  ~Folder() { std::filesystem::remove_all(path_); }
  std::string Path(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

TEST(Files, TransfersSizesAndErrors) {
  Folder folder;
  std::string path = folder.Path("a.bin");
  int before = CountOpenDescriptors();
  int error = -1;
  {
    FileHandle file = CreateFile(path, &error);
    ASSERT_TRUE(file.valid());
    EXPECT_EQ(CountOpenDescriptors(), before + 1);
    ASSERT_TRUE(WriteAt(file.get(), 10, "hello", 5, &error));
    FileInfo info;
    ASSERT_TRUE(StatFile(file.get(), &info, &error));
    EXPECT_EQ(info.size, 15u);
    EXPECT_EQ(info.type, FileType::kRegular);
    char buffer[8] = {};
    ASSERT_TRUE(ReadAt(file.get(), 10, buffer, 5, &error));
    EXPECT_STREQ(buffer, "hello");
    EXPECT_FALSE(ReadAt(file.get(), 12, buffer, 5, &error));  // short
    EXPECT_EQ(error, 0);
    EXPECT_EQ(ErrorText(error), "Unexpected end of file");
    ASSERT_TRUE(Truncate(file.get(), 3, &error));
    ASSERT_TRUE(StatFile(file.get(), &info, &error));
    EXPECT_EQ(info.size, 3u);
    EXPECT_TRUE(SyncFile(file.get(), &error));
    FileHandle moved = std::move(file);
    EXPECT_FALSE(file.valid());
    EXPECT_TRUE(moved.valid());
  }
  EXPECT_EQ(CountOpenDescriptors(), before);
  EXPECT_TRUE(PathExists(path));
  EXPECT_TRUE(RemoveFile(path));
  EXPECT_FALSE(PathExists(path));
  FileHandle none = OpenFile(path, false, &error);
  EXPECT_FALSE(none.valid());
  EXPECT_EQ(ErrorText(error), "No such file or directory");
  FileInfo info;
  EXPECT_TRUE(StatPath(folder.Path(""), &info, &error));
  EXPECT_EQ(info.type, FileType::kDirectory);
}

// Pipes take a larger buffer (a request above the system's limit gets the
// largest that fits); files are left as they are.
TEST(Files, PipesWidenAndFilesDoNot) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  EXPECT_TRUE(WidenPipe(ends[1], 1u << 20));
  EXPECT_GE(fcntl(ends[1], F_GETPIPE_SZ), 1 << 19);
  EXPECT_TRUE(WidenPipe(ends[1], 1u << 31));
  close(ends[0]);
  close(ends[1]);
  Folder folder;
  int error = 0;
  FileHandle file = CreateFile(folder.Path("plain.bin"), &error);
  ASSERT_TRUE(file.valid());
  EXPECT_FALSE(WidenPipe(file.get(), 1u << 20));
}

TEST(Machine, MemoryAndPageSize) {
  EXPECT_GT(PhysicalMemorySize(), 64u << 20);
  EXPECT_GE(PageSize(), 4096u);
  EXPECT_EQ(PageSize() & (PageSize() - 1), 0u);
}

TEST(Paths, StateFolderFollowsTheEnvironment) {
  std::string saved_home = Environment("BYTELOOM_HOME");
  std::string saved_xdg = Environment("XDG_CONFIG_HOME");
  std::string saved_user = Environment("HOME");
  SetEnvironment("BYTELOOM_HOME", "/x/home/");
  EXPECT_EQ(StateFolder(), "/x/home");
  SetEnvironment("BYTELOOM_HOME", nullptr);
  SetEnvironment("XDG_CONFIG_HOME", "/x/config");
  EXPECT_EQ(StateFolder(), "/x/config/byteloom");
  SetEnvironment("XDG_CONFIG_HOME", nullptr);
  SetEnvironment("HOME", "/x/user");
  EXPECT_EQ(StateFolder(), "/x/user/.config/byteloom");
  SetEnvironment("HOME", saved_user.empty() ? nullptr : saved_user.c_str());
  SetEnvironment("XDG_CONFIG_HOME", saved_xdg.empty() ? nullptr : saved_xdg.c_str());
  SetEnvironment("BYTELOOM_HOME", saved_home.empty() ? nullptr : saved_home.c_str());

  std::string program = ProgramFolder();
  EXPECT_TRUE(PathExists(program + "/platform_tests")) << program;
}

TEST(Paths, TempFolderIsCreatedOnDemand) {
  Folder folder;
  std::string saved = Environment("BYTELOOM_HOME");
  std::string home = folder.Path("deep/state");
  SetEnvironment("BYTELOOM_HOME", home.c_str());
  EXPECT_EQ(TempFolder(), home + "/temp");
  EXPECT_TRUE(PathExists(home + "/temp"));
  int error = 0;
  TempFile a = CreateTempFile(&error);
  TempFile b = CreateTempFile(&error);
  ASSERT_TRUE(a.handle.valid());
  ASSERT_TRUE(b.handle.valid());
  EXPECT_NE(a.path, b.path);
  EXPECT_EQ(a.path.rfind(home + "/temp/tmp", 0), 0u);
  // A state folder that cannot be made: no temporary file, an error code.
  std::string blocker = folder.Path("file");
  std::ofstream(blocker) << "x";
  std::string bad = blocker + "/state";
  SetEnvironment("BYTELOOM_HOME", bad.c_str());
  EXPECT_EQ(TempFolder(), "");
  TempFile c = CreateTempFile(&error);
  EXPECT_FALSE(c.handle.valid());
  EXPECT_NE(error, 0);
  SetEnvironment("BYTELOOM_HOME", saved.empty() ? nullptr : saved.c_str());
}

TEST(BlockDevices, ListsAreSortedAndConsistent) {
  auto disks = ListWholeDisks();
  for (size_t i = 0; i < disks.size(); ++i) {
    EXPECT_EQ(disks[i].path, "/dev/" + disks[i].name);
    EXPECT_GT(disks[i].size, 0u);
    if (i > 0) {
      EXPECT_LT(disks[i - 1].name, disks[i].name);
    }
    EXPECT_FALSE(IsPartitionPath(disks[i].path)) << disks[i].path;
  }
  for (const BlockDevice& volume : ListVolumes()) {
    EXPECT_TRUE(IsPartitionPath(volume.path)) << volume.path;
  }
  EXPECT_FALSE(IsPartitionPath("/dev/../etc/passwd"));
  EXPECT_FALSE(IsPartitionPath("/etc/passwd"));
  EXPECT_FALSE(IsPartitionPath("/dev/"));
  int error = 0;
  uint64_t size;
  uint32_t sector;
  FileHandle file = OpenFile("/dev/null", false, &error);
  EXPECT_FALSE(BlockDeviceGeometry(file.get(), &size, &sector, &error));
}

// libxxhash is a library of the system that this program does not link.
TEST(SystemLibraries, LoadOnDemandStayAndNameTheLoadersError) {
  const std::string name = "libxxhash.so.0";
  ASSERT_FALSE(IsSystemLibraryLoaded(name));
  {
    DynamicLibrary library = DynamicLibrary::OpenSystem(name);
    EXPECT_TRUE(IsSystemLibraryLoaded(name));
    using Xxh32 = unsigned (*)(const void*, size_t, unsigned);
    auto xxh32 = library.Function<Xxh32>("XXH32");
    EXPECT_EQ(xxh32("abc", 3, 0), 0x32D153FFu);
    std::string message;
    EXPECT_FALSE(Guard([&] { library.Function<Xxh32>("XXH_no_such_function"); }, &message));
    EXPECT_EQ(message.rfind("The library has no function XXH_no_such_function: ", 0), 0u)
        << message;
    EXPECT_NE(message.find("undefined symbol"), std::string::npos) << message;
  }
  EXPECT_TRUE(IsSystemLibraryLoaded(name));  // its functions stay valid

  std::string message;
  EXPECT_FALSE(Guard([] { DynamicLibrary::OpenSystem("libbyteloom-absent.so.7"); }, &message));
  EXPECT_EQ(message.rfind("Cannot load the library \"libbyteloom-absent.so.7\": ", 0), 0u)
      << message;
  EXPECT_NE(message.find("No such file"), std::string::npos) << message;
  EXPECT_FALSE(Guard([] { DynamicLibrary().Function<void (*)()>("f"); }, &message));
}

}  // namespace
}  // namespace bl::platform
