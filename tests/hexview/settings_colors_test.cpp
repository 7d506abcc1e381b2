#include <gtest/gtest.h>

#include "hexview/colors.h"
#include "hexview/view_settings.h"

namespace bl::hexview {
namespace {

TEST(ViewSettings, DefaultsAndRecordLayout) {
  ViewSettings d = ViewSettings::DocumentDefaults();
  EXPECT_EQ(d.bytes_per_row, 32);
  EXPECT_EQ(d.bytes_per_row_bin, 8);
  EXPECT_EQ(d.address_format, AddressFormat::kHex);
  EXPECT_FALSE(d.binary_column);
  EXPECT_FALSE(d.lower_case);
  EXPECT_EQ(d.bytes_per_group, 4);
  EXPECT_EQ(d.character_set, 5u);
  EXPECT_EQ(ViewSettings::PopupDefaults().bytes_per_row, 16);
  EXPECT_EQ(ViewSettings::PopupDefaults().bytes_per_row_bin, 8);

  ViewSettings s;
  s.bytes_per_row = 0x1234;
  s.bytes_per_row_bin = 0x0010;
  s.address_format = AddressFormat::kLineNumber;
  s.binary_column = true;
  s.lower_case = true;
  s.bytes_per_group = 8;
  s.character_set = 30;
  ViewSettingsBytes b = EncodeViewSettings(s);
  const ViewSettingsBytes expected = {0x34, 0x12, 0x10, 0x00, 2, 1, 1, 8, 30, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(b, expected);
  EXPECT_EQ(DecodeViewSettings(b.data()), s);

  ViewSettingsRecord r;
  r.popup = s;
  r.tail = {1, 2, 3, 4};
  auto bytes = r.Encode();
  ASSERT_EQ(bytes.size(), 36u);
  EXPECT_EQ(bytes[0], 32);
  EXPECT_EQ(bytes[16], 0x34);
  EXPECT_EQ(bytes[35], 4);
  ViewSettingsRecord back = ViewSettingsRecord::Decode(bytes.data(), bytes.size());
  EXPECT_EQ(back.document, ViewSettings::DocumentDefaults());
  EXPECT_EQ(back.popup, s);
  EXPECT_EQ(back.tail, r.tail);
  // A record of the wrong size gives the defaults.
  EXPECT_EQ(ViewSettingsRecord::Decode(bytes.data(), 35).popup, ViewSettings::PopupDefaults());
}

TEST(ViewSettings, ClampingOfStoredValues) {
  struct Row {
    uint16_t bpr, bpr_bin;
    bool binary;
    int effective;
  } rows[] = {
      {32, 8, false, 32},   {32, 8, true, 8},       {0, 8, false, 4},    {3, 8, false, 4},
      {300, 8, false, 256}, {256, 1000, true, 256}, {65535, 2, true, 4},
  };
  for (const Row& r : rows) {
    ViewSettings s;
    s.bytes_per_row = r.bpr;
    s.bytes_per_row_bin = r.bpr_bin;
    s.binary_column = r.binary;
    EXPECT_EQ(s.EffectiveBytesPerRow(), r.effective) << r.bpr << "/" << r.bpr_bin;
  }
  // Bad bytes in a stored record never give an invalid setting.
  ViewSettingsBytes bad = {32, 0, 8, 0, 7, 1, 0, 3, 99, 0, 0, 0, 0, 0, 0, 0};
  ViewSettings s = DecodeViewSettings(bad.data());
  EXPECT_EQ(s.address_format, AddressFormat::kHex);
  EXPECT_EQ(s.bytes_per_group, 2);
  EXPECT_EQ(s.character_set, kDefaultCharacterSet);
  bad[7] = 0;
  EXPECT_EQ(DecodeViewSettings(bad.data()).bytes_per_group, 1);
  bad[7] = 200;
  EXPECT_EQ(DecodeViewSettings(bad.data()).bytes_per_group, 16);
}

TEST(Colors, SlotDefaultsAndRecord) {
  ColorTable t;
  EXPECT_EQ(t.slot(kValue00), (Rgb{180, 180, 180}));
  EXPECT_EQ(t.slot(kOthers), (Rgb{0, 166, 83}));
  EXPECT_EQ(t.slot(kCurrentChar), (Rgb{155, 203, 255}));
  EXPECT_STREQ(kColorSlots[kSelection].label_key, "lbl_hpref_Selection");
  EXPECT_EQ(kColorSlots[kSeparator].label_key, nullptr);
  auto rec = t.Encode();
  ASSERT_EQ(rec.size(), 100u);
  EXPECT_EQ(rec[4 * kValue01To7F + 0], 0);
  EXPECT_EQ(rec[4 * kValue01To7F + 1], 55);
  EXPECT_EQ(rec[4 * kValue01To7F + 2], 220);
  EXPECT_EQ(rec[4 * kValue01To7F + 3], 0);
  rec[4 * kWindow] = 10;
  ColorTable u;
  ASSERT_TRUE(u.Decode(rec.data(), rec.size()));
  EXPECT_EQ(u.slot(kWindow), (Rgb{10, 255, 255}));
  EXPECT_EQ(u.Background(0), (Rgb{10, 255, 255}));  // the mixtures follow the record
  EXPECT_FALSE(u.Decode(rec.data(), 99));
}

TEST(Colors, BackgroundMixtures) {
  ColorTable t;
  const Rgb sel = t.slot(kSelection), ins = t.slot(kInserted);
  EXPECT_EQ(t.Background(0), t.slot(kWindow));
  EXPECT_EQ(t.Background(kLayerSelection), sel);
  EXPECT_EQ(t.Background(kLayerHighlight), t.slot(kHighlight));
  EXPECT_EQ(t.Background(kLayerBookmark), t.slot(kBookmark));
  EXPECT_EQ(t.Background(kLayerInserted), ins);
  EXPECT_EQ(t.Background(kLayerOverwritten), t.slot(kOverwritten));
  // Selected and inserted: (209+149)/2, (222+244)/2, (242+149)/2.
  EXPECT_EQ(t.Background(kLayerSelection | kLayerInserted), (Rgb{179, 233, 195}));
  // All five: the truncated per-channel average.
  EXPECT_EQ(t.Background(0x1F),
            (Rgb{(209 + 255 + 255 + 149 + 255) / 5, (222 + 242 + 253 + 244 + 204) / 5,
                 (242 + 0 + 204 + 149 + 170) / 5}));
  // Every mask against a direct computation, after a slot change.
  t.SetSlot(kHighlight, {1, 2, 3});
  const ColorSlot layers[5] = {kSelection, kHighlight, kBookmark, kInserted, kOverwritten};
  for (int mask = 1; mask < 32; ++mask) {
    unsigned r = 0, g = 0, b = 0, n = 0;
    for (int bit = 0; bit < 5; ++bit)
      if (mask >> bit & 1) {
        r += t.slot(layers[bit]).r;
        g += t.slot(layers[bit]).g;
        b += t.slot(layers[bit]).b;
        ++n;
      }
    EXPECT_EQ(t.Background(static_cast<uint8_t>(mask)),
              (Rgb{static_cast<uint8_t>(r / n), static_cast<uint8_t>(g / n),
                   static_cast<uint8_t>(b / n)}))
        << mask;
  }
}

TEST(Colors, ValueClassOfEveryByte) {
  for (int v = 0; v < 256; ++v) {
    ColorSlot expected = v == 0     ? kValue00
                         : v < 0x80 ? kValue01To7F
                         : v < 0xFF ? kValue80ToFE
                                    : kValueFF;
    EXPECT_EQ(ValueSlot(static_cast<uint8_t>(v)), expected) << v;
  }
  EXPECT_EQ(ClassSlot(CharClassId::kControls), kControls);
  EXPECT_EQ(ClassSlot(CharClassId::kLetters), kLetters);
  EXPECT_EQ(ClassSlot(CharClassId::kDigits), kDigits);
  EXPECT_EQ(ClassSlot(CharClassId::kSymbols), kSymbols);
  EXPECT_EQ(ClassSlot(CharClassId::kGlyphs), kGlyphs);
  EXPECT_EQ(ClassSlot(CharClassId::kOthers), kOthers);
}

}  // namespace
}  // namespace bl::hexview
