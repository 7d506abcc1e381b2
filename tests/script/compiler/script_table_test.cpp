// The type-block scan, the generated table's exact text, the freshness
// check, and that the table compiles into procs that answer over a file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "script/compiler/compilation.h"
#include "script/compiler/script_table.h"
#include "script/runtime/data_view.h"
#include "script/runtime/vm.h"

namespace bl::script {
namespace {

namespace fs = std::filesystem;

class ScriptTableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::path(BYTELOOM_BINARY_DIR) / "test-home" /
            ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::remove_all(root_);
    fs::create_directories(root_);
  }
  std::string Write(const std::string& relative, const std::string& text) {
    const fs::path p = root_ / relative;
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
    return p.string();
  }
  fs::path root_;
};

TEST_F(ScriptTableTest, ScanFindsTypeBlocksAsWritten) {
  struct Case {
    const char* source;
    std::vector<std::string> blocks;
    const char* error;
  };
  const Case cases[] = {
      {"@type { return 1; }", {"return 1; "}, ""},
      {"@type {\n  if (a) { b; }\n}\nroot r {}", {"if (a) { b; }\n"}, ""},
      {"@note { x } @type { y }", {"y "}, ""},
      {"@type { }\n@type {}", {}, ""},
      {"@size 3; @type {z}", {"z"}, ""},
      {"@nothing { q } @type{w }", {"w "}, ""},
      {"@n\"type\" { q }", {"q "}, ""},
      {"byte a; @type // c\n { r } @type", {"r "}, ""},
      {"@type { return 1;", {}, "unexpected end of file."},
      {"@type { \"open", {}, "untermnated string"},
  };
  for (const Case& c : cases) {
    const std::string path = Write("scan.ds", c.source);
    std::vector<std::string> got;
    std::string error;
    try {
      ScanTypeBlocks(path, [&](std::string_view name, std::string_view text) {
        EXPECT_EQ(name, "scan.ds");
        got.emplace_back(text);
      });
    } catch (const CompileError& e) {
      error = e.text();
    }
    EXPECT_EQ(got, c.blocks) << c.source;
    EXPECT_EQ(error.substr(0, std::string(c.error).size()), c.error) << c.source;
  }
}

TEST_F(ScriptTableTest, TableTextCheckAndProcs) {
  Write("a/a.ds", "@type { return byte[0] == 0x41;}\nroot r {}\n");
  Write("a/notes.txt", "@type { return 1; }");
  Write("b/a.ds", "@type {\n  return 2; }\n");
  Write("b/none.ds", "@note { 1 }\nroot r {}\n");
  fs::create_directories(root_ / "b" / "sub.ds");
  const ScriptFolders folders = ScriptFoldersOf(root_.string());
  EXPECT_EQ(folders.entries, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(ScriptTableText(folders, "STAMP"),
            "\n// Auto generated.\n// Do not edit.\n// STAMP\n\n"
            "const g_hex_table = table {\n"
            "\"a.ds\": proc { return byte[0] == 0x41; };\n"
            "\"a.ds\": proc { return 2;  };\n"
            "};\n");

  EXPECT_TRUE(CheckScriptTable(folders));  // no table yet
  for (const std::string& file : ListScriptFiles(folders)) {
    fs::last_write_time(file, fs::file_time_type::clock::now() - std::chrono::seconds(10));
  }
  const std::string table = BuildScriptTable(folders);
  EXPECT_EQ(table, (root_ / "file_table.ds").string());
  EXPECT_FALSE(CheckScriptTable(folders));
  const auto later = fs::last_write_time(table) + std::chrono::seconds(5);
  fs::last_write_time(root_ / "b" / "a.ds", later);
  EXPECT_TRUE(CheckScriptTable(folders));

  // The table is a script: its procs answer over the data of a run.
  fs::rename(root_ / "b" / "a.ds", root_ / "b" / "c.ds");
  BuildScriptTable(folders);
  ScriptRuntime rt;
  const std::string probe = Write("probe.ds",
                                  "import \"file_table.ds\";\n"
                                  "foreach k, v in g_hex_table { print k, \"=\", v(); }\n");
  CompileOptions options;
  options.statement_mode = true;
  auto compiled = CompileScriptFile(rt, probe, options);
  MemoryDataView view({0x41});
  struct Capture : ScriptOutput {
    void Write(std::string_view text, OutputColour) override { out += text; }
    std::string out;
  } out;
  ScriptRun run(rt);
  run.output = &out;
  RunScript(run, nullptr, *compiled->unit, &view, 0, 1, RunTarget{}, kRunInit | kRunRoot);
  EXPECT_EQ(out.out, "a.ds=true\nc.ds=2\n");
}

}  // namespace
}  // namespace bl::script
