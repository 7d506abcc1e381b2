// The model's painting support: rows, their text and the header.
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
