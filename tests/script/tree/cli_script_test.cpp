// byteloom-cli calc, run and parse, run as a program.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/process.h"

namespace bl {
namespace {

struct Result {
  int status;
  std::string output;
};

// `input` lines go to the child's standard input, which is closed then.
Result RunCli(const std::vector<std::string>& args, const std::vector<std::string>& input = {}) {
  std::vector<std::string> argv = {BYTELOOM_BINARY_DIR "/bin/byteloom-cli"};
  argv.insert(argv.end(), args.begin(), args.end());
  int error = 0;
  platform::ChildProcess child = platform::SpawnChild(argv, &error, true);
  EXPECT_TRUE(child.running());
  for (const std::string& line : input) child.WriteLine(line);
  child.CloseInput();
  Result result;
  std::string line;
  while (child.ReadLine(&line)) result.output += line + "\n";
  result.status = child.Wait();
  return result;
}

std::string WriteTemp(const std::string& name, const std::string& text) {
  std::string path = std::string(BYTELOOM_BINARY_DIR) + "/test-home/" + name;
  std::string dir = std::string(BYTELOOM_BINARY_DIR) + "/test-home";
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) {
    std::string cmd = "mkdir -p " + dir;
    if (std::system(cmd.c_str()) != 0) return path;
    f = std::fopen(path.c_str(), "wb");
  }
  if (f) {
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
  }
  return path;
}

TEST(CliCalc, FormatsByType) {
  Result r = RunCli({"calc", "255", "-1", "0xFFFFFFFFu", "1L << 40", "\"a\" + 1", "10 / 0", "1 +"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.output,
            ">>> 255 (0xFF)\r\n"
            ">>> -1 (0xFFFFFFFF)\r\n"
            ">>> 4294967295 (0xFFFFFFFF)\r\n"
            ">>> 1099511627776 (0x10000000000)\r\n"
            ">>> a1\r\n"
            ">>> Error at line 1\n>>> Divide by zero\r\n"
            ">>> Error at line 1\n>>> unexpected end of file.\r\n");
}

TEST(CliRun, ProgramOutputAndErrorReport) {
  std::string ok = WriteTemp("ok.ds", "var s = 0;\nforeach i < 4 s += i;\nprint \"sum \", s;\n");
  Result r = RunCli({"run", ok});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.output, "sum 6\n");
  std::string bad = WriteTemp("bad.ds", "proc f(x) {\n  return 1 / x;\n}\nprint f(0);\n");
  r = RunCli({"run", bad});
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.output.find("Error at " + bad + ", line 2, f()\nDivide by zero\n"), std::string::npos)
      << r.output;
  EXPECT_NE(r.output.find(" stack trace \n-------------\n"), std::string::npos) << r.output;
  std::string broken = WriteTemp("broken.ds", "var a = ;\n");
  r = RunCli({"run", broken});
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.output.find("Error at " + broken + ", line 1\nbad expression before ';'"),
            std::string::npos)
      << r.output;
}

TEST(CliRun, AFileThatCannotBeOpenedIsReported) {
  std::string script = WriteTemp("nodes.ds", "root: be r {\n  uint a;\n}\n");
  for (const char* command : {"run", "parse"}) {
    Result r = RunCli({command, script, "/nonexistent/data.bin"});
    EXPECT_NE(r.status, 0) << command;
    EXPECT_NE(r.output.find("Open failed \"/nonexistent/data.bin\"."), std::string::npos)
        << command << ": " << r.output;
  }
}

