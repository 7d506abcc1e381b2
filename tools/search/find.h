// Find next and previous, find all, and replace over one document.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bytestore/change.h"
#include "bytestore/document.h"
#include "tools/search/matcher.h"
#include "tools/search/scan.h"

namespace bl::search {

// One find-all result: where, how long, the tag (find strings: 1 ASCII,
// 2 Unicode) and the first bytes of the match, copied when it was found.
struct FindResult {
  static constexpr uint32_t kValueBytes = 128;
  uint64_t offset = 0;
  uint64_t length = 0;
  uint8_t tag = 0;
  uint8_t value_length = 0;
  uint8_t value[kValueBytes] = {};
};

// The result list: results live in small blocks that are never moved (a
// deque), so a reference to one stays good while the list grows and a list
// of one result costs little.
class ResultList {
 public:
  static constexpr uint32_t kMaxResults = 1'000'000;

  size_t size() const { return results_.size(); }
  bool empty() const { return results_.empty(); }
  bool full() const { return results_.size() >= kMaxResults; }
  const FindResult& operator[](size_t i) const { return results_[i]; }
  // Adds a result with a copy of its first bytes; false (and nothing added)
  // once the list holds kMaxResults.
  bool Add(uint64_t offset, uint64_t length, uint8_t tag, const uint8_t* bytes);
  void Clear();

 private:
  std::deque<FindResult> results_;
};

// The state of find next and previous in one view.
struct SearchState {
  enum class Direction : uint8_t { kForward, kBackward };
  Direction direction = Direction::kForward;
  uint64_t position = 0;  // where the first search starts (the caret)
  uint64_t range_start = 0;
  uint64_t range_end = UINT64_MAX;  // cut to the document's size
  std::optional<Match> last;

  // Forward from the last match's offset + 1 (overlapping matches are each
  // found), or from the position; no wrap-around.
  std::optional<Match> FindNext(Document& document, const Matcher& matcher,
                                ScanStatus* status = nullptr);
  // The last match that ends at or before the last match's offset (or the
  // position).
  std::optional<Match> FindPrevious(Document& document, const Matcher& matcher,
                                    ScanStatus* status = nullptr);
};

// Find all: the matches of [from, to) without overlaps into the list, until
// the end, a cancel request or a full list.  Answers the scan's status.
ScanStatus FindAll(Document& document, const Matcher& matcher, uint64_t from, uint64_t to,
                   ResultList& results, bool report_progress = false);

// Replaces one match with the replacement (deletes it when the replacement
// is empty) through the edit buffer; raises the edit buffer's refusal
// (read-only, or a fixed size with another length) before anything changes.
void ReplaceMatch(Document& document, const Match& match, const uint8_t* replacement,
                  uint32_t replacement_length, ChangeNotice& notice);

struct ReplaceOutcome {
  uint64_t count = 0;
  uint64_t end = 0;  // the range's end after the replacements
  ScanStatus status;
};

// Replace all in [start, end): each match is replaced, the range's end moves
// by the difference of the lengths, and the search goes on past the
// replacement, so replaced bytes are never searched again.  An empty match
// is replaced once and the search goes on a byte further.  A fixed-size
// document refuses every replacement of another length before any change.
ReplaceOutcome ReplaceAll(Document& document, const Matcher& matcher, const uint8_t* replacement,
                          uint32_t replacement_length, uint64_t start, uint64_t end);

}  // namespace bl::search
