#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "fakes.h"
#include "hexview/clipboard_text.h"
#include "hexview/hex_view_model.h"
#include "hexview/range_marker.h"

namespace bl::hexview {
namespace {

using testing::GeneratedDocument;
using testing::RecordingOwner;
using testing::VectorDocument;

// Metrics of the model tests: 8-pixel cells, 16-pixel rows, rows from y = 20.
constexpr CellMetrics kMetrics{8, 8, 16, 16, 4};
constexpr int kVisibleRows = 10;
constexpr int kHeight = 20 + 16 * kVisibleRows;

struct View {
  VectorDocument doc;
  RecordingOwner owner;
  HexViewModel model;

  explicit View(size_t size, ViewSettings s = Settings16(), bool popup = false) : model(popup) {
    for (size_t i = 0; i < size; ++i) doc.bytes.push_back(static_cast<uint8_t>(i));
    model.SetOwner(&owner);
    model.SetSettings(s);
    model.SetMetrics(kMetrics);
    model.AttachDocument(&doc, &doc);
    model.Resize(2000, kHeight);
  }
  static ViewSettings Settings16() {
    ViewSettings s;
    s.bytes_per_row = 16;
    return s;
  }
};

std::string Narrow(const std::u16string& s) {
  std::string out;
  for (char16_t c : s) out.push_back(c < 0x80 ? static_cast<char>(c) : '?');
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

TEST(Geometry, ColumnBoundsPerSettings) {
  struct Row {
    const char* name;
    uint16_t bpr, bpr_bin;
    bool binary;
    uint8_t group;
    ColumnBounds address, binary_col, hex, chars;
  } rows[] = {
      {"defaults", 32, 8, false, 4, {0, 70}, {70, 70}, {70, 581}, {581, 887}},
      {"binary", 32, 8, true, 4, {0, 70}, {70, 581}, {581, 714}, {714, 804}},
      {"groups of 1", 16, 8, false, 1, {0, 70}, {70, 70}, {70, 413}, {413, 575}},
      {"groups of 16", 16, 8, false, 16, {0, 70}, {70, 70}, {70, 308}, {308, 470}},
      {"short last group", 6, 8, false, 4, {0, 70}, {70, 70}, {70, 175}, {175, 247}},
  };
  for (const Row& r : rows) {
    ViewSettings s;
    s.bytes_per_row = r.bpr;
    s.bytes_per_row_bin = r.bpr_bin;
    s.binary_column = r.binary;
    s.bytes_per_group = r.group;
    Geometry g = ComputeGeometry(s, 8, CellMetrics{7, 9, 16, 16, 4});
    auto same = [](ColumnBounds a, ColumnBounds b) {
      return a.left == b.left && a.right == b.right;
    };
    EXPECT_TRUE(same(g.address, r.address)) << r.name;
    EXPECT_TRUE(same(g.binary, r.binary_col))
        << r.name << " " << g.binary.left << "," << g.binary.right;
    EXPECT_TRUE(same(g.hex, r.hex)) << r.name << " " << g.hex.left << "," << g.hex.right;
    EXPECT_TRUE(same(g.chars, r.chars)) << r.name << " " << g.chars.left << "," << g.chars.right;
    EXPECT_EQ(g.total_width, r.chars.right) << r.name;
  }
}

TEST(Geometry, AddressDigitsGrowWithTheDocument) {
  const uint64_t tib = uint64_t{1} << 40;
  EXPECT_EQ(AddressDigits(AddressFormat::kHex, 0, 1000, 16), 8);
  EXPECT_EQ(AddressDigits(AddressFormat::kHex, 0, tib, 32), 11);
  EXPECT_EQ(AddressDigits(AddressFormat::kDecimal, 0, 1000, 16), 10);
  EXPECT_EQ(AddressDigits(AddressFormat::kDecimal, 0, tib, 32), 13);
  EXPECT_EQ(AddressDigits(AddressFormat::kLineNumber, 0, 1000, 16), 6);
  EXPECT_EQ(AddressDigits(AddressFormat::kLineNumber, 0, tib, 32), 11);
  EXPECT_EQ(FormatAddress(AddressFormat::kHex, true, 8, 0x100, 1, 16), "00000110");
  EXPECT_EQ(FormatAddress(AddressFormat::kHex, false, 8, 0, 0xABC, 16), "0000ABC0");
  EXPECT_EQ(FormatAddress(AddressFormat::kDecimal, false, 10, 0, 3, 16), "        48");
  EXPECT_EQ(FormatAddress(AddressFormat::kLineNumber, false, 6, 0, 9, 16), "    10");
}

TEST(RowText, FormatsCaseGroupsBinaryAndCharacters) {
  struct Row {
    const char* name;
    AddressFormat format;
    bool lower, binary;
    uint16_t bpr;
    uint8_t group;
    uint32_t charset;
    uint64_t row;
    const char* text;
  } rows[] = {
      {"hex upper", AddressFormat::kHex, false, false, 8, 4, 5, 6,
       " 00000030  30313233 34353637  01234567"},
      {"decimal, groups of 1", AddressFormat::kDecimal, false, false, 8, 1, 5, 6,
       "         48  30 31 32 33 34 35 36 37  01234567"},
      {"line numbers, lower case", AddressFormat::kLineNumber, true, false, 8, 2, 4, 21,
       "     22  a8a9 aaab acad aeaf  ........"},
      {"binary column", AddressFormat::kHex, false, true, 4, 4, 5, 16,
       " 00000040  01000000 01000001 01000010 01000011  40414243  @ABC"},
      {"lower-case address, one group", AddressFormat::kHex, true, false, 16, 16, 4, 10,
       " 000000a0  a0a1a2a3a4a5a6a7a8a9aaabacadaeaf  ................"},
      {"code page 1252", AddressFormat::kHex, false, false, 4, 4, 5, 16,
       " 00000040  40414243  @ABC"},
      {"EBCDIC", AddressFormat::kHex, false, false, 4, 4, 8, 48, " 000000C0  C0C1C2C3  {ABC"},
  };
  for (const Row& r : rows) {
    ViewSettings s;
    s.address_format = r.format;
    s.lower_case = r.lower;
    s.binary_column = r.binary;
    s.bytes_per_row = s.bytes_per_row_bin = r.bpr;
    s.bytes_per_group = r.group;
    s.character_set = r.charset;
    View v(256, s);
    EXPECT_EQ(Narrow(v.model.RowText(r.row)), r.text) << r.name;
  }
}

TEST(RowText, PartialRowsUnreadableBytesAndHeader) {
  ViewSettings s;
  s.bytes_per_row = 8;
  s.character_set = 4;
  View v(250, s);
  EXPECT_EQ(Narrow(v.model.RowText(31)), " 000000F8  F8F9               ..");
  EXPECT_EQ(v.model.RowText(31).size(), v.model.RowText(0).size());
  EXPECT_EQ(Narrow(v.model.RowText(32)), " 00000100");  // past the end: address only
  v.doc.attrs.assign(250, 0);
  v.doc.attrs[0x31] = kAttrUnreadable;
  v.doc.attrs[0x37] = kAttrUncommitted;
  EXPECT_EQ(Narrow(v.model.RowText(6)), " 00000030  30--3233 343536--  0-23456-");
  EXPECT_EQ(Narrow(v.model.HeaderText()), "           00010203 04050607  01234567");
  s.address_format = AddressFormat::kDecimal;
  s.bytes_per_row = 12;
  v.model.SetSettings(s);
  EXPECT_EQ(Narrow(v.model.HeaderText()), "             00010203 04050607 08091011  012345678901");
}

TEST(RowText, SelectionAndAttributeMask) {
  View v(64);
  v.doc.attrs.assign(64, 0);
  v.doc.attrs[3] = kLayerInserted | kLayerSelection;  // the source's bit 0 is not the selection
  v.doc.attrs[5] = kLayerOverwritten | 0x20;
  v.model.Select(4 * 8 + 4, 6 * 8);
  RowData row;
  v.model.FetchRow(0, &row);
  EXPECT_EQ(row.count, 16);
  EXPECT_EQ(row.mask[3], kLayerInserted);
  EXPECT_EQ(row.mask[4], kLayerSelection);
  EXPECT_EQ(row.mask[5], kLayerSelection | kLayerOverwritten);
  EXPECT_EQ(row.border[4], RowData::kBorderFirst);
  EXPECT_EQ(row.border[5], RowData::kBorderLast);
  EXPECT_EQ(row.mask[6], 0);
}

TEST(Scrolling, LayoutRangesAndScrollBars) {
  View v(1000);  // 63 rows of 16
  EXPECT_EQ(v.model.total_rows(), 63u);
  EXPECT_EQ(v.model.visible_rows(), kVisibleRows);
  EXPECT_EQ(v.model.scroll_range(), 63u + 3 * 10 / 4);
  ScrollBarInfo bar = v.model.VerticalBar();
  EXPECT_TRUE(bar.shown);
  EXPECT_EQ(bar.maximum, 63 + 7 - 10);
  EXPECT_EQ(bar.page, 10);
  // The last row can go three quarters of a page up from the bottom.
  v.model.ScrollToRow(1000);
  EXPECT_EQ(v.model.first_row(), 60u);
  ASSERT_EQ(v.owner.first_row_changes.size(), 1u);
  EXPECT_EQ(v.owner.first_row_changes[0], (std::pair<uint64_t, uint64_t>{0, 60}));
  // A popup view scrolls two rows past the end.
  View p(1000, View::Settings16(), true);
  p.model.ScrollToRow(1000);
  EXPECT_EQ(p.model.first_row(), 63u + 2 - 10);
  // An empty document has no rows and no vertical bar.
  View e(0);
  EXPECT_EQ(e.model.total_rows(), 0u);
  EXPECT_FALSE(e.model.VerticalBar().shown);
  EXPECT_FALSE(e.model.HorizontalBar().shown);
  // A narrow window needs the horizontal bar; its offset is clamped.
  v.model.Resize(300, kHeight);
  ScrollBarInfo h = v.model.HorizontalBar();
  EXPECT_TRUE(h.shown);
  EXPECT_EQ(h.maximum, v.model.geometry().total_width - 300);
  v.model.ScrollHorizontalTo(100000);
  EXPECT_EQ(v.model.h_offset(), h.maximum);
  v.model.Resize(2000, kHeight);
  EXPECT_EQ(v.model.h_offset(), 0);
}

TEST(Scrolling, WheelLinesAndPages) {
  View v(100000);
  v.model.Wheel(-120, false);
  EXPECT_EQ(v.model.first_row(), 3u);
  v.model.Wheel(-240, false);
  EXPECT_EQ(v.model.first_row(), 9u);
  v.model.Wheel(120, false);
  EXPECT_EQ(v.model.first_row(), 6u);
  v.model.Wheel(-120, true);
  EXPECT_EQ(v.model.first_row(), 16u);
  v.model.Wheel(120, true);
  EXPECT_EQ(v.model.first_row(), 6u);
  v.model.Wheel(120, true);
  EXPECT_EQ(v.model.first_row(), 0u);
  v.model.ScrollPages(1);
  EXPECT_EQ(v.model.first_row(), 5u);
  v.model.ScrollLines(-1);
  EXPECT_EQ(v.model.first_row(), 4u);
}

TEST(Scrolling, OneTebibyteOverTheMappedBar) {
  const uint64_t size = uint64_t{1} << 40;
  GeneratedDocument doc(size);
  HexViewModel m;
  ViewSettings s;  // 32 bytes per row
  m.SetSettings(s);
  m.SetMetrics(kMetrics);
  m.AttachDocument(&doc, nullptr);
  m.Resize(2000, kHeight);
  const uint64_t rows = size / 32;
  EXPECT_EQ(m.total_rows(), rows);
  EXPECT_EQ(m.scroll_range(), rows + 7);
  ScrollBarInfo bar = m.VerticalBar();
  EXPECT_EQ(bar.maximum, (1 << 30) - kVisibleRows);
  EXPECT_EQ(bar.value, 0);
  // Dragging the thumb to the end shows the last rows.
  m.ThumbTrack(bar.maximum);
  EXPECT_EQ(m.first_row(), rows + 7 - kVisibleRows);
  EXPECT_EQ(m.VerticalBar().value, bar.maximum);
  EXPECT_EQ(Narrow(m.RowText(rows - 1)).substr(0, 13), " 0FFFFFFFFE0 ");
  // The mapping is monotonic, reaches both ends and keeps the thumb in step.
  uint64_t last = 0;
  for (int value = 0; value <= bar.maximum; value += bar.maximum / 97) {
    m.ThumbTrack(value);
    EXPECT_GE(m.first_row(), last);
    last = m.first_row();
    EXPECT_EQ(m.VerticalBar().value, value) << value;
  }
  m.ThumbTrack(0);
  EXPECT_EQ(m.first_row(), 0u);
  // Line and page scrolling move whole rows in 64-bit arithmetic.
  m.ScrollToRow(rows - 100);
  m.ScrollLines(1);
  EXPECT_EQ(m.first_row(), rows - 99);
  m.KeyDown({kKeyEnd, true, false});
  EXPECT_EQ(m.caret(), size * 8);
  EXPECT_EQ(m.first_row(), rows - kVisibleRows + 1);
}

// Key sequences: tokens separated by spaces.  "^" is Ctrl, "+" Shift;
// L R U D PU PD H E T INS BS DEL are keys, 'c types the character c and
// #HH types the character with that hex code.
void Play(HexViewModel& m, const std::string& keys) {
  std::istringstream in(keys);
  std::string token;
  while (in >> token) {
    bool ctrl = false, shift = false;
    size_t i = 0;
    for (; i < token.size() && (token[i] == '^' || token[i] == '+'); ++i)
      (token[i] == '^' ? ctrl : shift) = true;
    std::string t = token.substr(i);
    if (t[0] == '\'') {
      m.Character(static_cast<unsigned char>(t[1]), ctrl, shift);
      continue;
    }
    if (t[0] == '#') {
      m.Character(static_cast<char32_t>(std::stoi(t.substr(1), nullptr, 16)), ctrl, shift);
      continue;
    }
    static const std::pair<const char*, uint16_t> kKeys[] = {
        {"L", kKeyLeft},    {"R", kKeyRight},     {"U", kKeyUp},    {"D", kKeyDown},
        {"PU", kKeyPageUp}, {"PD", kKeyPageDown}, {"H", kKeyHome},  {"E", kKeyEnd},
        {"T", kKeyTab},     {"INS", kKeyInsert},  {"BS", kKeyBack}, {"DEL", kKeyDelete},
    };
    uint16_t code = 0;
    for (auto& [name, k] : kKeys)
      if (t == name) code = k;
    ASSERT_NE(code, 0) << token;
    m.KeyDown({code, ctrl, shift});
  }
}

TEST(Keys, NavigationAndSelectionTable) {
  struct Row {
    const char* name;
    bool binary;
    Pane pane;
    uint64_t caret;
    const char* keys;
    uint64_t caret_after;
    uint64_t sel_start, sel_end;  // equal: empty selection at the caret
    Pane pane_after;
  };
  const uint64_t kEnd = 1000 * 8;
  const Row rows[] = {
      {"left in hex: one digit", false, Pane::kHex, 800, "L", 796, 796, 796, Pane::kHex},
      {"left in characters: one byte", false, Pane::kChars, 800, "L", 792, 792, 792, Pane::kChars},
      {"right in binary: one bit", true, Pane::kBinary, 800, "R", 801, 801, 801, Pane::kBinary},
      {"left at the start is clamped", false, Pane::kHex, 0, "L", 0, 0, 0, Pane::kHex},
      {"right at the end is clamped", false, Pane::kHex, kEnd, "R", kEnd, kEnd, kEnd, Pane::kHex},
      {"ctrl+left at a group start: a whole group", false, Pane::kHex, 104 * 8, "^L", 100 * 8, 800,
       800, Pane::kHex},
      {"ctrl+left inside a group: its start", false, Pane::kHex, 106 * 8 + 4, "^L", 104 * 8, 832,
       832, Pane::kHex},
      {"ctrl+right: the next group", false, Pane::kHex, 105 * 8, "^R", 108 * 8, 864, 864,
       Pane::kHex},
      {"ctrl+left in binary: multiple of 4", true, Pane::kBinary, 803, "^L", 800, 800, 800,
       Pane::kBinary},
      {"ctrl+left in binary on a multiple", true, Pane::kBinary, 800, "^L", 796, 796, 796,
       Pane::kBinary},
      {"ctrl+right in binary", true, Pane::kBinary, 801, "^R", 804, 804, 804, Pane::kBinary},
      {"ctrl+right in characters", false, Pane::kChars, 800, "^R", 808, 808, 808, Pane::kChars},
      {"shift+right from mid byte selects its end", false, Pane::kHex, 44, "+R", 48, 44, 48,
       Pane::kHex},
      {"shift+right twice rounds up", false, Pane::kHex, 44, "+R +R", 56, 44, 56, Pane::kHex},
      // Shift moves in the hex column by whole bytes: every press extends.
      {"shift+right from a byte start: one byte a press", false, Pane::kHex, 40, "+R +R +R", 64, 40,
       64, Pane::kHex},
      {"shift+left shrinks by whole bytes", false, Pane::kHex, 40, "+R +R +R +L", 56, 40, 56,
       Pane::kHex},
      {"shift+left from a byte start: one byte a press", false, Pane::kHex, 80, "+L +L", 64, 64, 80,
       Pane::kHex},
      {"shift+left rounds down", false, Pane::kHex, 44, "+L", 40, 40, 44, Pane::kHex},
      {"shift in characters: whole bytes", false, Pane::kChars, 80, "+R +R +L", 88, 80, 88,
       Pane::kChars},
      {"shift+down selects a row", false, Pane::kHex, 0, "+D", 128, 0, 128, Pane::kHex},
      {"ctrl+right collapses", false, Pane::kHex, 44, "+R +R ^R", 56, 56, 56, Pane::kHex},
      {"ctrl+left collapses", false, Pane::kHex, 44, "+R +R ^L", 56, 56, 56, Pane::kHex},
      {"an unshifted move collapses", false, Pane::kHex, 44, "+R R", 52, 52, 52, Pane::kHex},
      {"up on the first row is not made", false, Pane::kHex, 40, "U", 40, 40, 40, Pane::kHex},
      {"up one row", false, Pane::kHex, 160, "U", 32, 32, 32, Pane::kHex},
      {"down one row", false, Pane::kHex, 32, "D", 160, 160, 160, Pane::kHex},
      {"home: row start", false, Pane::kHex, 20 * 8 + 4, "H", 128, 128, 128, Pane::kHex},
      {"end: past the row's last byte", false, Pane::kHex, 20 * 8 + 4, "E", 256, 256, 256,
       Pane::kHex},
      {"ctrl+home and ctrl+end", false, Pane::kHex, 4000, "^H", 0, 0, 0, Pane::kHex},
      {"ctrl+end", false, Pane::kHex, 4000, "^E", kEnd, kEnd, kEnd, Pane::kHex},
      {"end on the last row stops at the end", false, Pane::kHex, 995 * 8, "E", kEnd, kEnd, kEnd,
       Pane::kHex},
      {"page up then page down: one row above", false, Pane::kHex, 4000, "PU PD", 4000 - 128, 3872,
       3872, Pane::kHex},
      {"page up is clamped", false, Pane::kHex, 200, "PU", 0, 0, 0, Pane::kHex},
      {"page down is clamped", false, Pane::kHex, 7900, "PD", kEnd, kEnd, kEnd, Pane::kHex},
      {"ctrl+up leaves the caret", false, Pane::kHex, 4000, "^U ^D ^PD ^PU", 4000, 4000, 4000,
       Pane::kHex},
      {"tab without binary: hex to characters", false, Pane::kHex, 44, "T", 40, 40, 40,
       Pane::kChars},
      {"tab without binary alternates", false, Pane::kHex, 40, "T T", 40, 40, 40, Pane::kHex},
      {"tab with binary cycles", true, Pane::kBinary, 43, "T", 40, 40, 40, Pane::kHex},
      {"tab with binary: three steps round", true, Pane::kBinary, 40, "T T T", 40, 40, 40,
       Pane::kBinary},
      {"shift+tab does not change pane", false, Pane::kHex, 40, "+T", 40, 40, 40, Pane::kHex},
  };
  for (const Row& r : rows) {
    ViewSettings s = View::Settings16();
    s.binary_column = r.binary;
    s.bytes_per_row_bin = 16;
    View v(1000, s);
    v.model.SetPane(r.pane);
    v.model.SetCaret(r.caret);
    Play(v.model, r.keys);
    EXPECT_EQ(v.model.caret(), r.caret_after) << r.name;
    EXPECT_EQ(v.model.selection_start(), r.sel_start) << r.name;
    EXPECT_EQ(v.model.selection_end(), r.sel_end) << r.name;
    EXPECT_EQ(v.model.pane(), r.pane_after) << r.name;
    EXPECT_EQ(v.doc.bytes.size(), 1000u) << r.name;
    // The caret stays in sight after every move.
    uint64_t row = v.model.RowOfBit(v.model.caret());
    EXPECT_GE(row, v.model.first_row()) << r.name;
    EXPECT_LT(row, v.model.first_row() + kVisibleRows) << r.name;
  }
}

TEST(Keys, ScrollingKeysKeepTheCaret) {
  View v(1000);
  v.model.SetCaret(995 * 8);  // last row
  uint64_t first = v.model.first_row();
  Play(v.model, "D");  // the last row scrolls instead of moving
  EXPECT_EQ(v.model.caret(), 995u * 8);
  EXPECT_EQ(v.model.first_row(), first + 1);
  v.model.SetCaret(1000 * 8);
  first = v.model.first_row();
  Play(v.model, "PD");  // at the highest position page down scrolls
  EXPECT_EQ(v.model.caret(), 8000u);
  EXPECT_EQ(v.model.first_row(), std::min<uint64_t>(first + 8, v.model.max_first_row()));
  v.model.ScrollToRow(30);
  Play(v.model, "^U");
  EXPECT_EQ(v.model.first_row(), 29u);
  Play(v.model, "^PD");
  EXPECT_EQ(v.model.first_row(), 38u);
  Play(v.model, "^PU");
  EXPECT_EQ(v.model.first_row(), 29u);
  EXPECT_EQ(v.model.caret(), 8000u);
  // Hiding the binary column moves a caret in it to the hex column.
  ViewSettings s = View::Settings16();
  s.binary_column = true;
  v.model.SetSettings(s);
  v.model.SetPane(Pane::kBinary);
  v.model.SetCaret(43);
  s.binary_column = false;
  v.model.SetSettings(s);
  EXPECT_EQ(v.model.pane(), Pane::kHex);
  EXPECT_EQ(v.model.caret(), 40u);
  // Insert toggles the mode and tells the owner; not with Ctrl or Shift.
  Play(v.model, "INS ^INS +INS");
  EXPECT_TRUE(v.model.insert_mode());
  ASSERT_EQ(v.owner.insert_modes.size(), 1u);
  EXPECT_TRUE(v.owner.insert_modes[0]);
  EXPECT_EQ(v.owner.caret_moves, 0);  // scrolling and settings are no caret moves
  Play(v.model, "L");
  EXPECT_EQ(v.owner.caret_moves, 1);
  EXPECT_GT(v.doc.end_runs, 0);  // a navigation move ends the typing run
}

TEST(Keys, PageKeysMoveTheCaretAndTheViewFollows) {
  // Without Ctrl the page keys move only the caret; the view scrolls just
  // far enough to show it.  With Ctrl they scroll and the caret stays.
  struct Row {
    const char* name;
    uint64_t first_row, caret_row;
    const char* keys;
    uint64_t caret_row_after, first_row_after;
  } rows[] = {
      {"page down inside the window", 20, 20, "PD", 28, 20},
      {"page down past the window", 20, 25, "PD", 33, 24},
      {"page up inside the window", 20, 29, "PU", 20, 20},
      {"page up past the window", 20, 25, "PU", 16, 16},
      {"ctrl+page down", 20, 25, "^PD", 25, 29},
      {"ctrl+page up", 20, 25, "^PU", 25, 11},
  };
  for (const Row& r : rows) {
    View v(1000);
    v.model.ScrollToRow(r.first_row);
    v.model.SetCaret(r.caret_row * 128);
    ASSERT_EQ(v.model.first_row(), r.first_row) << r.name;
    Play(v.model, r.keys);
    EXPECT_EQ(v.model.caret(), r.caret_row_after * 128) << r.name;
    EXPECT_EQ(v.model.first_row(), r.first_row_after) << r.name;
  }
}

TEST(Keys, TypingTable) {
  struct Row {
    const char* name;
    Pane pane;
    bool binary;
    uint64_t caret;
    const char* keys;
    uint64_t caret_after;
    size_t size_after;
    uint64_t check_at;
    std::vector<uint8_t> bytes;  // expected at check_at
    int beeps, error_beeps;
  };
  const Row rows[] = {
      {"hex overwrite", Pane::kHex, false, 0, "'4 '1", 8, 100, 0, {0x41, 0x01}, 0, 0},
      {"hex overwrite from the low digit",
       Pane::kHex,
       false,
       12,
       "'f 'E",
       20,
       100,
       1,
       {0x0F, 0xE2},
       0,
       0},
      {"hex insert", Pane::kHex, false, 0, "INS '4 '1", 8, 101, 0, {0x41, 0x00, 0x01}, 0, 0},
      {"characters overwrite",
       Pane::kChars,
       false,
       16,
       "'H 'i",
       32,
       100,
       1,
       {1, 'H', 'i', 4},
       0,
       0},
      {"characters insert", Pane::kChars, false, 8, "INS 'x", 16, 101, 0, {0, 'x', 1}, 0, 0},
      {"binary overwrite",
       Pane::kBinary,
       true,
       0,
       "'1 '1 '1 '1 '0 '0 '0 '0",
       8,
       100,
       0,
       {0xF0, 1},
       0,
       0},
      {"delete key", Pane::kHex, false, 8, "DEL", 8, 99, 0, {0, 2}, 0, 0},
      {"delete key mid byte beeps", Pane::kHex, false, 12, "DEL", 12, 100, 0, {0, 1}, 0, 1},
      {"delete at the end beeps", Pane::kHex, false, 800, "DEL", 800, 100, 98, {98, 99}, 0, 1},
      {"backspace", Pane::kHex, false, 16, "BS", 8, 99, 0, {0, 2}, 0, 0},
      {"backspace mid byte beeps", Pane::kHex, false, 12, "BS", 12, 100, 0, {0, 1}, 0, 1},
      {"backspace at the start beeps", Pane::kHex, false, 0, "BS", 0, 100, 0, {0, 1}, 0, 1},
      {"delete the selection", Pane::kHex, false, 8, "+R +R +R +R DEL", 8, 96, 0, {0, 5}, 0, 0},
      {"backspace the selection", Pane::kHex, false, 8, "+R BS", 8, 99, 0, {0, 2}, 0, 0},
      {"a letter in the hex column beeps", Pane::kHex, false, 0, "'G", 0, 100, 0, {0}, 1, 0},
      {"a digit in binary beeps", Pane::kBinary, true, 0, "'2", 0, 100, 0, {0}, 1, 0},
      {"a control in characters beeps", Pane::kChars, false, 0, "#07", 0, 100, 0, {0}, 1, 0},
      {"shift+tab types a tab", Pane::kChars, false, 0, "+T +#09", 8, 100, 0, {9, 1}, 0, 0},
      {"shift+enter types a return", Pane::kChars, false, 0, "+#0D", 8, 100, 0, {0x0D, 1}, 0, 0},
      {"enter, tab, escape type nothing",
       Pane::kChars,
       false,
       0,
       "#0D #09 #1B #08",
       0,
       100,
       0,
       {0, 1},
       0,
       0},
      {"ctrl types nothing", Pane::kChars, false, 0, "^'a", 0, 100, 0, {0}, 0, 0},
      {"appending in hex",
       Pane::kHex,
       false,
       800,
       "'A 'B 'C",
       812,
       102,
       99,
       {99, 0xAB, 0xC0},
       0,
       0},
      {"appending characters", Pane::kChars, false, 800, "'z", 808, 101, 99, {99, 'z'}, 0, 0},
  };
  for (const Row& r : rows) {
    ViewSettings s = View::Settings16();
    s.binary_column = r.binary;
    s.bytes_per_row_bin = 16;
    View v(100, s);
    v.model.SetPane(r.pane);
    v.model.SetCaret(r.caret);
    Play(v.model, r.keys);
    EXPECT_EQ(v.model.caret(), r.caret_after) << r.name;
    EXPECT_EQ(v.doc.bytes.size(), r.size_after) << r.name;
    std::vector<uint8_t> got(v.doc.bytes.begin() + static_cast<long>(r.check_at),
                             v.doc.bytes.begin() + static_cast<long>(r.check_at + r.bytes.size()));
    EXPECT_EQ(got, r.bytes) << r.name;
    EXPECT_EQ(v.owner.beeps, r.beeps) << r.name;
    EXPECT_EQ(v.owner.error_beeps, r.error_beeps) << r.name;
    EXPECT_FALSE(v.model.has_selection()) << r.name;
  }
}

TEST(Keys, RefusedTyping) {
  // A popup view refuses typing at the end; a read-only document takes none.
  View p(100, View::Settings16(), true);
  p.model.SetCaret(800);
  Play(p.model, "'1");
  EXPECT_EQ(p.owner.error_beeps, 1);
  EXPECT_EQ(p.doc.bytes.size(), 100u);
  // The refusal at the end comes before the column's own check.
  Play(p.model, "'G");
  EXPECT_EQ(p.owner.error_beeps, 2);
  EXPECT_EQ(p.owner.beeps, 0);
  View r(100);
  r.owner.read_only = true;
  Play(r.model, "'1 '2");
  EXPECT_EQ(r.doc.bytes[0], 0);
  EXPECT_EQ(r.owner.beeps + r.owner.error_beeps, 0);
  // A store that refuses the edit gives the error beep and leaves the bytes.
  View f(100);
  f.doc.read_only = true;
  Play(f.model, "'1 DEL");
  EXPECT_EQ(f.owner.error_beeps, 2);
  EXPECT_EQ(f.doc.bytes[0], 0);
  EXPECT_EQ(f.model.caret(), 0u);
}

TEST(Mouse, ClicksDragsAndRows) {
  View v(1000);
  const Geometry& g = v.model.geometry();
  const int row_y = [](int row) { return 20 + 16 * row + 8; }(0);
  // A click on the second digit of byte 5 of row 2 (the gap after group 1 is one cell).
  int x = g.HexByteX(5) + 8 + 3;
  v.model.MouseDown(x, row_y + 32, MouseButton::kLeft, false, false);
  v.model.MouseUp(x, row_y + 32, MouseButton::kLeft, false, false);
  EXPECT_EQ(v.model.caret(), (2u * 16 + 5) * 8 + 4);
  EXPECT_EQ(v.model.pane(), Pane::kHex);
  EXPECT_FALSE(v.model.has_selection());
  // Drag from byte 1 to byte 3 of row 0 selects bytes 1..3.
  v.model.MouseDown(g.HexByteX(1) + 1, row_y, MouseButton::kLeft, false, false);
  v.model.MouseMove(g.HexByteX(3) + 1, row_y, false, false);
  v.model.MouseUp(g.HexByteX(3) + 1, row_y, MouseButton::kLeft, false, false);
  EXPECT_EQ(v.model.selected_first_byte(), 1u);
  EXPECT_EQ(v.model.selected_end_byte(), 4u);
  // Shift+click in the character column extends it.
  v.model.MouseDown(g.CharByteX(9) + 1, row_y, MouseButton::kLeft, false, true);
  v.model.MouseUp(g.CharByteX(9) + 1, row_y, MouseButton::kLeft, false, true);
  EXPECT_EQ(v.model.pane(), Pane::kChars);
  EXPECT_EQ(v.model.selected_first_byte(), 1u);
  EXPECT_EQ(v.model.selected_end_byte(), 10u);
  // A press in the address column selects the row; shift extends by rows.
  v.model.MouseDown(10, row_y + 16, MouseButton::kLeft, false, false);
  v.model.MouseUp(10, row_y + 16, MouseButton::kLeft, false, false);
  EXPECT_EQ(v.model.selection_start(), 128u);
  EXPECT_EQ(v.model.selection_end(), 256u);
  v.model.MouseDown(10, row_y + 48, MouseButton::kLeft, false, true);
  v.model.MouseUp(10, row_y + 48, MouseButton::kLeft, false, true);
  EXPECT_EQ(v.model.selection_start(), 128u);
  EXPECT_EQ(v.model.selection_end(), 4u * 128);
  // Double click selects the byte.
  v.model.DoubleClick(g.HexByteX(7) + 1, row_y);
  EXPECT_EQ(v.model.selection_start(), 56u);
  EXPECT_EQ(v.model.selection_end(), 64u);
  // Dragging the selection elsewhere tells the owner; Ctrl copies.
  // While dragging, the drop marker follows the target; none over the
  // selection itself, none after the drop.
  v.model.MouseDown(g.HexByteX(7) + 1, row_y, MouseButton::kLeft, false, false);
  EXPECT_EQ(v.model.drop_target(), std::nullopt);
  v.model.MouseMove(g.HexByteX(20 % 16) + 1, row_y + 16, false, false);
  EXPECT_EQ(v.model.drop_target(), std::optional<uint64_t>(20));
  v.model.MouseMove(g.HexByteX(7) + 1, row_y, false, false);
  EXPECT_EQ(v.model.drop_target(), std::nullopt);
  v.model.MouseMove(g.HexByteX(12) + 1, row_y, false, false);
  EXPECT_EQ(v.model.drop_target(), std::optional<uint64_t>(12));
  v.model.MouseUp(g.HexByteX(12) + 1, row_y, MouseButton::kLeft, true, false);
  EXPECT_EQ(v.model.drop_target(), std::nullopt);
  ASSERT_EQ(v.owner.drops.size(), 1u);
  EXPECT_EQ(v.owner.drops[0].start, 7u);
  EXPECT_EQ(v.owner.drops[0].end, 8u);
  EXPECT_EQ(v.owner.drops[0].target, 12u);
  EXPECT_TRUE(v.owner.drops[0].copy);
  EXPECT_EQ(v.model.CursorAt(g.HexByteX(2), row_y), CursorShape::kIBeam);
  EXPECT_EQ(v.model.CursorAt(g.hex.right, row_y), CursorShape::kSizeHorizontal);
}

TEST(Mouse, ShiftPressOnAddressesExtendsFromTheAnchor) {
  // With an empty selection the anchor is the caret: Shift+press on a row
  // address selects whole rows from the caret's row.
  View v(1000);
  const int y = 20 + 16 * 5 + 8;   // row 5
  v.model.SetCaret(2 * 128 + 40);  // row 2
  v.model.MouseDown(10, y, MouseButton::kLeft, false, true);
  v.model.MouseUp(10, y, MouseButton::kLeft, false, true);
  EXPECT_EQ(v.model.selection_start(), 2u * 128);
  EXPECT_EQ(v.model.selection_end(), 6u * 128);
  // Upwards from the caret's row.
  v.model.SetCaret(7 * 128 + 8);
  v.model.MouseDown(10, 20 + 16 * 3 + 8, MouseButton::kLeft, false, true);
  v.model.MouseUp(10, 20 + 16 * 3 + 8, MouseButton::kLeft, false, true);
  EXPECT_EQ(v.model.selection_start(), 3u * 128);
  EXPECT_EQ(v.model.selection_end(), 8u * 128);
}

TEST(Mouse, EdgeDragHeaderButtonAndMenus) {
  View v(1000);
  Geometry g = v.model.geometry();
  const int y = 30;
  // Dragging the hex column's edge left by 3 * 2 cells + one gap gives 13 bytes per row.
  v.model.MouseDown(g.hex.right, y, MouseButton::kLeft, false, false);
  v.model.MouseMove(g.hex.right - 8 * 7, y, false, false);
  EXPECT_EQ(v.model.bytes_per_row(), 13);
  v.model.MouseMove(0, y, false, false);
  EXPECT_EQ(v.model.bytes_per_row(), 4);  // never below 4
  v.model.CaptureLost();                  // a cancelled drag restores the start
  EXPECT_EQ(v.model.bytes_per_row(), 16);
  EXPECT_EQ(v.owner.stores, 0);
  v.model.MouseDown(g.chars.right, y, MouseButton::kLeft, false, false);
  v.model.MouseMove(g.chars.right + 8 * 4 * 3, y, false, false);
  v.model.MouseUp(g.chars.right + 8 * 4 * 3, y, MouseButton::kLeft, false, false);
  EXPECT_EQ(v.owner.stores, 1);
  EXPECT_EQ(v.owner.stored.bytes_per_row, v.model.bytes_per_row());
  EXPECT_GT(v.model.bytes_per_row(), 16);
  // The binary-column button in the header toggles when released over itself.
  v.model.MouseDown(5, 5, MouseButton::kLeft, false, false);
  v.model.MouseUp(5, 5, MouseButton::kLeft, false, false);
  EXPECT_TRUE(v.model.settings().binary_column);
  EXPECT_TRUE(v.owner.stored.binary_column);
  v.model.MouseDown(5, 5, MouseButton::kLeft, false, false);
  v.model.MouseUp(200, 5, MouseButton::kLeft, false, false);  // released elsewhere
  EXPECT_TRUE(v.model.settings().binary_column);
  // Context menus by area.
  g = v.model.geometry();
  v.model.MouseUp(g.HexByteX(1), y, MouseButton::kRight, false, false);
  v.model.MouseUp(5, 5, MouseButton::kRight, false, false);
  v.model.MouseUp(g.HexByteX(1), 5, MouseButton::kRight, false, false);
  v.model.MouseUp(g.BinaryByteX(1), 5, MouseButton::kRight, false, false);
  v.model.MouseUp(g.CharByteX(1), 5, MouseButton::kRight, false, false);
  EXPECT_TRUE(v.model.MouseUp(5, y, MouseButton::kRight, false, false).show_view_menu);
  using P = std::pair<MenuArea, int>;
  std::vector<P> expected = {{MenuArea::kData, 0},         {MenuArea::kAddressHeader, 0},
                             {MenuArea::kColumnHeader, 0}, {MenuArea::kColumnHeader, 1},
                             {MenuArea::kColumnHeader, 2}, {MenuArea::kAddressColumn, 0}};
  EXPECT_EQ(v.owner.menus, expected);
}

TEST(ViewMenu, OrderAndCommands) {
  View v(100);
  std::vector<MenuItem> menu = v.model.ViewMenu();
  std::vector<std::string> keys;
  for (const MenuItem& m : menu)
    keys.push_back(m.kind == MenuItem::kSeparator    ? "-"
                   : m.kind == MenuItem::kEndSubmenu ? ">"
                                                     : m.key);
  std::vector<std::string> head(keys.begin(), keys.begin() + 12);
  EXPECT_EQ(head, (std::vector<std::string>{
                      "mitem_Goto_Node", "-", "mitem_Show_Binary_Column",
                      "mitem_Show_Hex_LowerCase", "-", "mitem_Show_Address_as_Hex",
                      "mitem_Show_Address_as_Decimal", "mitem_Show_Address_as_Line_Number", "-",
                      "mitem_Bytes_per_Row", "mitem_Bytes_per_Group", "mitem_1_byte_per_group"}));
  auto at = std::find(keys.begin(), keys.end(), "mitem_Character_Set");
  ASSERT_NE(at, keys.end());
  EXPECT_EQ(*(at + 1), "cs_ascii");
  EXPECT_EQ(*(at + 6), "cs_ucs2_le");
  EXPECT_EQ(*(at + 8), "cs_ANSI");
  EXPECT_EQ(*(at + 9), "cs_1250");
  v.model.ExecuteViewCommand(kCmdGroupBase + 8);
  v.model.ExecuteViewCommand(kCmdCharsetBase + 6);
  v.model.ExecuteViewCommand(kCmdAddressDecimal);
  v.model.ExecuteViewCommand(kCmdToggleLowerCase);
  EXPECT_EQ(v.owner.stored.bytes_per_group, 8);
  EXPECT_EQ(v.owner.stored.character_set, 6u);
  EXPECT_EQ(v.owner.stored.address_format, AddressFormat::kDecimal);
  EXPECT_TRUE(v.owner.stored.lower_case);
  for (const MenuItem& m : v.model.ViewMenu()) {
    if (m.command == kCmdCharsetBase + 6) {
      EXPECT_TRUE(m.checked);
    }
  }
}

}  // namespace
}  // namespace bl::hexview

namespace bl::hexview {
namespace {

TEST(Clipboard, HexTextForm) {
  struct Row {
    std::vector<uint8_t> bytes;
    int per_line;
    const char* text;
  } rows[] = {
      {{}, 16, ""},
      {{0x00, 0xAB}, 16, "00 AB\n"},
      {{0, 1, 2, 3}, 2, "00 01\n02 03\n"},
      {{0, 1, 0xFE}, 2, "00 01\nFE\n"},
      {{0x7F}, 0, "7F\n"},
  };
  for (const Row& r : rows) {
    std::string t = HexText(r.bytes, r.per_line);
    EXPECT_EQ(t, r.text);
    EXPECT_EQ(t.size(), 3 * r.bytes.size());
  }
}

TEST(Clipboard, SelectedBytesAndPaste) {
  View v(64);
  v.model.Select(4 * 8 + 4, 7 * 8);  // touches bytes 4..6
  EXPECT_EQ(v.model.SelectedBytes(), (std::vector<uint8_t>{4, 5, 6}));
  const uint8_t two[] = {0xAA, 0xBB};
  // In place of the selection.
  ASSERT_TRUE(v.model.PasteBytes(two, 2));
  EXPECT_EQ(v.doc.bytes.size(), 63u);
  EXPECT_EQ(std::vector<uint8_t>(v.doc.bytes.begin() + 3, v.doc.bytes.begin() + 7),
            (std::vector<uint8_t>{3, 0xAA, 0xBB, 7}));
  EXPECT_EQ(v.model.caret(), 6u * 8);
  // Overwrite at the caret, then insert.
  ASSERT_TRUE(v.model.PasteBytes(two, 2));
  EXPECT_EQ(v.doc.bytes[6], 0xAA);
  EXPECT_EQ(v.doc.bytes.size(), 63u);
  v.model.SetInsertMode(true);
  ASSERT_TRUE(v.model.PasteBytes(two, 2));
  EXPECT_EQ(v.doc.bytes.size(), 65u);
  EXPECT_EQ(v.model.caret(), 10u * 8);
  // Past the end in overwrite mode the paste appends.
  v.model.SetInsertMode(false);
  v.model.KeyDown({kKeyEnd, true, false});
  ASSERT_TRUE(v.model.PasteBytes(two, 2));
  EXPECT_EQ(v.doc.bytes.size(), 67u);
  // Nothing to paste, or a read-only document: the error beep.
  EXPECT_FALSE(v.model.PasteBytes(two, 0));
  v.owner.read_only = true;
  EXPECT_FALSE(v.model.PasteBytes(two, 2));
  EXPECT_EQ(v.owner.error_beeps, 2);
  v.model.SelectAll();
  EXPECT_EQ(v.model.SelectedBytes().size(), 67u);
}

// A copy answers the bytes, or tells the owner why there are none: no
// selection beeps, more than 32 MiB is too large, a read that raises
// passes its message on.
TEST(Clipboard, CopySelectionTellsTheOwnerWhy) {
  View v(64);
  std::vector<uint8_t> bytes;
  EXPECT_FALSE(v.model.CopySelection(&bytes));
  EXPECT_EQ(v.owner.beeps, 1);
  v.model.Select(8, 24);
  ASSERT_TRUE(v.model.CopySelection(&bytes));
  EXPECT_EQ(bytes, (std::vector<uint8_t>{1, 2}));

  GeneratedDocument big(HexViewModel::kMaxCopyBytes + 1);
  v.model.AttachDocument(&big, nullptr);
  v.model.SelectAll();
  EXPECT_FALSE(v.model.CopySelection(&bytes));
  EXPECT_EQ(v.owner.copies_too_large, 1);
  v.model.Select(0, HexViewModel::kMaxCopyBytes * 8);
  ASSERT_TRUE(v.model.CopySelection(&bytes));
  EXPECT_EQ(bytes.size(), HexViewModel::kMaxCopyBytes);

  struct Unreadable : GeneratedDocument {
    Unreadable() : GeneratedDocument(100) {}
    void ReadBytes(uint64_t, uint8_t*, uint64_t) override { Raise("Cannot read sector 0."); }
  } unreadable;
  v.model.AttachDocument(&unreadable, nullptr);
  v.model.Select(0, 16);
  EXPECT_FALSE(v.model.CopySelection(&bytes));
  EXPECT_EQ(v.owner.copy_failures, (std::vector<std::string>{"Cannot read sector 0."}));
  EXPECT_EQ(v.owner.beeps, 1);
}

}  // namespace
}  // namespace bl::hexview

namespace bl::hexview {
namespace {

struct RecordingDisplay : HexViewDisplay {
  int all = 0, bars = 0, carets = 0;
  std::vector<std::pair<uint64_t, uint64_t>> rows;
  std::vector<int64_t> scrolls;
  bool timer = false;
  void RepaintAll() override { ++all; }
  void RepaintRows(uint64_t a, uint64_t b) override { rows.emplace_back(a, b); }
  void RowsScrolled(int64_t d) override { scrolls.push_back(d); }
  void ScrollBarsChanged() override { ++bars; }
  void CaretChanged() override { ++carets; }
  void SetTimer(bool on) override { timer = on; }
};

TEST(Display, RepaintsOnlyTheRowsWhoseLookChanged) {
  View v(1000);
  RecordingDisplay d;
  v.model.SetDisplay(&d);
  v.model.SetCaret(16 * 8);
  d.rows.clear();
  v.model.KeyDown({kKeyDown, false, false});  // row 1 to row 2
  for (auto [a, b] : d.rows) {
    EXPECT_GE(a, 1u);
    EXPECT_LE(b, 2u);
  }
  EXPECT_GT(d.carets, 0);
  EXPECT_EQ(d.all, 0);
  d.rows.clear();
  // Typing repaints from the edit on when the size changes, else the byte's row.
  v.model.SetPane(Pane::kChars);
  v.model.Character('a', false, false);
  ASSERT_FALSE(d.rows.empty());
  EXPECT_EQ(d.rows.front(), (std::pair<uint64_t, uint64_t>{2, 2}));
  d.rows.clear();
  v.model.SetInsertMode(true);
  v.model.Character('b', false, false);
  EXPECT_EQ(d.rows.front(), (std::pair<uint64_t, uint64_t>{2, UINT64_MAX}));
  // Scrolling reports the rows moved.
  v.model.Wheel(-120, false);
  EXPECT_EQ(d.scrolls, (std::vector<int64_t>{3}));
  v.model.RefreshRange(40, 50);
  EXPECT_EQ(d.rows.back(), (std::pair<uint64_t, uint64_t>{2, 3}));
  v.model.RefreshRange(0, 0);
  EXPECT_EQ(d.all, 1);
  // A selection drag runs the timer; past the bottom it scrolls.
  const Geometry& g = v.model.geometry();
  v.model.MouseDown(g.HexByteX(0) + 1, 30, MouseButton::kLeft, false, false);
  EXPECT_TRUE(d.timer);
  uint64_t first = v.model.first_row();
  v.model.TimerTick(g.HexByteX(0) + 1, 1000);
  EXPECT_EQ(v.model.first_row(), first + 1);
  EXPECT_TRUE(v.model.has_selection());
  v.model.MouseUp(g.HexByteX(0) + 1, 1000, MouseButton::kLeft, false, false);
  EXPECT_FALSE(d.timer);
  v.model.SetDisplay(nullptr);
}

TEST(Display, PopupViewsTellTheirOwner) {
  struct Owner : testing::RecordingOwner {
    int clicks = 0;
    void PopupClicked() override { ++clicks; }
  } owner;
  testing::VectorDocument doc;
  doc.bytes.assign(100, 7);
  HexViewModel m(true);
  m.SetOwner(&owner);
  m.SetMetrics(kMetrics);
  m.AttachDocument(&doc, &doc);
  m.Resize(2000, kHeight);
  EXPECT_EQ(m.bytes_per_row(), 16);  // the popup defaults
  m.MouseDown(m.geometry().HexByteX(2), 30, MouseButton::kLeft, false, false);
  EXPECT_EQ(owner.clicks, 1);
  EXPECT_EQ(m.caret(), 16u);
  // No edge drag in a popup view.
  m.MouseUp(m.geometry().HexByteX(2), 30, MouseButton::kLeft, false, false);
  m.MouseDown(m.geometry().hex.right, 30, MouseButton::kLeft, false, false);
  m.MouseMove(m.geometry().hex.right + 200, 30, false, false);
  EXPECT_EQ(m.bytes_per_row(), 16);
}

}  // namespace
}  // namespace bl::hexview

namespace bl::hexview {
namespace {

TEST(RangeMarker, MarksAgainstAPlainScan) {
  std::mt19937 rng(99);
  for (int round = 0; round < 50; ++round) {
    std::vector<std::pair<uint64_t, uint64_t>> ranges;
    for (int i = 0; i < static_cast<int>(rng() % 12); ++i) {
      uint64_t a = rng() % 500, len = rng() % 80;
      ranges.emplace_back(a, a + len);
    }
    RangeMarker marker(kLayerBookmark);
    marker.SetRanges(ranges);
    uint64_t pos = rng() % 520;
    uint32_t count = rng() % 64;
    std::vector<uint8_t> attrs(count, 0x08), expected(count, 0x08);
    for (uint32_t i = 0; i < count; ++i)
      for (auto [a, b] : ranges)
        if (pos + i >= a && pos + i < b) expected[i] |= kLayerBookmark;
    marker.Decorate(pos, count, attrs.data());
    ASSERT_EQ(attrs, expected) << round;
    for (uint64_t p = 0; p < 600; p += 7) {
      bool in = false;
      for (auto [a, b] : ranges) in = in || (p >= a && p < b);
      ASSERT_EQ(marker.Contains(p), in) << round << " " << p;
    }
  }
}

TEST(RangeMarker, BookmarksDrawnByTheView) {
  View v(256);
  RangeMarker bookmarks(kLayerBookmark);
  bookmarks.SetRanges({{3, 5}, {20, 18}});  // an empty range is dropped
  v.model.AddDecorator(&bookmarks);
  RowData row;
  v.model.FetchRow(0, &row);
  EXPECT_EQ(row.mask[2], 0);
  EXPECT_EQ(row.mask[3], kLayerBookmark);
  EXPECT_EQ(row.mask[4], kLayerBookmark);
  EXPECT_EQ(row.mask[5], 0);
  v.model.RemoveDecorator(&bookmarks);
  v.model.FetchRow(0, &row);
  EXPECT_EQ(row.mask[3], 0);
}

}  // namespace
}  // namespace bl::hexview
