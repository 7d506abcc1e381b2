#include "tools/search/matcher.h"

#include <algorithm>
#include <cstring>

#include "base/chars.h"
#include "base/error.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace bl::search {
namespace {

// A rough count of how often each byte turns up in binaries and text, in
// 1/256 steps: the filter tests the bytes that are rarest.
uint32_t Frequency(uint8_t b) {
  if (b == 0x00) return 255;
  if (b == 0xFF) return 120;
  if (b == ' ') return 160;
  if (b == '\n' || b == '\r' || b == '\t') return 60;
  if (b >= 'a' && b <= 'z') {
    static const uint8_t kLower[26] = {110, 30,  60, 60, 140, 30, 30,  70, 100, 5,  20, 60, 40,
                                       100, 100, 30, 5,  90,  90, 110, 40, 15,  25, 10, 30, 5};
    return kLower[b - 'a'];
  }
  if (b >= 'A' && b <= 'Z') return 20;
  if (b >= '0' && b <= '9') return 40;
  if (b < 0x20) return 30;
  if (b < 0x80) return 25;
  return 12;
}

// How often a byte position with this value and mask lets a start through.
uint32_t Pass(uint8_t value, uint8_t mask) {
  uint32_t sum = 0;
  for (uint32_t b = 0; b < 256; ++b) {
    if ((b & mask) == value) sum += Frequency(static_cast<uint8_t>(b));
  }
  return sum;
}

bool IsLetter(uint8_t c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

#if defined(__x86_64__)
// Start positions in [p, end) whose two filter bytes fit, 32 at a time;
// calls verify(position) for each candidate until it answers true.
template <class Verify>
__attribute__((target("avx2"))) int64_t FilterAvx2(const uint8_t* data, size_t p, size_t end,
                                                   uint32_t i1, uint32_t i2, uint8_t v1, uint8_t m1,
                                                   uint8_t v2, uint8_t m2, Verify verify) {
  const __m256i vv1 = _mm256_set1_epi8(static_cast<char>(v1));
  const __m256i mm1 = _mm256_set1_epi8(static_cast<char>(m1));
  const __m256i vv2 = _mm256_set1_epi8(static_cast<char>(v2));
  const __m256i mm2 = _mm256_set1_epi8(static_cast<char>(m2));
  for (; p + 32 <= end; p += 32) {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + p + i1));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + p + i2));
    const __m256i hit = _mm256_and_si256(_mm256_cmpeq_epi8(_mm256_and_si256(a, mm1), vv1),
                                         _mm256_cmpeq_epi8(_mm256_and_si256(b, mm2), vv2));
    auto bits = static_cast<uint32_t>(_mm256_movemask_epi8(hit));
    while (bits) {
      const size_t at = p + static_cast<size_t>(__builtin_ctz(bits));
      if (verify(at)) return static_cast<int64_t>(at);
      bits &= bits - 1;
    }
  }
  return -1 - static_cast<int64_t>(p);  // not found; scalar work resumes at p
}

template <class Verify>
int64_t FilterSse2(const uint8_t* data, size_t p, size_t end, uint32_t i1, uint32_t i2, uint8_t v1,
                   uint8_t m1, uint8_t v2, uint8_t m2, Verify verify) {
  const __m128i vv1 = _mm_set1_epi8(static_cast<char>(v1));
  const __m128i mm1 = _mm_set1_epi8(static_cast<char>(m1));
  const __m128i vv2 = _mm_set1_epi8(static_cast<char>(v2));
  const __m128i mm2 = _mm_set1_epi8(static_cast<char>(m2));
  for (; p + 16 <= end; p += 16) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + p + i1));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + p + i2));
    const __m128i hit = _mm_and_si128(_mm_cmpeq_epi8(_mm_and_si128(a, mm1), vv1),
                                      _mm_cmpeq_epi8(_mm_and_si128(b, mm2), vv2));
    auto bits = static_cast<uint32_t>(_mm_movemask_epi8(hit));
    while (bits) {
      const size_t at = p + static_cast<size_t>(__builtin_ctz(bits));
      if (verify(at)) return static_cast<int64_t>(at);
      bits &= bits - 1;
    }
  }
  return -1 - static_cast<int64_t>(p);
}

const bool kHasAvx2 = __builtin_cpu_supports("avx2");
#endif

}  // namespace

