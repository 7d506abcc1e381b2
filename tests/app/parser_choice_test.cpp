// The parser choice: the result rules, the bundled file_parser.ds over a
// script table, the user's own parser winning, and the default after
// failures and runaway scripts.  Also the command line's interface host.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/parser_choice.h"
#include "app/stream_host.h"
#include "base/error.h"

namespace bl {
namespace {

namespace fs = std::filesystem;

TEST(ParserChoiceText, ResultRules) {
  struct Case {
    std::string text, mode, script;
  };
  const Case cases[] = {
      {"", "hex", ""},
      {"null", "hex", ""},
      {"text", "text", ""},
      {"hex:png.ds", "hex", "png.ds"},
      {"a:b:c", "a", "b:c"},
      {":x", "", "x"},
      {"hex:" + std::string(70, 'n'), "hex", std::string(59, 'n')},
  };
  for (const Case& c : cases) {
    const ParserChoice choice = ReadChoiceText(c.text);
    EXPECT_EQ(choice.mode, c.mode) << c.text;
    EXPECT_EQ(choice.script, c.script) << c.text;
    EXPECT_LE(choice.text.size(), kMaxChoiceText);
  }
}

class ParserChoiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::path(BYTELOOM_BINARY_DIR) / "test-home" / "parser_choice" /
            ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::remove_all(root_);
    Write("scripts/formats/png.ds", "@type { return ReadString(0, 4) == \"\\x89PNG\"; }\n");
    Write("scripts/formats/bad.ds", "@type { error(\"broken\"); }\n");
    Write("scripts/other/gif.ds", "@type { return CompareString(0, \"GIF8\") == 0 ? 1 : 0; }\n");
    Write("scripts/other/zero.ds", "@type { return 0; }\n");
    png_ = Write("a.png", "\x89PNG\r\n\x1a\n");
    gif_ = Write("a.gif", "GIF89a");
    other_ = Write("a.bin", "data");
    settings_.scripts_folder = (root_ / "scripts").string();
    settings_.state_folder = (root_ / "state").string();
    settings_.program_folder = std::string(BYTELOOM_SOURCE_DIR) + "/scripts";
  }
  std::string Write(const std::string& relative, const std::string& text) {
    const fs::path p = root_ / relative;
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
    return p.string();
  }
  std::string Text(ParserChooser& chooser, const std::string& file, std::string* report = nullptr) {
    const ParserChoice c = chooser.Choose(file, report);
    return c.script.empty() ? c.mode : c.mode + ":" + c.script;
  }
  fs::path root_;
  ParserChoiceSettings settings_;
  std::string png_, gif_, other_;
};

TEST_F(ParserChoiceTest, BundledParserAsksEachTypeBlock) {
  ParserChooser chooser(settings_);
  EXPECT_EQ(chooser.ChoiceScriptPath(), settings_.program_folder + "/file_parser.ds");
  EXPECT_EQ(Text(chooser, png_), "hex:png.ds");  // bad.ds before it fails: skipped
  EXPECT_EQ(Text(chooser, gif_), "hex:gif.ds");
  EXPECT_EQ(Text(chooser, other_), "hex");
  EXPECT_EQ(Text(chooser, (root_ / "missing").string()), "hex");
  // A scripts folder that does not exist yet is made, with an empty table.
  ParserChoiceSettings fresh = settings_;
  fresh.scripts_folder = (root_ / "new" / "scripts").string();
  ParserChooser first(fresh);
  std::string report;
  EXPECT_EQ(Text(first, png_, &report), "hex");
  EXPECT_EQ(report, "");
  EXPECT_TRUE(fs::exists(root_ / "new" / "scripts" / "file_table.ds"));
  EXPECT_EQ(chooser.FindScript("gif.ds"), (root_ / "scripts" / "other" / "gif.ds").string());
  EXPECT_EQ(chooser.FindScript("../x.ds"), "");

  // A changed script is in the next choice: the table is rebuilt.
  Write("scripts/other/zero.ds", "@type { return ReadString(0, 4) == \"data\"; }\n");
  fs::last_write_time(
      root_ / "scripts" / "other" / "zero.ds",
      fs::last_write_time(root_ / "scripts" / "file_table.ds") + std::chrono::seconds(5));
  std::string why;
  EXPECT_EQ(Text(chooser, other_, &why), "hex:zero.ds") << why;
}