// A run can be bounded: by time, by memory, and by Ctrl+C.
TEST(CliRun, TimeoutMemoryCapAndInterrupt) {
  const std::string forever = WriteTemp("forever.ds", "var n = 0;\nwhile (1) n++;\n");
  Result r = RunCli({"run", "--timeout", "0.2", forever});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.output, "Stopped after the time-out of 0.2 seconds.\n");
  r = RunCli({"run", "--timeout", "-1", forever});
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.output.find("--timeout"), std::string::npos) << r.output;

  const std::string grow =
      WriteTemp("grow.ds", "var a = {};\nrepeat 1000 a.append(array(100000));\nprint \"all\";\n");
  r = RunCli({"run", "--memory-cap", "64", grow});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.output.find("Too much memory allocated."), std::string::npos) << r.output;
  EXPECT_EQ(RunCli({"run", "--memory-cap", "1024", grow}).output, "all\n");
  const std::string data = WriteTemp("grow.bin", "x");
  const std::string spin = WriteTemp("spin.ds", "root r { var n = 0; while (1) n++; }\n");
  r = RunCli({"parse", "--timeout", "0.2", spin, data});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.output.find("Stopped after the time-out of 0.2 seconds.\n"), std::string::npos)
      << r.output;

  // Ctrl+C: the run stops with the cancel message (the time-out only guards
  // against a signal that came before the run could take it).
  const std::string out = WriteTemp("interrupt.txt", "");
  const std::string command = "sh -c '" BYTELOOM_BINARY_DIR "/bin/byteloom-cli run --timeout 60 " +
                              forever + " >" + out + " 2>&1 & pid=$!; sleep 1; kill -INT $pid;" +
                              " wait $pid; exit $?'";
  EXPECT_EQ(WEXITSTATUS(std::system(command.c_str())), 1);
  std::FILE* f = std::fopen(out.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  char text[256] = {};
  const size_t n = std::fread(text, 1, sizeof text - 1, f);
  std::fclose(f);
  EXPECT_EQ(std::string(text, n), "Cancelled by user.\n");
}

TEST(CliParse, TextAndJson) {
  std::string data;
  const unsigned char bytes[] = {0x89, 'P', 'N', 'G', 13,  10, 26, 10, 0, 0, 0,
                                 2,    'a', 'b', 'c', 'd', 7,  8,  1,  2, 3, 4};
  data.assign(reinterpret_cast<const char*>(bytes), sizeof bytes);
  std::string file = WriteTemp("tiny.png", data);
  std::string script = std::string(BYTELOOM_SOURCE_DIR) + "/scripts/png.ds";
  Result r = RunCli({"parse", script, file});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.output,
            "png root @0 size 22\n"
            "  signature hex @0 size 8 = 89 50 4E 47 0D 0A 1A 0A\n"
            "  chunk struct @8 size 14\n"
            "    length uint @8 size 4 = 2\n"
            "    type hex @12 size 4 = 61 62 63 64\n"
            "    data hex @16 size 2 = 07 08\n"
            "    crc uint @18 size 4 = 16909060\n");
  r = RunCli({"parse", script, file, "--json"});
  EXPECT_EQ(r.status, 0);
  nlohmann::json j = nlohmann::json::parse(r.output);
  EXPECT_EQ(j["name"], "png");
  ASSERT_EQ(j["children"].size(), 2u);
  EXPECT_EQ(j["children"][1]["children"][2]["size"], 2);
  EXPECT_EQ(j["children"][1]["children"][3]["value"], "16909060");
}

