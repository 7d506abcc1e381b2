// The highlight pattern: one per document, shared by all its views, kept in
// the document's attachment slot kHighlightSlot.  The views mark the bytes
// of every match (overlapping ones too) while they read a row to paint.
#pragma once

#include <cstdint>
#include <memory>

#include "bytestore/document.h"
#include "tools/search/matcher.h"

namespace bl::search {

inline constexpr uint32_t kHighlightSlot = 0;

class HighlightPattern : public Attachment {
 public:
  explicit HighlightPattern(const SearchPattern& pattern) : matcher_(pattern) {}
  const Matcher& matcher() const { return matcher_; }

 private:
  Matcher matcher_;
};

// Sets the document's highlight pattern (raises the regex compiler's
// message and keeps the old one then); an unusable pattern clears it.
void SetHighlight(Document& document, const SearchPattern& pattern);
void ClearHighlight(Document& document);
const HighlightPattern* HighlightOf(const Document& document);

// Adds bit to the attributes of every byte of [position, position + count)
// that lies in a match of the pattern.  Reads the bytes around the range
// through the document; a failed read marks nothing.
void MarkHighlights(Document& document, const Matcher& matcher, uint64_t position, uint32_t count,
                    uint8_t* attrs, uint8_t bit);

}  // namespace bl::search
