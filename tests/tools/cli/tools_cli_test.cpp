#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/process.h"
#include "tests/bytestore/test_files.h"
#include "tests/support/run_cli.h"

namespace bl::test {
namespace {

class ToolsCli : public ::testing::Test {
 protected:
  std::string File(const std::string& name, const std::vector<uint8_t>& bytes) {
    std::string path = folder_.Path(name);
    WriteFile(path, bytes);
    return path;
  }
  TempFolder folder_;
};

TEST_F(ToolsCli, CompareRecordsBytesAndStatus) {
  auto base = Pattern(5000, 1);
  auto inserted = base;
  inserted.insert(inserted.begin() + 100, 10, 0xEE);
  auto changed = base;
  changed[7] = static_cast<uint8_t>(base[7] ^ 0xFF);
  const std::string a = File("a", inserted), b = File("b", base), c = File("c", changed);
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string output;
  };
  char bytes_line[32];
  std::snprintf(bytes_line, sizeof bytes_line, "7 %02X %02X\n", base[7], changed[7]);
  const Case cases[] = {
      {{"compare", a, b}, 1, "match 0 100 0 100\ndiff 100 110 100 100\nmatch 110 5010 100 5000\n"},
      {{"compare", b, c, "--bytes"}, 1, bytes_line},
      {{"compare", b, File("d", base)}, 0, "match 0 5000 0 5000\n"},
      {{"compare", b, File("d2", base), "--bytes"}, 0, ""},
      {{"compare", a, b, "--buffer", "7"},
       2,
       "The look-ahead buffer size must be a whole number from 8 to 1048576.\n"},
      {{"compare", a, b, "--min", "1025"},
       2,
       "The minimal match must be a whole number not above 1024.\n"},
      {{"compare", a, b, "--buffer", "99999999999999999999999"}, 2, ""},
  };
  for (const Case& c2 : cases) {
    SCOPED_TRACE(c2.args.back());
    CliResult r = RunCli(c2.args);
    EXPECT_EQ(r.status, c2.status);
    if (!c2.output.empty() || c2.status != 2) {
      EXPECT_EQ(r.output, c2.output);
    }
  }
  CliResult shorter = RunCli(
      {"compare", b, File("e", std::vector<uint8_t>(base.begin(), base.begin() + 10)), "--bytes"});
  EXPECT_EQ(shorter.status, 1);
  EXPECT_NE(shorter.output.find("after byte 10"), std::string::npos) << shorter.output;
}

TEST_F(ToolsCli, ChecksumLinesNamesAndCompare) {
  const std::string digits = File("d", {'1', '2', '3', '4', '5', '6', '7', '8', '9'});
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string output;
  };
  const std::string head = "File name: " + digits + "\n";
  const Case cases[] = {
      {{"--algo", "md5,crc32"},
       0,
       head + "CRC-32 IEEE (0x04C11DB7): CBF43926\nMD-5: 25F9E794323B453885F5181F1B624D0B\n"},
      {{"--algo", "crc-16/modbus", "--algo", "CRC-64/XZ"},
       0,
       head + "CRC-16/MODBUS: 4B37\nCRC-64/XZ: 995DC9BBDF1939FA\n"},
      {{"--algo", "crc32", "--compare", "cbf43926"},
       0,
       head + "CRC-32 IEEE (0x04C11DB7): CBF43926\nThe checksum cbf43926 matches.\n"},
      {{"--algo", "crc32", "--compare", "00"},
       1,
       head + "CRC-32 IEEE (0x04C11DB7): CBF43926\nThe checksum 00 does not match.\n"},
      {{"--crc16", "8005,0,0,1,1"}, 0, head + "Custom CRC-16 *: BB3D\n"},
      {{"--crc16", "1021,FFFF,0,0,0,indirect"}, 0, head + "Custom CRC-16 *: E5CC\n"},
      {{"--crc16", "18005,0,0,1,1"}, 0, head},  // does not fit: no row
      {{"--algo", "sha256", "--offset", "8", "--length", "1"},
       0,
       head + "SHA-2 256: 19581E27DE7CED00FF1CE50B2047E7A567C76B1CBAEBABE5EF03F7C3017BB5B7\n"},
      {{"--algo", "crc32", "--compare", "ABC"}, 1, "Enter the checksum as pairs of hex digits.\n"},
      {{}, 1, "Choose at least one algorithm.\n"},
      {{"--algo", "nosuch"}, 1, "Unknown algorithm: 'nosuch'\n"},
      {{"--algo", "md5", "--offset", "10"}, 1, ""},
      {{"--algo", "md5", "--length", "10"}, 1, ""},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"checksum", digits};
    args.insert(args.end(), c.args.begin(), c.args.end());
    SCOPED_TRACE(args.back());
    CliResult r = RunCli(args);
    EXPECT_EQ(r.status, c.status);
    if (!c.output.empty()) {
      EXPECT_EQ(r.output, c.output);
    }
  }
}

