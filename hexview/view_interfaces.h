// What the hex view needs of its document and its owner: a source of bytes
// and attributes, the typing operations of the edit buffer, the owner's
// notifications and the display that shows the model.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "base/error.h"
#include "hexview/view_settings.h"

namespace bl::hexview {

// The bytes the view draws.  ReadRow fills count data and attribute bytes at
// position (position + count stays within Size()); implementations read
// through the document's page cache and may raise.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual uint64_t Size() = 0;
  virtual void ReadRow(uint64_t position, uint32_t count, uint8_t* data, uint8_t* attrs) = 0;
  // The bytes [position, position + count) for a copy: unlike ReadRow it
  // raises where a byte cannot be read.  The default reads row by row.
  virtual void ReadBytes(uint64_t position, uint8_t* data, uint64_t count) {
    std::vector<uint8_t> attrs(static_cast<size_t>(std::min<uint64_t>(count, 64 * 1024)));
    while (count > 0) {
      const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(count, attrs.size()));
      ReadRow(position, n, data, attrs.data());
      position += n;
      data += n;
      count -= n;
    }
  }
  // The offset shown for the first byte.
  virtual uint64_t BaseOffset() { return 0; }
};

// Adds the view's own attribute bits (bookmarks 0x04, highlights 0x01/0x02,
// comparison 0x08/0x10) to the attributes of the bytes at position.
class AttributeDecorator {
 public:
  virtual ~AttributeDecorator() = default;
  virtual void Decorate(uint64_t position, uint32_t count, uint8_t* attrs) = 0;
};

// What an edit changed, as the edit buffer reports it.
struct ViewChange {
  static constexpr uint32_t kSizeChanged = 1;  // everything from start onward moved
  static constexpr uint32_t kBitRange = 2;     // start_bit..end_bit name a range to select
  uint32_t kind = 0;
  uint64_t start = 0, end = 0;
  uint64_t start_bit = 0, end_bit = 0;
  uint64_t caret_bit = 0;
};

// The typing operations of the edit buffer.  Each raises a message when the
// document refuses the edit and answers true when the content changed.
class ViewEditor {
 public:
  virtual ~ViewEditor() = default;
  virtual bool TypeByte(uint64_t position, uint8_t value, bool insert, ViewChange& change) = 0;
  virtual bool TypeNibble(uint64_t position, uint8_t digit, bool low_half, bool insert,
                          ViewChange& change) = 0;
  virtual bool TypeBit(uint64_t position, int bit_index, bool value, bool insert,
                       ViewChange& change) = 0;
  virtual bool DeleteKey(uint64_t position, ViewChange& change) = 0;
  virtual bool BackspaceKey(uint64_t position, ViewChange& change) = 0;
  virtual bool TakeBackTyped(ViewChange& change) = 0;
  virtual bool EndTypingRun() = 0;
  virtual bool DeleteRange(uint64_t start, uint64_t end, ViewChange& change) = 0;
  // Pasting: writes (overwrite mode may append past the end) or inserts the
  // bytes; replaces old_length bytes at position by the bytes.
  virtual bool WriteBlock(uint64_t position, const uint8_t* data, uint32_t length, bool insert,
                          ViewChange& change) = 0;
  virtual bool ReplaceRange(uint64_t position, uint64_t old_length, const uint8_t* data,
                            uint32_t length, ViewChange& change) = 0;
};

// Virtual-key numbers of the keys the view handles (the numbers the stored
// key bindings use).
enum Key : uint16_t {
  kKeyBack = 0x08,
  kKeyTab = 0x09,
  kKeyReturn = 0x0D,
  kKeyEscape = 0x1B,
  kKeyPageUp = 0x21,
  kKeyPageDown = 0x22,
  kKeyEnd = 0x23,
  kKeyHome = 0x24,
  kKeyLeft = 0x25,
  kKeyUp = 0x26,
  kKeyRight = 0x27,
  kKeyDown = 0x28,
  kKeyInsert = 0x2D,
  kKeyDelete = 0x2E,
};

struct KeyInput {
  uint16_t key = 0;
  bool ctrl = false;
  bool shift = false;
};

