// The hex view without a display: layout and 64-bit scrolling, the caret and
// the selection, keys, characters and mouse input.  A widget feeds it events
// and paints what it answers; tests drive it directly.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "hexview/colors.h"
#include "hexview/geometry.h"
#include "hexview/view_interfaces.h"
#include "hexview/view_settings.h"

namespace bl::hexview {

// The scroll bar's range is an int; above this many rows positions are mapped.
inline constexpr uint64_t kScrollBarLimit = uint64_t{1} << 30;

struct ScrollBarInfo {
  int maximum = 0;  // the largest value (the bar runs from 0)
  int page = 0;
  int value = 0;
  bool shown = false;
};

enum class MouseButton : uint8_t { kLeft, kRight, kMiddle };

enum class HitArea : uint8_t {
  kNone,
  kBinaryButton,  // the header cell above the address column
  kColumnHeader,  // header over a data column (column: 0 hex, 1 binary, 2 characters)
  kAddress,       // the row addresses
  kData,          // a data column; pane and bit say where
  kEdge,          // the right edge of a data column (drag to change bytes per row)
  kBeyond,        // right of the character column
};

enum class CursorShape : uint8_t { kArrow, kIBeam, kSizeHorizontal };

// The view's own context menu commands (the settings menu).
enum ViewCommand : int {
  kCmdGotoNode = 1,
  kCmdToggleBinary,
  kCmdToggleLowerCase,
  kCmdAddressHex,
  kCmdAddressDecimal,
  kCmdAddressLineNumber,
  kCmdBytesPerRow,        // opens the dialog: the widget handles it
  kCmdGroupBase = 100,    // + bytes per group
  kCmdCharsetBase = 200,  // + character set index
};

struct MenuItem {
  enum Kind : uint8_t { kItem, kSeparator, kSubmenu, kEndSubmenu } kind = kItem;
  const char* key = nullptr;  // text key of the entry
  int command = 0;
  bool checked = false;
  bool enabled = true;
  bool radio = false;
};

// The bytes of one row as the painter uses them.
struct RowData {
  uint64_t row = 0;
  uint64_t first_byte = 0;
  int count = 0;             // bytes inside the document (0..bytes per row)
  bool read_failed = false;  // the source raised: the bytes show as unreadable
  uint8_t data[kMaxBytesPerRow];
  uint8_t attrs[kMaxBytesPerRow];   // the source's attribute bytes
  uint8_t mask[kMaxBytesPerRow];    // background layers, bit 0 = selected
  uint8_t border[kMaxBytesPerRow];  // kBorderFirst / kBorderLast of the selection
  static constexpr uint8_t kBorderFirst = 1, kBorderLast = 2;
  bool Unreadable(int i) const {
    return read_failed || (attrs[i] & (kAttrUnreadable | kAttrUncommitted)) != 0;
  }
};

struct CaretRect {
  bool visible = false;
  int x = 0, y = 0, width = 0, height = 0;
};

class HexViewModel {
 public:
  explicit HexViewModel(bool popup = false);

  // Wiring.  A null owner uses one whose notifications do nothing.
  void SetOwner(HexViewOwner* owner);
  void SetDisplay(HexViewDisplay* display) { display_ = display; }
  // Attaches the bytes to draw and the edit operations (null: not editable).
  void AttachDocument(ByteSource* source, ViewEditor* editor);
  bool attached() const { return source_ != nullptr; }
  bool editable() const;
  bool popup() const { return popup_; }
  // Decorators add attribute bits to every row read (not owned); the view
  // repaints when one is added or removed.
  void AddDecorator(AttributeDecorator* decorator);
  void RemoveDecorator(AttributeDecorator* decorator);

  // Settings and fonts.
  const ViewSettings& settings() const { return settings_; }
  void SetSettings(const ViewSettings& settings);
  void ReloadSettings() { SetSettings(owner_->FetchSettings(popup_)); }
  // Hands the current settings to the owner to keep.
  void StoreSettings() { owner_->StoreSettings(popup_, settings_); }
  void SetMetrics(const CellMetrics& metrics);
  const Geometry& geometry() const { return geometry_; }
  int bytes_per_row() const { return geometry_.bytes_per_row; }
  // The view's settings menu for an area (the whole menu over the addresses).
  std::vector<MenuItem> ViewMenu(MenuArea area = MenuArea::kAddressColumn, int column = 0) const;
  void ExecuteViewCommand(int command);
  void ToggleBinaryColumn();

