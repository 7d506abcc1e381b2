// The 31 character sets of the character column: how a row's bytes become
// code units, and the class of each byte that picks its colour.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace bl::hexview {

// Character classes; each selects a colour slot (see colors.h).
enum class CharClassId : uint8_t {
  kControls = 0,
  kLetters = 1,
  kDigits = 2,
  kSymbols = 3,
  kGlyphs = 4,
  kOthers = 5,  // letters outside ASCII
};

enum class CharSetKind : uint8_t {
  kUtf16Le,   // pairs of bytes, low byte first
  kUtf16Be,   // pairs of bytes, high byte first
  kCodePage,  // the system's conversion of a code page
  kAscii,     // each byte widened to the code unit of the same number
};

struct CharacterSetInfo {
  const char* name_key;  // text key of the menu entry
  CharSetKind kind;
  uint32_t code_page;  // kCodePage only; 0 = the system's ANSI or OEM page
};

// Indexed by the view setting "character set".
extern const std::array<CharacterSetInfo, 31> kCharacterSets;

inline constexpr uint32_t kAnsiSetIndex = 2;  // "cs_ANSI"
inline constexpr uint32_t kOemSetIndex = 3;   // "cs_OEM"

// The code pages that "cs_ANSI" and "cs_OEM" stand for.  On this platform the
// ANSI page is UTF-8 and the OEM page 437 unless set otherwise at start-up.
void SetSystemCodePages(uint32_t ansi, uint32_t oem);
uint32_t SystemAnsiCodePage();
uint32_t SystemOemCodePage();

// The code page a set converts with (the system pages resolved), 0 for the
// UTF-16 and plain sets.
uint32_t CodePageOf(uint32_t set);
// False for a code-page set whose code page the system lacks (menu disabled).
bool IsCharacterSetAvailable(uint32_t set);

// The plain ASCII class column: 00..1F and 7F controls, space and letters
// letters, digits, the other printable ASCII symbols, 80..FF controls.
CharClassId AsciiClass(uint8_t byte);

// A class table: for each byte value a 16-bit word of five 3-bit class columns
// at shifts 0, 3, 6, 9 and 12.
using ClassTable = std::array<uint16_t, 256>;
struct ClassColumn {
  const ClassTable* table;
  int shift;
  CharClassId ClassOf(uint8_t byte) const {
    return static_cast<CharClassId>(((*table)[byte] >> shift) & 7);
  }
};
// The class column of a set (built on first use from the set's code page).
ClassColumn ClassColumnOf(uint32_t set);

// One cell of the character column, one per byte of the row.
struct CharCell {
  char16_t unit = 0;  // code unit shown, 0 for nothing
  CharClassId cls = CharClassId::kControls;
  uint8_t width = 1;  // cells covered: 2 for a UTF-16 pair's first byte, 0 for its second
};

// Decodes a row's bytes.  cells.size() must equal bytes.size().  A byte
// whose class is controls is given the unit '.'.
void DecodeCharacters(uint32_t set, std::span<const uint8_t> bytes, std::span<CharCell> cells);

}  // namespace bl::hexview
