#include "tools/compare/compare.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "base/error.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace bl::compare {
namespace {

constexpr uint32_t kNone = ~uint32_t{0};
constexpr uint32_t kChunk = 1 << 20;  // bytes per read

void CheckCancel() {
  if (CancelRequest().IsSet()) Raise("Cancelled by user.");
}

// One document's side of the block comparison: its buffered bytes, its
// window of positions and its current candidate.
class Side {
 public:
  Side(Document& document, uint32_t buffer, uint32_t key_bytes)
      : document_(document),
        size_(document.GetSize()),
        ring_(2 * buffer + 1),
        chains_(buffer + 3),
        key_bytes_(key_bytes),
        key_mask_(key_bytes >= 4 ? 0xFFFFFFFFu : (1u << (8 * key_bytes)) - 1),
        keys_(ring_),
        next_(ring_),
        prev_(ring_),
        heads_(chains_, kNone),
        head_age_(chains_, 0),
        chain_factor_(~uint64_t{0} / chains_ + 1),
        data_(2 * size_t{ring_} + kCountLimit + 2 * kChunk) {}

  uint64_t size() const { return size_; }
  uint64_t window_start() const { return start_; }
  uint32_t filled() const { return filled_; }
  uint32_t KeyAt(uint32_t index) const { return keys_[Slot(index)]; }
  uint32_t ChainHead(uint32_t key) const {
    const uint32_t chain = ChainOf(key);
    return head_age_[chain] == age_ ? heads_[chain] : kNone;
  }
  uint32_t NextInChain(uint32_t slot) const { return next_[slot]; }
  uint32_t KeyOfSlot(uint32_t slot) const { return keys_[slot]; }
  uint32_t IndexOfSlot(uint32_t slot) const {
    return slot >= first_ ? slot - first_ : slot + ring_ - first_;
  }

  // Appends positions until the window is full or the document ends.
  void Fill() {
    if (filled_ == ring_ || cursor_ >= size_) return;
    const uint64_t end = std::min<uint64_t>(size_, cursor_ + (ring_ - filled_));
    const uint8_t* bytes = Bytes(cursor_, end - cursor_ + key_bytes_);
    uint32_t key = 0;
    for (uint32_t i = 0; i < key_bytes_; ++i) key = (key << 8) | ByteAt(bytes, cursor_ + i);
    for (uint64_t pos = cursor_; pos < end; ++pos) {
      Append(key & key_mask_);
      key = (key << 8) | ByteAt(bytes, pos + key_bytes_);
    }
    cursor_ = end;
  }

  // Drops count positions from the front of the window.
  void Drop(uint64_t count) {
    if (count >= filled_) {
      // Every chain empties at once: heads of an older age count as empty.
      ++age_;
      first_ = 0;
      filled_ = 0;
      start_ += count;  // the read cursor moves on directly
      cursor_ = start_;
      return;
    }
    for (uint64_t i = 0; i < count; ++i) DropFront();
  }

  // Moves the window to start at offset (at or after its current start).
  void MoveTo(uint64_t offset) { Drop(offset - start_); }

  // Pointer to the buffered bytes [pos, pos + count) (cut at the end of the
  // document); pos is never before the window.  A load keeps the bytes from
  // the window's start on, or only from pos on when the window is about to
  // move past pos (measuring a long run).
  const uint8_t* Bytes(uint64_t pos, uint64_t count, bool keep_window = true) {
    count = std::min(count, size_ > pos ? size_ - pos : 0);
    if (pos < base_ || pos + count > base_ + length_) {
      Load(pos, count, keep_window ? std::min(pos, start_) : pos);
    }
    return data_.data() + (pos - base_);
  }

  // Candidate of this side: d in this window, e in the other.
  bool has = false;
  uint32_t d = 0, e = 0, length = 0;

 private:
  uint32_t Slot(uint32_t index) const {
    const uint32_t slot = first_ + index;
    return slot >= ring_ ? slot - ring_ : slot;
  }
  // key mod (B + 3), by multiplication.
  uint32_t ChainOf(uint32_t key) const {
    __extension__ using Wide = unsigned __int128;
    const uint64_t low = chain_factor_ * key;
    return static_cast<uint32_t>((static_cast<Wide>(low) * chains_) >> 64);
  }
  // The byte at pos from a pointer at cursor_ (0 past the end).
  uint8_t ByteAt(const uint8_t* bytes, uint64_t pos) const {
    return pos < size_ ? bytes[pos - cursor_] : 0;
  }

