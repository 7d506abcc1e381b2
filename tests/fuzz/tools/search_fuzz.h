// The body of the search pattern fuzzer, also replayed over its seed corpus
// by the normal tests.  Input: a flags byte (type, Unicode, match case, byte
// order), a length byte, that many bytes of typed text, and the rest as data
// to search.  Every pattern either is rejected or fits its buffer; a usable
// fixed-length pattern finds in the data what testing every start position
// finds.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "base/error.h"
#include "tools/search/files.h"
#include "tools/search/fill.h"
#include "tools/search/matcher.h"
#include "tools/search/navigate.h"
#include "tools/search/pattern.h"

namespace bl::fuzz {

[[noreturn]] inline void SearchFail(const char* what) {
  std::fprintf(stderr, "fuzz invariant broken: %s\n", what);
  std::abort();
}

inline void SearchPatternFuzzOne(const uint8_t* data, size_t size) {
  using namespace bl::search;
  if (size < 2) return;
  const uint8_t flags = data[0];
  const size_t text_length = std::min<size_t>(data[1], size - 2);
  const std::string_view text(reinterpret_cast<const char*>(data + 2), text_length);
  const uint8_t* subject = data + 2 + text_length;
  const size_t subject_length = size - 2 - text_length;

  SearchSettings s;
  s.type = static_cast<SearchType>(flags % kSearchTypeCount);
  s.unicode = flags & 0x10;
  s.match_case = flags & 0x20;
  s.little_endian = flags & 0x40;
  const SearchPattern p = BuildPattern(text, s);
  if (p.length > SearchPattern::kCapacity) SearchFail("pattern longer than its buffer");
  if (p.error && p.length != 0) SearchFail("an erroneous pattern keeps bytes");
  const SearchPattern fill = BuildFillPattern(text, s);
  if (fill.length > SearchPattern::kFillCapacity) SearchFail("fill pattern longer than its buffer");
  if (p.usable()) {
    bl::Guard([&] {
      const Matcher m(p);
      size_t fast_length = 0, plain_length = 0;
      const int64_t fast = m.Find(subject, subject_length, 0, subject_length, &fast_length);
      const int64_t plain =
          m.FindByEveryPosition(subject, subject_length, 0, subject_length, &plain_length);
      if (fast != plain || (fast >= 0 && fast_length != plain_length)) {
        SearchFail("fast matcher and every-position matcher differ");
      }
    });
  }
  (void)ReadInteger(text);
  (void)ReadHexInteger(text);
  (void)GotoTarget(text, {}, 0, subject_length);
  const std::string_view name(reinterpret_cast<const char*>(subject), subject_length);
  for (const std::string& pattern : SplitNamePatterns(text)) (void)NameMatches(pattern, name);
}

}  // namespace bl::fuzz
