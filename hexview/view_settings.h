// The view settings of the hex view: one 16-byte record for all document views
// and one for all popup views, kept together in one 36-byte settings record.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace bl::hexview {

enum class AddressFormat : uint8_t { kHex = 0, kDecimal = 1, kLineNumber = 2 };

inline constexpr int kMinBytesPerRow = 4;
inline constexpr int kMaxBytesPerRow = 256;
inline constexpr uint32_t kCharacterSetCount = 31;
inline constexpr uint32_t kDefaultCharacterSet = 5;  // "cs_ANSI_CP"

struct ViewSettings {
  uint16_t bytes_per_row = 32;     // without the binary column
  uint16_t bytes_per_row_bin = 8;  // with the binary column
  AddressFormat address_format = AddressFormat::kHex;
  bool binary_column = false;
  bool lower_case = false;
  uint8_t bytes_per_group = 4;  // 1, 2, 4, 8 or 16
  uint32_t character_set = kDefaultCharacterSet;

  static ViewSettings DocumentDefaults() { return ViewSettings{}; }
  static ViewSettings PopupDefaults() {
    ViewSettings s;
    s.bytes_per_row = 16;
    return s;
  }

  // The bytes per row of the current layout, clamped to 4..256.
  int EffectiveBytesPerRow() const;
  // Settings with every field inside its range (bytes per group 1/2/4/8/16,
  // address format 0..2, character set 0..30); bytes per row stay as stored
  // because the effective value is clamped where it is used.
  ViewSettings Clamped() const;

  friend bool operator==(const ViewSettings&, const ViewSettings&) = default;
};

inline constexpr size_t kViewSettingsSize = 16;
inline constexpr size_t kViewRecordSize = 36;

using ViewSettingsBytes = std::array<uint8_t, kViewSettingsSize>;
// Little-endian record: bytes per row (u16), bytes per row with the binary
// column (u16), address format, binary column, lower case, bytes per group
// (one byte each), character set (u32), four reserved bytes.
ViewSettingsBytes EncodeViewSettings(const ViewSettings& s);
// Reads a record back; out-of-range fields fall back to their nearest valid value.
ViewSettings DecodeViewSettings(const uint8_t* bytes);

// The settings record of the record store: document views, popup views and a
// four-byte tail kept as it was read.
struct ViewSettingsRecord {
  ViewSettings document = ViewSettings::DocumentDefaults();
  ViewSettings popup = ViewSettings::PopupDefaults();
  // The structure view's display options (hex offsets, absolute offsets, hex
  // sizes, show index): indices shown by default.
  std::array<uint8_t, 4> tail{0, 0, 0, 1};

  std::array<uint8_t, kViewRecordSize> Encode() const;
  // Answers the defaults for a record of the wrong size.
  static ViewSettingsRecord Decode(const uint8_t* bytes, size_t size);
};

// Valid bytes-per-group values in menu order.
inline constexpr std::array<uint8_t, 5> kGroupSizes = {1, 2, 4, 8, 16};

}  // namespace bl::hexview
