#include "hexview/hex_view_model.h"

#include <algorithm>
#include <cstring>

#include "base/chars.h"
#include "base/error.h"
#include "hexview/charset.h"
#include "hexview/model_helpers.h"

namespace bl::hexview {

using namespace model;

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
    // The caret goes with the selection's active end, so that the next
    // extension starts from what the user sees.
    bit = active_ = std::min(end, highest());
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

}  // namespace bl::hexview
