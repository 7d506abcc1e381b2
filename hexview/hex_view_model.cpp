#include "hexview/hex_view_model.h"

#include <algorithm>
#include <cstring>

#include "base/error.h"
#include "hexview/charset.h"

namespace bl::hexview {
namespace {

__extension__ typedef unsigned __int128 Wide;

uint64_t Floor8(uint64_t bit) {
  return bit & ~uint64_t{7};
}
uint64_t Ceil8(uint64_t bit) {
  return (bit + 7) & ~uint64_t{7};
}

int HexDigitValue(char32_t ch) {
  if (ch >= '0' && ch <= '9') return static_cast<int>(ch - '0');
  if (ch >= 'a' && ch <= 'f') return static_cast<int>(ch - 'a' + 10);
  if (ch >= 'A' && ch <= 'F') return static_cast<int>(ch - 'A' + 10);
  return -1;
}

}  // namespace

HexViewModel::HexViewModel(bool popup)
    : popup_(popup),
      settings_(popup ? ViewSettings::PopupDefaults() : ViewSettings::DocumentDefaults()) {
  geometry_ = ComputeGeometry(settings_, 8, metrics_);
}

void HexViewModel::SetOwner(HexViewOwner* owner) {
  owner_ = owner ? owner : &no_owner_;
}

void HexViewModel::AttachDocument(ByteSource* source, ViewEditor* editor) {
  source_ = source;
  editor_ = editor;
  caret_ = anchor_ = active_ = 0;
  first_row_ = 0;
  h_offset_ = 0;
  Layout();
  Repaint();
}

void HexViewModel::AddDecorator(AttributeDecorator* decorator) {
  if (decorator &&
      std::find(decorators_.begin(), decorators_.end(), decorator) == decorators_.end())
    decorators_.push_back(decorator);
  Repaint();
}

void HexViewModel::RemoveDecorator(AttributeDecorator* decorator) {
  decorators_.erase(std::remove(decorators_.begin(), decorators_.end(), decorator),
                    decorators_.end());
  Repaint();
}

bool HexViewModel::editable() const {
  return source_ != nullptr && editor_ != nullptr && !owner_->IsDocumentReadOnly();
}

// ---------------------------------------------------------------------------
// Settings

void HexViewModel::SetSettings(const ViewSettings& settings) {
  ViewSettings s = settings.Clamped();
  if (!s.binary_column && pane_ == Pane::kBinary) {
    pane_ = Pane::kHex;
    caret_ &= ~uint64_t{3};
  }
  settings_ = s;
  Layout();
  Repaint();
  if (display_) display_->CaretChanged();
}

void HexViewModel::SetMetrics(const CellMetrics& metrics) {
  metrics_ = metrics;
  Layout();
  Repaint();
}

void HexViewModel::ToggleBinaryColumn() {
  ViewSettings s = settings_;
  s.binary_column = !s.binary_column;
  SetSettings(s);
  owner_->StoreSettings(popup_, settings_);
}

std::vector<MenuItem> HexViewModel::ViewMenu(MenuArea area, int column) const {
  std::vector<MenuItem> m;
  auto item = [&](const char* key, int command, bool checked = false, bool enabled = true,
                  bool radio = false) {
    m.push_back({MenuItem::kItem, key, command, checked, enabled, radio});
  };
  auto separator = [&] { m.push_back({MenuItem::kSeparator}); };
  auto submenu = [&](const char* key) { m.push_back({MenuItem::kSubmenu, key}); };
  auto end = [&] { m.push_back({MenuItem::kEndSubmenu}); };
  const ViewSettings& s = settings_;
  auto toggles = [&] {
    item("mitem_Show_Binary_Column", kCmdToggleBinary, s.binary_column);
    item("mitem_Show_Hex_LowerCase", kCmdToggleLowerCase, s.lower_case);
  };
  auto addresses = [&] {
    item("mitem_Show_Address_as_Hex", kCmdAddressHex, s.address_format == AddressFormat::kHex, true,
         true);
    item("mitem_Show_Address_as_Decimal", kCmdAddressDecimal,
         s.address_format == AddressFormat::kDecimal, true, true);
    item("mitem_Show_Address_as_Line_Number", kCmdAddressLineNumber,
         s.address_format == AddressFormat::kLineNumber, true, true);
  };
  auto rows = [&] {
    item("mitem_Bytes_per_Row", kCmdBytesPerRow);
    submenu("mitem_Bytes_per_Group");
    static constexpr const char* kGroupKeys[5] = {
        "mitem_1_byte_per_group", "mitem_2_byte_per_group", "mitem_4_byte_per_group",
        "mitem_8_byte_per_group", "mitem_16_byte_per_group"};
    for (size_t i = 0; i < kGroupSizes.size(); ++i)
      item(kGroupKeys[i], kCmdGroupBase + kGroupSizes[i], s.bytes_per_group == kGroupSizes[i], true,
           true);
    end();
  };
  // Indices 4 to 8, the two UTF-16 sets, then the ANSI and OEM submenus.
  auto character_sets = [&] {
    auto charset = [&](uint32_t i) {
      item(kCharacterSets[i].name_key, kCmdCharsetBase + static_cast<int>(i), s.character_set == i,
           IsCharacterSetAvailable(i), true);
    };
    for (uint32_t i = 4; i <= 8; ++i) charset(i);
    charset(0);
    charset(1);
    submenu(kCharacterSets[kAnsiSetIndex].name_key);
    for (uint32_t i = 9; i <= 16; ++i) charset(i);
    end();
    submenu(kCharacterSets[kOemSetIndex].name_key);
    for (uint32_t i = 17; i <= 30; ++i) charset(i);
    end();
  };
  switch (area) {
    case MenuArea::kAddressHeader:
      addresses();
      return m;
    case MenuArea::kColumnHeader:
      if (column == 2) {
        character_sets();
      } else {
        item("mitem_Show_Hex_LowerCase", kCmdToggleLowerCase, s.lower_case);
        rows();
      }
      return m;
    default:
      break;
  }
  item("mitem_Goto_Node", kCmdGotoNode);
  separator();
  toggles();
  separator();
  addresses();
  separator();
  rows();
  separator();
  submenu("mitem_Character_Set");
  character_sets();
  end();
  return m;
}

void HexViewModel::ExecuteViewCommand(int command) {
  ViewSettings s = settings_;
  switch (command) {
    case kCmdGotoNode:
      owner_->MenuCommand(command);
      return;
    case kCmdToggleBinary:
      ToggleBinaryColumn();
      return;
    case kCmdToggleLowerCase:
      s.lower_case = !s.lower_case;
      break;
    case kCmdAddressHex:
      s.address_format = AddressFormat::kHex;
      break;
    case kCmdAddressDecimal:
      s.address_format = AddressFormat::kDecimal;
      break;
    case kCmdAddressLineNumber:
      s.address_format = AddressFormat::kLineNumber;
      break;
    default:
      if (command > kCmdGroupBase && command <= kCmdGroupBase + 16) {
        s.bytes_per_group = static_cast<uint8_t>(command - kCmdGroupBase);
      } else if (command >= kCmdCharsetBase &&
                 command < kCmdCharsetBase + static_cast<int>(kCharacterSetCount)) {
        s.character_set = static_cast<uint32_t>(command - kCmdCharsetBase);
      } else {
        owner_->MenuCommand(command);
        return;
      }
  }
  SetSettings(s);
  owner_->StoreSettings(popup_, settings_);
}

// ---------------------------------------------------------------------------
// Layout and scrolling

void HexViewModel::Resize(int width, int height) {
  width_ = std::max(width, 0);
  height_ = std::max(height, 0);
  Layout();
}

void HexViewModel::Layout() {
  size_ = source_ ? source_->Size() : 0;
  int bpr = settings_.EffectiveBytesPerRow();
  uint64_t base = source_ ? source_->BaseOffset() : 0;
  geometry_ = ComputeGeometry(settings_, AddressDigits(settings_.address_format, base, size_, bpr),
                              metrics_);
  total_rows_ = (size_ + bpr - 1) / static_cast<uint64_t>(bpr);
  if (caret_ > highest()) caret_ = highest();
  anchor_ = std::min(anchor_, highest());
  active_ = std::min(active_, highest());
  if (width_ == 0 || height_ == 0) return;

  int rows_area = height_ - metrics_.rows_top();
  visible_rows_ = rows_area > 0 ? rows_area / std::max(metrics_.row_height, 1) : 0;
  uint64_t visible = static_cast<uint64_t>(visible_rows_);
  scroll_range_ = popup_ ? total_rows_ + 2 : total_rows_ + 3 * visible / 4;

  bool need_h = width_ < geometry_.total_width;
  bool need_v = visible < scroll_range_;
  bool bars_changed = need_h != h_bar_ || need_v != v_bar_;
  h_bar_ = need_h;
  v_bar_ = need_v;

  uint64_t first = need_v ? std::min(first_row_, max_first_row()) : 0;
  if (first != first_row_) {
    owner_->FirstRowChanging(first_row_, first);
    first_row_ = first;
    bars_changed = true;
  }
  int h = need_h ? std::clamp(h_offset_, 0, geometry_.total_width - width_) : 0;
  if (h != h_offset_) {
    h_offset_ = h;
    bars_changed = true;
  }
  if (display_) {
    if (bars_changed) Repaint();
    display_->ScrollBarsChanged();
  }
}

uint64_t HexViewModel::max_first_row() const {
  uint64_t visible = static_cast<uint64_t>(visible_rows_);
  return scroll_range_ > visible ? scroll_range_ - visible : 0;
}

uint64_t HexViewModel::BarToRow(int value, uint64_t max_first, int bar_maximum) {
  if (value <= 0 || bar_maximum <= 0) return 0;
  if (value >= bar_maximum) return max_first;
  return static_cast<uint64_t>(static_cast<Wide>(value) * max_first /
                               static_cast<Wide>(bar_maximum));
}

int HexViewModel::RowToBar(uint64_t row, uint64_t max_first, int bar_maximum) {
  if (max_first == 0 || bar_maximum <= 0) return 0;
  if (row >= max_first) return bar_maximum;
  // Rounded up, so that BarToRow(RowToBar(row)) gives row back.
  Wide v = (static_cast<Wide>(row) * static_cast<Wide>(bar_maximum) + max_first - 1) / max_first;
  return static_cast<int>(v);
}

ScrollBarInfo HexViewModel::VerticalBar() const {
  ScrollBarInfo bar;
  bar.shown = v_bar_;
  if (!v_bar_) return bar;
  bar.page = visible_rows_;
  uint64_t max_first = max_first_row();
  if (scroll_range_ <= kScrollBarLimit) {
    bar.maximum = static_cast<int>(max_first);
    bar.value = static_cast<int>(first_row_);
  } else {
    bar.maximum = static_cast<int>(kScrollBarLimit - static_cast<uint64_t>(visible_rows_));
    bar.value = RowToBar(first_row_, max_first, bar.maximum);
  }
  return bar;
}

ScrollBarInfo HexViewModel::HorizontalBar() const {
  ScrollBarInfo bar;
  bar.shown = h_bar_;
  if (!h_bar_) return bar;
  bar.maximum = geometry_.total_width - width_;
  bar.page = width_;
  bar.value = h_offset_;
  return bar;
}

void HexViewModel::ScrollToRow(uint64_t row) {
  uint64_t target = v_bar_ ? std::min(row, max_first_row()) : 0;
  if (target == first_row_) return;
  owner_->FirstRowChanging(first_row_, target);
  int64_t delta = static_cast<int64_t>(target - first_row_);
  first_row_ = target;
  if (display_) {
    display_->RowsScrolled(delta);
    display_->ScrollBarsChanged();
    display_->CaretChanged();
  }
}

void HexViewModel::ScrollByRows(int64_t delta) {
  if (delta < 0) {
    uint64_t back = static_cast<uint64_t>(-delta);
    ScrollToRow(first_row_ > back ? first_row_ - back : 0);
  } else {
    uint64_t fwd = static_cast<uint64_t>(delta);
    ScrollToRow(first_row_ + std::min(fwd, UINT64_MAX - first_row_));
  }
}

void HexViewModel::ThumbTrack(int value) {
  if (scroll_range_ <= kScrollBarLimit) {
    ScrollToRow(static_cast<uint64_t>(std::max(value, 0)));
  } else {
    ScrollToRow(BarToRow(value, max_first_row(), VerticalBar().maximum));
  }
}

void HexViewModel::ScrollHorizontalTo(int pixels) {
  int h = h_bar_ ? std::clamp(pixels, 0, geometry_.total_width - width_) : 0;
  if (h == h_offset_) return;
  h_offset_ = h;
  if (display_) {
    display_->RepaintAll();
    display_->ScrollBarsChanged();
    display_->CaretChanged();
  }
}

void HexViewModel::Wheel(int delta, bool ctrl) {
  if (ctrl) {
    if (delta != 0) ScrollByRows(delta > 0 ? -visible_rows_ : visible_rows_);
    return;
  }
  ScrollByRows(-3 * static_cast<int64_t>(delta) / 120);
}

// ---------------------------------------------------------------------------
// Caret and selection

void HexViewModel::SetInsertMode(bool on) {
  if (on == insert_mode_) return;
  insert_mode_ = on;
  owner_->InsertModeChanged(on);
  if (display_) display_->CaretChanged();
}

void HexViewModel::SetPane(Pane pane) {
  if (pane == Pane::kBinary && !settings_.binary_column) pane = Pane::kHex;
  if (pane == pane_) return;
  pane_ = pane;
  if (pane == Pane::kHex) caret_ &= ~uint64_t{3};
  if (pane == Pane::kChars) caret_ = Floor8(caret_);
  if (anchor_ == active_) anchor_ = active_ = caret_;
  RepaintBits(caret_, caret_ + 8);
  if (display_) display_->CaretChanged();
}

void HexViewModel::SetCaret(uint64_t bit, bool extend) {
  MoveCaret(bit, extend, false);
}

void HexViewModel::Select(uint64_t start_bit, uint64_t end_bit) {
  uint64_t old_caret = caret_, old_start = selection_start(), old_end = selection_end();
  anchor_ = std::min(start_bit, highest());
  active_ = std::min(end_bit, highest());
  caret_ = active_;
  AfterCaretChange(old_caret, old_start, old_end, false);
}

void HexViewModel::MoveCaret(uint64_t bit, bool shift, bool navigation) {
  uint64_t old_caret = caret_, old_start = selection_start(), old_end = selection_end();
  bit = std::min(bit, highest());
  if (shift) {
    if (!has_selection()) anchor_ = caret_;
    uint64_t end = bit;
    if (pane_ == Pane::kHex) end = bit < anchor_ ? Floor8(bit) : Ceil8(bit);
    active_ = std::min(end, highest());
  } else {
    anchor_ = active_ = bit;
  }
  caret_ = bit;
  AfterCaretChange(old_caret, old_start, old_end, navigation);
}

void HexViewModel::Collapse() {
  uint64_t old_caret = caret_, old_start = selection_start(), old_end = selection_end();
  anchor_ = active_ = caret_;
  AfterCaretChange(old_caret, old_start, old_end, true);
}

void HexViewModel::AfterCaretChange(uint64_t old_caret, uint64_t old_start, uint64_t old_end,
                                    bool navigation) {
  if (navigation) {
    if (editor_) {
      Guard([&] { editor_->EndTypingRun(); });
    }
    owner_->CaretMoved();
  }
  owner_->PositionChanged();
  ScrollCaretIntoView();
  // Rows whose look changed: both caret rows and the selection's changed ends.
  RepaintBits(old_caret, old_caret + 1);
  RepaintBits(caret_, caret_ + 1);
  uint64_t new_start = selection_start(), new_end = selection_end();
  if (old_start != new_start)
    RepaintBits(std::min(old_start, new_start), std::max(old_start, new_start) + 1);
  if (old_end != new_end) RepaintBits(std::min(old_end, new_end), std::max(old_end, new_end) + 1);
  if (display_) display_->CaretChanged();
}

void HexViewModel::ScrollCaretIntoView() {
  if (visible_rows_ <= 0) return;
  uint64_t row = RowOfBit(caret_);
  uint64_t visible = static_cast<uint64_t>(visible_rows_);
  if (row < first_row_) {
    ScrollToRow(row);
  } else if (row >= first_row_ + visible) {
    ScrollToRow(row - visible + 1);
  }
  if (h_bar_) {
    CaretRect r = CaretPlace();
    int x = r.x + h_offset_;
    int cell = std::max(geometry_.cells.hex_cell, geometry_.cells.text_cell);
    if (x < h_offset_)
      ScrollHorizontalTo(x - cell);
    else if (x + cell > h_offset_ + width_)
      ScrollHorizontalTo(x + 2 * cell - width_);
  }
}

void HexViewModel::RepaintBits(uint64_t start_bit, uint64_t end_bit) {
  if (!display_ || end_bit <= start_bit) return;
  display_->RepaintRows(RowOfBit(start_bit), RowOfBit(end_bit - 1));
}

// ---------------------------------------------------------------------------
// Keys

void HexViewModel::KeyDown(const KeyInput& key) {
  if (owner_->KeyDown(key)) return;
  if (HandleEditingKey(key)) return;
  Navigate(key);
}

template <class Fn>
bool HexViewModel::RunEdit(Fn&& fn) {
  std::string message;
  if (Guard(std::forward<Fn>(fn), &message)) return true;
  Beep(BeepKind::kError);
  owner_->EditFailed(message.c_str());
  return false;
}

void HexViewModel::RepaintChange(const ViewChange& change) {
  Layout();
  if (change.kind & ViewChange::kSizeChanged) {
    if (display_)
      display_->RepaintRows(change.start / static_cast<uint64_t>(bytes_per_row()), UINT64_MAX);
  } else {
    RepaintBits(change.start * 8, std::max(change.end, change.start + 1) * 8);
  }
}

void HexViewModel::EditDone(const ViewChange& change, uint64_t new_caret) {
  uint64_t old_caret = caret_, old_start = selection_start(), old_end = selection_end();
  RepaintChange(change);
  caret_ = std::min(new_caret, highest());
  anchor_ = active_ = caret_;
  owner_->DocumentEdited(change);
  AfterCaretChange(old_caret, old_start, old_end, false);
}

void HexViewModel::DeleteSelection() {
  ViewChange change;
  uint64_t start = selected_first_byte(), end = selected_end_byte();
  if (RunEdit([&] { editor_->DeleteRange(start, end, change); })) EditDone(change, start * 8);
}

std::vector<uint8_t> HexViewModel::SelectedBytes() {
  std::vector<uint8_t> bytes;
  if (!source_ || !has_selection()) return bytes;
  uint64_t start = selected_first_byte(), end = std::min(selected_end_byte(), size_);
  if (end - start > kMaxCopyBytes) Raise("Cannot allocate more than 32 MB.");
  bytes.resize(end - start);
  std::vector<uint8_t> attrs(64 * 1024);
  for (uint64_t pos = start; pos < end;) {
    uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(end - pos, attrs.size()));
    source_->ReadRow(pos, n, bytes.data() + (pos - start), attrs.data());
    pos += n;
  }
  return bytes;
}

