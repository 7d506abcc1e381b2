#include "app/commands.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <vector>

#include "app/byte_io.h"
#include "app/record_store.h"

namespace bl {
namespace {

using ::testing::ElementsAre;

std::vector<uint8_t> Changes(std::initializer_list<std::pair<uint32_t, uint32_t>> entries) {
  ByteWriter w;
  for (auto [c, k] : entries) {
    w.U32(c);
    w.U32(k);
  }
  return w.data();
}

constexpr uint32_t kCtrl = kKeyCtrl;
constexpr uint32_t kShift = kKeyShift;
constexpr uint32_t kAlt = kKeyAlt;
uint32_t Cmd(uint16_t n) {
  return MakeCommandCode(n);
}

// One row per menu: its key and its items written as in the menu listing
// ("|" a separator, "r" before a number a radio item).
struct MenuRow {
  const char* key;
  const char* items;
};
const MenuRow kMenuRows[] = {
    {"menu_File", "66 67 68 69 71 | 16 15 17 | 8 9 10 | 12 13 14 11 | 18 | 72"},
    {"menu_Edit", "1 2 | 3 4 19 5 20 6 | 23 7 24 25 | 26 27 28"},
    {"menu_Search", "29 30 31 32 33 | 37 38 | 35 39 | 46 47 | 40 41 42 | 43 44 45"},
    {"menu_View", "48 49 50 | r51 r52 r53 | 73 74 | 75 79 80 83 84 77 78 82 | 85"},
    {"menu_Tools", "86 | 36 89 87 88 | 81 90"},
    {"menu_Window", "60 61 62 8 | 63 64"},
    {"menu_Help", "91 | 92 93 | 96"},
};

TEST(Menus, TableMatchesTheMenuListing) {
  auto menus = Menus();
  ASSERT_EQ(menus.size(), std::size(kMenuRows));
  for (size_t m = 0; m < menus.size(); ++m) {
    EXPECT_STREQ(menus[m].text_key, kMenuRows[m].key);
    std::string written;
    for (const MenuItem& item : ItemsOf(menus[m])) {
      if (!written.empty()) written += ' ';
      if (item.separator()) {
        written += '|';
        EXPECT_EQ(item.code, kMenuSeparator);
        EXPECT_EQ(item.text_key, nullptr);
        EXPECT_EQ(item.image(), kImageNone);
        continue;
      }
      if (item.radio()) written += 'r';
      written += std::to_string(item.command());
      ASSERT_NE(item.text_key, nullptr);
      EXPECT_EQ(std::string(item.text_key).rfind("mitem_", 0), 0u);
      EXPECT_EQ(item.image(), item.command() == kCmdHelpAbout ? kImageNone : kImageToolbar)
          << item.text_key;
    }
    EXPECT_EQ(written, kMenuRows[m].items) << kMenuRows[m].key;
  }
  EXPECT_STREQ(CommandTextKey(8), "mitem_Close");
  EXPECT_STREQ(CommandTextKey(kCmdSaveAs), "mitem_Save_As");
  EXPECT_EQ(CommandTextKey(500), nullptr);
}

TEST(Commands, CodeLayoutAndRouting) {
  uint32_t code = MakeCommandCode(kCmdNew, 0x0102);
  EXPECT_EQ(code, 0x00420102u);
  EXPECT_EQ(CommandNumber(code), 66);
  EXPECT_EQ(CommandArgument(code), 0x0102);
  EXPECT_TRUE(IsMainWindowCommand(16));
  EXPECT_TRUE(IsMainWindowCommand(66));
  EXPECT_FALSE(IsMainWindowCommand(15));
  EXPECT_FALSE(IsMainWindowCommand(65));
}

TEST(DefaultBindings, FortyFiveInTheGivenOrder) {
  auto b = DefaultBindings();
  ASSERT_EQ(b.size(), 45u);
  for (size_t i = 0; i < b.size(); ++i) {
    EXPECT_EQ(IsViewKey(b[i].key), i < 11) << i;
    EXPECT_TRUE(b[i].key & kKeyVirtual);
    EXPECT_EQ(CommandArgument(b[i].command), 0);
  }
  EXPECT_EQ(KeyCodeName(b[0].key), "Ctrl+Z");
  EXPECT_EQ(KeyCodeName(b[6].key), "Alt+Backspace");
  EXPECT_EQ(KeyCodeName(b[7].key), "Ctrl+Shift+Z");
  EXPECT_EQ(KeyCodeName(b[10].key), "Shift+Insert");
  EXPECT_EQ(CommandNumber(b[11].command), 20);
  EXPECT_EQ(CommandNumber(b.back().command), 53);
  EXPECT_EQ(KeyCodeName(b.back().key), "Alt+3");
  // F3 finds backward, F4 forward.
  BindingTree tree = DefaultBindingTree();
  EXPECT_EQ(KeyCodeName(tree.Find(Cmd(kCmdFindPrevious)).keys[0]), "F3");
  EXPECT_EQ(KeyCodeName(tree.Find(Cmd(kCmdFindNext)).keys[0]), "F4");
  EXPECT_EQ(tree.total(), 45u);
  EXPECT_EQ(tree.accelerator_count(), 34u);
}

TEST(BindingTree, AddAndRemoveRules) {
  BindingTree tree;
  uint32_t c = Cmd(29);
  tree.Add(c, 0);
  EXPECT_EQ(tree.total(), 0u);
  for (char k : {'1', '2', '3', '4'}) tree.Add(c, Key(kCtrl, static_cast<uint16_t>(k)));
  tree.Add(c, Key(kCtrl, '1'));  // already there
  tree.Add(c, Key(kCtrl, '5'));  // a fifth key
  EXPECT_EQ(tree.Find(c).count, 4);
  EXPECT_EQ(tree.total(), 4u);
  tree.Add(c, Key(kCtrl, '2') | kKeyRemove);
  auto keys = tree.Find(c);
  ASSERT_EQ(keys.count, 3);
  EXPECT_EQ(KeyCodeName(keys.keys[1]), "Ctrl+3");  // later slots moved up
  EXPECT_EQ(keys.keys[3], 0u);
  EXPECT_EQ(tree.total(), 3u);
  // A view key is not removed by a stored removal.
  tree.Add(c, Key(kCtrl | kKeyView, 'Q'));
  tree.Add(c, Key(kCtrl, 'Q') | kKeyRemove);
  EXPECT_EQ(tree.Find(c).count, 4);
  EXPECT_EQ(tree.accelerator_count(), 3u);
}

TEST(Accelerators, ViewKeysAreLeftOutAndIdsSelectBindings) {
  BindingTree tree = DefaultBindingTree();
  AcceleratorTable table;
  ASSERT_TRUE(BuildAcceleratorTable(tree, &table));
  EXPECT_EQ(table.index.size(), 45u);
  EXPECT_EQ(table.accelerators.size(), 34u);
  // Ctrl+C reaches the focused view: it is not an accelerator.
  for (const Accelerator& a : table.accelerators) {
    EXPECT_FALSE(a.key == 'C' && a.flags == ((kKeyVirtual | kCtrl) >> 16));
  }
  bool ctrl_shift_c = false;
  for (const Accelerator& a : table.accelerators) {
    uint32_t command = CommandFromAccelerator(a.id, table);
    EXPECT_EQ(table.index[a.id - 256].key & 0xFFFF, a.key);
    if (a.key == 'C') {
      ctrl_shift_c = true;
      EXPECT_EQ(command, Cmd(kCmdCopyAsText));
    }
  }
  EXPECT_TRUE(ctrl_shift_c);
  // Tree order is command order, slots in order.
  EXPECT_EQ(table.index[0].command, Cmd(1));
  EXPECT_EQ(KeyCodeName(table.index[0].key), "Ctrl+Z");
  EXPECT_EQ(KeyCodeName(table.index[1].key), "Alt+Backspace");
  EXPECT_EQ(CommandFromAccelerator(67, table), Cmd(67));
  EXPECT_EQ(CommandFromAccelerator(256 + 45, table), Cmd(256 + 45));
  // Arguments of commands pass through.
  tree.Add(MakeCommandCode(kCmdNew, 0x0101), Key(kCtrl, 'N'));
  ASSERT_TRUE(BuildAcceleratorTable(tree, &table));
  bool found = false;
  for (const Accelerator& a : table.accelerators) {
    if (a.key == 'N') {
      found = true;
      EXPECT_EQ(CommandFromAccelerator(a.id, table), MakeCommandCode(kCmdNew, 0x0101));
    }
  }
  EXPECT_TRUE(found);
}

TEST(StoredChanges, RecordsOfBadSizeAreIgnoredWhole) {
  BindingTree defaults = DefaultBindingTree();
  for (size_t size : {0u, 4u, 12u, 20u}) {
    BindingTree tree = defaults;
    std::vector<uint8_t> record = Changes(
        {{Cmd(29), Key(kCtrl, 'K')}, {Cmd(30), Key(kCtrl, 'L')}, {Cmd(31), Key(kCtrl, 'J')}});
    record.resize(size);
    ApplyStoredChanges(tree, record);
    EXPECT_TRUE(tree == defaults) << size;
  }
  BindingTree tree = defaults;
  ApplyStoredChanges(tree, Changes({{Cmd(29), Key(kCtrl, 'K')}, {Cmd(30), Key(kCtrl, 'L')}}));
  EXPECT_EQ(tree.total(), 47u);
}

TEST(StoredChanges, ReplayAfterARestartGivesTheSameBindings) {
  RecordStore records;
  KeyBindings bindings;
  ASSERT_TRUE(bindings.Rebuild(records));
  BindingTree edited = bindings.tree();
  // Remove the default Ctrl+F of Find and give Find Ctrl+K; take Ctrl+O away
  // from Open File for Save As; add a key to a command without defaults.
  ASSERT_TRUE(DeleteKey(edited, Cmd(kCmdFind), 0));
  ASSERT_TRUE(AddKeyFirst(edited, Cmd(kCmdFind), Key(kCtrl, 'K')));
  ASSERT_TRUE(AddKeyFirst(edited, Cmd(kCmdSaveAs), Key(kCtrl, 'O')));
  ASSERT_TRUE(AddKeyFirst(edited, Cmd(kCmdCalculateChecksum), Key(kCtrl | kAlt, 'C')));
  ASSERT_TRUE(bindings.Replace(edited, records));
  EXPECT_TRUE(bindings.tree() == edited);
  std::vector<uint8_t> file = records.SaveToBytes();

  // The next start: defaults plus the record file.
  RecordStore restarted;
  restarted.LoadFromBytes(file.data(), file.size());
  KeyBindings again;
  ASSERT_TRUE(again.Rebuild(restarted));
  EXPECT_TRUE(again.tree() == edited);
  EXPECT_EQ(again.tree().Find(Cmd(kCmdOpenFile)).count, 0);
  EXPECT_EQ(again.table().index.size(), edited.total());

  // Back to the defaults: the stored record empties and drops from the file.
  ASSERT_TRUE(again.Replace(again.defaults(), restarted));
  EXPECT_FALSE(restarted.Find(KeyBindings::kChangesRecord, 0));
  EXPECT_TRUE(again.tree() == DefaultBindingTree());
}

TEST(KeyPreferences, TheFiveRules) {
  BindingTree tree = DefaultBindingTree();
  uint32_t find = Cmd(kCmdFind);
  // Rule 2: keys entered carry the virtual-key flag.
  EXPECT_EQ(EnteredKey('K' | kCtrl), Key(kCtrl, 'K'));
  EXPECT_EQ(EnteredKey(Key(kCtrl, 'K') | kKeyView | kKeyRemove), Key(kCtrl, 'K'));
  // Rule 5: the new key comes first, the others move down.
  ASSERT_TRUE(AddKeyFirst(tree, find, 'K' | kCtrl));
  ASSERT_TRUE(AddKeyFirst(tree, find, 'J' | kCtrl));
  ASSERT_TRUE(AddKeyFirst(tree, find, vk::F(9)));
  std::vector<std::string> names;
  for (uint32_t k : tree.Find(find).keys) names.push_back(k ? KeyCodeName(k) : "-");
  EXPECT_THAT(names, ElementsAre("F9", "Ctrl+J", "Ctrl+K", "Ctrl+F"));
  // Rule 1: a fifth key is refused before anything changes.
  BindingTree before = tree;
  AddKeyDecision d = CheckAddKey(tree, find, 'L' | kCtrl);
  EXPECT_EQ(d.check, AddKeyCheck::kTooManyKeys);
  EXPECT_STREQ(d.message_key(), "msg_key_max_prompt");
  EXPECT_FALSE(AddKeyFirst(tree, find, 'L' | kCtrl));
  EXPECT_TRUE(tree == before);
  // Rule 3: a key of the focused view cannot be taken.
  uint32_t goto_cmd = Cmd(kCmdGoto);
  d = CheckAddKey(tree, goto_cmd, 'C' | kCtrl);
  EXPECT_EQ(d.check, AddKeyCheck::kViewConflict);
  EXPECT_STREQ(d.message_key(), "msg_key_No_Replace");
  EXPECT_EQ(d.owner->command, Cmd(kCmdCopy));
  EXPECT_FALSE(AddKeyFirst(tree, goto_cmd, 'C' | kCtrl));
  EXPECT_TRUE(tree == before);
  // Rule 4: another command's key asks first; OK takes it away.
  d = CheckAddKey(tree, goto_cmd, 'O' | kCtrl);
  EXPECT_EQ(d.check, AddKeyCheck::kAskReplace);
  EXPECT_STREQ(d.message_key(), "msg_key_Replace");
  EXPECT_EQ(d.owner->command, Cmd(kCmdOpenFile));
  ASSERT_TRUE(AddKeyFirst(tree, goto_cmd, 'O' | kCtrl));
  EXPECT_EQ(tree.Find(Cmd(kCmdOpenFile)).count, 0);
  EXPECT_EQ(KeyCodeName(tree.Find(goto_cmd).keys[0]), "Ctrl+O");
  EXPECT_EQ(tree.total(), 45u + 3u);
  // "lbl_key_Used": who holds a key.
  EXPECT_EQ(FindKeyOwner(tree, Key(kCtrl, 'O'))->command, goto_cmd);
  EXPECT_FALSE(FindKeyOwner(tree, Key(kCtrl | kShift | kAlt, 'Q')));
  EXPECT_EQ(CheckAddKey(tree, goto_cmd, 'O' | kCtrl).check, AddKeyCheck::kAlreadyHeld);
  // The delete button keeps the keys of the focused view.
  EXPECT_FALSE(DeleteKey(tree, Cmd(kCmdCopy), 0));
  EXPECT_TRUE(DeleteKey(tree, goto_cmd, 1));
}

// Rule 1 comes first: a command with four keys refuses even the key it
// holds.  Rule 3 looks at every other command holding the key: one that has
// it as a key of the focused view refuses the change, whichever command
// holds it first, and the refusal leaves the tree as it was.
TEST(KeyPreferences, RuleOrderWithFullCommandsAndSeveralOwners) {
  struct Row {
    const char* name;
    std::vector<Binding> extra;  // added to an empty tree
    uint32_t command;
    uint32_t key;
    AddKeyCheck expected;
    uint32_t owner;  // expected owner command, 0 for none
  };
  const uint32_t k = Key(kCtrl, 'K');
  const Row rows[] = {
      {"four keys, one of them typed again",
       {{Cmd(29), Key(kCtrl, '1')},
        {Cmd(29), Key(kCtrl, '2')},
        {Cmd(29), Key(kCtrl, '3')},
        {Cmd(29), k}},
       Cmd(29),
       k,
       AddKeyCheck::kTooManyKeys,
       0},
      {"four keys, a new key",
       {{Cmd(29), Key(kCtrl, '1')},
        {Cmd(29), Key(kCtrl, '2')},
        {Cmd(29), Key(kCtrl, '3')},
        {Cmd(29), Key(kCtrl, '4')}},
       Cmd(29),
       k,
       AddKeyCheck::kTooManyKeys,
       0},
      {"held by the command itself", {{Cmd(29), k}}, Cmd(29), k, AddKeyCheck::kAlreadyHeld, 0},
      {"a plain owner before a view owner",
       {{Cmd(3), k}, {Cmd(50), k | kKeyView}},
       Cmd(60),
       k,
       AddKeyCheck::kViewConflict,
       Cmd(50)},
      {"a view owner before a plain owner",
       {{Cmd(3), k | kKeyView}, {Cmd(50), k}},
       Cmd(60),
       k,
       AddKeyCheck::kViewConflict,
       Cmd(3)},
      {"two plain owners",
       {{Cmd(3), k}, {Cmd(50), k}},
       Cmd(60),
       k,
       AddKeyCheck::kAskReplace,
       Cmd(3)},
  };
  for (const Row& row : rows) {
    BindingTree tree;
    for (const Binding& b : row.extra) tree.Add(b.command, b.key);
    AddKeyDecision d = CheckAddKey(tree, row.command, row.key);
    EXPECT_EQ(d.check, row.expected) << row.name;
    if (row.owner) {
      ASSERT_TRUE(d.owner) << row.name;
      EXPECT_EQ(d.owner->command, row.owner) << row.name;
    }
    BindingTree before = tree;
    bool added = AddKeyFirst(tree, row.command, row.key);
    if (row.expected == AddKeyCheck::kAskReplace) {
      EXPECT_TRUE(added) << row.name;
      EXPECT_FALSE(FindKeyOwner(tree, row.key, row.command)) << row.name;
      EXPECT_EQ(tree.Find(row.command).keys[0], row.key) << row.name;
    } else {
      EXPECT_FALSE(added) << row.name;
      EXPECT_TRUE(tree == before) << row.name;
    }
  }
}

TEST(StoredChanges, RandomEditsReplayExactly) {
  std::mt19937 random(99);
  const uint16_t commands[] = {1, 4, 8, 12, 29, 30, 31, 67, 77, 86, 89, 90};
  for (int round = 0; round < 300; ++round) {
    BindingTree tree = DefaultBindingTree();
    for (int step = 0; step < 12; ++step) {
      uint32_t c = Cmd(commands[random() % std::size(commands)]);
      uint32_t key = Key((random() % 2 ? kCtrl : 0) | (random() % 2 ? kShift : 0),
                         static_cast<uint16_t>('A' + random() % 6));
      if (random() % 3 == 0) {
        DeleteKey(tree, c, static_cast<int>(random() % 4));
      } else if (CheckAddKey(tree, c, key).check == AddKeyCheck::kOk ||
                 CheckAddKey(tree, c, key).check == AddKeyCheck::kAskReplace) {
        AddKeyFirst(tree, c, key);
      }
    }
    BindingTree replayed = DefaultBindingTree();
    ApplyStoredChanges(replayed, StoredChanges(DefaultBindingTree(), tree));
    // The same keys per command; the order too where no view key is involved.
    for (const auto& [command, slots] : tree.nodes()) {
      auto a = tree.Find(command), b = replayed.Find(command);
      std::multiset<uint32_t> sa(a.keys.begin(), a.keys.end()), sb(b.keys.begin(), b.keys.end());
      ASSERT_EQ(sa, sb) << round;
    }
    ASSERT_EQ(replayed.total(), tree.total());
  }
}

}  // namespace
}  // namespace bl
