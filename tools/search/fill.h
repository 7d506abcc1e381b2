// Insert and fill pattern: a pattern built by the search construction rules
// (a 256-byte buffer, text read up to 128 characters), repeated from its
// first byte and cut at the total size, written through the edit buffer.
#pragma once

#include <cstdint>
#include <string_view>

#include "bytestore/change.h"
#include "bytestore/document.h"
#include "tools/search/pattern.h"

namespace bl::search {

inline constexpr uint32_t kFillTextChars = 128;

// The pattern of the dialog: the text cut at 128 characters.  The regular
// expression is not a pattern type here and gives the error flag.
SearchPattern BuildFillPattern(std::string_view text, const SearchSettings& settings);

enum class FillMode : uint8_t { kOverwrite, kInsert };

// Writes total bytes of the pattern at position, overwriting or inserting.
// Raises when the pattern is not usable or total is 0 ("Invalid pattern.",
// "The total size must not be 0.") and the edit buffer's refusals; nothing
// changes then.
void WritePattern(Document& document, uint64_t position, const SearchPattern& pattern,
                  uint64_t total, FillMode mode, ChangeNotice& notice);

}  // namespace bl::search
