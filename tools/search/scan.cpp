#include "tools/search/scan.h"

#include <algorithm>
#include <cstring>

#include "base/error.h"

namespace bl::search {

Scanner::Scanner(Document& document, const Matcher& matcher)
    : document_(document), matcher_(matcher) {}

std::vector<Match> Scanner::Runs(uint64_t from, uint64_t to) {
  std::vector<Match> runs;
  to = std::min(to, document_.GetSize());
  if (from >= to) return runs;
  Storage& storage = document_.storage();
  if (!storage.HasAttributes()) {
    runs.push_back({from, to - from});
    return runs;
  }
  // Process memory: only the readable regions, each clipped to the range
  // (its size is fixed, so edits keep the offsets).
  for (uint64_t p = from; p < to;) {
    const auto run = storage.NextReadable(p);
    if (!run || run->start >= to) break;
    const uint64_t start = std::max(run->start, p);
    const uint64_t end = std::min(run->end, to);
    if (end > start) runs.push_back({start, end - start});
    if (run->end <= p) break;
    p = run->end;
  }
  return runs;
}

void Scanner::ReadBlock(uint64_t position, uint32_t count) {
  buffer_.resize(std::max<size_t>(buffer_.size(), count));
  if (!document_.cache().AnyDirty()) {
    document_.Read(position, buffer_.data(), nullptr, count);
    return;
  }
  // Direct writes wait in dirty pages: read through the cache.
  for (uint32_t done = 0; done < count;) {
    const PageSpan span = document_.PageAt(position + done);
    if (span.valid == 0) Raise("Read error");
    const uint32_t n = std::min(span.valid, count - done);
    std::memcpy(buffer_.data() + done, span.data, n);
    done += n;
  }
}

ScanStatus Scanner::Forward(uint64_t from, uint64_t to, const MatchSink& sink) {
  ScanStatus status;
  const uint64_t overlap = matcher_.max_length() - 1;
  const uint64_t total = to > from ? to - from : 1;
  status.failed = !Guard(
      [&] {
        for (const Match& run : Runs(from, to)) {
          const uint64_t run_end = run.offset + run.length;
          for (uint64_t pos = run.offset; pos < run_end;) {
            const uint64_t limit = std::min(run_end, pos + kBlockSize);
            const uint64_t read_end = std::min(run_end, limit + overlap);
            const auto count = static_cast<uint32_t>(read_end - pos);
            ReadBlock(pos, count);
            if (report_progress_) {
              document_.set_progress(static_cast<uint32_t>((pos - from) * 100 / total));
            }
            uint64_t resume = limit;
            for (size_t at = 0;;) {
              size_t length = 0;
              const int64_t r = matcher_.Find(buffer_.data(), count, at, limit - pos, &length);
              if (r < 0) break;
              const Match m{pos + static_cast<uint64_t>(r), length};
              const auto next = sink(m, buffer_.data() + r);
              if (!next) return;
              const uint64_t go = std::max(*next, m.offset + 1);
              if (go >= limit) {
                resume = go;
                break;
              }
              at = static_cast<size_t>(go - pos);
            }
            pos = resume;
          }
        }
      },
      &status.error);
  return status;
}

std::optional<Match> Scanner::First(uint64_t from, uint64_t to, ScanStatus* status) {
  std::optional<Match> found;
  ScanStatus s = Forward(from, to, [&](const Match& m, const uint8_t*) -> std::optional<uint64_t> {
    found = m;
    return std::nullopt;
  });
  if (status) *status = s;
  return s.failed ? std::nullopt : found;
}

std::optional<Match> Scanner::Last(uint64_t low, uint64_t from, ScanStatus* status) {
  std::optional<Match> found;
  const uint64_t overlap = matcher_.max_length() - 1;
  ScanStatus s;
  s.failed = !Guard(
      [&] {
        auto runs = Runs(low, from);
        for (auto run = runs.rbegin(); run != runs.rend(); ++run) {
          const uint64_t run_end = run->offset + run->length;
          for (uint64_t top = run_end; top > run->offset;) {
            const uint64_t bottom = top - std::min<uint64_t>(top - run->offset, kBlockSize);
            const uint64_t read_end = std::min(run_end, top + overlap);
            const auto count = static_cast<uint32_t>(read_end - bottom);
            ReadBlock(bottom, count);
            // The matcher runs again from one byte past each hit; the last
            // hit that starts below the block's top is kept.
            for (size_t at = 0;;) {
              size_t length = 0;
              const int64_t r = matcher_.Find(buffer_.data(), count, at, top - bottom, &length);
              if (r < 0) break;
              found = Match{bottom + static_cast<uint64_t>(r), length};
              at = static_cast<size_t>(r) + 1;
            }
            if (found) return;
            top = bottom;
          }
        }
      },
      &s.error);
  if (status) *status = s;
  return s.failed ? std::nullopt : found;
}

}  // namespace bl::search
