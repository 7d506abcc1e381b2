// Settings records that several modules share the layout of: fonts and the
// column layouts of list views.  Each use keeps its own record (its own
// identifier, or one identifier with a sub-key per use).
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "app/record_id.h"

namespace bl {

class RecordStore;

// Font settings: 72 bytes.
struct FontSettings {
  char16_t face[32] = {};  // NUL-padded
  uint32_t style = 0;      // style flags (bold 1, italic 2)
  uint32_t points = 0;
};
static_assert(sizeof(FontSettings) == 72);

constexpr FontSettings MakeFont(std::u16string_view face, uint32_t points, uint32_t style = 0) {
  FontSettings f;
  for (size_t i = 0; i < face.size() && i < 31; ++i) f.face[i] = face[i];
  f.style = style;
  f.points = points;
  return f;
}

inline constexpr RecordId kFontRecord = RecordIdFromGuid("5b7e0c2a-91d4-4f6b-8a3e-2c4d6e8f0a1b");
// Sub-keys of kFontRecord and their defaults: the three fonts of the main
// views and the calculator console's.
enum FontUse : uint32_t {
  kFontMainView0 = 0,
  kFontMainView1 = 1,
  kFontMainView2 = 2,
  kFontConsole = 3,
  kFontStructureView = 4
};
inline constexpr FontSettings kDefaultFonts[] = {
    MakeFont(u"Microsoft Sans Serif", 9),
    MakeFont(u"Courier New", 9),
    MakeFont(u"Verdana", 8),
    MakeFont(u"Courier New", 11),
    MakeFont(u"Microsoft Sans Serif", 9),
};
// The font record of a use, added with its default when absent.
FontSettings* GetFontSettings(RecordStore& store, FontUse use);

// The structure view's colours (0x00BBGGRR each): 16 bytes.
struct StructureColors {
  uint32_t text = 0x000000;
  uint32_t back = 0xFFFFFF;
  uint32_t alternate = 0xF5F0F0;
  uint32_t selection = 0xD77800;
};
static_assert(sizeof(StructureColors) == 16);
inline constexpr RecordId kStructureColorsRecord =
    RecordIdFromGuid("c3a81f6e-2d47-4b90-9e15-7f0b3d28a6c4");
// The record, added with the defaults when absent.
StructureColors* GetStructureColors(RecordStore& store);

// A list view's column layout: n u16 widths in pixels, then n u8 positions
// (the display order); n * 3 bytes.
class ColumnLayout {
 public:
  // Takes the record (added or reset with the defaults when absent or of
  // another column count) and works on it in place.
  ColumnLayout(RecordStore& store, const RecordId& id, uint32_t sub_key,
               std::span<const uint16_t> default_widths);
  size_t count() const { return count_; }
  uint16_t width(size_t column) const;
  void set_width(size_t column, uint16_t width);
  uint8_t position(size_t column) const;
  void set_position(size_t column, uint8_t position);

  // The bytes of a layout with the given widths in order 0 .. n-1.
  static std::vector<uint8_t> DefaultBytes(std::span<const uint16_t> widths);

 private:
  uint8_t* data_;
  size_t count_;
};

// The default column layouts of the program's list views.
inline constexpr std::array<uint16_t, 6> kColumnsSix = {100, 80, 100, 80, 100, 80};
inline constexpr std::array<uint16_t, 4> kColumnsFour = {100, 100, 80, 200};
inline constexpr std::array<uint16_t, 2> kColumnsTwo = {120, 280};

}  // namespace bl