bool HexViewModel::PasteBytes(const uint8_t* data, size_t length) {
  if (!editable() || length == 0) {
    Beep(BeepKind::kError);
    return false;
  }
  if (length > kMaxCopyBytes) {
    Beep(BeepKind::kError);
    owner_->PasteFailed("Cannot allocate more than 32 MB.");
    return false;
  }
  ViewChange change;
  const uint32_t n = static_cast<uint32_t>(length);
  const bool selection = has_selection();
  const uint64_t at = selection ? selected_first_byte() : caret_ / 8;
  if (!selection && at > size_) return false;
  const uint64_t old_length = selection ? selected_end_byte() - at : 0;
  auto edit = [&] {
    editor_->EndTypingRun();
    if (selection) {
      editor_->ReplaceRange(at, old_length, data, n, change);
    } else {
      editor_->WriteBlock(at, data, n, insert_mode_, change);
    }
  };
  std::string message;
  const bool ok =
      length >= kLongEditBytes ? owner_->RunLongEdit(edit, &message) : Guard(edit, &message);
  if (!ok) {
    Beep(BeepKind::kError);
    owner_->PasteFailed(message.c_str());
    return false;
  }
  if (selection && n != old_length) change.kind |= ViewChange::kSizeChanged;
  change.kind &= ~ViewChange::kBitRange;
  EditDone(change, (at + n) * 8);
  return true;
}