// Every kind of value in both forms, with the texts that need escapes in
// JSON: names, notes and value texts a script set, value list names, hex runs
// beyond 16 and 64 bytes, bit fields off byte boundaries and long arrays.
TEST(CliParse, ValueKindsAndEscapesInBothForms) {
  std::string data;
  const float f = -1.5e-7f;
  const double d = 123456789.0;
  data.append(reinterpret_cast<const char*>(&f), 4).append(reinterpret_cast<const char*>(&d), 8);
  data += '\xFB';                                          // -5
  data.append("\0\0\0\0\0\0\0\x80", 8).append(8, '\xFF');  // long min, ulong max
  for (int i = 0; i < 70; ++i) data += static_cast<char>(i);
  data += "xyz\xA5\xC3";
  for (int i = 0; i < 18; ++i) data += static_cast<char>(i);
  const std::string file = WriteTemp("kinds.bin", data);
  const std::string script = WriteTemp("kinds.ds",
                                       "root: le r {\n"
                                       "  float f;\n"
                                       "  double d;\n"
                                       "  sbyte s [-5 = \"minus \\\"five\\\"\"];\n"
                                       "  long l;\n"
                                       "  ulong u;\n"
                                       "  hex 70 run;\n"
                                       "  hex 3 named { named@note = \"caf\\xe9\\ttab\";"
                                       " named@name = \"a\\\"b\\\\c\\x01\"; }\n"
                                       "  ushort w { bits 3 lo; bits 13 hi; }\n"
                                       "  byte[18] many;\n"
                                       "  hex 0 none { none@text = \"line\\nbreak\"; }\n"
                                       "  property twice = s * 2;\n"
                                       "}\n");
  Result r = RunCli({"parse", script, file});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.output,
            "r root @0 size 122\n"
            "  f float @0 size 4 = -1.5e-07\n"
            "  d double @4 size 8 = 1.23457e+08\n"
            "  s sbyte @12 size 1 = -5 (minus \"five\")\n"
            "  l long @13 size 8 = -9223372036854775808\n"
            "  u ulong @21 size 8 = 18446744073709551615\n"
            "  run hex @29 size 70 = 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F ...\n"
            "  a\"b\\c\x01 hex @99 size 3 = 78 79 7A\n"
            "  w ushort @102 size 2 = 50085\n"
            "    lo bits @102 size 0.3 = 5\n"
            "    hi bits @102.3 size 1.5 = 1475\n"
            "  many byte[18] @104 size 18 = [0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, "
            "15, ...]\n"
            "  none hex @122 size 0 = line\n"
            "break\n"
            "properties vstruct @0 size 0\n"
            "  twice property @0 size 0 = -10\n");
  r = RunCli({"parse", script, file, "--json"});
  EXPECT_EQ(r.status, 0);
  std::string run_bytes;
  for (int i = 0; i < 64; ++i) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    run_bytes += std::string(i ? " " : "") + kHex[i >> 4] + kHex[i & 15];
  }
  EXPECT_EQ(
      r.output,
      "{\"name\":\"r\",\"type\":\"root\",\"offset\":0,\"size\":122,\"children\":["
      "{\"name\":\"f\",\"type\":\"float\",\"offset\":0,\"size\":4,\"value\":\"-1.5e-07\"},"
      "{\"name\":\"d\",\"type\":\"double\",\"offset\":4,\"size\":8,\"value\":\"1.23457e+08\"},"
      "{\"name\":\"s\",\"type\":\"sbyte\",\"offset\":12,\"size\":1,"
      "\"value\":\"-5 (minus \\\"five\\\")\"},"
      "{\"name\":\"l\",\"type\":\"long\",\"offset\":13,\"size\":8,"
      "\"value\":\"-9223372036854775808\"},"
      "{\"name\":\"u\",\"type\":\"ulong\",\"offset\":21,\"size\":8,"
      "\"value\":\"18446744073709551615\"},"
      "{\"name\":\"run\",\"type\":\"hex\",\"offset\":29,\"size\":70,\"value\":\"" +
          run_bytes +
          "\",\"truncated\":true},"
          "{\"name\":\"a\\\"b\\\\c\\u0001\",\"type\":\"hex\",\"offset\":99,\"size\":3,"
          "\"value\":\"78 79 7A\",\"note\":\"caf\\u00e9\\ttab\"},"
          "{\"name\":\"w\",\"type\":\"ushort\",\"offset\":102,\"size\":2,\"value\":\"50085\","
          "\"children\":[{\"name\":\"lo\",\"type\":\"bits\",\"offset\":102,\"size\":0,"
          "\"offset_bits\":816,\"size_bits\":3,\"value\":\"5\"},"
          "{\"name\":\"hi\",\"type\":\"bits\",\"offset\":102,\"size\":1,"
          "\"offset_bits\":819,\"size_bits\":13,\"value\":\"1475\"}]},"
          "{\"name\":\"many\",\"type\":\"byte[18]\",\"offset\":104,\"size\":18,\"count\":18,"
          "\"values\":[\"0\",\"1\",\"2\",\"3\",\"4\",\"5\",\"6\",\"7\",\"8\",\"9\",\"10\","
          "\"11\",\"12\",\"13\",\"14\",\"15\"]},"
          "{\"name\":\"none\",\"type\":\"hex\",\"offset\":122,\"size\":0,"
          "\"value\":\"line\\nbreak\"}],"
          "\"properties\":[{\"name\":\"twice\",\"type\":\"property\",\"offset\":0,"
          "\"size\":0,\"value\":\"-10\"}]}\n");
}

