// Comparing two documents: byte by byte (the offsets where they differ) and
// by blocks, a resynchronising comparison that tiles both documents with
// alternating matching and differing block pairs.
//
// The block comparison keeps one window per document: a ring of 2B + 1
// positions, each holding the key of the K = min(M, 4) bytes that start
// there (big-endian, rolled forward one byte at a time) and its links in one
// of B + 3 circular hash chains.  Each round looks for a candidate from each
// side (the first position of one window whose key recurs in the other,
// followed by at least M equal bytes, counted up to 16,384), keeps the one
// with the smaller cost d + e - 2 x length (the first document's on a tie),
// measures its true length when the count was cut, and emits the skipped
// bytes as a difference and the run as a match.  Rounds without a candidate
// drop B + 1 positions from both windows into the pending difference.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "bytestore/document.h"

namespace bl::compare {

inline constexpr uint32_t kMinBuffer = 8;
inline constexpr uint32_t kMaxBuffer = 1048576;
inline constexpr uint32_t kMaxMinMatch = 1024;
inline constexpr uint32_t kCountLimit = 16384;

struct CompareSettings {
  bool byte_by_byte = false;
  uint32_t buffer = 4096;  // the look-ahead size B
  uint32_t min_match = 4;  // M; 0 behaves as 1 (a match needs one equal byte)
};

// The text key of the message for settings out of range, or null.
const char* SettingsProblem(uint64_t buffer, uint64_t min_match);

struct CompareRecord {
  uint64_t a_start = 0, a_end = 0;  // the first document's range
  uint64_t b_start = 0, b_end = 0;  // the second document's range
  bool match = false;
  bool operator==(const CompareRecord&) const = default;
};

using RecordSink = std::function<void(const CompareRecord&)>;

// Compares a and b from offset 0 to their ends, handing each record to sink
// as it is produced.  progress, when given, follows the first document's
// offset.  Raises on a read error or a cancel request ("Cancelled by user.")
// after the records produced so far.
void CompareBlocks(Document& a, Document& b, const CompareSettings& settings,
                   const RecordSink& sink, std::atomic<uint64_t>* progress = nullptr);

// Byte by byte: the first offset at or after from (forward) or before from
// (backward) where the two documents differ, counting every offset that only
// the longer document has; ~0 when there is none.
inline constexpr uint64_t kNoDifference = ~uint64_t{0};
uint64_t NextDifference(Document& a, Document& b, uint64_t from);
uint64_t PreviousDifference(Document& a, Document& b, uint64_t from);

// Every offset below the shorter size where the bytes differ, in order.
// Answers the count.
uint64_t ListDifferences(Document& a, Document& b,
                         const std::function<void(uint64_t offset, uint8_t x, uint8_t y)>& sink,
                         std::atomic<uint64_t>* progress = nullptr);

// The index of the first differing byte of two blocks, or n.
size_t FirstMismatch(const uint8_t* x, const uint8_t* y, size_t n);

// "1,234,567": unsigned decimal with "," between groups of three digits.
std::string GroupedDecimal(uint64_t value);

}  // namespace bl::compare