void HexViewModel::DeleteSelectionOrByte() {
  HandleEditingKey({kKeyDelete, false, false});
}

bool HexViewModel::HandleEditingKey(const KeyInput& key) {
  if (key.key == kKeyTab && key.shift) return true;  // the character that follows is typed
  if (key.key != kKeyBack && key.key != kKeyDelete) return false;
  if (!source_) return true;
  if (!editable()) {
    Beep(BeepKind::kError);
    return true;
  }
  if (has_selection()) {
    DeleteSelection();
    return true;
  }
  if (key.key == kKeyBack) {
    if (caret_ <= lowest()) {
      Beep(BeepKind::kError);
      return true;
    }
    ViewChange change;
    bool taken = false;
    if (!RunEdit([&] { taken = editor_->TakeBackTyped(change); })) return true;
    if (taken) {
      EditDone(change, change.caret_bit);
    } else if (caret_ % 8 == 0) {
      if (RunEdit([&] { editor_->BackspaceKey(caret_ / 8, change); }))
        EditDone(change, change.caret_bit);
    } else {
      Beep(BeepKind::kError);
    }
    return true;
  }
  if (caret_ % 8 == 0 && caret_ < highest()) {
    ViewChange change;
    uint64_t at = caret_;
    if (RunEdit([&] { editor_->DeleteKey(at / 8, change); })) EditDone(change, at);
  } else {
    Beep(BeepKind::kError);
  }
  return true;
}

