// Commands, menus and key bindings.
//
// A command code is 32 bits: the command number in the high 16 bits and an
// argument in the low 16 (0 for menu items and default bindings).  A key code
// is the Windows virtual-key number in bits 0-15, the modifier flags in bits
// 16-23 (1 virtual key, 4 Shift, 8 Ctrl, 16 Alt), bit 24 for a key that the
// focused view handles itself (kept out of the accelerator table) and bit 25,
// only in stored changes, for "remove this key from the command".
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/record_id.h"
#include "base/command_numbers.h"

namespace bl {

class RecordStore;

// ---- Menus ----

inline constexpr uint16_t kMenuSeparator = 0x800;
inline constexpr uint16_t kMenuRadio = 0x200;
inline constexpr int16_t kImageToolbar = -2;  // the command's toolbar image
inline constexpr int16_t kImageNone = -1;

struct MenuItem {
  uint32_t code;         // command number << 16 | item type (separator, radio, 0)
  uint32_t image_word;   // image index in the high 16 bits
  const char* text_key;  // null for a separator
  uint16_t command() const { return CommandNumber(code); }
  uint16_t type() const { return CommandArgument(code); }
  bool separator() const { return type() == kMenuSeparator; }
  bool radio() const { return type() == kMenuRadio; }
  int16_t image() const { return static_cast<int16_t>(image_word >> 16); }
};

struct Menu {
  const char* text_key;
  uint16_t first;  // index of its first item in MenuItems()
  uint16_t count;
};

std::span<const MenuItem> MenuItems();
std::span<const Menu> Menus();
std::span<const MenuItem> ItemsOf(const Menu& menu);
// The text key of the first menu item that runs the command, or null.
const char* CommandTextKey(uint16_t number);

// ---- Key codes ----

inline constexpr uint32_t kKeyVirtual = 1u << 16;
inline constexpr uint32_t kKeyShift = 4u << 16;
inline constexpr uint32_t kKeyCtrl = 8u << 16;
inline constexpr uint32_t kKeyAlt = 16u << 16;
inline constexpr uint32_t kKeyView = 1u << 24;    // handled by the focused view
inline constexpr uint32_t kKeyRemove = 1u << 25;  // stored changes only: remove
inline constexpr uint32_t kKeyMask = 0xFFFFFF;    // key and modifiers

// Windows virtual-key numbers used by the defaults.
namespace vk {
inline constexpr uint16_t kBack = 0x08, kTab = 0x09, kReturn = 0x0D, kEscape = 0x1B, kSpace = 0x20,
                          kPrior = 0x21, kNext = 0x22, kEnd = 0x23, kHome = 0x24, kLeft = 0x25,
                          kUp = 0x26, kRight = 0x27, kDown = 0x28, kInsert = 0x2D, kDelete = 0x2E,
                          kF1 = 0x70;
constexpr uint16_t F(int n) {
  return static_cast<uint16_t>(kF1 + n - 1);
}
}  // namespace vk

constexpr uint32_t Key(uint32_t modifiers, uint16_t virtual_key) {
  return kKeyVirtual | modifiers | virtual_key;
}
constexpr bool SameKey(uint32_t a, uint32_t b) {
  return (a & kKeyMask) == (b & kKeyMask);
}
constexpr bool IsViewKey(uint32_t key) {
  return (key & kKeyView) != 0;
}

// "Ctrl+Shift+Z", "Alt+Left", "F1" (bits 24 and 25 ignored).
std::string KeyCodeName(uint32_t key);

struct Binding {
  uint32_t command;  // command code
  uint32_t key;      // key code
};
// The 45 default bindings, the view keys first.
std::span<const Binding> DefaultBindings();

// ---- Binding tree ----

class BindingTree {
 public:
  static constexpr int kSlots = 4;
  using Slots = std::array<uint32_t, kSlots>;  // the first free slot is 0

  // Adds a key (a key of 0 is ignored; a duplicate or a fifth key does
  // nothing); with bit 25 set removes the non-view slot with the same key.
  void Add(uint32_t command, uint32_t key);
  // The command's keys and their number.
  struct Keys {
    Slots keys{};
    int count = 0;
  };
  Keys Find(uint32_t command) const;
  // Puts the key into the first slot; the others move one slot down (a
  // fourth key drops out).  Answers false for a duplicate.
  bool InsertFirst(uint32_t command, uint32_t key);
  // Removes slot i of the command; later slots move up.
  bool RemoveAt(uint32_t command, int slot);
  void Clear();

  size_t total() const { return total_; }
  size_t accelerator_count() const { return accelerators_; }
  const std::map<uint32_t, Slots>& nodes() const { return nodes_; }
  friend bool operator==(const BindingTree& a, const BindingTree& b) {
    return a.nodes_ == b.nodes_;
  }