  // Size and layout.
  void Resize(int width, int height);
  void Layout();
  int width() const { return width_; }
  int height() const { return height_; }
  uint64_t document_size() const { return size_; }
  uint64_t base_offset() const { return source_ ? source_->BaseOffset() : 0; }
  int visible_rows() const { return visible_rows_; }
  uint64_t first_row() const { return first_row_; }
  uint64_t total_rows() const { return total_rows_; }
  uint64_t scroll_range() const { return scroll_range_; }
  uint64_t max_first_row() const;
  ScrollBarInfo VerticalBar() const;
  ScrollBarInfo HorizontalBar() const;
  int h_offset() const { return h_offset_; }

  // Scrolling.
  void ScrollToRow(uint64_t row);
  void ScrollByRows(int64_t delta);
  void ScrollLines(int count) { ScrollByRows(count); }
  void ScrollPages(int count) {
    ScrollByRows(static_cast<int64_t>(count) * std::max(visible_rows_ / 2, 1));
  }
  void ThumbTrack(int value);
  void ScrollHorizontalTo(int pixels);
  void ScrollHorizontalLines(int count) {
    ScrollHorizontalTo(h_offset_ + count * geometry_.cells.hex_cell);
  }
  void ScrollHorizontalPages(int count) {
    ScrollHorizontalTo(h_offset_ + count * std::max(width_ / 2, 1));
  }
  void Wheel(int delta, bool ctrl);
  // The first row the bar value stands for, and back (proportional above 2^30 rows).
  static uint64_t BarToRow(int value, uint64_t max_first_row, int bar_maximum);
  static int RowToBar(uint64_t row, uint64_t max_first_row, int bar_maximum);

  // Caret and selection (bit positions).
  uint64_t caret() const { return caret_; }
  Pane pane() const { return pane_; }
  uint64_t anchor() const { return anchor_; }
  uint64_t active_end() const { return active_; }
  bool has_selection() const { return anchor_ != active_; }
  // While a selection is dragged: the byte before which a drop puts it, or
  // none over a place that takes no drop (the view draws the marker there).
  std::optional<uint64_t> drop_target() const { return drop_target_; }
  uint64_t selection_start() const { return std::min(anchor_, active_); }
  uint64_t selection_end() const { return std::max(anchor_, active_); }
  // The selected bytes: every byte that the bit range touches.
  uint64_t selected_first_byte() const { return selection_start() / 8; }
  uint64_t selected_end_byte() const { return (selection_end() + 7) / 8; }
  uint64_t lowest() const { return 0; }
  uint64_t highest() const { return size_ * 8; }
  bool insert_mode() const { return insert_mode_; }
  void SetInsertMode(bool on);
  void SetPane(Pane pane);
  // Moves the caret; with extend the selection follows from its anchor.
  void SetCaret(uint64_t bit, bool extend = false);
  // Selects [start_bit, end_bit) with the caret at the end.
  void Select(uint64_t start_bit, uint64_t end_bit);
  void SelectAll() { Select(lowest(), highest()); }
  // The selected bytes (raises for more than kMaxCopyBytes).
  static constexpr uint64_t kMaxCopyBytes = uint64_t{32} << 20;
  std::vector<uint8_t> SelectedBytes();
  // The selected bytes for the clipboard (cut, copy, the find dialogs).
  // Answers false, after telling the owner, when there is no selection (a
  // beep), when it holds more than kMaxCopyBytes (CopyTooLarge) or when
  // reading it raised (CopyFailed).
  bool CopySelection(std::vector<uint8_t>* bytes);
  // Pastes at the caret (insert or overwrite mode: what runs past the end is
  // appended, which a fixed-size document refuses whole), or in place of the
  // selection.  Pastes of kLongEditBytes or more run through the owner's
  // RunLongEdit.  Answers false when nothing changed (beeped).
  static constexpr uint64_t kLongEditBytes = uint64_t{4} << 20;
  bool PasteBytes(const uint8_t* data, size_t length);
  // Deletes the selection, else the byte at the caret.
  void DeleteSelectionOrByte();
  // Attribute bits of [start, end) changed without a change of data (the
  // document's changed-range listener); an empty range repaints everything.
  void RefreshRange(uint64_t start, uint64_t end);
  // An edit made elsewhere (undo, redo, a tool): redraw, and with place_caret
  // put the caret and selection where the change says.
  void ApplyChange(const ViewChange& change, bool place_caret);

