#include "hexview/charset.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/codepage.h"

namespace bl::hexview {

const std::array<CharacterSetInfo, 31> kCharacterSets = {{
    {"cs_ucs2_le", CharSetKind::kUtf16Le, 0},
    {"cs_ucs2_be", CharSetKind::kUtf16Be, 0},
    {"cs_ANSI", CharSetKind::kCodePage, 0},
    {"cs_OEM", CharSetKind::kCodePage, 0},
    {"cs_ascii", CharSetKind::kAscii, 0},
    {"cs_ANSI_CP", CharSetKind::kCodePage, 1252},
    {"cs_DOS_IBM_ASCII", CharSetKind::kCodePage, 437},
    {"cs_Macintosh", CharSetKind::kCodePage, 10000},
    {"cs_EBCDIC", CharSetKind::kCodePage, 37},
    {"cs_1250", CharSetKind::kCodePage, 1250},
    {"cs_1251", CharSetKind::kCodePage, 1251},
    {"cs_1252", CharSetKind::kCodePage, 1252},
    {"cs_1253", CharSetKind::kCodePage, 1253},
    {"cs_1254", CharSetKind::kCodePage, 1254},
    {"cs_1255", CharSetKind::kCodePage, 1255},
    {"cs_1256", CharSetKind::kCodePage, 1256},
    {"cs_1257", CharSetKind::kCodePage, 1257},
    {"cs_737", CharSetKind::kCodePage, 737},
    {"cs_775", CharSetKind::kCodePage, 775},
    {"cs_850", CharSetKind::kCodePage, 850},
    {"cs_852", CharSetKind::kCodePage, 852},
    {"cs_855", CharSetKind::kCodePage, 855},
    {"cs_857", CharSetKind::kCodePage, 857},
    {"cs_858", CharSetKind::kCodePage, 858},
    {"cs_860", CharSetKind::kCodePage, 860},
    {"cs_861", CharSetKind::kCodePage, 861},
    {"cs_862", CharSetKind::kCodePage, 862},
    {"cs_863", CharSetKind::kCodePage, 863},
    {"cs_865", CharSetKind::kCodePage, 865},
    {"cs_866", CharSetKind::kCodePage, 866},
    {"cs_869", CharSetKind::kCodePage, 869},
}};

namespace {

std::atomic<uint32_t> g_ansi{platform::kCodePageUtf8};
std::atomic<uint32_t> g_oem{437};

bool InRange(char16_t u, char16_t lo, char16_t hi) {
  return u >= lo && u <= hi;
}

// The class of a decoded character; byte is the value it came from, so that
// the glyphs that DOS pages show for control bytes count as glyphs.
CharClassId ClassOfUnit(uint8_t byte, char16_t u) {
  using C = CharClassId;
  if (u == 0) return C::kControls;
  if ((byte < 0x20 || byte == 0x7F) && u != byte) return C::kGlyphs;
  if (u < 0x80) return AsciiClass(static_cast<uint8_t>(u));
  if (u < 0xA0) return C::kControls;
  if (u < 0x100) {
    if (u == 0xAA || u == 0xB5 || u == 0xBA) return C::kOthers;
    if (u >= 0xC0 && u != 0xD7 && u != 0xF7) return C::kOthers;
    return C::kSymbols;
  }
  if (u < 0x2B0) return C::kOthers;                               // Latin extended, IPA
  if (InRange(u, 0x386, 0x3FF) && u != 0x387) return C::kOthers;  // Greek
  if (InRange(u, 0x400, 0x52F) || InRange(u, 0x531, 0x587))
    return C::kOthers;                              // Cyrillic, Armenian
  if (InRange(u, 0x5D0, 0x5EA)) return C::kOthers;  // Hebrew letters
  if (InRange(u, 0x660, 0x669) || InRange(u, 0x6F0, 0x6F9)) return C::kDigits;
  if (InRange(u, 0x620, 0x64A) || InRange(u, 0x66E, 0x6D3)) return C::kOthers;  // Arabic letters
  if (InRange(u, 0x1E00, 0x1FFF) || InRange(u, 0xFB00, 0xFDFF) || InRange(u, 0xFE70, 0xFEFF))
    return C::kOthers;
  if (InRange(u, 0x2190, 0x21FF) || InRange(u, 0x2302, 0x2302) || InRange(u, 0x2310, 0x2321) ||
      InRange(u, 0x221F, 0x221F) || InRange(u, 0x2500, 0x26FF) || u == 0x2022 || u == 0x203C)
    return C::kGlyphs;
  return C::kSymbols;
}

// UTF-8 as a class column: ASCII, then lead bytes of valid sequences are
// others and everything else (continuations, invalid leads) controls.
CharClassId Utf8Class(uint8_t b) {
  if (b < 0x80) return AsciiClass(b);
  if (b >= 0xC2 && b <= 0xF4) return CharClassId::kOthers;
  return CharClassId::kControls;
}

// Unit tables and class columns of the code pages, built on first use.  A
// class table holds five columns; column 0 of the first table is plain ASCII.
struct CodePageData {
  uint32_t code_page = 0;
  bool available = false;
  std::array<char16_t, 256> units{};
  ClassColumn column{};
};

class CodePageRegistry {
 public:
  CodePageRegistry() {
    tables_.push_back(std::make_unique<ClassTable>());
    for (int b = 0; b < 256; ++b)
      (*tables_[0])[b] = static_cast<uint16_t>(AsciiClass(static_cast<uint8_t>(b)));
    used_columns_ = 1;
  }

