#include "hexview/range_marker.h"

#include <algorithm>

namespace bl::hexview {

void RangeMarker::SetRanges(std::vector<std::pair<uint64_t, uint64_t>> ranges) {
  ranges.erase(std::remove_if(ranges.begin(), ranges.end(),
                              [](const auto& r) { return r.first >= r.second; }),
               ranges.end());
  std::sort(ranges.begin(), ranges.end());
  ranges_ = std::move(ranges);
  max_end_.resize(ranges_.size());
  uint64_t m = 0;
  for (size_t i = 0; i < ranges_.size(); ++i) max_end_[i] = m = std::max(m, ranges_[i].second);
}

size_t RangeMarker::FirstReaching(uint64_t position) const {
  return static_cast<size_t>(std::upper_bound(max_end_.begin(), max_end_.end(), position) -
                             max_end_.begin());
}

bool RangeMarker::Contains(uint64_t position) const {
  for (size_t i = FirstReaching(position); i < ranges_.size() && ranges_[i].first <= position; ++i)
    if (position < ranges_[i].second) return true;
  return false;
}

void RangeMarker::Decorate(uint64_t position, uint32_t count, uint8_t* attrs) {
  const uint64_t end = position + count;
  for (size_t i = FirstReaching(position); i < ranges_.size() && ranges_[i].first < end; ++i) {
    uint64_t a = std::max(ranges_[i].first, position), b = std::min(ranges_[i].second, end);
    for (uint64_t p = a; p < b; ++p) attrs[p - position] |= bit_;
  }
}

}  // namespace bl::hexview
