// Find strings: runs of printable characters (tab and 20..7E) as 8-bit text
// (tag 1) or as UTF-16 little-endian pairs of a character and a 00 byte
// (tag 2), found by one pass of a state machine over the range.
#pragma once

#include <cstdint>
#include <functional>

#include "bytestore/document.h"
#include "tools/search/find.h"
#include "tools/search/scan.h"

namespace bl::search {

struct StringOptions {
  static constexpr uint32_t kMinChars = 3;
  static constexpr uint32_t kMaxChars = 64;

  uint32_t min_chars = kMinChars;  // 3..64 characters
  bool ascii = true;
  bool unicode = false;
  bool null_terminated = false;  // only runs followed by 00 (or 00 00)
};

inline constexpr uint8_t kAsciiTag = 1;
inline constexpr uint8_t kUnicodeTag = 2;

// The strings of [from, to) in the order in which they end, into the list
// (until it is full).
ScanStatus FindStrings(Document& document, uint64_t from, uint64_t to, const StringOptions& options,
                       ResultList& results, bool report_progress = false);

// Told about each string with its first bytes (at most 128); answers false
// to stop.
using StringSink = std::function<bool(uint64_t offset, uint64_t length, uint8_t tag,
                                      const uint8_t* head, uint32_t head_length)>;
// The same scan with every string handed to the sink, without a limit.
ScanStatus FindStrings(Document& document, uint64_t from, uint64_t to, const StringOptions& options,
                       const StringSink& sink, bool report_progress = false);

// Adds each result's range as a mark of kind 2 in mark layer 1 of the
// document's edit buffer (the views draw them with the highlight layer);
// nothing for a document without one.
void MarkResults(Document& document, const ResultList& results);

}  // namespace bl::search
