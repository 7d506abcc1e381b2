// byteloom-cli dump, run as a program, against a dump formatted here on its own.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <sstream>

#include "tests/bytestore/test_files.h"
#include "tests/support/run_cli.h"

namespace bl {
namespace {

// An independent hex dump: offset (at least 8 digits), 16 bytes in two
// groups of 8, then the printable characters between bars.
std::string ExpectedDump(const std::vector<uint8_t>& bytes, uint64_t offset, uint64_t length) {
  std::string out;
  uint64_t end =
      offset >= bytes.size() ? offset : offset + std::min<uint64_t>(length, bytes.size() - offset);
  for (uint64_t row = offset; row < end; row += 16) {
    char head[32];
    std::snprintf(head, sizeof head, "%08llx ", static_cast<unsigned long long>(row));
    out += head;
    std::string chars;
    for (uint64_t i = 0; i < 16; ++i) {
      out += i == 8 ? "  " : " ";
      if (row + i < end) {
        char hex[4];
        std::snprintf(hex, sizeof hex, "%02x", bytes[row + i]);
        out += hex;
        uint8_t c = bytes[row + i];
        chars += (c >= 32 && c < 127) ? static_cast<char>(c) : '.';
      } else {
        out += "  ";
      }
    }
    out += "  |";
    out += chars;
    out += "|\n";
  }
  return out;
}

using test::RunCli;

TEST(CliDump, MatchesAnIndependentDump) {
  test::TempFolder folder;
  struct Row {
    size_t size;
    std::vector<std::string> options;
    uint64_t offset, length;
  };
  const Row rows[] = {
      {0, {}, 0, UINT64_MAX},
      {1, {}, 0, UINT64_MAX},
      {16, {}, 0, UINT64_MAX},
      {17, {}, 0, UINT64_MAX},
      {1000, {}, 0, UINT64_MAX},
      {1000, {"--offset", "3"}, 3, UINT64_MAX},
      {1000, {"--offset", "0x100", "--length", "0b1010"}, 0x100, 10},
      {1000, {"--length", "999999"}, 0, UINT64_MAX},
      {200000, {"--offset", "70000", "--length", "70000"}, 70000, 70000},
  };
  int n = 0;
  for (const Row& row : rows) {
    std::string path = folder.Path(std::string("f") += std::to_string(n++));
    auto bytes = test::Pattern(row.size, static_cast<uint32_t>(n));
    if (row.size >= 16) std::memcpy(bytes.data(), "Hello, world\n\0\1\2", 16);
    test::WriteFile(path, bytes);
    std::vector<std::string> args = {"dump", path};
    args.insert(args.end(), row.options.begin(), row.options.end());
    SCOPED_TRACE(path);
    test::CliResult result = RunCli(args);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output, ExpectedDump(bytes, row.offset, row.length));
  }
}

TEST(CliDump, BadInputPrintsTheMessageAndFails) {
  test::TempFolder folder;
  std::string missing = folder.Path("missing");
  std::string file = folder.Path("small");
  test::WriteFile(file, test::Pattern(10));
  struct Row {
    std::vector<std::string> args;
    std::string output;
  };
  const Row rows[] = {
      {{"dump", missing}, "Open failed \"" + missing + "\".\nNo such file or directory\n"},
      {{"dump", folder.path().string()},
       "Open failed \"" + folder.path().string() + "\".\nIs a directory\n"},
      {{"dump", file, "--offset", "12x"}, "Invalid number: '12x'\n"},
      {{"dump", file, "--offset", "11"},
       "Offset 11 is beyond the end of \"" + file + "\" (10 bytes).\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.args[1]);
    test::CliResult result = RunCli(row.args);
    EXPECT_NE(result.status, 0);
    EXPECT_EQ(result.output, row.output);
  }
}

}  // namespace
}  // namespace bl
