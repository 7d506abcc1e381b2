#include "tools/search/highlight.h"

#include <algorithm>
#include <vector>

#include "base/error.h"

namespace bl::search {

void SetHighlight(Document& document, const SearchPattern& pattern) {
  if (!pattern.usable()) {
    ClearHighlight(document);
    return;
  }
  auto* highlight = new HighlightPattern(pattern);  // raises before the slot changes
  document.SetAttachment(kHighlightSlot, highlight);
  highlight->Release();  // the slot holds its own reference
  document.NotifyChangedRange(0, 0);
}

void ClearHighlight(Document& document) {
  document.SetAttachment(kHighlightSlot, nullptr);
  document.NotifyChangedRange(0, 0);
}

const HighlightPattern* HighlightOf(const Document& document) {
  return dynamic_cast<const HighlightPattern*>(document.attachment(kHighlightSlot));
}

void MarkHighlights(Document& document, const Matcher& matcher, uint64_t position, uint32_t count,
                    uint8_t* attrs, uint8_t bit) {
  const uint64_t reach = matcher.max_length() - 1;
  const uint64_t size = document.GetSize();
  const uint64_t low = position - std::min(position, reach);
  const uint64_t high = std::min(size, position + count + reach);
  if (high <= low || position >= size) return;
  thread_local std::vector<uint8_t> bytes;
  bytes.resize(high - low);
  if (!Guard(
          [&] { document.Read(low, bytes.data(), nullptr, static_cast<uint32_t>(high - low)); })) {
    return;
  }
  const size_t first = position - low, last = first + count;
  for (size_t at = 0;;) {
    size_t length = 0;
    const int64_t r = matcher.Find(bytes.data(), bytes.size(), at, last, &length);
    if (r < 0) break;
    const size_t from = std::max<size_t>(static_cast<size_t>(r), first);
    const size_t to = std::min<size_t>(static_cast<size_t>(r) + length, last);
    for (size_t i = from; i < to; ++i) attrs[i - first] |= bit;
    at = static_cast<size_t>(r) + 1;
  }
}

}  // namespace bl::search
