#include "app/known_records.h"

#include "app/record_store.h"

namespace bl {

FontSettings* GetFontSettings(RecordStore& store, FontUse use) {
  size_t i = static_cast<size_t>(use);
  if (i >= std::size(kDefaultFonts)) i = 0;
  return store.GetOrAdd(kFontRecord, use, kDefaultFonts[i]);
}

StructureColors* GetStructureColors(RecordStore& store) {
  return store.GetOrAdd(kStructureColorsRecord, 0, StructureColors{});
}

std::vector<uint8_t> ColumnLayout::DefaultBytes(std::span<const uint16_t> widths) {
  std::vector<uint8_t> bytes(widths.size() * 3);
  for (size_t i = 0; i < widths.size(); ++i) {
    bytes[2 * i] = static_cast<uint8_t>(widths[i]);
    bytes[2 * i + 1] = static_cast<uint8_t>(widths[i] >> 8);
    bytes[2 * widths.size() + i] = static_cast<uint8_t>(i);
  }
  return bytes;
}

ColumnLayout::ColumnLayout(RecordStore& store, const RecordId& id, uint32_t sub_key,
                           std::span<const uint16_t> default_widths)
    : count_(default_widths.size()) {
  std::vector<uint8_t> defaults = DefaultBytes(default_widths);
  data_ = static_cast<uint8_t*>(
      store.GetOrAdd(id, sub_key, defaults.data(), static_cast<uint32_t>(defaults.size())));
  // A stored order that is not a permutation of the columns is reset.
  std::vector<bool> seen(count_, false);
  bool valid = true;
  for (size_t i = 0; i < count_ && valid; ++i) {
    uint8_t p = data_[2 * count_ + i];
    valid = p < count_ && !seen[p];
    if (valid) seen[p] = true;
  }
  if (!valid) {
    for (size_t i = 0; i < count_; ++i) data_[2 * count_ + i] = static_cast<uint8_t>(i);
  }
}

uint16_t ColumnLayout::width(size_t column) const {
  if (column >= count_) return 0;
  return static_cast<uint16_t>(data_[2 * column] | data_[2 * column + 1] << 8);
}

void ColumnLayout::set_width(size_t column, uint16_t width) {
  if (column >= count_) return;
  data_[2 * column] = static_cast<uint8_t>(width);
  data_[2 * column + 1] = static_cast<uint8_t>(width >> 8);
}

uint8_t ColumnLayout::position(size_t column) const {
  return column < count_ ? data_[2 * count_ + column] : 0;
}

void ColumnLayout::set_position(size_t column, uint8_t position) {
  if (column < count_) data_[2 * count_ + column] = position;
}

}  // namespace bl