Matcher::Matcher(const SearchPattern& pattern) {
  length_ = std::min<uint32_t>(pattern.length, SearchPattern::kCapacity);
  if (pattern.type == SearchType::kRegex) {
    kind_ = MatcherKind::kRegex;
    regex_ = std::make_unique<RegexProgram>(kRegexWindow);
    regex_->Compile(pattern.bytes, length_, pattern.match_case);
    return;
  }
  if (length_ == 0) Raise("Expression is empty");
  const bool folded = pattern.type == SearchType::kText && !pattern.match_case;
  kind_ = pattern.has_wildcards ? MatcherKind::kMasked
          : folded              ? MatcherKind::kFolded
                                : MatcherKind::kExact;
  for (uint32_t i = 0; i < length_; ++i) {
    uint8_t v = pattern.bytes[i];
    uint8_t m = 0xFF;
    if (kind_ == MatcherKind::kMasked) {
      m = pattern.mask[i];
    } else if (kind_ == MatcherKind::kFolded && IsLetter(v)) {
      // (byte AND DF) == upper letter holds for the letter in either case only.
      m = 0xDF;
    }
    value_[i] = v & m;
    mask_[i] = m;
  }
  // The two positions that let the fewest starts through.
  uint32_t best[2] = {UINT32_MAX, UINT32_MAX};
  uint32_t where[2] = {0, 0};
  for (uint32_t i = 0; i < length_; ++i) {
    if (mask_[i] == 0) continue;
    const uint32_t pass = Pass(value_[i], mask_[i]);
    if (pass < best[0]) {
      best[1] = best[0];
      where[1] = where[0];
      best[0] = pass;
      where[0] = i;
    } else if (pass < best[1]) {
      best[1] = pass;
      where[1] = i;
    }
  }
  all_wild_ = best[0] == UINT32_MAX;
  first_ = where[0];
  second_ = best[1] == UINT32_MAX ? where[0] : where[1];
}

bool Matcher::MatchesAt(const uint8_t* p) const {
  if (kind_ == MatcherKind::kExact) return std::memcmp(p, value_, length_) == 0;
  uint32_t i = 0;
  for (; i + 8 <= length_; i += 8) {
    uint64_t d, m, v;
    std::memcpy(&d, p + i, 8);
    std::memcpy(&m, mask_ + i, 8);
    std::memcpy(&v, value_ + i, 8);
    if ((d & m) != v) return false;
  }
  for (; i < length_; ++i) {
    if ((p[i] & mask_[i]) != value_[i]) return false;
  }
  return true;
}

int64_t Matcher::FindFixed(const uint8_t* data, size_t size, size_t start, size_t limit) const {
  if (size < length_) return -1;
  const size_t end = std::min(limit, size - length_ + 1);  // candidate starts [start, end)
  if (start >= end) return -1;
  if (all_wild_) return static_cast<int64_t>(start);
  size_t p = start;
#if defined(__x86_64__)
  // The vector filter reads 32 bytes from p + max(first, second): keep those
  // inside the data.
  const size_t reach = std::max(first_, second_) + 32;
  if (size >= reach && size - reach + 1 > p) {
    const size_t vector_end = std::min(end, size - reach + 32);
    auto verify = [&](size_t at) { return MatchesAt(data + at); };
    const int64_t r = kHasAvx2 ? FilterAvx2(data, p, vector_end, first_, second_, value_[first_],
                                            mask_[first_], value_[second_], mask_[second_], verify)
                               : FilterSse2(data, p, vector_end, first_, second_, value_[first_],
                                            mask_[first_], value_[second_], mask_[second_], verify);
    if (r >= 0) return r;
    p = static_cast<size_t>(-1 - r);
  }
#endif
  const uint8_t v1 = value_[first_], m1 = mask_[first_];
  for (; p < end; ++p) {
    if ((data[p + first_] & m1) == v1 && MatchesAt(data + p)) return static_cast<int64_t>(p);
  }
  return -1;
}

int64_t Matcher::Find(const uint8_t* data, size_t size, size_t start, size_t limit,
                      size_t* length) const {
  if (kind_ != MatcherKind::kRegex) {
    const int64_t r = FindFixed(data, size, start, limit);
    if (r >= 0 && length) *length = length_;
    return r;
  }
  if (start >= size || start >= limit) return -1;
  size_t n = 0;
  const int64_t r = regex_->Search(data + start, size - start, &n);
  if (r < 0 || start + static_cast<size_t>(r) >= limit) return -1;
  if (length) *length = n;
  return static_cast<int64_t>(start) + r;
}

int64_t Matcher::FindByEveryPosition(const uint8_t* data, size_t size, size_t start, size_t limit,
                                     size_t* length) const {
  for (size_t p = start; p < std::min(limit, size); ++p) {
    if (kind_ == MatcherKind::kRegex) {
      const int64_t n = regex_->MatchAt(data + p, size - p);
      if (n >= 0) {
        if (length) *length = static_cast<size_t>(n);
        return static_cast<int64_t>(p);
      }
    } else if (p + length_ <= size) {
      bool ok = true;
      for (uint32_t i = 0; i < length_ && ok; ++i) {
        const uint8_t b = data[p + i];
        switch (kind_) {
          case MatcherKind::kExact:
            ok = b == value_[i];
            break;
          case MatcherKind::kFolded:
            ok = FoldUpper(b) == FoldUpper(value_[i]);
            break;
          default:
            ok = (b & mask_[i]) == value_[i];
            break;
        }
      }
      if (ok) {
        if (length) *length = length_;
        return static_cast<int64_t>(p);
      }
    }
  }
  return -1;
}

}  // namespace bl::search