  ClassColumn Ascii() const { return {tables_[0].get(), 0}; }

  const CodePageData& Get(uint32_t code_page) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& d : pages_)
      if (d->code_page == code_page) return *d;
    auto d = std::make_unique<CodePageData>();
    d->code_page = code_page;
    ClassColumn column = NewColumn();
    ClassTable& table = *const_cast<ClassTable*>(column.table);
    if (code_page == platform::kCodePageUtf8) {
      d->available = platform::HasCodePage(code_page);
      for (int b = 0; b < 256; ++b) {
        d->units[b] = b < 0x80 ? static_cast<char16_t>(b) : 0;
        table[b] |= static_cast<uint16_t>(static_cast<uint16_t>(Utf8Class(static_cast<uint8_t>(b)))
                                          << column.shift);
      }
    } else {
      d->available = platform::SingleByteTable(code_page, true, d->units.data());
      for (int b = 0; b < 256; ++b) {
        CharClassId c = ClassOfUnit(static_cast<uint8_t>(b), d->units[b]);
        table[b] |= static_cast<uint16_t>(static_cast<uint16_t>(c) << column.shift);
      }
    }
    d->column = column;
    pages_.push_back(std::move(d));
    return *pages_.back();
  }

 private:
  ClassColumn NewColumn() {
    if (used_columns_ == 5) {
      tables_.push_back(std::make_unique<ClassTable>());
      used_columns_ = 0;
    }
    return {tables_.back().get(), 3 * used_columns_++};
  }

  std::mutex mutex_;
  std::vector<std::unique_ptr<ClassTable>> tables_;
  int used_columns_ = 0;
  std::vector<std::unique_ptr<CodePageData>> pages_;
};

CodePageRegistry& Registry() {
  static CodePageRegistry registry;
  return registry;
}

void DecodeUtf8(std::span<const uint8_t> bytes, std::span<CharCell> cells, ClassColumn column) {
  size_t n = bytes.size();
  std::u16string units;
  for (size_t i = 0; i < n; ++i) {
    uint8_t b = bytes[i];
    CharCell& cell = cells[i];
    cell.cls = column.ClassOf(b);
    cell.width = 1;
    if (b < 0x80) {
      cell.unit = static_cast<char16_t>(b);
    } else {
      size_t len = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2;
      cell.unit = 0;
      if (cell.cls == CharClassId::kOthers && i + len <= n &&
          platform::ConvertToUtf16(platform::kCodePageUtf8, &bytes[i], len, &units) &&
          !units.empty()) {
        cell.unit = units.size() == 1 ? units[0] : char16_t{0xFFFD};
      }
    }
    if (cell.cls == CharClassId::kControls) cell.unit = u'.';
  }
}

}  // namespace