TEST_F(ToolsCli, SplitAndConcatRoundTripAndRefuseToOverwrite) {
  const auto data = Pattern(10000, 3);
  const std::string source = File("s", data);
  const std::string dir = folder_.Path("");
  CliResult split = RunCli({"split", source, "--size", "3000", "--out", dir, "--base", "p"});
  EXPECT_EQ(split.status, 0);
  EXPECT_EQ(split.output, dir + "p_1\n" + dir + "p_2\n" + dir + "p_3\n" + dir + "p_4\n");
  EXPECT_EQ(ReadFile(dir + "p_4").size(), 1000u);
  CliResult again = RunCli({"split", source, "--size", "3000", "--out", dir, "--base", "p"});
  EXPECT_EQ(again.status, 1);
  EXPECT_EQ(again.output, dir + "p_1 already exists (use --force to overwrite).\n");
  EXPECT_EQ(
      RunCli({"split", source, "--size", "1K", "--out", dir, "--base", "p", "--force"}).status, 0);
  EXPECT_EQ(ReadFile(dir + "p_01").size(), 1024u);  // ten parts: two digits
  EXPECT_EQ(RunCli({"split", source, "--size", "1", "--out", dir, "--base", "q"}).output,
            "The part size is too small: a file can be split into at most 1024 parts.\n");

  const std::string out = folder_.Path("joined");
  std::vector<std::string> args = {"concat", out};
  for (int i = 1; i <= 10; ++i)
    args.push_back(dir + "p_" + std::string(i < 10 ? "0" : "") + std::to_string(i));
  CliResult concat = RunCli(args);
  EXPECT_EQ(concat.status, 0) << concat.output;
  EXPECT_EQ(ReadFile(out), data);
  EXPECT_EQ(RunCli(args).status, 1);
  EXPECT_EQ(RunCli({"concat", source, dir + "p_01", source, "--force"}).output,
            "The output would overwrite one of the input files.\n");
  EXPECT_EQ(ReadFile(source), data);
}

// byteloom-cli sets up only the subcommand its first argument names: each
// one the full list shows must still be found under its own name.
TEST(ProgramStart, EverySubcommandOfTheListStartsByItsName) {
  CliResult list = RunCli({"--help"});
  EXPECT_EQ(list.status, 0);
  const size_t start = list.output.find("Subcommands:\n");
  ASSERT_NE(start, std::string::npos) << list.output;
  std::vector<std::string> names;
  for (size_t at = list.output.find('\n', start) + 1; at < list.output.size();) {
    const size_t end = list.output.find('\n', at);
    const std::string line = list.output.substr(at, end - at);
    if (line.rfind("  ", 0) == 0) names.push_back(line.substr(2, line.find(' ', 2) - 2));
    at = end + 1;
  }
  EXPECT_GE(names.size(), 18u) << list.output;
  for (const std::string& name : names) {
    CliResult help = RunCli({name, "--help"});
    EXPECT_EQ(help.status, 0) << name;
    EXPECT_NE(help.output.find("byteloom-cli " + name + " "), std::string::npos) << help.output;
  }
}

// The digests load the crypto library on first use: neither program needs it
// to start (readelf lists what the loader maps before main).
TEST(ProgramStart, NoProgramNeedsTheCryptoLibraryToStart) {
  std::vector<std::string> programs = {"byteloom-cli"};
#ifdef BYTELOOM_GUI_BUILT
  programs.push_back("byteloom");
#endif
  for (const std::string& program : programs) {
    SCOPED_TRACE(program);
    int error = 0;
    platform::ChildProcess readelf = platform::SpawnChild(
        {"/usr/bin/readelf", "-dW", BYTELOOM_BINARY_DIR "/bin/" + program}, &error);
    ASSERT_TRUE(readelf.running()) << error;
    std::string needed, line;
    while (readelf.ReadLine(&line)) {
      if (line.find("(NEEDED)") != std::string::npos) needed += line + "\n";
    }
    EXPECT_EQ(readelf.Wait(), 0);
    EXPECT_NE(needed.find("libc.so"), std::string::npos) << needed;
    EXPECT_EQ(needed.find("libcrypto"), std::string::npos) << needed;
  }
}

}  // namespace
}  // namespace bl::test
