#include "tools/search/find.h"

#include <algorithm>
#include <cstring>

#include "base/error.h"
#include "bytestore/edit_buffer.h"

namespace bl::search {

bool ResultList::Add(uint64_t offset, uint64_t length, uint8_t tag, const uint8_t* bytes) {
  if (full()) return false;
  FindResult& r = results_.emplace_back();
  r.offset = offset;
  r.length = length;
  r.tag = tag;
  r.value_length = static_cast<uint8_t>(std::min<uint64_t>(length, FindResult::kValueBytes));
  if (bytes && r.value_length) std::memcpy(r.value, bytes, r.value_length);
  return true;
}

void ResultList::Clear() {
  results_.clear();
}

std::optional<Match> SearchState::FindNext(Document& document, const Matcher& matcher,
                                           ScanStatus* status) {
  direction = Direction::kForward;
  const uint64_t from = last ? last->offset + 1 : position;
  Scanner scanner(document, matcher);
  scanner.set_report_progress(true);
  auto found =
      scanner.First(std::max(from, range_start), std::min(range_end, document.GetSize()), status);
  if (found) last = found;
  return found;
}

std::optional<Match> SearchState::FindPrevious(Document& document, const Matcher& matcher,
                                               ScanStatus* status) {
  direction = Direction::kBackward;
  const uint64_t from = last ? last->offset : position;
  Scanner scanner(document, matcher);
  auto found = scanner.Last(range_start, std::min(from, range_end), status);
  if (found) last = found;
  return found;
}

ScanStatus FindAll(Document& document, const Matcher& matcher, uint64_t from, uint64_t to,
                   ResultList& results, bool report_progress) {
  Scanner scanner(document, matcher);
  scanner.set_report_progress(report_progress);
  return scanner.Forward(from, to,
                         [&](const Match& m, const uint8_t* data) -> std::optional<uint64_t> {
                           if (!results.Add(m.offset, m.length, 0, data)) return std::nullopt;
                           if (results.full()) return std::nullopt;
                           return m.offset + std::max<uint64_t>(m.length, 1);
                         });
}

void ReplaceMatch(Document& document, const Match& match, const uint8_t* replacement,
                  uint32_t replacement_length, ChangeNotice& notice) {
  if (match.length == 0) {
    if (replacement_length) {
      InsertBytes(document, match.offset, replacement, replacement_length, notice);
    }
  } else if (replacement_length == 0) {
    DeleteRange(document, match.offset, match.offset + match.length, notice);
  } else {
    ReplaceRange(document, match.offset, match.length, replacement, replacement_length, notice);
  }
}

ReplaceOutcome ReplaceAll(Document& document, const Matcher& matcher, const uint8_t* replacement,
                          uint32_t replacement_length, uint64_t start, uint64_t end) {
  ReplaceOutcome out;
  end = std::min(end, document.GetSize());
  out.end = end;
  EditBufferOf(document);  // "The file is readonly." before any scan
  Scanner scanner(document, matcher);
  if (document.IsFixedSize()) {
    // Refuse before the first change, so that the document stays as it was.
    bool other_length = false;
    out.status = scanner.Forward(start, end, [&](const Match& m, const uint8_t*) {
      other_length = m.length != replacement_length;
      return other_length ? std::nullopt
                          : std::optional<uint64_t>(m.offset + std::max<uint64_t>(m.length, 1));
    });
    if (out.status.failed) return out;
    if (other_length) Raise("Cannot replace with difference size");
  }
  // Matches are gathered a batch at a time over the bytes not yet replaced
  // and replaced in order; the data past a replacement is unchanged, so the
  // next batch goes on where the last match ended, moved by the changes.
  constexpr size_t kBatch = 65536;
  std::vector<Match> batch;
  for (uint64_t pos = start;;) {
    batch.clear();
    out.status = scanner.Forward(pos, out.end, [&](const Match& m, const uint8_t*) {
      batch.push_back(m);
      if (batch.size() == kBatch) return std::optional<uint64_t>();
      return std::optional<uint64_t>(m.offset + std::max<uint64_t>(m.length, 1));
    });
    if (out.status.failed || batch.empty()) return out;
    int64_t delta = 0;
    ChangeNotice notice;
    for (const Match& m : batch) {
      const Match moved{m.offset + static_cast<uint64_t>(delta), m.length};
      ReplaceMatch(document, moved, replacement, replacement_length, notice);
      delta += static_cast<int64_t>(replacement_length) - static_cast<int64_t>(m.length);
      ++out.count;
    }
    out.end += static_cast<uint64_t>(delta);
    const Match& last = batch.back();
    pos = last.offset + std::max<uint64_t>(last.length, 1) + static_cast<uint64_t>(delta);
    if (batch.size() < kBatch) return out;
  }
}

}  // namespace bl::search
