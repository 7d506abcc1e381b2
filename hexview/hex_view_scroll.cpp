// The model's layout and scrolling.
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

}  // namespace bl::hexview