uint64_t HexViewModel::CtrlLeft(uint64_t pos) const {
  switch (pane_) {
    case Pane::kBinary:
      return pos % 4 ? pos - pos % 4 : (pos >= 4 ? pos - 4 : 0);
    case Pane::kHex: {
      uint64_t bpr = static_cast<uint64_t>(bytes_per_row());
      uint64_t group = static_cast<uint64_t>(geometry_.bytes_per_group);
      uint64_t byte = pos / 8;
      auto group_start = [&](uint64_t b) { return b - (b % bpr) % group; };
      uint64_t start = group_start(byte);
      if (start == byte && pos % 8 == 0) {
        if (byte == 0) return 0;
        start = group_start(byte - 1);
      }
      return start * 8;
    }
    case Pane::kChars:
      break;
  }
  return pos >= 8 ? Floor8(pos - 8) : 0;
}

uint64_t HexViewModel::CtrlRight(uint64_t pos) const {
  switch (pane_) {
    case Pane::kBinary:
      return (pos / 4 + 1) * 4;
    case Pane::kHex: {
      uint64_t bpr = static_cast<uint64_t>(bytes_per_row());
      uint64_t group = static_cast<uint64_t>(geometry_.bytes_per_group);
      uint64_t byte = pos / 8;
      uint64_t in_row = byte % bpr;
      uint64_t next = byte - in_row % group + group;
      // A short last group of the row ends at the row's end.
      uint64_t row_end = byte - in_row + bpr;
      return std::min(next, row_end) * 8;
    }
    case Pane::kChars:
      break;
  }
  return Floor8(pos) + 8;
}

