// byteloom-cli edit, run as a program on real files and a real process.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/bytestore/test_files.h"
#include "tests/support/run_cli.h"

namespace bl {
namespace {

using test::CliResult;

CliResult Edit(const std::vector<std::string>& args, const std::vector<std::string>& commands) {
  std::vector<std::string> argv = {"edit"};
  argv.insert(argv.end(), args.begin(), args.end());
  for (const auto& c : commands) {
    argv.push_back("-e");
    argv.push_back(c);
  }
  return test::RunCli(argv);
}

std::string Text(const std::vector<uint8_t>& v) {
  return std::string(v.begin(), v.end());
}

TEST(CliEdit, EditsSavesAndReportsFailuresWithTheirLine) {
  test::TempFolder folder;
  const std::string path = folder.Path("f.bin");
  test::WriteFile(path, {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'});
  test::CliResult r = Edit({path}, {
                                       "overwrite 2 4142",
                                       "insert 0x0 ff",
                                       "delete 0b111 8",
                                       "bogus",
                                       "print 0 100",
                                       "status",
                                       "undo 2",
                                       "print 0 3",
                                       "redo",
                                       "save",
                                       "status",
                                       "size",
                                   });
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.output,
            "line 4: Unknown command: 'bogus'\n"
            "ff 61 62 41 42 65 66 68\n"
            "modified=yes can-undo=yes can-redo=no undo-depth=3\n"
            "61 62 41\n"
            "modified=no can-undo=yes can-redo=yes undo-depth=2\n"
            "9\n");
  EXPECT_EQ(Text(test::ReadFile(path)),
            "\xff"
            "abABefgh");
}

TEST(CliEdit, TypingCoalescesAndPatternsAndFiles) {
  test::TempFolder folder;
  const std::string path = folder.Path("f.bin");
  test::WriteFile(path, {'x', 'y'});
  test::WriteFile(folder.Path("ins"), {'I', 'N'});
  test::CliResult r = Edit({path}, {
                                       "type nibble-insert 2 414243",
                                       "type bit-insert 5 0100010001000101",
                                       "type byte-overwrite 0 6162",
                                       "status",
                                       "end-typing",
                                       "insert-pattern 0 5 2d2b",
                                       "fill 8 20 3d",
                                       "insert-file 0 " + folder.Path("ins"),
                                       "save-copy " + folder.Path("copy"),
                                       "status",
                                       "type sideways-insert 0 00",
                                   });
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.output,
            "modified=yes can-undo=yes can-redo=no undo-depth=3\n"
            "modified=yes can-undo=yes can-redo=no undo-depth=7\n"
            "line 11: Unknown typing mode: 'sideways-insert' (byte, nibble or bit, with -insert "
            "or -overwrite)\n");
  // Fill overwrites "BCDE" and inserts the rest of its 20 bytes.
  EXPECT_EQ(Text(test::ReadFile(folder.Path("copy"))), "IN-+-+-abA" + std::string(20, '='));
  EXPECT_EQ(Text(test::ReadFile(path)), "xy");
}

TEST(CliEdit, CommandsFromStandardInput) {
  test::TempFolder folder;
  const std::string path = folder.Path("f.bin");
  test::WriteFile(path, {1, 2, 3});
  int error = 0;
  platform::ChildProcess child = platform::SpawnChild({test::kCliPath, "edit", path}, &error, true);
  ASSERT_TRUE(child.running());
  std::string line;
  child.WriteLine("insert 3 0405");
  child.WriteLine("size");
  ASSERT_TRUE(child.ReadLine(&line));
  EXPECT_EQ(line, "5");
  child.WriteLine("# a comment");
  child.WriteLine("delete 0");
  ASSERT_TRUE(child.ReadLine(&line));
  EXPECT_EQ(line, "line 4: Usage: delete START END");
  child.WriteLine("save-as " + folder.Path("g.bin"));
  child.WriteLine("save");
  EXPECT_EQ(child.Wait(), 1);
  EXPECT_EQ(test::ReadFile(folder.Path("g.bin")), (std::vector<uint8_t>{1, 2, 3, 4, 5}));
  EXPECT_EQ(test::ReadFile(path), (std::vector<uint8_t>{1, 2, 3}));
}

TEST(CliEdit, ProcessMemoryHasAFixedSize) {
  int error = 0;
  platform::ChildProcess sleeper = platform::SpawnChild({"/bin/sleep", "30"}, &error);
  ASSERT_TRUE(sleeper.running());
  test::CliResult r =
      Edit({"--process", std::to_string(sleeper.pid())}, {"insert 0 00", "delete 0 1"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.output,
            "line 1: The file's size is fixed.\n"
            "line 2: The file's size is fixed.\n");
  sleeper.Kill();
}

TEST(CliEdit, DiskHasAFixedSizeAndSavesInPlace) {
  test::TempFolder folder;
  const std::string path = folder.Path("disk.img");
  test::WriteFile(path, std::vector<uint8_t>(2048, 0x11));
  test::CliResult r = Edit({"--disk", path}, {"insert 0 00", "overwrite 2046 aabbcc",
                                              "print 2044 3000", "save", "status"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.output,
            "line 1: The file's size is fixed.\n"
            "11 11 aa bb\n"
            "modified=no can-undo=yes can-redo=no undo-depth=1\n");
  auto bytes = test::ReadFile(path);
  ASSERT_EQ(bytes.size(), 2048u);
  EXPECT_EQ(bytes[2046], 0xAA);
  EXPECT_EQ(bytes[2047], 0xBB);
}

// Commands that would land somewhere else than they say are refused, and
// the file stays as it was.
TEST(CliEdit, WritesAreNeverMoved) {
  test::TempFolder folder;
  const std::string path = folder.Path("f.bin");
  test::WriteFile(path, {'a', 'b', 'c', 'd'});
  test::CliResult r = Edit({path}, {
                                       "overwrite 5 41",
                                       "fill 9 3 42",
                                       "delete 3 3",
                                       "delete 3 1",
                                       "fill 0 0xfffffffffffffff0 43",
                                       "overwrite 4 45",
                                       "print 0 10",
                                       "save",
                                   });
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.output,
            "line 1: Offset 5 is beyond the end of the data (4 bytes).\n"
            "line 2: Offset 9 is beyond the end of the data (4 bytes).\n"
            "line 3: Nothing to delete: START 3 is not below END 3.\n"
            "line 4: Nothing to delete: START 3 is not below END 1.\n"
            "line 5: Write beyond file range, pos = 0, filesize = 4\n"
            "61 62 63 64 45\n");
  EXPECT_EQ(Text(test::ReadFile(path)), "abcdE");
}

TEST(CliEdit, SaysWhyAProcessCannotBeOpened) {
  int error = 0;
  platform::ChildProcess gone = platform::SpawnChild({"/bin/true"}, &error);
  const uint32_t pid = gone.pid();
  gone.Wait();
  test::CliResult r = Edit({"--process", std::to_string(pid)}, {"size"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.output, "Cannot open process " + std::to_string(pid) + ": no such process\n");
}

// Another program changed the file: save fails unless --force.
TEST(CliEdit, ExternalChangesNeedForce) {
  test::TempFolder folder;
  const std::string path = folder.Path("f.bin");
  for (const bool force : {false, true}) {
    SCOPED_TRACE(force ? "--force" : "without --force");
    test::WriteFile(path, {'a', 'b', 'c', 'd'});
    int error = 0;
    std::vector<std::string> argv = {test::kCliPath, "edit", path};
    if (force) argv.push_back("--force");
    platform::ChildProcess child = platform::SpawnChild(argv, &error, true);
    ASSERT_TRUE(child.running());
    std::string line;
    child.WriteLine("overwrite 0 41");
    child.WriteLine("size");
    ASSERT_TRUE(child.ReadLine(&line));
    test::WriteFile(path + ".new", {'w', 'x', 'y', 'z'});
    std::filesystem::rename(path + ".new", path);
    child.WriteLine("save");
    child.WriteLine("status");
    ASSERT_TRUE(child.ReadLine(&line));
    if (force) {
      EXPECT_EQ(line, "modified=no can-undo=yes can-redo=no undo-depth=1");
      EXPECT_EQ(child.Wait(), 0);
      EXPECT_EQ(Text(test::ReadFile(path)), "Abcd");
    } else {
      EXPECT_EQ(line, "line 3: " + path +
                          " was replaced by another program since it was opened or saved.");
      EXPECT_EQ(child.Wait(), 1);
      EXPECT_EQ(Text(test::ReadFile(path)), "wxyz");
    }
  }
}

TEST(CliEdit, MissingFile) {
  test::CliResult r = Edit({"/nonexistent/x"}, {"size"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.output, "/nonexistent/x does not exist.\n");
}

}  // namespace
}  // namespace bl
