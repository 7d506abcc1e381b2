// The model's keys and typed characters, and the edits they make.
#include "hexview/hex_view_model.h"

#include <algorithm>
#include <cstring>

#include "base/chars.h"
#include "base/error.h"
#include "hexview/charset.h"
#include "hexview/model_helpers.h"

namespace bl::hexview {

using namespace model;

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
  source_->ReadBytes(start, bytes.data(), end - start);
  return bytes;
}

bool HexViewModel::CopySelection(std::vector<uint8_t>* bytes) {
  if (!source_ || !has_selection()) {
    Beep(BeepKind::kDefault);
    return false;
  }
  if (std::min(selected_end_byte(), size_) - selected_first_byte() > kMaxCopyBytes) {
    owner_->CopyTooLarge();
    return false;
  }
  std::string message;
  if (!Guard([&] { *bytes = SelectedBytes(); }, &message)) {
    owner_->CopyFailed(message.c_str());
    return false;
  }
  return true;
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
      if (key.ctrl)
        pos = CtrlLeft(pos);
      else if (key.shift && pane_ == Pane::kHex)
        pos = pos % 8 ? Floor8(pos) : (pos >= low + 8 ? pos - 8 : low);  // whole bytes
      else
        pos = pos >= low + unit ? pos - unit : low;
      break;
    case kKeyRight:
      if (key.ctrl && has_selection() && !key.shift) {
        Collapse();
        return;
      }
      if (key.ctrl)
        pos = CtrlRight(pos);
      else if (key.shift && pane_ == Pane::kHex)
        pos = Floor8(pos) + 8;  // whole bytes
      else
        pos += unit;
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

}  // namespace bl::hexview
