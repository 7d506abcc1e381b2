#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hexview/charset.h"
#include "platform/codepage.h"

namespace bl::hexview {
namespace {

std::u16string Decode(uint32_t set, const std::vector<uint8_t>& bytes) {
  std::vector<CharCell> cells(bytes.size());
  DecodeCharacters(set, bytes, cells);
  std::u16string s;
  for (const CharCell& c : cells)
    if (c.width) s.push_back(c.unit);
  return s;
}

CharClassId ClassIn(uint32_t set, uint8_t byte) {
  std::vector<uint8_t> b{byte};
  std::vector<CharCell> cells(1);
  DecodeCharacters(set, b, cells);
  return cells[0].cls;
}

TEST(CharacterSets, TableOrderAndAvailability) {
  ASSERT_EQ(kCharacterSets.size(), 31u);
  EXPECT_STREQ(kCharacterSets[0].name_key, "cs_ucs2_le");
  EXPECT_STREQ(kCharacterSets[5].name_key, "cs_ANSI_CP");
  EXPECT_STREQ(kCharacterSets[8].name_key, "cs_EBCDIC");
  EXPECT_STREQ(kCharacterSets[16].name_key, "cs_1257");
  EXPECT_STREQ(kCharacterSets[30].name_key, "cs_869");
  EXPECT_EQ(CodePageOf(5), 1252u);
  EXPECT_EQ(CodePageOf(17), 737u);
  EXPECT_EQ(CodePageOf(kAnsiSetIndex), SystemAnsiCodePage());
  for (uint32_t i = 0; i < 31; ++i) EXPECT_TRUE(IsCharacterSetAvailable(i)) << i;
  EXPECT_FALSE(IsCharacterSetAvailable(31));
  EXPECT_FALSE(platform::HasCodePage(12345));
  EXPECT_EQ(platform::CodePageName(37), "IBM037");
}

TEST(CharacterSets, AsciiColumn) {
  for (int b = 0; b < 256; ++b) {
    CharClassId expected;
    if (b < 0x20 || b >= 0x7F)
      expected = CharClassId::kControls;
    else if (b == ' ' || (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z'))
      expected = CharClassId::kLetters;
    else if (b >= '0' && b <= '9')
      expected = CharClassId::kDigits;
    else
      expected = CharClassId::kSymbols;
    EXPECT_EQ(AsciiClass(static_cast<uint8_t>(b)), expected) << b;
    EXPECT_EQ(ClassIn(4, static_cast<uint8_t>(b)), expected) << b;  // cs_ascii
  }
  EXPECT_EQ(Decode(4, {'H', 'i', 0x00, 0x7F, 0xE9, '!'}), u"Hi...!");
}

TEST(CharacterSets, CodePages) {
  struct Row {
    const char* name;
    uint32_t set;
    std::vector<uint8_t> bytes;
    std::u16string text;
  } rows[] = {
      {"1252", 5, {'A', 0xE9, 0x80, 0x81, 0x0A}, u"A\u00E9\u20AC.."},
      {"437 glyphs", 6, {0x01, 0x03, 0xB0, 0xC9, 0x7F, 0x00}, u"\u263A\u2665\u2591\u2554\u2302."},
      {"EBCDIC", 8, {0xC1, 0x81, 0xF0, 0x40, 0x5B}, u"Aa0 $"},
      {"Mac", 7, {0x80, 0xA5, 'z'}, u"\u00C4\u2022z"},
      {"1251", 10, {0xC0, 0xFF}, u"\u0410\u044F"},
      {"866", 29, {0x80, 0xB0}, u"\u0410\u2591"},
      {"1253", 12, {0xC1}, u"\u0391"},
  };
  for (const Row& r : rows) EXPECT_EQ(Decode(r.set, r.bytes), r.text) << r.name;
}

TEST(CharacterSets, ClassesFollowTheCodePage) {
  // 437 makes 01..1F glyphs, 1252 makes C0..FF others (except the two signs).
  for (int b = 1; b < 0x20; ++b)
    EXPECT_EQ(ClassIn(6, static_cast<uint8_t>(b)), CharClassId::kGlyphs) << b;
  EXPECT_EQ(ClassIn(6, 0x00), CharClassId::kControls);
  EXPECT_EQ(ClassIn(6, 0xB0), CharClassId::kGlyphs);
  EXPECT_EQ(ClassIn(6, 0x82), CharClassId::kOthers);  // é
  for (int b = 0xC0; b <= 0xFF; ++b) {
    CharClassId expected = (b == 0xD7 || b == 0xF7) ? CharClassId::kSymbols : CharClassId::kOthers;
    EXPECT_EQ(ClassIn(5, static_cast<uint8_t>(b)), expected) << b;
  }
  EXPECT_EQ(ClassIn(5, 0x01), CharClassId::kControls);
  EXPECT_EQ(ClassIn(5, 0x81), CharClassId::kControls);  // no character in 1252
  EXPECT_EQ(ClassIn(5, 0xA9), CharClassId::kSymbols);
  EXPECT_EQ(ClassIn(5, '7'), CharClassId::kDigits);
  EXPECT_EQ(ClassIn(8, 0xF7), CharClassId::kDigits);    // EBCDIC '7'
  EXPECT_EQ(ClassIn(8, 0xC1), CharClassId::kLetters);   // EBCDIC 'A'
  EXPECT_EQ(ClassIn(8, 0x25), CharClassId::kControls);  // EBCDIC line feed
  // The class table word packs five columns of three bits.
  ClassColumn c = ClassColumnOf(6);
  EXPECT_EQ(c.shift % 3, 0);
  EXPECT_LE(c.shift, 12);
  EXPECT_EQ(c.ClassOf(0x01), CharClassId::kGlyphs);
}

TEST(CharacterSets, Utf16Pairs) {
  EXPECT_EQ(Decode(0, {'A', 0, 0x3A, 0x26, 'B'}), u"A\u263AB");
  EXPECT_EQ(Decode(1, {0, 'A', 0x26, 0x3A, 'B'}), u"A\u263A\u4200");
  // An odd last byte of the big-endian set is the high half of a unit.
  std::vector<uint8_t> odd{0, 'x', 0x41};
  std::vector<CharCell> cells(3);
  DecodeCharacters(1, odd, cells);
  EXPECT_EQ(cells[2].unit, u'\u4100');
  EXPECT_EQ(cells[2].cls, CharClassId::kOthers);
  EXPECT_EQ(cells[0].width, 2);
  EXPECT_EQ(cells[1].width, 0);
  // Units up to FF use the ASCII column (so E9 is a control, shown as ".").
  EXPECT_EQ(Decode(0, {0xE9, 0x00, 0x07, 0x00}), u"..");
}

TEST(CharacterSets, Utf8AsTheSystemPage) {
  SetSystemCodePages(platform::kCodePageUtf8, 437);
  std::vector<uint8_t> b{'a', 0xC3, 0xA9, 0xE2, 0x82, 0xAC, 0xC3};
  std::vector<CharCell> cells(b.size());
  DecodeCharacters(kAnsiSetIndex, b, cells);
  EXPECT_EQ(cells[0].unit, u'a');
  EXPECT_EQ(cells[1].unit, u'\u00E9');
  EXPECT_EQ(cells[2].unit, u'.');
  EXPECT_EQ(cells[3].unit, u'\u20AC');
  EXPECT_EQ(cells[6].unit, 0);  // a sequence cut by the row's end shows nothing
  EXPECT_EQ(cells[1].cls, CharClassId::kOthers);
  EXPECT_EQ(Decode(kOemSetIndex, {0x01}), u"\u263A");
}

TEST(CharacterSets, MissingCodePageShowsNothing) {
  // A conversion the system cannot make leaves the cells empty.
  SetSystemCodePages(12345, 437);
  EXPECT_FALSE(IsCharacterSetAvailable(kAnsiSetIndex));
  std::vector<uint8_t> b{'A', 0x00, 0xE9, '7'};
  std::vector<CharCell> cells(b.size());
  DecodeCharacters(kAnsiSetIndex, b, cells);
  for (const CharCell& c : cells) EXPECT_EQ(c.unit, 0);
  SetSystemCodePages(platform::kCodePageUtf8, 437);
}

}  // namespace
}  // namespace bl::hexview