TEST_F(ParserChoiceTest, UsersParserWinsAndFailuresGiveTheDefault) {
  struct Case {
    const char* parser;
    const char* result;
    const char* report;
  };
  const Case cases[] = {
      {"return \"text\";", "text", ""},
      {"return \"null\";", "hex", ""},
      {"return 5;", "hex", "the parser choice gave no text"},
      {"return \"hex:\" + GetFileName();", "hex:a.bin", ""},
      {"error(\"no way\");", "hex", "no way"},
      {"return (;", "hex", "Error at"},
      {"while (true) {}", "hex", "the parser choice ran out of time"},
      {"Sleep(100000); return \"text\";", "hex", "the parser choice ran out of time"},
  };
  settings_.time_budget_ms = 200;
  for (const Case& c : cases) {
    Write("state/file_parser.ds", c.parser);
    fs::last_write_time(root_ / "state" / "file_parser.ds",
                        fs::file_time_type::clock::now() + std::chrono::seconds(&c - cases));
    ParserChooser chooser(settings_);
    std::string report;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Text(chooser, other_, &report), c.result) << c.parser;
    EXPECT_NE(report.find(c.report), std::string::npos) << c.parser << ": " << report;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5)) << c.parser;
  }
}

// One chooser serves many choices: each gets the whole budget, and a choice
// that ran out of time leaves none of it spent for the next.
TEST_F(ParserChoiceTest, EveryChoiceOfAChooserGetsTheWholeBudget) {
  settings_.time_budget_ms = 300;
  Write("state/file_parser.ds",
        "if (GetFileName() == \"a.bin\") while (true) {}\n"
        "Sleep(120); return \"text\";");
  const std::string quick = Write("b.bin", "data");
  ParserChooser chooser(settings_);
  std::string report;
  EXPECT_EQ(Text(chooser, other_, &report), "hex");
  EXPECT_EQ(report, "the parser choice ran out of time");
  for (int i = 0; i < 4; ++i) {
    report.clear();
    EXPECT_EQ(Text(chooser, quick, &report), "text") << i << ": " << report;
  }
}

TEST(StreamScriptHost, AnswersFromInputAndFailsAtItsEnd) {
  struct Case {
    const char* input;
    uint32_t buttons;
    int32_t answer;  // 0: raises
  };
  const Case cases[] = {
      {"", script::kButtonsOk, script::kAnswerOk},
      {"y\n", script::kButtonsYesNo, script::kAnswerYes},
      {"No\n", script::kButtonsYesNoCancel, script::kAnswerNo},
      {"cancel\n", script::kButtonsOkCancel, script::kAnswerCancel},
      {"maybe\n", script::kButtonsYesNo, 0},
      {"ok\n", script::kButtonsYesNo, 0},
      {"", script::kButtonsYesNo, 0},
  };
  for (const Case& c : cases) {
    std::string input = c.input;
    std::FILE* in = fmemopen(input.data(), input.size() + 1, "r");
    std::FILE* out = std::tmpfile();
    StreamScriptHost host(in, out);
    int32_t got = 0;
    try {
      got = host.MessageBox("Go on?", c.buttons);
    } catch (const Error&) {
      got = 0;
    }
    EXPECT_EQ(got, c.answer) << c.input;
    std::fclose(in);
    std::fclose(out);
  }
  std::string lines = "typed\n\n";
  std::FILE* in = fmemopen(lines.data(), lines.size(), "r");
  std::FILE* out = std::tmpfile();
  StreamScriptHost host(in, out);
  EXPECT_EQ(host.GetInput("Name?", "x"), "typed");
  EXPECT_EQ(host.GetInput("Name?", "x"), "x");
  try {
    host.GetOpenFileName("*.ds");
    ADD_FAILURE() << "no answer expected";
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), "GetOpenFileName: no answer available (the input has ended)");
  }
  EXPECT_EQ(host.Run("true", {}, true), 0);
  EXPECT_EQ(host.Run("sh", {"-c", "exit 3"}, true), 3);
  EXPECT_THROW(host.Run("/nonexistent/program", {}, true), Error);
  std::fclose(in);
  std::fclose(out);
}

}  // namespace
}  // namespace bl