  void Load(uint64_t pos, uint64_t count, uint64_t keep) {
    if (keep >= base_ && keep <= base_ + length_) {
      size_t offset = static_cast<size_t>(keep - base_);
      std::memmove(data_.data(), data_.data() + offset, length_ - offset);
      length_ -= offset;
    } else {
      length_ = 0;
    }
    base_ = keep;
    const uint64_t want =
        std::min<uint64_t>(size_, std::max(pos + count, base_ + length_ + kChunk));
    const uint64_t limit = std::min<uint64_t>(want, base_ + data_.size());
    uint64_t from = base_ + length_;
    while (from < limit) {
      uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(kChunk, limit - from));
      document_.Read(from, data_.data() + length_, nullptr, n);
      length_ += n;
      from += n;
    }
  }

  void Append(uint32_t key) {
    const uint32_t slot = Slot(filled_);
    keys_[slot] = key;
    const uint32_t chain = ChainOf(key);
    uint32_t& head = heads_[chain];
    if (head_age_[chain] != age_ || head == kNone) {
      head_age_[chain] = age_;
      head = slot;
      next_[slot] = prev_[slot] = slot;
    } else {
      const uint32_t tail = prev_[head];
      next_[tail] = slot;
      prev_[slot] = tail;
      next_[slot] = head;
      prev_[head] = slot;
    }
    ++filled_;
  }

  // The front position is the oldest of its chain, so its head.
  void DropFront() {
    const uint32_t slot = first_;
    uint32_t& head = heads_[ChainOf(keys_[slot])];
    if (next_[slot] == slot) {
      head = kNone;
    } else {
      next_[prev_[slot]] = next_[slot];
      prev_[next_[slot]] = prev_[slot];
      head = next_[slot];
    }
    first_ = first_ + 1 == ring_ ? 0 : first_ + 1;
    --filled_;
    ++start_;
  }

  Document& document_;
  const uint64_t size_;
  const uint32_t ring_;
  const uint32_t chains_;
  const uint32_t key_bytes_;
  const uint32_t key_mask_;
  std::vector<uint32_t> keys_, next_, prev_, heads_;
  std::vector<uint32_t> head_age_;  // a head counts only when its age is age_
  uint32_t age_ = 0;
  const uint64_t chain_factor_;
  uint32_t first_ = 0;
  uint32_t filled_ = 0;
  uint64_t start_ = 0;   // offset of the window's first position
  uint64_t cursor_ = 0;  // offset of the next position to append
  std::vector<uint8_t> data_;
  uint64_t base_ = 0;
  size_t length_ = 0;
};

class BlockComparison {
 public:
  BlockComparison(Document& a, Document& b, const CompareSettings& settings, const RecordSink& sink,
                  std::atomic<uint64_t>* progress)
      : buffer_(settings.buffer),
        min_match_(std::max<uint32_t>(settings.min_match, 1)),
        a_(a, settings.buffer, std::min<uint32_t>(min_match_, 4)),
        b_(b, settings.buffer, std::min<uint32_t>(min_match_, 4)),
        sink_(sink),
        progress_(progress) {}

  void Run() {
    for (;;) {
      CheckCancel();
      a_.Fill();
      b_.Fill();
      if (a_.filled() == 0 || b_.filled() == 0) {
        if (cur_a_ < a_.size() || cur_b_ < b_.size()) {
          sink_({cur_a_, a_.size(), cur_b_, b_.size(), false});
        }
        return;
      }
      a_.has = b_.has = false;
      Search(a_, b_);
      Search(b_, a_);
      if (!a_.has && !b_.has) {
        a_.Drop(std::min<uint32_t>(buffer_ + 1, a_.filled()));
        b_.Drop(std::min<uint32_t>(buffer_ + 1, b_.filled()));
        continue;
      }
      bool first = a_.has && (!b_.has || Cost(a_) <= Cost(b_));
      uint64_t pos_a = a_.window_start() + (first ? a_.d : b_.e);
      uint64_t pos_b = b_.window_start() + (first ? a_.e : b_.d);
      uint64_t length = first ? a_.length : b_.length;
      if (length == kCountLimit) length += Measure(pos_a + length, pos_b + length);
      if (pos_a > cur_a_ || pos_b > cur_b_) sink_({cur_a_, pos_a, cur_b_, pos_b, false});
      sink_({pos_a, pos_a + length, pos_b, pos_b + length, true});
      cur_a_ = pos_a + length;
      cur_b_ = pos_b + length;
      a_.MoveTo(cur_a_);
      b_.MoveTo(cur_b_);
      if (progress_) progress_->store(cur_a_, std::memory_order_relaxed);
    }
  }

