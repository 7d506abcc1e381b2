#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/bytestore/test_files.h"
#include "tests/support/run_cli.h"

namespace bl {
namespace {

using test::RunCli;

std::vector<uint8_t> Of(const std::string& s) {
  return std::vector<uint8_t>(s.begin(), s.end());
}

TEST(SearchCli, FindModes) {
  test::TempFolder folder;
  const std::string file = folder.Path("f.bin");
  test::WriteFile(file, Of(std::string("aaaa\x12\x34 xABCx\x34\x12", 14)));
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string output;
  };
  const Case cases[] = {
      {{"61 61"}, 0, "0\t2\n1\t2\n2\t2\n"},
      {{"61 61", "--all"}, 0, "0\t2\n2\t2\n"},
      {{"61 61", "--backward"}, 0, "2\t2\n0\t2\n"},
      {{"61 61", "--from", "1", "--to", "0x3"}, 0, "1\t2\n"},
      {{"0x1234", "--type", "int16"}, 0, "4\t2\n"},
      {{"0x1234", "--type", "int16", "--little-endian"}, 0, "12\t2\n"},
      {{"abc", "--type", "text"}, 0, "8\t3\n"},
      {{"abc", "--type", "text", "--match-case"}, 1, "Not found.\n"},
      {{"x[A-C]+x", "--type", "regex", "--match-case", "--all"}, 0, "7\t5\n"},
      {{"zz"}, 1, "Invalid pattern: 'zz'\n"},
      {{"(a", "--type", "regex"}, 1, "missing )\n"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"find", file};
    args.insert(args.end(), c.args.begin(), c.args.end());
    SCOPED_TRACE(c.args[0]);
    const auto r = RunCli(args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.output, c.output);
  }
}

TEST(SearchCli, ReplaceStringsAndFindInFiles) {
  test::TempFolder folder;
  const std::string file = folder.Path("r.bin");
  test::WriteFile(file, Of("abab"));
  auto r = RunCli({"replace", file, "ab", "abab", "--type", "text"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.output, "Total replaced: 2\n");
  EXPECT_EQ(test::ReadFile(file), Of("abababab"));
  r = RunCli({"replace", file, "61", "7a 7a", "--replace-type", "hex", "--in", "0", "2"});
  EXPECT_EQ(r.output, "Total replaced: 1\n");
  EXPECT_EQ(test::ReadFile(file), Of("zzbababab"));
  r = RunCli({"replace", file, "q", "", "--type", "text"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.output, "Not found.\n");

  const std::string s = folder.Path("s.bin");
  test::WriteFile(s, Of(std::string("ab\0cde\0\x01w\0x\0y\0", 15)));
  r = RunCli({"strings", s, "--both"});
  EXPECT_EQ(r.output, "3\t1\tcde\n8\t2\twxy\n");
  r = RunCli({"strings", s, "--unicode", "--null-terminated"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.output, "Not found.\n");
  r = RunCli({"strings", s, "--min", "2"});
  EXPECT_EQ(r.status, 1);
  r = RunCli({"strings", s, "--min", "65"});
  EXPECT_EQ(r.status, 1);

  r = RunCli({"find-in-files", folder.path().string(), "cde", "--type", "text", "--include",
              "*.bin", "--exclude", "r*"});
  EXPECT_EQ(r.output, s + "\t3\t3\n");
  r = RunCli({"find-in-files", folder.Path("none"), "cde", "--type", "text"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.output, "The folder does not exist.\n");
}

TEST(SearchCli, EditPatternCommands) {
  test::TempFolder folder;
  const std::string file = folder.Path("e.bin");
  test::WriteFile(file, std::vector<uint8_t>(12, 0xEE));
  auto r = RunCli({"edit", file, "-e", "fill-pattern 1 11 hex 01 02 03", "-e",
                   "insert-pattern-typed 0 5 int16 1", "-e", "print 0 17", "-e",
                   "fill-pattern 0 2 hex 0", "-e", "insert-pattern-typed 0 0 hex 01"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.output,
            "00 01 00 01 00 ee 01 02 03 01 02 03 01 02 03 01 ee\n"
            "line 5: The total size must not be 0.\n");
}

}  // namespace
}  // namespace bl
