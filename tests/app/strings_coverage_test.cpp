// Every text key the program uses has a text in resources/strings.csv: the
// keys of the lookup calls with a literal key anywhere in the source tree,
// every literal shaped like a text key in the folders of the user interface
// (tables of keys such as the colour slots and character sets), the menu
// tables, and the messages of the key preferences.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <set>
#include <string>

#include "app/commands.h"
#include "app/text_table.h"
#include "test_files.h"

namespace bl {
namespace {

namespace fs = std::filesystem;

std::set<std::string> KeysLookedUpInSources() {
  std::set<std::string> keys;
  const std::regex call(R"(\b(?:TextOf|TextOf8|QtTextOf|UiText)\(\s*"([^"\\]*)\")");
  const std::regex key_literal(
      R"re("((?:lbl|btn|mitem|menu|hint|title|msg|panel|toolbar|cs|type)_[A-Za-z0-9_]+)")re");
  const std::set<std::string> ui_folders = {"app", "apps", "console", "hexview", "tools", "ui"};
  const char* folders[] = {"app",     "apps",     "base",   "bridge", "bytestore", "console",
                           "hexview", "platform", "script", "tools",  "ui"};
  for (const char* folder : folders) {
    fs::path root = fs::path(BYTELOOM_SOURCE_DIR) / folder;
    if (!fs::exists(root)) continue;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
      std::string ext = entry.path().extension().string();
      if (ext != ".cpp" && ext != ".h") continue;
      std::string text = test::ReadFile(entry.path().string());
      for (std::sregex_iterator it(text.begin(), text.end(), call), end; it != end; ++it) {
        keys.insert((*it)[1].str());
      }
      if (!ui_folders.count(folder)) continue;
      for (std::sregex_iterator it(text.begin(), text.end(), key_literal), end; it != end; ++it) {
        keys.insert((*it)[1].str());
      }
    }
  }
  return keys;
}

TEST(StringsCoverage, EveryKeyTheCodeUsesHasAText) {
  TextTable table;
  ASSERT_TRUE(table.LoadFile(std::string(BYTELOOM_SOURCE_DIR) + "/resources/strings.csv"));
  std::set<std::string> keys = KeysLookedUpInSources();
  EXPECT_TRUE(keys.count("_g_app_name"));  // the scan finds the shell's own lookups
  for (const Menu& m : Menus()) keys.insert(m.text_key);
  for (const MenuItem& item : MenuItems()) {
    if (item.text_key) keys.insert(item.text_key);
  }
  for (AddKeyCheck c :
       {AddKeyCheck::kTooManyKeys, AddKeyCheck::kViewConflict, AddKeyCheck::kAskReplace}) {
    keys.insert(AddKeyDecision{c, std::nullopt}.message_key());
  }
  for (const std::string& key : keys) {
    EXPECT_NE(table.Find(key), nullptr) << "strings.csv has no text for \"" << key << "\"";
  }
}

}  // namespace
}  // namespace bl