void HexViewModel::Navigate(const KeyInput& key) {
  if (!source_) return;
  const uint64_t unit = Unit();
  const uint64_t row_bits = RowBits();
  const uint64_t low = lowest(), high = highest();
  const int64_t vis = visible_rows_;
  uint64_t pos = caret_;
  switch (key.key) {
    case kKeyTab: {
      Pane next;
      if (pane_ == Pane::kBinary)
        next = Pane::kHex;
      else if (pane_ == Pane::kHex)
        next = Pane::kChars;
      else
        next = settings_.binary_column ? Pane::kBinary : Pane::kHex;
      SetPane(next);
      return;
    }
    case kKeyInsert:
      if (!key.ctrl && !key.shift) SetInsertMode(!insert_mode_);
      return;
    case kKeyLeft:
      if (key.ctrl && has_selection() && !key.shift) {
        Collapse();
        return;
      }
      pos = key.ctrl ? CtrlLeft(pos) : (pos >= low + unit ? pos - unit : low);
      break;
    case kKeyRight:
      if (key.ctrl && has_selection() && !key.shift) {
        Collapse();
        return;
      }
      pos = key.ctrl ? CtrlRight(pos) : pos + unit;
      pos = std::min(pos, high);
      break;
    case kKeyUp:
      if (key.ctrl) {
        ScrollByRows(-1);
        return;
      }
      if (pos < low + row_bits) return;
      pos -= row_bits;
      break;
    case kKeyDown:
      if (key.ctrl) {
        ScrollByRows(1);
        return;
      }
      if (pos + row_bits > high) {
        ScrollByRows(1);
        return;
      }
      pos += row_bits;
      break;
    case kKeyPageUp: {
      int64_t rows = std::max<int64_t>(vis - 1, 1);
      if (key.ctrl) {
        ScrollByRows(-rows);
        return;
      }
      uint64_t span = static_cast<uint64_t>(rows) * row_bits;
      pos = pos >= low + span ? pos - span : low;
      break;
    }
    case kKeyPageDown: {
      if (key.ctrl) {
        ScrollByRows(std::max<int64_t>(vis - 1, 1));
        return;
      }
      int64_t rows = std::max<int64_t>(vis - 2, 1);
      if (pos >= high) {
        ScrollByRows(rows);
        return;
      }
      pos = std::min(high, pos + static_cast<uint64_t>(rows) * row_bits);
      break;
    }
    case kKeyHome:
      pos = key.ctrl ? low : pos - pos % row_bits;
      break;
    case kKeyEnd:
      pos = key.ctrl ? high : std::min(high, pos - pos % row_bits + row_bits);
      break;
    default:
      return;
  }
  MoveCaret(pos, key.shift, true);
}

// ---------------------------------------------------------------------------
// Characters

void HexViewModel::Character(char32_t ch, bool ctrl, bool shift) {
  if (!editable()) return;
  if (owner_->CharacterTyped(ch, ctrl, shift)) return;
  if (ctrl) return;
  if (!shift) {
    if (ch == '\r' || ch == '\n') {
      Guard([&] { editor_->EndTypingRun(); });
      return;
    }
    if (ch == '\t' || ch == 0x08 || ch == 0x1B) return;
  }
  uint64_t byte = caret_ / 8;
  bool at_end = byte >= size_;
  ViewChange change;
  uint64_t at = caret_;
  bool insert = insert_mode_;
  if (at_end && popup_) {  // a popup view does not append
    Beep(BeepKind::kError);
    return;
  }
  switch (pane_) {
    case Pane::kBinary:
      if (ch != '0' && ch != '1') break;
      if (RunEdit(
              [&] { editor_->TypeBit(byte, static_cast<int>(at % 8), ch == '1', insert, change); }))
        EditDone(change, at + 1);
      return;
    case Pane::kHex: {
      int digit = HexDigitValue(ch);
      if (digit < 0) break;
      bool low_half = at % 8 >= 4;
      if (RunEdit([&] {
            editor_->TypeNibble(byte, static_cast<uint8_t>(digit), low_half, insert, change);
          }))
        EditDone(change, (at & ~uint64_t{3}) + 4);
      return;
    }
    case Pane::kChars:
      if (!((ch >= 9 && ch <= 13) || (ch >= 0x20 && ch <= 0x7E))) break;
      if (RunEdit([&] { editor_->TypeByte(byte, static_cast<uint8_t>(ch), insert, change); }))
        EditDone(change, Floor8(at) + 8);
      return;
  }
  Beep(BeepKind::kDefault);
}

void HexViewModel::RefreshRange(uint64_t start, uint64_t end) {
  if (start >= end) {
    Repaint();
    return;
  }
  RepaintBits(start * 8, end * 8);
}

void HexViewModel::ApplyChange(const ViewChange& change, bool place_caret) {
  uint64_t old_caret = caret_, old_start = selection_start(), old_end = selection_end();
  RepaintChange(change);
  if (!place_caret) return;
  if (change.kind & ViewChange::kBitRange) {
    anchor_ = std::min(change.start_bit, highest());
    active_ = std::min(change.end_bit, highest());
  } else {
    anchor_ = active_ = std::min(change.caret_bit, highest());
  }
  caret_ = std::min(change.caret_bit, highest());
  if (pane_ == Pane::kChars) caret_ = Floor8(caret_);
  if (pane_ == Pane::kHex) caret_ &= ~uint64_t{3};
  AfterCaretChange(old_caret, old_start, old_end, false);
}

// ---------------------------------------------------------------------------
// Mouse

