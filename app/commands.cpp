#include "app/commands.h"

#include <algorithm>
#include <cstdio>

#include "app/byte_io.h"
#include "app/record_store.h"

namespace bl {
namespace {

constexpr uint32_t ImageWord(int16_t image) {
  return static_cast<uint32_t>(static_cast<uint16_t>(image)) << 16;
}
constexpr MenuItem I(uint16_t number, const char* key) {
  return {MakeCommandCode(number), ImageWord(kImageToolbar), key};
}
constexpr MenuItem R(uint16_t number, const char* key) {
  return {MakeCommandCode(number, kMenuRadio), ImageWord(kImageToolbar), key};
}
constexpr MenuItem Plain(uint16_t number, const char* key) {
  return {MakeCommandCode(number), ImageWord(kImageNone), key};
}
constexpr MenuItem S() {
  return {kMenuSeparator, ImageWord(kImageNone), nullptr};
}

constexpr MenuItem kMenuItems[] = {
    // menu_File: 0
    I(kCmdNew, "mitem_New"), I(kCmdOpenFile, "mitem_Open_File"), I(kCmdOpenDisk, "mitem_Open_Disk"),
    I(kCmdOpenProcess, "mitem_Open_Process"), I(kCmdRecentFiles, "mitem_Recent_Files"), S(),
    I(kCmdParseFileByScript, "mitem_Parse_File_By_Script"),
    I(kCmdReparseFile, "mitem_Reparse_File"), I(kCmdRunScriptFile, "mitem_Run_Script_File"), S(),
    I(kCmdClose, "mitem_Close"), I(kCmdCloseOtherFiles, "mitem_Close_Other_Files"),
    I(kCmdCloseAll, "mitem_Close_All"), S(), I(kCmdSave, "mitem_Save"),
    I(kCmdSaveAs, "mitem_Save_As"), I(kCmdSaveACopy, "mitem_Save_A_Copy"),
    I(kCmdSaveAll, "mitem_Save_All"), S(), I(kCmdPrint, "mitem_Print"), S(),
    I(kCmdExit, "mitem_Exit"),
    // menu_Edit: 22
    I(kCmdUndo, "mitem_Undo"), I(kCmdRedo, "mitem_Redo"), S(), I(kCmdCut, "mitem_Cut"),
    I(kCmdCopy, "mitem_Copy"), I(kCmdCopyAsText, "mitem_Copy_as_Text"), I(kCmdPaste, "mitem_Paste"),
    I(kCmdPasteUnicodeText, "mitem_Past_Unicode_Text"), I(kCmdDelete, "mitem_Delete"), S(),
    I(kCmdBeginEndSelect, "mitem_BeginEnd_Select"), I(kCmdSelectAll, "mitem_Select_All"),
    I(kCmdSelectRange, "mitem_Select_Range"),
    I(kCmdSaveSelectionToFile, "mitem_Save_Selection_to_File"), S(),
    I(kCmdFillPattern, "mitem_Fill_Pattern"),
    I(kCmdInsertOverwritePattern, "mitem_Insert_Overwrite_Pattern"),
    I(kCmdInsertOverwriteFile, "mitem_Insert_Overwrite_File"),
    // menu_Search: 40
    I(kCmdFind, "mitem_Find"), I(kCmdFindPrevious, "mitem_Find_Previous"),
    I(kCmdFindNext, "mitem_Find_Next"),
    I(kCmdFindBackwardForSelection, "mitem_Find_Backward_for_Selection"),
    I(kCmdFindForwardForSelection, "mitem_Find_Forward_for_Selection"), S(),
    I(kCmdGoto, "mitem_Goto"), I(kCmdReplace, "mitem_Replace"), S(),
    I(kCmdFindInFiles, "mitem_Find_in_Files_hex"), I(kCmdFindStrings, "mitem_Find_Strings"), S(),
    I(kCmdGoBack, "mitem_Go_Back"), I(kCmdGoForward, "mitem_Go_Forward"), S(),
    I(kCmdHighlightPattern, "mitem_Highlight_Pattern"),
    I(kCmdPreviousHighlight, "mitem_Previous_Highlight"),
    I(kCmdNextHighlight, "mitem_Next_Highlight"), S(),
    I(kCmdToggleBookmark, "mitem_Toggle_Bookmark"),
    I(kCmdPreviousBookmark, "mitem_Previous_Bookmark"), I(kCmdNextBookmark, "mitem_Next_Bookmark"),
    // menu_View: 62
    I(kCmdEditMode, "mitem_Edit_Mode"), I(kCmdHexView, "mitem_Hex_View"),
    I(kCmdStructureView, "mitem_Structure_View"), S(), R(kCmdViewHexOnly, "mitem_View_Hex_Only"),
    R(kCmdViewStructureOnly, "mitem_View_Structure_Only"),
    R(kCmdViewBoth, "mitem_View_Both_Hex_and_Structure"), S(), I(kCmdToolbars, "mitem_Toolbars"),
    I(kCmdStatusBar, "mitem_Status_Bar"), S(), I(kCmdExplorerPanel, "mitem_Explorer_Panel"),
    I(kCmdFileToolsPanel, "mitem_File_Tools_Panel"), I(kCmdInspectorPanel, "mitem_Inspector_Panel"),
    I(kCmdComparePanel, "mitem_Compare_Panel"), I(kCmdFindPanel, "mitem_Find_Panel"),
    I(kCmdFileInfoPanel, "mitem_File_Info_Panel"), I(kCmdBookmarksPanel, "mitem_Bookmarks_Panel"),
    I(kCmdOutputPanel, "mitem_Output_Panel"), S(), I(kCmdClearOutput, "mitem_Clear_Output"),
    // menu_Tools: 83
    I(kCmdPreferences, "mitem_Preferences"), S(), I(kCmdCompareFiles, "mitem_Compare_Files"),
    I(kCmdCalculateChecksum, "mitem_Calculate_Checksum"),
    I(kCmdConcatenateFiles, "mitem_Concatenate_Files"), I(kCmdSplitAFile, "mitem_Split_a_File"),
    S(), I(kCmdTypeConverter, "mitem_Type_Converter"), I(kCmdCalculator, "mitem_Calculator"),
    // menu_Window: 92
    I(kCmdCascadeWindows, "mitem_Cascade_Windows"), I(kCmdTileHorizontal, "mitem_Tile_Horizontal"),
    I(kCmdTileVertical, "mitem_Tile_Vertical"), I(kCmdClose, "mitem_Close_Window"), S(),
    I(kCmdSynchronizedScroll, "mitem_Synchronized_Scroll"), I(kCmdWindowList, "mitem_Window_List"),
    // menu_Help: 99
    I(kCmdHelpContent, "mitem_Help_Content"), S(), I(kCmdHelpHome, "mitem_Help_Home"),
    I(kCmdHelpOnlineScripts, "mitem_Help_Online_Scripts"), S(),
    Plain(kCmdHelpAbout, "mitem_Help_About"),
    // end: 105
};

constexpr Menu kMenus[] = {
    {"menu_File", 0, 22},  {"menu_Edit", 22, 18},  {"menu_Search", 40, 22}, {"menu_View", 62, 21},
    {"menu_Tools", 83, 9}, {"menu_Window", 92, 7}, {"menu_Help", 99, 6},
};

constexpr bool MenusCoverItems() {
  size_t next = 0;
  for (const Menu& m : kMenus) {
    if (m.first != next) return false;
    next += m.count;
  }
  return next == std::size(kMenuItems);
}
static_assert(MenusCoverItems(), "the menus must cover the item table in order");

constexpr uint32_t kVC = kKeyView | kKeyCtrl;
constexpr Binding B(uint16_t command, uint32_t modifiers, uint16_t key) {
  return {MakeCommandCode(command), Key(modifiers, key)};
}

constexpr Binding kDefaultBindings[] = {
    // The keys of the focused view.
    B(kCmdUndo, kVC, 'Z'),
    B(kCmdRedo, kVC, 'Y'),
    B(kCmdCut, kVC, 'X'),
    B(kCmdCopy, kVC, 'C'),
    B(kCmdPaste, kVC, 'V'),
    B(kCmdSelectAll, kVC, 'A'),
    B(kCmdUndo, kKeyView | kKeyAlt, vk::kBack),
    B(kCmdRedo, kVC | kKeyShift, 'Z'),
    B(kCmdCut, kKeyView | kKeyShift, vk::kDelete),
    B(kCmdCopy, kVC, vk::kInsert),
    B(kCmdPaste, kKeyView | kKeyShift, vk::kInsert),
    // Accelerators of the main window.
    B(kCmdPasteUnicodeText, kKeyCtrl | kKeyShift, 'V'),
    B(kCmdCopyAsText, kKeyCtrl | kKeyShift, 'C'),
    B(kCmdFindInFiles, kKeyCtrl | kKeyShift, 'F'),
    B(kCmdFillPattern, kKeyCtrl | kKeyShift, 'L'),
    B(kCmdInsertOverwritePattern, kKeyCtrl | kKeyShift, 'I'),
    B(kCmdBeginEndSelect, kKeyCtrl | kKeyShift, 'S'),
    B(kCmdOpenFile, kKeyCtrl, 'O'),
    B(kCmdClose, kKeyCtrl, 'W'),
    B(kCmdSave, kKeyCtrl, 'S'),
    B(kCmdPrint, kKeyCtrl, 'P'),
    B(kCmdToggleBookmark, kKeyCtrl, 'R'),
    B(kCmdFileInfoPanel, kKeyCtrl, 'I'),
    B(kCmdHelpContent, 0, vk::F(1)),
    B(kCmdReparseFile, 0, vk::F(2)),
    B(kCmdRunScriptFile, kKeyShift, vk::F(2)),
    B(kCmdClearOutput, kKeyCtrl, 'D'),
    B(kCmdFind, kKeyCtrl, 'F'),
    B(kCmdFindPrevious, 0, vk::F(3)),
    B(kCmdFindNext, 0, vk::F(4)),
    B(kCmdFindBackwardForSelection, kKeyShift, vk::F(3)),
    B(kCmdFindForwardForSelection, kKeyShift, vk::F(4)),
    B(kCmdHighlightPattern, kKeyCtrl, 'E'),
    B(kCmdPreviousHighlight, 0, vk::F(7)),
    B(kCmdNextHighlight, 0, vk::F(8)),
    B(kCmdOutputPanel, 0, vk::F(11)),
    B(kCmdCalculator, 0, vk::F(12)),
    B(kCmdGoto, kKeyCtrl, 'G'),
    B(kCmdReplace, kKeyCtrl, 'H'),
    B(kCmdBookmarksPanel, kKeyCtrl, 'M'),
    B(kCmdGoBack, kKeyAlt, vk::kLeft),
    B(kCmdGoForward, kKeyAlt, vk::kRight),
    B(kCmdViewHexOnly, kKeyAlt, '1'),
    B(kCmdViewStructureOnly, kKeyAlt, '2'),
    B(kCmdViewBoth, kKeyAlt, '3'),
};
static_assert(std::size(kDefaultBindings) == 45);

struct KeyName {
  uint16_t key;
  const char* name;
};
constexpr KeyName kKeyNames[] = {
    {0x03, "Break"},     {0x08, "Backspace"},   {0x09, "Tab"},
    {0x0C, "Clear"},     {0x0D, "Enter"},       {0x13, "Pause"},
    {0x14, "Caps Lock"}, {0x1B, "Esc"},         {0x20, "Space"},
    {0x21, "Page Up"},   {0x22, "Page Down"},   {0x23, "End"},
    {0x24, "Home"},      {0x25, "Left"},        {0x26, "Up"},
    {0x27, "Right"},     {0x28, "Down"},        {0x2C, "Print Screen"},
    {0x2D, "Insert"},    {0x2E, "Delete"},      {0x2F, "Help"},
    {0x5D, "Menu"},      {0x6A, "Num *"},       {0x6B, "Num +"},
    {0x6D, "Num -"},     {0x6E, "Num ."},       {0x6F, "Num /"},
    {0x90, "Num Lock"},  {0x91, "Scroll Lock"}, {0xBA, ";"},
    {0xBB, "="},         {0xBC, ","},           {0xBD, "-"},
    {0xBE, "."},         {0xBF, "/"},           {0xC0, "`"},
    {0xDB, "["},         {0xDC, "\\"},          {0xDD, "]"},
    {0xDE, "'"},
};

}  // namespace

std::span<const MenuItem> MenuItems() {
  return kMenuItems;
}
std::span<const Menu> Menus() {
  return kMenus;
}
std::span<const MenuItem> ItemsOf(const Menu& menu) {
  return MenuItems().subspan(menu.first, menu.count);
}

const char* CommandTextKey(uint16_t number) {
  for (const MenuItem& item : kMenuItems) {
    if (!item.separator() && item.command() == number) return item.text_key;
  }
  return nullptr;
}

std::string KeyCodeName(uint32_t key) {
  std::string out;
  if (key & kKeyCtrl) out += "Ctrl+";
  if (key & kKeyShift) out += "Shift+";
  if (key & kKeyAlt) out += "Alt+";
  uint16_t k = static_cast<uint16_t>(key);
  if ((k >= '0' && k <= '9') || (k >= 'A' && k <= 'Z')) {
    out.push_back(static_cast<char>(k));
  } else if (k >= 0x70 && k <= 0x87) {
    out += 'F';
    out += std::to_string(k - 0x70 + 1);
  } else if (k >= 0x60 && k <= 0x69) {
    out += "Num ";
    out += std::to_string(k - 0x60);
  } else {
    auto it = std::find_if(std::begin(kKeyNames), std::end(kKeyNames),
                           [&](const KeyName& n) { return n.key == k; });
    if (it != std::end(kKeyNames)) {
      out += it->name;
    } else {
      char hex[16];
      std::snprintf(hex, sizeof hex, "0x%02X", k);
      out += hex;
    }
  }
  return out;
}

std::span<const Binding> DefaultBindings() {
  return kDefaultBindings;
}

// ---- Binding tree ----

void BindingTree::Count(uint32_t key, int delta) {
  total_ += static_cast<size_t>(delta);
  if (!IsViewKey(key)) accelerators_ += static_cast<size_t>(delta);
}

void BindingTree::Add(uint32_t command, uint32_t key) {
  if (key == 0) return;
  if (key & kKeyRemove) {
    auto it = nodes_.find(command);
    if (it == nodes_.end()) return;
    Slots& s = it->second;
    for (int i = 0; i < kSlots && s[i]; ++i) {
      if (SameKey(s[i], key) && !IsViewKey(s[i])) {
        RemoveAt(command, i);
        return;
      }
    }
    return;
  }
  Slots& s = nodes_[command];
  for (int i = 0; i < kSlots; ++i) {
    if (s[i] == key) return;
    if (s[i] == 0) {
      s[i] = key;
      Count(key, +1);
      return;
    }
  }
}

BindingTree::Keys BindingTree::Find(uint32_t command) const {
  Keys keys;
  auto it = nodes_.find(command);
  if (it == nodes_.end()) return keys;
  keys.keys = it->second;
  while (keys.count < kSlots && keys.keys[keys.count]) ++keys.count;
  return keys;
}

bool BindingTree::InsertFirst(uint32_t command, uint32_t key) {
  if (key == 0 || (key & kKeyRemove)) return false;
  Slots& s = nodes_[command];
  for (uint32_t k : s) {
    if (k == key) return false;
  }
  if (s[kSlots - 1]) Count(s[kSlots - 1], -1);
  for (int i = kSlots - 1; i > 0; --i) s[i] = s[i - 1];
  s[0] = key;
  Count(key, +1);
  return true;
}

bool BindingTree::RemoveAt(uint32_t command, int slot) {
  auto it = nodes_.find(command);
  if (it == nodes_.end() || slot < 0 || slot >= kSlots) return false;
  Slots& s = it->second;
  if (!s[slot]) return false;
  Count(s[slot], -1);
  for (int i = slot; i < kSlots - 1; ++i) s[i] = s[i + 1];
  s[kSlots - 1] = 0;
  if (!s[0]) nodes_.erase(it);
  return true;
}

void BindingTree::Clear() {
  nodes_.clear();
  total_ = accelerators_ = 0;
}

BindingTree DefaultBindingTree() {
  BindingTree tree;
  for (const Binding& b : kDefaultBindings) tree.Add(b.command, b.key);
  return tree;
}

void ApplyStoredChanges(BindingTree& tree, std::span<const uint8_t> record) {
  if (record.empty() || record.size() % 8 != 0) return;
  ByteReader in(record.data(), record.size());
  uint32_t command, key;
  while (in.U32(&command) && in.U32(&key)) tree.Add(command, key);
}

std::vector<uint8_t> StoredChanges(const BindingTree& defaults, const BindingTree& edited) {
  ByteWriter out;
  auto keys_of = [](const BindingTree& t, uint32_t command) { return t.Find(command); };
  std::vector<uint32_t> commands;
  for (const auto& [c, s] : defaults.nodes()) commands.push_back(c);
  for (const auto& [c, s] : edited.nodes()) commands.push_back(c);
  std::sort(commands.begin(), commands.end());
  commands.erase(std::unique(commands.begin(), commands.end()), commands.end());
  for (uint32_t command : commands) {
    BindingTree::Keys d = keys_of(defaults, command);
    BindingTree::Keys e = keys_of(edited, command);
    if (d.keys == e.keys) continue;
    // Remove every default key that can be removed, then add the edited
    // keys in slot order, so that replaying gives the same slots wherever
    // the view keys allow it.
    for (int i = 0; i < d.count; ++i) {
      if (!IsViewKey(d.keys[i])) {
        out.U32(command);
        out.U32(d.keys[i] | kKeyRemove);
      }
    }
    for (int i = 0; i < e.count; ++i) {
      out.U32(command);
      out.U32(e.keys[i]);
    }
  }
  return std::move(out.data());
}

bool BuildAcceleratorTable(const BindingTree& tree, AcceleratorTable* table) {
  table->index.clear();
  table->accelerators.clear();
  size_t accelerators = 0;
  for (const auto& [command, slots] : tree.nodes()) {
    for (uint32_t key : slots) {
      if (!key) break;
      uint16_t id = static_cast<uint16_t>(kFirstAcceleratorId + table->index.size());
      table->index.push_back({command, key});
      if (!IsViewKey(key)) {
        table->accelerators.push_back(
            {static_cast<uint8_t>(key >> 16), static_cast<uint16_t>(key), id});
        ++accelerators;
      }
    }
  }
  return table->index.size() == tree.total() && accelerators == tree.accelerator_count();
}

uint32_t CommandFromAccelerator(uint32_t id, const AcceleratorTable& table) {
  if (id >= kFirstAcceleratorId && id - kFirstAcceleratorId < table.index.size()) {
    return table.index[id - kFirstAcceleratorId].command;
  }
  return MakeCommandCode(static_cast<uint16_t>(id));
}

// ---- The program's key bindings ----

KeyBindings::KeyBindings() : defaults_(DefaultBindingTree()) {}

bool KeyBindings::Rebuild(RecordStore& store) {
  tree_ = defaults_;
  if (auto changes = store.Find(kChangesRecord, 0)) ApplyStoredChanges(tree_, *changes);
  return BuildAcceleratorTable(tree_, &table_);
}

bool KeyBindings::Replace(const BindingTree& edited, RecordStore& store) {
  std::vector<uint8_t> changes = StoredChanges(defaults_, edited);
  store.Set(kChangesRecord, 0, changes.data(), static_cast<uint32_t>(changes.size()));
  return Rebuild(store);
}

// ---- Key preferences ----

std::optional<KeyOwner> FindKeyOwner(const BindingTree& tree, uint32_t key,
                                     uint32_t except_command) {
  for (const auto& [command, slots] : tree.nodes()) {
    if (command == except_command) continue;
    for (uint32_t k : slots) {
      if (k && SameKey(k, key)) return KeyOwner{command, k};
    }
  }
  return std::nullopt;
}

const char* AddKeyDecision::message_key() const {
  switch (check) {
    case AddKeyCheck::kTooManyKeys:
      return "msg_key_max_prompt";
    case AddKeyCheck::kViewConflict:
      return "msg_key_No_Replace";
    case AddKeyCheck::kAskReplace:
      return "msg_key_Replace";
    default:
      return nullptr;
  }
}

AddKeyDecision CheckAddKey(const BindingTree& tree, uint32_t command, uint32_t key) {
  key = EnteredKey(key);
  BindingTree::Keys own = tree.Find(command);
  // A full command refuses any key, even one it holds.
  if (own.count >= BindingTree::kSlots) return {AddKeyCheck::kTooManyKeys, std::nullopt};
  for (int i = 0; i < own.count; ++i) {
    if (SameKey(own.keys[i], key)) return {AddKeyCheck::kAlreadyHeld, std::nullopt};
  }
  // Any other command holding the key for the focused view refuses the
  // change, whichever command holds it first.
  std::optional<KeyOwner> first;
  for (const auto& [other, slots] : tree.nodes()) {
    if (other == command) continue;
    for (uint32_t k : slots) {
      if (!k || !SameKey(k, key)) continue;
      KeyOwner owner{other, k};
      if (owner.view()) return {AddKeyCheck::kViewConflict, owner};
      if (!first) first = owner;
    }
  }
  if (first) return {AddKeyCheck::kAskReplace, first};
  return {AddKeyCheck::kOk, std::nullopt};
}

bool AddKeyFirst(BindingTree& tree, uint32_t command, uint32_t key) {
  key = EnteredKey(key);
  AddKeyDecision d = CheckAddKey(tree, command, key);
  if (d.check != AddKeyCheck::kOk && d.check != AddKeyCheck::kAskReplace) return false;
  // Take the key from every other command that holds it.
  while (auto owner = FindKeyOwner(tree, key, command)) {
    if (owner->view()) return false;
    BindingTree::Keys keys = tree.Find(owner->command);
    for (int i = 0; i < keys.count; ++i) {
      if (keys.keys[i] == owner->key) {
        tree.RemoveAt(owner->command, i);
        break;
      }
    }
  }
  return tree.InsertFirst(command, key);
}

bool DeleteKey(BindingTree& tree, uint32_t command, int slot) {
  BindingTree::Keys keys = tree.Find(command);
  if (slot < 0 || slot >= keys.count || IsViewKey(keys.keys[slot])) return false;
  return tree.RemoveAt(command, slot);
}

}  // namespace bl