 private:
  static int64_t Cost(const Side& s) { return int64_t{s.d} + int64_t{s.e} - 2 * int64_t{s.length}; }

  // Equal bytes at x in the first document and y in the second, at most limit.
  uint32_t CountEqual(uint64_t x, uint64_t y) {
    uint64_t limit = std::min<uint64_t>({kCountLimit, a_.size() - x, b_.size() - y});
    const uint8_t* p = a_.Bytes(x, limit);
    const uint8_t* q = b_.Bytes(y, limit);
    return static_cast<uint32_t>(FirstMismatch(p, q, static_cast<size_t>(limit)));
  }

  // The side x's candidate search against the other side y.
  void Search(Side& x, Side& y) {
    const bool x_first = &x == &a_;
    const uint32_t n = std::min<uint32_t>(buffer_ + 1, x.filled());
    for (uint32_t d = 0; d < n; ++d) {
      const uint32_t key = x.KeyAt(d);
      const uint32_t head = y.ChainHead(key);
      if (head == kNone) continue;
      uint32_t slot = head;
      do {
        // Data whose keys recur without M equal bytes makes long walks: a
        // cancel request is heard within them.
        if ((++steps_ & 0xFFFF) == 0) CheckCancel();
        if (y.KeyOfSlot(slot) == key) {
          const uint32_t e = y.IndexOfSlot(slot);
          if (e > d + n) break;
          if (y.has && y.d == e && y.e == d) return;
          uint64_t px = x.window_start() + d;
          uint64_t py = y.window_start() + e;
          uint32_t count = x_first ? CountEqual(px, py) : CountEqual(py, px);
          if (count >= min_match_) {
            x.has = true;
            x.d = d;
            x.e = e;
            x.length = count;
            return;
          }
        }
        slot = y.NextInChain(slot);
      } while (slot != head);
    }
  }

  // Equal bytes from x and y onwards, to the end of the shorter remainder.
  // The windows move past x and y afterwards, so the buffers keep only what
  // follows them.
  uint64_t Measure(uint64_t x, uint64_t y) {
    const uint64_t limit = std::min(a_.size() - x, b_.size() - y);
    uint64_t done = 0;
    while (done < limit) {
      CheckCancel();
      const uint64_t n = std::min<uint64_t>(kChunk, limit - done);
      const uint8_t* p = a_.Bytes(x + done, n, false);
      const uint8_t* q = b_.Bytes(y + done, n, false);
      const size_t equal = FirstMismatch(p, q, static_cast<size_t>(n));
      done += equal;
      if (equal < n) break;
      if (progress_) progress_->store(x + done, std::memory_order_relaxed);
    }
    return done;
  }

  const uint32_t buffer_;
  const uint32_t min_match_;
  Side a_, b_;
  const RecordSink& sink_;
  std::atomic<uint64_t>* progress_;
  uint64_t cur_a_ = 0, cur_b_ = 0;  // the current offsets
  uint64_t steps_ = 0;              // chain steps, for the cancel test
};

// Runs fn(offset, x, y, n) over both documents' common part from..to in chunks.
template <class Fn>
void ForChunks(Document& a, Document& b, uint64_t from, uint64_t to, Fn&& fn) {
  std::vector<uint8_t> x(kChunk), y(kChunk);
  for (uint64_t pos = from; pos < to;) {
    uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(kChunk, to - pos));
    a.Read(pos, x.data(), nullptr, n);
    b.Read(pos, y.data(), nullptr, n);
    if (!fn(pos, x.data(), y.data(), n)) return;
    pos += n;
  }
}

}  // namespace

