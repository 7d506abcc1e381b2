#include "tools/search/matcher.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "base/error.h"
#include "tests/fuzz/tools/search_fuzz.h"

namespace bl::search {
namespace {

SearchPattern Make(const std::string& text, SearchType type, bool match_case = true) {
  SearchSettings s;
  s.type = type;
  s.match_case = match_case;
  return BuildPattern(text, s);
}

// Every (start, limit) window of a data set: the fast path answers what
// testing each start in turn answers.
void ExpectSameAsEveryPosition(const Matcher& m, const std::vector<uint8_t>& data) {
  for (size_t start : {size_t{0}, size_t{1}, size_t{31}, data.size() / 2}) {
    for (size_t limit : {data.size(), data.size() - 1, data.size() / 2 + 33}) {
      size_t got_length = 0, want_length = 0;
      const int64_t got = m.Find(data.data(), data.size(), start, limit, &got_length);
      const int64_t want =
          m.FindByEveryPosition(data.data(), data.size(), start, limit, &want_length);
      ASSERT_EQ(got, want) << "start " << start << " limit " << limit;
      if (got >= 0) {
        EXPECT_EQ(got_length, want_length);
      }
    }
  }
}

TEST(Matcher, FastPathsAgreeWithTestingEveryPosition) {
  struct Case {
    std::string text;
    SearchType type;
    bool match_case;
    MatcherKind kind;
  };
  const Case cases[] = {
      {"ab", SearchType::kText, true, MatcherKind::kExact},
      {"a", SearchType::kText, true, MatcherKind::kExact},
      {"aBa", SearchType::kText, false, MatcherKind::kFolded},
      {"[`@", SearchType::kText, false, MatcherKind::kFolded},
      {"61 6*", SearchType::kHex, true, MatcherKind::kMasked},
      {"** 62", SearchType::kHex, true, MatcherKind::kMasked},
      {"**", SearchType::kHex, true, MatcherKind::kMasked},
      {"616263646566676869", SearchType::kHex, true, MatcherKind::kExact},
      {"a[bc]+", SearchType::kRegex, true, MatcherKind::kRegex},
  };
  std::mt19937 random(7);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const Matcher m(Make(c.text, c.type, c.match_case));
    EXPECT_EQ(m.kind(), c.kind);
    for (int round = 0; round < 60; ++round) {
      // Few distinct bytes, so that matches and near misses are common.
      std::vector<uint8_t> data(1 + random() % 300);
      const std::string alphabet = round % 2 ? "abcABC`@[{" : "abcdefghi";
      for (auto& b : data) b = static_cast<uint8_t>(alphabet[random() % alphabet.size()]);
      ExpectSameAsEveryPosition(m, data);
    }
  }
}

TEST(Matcher, FoldingTouchesAsciiLettersOnly) {
  const Matcher m(Make("abc\xE9", SearchType::kText, false));
  const std::string hits[] = {"ABC\xE9", "aBc\xE9"};
  for (const std::string& s : hits) {
    EXPECT_EQ(m.Find(reinterpret_cast<const uint8_t*>(s.data()), s.size(), 0, s.size(), nullptr), 0)
        << s;
  }
  const std::string miss = "ABC\xC9";  // the upper-case form outside ASCII
  EXPECT_EQ(
      m.Find(reinterpret_cast<const uint8_t*>(miss.data()), miss.size(), 0, miss.size(), nullptr),
      -1);
}

TEST(Matcher, MaskedBytesAndRegexErrors) {
  const Matcher m(Make("12 3*", SearchType::kHex));
  for (int low = 0; low < 16; ++low) {
    const uint8_t data[] = {0x00, 0x12, static_cast<uint8_t>(0x30 + low)};
    EXPECT_EQ(m.Find(data, 3, 0, 3, nullptr), 1);
  }
  const uint8_t miss[] = {0x12, 0x40};
  EXPECT_EQ(m.Find(miss, 2, 0, 2, nullptr), -1);
  std::string message;
  EXPECT_FALSE(Guard([] { Matcher bad(Make("(ab", SearchType::kRegex)); }, &message));
  EXPECT_EQ(message, "missing )");
}

// The fuzzer's seed corpus, replayed: each input keeps the fuzzer's
// invariants (a broken one aborts).
TEST(Matcher, FuzzCorpusKeepsTheInvariants) {
  const std::filesystem::path folder =
      std::filesystem::path(BYTELOOM_SOURCE_DIR) / "tests/fuzz/corpus/search_pattern_fuzzer";
  size_t inputs = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    std::ifstream in(entry.path(), std::ios::binary);
    const std::vector<uint8_t> bytes(std::istreambuf_iterator<char>(in), {});
    fuzz::SearchPatternFuzzOne(bytes.data(), bytes.size());
    ++inputs;
  }
  EXPECT_GE(inputs, 5u);
}

}  // namespace
}  // namespace bl::search
