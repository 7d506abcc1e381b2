// The four matchers of the search tools.  Exact (every type with match case
// and no wildcard), case-insensitive (text without match case: ASCII letters
// fold, every other byte compares exactly, UTF-16 text folds byte by byte),
// masked (hex input with wildcards: (data AND mask) == pattern for every
// byte) and the regular expression.  Each answers the first match, the same
// one that testing every start position in turn from the left would answer,
// but the three fixed-length matchers reach it through a filter that tests
// two selective pattern bytes for 32 start positions at once, and the
// regular expression through the regex engine's own first-byte search.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "script/regex/regex.h"
#include "tools/search/pattern.h"

namespace bl::search {

// X(constant, name)
// clang-format off
#define BL_MATCHER_KINDS(X) \
  X(kExact, "exact")        \
  X(kFolded, "folded")      \
  X(kMasked, "masked")      \
  X(kRegex, "regex")
// clang-format on

enum class MatcherKind : uint8_t {
#define BL_MATCHER_KIND_ENUM(name, text) name,
  BL_MATCHER_KINDS(BL_MATCHER_KIND_ENUM)
#undef BL_MATCHER_KIND_ENUM
};

class Matcher {
 public:
  // No regular-expression match looks at more bytes than this from its start.
  static constexpr uint32_t kRegexWindow = 256;

  // The matcher for a usable pattern; a regular expression is compiled here
  // and raises the compiler's message.
  explicit Matcher(const SearchPattern& pattern);

  MatcherKind kind() const { return kind_; }
  // The longest match: the pattern length, or the regex window.
  uint32_t max_length() const { return kind_ == MatcherKind::kRegex ? kRegexWindow : length_; }

  // The first match in data[0, size) that starts in [start, limit), and its
  // length; -1 when there is none.  A match never extends past size.
  int64_t Find(const uint8_t* data, size_t size, size_t start, size_t limit, size_t* length) const;

  // The plain reference: tests every start position in turn (tests and the
  // benchmarks compare the fast path with it).
  int64_t FindByEveryPosition(const uint8_t* data, size_t size, size_t start, size_t limit,
                              size_t* length) const;

 private:
  bool MatchesAt(const uint8_t* p) const;
  int64_t FindFixed(const uint8_t* data, size_t size, size_t start, size_t limit) const;

  MatcherKind kind_;
  uint32_t length_ = 0;
  alignas(32) uint8_t value_[SearchPattern::kCapacity] = {};
  alignas(32) uint8_t mask_[SearchPattern::kCapacity] = {};
  bool all_wild_ = false;
  // The two filter positions and their value and mask.
  uint32_t first_ = 0, second_ = 0;
  std::unique_ptr<RegexProgram> regex_;
};

}  // namespace bl::search
