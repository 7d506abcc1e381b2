#include "tools/search/strings.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "base/error.h"
#include "bytestore/edit_buffer.h"

namespace bl::search {
namespace {

constexpr std::array<bool, 256> kPrintable = [] {
  std::array<bool, 256> t{};
  t['\t'] = true;
  for (int c = 0x20; c <= 0x7E; ++c) t[static_cast<size_t>(c)] = true;
  return t;
}();

// A run in progress: where it starts, its characters, and the first bytes of
// it that lie in blocks already left.
struct Run {
  uint64_t start = 0;
  uint64_t chars = 0;
  uint32_t head_length = 0;
  uint8_t head[FindResult::kValueBytes];
};

class StringScan {
 public:
  StringScan(const StringOptions& options, const StringSink& sink)
      : options_(options), sink_(sink) {}

  // One block of the range; answers false once the list is full.
  template <bool kAscii, bool kUnicode>
  bool Block(const uint8_t* data, uint32_t count, uint64_t base) {
    data_ = data;
    base_ = base;
    for (uint32_t i = 0; i < count; ++i) {
      const uint8_t c = data[i];
      if constexpr (kAscii) {
        if (kPrintable[c]) {
          if (ascii_.chars++ == 0) Begin(ascii_, base + i);
        } else if (ascii_.chars) {
          if (ascii_.chars >= options_.min_chars && (!options_.null_terminated || c == 0)) {
            if (!Emit(ascii_, ascii_.chars, kAsciiTag)) return false;
          }
          ascii_.chars = 0;
        }
      }
      if constexpr (kUnicode) {
        // The pair that starts at the byte before this one.
        if (have_previous_) {
          Run& run = unicode_[(base + i - 1) & 1];
          if (kPrintable[previous_] && c == 0) {
            if (run.chars++ == 0) {
              Begin(run, base + i - 1);
              // A pair across the block edge: its first byte is in no block we hold.
              if (i == 0) run.head[run.head_length++] = previous_;
            }
          } else if (run.chars) {
            if (run.chars >= options_.min_chars &&
                (!options_.null_terminated || (previous_ == 0 && c == 0))) {
              if (!Emit(run, run.chars * 2, kUnicodeTag)) return false;
            }
            run.chars = 0;
          }
        }
        previous_ = c;
        have_previous_ = true;
      }
    }
    // Keep the first bytes of the runs that go on into the next block.
    if constexpr (kAscii) Keep(ascii_, ascii_.chars, count);
    if constexpr (kUnicode) {
      for (Run& run : unicode_) Keep(run, run.chars * 2, count);
    }
    return true;
  }

  // The end of the range: runs that reach it count unless a terminator is needed.
  void Finish() {
    if (options_.null_terminated) return;
    if (options_.ascii && ascii_.chars >= options_.min_chars) Emit(ascii_, ascii_.chars, kAsciiTag);
    if (options_.unicode) {
      Run* order[2] = {&unicode_[0], &unicode_[1]};
      for (Run* run : order) {
        if (run->chars >= options_.min_chars) Emit(*run, run->chars * 2, kUnicodeTag);
      }
    }
  }

 private:
  static void Begin(Run& run, uint64_t at) {
    run.start = at;
    run.head_length = 0;
  }

  // Copies the run's bytes in this block (from its start, or from the block's
  // start when it began earlier) after those already kept.  The last byte
  // of the block may be the first half of a pair that goes on, so the copy
  // runs to the block's end; Emit takes only the run's bytes.
  void Keep(Run& run, uint64_t bytes, uint32_t count) {
    if (bytes == 0 || run.head_length >= FindResult::kValueBytes) return;
    const uint64_t first = std::max(run.start, base_) - base_;
    const auto n = static_cast<uint32_t>(
        std::min<uint64_t>(FindResult::kValueBytes - run.head_length, count - first));
    std::memcpy(run.head + run.head_length, data_ + first, n);
    run.head_length += n;
  }

  bool Emit(Run& run, uint64_t bytes, uint8_t tag) {
    uint8_t value[FindResult::kValueBytes];
    const uint32_t want = static_cast<uint32_t>(std::min<uint64_t>(bytes, sizeof value));
    uint32_t have = 0;
    if (run.start >= base_) {
      std::memcpy(value, data_ + (run.start - base_), want);
    } else {
      have = std::min(run.head_length, want);
      std::memcpy(value, run.head, have);
      std::memcpy(value + have, data_, want - have);
    }
    run.chars = 0;
    return sink_(run.start, bytes, tag, value, want);
  }

  const StringOptions& options_;
  const StringSink& sink_;
  const uint8_t* data_ = nullptr;
  uint64_t base_ = 0;
  Run ascii_;
  Run unicode_[2];  // pairs at even and at odd offsets
  uint8_t previous_ = 0;
  bool have_previous_ = false;
};

}  // namespace

ScanStatus FindStrings(Document& document, uint64_t from, uint64_t to, const StringOptions& options,
                       ResultList& results, bool report_progress) {
  return FindStrings(
      document, from, to, options,
      [&](uint64_t offset, uint64_t length, uint8_t tag, const uint8_t* head, uint32_t) {
        return results.Add(offset, length, tag, head) && !results.full();
      },
      report_progress);
}

ScanStatus FindStrings(Document& document, uint64_t from, uint64_t to, const StringOptions& options,
                       const StringSink& sink, bool report_progress) {
  ScanStatus status;
  to = std::min(to, document.GetSize());
  std::vector<uint8_t> buffer(Scanner::kBlockSize);
  StringScan scan(options, sink);
  status.failed = !Guard(
      [&] {
        for (uint64_t pos = from; pos < to;) {
          const auto count = static_cast<uint32_t>(std::min<uint64_t>(to - pos, buffer.size()));
          document.Read(pos, buffer.data(), nullptr, count);
          if (report_progress) {
            document.set_progress(static_cast<uint32_t>((pos - from) * 100 / (to - from)));
          }
          const bool go_on = options.ascii && options.unicode
                                 ? scan.Block<true, true>(buffer.data(), count, pos)
                             : options.unicode ? scan.Block<false, true>(buffer.data(), count, pos)
                                               : scan.Block<true, false>(buffer.data(), count, pos);
          if (!go_on) return;
          pos += count;
        }
        scan.Finish();
      },
      &status.error);
  return status;
}

void MarkResults(Document& document, const ResultList& results) {
  EditBuffer* buffer = GetEditBuffer(document);
  if (!buffer) return;
  auto lock = document.Lock();
  for (size_t i = 0; i < results.size(); ++i) {
    buffer->AddMark(1, 2, results[i].offset, results[i].offset + results[i].length);
  }
  document.NotifyChangedRange(0, 0);
}

}  // namespace bl::search
