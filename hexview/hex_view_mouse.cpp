// The model's mouse: clicks, drags, the edges and the menus.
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
      if (std::abs(x - press_x_) + std::abs(y - press_y_) < 4) return;
      drag_ = Drag::kMove;
      [[fallthrough]];
    case Drag::kMove: {
      // The marker shows where the bytes would go; none over the selection
      // itself (a drop there does nothing) or outside the data.
      const uint64_t target = hit.bit / 8;
      const bool takes = hit.area == HitArea::kData &&
                         (target < selected_first_byte() || target > selected_end_byte());
      SetDropTarget(takes ? std::optional<uint64_t>(target) : std::nullopt);
      return;
    }
    default:
      return;
  }
}

void HexViewModel::SetDropTarget(std::optional<uint64_t> byte) {
  if (byte == drop_target_) return;
  if (drop_target_) RepaintBits(*drop_target_ * 8, *drop_target_ * 8 + 8);
  drop_target_ = byte;
  if (drop_target_) RepaintBits(*drop_target_ * 8, *drop_target_ * 8 + 8);
}

HexViewModel::MenuRequest HexViewModel::MouseUp(int x, int y, MouseButton button, bool ctrl,
                                                bool /*shift*/) {
  MenuRequest request;
  if (display_) display_->SetTimer(false);
  Drag drag = drag_;
  drag_ = Drag::kNone;
  SetDropTarget(std::nullopt);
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
  SetDropTarget(std::nullopt);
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

}  // namespace bl::hexview
