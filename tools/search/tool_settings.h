// The tool settings record: the 44 bytes of choices that the search,
// compare, find-in-files, find-strings, go-to, select-range and pattern
// dialogs keep in the record store.  Plain bytes, so that the record reads
// the same in every version; the last bytes are kept for the compare and
// split dialogs.
#pragma once

#include <cstdint>

#include "tools/search/pattern.h"

namespace bl::search {

struct PatternChoice {
  uint8_t type = static_cast<uint8_t>(SearchType::kHex);
  uint8_t unicode = 0;
  uint8_t match_case = 0;
  uint8_t little_endian = 0;

  SearchSettings settings() const {
    SearchSettings s;
    s.type = type < kSearchTypeCount ? static_cast<SearchType>(type) : SearchType::kHex;
    s.unicode = unicode != 0;
    s.match_case = match_case != 0;
    s.little_endian = little_endian != 0;
    return s;
  }
  void Set(const SearchSettings& s) {
    type = static_cast<uint8_t>(s.type);
    unicode = s.unicode;
    match_case = s.match_case;
    little_endian = s.little_endian;
  }
};

struct ToolSettings {
  PatternChoice find;         // find, find in files
  PatternChoice replacement;  // the replacement of replace
  PatternChoice fill;         // insert and fill pattern (match case unused)
  uint8_t goto_base = 0;      // NumberBase
  uint8_t goto_origin = 0;    // GotoOrigin
  uint8_t goto_unit = 0;      // GotoUnit
  uint8_t select_base = 0;    // NumberBase of select range
  uint8_t strings_min = 3;
  uint8_t strings_kind = 0;  // 0 ASCII, 1 Unicode, 2 both
  uint8_t strings_null_terminated = 0;
  uint8_t strings_highlight = 1;
  uint8_t strings_range = 0;  // 0 whole file, 1 selection, 2 range
  uint8_t files_subfolders = 1;
  uint8_t replace_in_selection = 0;
  uint8_t reserved[21] = {};  // compare and split choices
};
static_assert(sizeof(ToolSettings) == 44);

}  // namespace bl::search
