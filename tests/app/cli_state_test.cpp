// byteloom-cli state and keys, run as programs over a state folder written here.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/app_state.h"
#include "app/text_table.h"
#include "test_files.h"
#include "tests/support/run_cli.h"

namespace bl {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

using test::RunCli;

constexpr RecordId kRecent = RecordIdFromGuid("01020304-0506-0708-090a-0b0c0d0e0f10");

TEST(CliState, ShowsStoredKeysListsAndBookmarks) {
  std::string folder = test::FreshFolder("cli_state");
  DefineText("_g_app_name", kAppName);
  {
    AppState state;
    state.LoadState(folder);
    BindingTree edited = state.bindings.tree();
    ASSERT_TRUE(AddKeyFirst(edited, MakeCommandCode(kCmdSaveAs), Key(kKeyCtrl, 'O')));
    ASSERT_TRUE(state.ReplaceBindings(edited));  // writes the record file at once
    state.lists.GetList(kRecent, 3).AddMostRecent("/data/recent.bin", 9, 8);
    state.bookmarks.Toggle({kProcessKind, 77, u"proc [77]"}, 0, 0x10, 0x20);
    ASSERT_TRUE(state.SaveState(nullptr).empty());
  }
  test::CliResult keys = RunCli({"keys", "--folder", folder});
  EXPECT_EQ(keys.status, 0) << keys.output;
  EXPECT_THAT(keys.output, HasSubstr("Ctrl+O            13  Save As..."));
  EXPECT_THAT(keys.output, Not(HasSubstr(" 67  Open File")));
  EXPECT_THAT(keys.output, HasSubstr("Ctrl+C             4  Copy  (view)"));

  test::CliResult state = RunCli({"state", "--folder", folder});
  EXPECT_EQ(state.status, 0) << state.output;
  EXPECT_THAT(state.output, HasSubstr("8d3b2e61-4c7a-4f0e-b5d2-7a19c0e4f3a8/0  16 bytes"));
  EXPECT_THAT(state.output, HasSubstr("01020304-0506-0708-090a-0b0c0d0e0f10/3  1 entries"));
  EXPECT_THAT(state.output, HasSubstr("9  /data/recent.bin"));
  EXPECT_THAT(state.output, HasSubstr("kind 4096 process 77  proc [77]"));
  EXPECT_THAT(state.output, HasSubstr("0x10-0x20"));
}

}  // namespace
}  // namespace bl