HexViewModel::Hit HexViewModel::HitTest(int x, int y) const {
  Hit hit;
  const Geometry& g = geometry_;
  int ax = x + h_offset_;
  if (y < g.cells.header_height) {
    if (g.address.Contains(ax)) {
      hit.area = HitArea::kBinaryButton;
    } else if (g.binary_shown && g.binary.Contains(ax)) {
      hit.area = HitArea::kColumnHeader;
      hit.column = 1;
    } else if (g.hex.Contains(ax)) {
      hit.area = HitArea::kColumnHeader;
      hit.column = 0;
    } else if (g.chars.Contains(ax)) {
      hit.area = HitArea::kColumnHeader;
      hit.column = 2;
    }
    return hit;
  }
  // Rows above the top (during a drag) count as the row before the first.
  int top = g.cells.rows_top();
  int rh = std::max(g.cells.row_height, 1);
  if (y >= top) {
    hit.row = first_row_ + static_cast<uint64_t>((y - top) / rh);
  } else {
    hit.row = first_row_ > 0 ? first_row_ - 1 : 0;
  }
  // Edges: within half a cell of a data column's right bound.
  int slack = std::max(g.cells.hex_cell / 2, 2);
  auto near_edge = [&](const ColumnBounds& b) { return std::abs(ax - b.right) <= slack; };
  if (y >= top) {
    if (near_edge(g.chars)) {
      hit.area = HitArea::kEdge;
      hit.column = 2;
      return hit;
    }
    if (near_edge(g.hex)) {
      hit.area = HitArea::kEdge;
      hit.column = 0;
      return hit;
    }
    if (g.binary_shown && near_edge(g.binary)) {
      hit.area = HitArea::kEdge;
      hit.column = 1;
      return hit;
    }
  }
  const int bpr = g.bytes_per_row;
  int byte = 0, bit = 0;
  if (ax < g.address.right) {
    hit.area = HitArea::kAddress;
  } else if (g.binary_shown && ax < g.binary.right) {
    hit.area = HitArea::kData;
    hit.pane = Pane::kBinary;
    int cell = std::max(ax - g.binary.left - g.cells.hex_cell, 0) / std::max(g.cells.hex_cell, 1);
    byte = cell / 9;
    bit = cell % 9;
    if (bit == 8) {
      ++byte;
      bit = 0;
    }
    if (byte >= bpr) {
      byte = bpr - 1;
      bit = 7;
    }
  } else if (ax < g.hex.right) {
    hit.area = HitArea::kData;
    hit.pane = Pane::kHex;
    int cell = std::max(ax - g.hex.left - g.cells.hex_cell, 0) / std::max(g.cells.hex_cell, 1);
    int per_group = 2 * g.bytes_per_group + 1;
    int group = cell / per_group, within = cell % per_group;
    byte = group * g.bytes_per_group + within / 2;
    bit = (within % 2) * 4;
    if (within == per_group - 1) bit = 0;  // the gap belongs to the next byte
    if (byte >= bpr) {
      byte = bpr - 1;
      bit = 4;
    }
  } else if (ax < g.chars.right) {
    hit.area = HitArea::kData;
    hit.pane = Pane::kChars;
    int cell = std::max(ax - g.chars.left - g.cells.text_cell, 0) / std::max(g.cells.text_cell, 1);
    byte = std::min(cell, bpr - 1);
  } else {
    hit.area = HitArea::kBeyond;
  }
  uint64_t pos = hit.row * RowBits() + static_cast<uint64_t>(byte) * 8 + static_cast<uint64_t>(bit);
  hit.bit = std::min(pos, highest());
  return hit;
}

CursorShape HexViewModel::CursorAt(int x, int y) const {
  if (drag_ == Drag::kEdge) return CursorShape::kSizeHorizontal;
  Hit hit = HitTest(x, y);
  switch (hit.area) {
    case HitArea::kEdge:
      return CursorShape::kSizeHorizontal;
    case HitArea::kData:
      return CursorShape::kIBeam;
    default:
      return CursorShape::kArrow;
  }
}

int HexViewModel::BytesPerRowForEdge(int column, int x) const {
  // The count whose column edge lies nearest to the point.
  int ax = x + h_offset_;
  int best = bytes_per_row(), best_distance = INT32_MAX;
  ViewSettings s = settings_;
  for (int n = kMinBytesPerRow; n <= kMaxBytesPerRow; ++n) {
    if (s.binary_column)
      s.bytes_per_row_bin = static_cast<uint16_t>(n);
    else
      s.bytes_per_row = static_cast<uint16_t>(n);
    Geometry g = ComputeGeometry(s, geometry_.address_digits, geometry_.cells);
    int edge = column == 0 ? g.hex.right : column == 1 ? g.binary.right : g.chars.right;
    int d = std::abs(edge - ax);
    if (d < best_distance) {
      best_distance = d;
      best = n;
    }
  }
  return best;
}

void HexViewModel::MouseDown(int x, int y, MouseButton button, bool /*ctrl*/, bool shift) {
  if (popup_) owner_->PopupClicked();
  press_x_ = x;
  press_y_ = y;
  if (!source_) return;
  Hit hit = HitTest(x, y);
  if (button == MouseButton::kRight) {
    // A right press outside the selection moves the caret there first.
    if (hit.area == HitArea::kData) {
      if (hit.pane != pane_) SetPane(hit.pane);
      uint64_t byte = hit.bit / 8;
      if (!has_selection() || byte < selected_first_byte() || byte >= selected_end_byte())
        MoveCaret(hit.bit, false, true);
    }
    return;
  }
  if (button != MouseButton::kLeft) return;
  switch (hit.area) {
    case HitArea::kBinaryButton:
      drag_ = Drag::kButton;
      return;
    case HitArea::kEdge:
      if (popup_) return;
      drag_ = Drag::kEdge;
      edge_column_ = hit.column;
      edge_start_settings_ = settings_;
      if (display_) display_->SetTimer(true);
      return;
    case HitArea::kAddress: {
      uint64_t row_bits = RowBits();
      uint64_t row_start = hit.row * row_bits;
      if (row_start > highest()) return;
      drag_ = Drag::kRows;
      if (shift) {
        // From the anchor: the caret itself when nothing is selected.
        if (!has_selection()) anchor_ = active_ = caret_;
        drag_row_anchor_ = RowOfBit(anchor_);
      } else {
        drag_row_anchor_ = hit.row;
      }
      uint64_t a = drag_row_anchor_ * row_bits;
      if (hit.row >= drag_row_anchor_) {
        Select(a, std::min((hit.row + 1) * row_bits, highest()));
      } else {
        Select(std::min(a + row_bits, highest()), row_start);
      }
      if (display_) display_->SetTimer(true);
      return;
    }
    case HitArea::kData: {
      if (hit.pane != pane_) SetPane(hit.pane);
      uint64_t byte = hit.bit / 8;
      if (!shift && has_selection() && byte >= selected_first_byte() &&
          byte < selected_end_byte() && !popup_) {
        drag_ = Drag::kMovePending;
        press_bit_ = hit.bit;
        return;
      }
      drag_ = Drag::kSelect;
      press_bit_ = hit.bit;
      if (shift) {
        if (!has_selection()) anchor_ = active_ = caret_;
        press_bit_ = anchor_;
        MouseExtend(hit.bit);
      } else {
        MoveCaret(hit.bit, false, true);
      }
      if (display_) display_->SetTimer(true);
      return;
    }
    default:
      return;
  }
}

