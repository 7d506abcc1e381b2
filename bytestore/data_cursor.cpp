#include "bytestore/data_cursor.h"

#include <algorithm>
#include <cstring>

#include "base/error.h"

namespace bl {
namespace {

constexpr uint32_t kPage = PageCache::kPageSize;
constexpr uint32_t kStagingHalf = 256;

struct Span {
  const uint8_t* data;
  const uint8_t* attrs;
  uint32_t valid;  // bytes from the position to the end of the page's data
};

[[noreturn]] void RangeError(Document& doc, uint64_t position, uint64_t count) {
  if (doc.IsNull() && !doc.has_tail()) {
    Raise("No file to read. This script file cannot be run directly.");
  }
  Raise("Read beyond file range: pos = %I64d, size = %d, filesize = %I64d",
        static_cast<long long>(position), static_cast<int>(count),
        static_cast<long long>(doc.GetSize()));
}

// The page holding position: the most recently used page first, then the
// cache; a page at or beyond the readable limit is not loaded.
inline Span SpanAt(Document& doc, uint64_t position) {
  const uint64_t key = PageCache::KeyOf(position);
  const uint32_t offset = static_cast<uint32_t>(position - key);
  if (const Page* mru = doc.cache().most_recent(); mru && mru->key == key) {
    return {mru->data + offset, mru->attrs + offset,
            mru->valid > offset ? mru->valid - offset : 0u};
  }
  if (key >= ReadableLimit(doc)) return {nullptr, nullptr, 0};
  PageSpan s = doc.PageAt(position);
  return {s.data, s.attrs, s.valid};
}

}  // namespace

uint64_t ReadableLimit(Document& doc) {
  return doc.GetSize() + doc.tail_length();
}

PeekResult Peek(Document& doc, uint64_t position, uint32_t count) {
  if (count == 0) return {doc.staging(), doc.staging() + kStagingHalf};  // nothing to read
  const Span first = SpanAt(doc, position);
  if (count <= first.valid && first.data) return {first.data, first.attrs};
  if (first.valid == 0) RangeError(doc, position, count);
  if (count > kStagingHalf) Raise("Error! Peek too many bytes: %d", static_cast<int>(count));
  uint8_t* staging = doc.staging();
  std::memcpy(staging, first.data, first.valid);
  std::memcpy(staging + kStagingHalf, first.attrs, first.valid);
  const uint32_t rest = count - first.valid;
  const Span next = SpanAt(doc, position + first.valid);
  if (next.valid < rest) RangeError(doc, position, count);
  std::memcpy(staging + first.valid, next.data, rest);
  std::memcpy(staging + kStagingHalf + first.valid, next.attrs, rest);
  return {staging, staging + kStagingHalf};
}

std::optional<PeekResult> PeekChecked(Document& doc, uint64_t position, uint32_t count) {
  std::optional<PeekResult> result;
  Guard([&] { result = Peek(doc, position, count); });
  return result;
}

void ReadBytes(Document& doc, uint64_t position, void* buffer, uint64_t count) {
  auto* out = static_cast<uint8_t*>(buffer);
  uint64_t pos = position;
  uint64_t left = count;
  while (left) {
    const Span s = SpanAt(doc, pos);
    if (s.valid == 0) RangeError(doc, position, count);
    const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(left, s.valid));
    std::memcpy(out, s.data, n);
    out += n;
    pos += n;
    left -= n;
  }
}

bool TryReadBytes(Document& doc, uint64_t position, void* buffer, uint64_t count) {
  return Guard([&] { ReadBytes(doc, position, buffer, count); });
}

namespace {

// The 64-bit big-endian value of the bytes holding the field, the field's
// first bit shifted to the top.
inline uint64_t FieldBits(Document& doc, uint64_t bit_position, uint32_t count) {
  if (count > 50) Raise("size %d > 50 bits", static_cast<int>(count));
  const uint32_t b = static_cast<uint32_t>(bit_position & 7);
  const uint32_t k = (b + count + 7) / 8;
  const uint64_t position = bit_position >> 3;
  const uint8_t* p;
  const Page* mru = doc.cache().most_recent();
  const uint64_t key = PageCache::KeyOf(position);
  if (mru && mru->key == key && position - key + k <= mru->valid) {
    p = mru->data + (position - key);
  } else {
    p = Peek(doc, position, k).data;
  }
  uint64_t v = 0;
  for (uint32_t i = 0; i < 8; ++i) v = (v << 8) | (i < k ? p[i] : 0u);
  return v << b;
}

}  // namespace

