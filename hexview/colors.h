// The 25 colour slots shared by every hex view, their settings record and the
// 32 precomputed background mixtures.
#pragma once

#include <array>
#include <cstdint>

#include "hexview/charset.h"

namespace bl::hexview {

struct Rgb {
  uint8_t r = 0, g = 0, b = 0;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};

// One list of the slots: name, label key of the preferences dialog, default.
// clang-format off
#define BL_COLOR_SLOTS(X)                                                    \
  X(kValue00, "lbl_hpref_00", 180, 180, 180)                                 \
  X(kValue01To7F, "lbl_hpref_01_7F", 0, 55, 220)                             \
  X(kValue80ToFE, "lbl_hpref_80_FE", 0, 0, 0)                                \
  X(kValueFF, "lbl_hpref_FF", 212, 106, 0)                                   \
  X(kLetters, "lbl_hpref_Letters", 0, 0, 0)                                  \
  X(kDigits, "lbl_hpref_Digits", 212, 106, 0)                                \
  X(kSymbols, "lbl_hpref_Symbols", 0, 64, 255)                               \
  X(kControls, "lbl_hpref_Controls", 192, 192, 192)                          \
  X(kGlyphs, "lbl_hpref_Glyphs", 210, 166, 255)                              \
  X(kOthers, "lbl_hpref_Others", 0, 166, 83)                                 \
  X(kOverwritten, "lbl_hpref_Overwritten", 255, 204, 170)                    \
  X(kInserted, "lbl_hpref_Inserted", 149, 244, 149)                          \
  X(kWindow, "lbl_hpref_Window", 255, 255, 255)                              \
  X(kSelection, "lbl_hpref_Selection", 209, 222, 242)                        \
  X(kSelBorder, "lbl_hpref_Sel_Border", 0, 64, 255)                          \
  X(kRangeBorder, "lbl_hpref_Range_Border", 204, 51, 51)                     \
  X(kHighlight, "lbl_hpref_Highlight", 255, 242, 0)                          \
  X(kBookmark, "lbl_hpref_Bookmark", 255, 253, 204)                          \
  X(kCurrentLine, "lbl_hpref_Current_Line", 223, 238, 255)                   \
  X(kTitleBackground, "lbl_hpref_bk_Title", 255, 255, 255)                   \
  X(kTitle, "lbl_hpref_Title", 128, 128, 128)                                \
  X(kAddressBackground, "lbl_hpref_bk_Address", 255, 255, 255)               \
  X(kAddress, "lbl_hpref_Address", 128, 128, 128)                            \
  X(kSeparator, nullptr, 160, 160, 160) /* button shadow, set at start-up */ \
  X(kCurrentChar, "lbl_hpref_Current_Char", 155, 203, 255)
// clang-format on

enum ColorSlot : uint8_t {
#define BL_SLOT_ENUM(name, key, r, g, b) name,
  BL_COLOR_SLOTS(BL_SLOT_ENUM)
#undef BL_SLOT_ENUM
      kColorSlotCount
};
static_assert(kColorSlotCount == 25);

struct ColorSlotInfo {
  const char* label_key;  // null for the separator slot, which has no label
  Rgb default_color;
};
extern const std::array<ColorSlotInfo, kColorSlotCount> kColorSlots;

// Background layer bits of the 5-bit mask (the low bits of a byte's attribute).
enum LayerBit : uint8_t {
  kLayerSelection = 0x01,
  kLayerHighlight = 0x02,
  kLayerBookmark = 0x04,
  kLayerInserted = 0x08,
  kLayerOverwritten = 0x10,
};
inline constexpr uint8_t kLayerMask = 0x1F;
// Attribute bits of bytes the back-end could not read (process memory).
inline constexpr uint8_t kAttrUnreadable = 0x40;
inline constexpr uint8_t kAttrUncommitted = 0x80;

inline constexpr size_t kColorRecordSize = 100;

class ColorTable {
 public:
  ColorTable();  // the defaults

  Rgb slot(int i) const { return slots_[i]; }
  // Changes a slot and rebuilds the mixtures.
  void SetSlot(int i, Rgb color);
  // The background for a 5-bit layer mask.
  Rgb Background(uint8_t mask) const { return mixtures_[mask & kLayerMask]; }

  // 25 little-endian words 0x00BBGGRR.
  std::array<uint8_t, kColorRecordSize> Encode() const;
  // Answers false and leaves the table unchanged for a record of the wrong size.
  bool Decode(const uint8_t* bytes, size_t size);

  friend bool operator==(const ColorTable& a, const ColorTable& b) { return a.slots_ == b.slots_; }

 private:
  void RebuildMixtures();

  std::array<Rgb, kColorSlotCount> slots_;
  std::array<Rgb, 32> mixtures_;
};

// Text colour slot of a byte in the hex and binary columns.
inline ColorSlot ValueSlot(uint8_t value) {
  if (value == 0) return kValue00;
  if (value < 0x80) return kValue01To7F;
  if (value < 0xFF) return kValue80ToFE;
  return kValueFF;
}

// Text colour slot of a character class.
inline ColorSlot ClassSlot(CharClassId cls) {
  static constexpr ColorSlot kSlots[6] = {kControls, kLetters, kDigits, kSymbols, kGlyphs, kOthers};
  return kSlots[static_cast<int>(cls)];
}

}  // namespace bl::hexview
