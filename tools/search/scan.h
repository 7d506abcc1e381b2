// Scans over a document: forward and backward, block by block with an
// overlap as long as the longest match, so that every match across a block
// edge is found; over process memory region by region through the readable
// runs.  A read error or a cancel request ends a scan as "not found" and
// leaves the message in the scan's error.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "bytestore/document.h"
#include "tools/search/matcher.h"

namespace bl::search {

struct Match {
  uint64_t offset = 0;
  uint64_t length = 0;
};

// What a scan ended with besides its matches.
struct ScanStatus {
  bool failed = false;  // a read error or a cancel request ended it
  std::string error;    // its message
};

// Told about each match of a forward scan, with the bytes of the block it
// lies in (data points at the match); answers the position from which the
// scan goes on, or nothing to stop.
using MatchSink = std::function<std::optional<uint64_t>(const Match& match, const uint8_t* data)>;

class Scanner {
 public:
  // Bytes read at once (a multiple of the 4096-byte page), small enough for
  // the block to stay in the second-level cache between the read and the scan.
  static constexpr uint32_t kBlockSize = 256u << 10;

  Scanner(Document& document, const Matcher& matcher);

  // Every match starting in [from, to) and ending at or before to, in order;
  // each time the sink chooses where the next one may start (at or after
  // the match's offset + 1).
  ScanStatus Forward(uint64_t from, uint64_t to, const MatchSink& sink);
  // The first match in [from, to).
  std::optional<Match> First(uint64_t from, uint64_t to, ScanStatus* status = nullptr);
  // The last match that starts at or after low and ends at or before from.
  std::optional<Match> Last(uint64_t low, uint64_t from, ScanStatus* status = nullptr);

  // Reports the share of the range done through the document's progress.
  void set_report_progress(bool on) { report_progress_ = on; }

 private:
  // The readable runs of [from, to) in ascending order.
  std::vector<Match> Runs(uint64_t from, uint64_t to);
  void ReadBlock(uint64_t position, uint32_t count);

  Document& document_;
  const Matcher& matcher_;
  std::vector<uint8_t> buffer_;
  bool report_progress_ = false;
};

}  // namespace bl::search
