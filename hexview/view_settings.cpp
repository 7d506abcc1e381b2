#include "hexview/view_settings.h"

#include <algorithm>
#include <cstring>

namespace bl::hexview {
namespace {

void Put16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
uint16_t Get16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | p[1] << 8);
}
uint32_t Get32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

}  // namespace

int ViewSettings::EffectiveBytesPerRow() const {
  int value = binary_column ? bytes_per_row_bin : bytes_per_row;
  return std::clamp(value, kMinBytesPerRow, kMaxBytesPerRow);
}

ViewSettings ViewSettings::Clamped() const {
  ViewSettings s = *this;
  if (static_cast<uint8_t>(s.address_format) > 2) s.address_format = AddressFormat::kHex;
  if (std::find(kGroupSizes.begin(), kGroupSizes.end(), s.bytes_per_group) == kGroupSizes.end()) {
    // The largest valid group that does not exceed the stored value.
    uint8_t g = 1;
    for (uint8_t v : kGroupSizes)
      if (v <= s.bytes_per_group) g = v;
    s.bytes_per_group = g;
  }
  if (s.character_set >= kCharacterSetCount) s.character_set = kDefaultCharacterSet;
  return s;
}

ViewSettingsBytes EncodeViewSettings(const ViewSettings& s) {
  ViewSettingsBytes b{};
  Put16(&b[0], s.bytes_per_row);
  Put16(&b[2], s.bytes_per_row_bin);
  b[4] = static_cast<uint8_t>(s.address_format);
  b[5] = s.binary_column ? 1 : 0;
  b[6] = s.lower_case ? 1 : 0;
  b[7] = s.bytes_per_group;
  Put32(&b[8], s.character_set);
  return b;
}

ViewSettings DecodeViewSettings(const uint8_t* b) {
  ViewSettings s;
  s.bytes_per_row = Get16(&b[0]);
  s.bytes_per_row_bin = Get16(&b[2]);
  s.address_format = static_cast<AddressFormat>(b[4]);
  s.binary_column = b[5] != 0;
  s.lower_case = b[6] != 0;
  s.bytes_per_group = b[7];
  s.character_set = Get32(&b[8]);
  return s.Clamped();
}

std::array<uint8_t, kViewRecordSize> ViewSettingsRecord::Encode() const {
  std::array<uint8_t, kViewRecordSize> out{};
  ViewSettingsBytes d = EncodeViewSettings(document), p = EncodeViewSettings(popup);
  std::memcpy(&out[0], d.data(), kViewSettingsSize);
  std::memcpy(&out[kViewSettingsSize], p.data(), kViewSettingsSize);
  std::memcpy(&out[2 * kViewSettingsSize], tail.data(), tail.size());
  return out;
}

ViewSettingsRecord ViewSettingsRecord::Decode(const uint8_t* bytes, size_t size) {
  ViewSettingsRecord r;
  if (bytes == nullptr || size != kViewRecordSize) return r;
  r.document = DecodeViewSettings(bytes);
  r.popup = DecodeViewSettings(bytes + kViewSettingsSize);
  std::memcpy(r.tail.data(), bytes + 2 * kViewSettingsSize, r.tail.size());
  return r;
}

}  // namespace bl::hexview