// Extends the selection from its anchor to the point: in the hex and
// character columns by whole bytes, the byte under the point included.
void HexViewModel::MouseExtend(uint64_t bit) {
  uint64_t old_caret = caret_, old_start = selection_start(), old_end = selection_end();
  uint64_t target = bit;
  if (pane_ != Pane::kBinary && target != press_bit_) {
    target = target < anchor_ ? Floor8(target) : Floor8(target) + 8;
  }
  active_ = std::min(target, highest());
  caret_ = bit;
  AfterCaretChange(old_caret, old_start, old_end, false);
}

void HexViewModel::MouseMove(int x, int y, bool /*ctrl*/, bool /*shift*/) {
  if (drag_ == Drag::kNone || !source_) return;
  if ((drag_ == Drag::kSelect || drag_ == Drag::kRows) && visible_rows_ > 0) {
    // Above or below the rows the selection reaches the first or last visible
    // row; the drag timer scrolls on from there.
    int top = geometry_.cells.rows_top();
    y = std::clamp(y, top, top + visible_rows_ * geometry_.cells.row_height - 1);
  }
  Hit hit = HitTest(x, y);
  switch (drag_) {
    case Drag::kEdge: {
      int n = BytesPerRowForEdge(edge_column_, x);
      if (n != bytes_per_row()) {
        ViewSettings s = settings_;
        if (s.binary_column)
          s.bytes_per_row_bin = static_cast<uint16_t>(n);
        else
          s.bytes_per_row = static_cast<uint16_t>(n);
        SetSettings(s);
      }
      return;
    }
    case Drag::kRows: {
      uint64_t row_bits = RowBits();
      uint64_t a = drag_row_anchor_ * row_bits;
      if (hit.row >= drag_row_anchor_) {
        Select(a, std::min((hit.row + 1) * row_bits, highest()));
      } else {
        Select(std::min(a + row_bits, highest()), hit.row * row_bits);
      }
      return;
    }
    case Drag::kSelect: {
      // Reach the point in the caret's pane, whichever column the mouse is over.
      Hit h = hit;
      if (h.area != HitArea::kData || h.pane != pane_) {
        h.bit = std::min(hit.row * RowBits(), highest());
        if (x + h_offset_ >= geometry_.chars.right)
          h.bit = std::min((hit.row + 1) * RowBits(), highest());
      }
      MouseExtend(h.bit);
      return;
    }
    case Drag::kMovePending:
      if (std::abs(x - press_x_) + std::abs(y - press_y_) >= 4) drag_ = Drag::kMove;
      return;
    default:
      return;
  }
}

HexViewModel::MenuRequest HexViewModel::MouseUp(int x, int y, MouseButton button, bool ctrl,
                                                bool /*shift*/) {
  MenuRequest request;
  if (display_) display_->SetTimer(false);
  Drag drag = drag_;
  drag_ = Drag::kNone;
  if (!source_) return request;
  Hit hit = HitTest(x, y);
  if (button == MouseButton::kRight) {
    bool handled = false;
    switch (hit.area) {
      case HitArea::kData:
      case HitArea::kEdge:
        handled = owner_->ContextMenu(MenuArea::kData, 0, x, y);
        break;
      case HitArea::kBinaryButton:
        handled = owner_->ContextMenu(MenuArea::kAddressHeader, 0, x, y);
        break;
      case HitArea::kColumnHeader:
        handled = owner_->ContextMenu(MenuArea::kColumnHeader, hit.column, x, y);
        break;
      case HitArea::kAddress:
      case HitArea::kBeyond:
        handled = owner_->ContextMenu(MenuArea::kAddressColumn, 0, x, y);
        break;
      case HitArea::kNone:
        handled = true;
        break;
    }
    request.show_view_menu = !handled;
    request.area = hit.area == HitArea::kBinaryButton   ? MenuArea::kAddressHeader
                   : hit.area == HitArea::kColumnHeader ? MenuArea::kColumnHeader
                   : hit.area == HitArea::kData || hit.area == HitArea::kEdge
                       ? MenuArea::kData
                       : MenuArea::kAddressColumn;
    request.column = hit.column;
    request.x = x;
    request.y = y;
    return request;
  }
  switch (drag) {
    case Drag::kButton:
      if (hit.area == HitArea::kBinaryButton && !owner_->BinaryColumnButton()) ToggleBinaryColumn();
      break;
    case Drag::kEdge:
      owner_->StoreSettings(popup_, settings_);
      break;
    case Drag::kMovePending:
      MoveCaret(press_bit_, false, true);
      break;
    case Drag::kMove:
      if (hit.area == HitArea::kData) {
        uint64_t target = hit.bit / 8;
        if (target < selected_first_byte() || target > selected_end_byte())
          owner_->SelectionDropped(selected_first_byte(), selected_end_byte(), target, ctrl);
      }
      break;
    default:
      break;
  }
  return request;
}

void HexViewModel::DoubleClick(int x, int y) {
  if (!source_) return;
  Hit hit = HitTest(x, y);
  drag_ = Drag::kNone;
  if (hit.area == HitArea::kData) {
    if (hit.pane != pane_) SetPane(hit.pane);
    uint64_t start = Floor8(hit.bit);
    if (start >= highest()) return;
    Select(start, start + 8);
  } else if (hit.area == HitArea::kAddress) {
    uint64_t start = hit.row * RowBits();
    if (start >= highest()) return;
    Select(start, std::min(start + RowBits(), highest()));
  }
}

void HexViewModel::CaptureLost() {
  if (display_) display_->SetTimer(false);
  if (drag_ == Drag::kEdge) SetSettings(edge_start_settings_);
  drag_ = Drag::kNone;
}