CharClassId AsciiClass(uint8_t b) {
  using C = CharClassId;
  if (b < 0x20 || b >= 0x7F) return C::kControls;
  if (b == ' ' || (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z')) return C::kLetters;
  if (b >= '0' && b <= '9') return C::kDigits;
  return C::kSymbols;
}

void SetSystemCodePages(uint32_t ansi, uint32_t oem) {
  g_ansi = ansi;
  g_oem = oem;
}
uint32_t SystemAnsiCodePage() {
  return g_ansi;
}
uint32_t SystemOemCodePage() {
  return g_oem;
}

uint32_t CodePageOf(uint32_t set) {
  if (set >= kCharacterSets.size()) return 0;
  if (set == kAnsiSetIndex) return g_ansi;
  if (set == kOemSetIndex) return g_oem;
  return kCharacterSets[set].code_page;
}

bool IsCharacterSetAvailable(uint32_t set) {
  if (set >= kCharacterSets.size()) return false;
  if (kCharacterSets[set].kind != CharSetKind::kCodePage) return true;
  return Registry().Get(CodePageOf(set)).available;
}

ClassColumn ClassColumnOf(uint32_t set) {
  if (set >= kCharacterSets.size() || kCharacterSets[set].kind != CharSetKind::kCodePage)
    return Registry().Ascii();
  return Registry().Get(CodePageOf(set)).column;
}

void DecodeCharacters(uint32_t set, std::span<const uint8_t> bytes, std::span<CharCell> cells) {
  size_t n = bytes.size();
  CharSetKind kind = set < kCharacterSets.size() ? kCharacterSets[set].kind : CharSetKind::kAscii;
  switch (kind) {
    case CharSetKind::kUtf16Le:
    case CharSetKind::kUtf16Be: {
      bool le = kind == CharSetKind::kUtf16Le;
      for (size_t i = 0; i < n; i += 2) {
        char16_t u;
        if (i + 1 < n) {
          u = le ? static_cast<char16_t>(bytes[i] | bytes[i + 1] << 8)
                 : static_cast<char16_t>(bytes[i] << 8 | bytes[i + 1]);
        } else {
          // An odd last byte: its own value (little-endian) or the high half.
          u = le ? static_cast<char16_t>(bytes[i]) : static_cast<char16_t>(bytes[i] << 8);
        }
        CharClassId cls = u > 0xFF ? CharClassId::kOthers : AsciiClass(static_cast<uint8_t>(u));
        cells[i] = {cls == CharClassId::kControls ? u'.' : u, cls, 2};
        if (i + 1 < n) cells[i + 1] = {0, cls, 0};
      }
      return;
    }
    case CharSetKind::kAscii:
      for (size_t i = 0; i < n; ++i) {
        CharClassId cls = AsciiClass(bytes[i]);
        cells[i] = {cls == CharClassId::kControls ? u'.' : static_cast<char16_t>(bytes[i]), cls, 1};
      }
      return;
    case CharSetKind::kCodePage:
      break;
  }
  const CodePageData& page = Registry().Get(CodePageOf(set));
  if (!page.available) {  // the conversion cannot be made: the cells stay empty
    for (size_t i = 0; i < n; ++i) cells[i] = {0, CharClassId::kControls, 1};
    return;
  }
  if (page.code_page == platform::kCodePageUtf8) {
    DecodeUtf8(bytes, cells, page.column);
    return;
  }
  for (size_t i = 0; i < n; ++i) {
    CharClassId cls = page.column.ClassOf(bytes[i]);
    cells[i] = {cls == CharClassId::kControls ? u'.' : page.units[bytes[i]], cls, 1};
  }
}

}  // namespace bl::hexview
