#include "tools/search/fill.h"

#include "base/error.h"
#include "bytestore/edit_buffer.h"

namespace bl::search {

SearchPattern BuildFillPattern(std::string_view text, const SearchSettings& settings) {
  // Cut at 128 characters (code points), never inside one.
  size_t cut = 0;
  for (uint32_t chars = 0; cut < text.size() && chars < kFillTextChars; ++chars) {
    ++cut;
    while (cut < text.size() && (static_cast<uint8_t>(text[cut]) & 0xC0) == 0x80) ++cut;
  }
  if (settings.type == SearchType::kRegex) {
    SearchPattern p;
    p.error = true;
    return p;
  }
  return BuildPattern(text.substr(0, cut), settings, SearchPattern::kFillCapacity);
}

void WritePattern(Document& document, uint64_t position, const SearchPattern& pattern,
                  uint64_t total, FillMode mode, ChangeNotice& notice) {
  if (!pattern.usable()) Raise("Invalid pattern.");
  if (total == 0) Raise("The total size must not be 0.");
  EditRequest r;
  r.position = position;
  r.data = pattern.bytes;
  r.length = pattern.length;
  r.count = total;
  r.insert = mode == FillMode::kInsert;
  if (r.insert && position > document.GetSize()) {
    Raise("Write beyond file range, pos = %I64d, filesize = %I64d",
          static_cast<long long>(position), static_cast<long long>(document.GetSize()));
  }
  FillPattern(document, r, notice);
  // An overwrite that runs past the end inserts the rest, continuing the
  // pattern where the first step stopped.
  if (r.rest_pending) {
    EditBufferOf(document).InsertPattern(r.position, r.data, r.length, r.count, notice, r.phase);
  }
}

}  // namespace bl::search