  // Input.
  void KeyDown(const KeyInput& key);
  void Character(char32_t ch, bool ctrl, bool shift);
  void MouseDown(int x, int y, MouseButton button, bool ctrl, bool shift);
  void MouseMove(int x, int y, bool ctrl, bool shift);
  // Answers the menu to show after a right-button release that the owner
  // did not handle (area kNone: no menu).
  struct MenuRequest {
    bool show_view_menu = false;
    MenuArea area = MenuArea::kAddressColumn;
    int column = 0;
    int x = 0, y = 0;
  };
  MenuRequest MouseUp(int x, int y, MouseButton button, bool ctrl, bool shift);
  void DoubleClick(int x, int y);
  void CaptureLost();
  void TimerTick(int x, int y);
  void FocusIn();
  void FocusOut();
  bool has_focus() const { return focus_; }

  // Hit testing (client coordinates).
  struct Hit {
    HitArea area = HitArea::kNone;
    Pane pane = Pane::kHex;
    int column = 0;  // kColumnHeader / kEdge: 0 hex, 1 binary, 2 characters
    uint64_t row = 0;
    uint64_t bit = 0;  // kData: the position under the point, clamped to the document
  };
  Hit HitTest(int x, int y) const;
  CursorShape CursorAt(int x, int y) const;

  // Painting support.
  CaretRect CaretPlace() const;
  uint64_t RowOfBit(uint64_t bit) const {
    return bit / (8 * static_cast<uint64_t>(bytes_per_row()));
  }
  void FetchRow(uint64_t row, RowData* out);
  // The row's text in character cells (the geometry at one pixel per cell),
  // as a test or a text export sees it; cells past the data are blank.
  std::u16string RowText(uint64_t row);
  std::u16string HeaderText() const;

 private:
  struct NoOwner : HexViewOwner {};

  uint64_t RowBits() const { return 8 * static_cast<uint64_t>(bytes_per_row()); }
  uint64_t Unit() const { return pane_ == Pane::kBinary ? 1 : pane_ == Pane::kHex ? 4 : 8; }
  bool HandleEditingKey(const KeyInput& key);
  void Navigate(const KeyInput& key);
  uint64_t CtrlLeft(uint64_t pos) const;
  uint64_t CtrlRight(uint64_t pos) const;
  // Moves the caret after a navigation key or a click, with the selection rule.
  void MoveCaret(uint64_t bit, bool shift, bool navigation);
  void Collapse();
  void AfterCaretChange(uint64_t old_caret, uint64_t old_start, uint64_t old_end, bool navigation);
  void ScrollCaretIntoView();
  void RepaintBits(uint64_t start_bit, uint64_t end_bit);
  // Redraws what an edit changed (after the layout follows a new size).
  void RepaintChange(const ViewChange& change);
  void EditDone(const ViewChange& change, uint64_t new_caret);
  template <class Fn>
  bool RunEdit(Fn&& fn);
  void DeleteSelection();
  void MouseExtend(uint64_t bit);
  int BytesPerRowForEdge(int column, int x) const;
  void Beep(BeepKind kind) { owner_->Beep(kind); }
  void Repaint() {
    if (display_) display_->RepaintAll();
  }

  NoOwner no_owner_;
  HexViewOwner* owner_ = &no_owner_;
  HexViewDisplay* display_ = nullptr;
  ByteSource* source_ = nullptr;
  ViewEditor* editor_ = nullptr;
  std::vector<AttributeDecorator*> decorators_;
  bool popup_;

  ViewSettings settings_;
  CellMetrics metrics_;
  Geometry geometry_;

  int width_ = 0, height_ = 0;
  uint64_t size_ = 0;
  int visible_rows_ = 0;
  uint64_t first_row_ = 0;
  uint64_t total_rows_ = 0;
  uint64_t scroll_range_ = 0;
  int h_offset_ = 0;
  bool v_bar_ = false, h_bar_ = false;

  uint64_t caret_ = 0;
  Pane pane_ = Pane::kHex;
  uint64_t anchor_ = 0, active_ = 0;
  bool insert_mode_ = false;
  bool focus_ = false;

  // Mouse drag state.
  enum class Drag : uint8_t { kNone, kSelect, kRows, kEdge, kButton, kMovePending, kMove };
  Drag drag_ = Drag::kNone;
  uint64_t drag_row_anchor_ = 0;         // kRows: the row the press was on
  std::optional<uint64_t> drop_target_;  // kMove: where a drop goes
  void SetDropTarget(std::optional<uint64_t> byte);
  int edge_column_ = 0;
  ViewSettings edge_start_settings_;
  int press_x_ = 0, press_y_ = 0;
  uint64_t press_bit_ = 0;
};

}  // namespace bl::hexview