const char* SettingsProblem(uint64_t buffer, uint64_t min_match) {
  if (buffer < kMinBuffer || buffer > kMaxBuffer) return "msg_Buffer_Range";
  if (min_match > kMaxMinMatch) return "msg_Minimal_Match_Bytes";
  return nullptr;
}

size_t FirstMismatch(const uint8_t* x, const uint8_t* y, size_t n) {
  size_t i = 0;
#if defined(__SSE2__)
  for (; i + 64 <= n; i += 64) {
    __m128i e0 = _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(x + i)),
                                _mm_loadu_si128(reinterpret_cast<const __m128i*>(y + i)));
    __m128i e1 = _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(x + i + 16)),
                                _mm_loadu_si128(reinterpret_cast<const __m128i*>(y + i + 16)));
    __m128i e2 = _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(x + i + 32)),
                                _mm_loadu_si128(reinterpret_cast<const __m128i*>(y + i + 32)));
    __m128i e3 = _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(x + i + 48)),
                                _mm_loadu_si128(reinterpret_cast<const __m128i*>(y + i + 48)));
    __m128i all = _mm_and_si128(_mm_and_si128(e0, e1), _mm_and_si128(e2, e3));
    if (_mm_movemask_epi8(all) != 0xFFFF) break;
  }
#endif
  for (; i + 8 <= n; i += 8) {
    uint64_t u, v;
    std::memcpy(&u, x + i, 8);
    std::memcpy(&v, y + i, 8);
    if (u != v) return i + static_cast<size_t>(__builtin_ctzll(u ^ v) / 8);
  }
  for (; i < n; ++i) {
    if (x[i] != y[i]) return i;
  }
  return n;
}

void CompareBlocks(Document& a, Document& b, const CompareSettings& settings,
                   const RecordSink& sink, std::atomic<uint64_t>* progress) {
  BlockComparison(a, b, settings, sink, progress).Run();
}

uint64_t NextDifference(Document& a, Document& b, uint64_t from) {
  const uint64_t common = std::min(a.GetSize(), b.GetSize());
  const uint64_t longest = std::max(a.GetSize(), b.GetSize());
  uint64_t found = kNoDifference;
  ForChunks(a, b, from, common, [&](uint64_t pos, const uint8_t* x, const uint8_t* y, uint32_t n) {
    CheckCancel();
    size_t i = FirstMismatch(x, y, n);
    if (i < n) found = pos + i;
    return i == n;
  });
  if (found == kNoDifference && longest > common) found = std::max(from, common);
  return found < longest ? found : kNoDifference;
}

uint64_t PreviousDifference(Document& a, Document& b, uint64_t from) {
  const uint64_t common = std::min(a.GetSize(), b.GetSize());
  const uint64_t longest = std::max(a.GetSize(), b.GetSize());
  from = std::min(from, longest);
  if (from > common) return from - 1;
  std::vector<uint8_t> x(kChunk), y(kChunk);
  for (uint64_t end = from; end > 0;) {
    CheckCancel();
    uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(kChunk, end));
    uint64_t pos = end - n;
    a.Read(pos, x.data(), nullptr, n);
    b.Read(pos, y.data(), nullptr, n);
    if (std::memcmp(x.data(), y.data(), n) != 0) {
      for (uint32_t i = n; i-- > 0;) {
        if (x[i] != y[i]) return pos + i;
      }
    }
    end = pos;
  }
  return kNoDifference;
}

uint64_t ListDifferences(Document& a, Document& b,
                         const std::function<void(uint64_t offset, uint8_t x, uint8_t y)>& sink,
                         std::atomic<uint64_t>* progress) {
  const uint64_t common = std::min(a.GetSize(), b.GetSize());
  uint64_t count = 0;
  ForChunks(a, b, 0, common, [&](uint64_t pos, const uint8_t* x, const uint8_t* y, uint32_t n) {
    CheckCancel();
    for (size_t i = 0; i < n;) {
      i += FirstMismatch(x + i, y + i, n - i);
      if (i >= n) break;
      sink(pos + i, x[i], y[i]);
      ++count;
      ++i;
    }
    if (progress) progress->store(pos + n, std::memory_order_relaxed);
    return true;
  });
  return count;
}

std::string GroupedDecimal(uint64_t value) {
  std::string digits = std::to_string(value);
  std::string out;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

}  // namespace bl::compare