// The JSON goes out a megabyte at a time; the properties still close the
// root object when the tree before them ends exactly at such a step.
TEST(CliParse, PropertiesFollowATreeThatFillsTheBuffer) {
  const std::string file = WriteTemp("one.bin", "x");
  auto script = [](size_t length) {
    return WriteTemp("filled.ds", "root r {\n  hex 1 h { h@text = \"" + std::string(length, 'a') +
                                      "\"; }\n  property p = 1;\n}\n");
  };
  Result r = RunCli({"parse", script(1), file, "--json"});
  const size_t before = r.output.find("\"value\":\"a\"");
  ASSERT_NE(before, std::string::npos) << r.output;
  // The text up to the end of the hex node's object is 1 MiB long.
  const size_t length = (size_t{1} << 20) - (before + 9) - 2;
  r = RunCli({"parse", script(length), file, "--json"});
  EXPECT_EQ(r.status, 0);
  ASSERT_GT(r.output.size(), size_t{1} << 20);
  EXPECT_EQ(r.output.substr(before + 9 + length),
            "\"}],\"properties\":[{\"name\":\"p\",\"type\":\"property\",\"offset\":0,\"size\":0,"
            "\"value\":\"1\"}]}\n");
  EXPECT_NO_THROW(nlohmann::json::parse(r.output));
}

// Long lists of children are written by several threads; the document is
// the tree that a batch line (written by one thread) holds, byte for byte.
TEST(CliParse, SharedOutListsMatchTheTreeWrittenInPlace) {
  std::string data;
  for (uint32_t i = 0; i < 60000; ++i) {
    const uint32_t v = i * 2654435761u;
    data.append(reinterpret_cast<const char*>(&v), 4);
  }
  const std::string file = WriteTemp("lists.bin", data);
  const std::string script =
      WriteTemp("lists.ds",
                "root: le r {\n"
                "  struct outer {\n"
                "    struct inner { while (@fpos < 10000) { ushort word [7 = \"seven\"]; } }\n"
                "    while (@fpos < 127600) {\n"
                "      struct rec {\n"
                "        uint id { if (id % 5 == 0) id@note = \"fifth \\\"\" + $(id % 7); }\n"
                "        hex 3 tag { if (tag@offset % 3 == 0) tag@text = \"t\\x01\"; }\n"
                "        byte b;\n"
                "        byte[20] arr;\n"
                "      }\n"
                "    }\n"
                "  }\n"
                "  while (!eof()) { bits 3 low; bits 13 high; }\n"
                "  property count = outer@count;\n"
                "}\n");
  // Megabytes on one line: through files rather than line by line.
  auto output = [](const std::string& args, const std::string& name) {
    const std::string path = std::string(BYTELOOM_BINARY_DIR) + "/test-home/" + name;
    const std::string command =
        std::string(BYTELOOM_BINARY_DIR) + "/bin/byteloom-cli " + args + " > " + path;
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    std::string text;
    if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
      char chunk[1 << 16];
      for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, f)) > 0;) text.append(chunk, n);
      std::fclose(f);
    }
    return text;
  };
  const std::string json = output("parse " + script + " " + file + " --json", "lists.json");
  const std::string line = output("parse --jsonl " + file + " --script " + script, "lists.jsonl");
  const size_t tree = line.find(",\"tree\":");
  ASSERT_NE(tree, std::string::npos) << line.substr(0, 300);
  ASSERT_GT(json.size(), 1000000u);
  EXPECT_TRUE(json == line.substr(tree + 8, line.size() - tree - 10) + "\n");
  const nlohmann::json j = nlohmann::json::parse(json);
  // Lists written in place and shared out, one of them inside another.
  EXPECT_EQ(j["children"][0]["children"].size(), 4201u);  // inner and 4200 records
  EXPECT_EQ(j["children"][0]["children"][0]["children"].size(), 5000u);
  EXPECT_EQ(j["children"].size(), 112401u);
}

