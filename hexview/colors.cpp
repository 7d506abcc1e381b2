#include "hexview/colors.h"

namespace bl::hexview {

const std::array<ColorSlotInfo, kColorSlotCount> kColorSlots = {{
#define BL_SLOT_INFO(name, key, r, g, b) {key, {r, g, b}},
    BL_COLOR_SLOTS(BL_SLOT_INFO)
#undef BL_SLOT_INFO
}};

namespace {
// The colour slot of each layer bit, in bit order.
constexpr ColorSlot kLayerSlots[5] = {kSelection, kHighlight, kBookmark, kInserted, kOverwritten};
}  // namespace

ColorTable::ColorTable() {
  for (int i = 0; i < kColorSlotCount; ++i) slots_[i] = kColorSlots[i].default_color;
  RebuildMixtures();
}

void ColorTable::SetSlot(int i, Rgb color) {
  if (i < 0 || i >= kColorSlotCount) return;
  slots_[i] = color;
  RebuildMixtures();
}

void ColorTable::RebuildMixtures() {
  mixtures_[0] = slots_[kWindow];
  for (int mask = 1; mask < 32; ++mask) {
    unsigned r = 0, g = 0, b = 0, count = 0;
    for (int bit = 0; bit < 5; ++bit) {
      if (!(mask & (1 << bit))) continue;
      Rgb c = slots_[kLayerSlots[bit]];
      r += c.r;
      g += c.g;
      b += c.b;
      ++count;
    }
    mixtures_[mask] = {static_cast<uint8_t>(r / count), static_cast<uint8_t>(g / count),
                       static_cast<uint8_t>(b / count)};
  }
}

std::array<uint8_t, kColorRecordSize> ColorTable::Encode() const {
  std::array<uint8_t, kColorRecordSize> out{};
  for (int i = 0; i < kColorSlotCount; ++i) {
    out[4 * i] = slots_[i].r;
    out[4 * i + 1] = slots_[i].g;
    out[4 * i + 2] = slots_[i].b;
  }
  return out;
}

bool ColorTable::Decode(const uint8_t* bytes, size_t size) {
  if (bytes == nullptr || size != kColorRecordSize) return false;
  for (int i = 0; i < kColorSlotCount; ++i)
    slots_[i] = {bytes[4 * i], bytes[4 * i + 1], bytes[4 * i + 2]};
  RebuildMixtures();
  return true;
}

}  // namespace bl::hexview