enum class Pane : uint8_t { kBinary = 0, kHex = 1, kChars = 2 };

enum class BeepKind : uint8_t { kDefault, kError };

// Where a context menu was asked for.
enum class MenuArea : uint8_t {
  kData,           // over the rows of the data columns
  kAddressHeader,  // over the header of the address column
  kColumnHeader,   // over a column header: column 0 hex, 1 binary, 2 characters
  kAddressColumn,  // over the row addresses: the view's own settings menu
};

// The owner's notifications.  Every function has a default that does
// nothing, so an owner implements only what it handles.
class HexViewOwner {
 public:
  virtual ~HexViewOwner() = default;
  // Fetches the settings of document views or of popup views.
  virtual ViewSettings FetchSettings(bool popup) {
    return popup ? ViewSettings::PopupDefaults() : ViewSettings::DocumentDefaults();
  }
  // A view changed its settings (menu, edge drag): the owner keeps them.
  virtual void StoreSettings(bool /*popup*/, const ViewSettings& /*settings*/) {}
  // Answers true when the owner handled the key; the view then ignores it.
  virtual bool KeyDown(const KeyInput& /*key*/) { return false; }
  // Answers true when the owner performed the typing itself.
  virtual bool CharacterTyped(char32_t /*ch*/, bool /*ctrl*/, bool /*shift*/) { return false; }
  virtual void ViewActivated() {}
  virtual void PopupClicked() {}
  virtual void PositionChanged() {}  // caret or selection changed: refresh the status display
  virtual void CaretMoved() {}       // a navigation move (not typing)
  virtual void InsertModeChanged(bool /*insert*/) {}
  // A dragged selection [start, end) was dropped at target (byte offsets).
  virtual void SelectionDropped(uint64_t /*start*/, uint64_t /*end*/, uint64_t /*target*/,
                                bool /*copy*/) {}
  // The header's binary-column button was released over itself.  Answer
  // false to let the view toggle its own binary column.
  virtual bool BinaryColumnButton() { return false; }
  // Answer true when the owner showed a menu; false lets the view show its own.
  virtual bool ContextMenu(MenuArea /*area*/, int /*column*/, int /*x*/, int /*y*/) {
    return false;
  }
  virtual void MenuCommand(int /*command*/) {}
  virtual void FirstRowChanging(uint64_t /*old_row*/, uint64_t /*new_row*/) {}
  virtual bool IsDocumentReadOnly() { return false; }
  virtual void Beep(BeepKind /*kind*/) {}
  // The view made an edit: other views of the document redraw the range.
  virtual void DocumentEdited(const ViewChange& /*change*/) {}
  // An edit raised a message (shown by the owner; the view has beeped).
  virtual void EditFailed(const char* /*message*/) {}
  // A paste raised a message: unlike a keystroke's, it is always worth
  // showing.
  virtual void PasteFailed(const char* message) { EditFailed(message); }
  // A copy of more than HexViewModel::kMaxCopyBytes, or one whose read
  // raised the message: nothing went to the clipboard.
  virtual void CopyTooLarge() { Beep(BeepKind::kDefault); }
  virtual void CopyFailed(const char* /*message*/) { Beep(BeepKind::kDefault); }
  // Runs a long edit (a paste of at least HexViewModel::kLongEditBytes); the
  // window puts it on its worker with the progress dialog.  Answers false
  // with the message when it raised.
  virtual bool RunLongEdit(const std::function<void()>& edit, std::string* message) {
    return Guard(edit, message);
  }
};

// What the model asks of the widget that shows it.
class HexViewDisplay {
 public:
  virtual ~HexViewDisplay() = default;
  virtual void RepaintAll() = 0;
  // Rows first..last inclusive (absolute row numbers; the widget clips).
  virtual void RepaintRows(uint64_t first, uint64_t last) = 0;
  // The first visible row moved by delta rows (the widget may scroll pixels).
  virtual void RowsScrolled(int64_t delta) {
    (void)delta;
    RepaintAll();
  }
  virtual void ScrollBarsChanged() = 0;
  virtual void CaretChanged() = 0;
  virtual void SetTimer(bool on) = 0;
};

}  // namespace bl::hexview