void HexViewModel::TimerTick(int x, int y) {
  if (drag_ == Drag::kEdge) {
    MouseMove(x, y, false, false);
    return;
  }
  if (drag_ != Drag::kSelect && drag_ != Drag::kRows) return;
  // A selection dragged past the top or the bottom scrolls the view.
  if (y < geometry_.cells.rows_top()) {
    ScrollByRows(-1);
  } else if (visible_rows_ > 0 &&
             y >= geometry_.cells.rows_top() + visible_rows_ * geometry_.cells.row_height) {
    ScrollByRows(1);
  } else {
    return;
  }
  MouseMove(x, y, false, false);
}

void HexViewModel::FocusIn() {
  focus_ = true;
  owner_->ViewActivated();
  if (display_) display_->CaretChanged();
}

void HexViewModel::FocusOut() {
  focus_ = false;
  if (display_) display_->CaretChanged();
}

// ---------------------------------------------------------------------------
// Painting support

CaretRect HexViewModel::CaretPlace() const {
  CaretRect r;
  if (!source_ || visible_rows_ <= 0) return r;
  uint64_t row = RowOfBit(caret_);
  if (row < first_row_ || row > first_row_ + static_cast<uint64_t>(visible_rows_)) return r;
  const Geometry& g = geometry_;
  int i = static_cast<int>((caret_ / 8) % static_cast<uint64_t>(bytes_per_row()));
  int bit = static_cast<int>(caret_ % 8);
  int cell = g.cells.hex_cell;
  switch (pane_) {
    case Pane::kBinary:
      r.x = g.BinaryByteX(i) + bit * cell;
      break;
    case Pane::kHex:
      r.x = g.HexByteX(i) + (bit / 4) * cell;
      break;
    case Pane::kChars:
      r.x = g.CharByteX(i);
      cell = g.cells.text_cell;
      break;
  }
  r.x -= h_offset_;
  r.y = g.cells.rows_top() + static_cast<int>(row - first_row_) * g.cells.row_height;
  r.height = g.cells.row_height;
  r.width = insert_mode_ ? 2 : cell;
  r.visible = true;
  return r;
}

void HexViewModel::FetchRow(uint64_t row, RowData* out) {
  const int bpr = bytes_per_row();
  out->row = row;
  out->first_byte = row * static_cast<uint64_t>(bpr);
  out->read_failed = false;
  out->count = 0;
  if (!source_ || out->first_byte >= size_) return;
  out->count =
      static_cast<int>(std::min<uint64_t>(static_cast<uint64_t>(bpr), size_ - out->first_byte));
  if (!Guard([&] {
        source_->ReadRow(out->first_byte, static_cast<uint32_t>(out->count), out->data, out->attrs);
      })) {
    out->read_failed = true;
    std::memset(out->data, 0, static_cast<size_t>(out->count));
    std::memset(out->attrs, 0, static_cast<size_t>(out->count));
  }
  for (AttributeDecorator* d : decorators_)
    d->Decorate(out->first_byte, static_cast<uint32_t>(out->count), out->attrs);
  uint64_t sel_first = selected_first_byte(), sel_end = selected_end_byte();
  bool selection = has_selection();
  for (int i = 0; i < out->count; ++i) {
    uint64_t b = out->first_byte + static_cast<uint64_t>(i);
    uint8_t m = out->attrs[i] & kLayerMask & ~kLayerSelection;
    uint8_t border = 0;
    if (selection && b >= sel_first && b < sel_end) {
      m |= kLayerSelection;
      if (b == sel_first) border |= RowData::kBorderFirst;
      if (b + 1 == sel_end) border |= RowData::kBorderLast;
    }
    out->mask[i] = m;
    out->border[i] = border;
  }
}

std::u16string HexViewModel::RowText(uint64_t row) {
  Geometry g = ComputeGeometry(settings_, geometry_.address_digits, CellMetrics{});
  std::u16string text(static_cast<size_t>(g.total_width), u' ');
  auto put = [&](int x, char16_t c) {
    if (x >= 0 && x < g.total_width) text[static_cast<size_t>(x)] = c;
  };
  uint64_t base = source_ ? source_->BaseOffset() : 0;
  std::string address = FormatAddress(settings_.address_format, settings_.lower_case,
                                      g.address_digits, base, row, g.bytes_per_row);
  for (size_t i = 0; i < address.size(); ++i)
    put(1 + static_cast<int>(i), static_cast<char16_t>(address[i]));
  RowData data;
  FetchRow(row, &data);
  CharCell cells[kMaxBytesPerRow];
  DecodeCharacters(settings_.character_set, {data.data, static_cast<size_t>(data.count)},
                   {cells, static_cast<size_t>(data.count)});
  for (int i = 0; i < data.count; ++i) {
    char digits[8];
    bool bad = data.Unreadable(i);
    if (g.binary_shown) {
      BinaryByte(data.data[i], digits);
      for (int k = 0; k < 8; ++k)
        put(g.BinaryByteX(i) + k, bad ? u'-' : static_cast<char16_t>(digits[k]));
    }
    HexByte(data.data[i], settings_.lower_case, digits);
    for (int k = 0; k < 2; ++k)
      put(g.HexByteX(i) + k, bad ? u'-' : static_cast<char16_t>(digits[k]));
    if (cells[i].width > 0) put(g.CharByteX(i), bad ? u'-' : cells[i].unit);
  }
  return text;
}

std::u16string HexViewModel::HeaderText() const {
  Geometry g = ComputeGeometry(settings_, geometry_.address_digits, CellMetrics{});
  std::u16string text(static_cast<size_t>(g.total_width), u' ');
  auto put = [&](int x, const std::string& s) {
    for (size_t k = 0; k < s.size(); ++k)
      if (x + static_cast<int>(k) < g.total_width)
        text[static_cast<size_t>(x) + k] = static_cast<char16_t>(s[k]);
  };
  for (int i = 0; i < g.bytes_per_row; ++i) {
    std::string two = HeaderLabel(i, settings_.address_format, settings_.lower_case, false);
    if (g.binary_shown) put(g.BinaryByteX(i), two);
    put(g.HexByteX(i), two);
    put(g.CharByteX(i), HeaderLabel(i, settings_.address_format, settings_.lower_case, true));
  }
  return text;
}

}  // namespace bl::hexview