 private:
  void Count(uint32_t key, int delta);
  std::map<uint32_t, Slots> nodes_;  // keyed by command code, in order
  size_t total_ = 0;
  size_t accelerators_ = 0;
};

BindingTree DefaultBindingTree();

// The stored changes: an array of 8-byte entries (u32 command code, u32 key
// code), applied in order on top of the defaults.  A record whose size is 0
// or not a multiple of 8 is ignored as a whole.
void ApplyStoredChanges(BindingTree& tree, std::span<const uint8_t> record);
// The changes that turn defaults into edited (empty when they are equal).
std::vector<uint8_t> StoredChanges(const BindingTree& defaults, const BindingTree& edited);

// ---- Accelerators ----

inline constexpr uint16_t kFirstAcceleratorId = 256;

struct Accelerator {
  uint8_t flags;  // modifier flags of bits 16-23
  uint16_t key;   // virtual key
  uint16_t id;    // 256 + index in the binding index table
};

struct AcceleratorTable {
  std::vector<Binding> index;             // every binding, in tree and slot order
  std::vector<Accelerator> accelerators;  // the bindings without bit 24
};

// Walks the tree into the binding index table and the accelerator list.
// Answers false when the numbers walked differ from the tree's counts (the
// caller then shows "There's error with the accelerator table."); the table
// holds what was walked either way.
bool BuildAcceleratorTable(const BindingTree& tree, AcceleratorTable* table);
// The command code an accelerator or menu identifier stands for: an
// identifier from 256 to 256 + the number of bindings - 1 selects that binding
// index entry; every other identifier is a command number.
uint32_t CommandFromAccelerator(uint32_t id, const AcceleratorTable& table);

inline constexpr const char* kAcceleratorErrorTitle = "Error";
inline constexpr const char* kAcceleratorErrorText = "There's error with the accelerator table.";

// The program's key bindings: the defaults (the table plus what modules add
// when they start), the live tree built from them and the stored changes,
// and the accelerator table.
class KeyBindings {
 public:
  static constexpr RecordId kChangesRecord =
      RecordIdFromGuid("8d3b2e61-4c7a-4f0e-b5d2-7a19c0e4f3a8");

  KeyBindings();
  // A module's default binding; takes effect at the next Rebuild.
  void AddDefault(uint32_t command, uint32_t key) { defaults_.Add(command, key); }
  // Rebuilds the tree from the defaults and the stored changes record, then
  // the accelerator table.  Answers false on a count mismatch.
  bool Rebuild(RecordStore& store);
  // The preferences dialog's OK: stores the changes of edited against the
  // defaults in the record store and rebuilds.  The caller writes the record
  // file at once.
  bool Replace(const BindingTree& edited, RecordStore& store);

  const BindingTree& defaults() const { return defaults_; }
  const BindingTree& tree() const { return tree_; }
  const AcceleratorTable& table() const { return table_; }

 private:
  BindingTree defaults_;
  BindingTree tree_;
  AcceleratorTable table_;
};

// ---- Key preferences (the rules of the preferences page) ----

// Rule 2: a key typed in the capture field always carries the virtual-key
// flag (and never bits 24 or 25).
constexpr uint32_t EnteredKey(uint32_t key) {
  return (key & kKeyMask) | kKeyVirtual;
}

struct KeyOwner {
  uint32_t command;
  uint32_t key;  // as held, bit 24 included
  bool view() const { return IsViewKey(key); }
};
// The command (other than except_command) that holds the key; what
// "lbl_key_Used" shows.
std::optional<KeyOwner> FindKeyOwner(const BindingTree& tree, uint32_t key,
                                     uint32_t except_command = ~0u);

enum class AddKeyCheck {
  kOk,            // add it
  kAlreadyHeld,   // the command holds the key already: nothing to do
  kTooManyKeys,   // rule 1: "msg_key_max_prompt"
  kViewConflict,  // rule 3: "msg_key_No_Replace"
  kAskReplace,    // rule 4: ask "msg_key_Replace" (OK/Cancel)
};
struct AddKeyDecision {
  AddKeyCheck check;
  std::optional<KeyOwner> owner;
  const char* message_key() const;  // the text key to show, or null
};
AddKeyDecision CheckAddKey(const BindingTree& tree, uint32_t command, uint32_t key);
// Rules 4 (after OK) and 5: takes the key from its other owner and makes it
// the command's first key.  Answers false when the rules refuse it.
bool AddKeyFirst(BindingTree& tree, uint32_t command, uint32_t key);
// "btn_key_Del_Key": removes slot i.  Keys of the focused view are kept
// (they cannot be stored as removed), so the answer is then false.
bool DeleteKey(BindingTree& tree, uint32_t command, int slot);

}  // namespace bl
