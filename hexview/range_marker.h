// Marks byte ranges in the rows a view reads, with one attribute bit: the
// bookmarks of a document (0x04) or any other set of ranges.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "hexview/view_interfaces.h"

namespace bl::hexview {

class RangeMarker : public AttributeDecorator {
 public:
  explicit RangeMarker(uint8_t bit) : bit_(bit) {}

  // Ranges [start, end); they may overlap and come in any order.
  void SetRanges(std::vector<std::pair<uint64_t, uint64_t>> ranges);
  const std::vector<std::pair<uint64_t, uint64_t>>& ranges() const { return ranges_; }
  // True when a range holds the byte.
  bool Contains(uint64_t position) const;

  void Decorate(uint64_t position, uint32_t count, uint8_t* attrs) override;

 private:
  // The index of the first range that can reach position (by the running
  // maximum of the ends).
  size_t FirstReaching(uint64_t position) const;

  uint8_t bit_;
  std::vector<std::pair<uint64_t, uint64_t>> ranges_;  // sorted by start
  std::vector<uint64_t> max_end_;                      // running maximum of the ends
};

}  // namespace bl::hexview