uint64_t ReadBits(Document& doc, uint64_t bit_position, uint32_t count) {
  const uint64_t v = FieldBits(doc, bit_position, count);
  return count ? v >> (64 - count) : 0;
}

int64_t ReadBitsSigned(Document& doc, uint64_t bit_position, uint32_t count) {
  const uint64_t v = FieldBits(doc, bit_position, count);
  return count ? static_cast<int64_t>(v) >> (64 - count) : 0;
}

uint64_t FindByte(Document& doc, uint64_t start, uint8_t value) {
  uint64_t pos = start;
  for (;;) {
    if (pos >= ReadableLimit(doc)) return UINT64_MAX;
    const Span s = SpanAt(doc, pos);
    if (s.valid == 0) return UINT64_MAX;
    if (const void* hit = std::memchr(s.data, value, s.valid)) {
      return pos + static_cast<uint64_t>(static_cast<const uint8_t*>(hit) - s.data);
    }
    pos += s.valid;
  }
}

int CompareBytes(Document& doc, uint64_t position, const void* bytes, uint32_t count) {
  const auto* want = static_cast<const uint8_t*>(bytes);
  uint64_t pos = position;
  uint32_t left = count;
  while (left) {
    const Span s = SpanAt(doc, pos);
    if (s.valid == 0) RangeError(doc, position, count);
    const uint32_t n = std::min(left, s.valid);
    if (int c = std::memcmp(s.data, want, n); c != 0) return c < 0 ? -1 : 1;
    want += n;
    pos += n;
    left -= n;
  }
  return 0;
}

StreamTotals StreamRange(Document& doc, uint64_t forward_start, uint64_t forward_count,
                         const StreamSink& forward, uint64_t backward_end, uint64_t backward_count,
                         const StreamSink& backward) {
  StreamTotals totals;
  if (forward) {
    uint64_t pos = forward_start;
    while (totals.forward < forward_count) {
      const Span s = SpanAt(doc, pos);
      if (s.valid == 0) break;
      const uint32_t n =
          static_cast<uint32_t>(std::min<uint64_t>(s.valid, forward_count - totals.forward));
      const uint32_t took = std::min(forward(s.data, n), n);
      totals.forward += took;
      pos += took;
      if (took < n || pos >= ReadableLimit(doc)) break;
    }
  }
  if (backward) {
    uint64_t pos = std::min(backward_end, ReadableLimit(doc));
    while (totals.backward < backward_count && pos > 0) {
      const uint64_t key = PageCache::KeyOf(pos - 1);
      const Span s = SpanAt(doc, key);
      const uint64_t page_end = key + s.valid;
      if (page_end < pos) break;
      const uint64_t want = std::min<uint64_t>(pos - key, backward_count - totals.backward);
      const uint32_t n = static_cast<uint32_t>(want);
      const uint32_t took = std::min(backward(s.data + (pos - n - key), n), n);
      totals.backward += took;
      pos -= took;
      if (took < n) break;
    }
  }
  return totals;
}

void SetTail(Document& doc, const void* bytes, uint32_t length) {
  doc.Flush();
  static const uint8_t kNone = 0;
  doc.SetTailBlock(bytes ? bytes : &kNone, bytes ? length : 0);
  doc.EmptyCache();
}

void SetTailZeros(Document& doc, uint32_t length) {
  doc.Flush();
  doc.SetTailBlock(nullptr, length);
  doc.EmptyCache();
}

void SetSizeDirect(Document& doc, uint64_t size) {
  if (doc.edit_layer() || doc.storage().IsReadOnly()) Raise("The file is readonly.");
  // Dirty pages reach the storage first: emptying them would lose the writes.
  doc.Flush();
  doc.EmptyCache();
  doc.storage().SetSize(size);
}

void CopyRangeDirect(Document& source, uint64_t position, uint64_t count, Document& target,
                     uint64_t target_position) {
  uint8_t local[kPage];
  uint64_t pos = position;
  uint64_t left = count;
  while (left) {
    const Span s = SpanAt(source, pos);
    if (s.valid == 0) RangeError(source, position, count);
    const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(left, s.valid));
    const uint8_t* from = s.data;
    if (&source == &target) {
      std::memcpy(local, s.data, n);  // the write may reuse the source's page
      from = local;
    }
    target.WriteDirect(target_position, from, n);
    pos += n;
    target_position += n;
    left -= n;
  }
}

}  // namespace bl