TEST(CliRun, InterfaceTableOverTheStreams) {
  std::string script = WriteTemp("ask.ds",
                                 "root r {\n"
                                 "  print AppName();\n"
                                 "  var n = GetInput(\"Name?\", \"x\");\n"
                                 "  print \"[\", n, \"]\";\n"
                                 "  print GetOpenFileName(\"*.ds\");\n"
                                 "}\n");
  std::string file = WriteTemp("ask.bin", "data");
  Result r = RunCli({"run", script, file}, {"typed"});
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.output.find("Byteloom\nName? [x] [typed]\nFile to open (*.ds): "), std::string::npos)
      << r.output;
  EXPECT_NE(r.output.find("GetOpenFileName: no answer available (the input has ended)"),
            std::string::npos)
      << r.output;
}

// The script table, the parser choice and parse without a script, over a
// scripts folder of two sub-folders.
TEST(CliTypes, TableChoiceAndScriptlessParse) {
  const std::string dir = std::string(BYTELOOM_BINARY_DIR) + "/test-home";
  std::system(
      ("rm -rf " + dir + "/types && mkdir -p " + dir + "/types/a " + dir + "/types/b").c_str());
  WriteTemp("types/a/four.ds",
            "@type { return ReadString(0, 4) == \"FOUR\"; }\nroot r { uint v; }\n");
  WriteTemp("types/b/other.ds", "@note { x }\n@type { return 0; }\nroot r {}\n");
  const std::string scripts = dir + "/types";
  Result r = RunCli({"table", "--scripts", scripts});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.output, scripts + "/file_table.ds\n");
  const std::string four = WriteTemp("four.bin", "FOUR");
  const std::string other = WriteTemp("other.bin", "nope");
  r = RunCli({"types", four, "--scripts", scripts});
  EXPECT_EQ(r.output, "hex:four.ds\n");
  r = RunCli({"types", other, "--scripts", scripts});
  EXPECT_EQ(r.output, "hex\n");
  r = RunCli({"parse", four, "--scripts", scripts});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.output, "r root @0 size 4\n  v uint @0 size 4 = 1179604306\n");
  r = RunCli({"parse", other, "--scripts", scripts});
  EXPECT_NE(r.status, 0);
  EXPECT_EQ(r.output, "no parser script fits \"" + other + "\"\n");
}

// Without --scripts the scripts that come with the program are seen beside
// the user's own, and a user's script of the same name takes the place of
// the bundled one.
TEST(CliTypes, TheDefaultFolderSeesTheBundledScriptsAndTheUsersOwnComeFirst) {
  const char* home = std::getenv("BYTELOOM_HOME");
  ASSERT_NE(home, nullptr);
  const std::filesystem::path scripts = std::filesystem::path(home) / "scripts";
  std::filesystem::remove_all(scripts);
  const std::string png = std::string(BYTELOOM_SOURCE_DIR) + "/resources/samples/sample.png";
  Result r = RunCli({"types", png});
  EXPECT_EQ(r.output, "hex:png.ds\n");
  r = RunCli({"types", std::string(BYTELOOM_SOURCE_DIR) + "/README.md"});
  EXPECT_EQ(r.output, "hex\n");
  std::filesystem::create_directories(scripts / "mine");
  std::ofstream(scripts / "mine" / "png.ds") << "@type { return 0; }\nroot: be p { byte b; }\n";
  r = RunCli({"types", png});
  EXPECT_EQ(r.output, "hex\n");
  std::filesystem::remove_all(scripts);
}

}  // namespace
}  // namespace bl
