#include "script/regex/regex.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "base/error.h"
#include "tests/script/regex/reference_matcher.h"

namespace bl {
namespace {

struct RegexCase {
  const char* name;
  std::string pattern;
  bool case_sensitive;
  std::string subject;
  int64_t position;  // -1: no match
  size_t length;
  const char* message;  // the compile message, or null
};

const std::string kZero(1, '\0');

const RegexCase kCases[] = {
    {"literal", "abc", true, "xxabcxx", 2, 3, nullptr},
    {"no match", "abd", true, "xxabcxx", -1, 0, nullptr},
    {"star never gives back", "a*a", true, "aaaa", -1, 0, nullptr},
    {"open counted", "x{2,}", true, "xxxxx", 0, 5, nullptr},
    {"exact count", "x{3}", true, "xxxxx", 0, 3, nullptr},
    {"count range", "x{1,2}y", true, "xxxy", 1, 3, nullptr},
    {"too few", "x{3}", true, "xxyxx", -1, 0, nullptr},
    {"zero count", "ax{0}b", true, "axb ab", 4, 2, nullptr},
    {"bracket first", "[]a]+", true, "x]a]", 1, 3, nullptr},
    {"dash last", "[a-]+", true, "b-a-", 1, 3, nullptr},
    {"range ends included", "[a-c]+", true, "xcab", 1, 3, nullptr},
    {"negated set", "[^0-9]", true, "123a", 3, 1, nullptr},
    {"negated dash first", "[^-a]", true, "-ab", 2, 1, nullptr},
    {"class in set", "[\\d_]+", true, "ab_12c", 2, 3, nullptr},
    {"class before dash", "[\\d-z]+", true, "a-5z", 1, 3, nullptr},
    {"escape range", "[\\x30-\\x32]+", true, "a0123", 1, 3, nullptr},
    {"class after dash", "[a-\\d]+", true, "xa-1", 1, 3, nullptr},
    {"case-free", "abc", false, "xAbC", 1, 3, nullptr},
    {"case-free keeps digits", "a1.", false, "A1. a1,", 0, 3, nullptr},
    {"case-free set", "[a-c]+", false, "xCaB", 1, 3, nullptr},
    {"case-sensitive set", "[a-c]+", true, "xCaB", 2, 1, nullptr},
    {"word is letters only", "\\w+", true, "_5ab9", 2, 2, nullptr},
    {"not word", "\\W", true, "ab_", 2, 1, nullptr},
    {"digits and space", "\\d\\s\\D\\S", true, "a1 xy", 1, 4, nullptr},
    {"any includes line ends", "a.b", true, "a\nb", 0, 3, nullptr},
    {"escapes", "\\t\\n\\r\\a\\b\\f\\v", true, "x\t\n\r\a\b\f\v", 1, 7, nullptr},
    {"hex escape", "PK\\x03\\x04", true, "..PK\x03\x04..", 2, 4, nullptr},
    {"escaped dot", "a\\.b", true, "axb a.b", 4, 3, nullptr},
    {"zero bytes", "a" + kZero + "b", true, "xa" + kZero + "b", 1, 3, nullptr},
    {"alternation", "cat|dog", true, "hotdog", 3, 3, nullptr},
    {"first alternative wins", "a|ab", true, "ab", 0, 1, nullptr},
    {"group repeated", "(ab|cd)*e", true, "abcde", 0, 5, nullptr},
    {"group plus", "(ab)+", true, "xababa", 1, 4, nullptr},
    {"optional", "colou?r", true, "color colour", 0, 5, nullptr},
    {"optional at the end", "ab?", true, "a", 0, 1, nullptr},
    {"caret is inert", "^b", true, "ab", 1, 1, nullptr},
    {"dollar is inert", "a$", true, "ab", 0, 1, nullptr},
    {"caret inside is a byte", "a^b", true, "a^b", 0, 3, nullptr},
    {"dollar inside is a byte", "a$b", true, "a$b", 0, 3, nullptr},
    {"second quantifier is a byte", "a**", true, "aa*", 0, 3, nullptr},
    {"quantifier without atom", "*a", true, "b*a", 1, 2, nullptr},
    {"brace without atom", "{a", true, "{a", 0, 2, nullptr},
    {"window", "a+", true, "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", 0,
     64, nullptr},
    {"empty repeat ends", "(a?)*b", true, "b", 0, 1, nullptr},
    {"empty counted", "(a?){3}b", true, "b", 0, 1, nullptr},
    {"trailing backslash", "a\\", true, "a\\", 0, 2, nullptr},
    // Messages
    {"empty alternative", "a|", true, "", -1, 0, "Expression is empty after '|'."},
    {"empty group", "()", true, "", -1, 0, "Expression is empty after '('."},
    {"empty at start", "|a", true, "", -1, 0, "Expression is empty"},
    {"empty pattern", "", true, "", -1, 0, "Expression is empty"},
    {"missing paren", "(a", true, "", -1, 0, "missing )"},
    {"extra paren", "a)", true, "", -1, 0, ") mismatches"},
    {"missing bracket", "[ab", true, "", -1, 0, "missing ]"},
    {"bad range", "x{3,2}", true, "", -1, 0, "bad range: 3-2"},
    {"number too large", "x{255}", true, "", -1, 0, "number too large"},
    {"second number too large", "x{1,300}", true, "", -1, 0, "number too large"},
    {"expect digit", "x{a}", true, "", -1, 0, "expect digit"},
    {"expect digit after comma", "x{1,a}", true, "", -1, 0, "expect digit"},
    {"expect brace", "x{1", true, "", -1, 0, "expect }"},
    {"bad hex", "\\x4g", true, "", -1, 0, "bad hex char g after \\x"},
    {"bad hex at end", "\\x4", true, "", -1, 0, "bad hex char  after \\x"},
    {"bad hex in set", "[\\xz0]", true, "", -1, 0, "bad hex char z after \\x"},
};

class RegexModes : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override { RegexProgram::ForceRememberingForTests(GetParam()); }
  void TearDown() override { RegexProgram::ForceRememberingForTests(false); }
};
INSTANTIATE_TEST_SUITE_P(PlainAndRemembering, RegexModes, ::testing::Bool());

TEST_P(RegexModes, Table) {
  for (const RegexCase& c : kCases) {
    RegexProgram program(64);
    std::string message;
    bool compiled = Guard(
        [&] { program.Compile(c.pattern.data(), c.pattern.size(), c.case_sensitive); }, &message);
    if (c.message) {
      EXPECT_FALSE(compiled) << c.name;
      EXPECT_EQ(message, c.message) << c.name;
      EXPECT_FALSE(test::RefParser(c.pattern, c.case_sensitive).Parse()) << c.name;
      continue;
    }
    ASSERT_TRUE(compiled) << c.name << ": " << message;
    size_t length = 0;
    int64_t position = program.Search(c.subject.data(), c.subject.size(), &length);
    EXPECT_EQ(position, c.position) << c.name;
    if (position >= 0) {
      EXPECT_EQ(length, c.length) << c.name;
    }
    // The reference agrees on every row.
    auto tree = test::RefParser(c.pattern, c.case_sensitive).Parse();
    ASSERT_TRUE(tree) << c.name;
    auto expected = test::RefSearch(*tree, reinterpret_cast<const uint8_t*>(c.subject.data()),
                                    c.subject.size(), 64);
    EXPECT_EQ(expected.position, c.position) << c.name;
    if (position >= 0) {
      EXPECT_EQ(expected.length, c.length) << c.name;
    }
  }
}

TEST(Regex, ByteCode) {
  RegexProgram program(100);
  EXPECT_EQ(program.header(), 1u);
  program.Compile("a|b", 3, true);
  // 13, length 15, link to the second alternative; each ends with 0 and a link.
  const std::vector<uint8_t> alternation = {13, 0, 15, 0, 5, 3, 'a', 0, 0, 5, 3, 'b', 0, 0, 0, 0};
  EXPECT_EQ(program.code(), alternation);
  program.Compile("ab{2,}", 6, false);
  const std::vector<uint8_t> counted = {4, 'A', 17, 0, 8, 2, 255, 4, 'B', 0, 0};
  EXPECT_EQ(program.code(), counted);
  program.Compile("^x*$", 4, true);
  const std::vector<uint8_t> anchors = {1, 15, 0, 6, 3, 'x', 0, 2, 0};
  EXPECT_EQ(program.code(), anchors);
  program.Compile("[^a]", 4, true);
  ASSERT_EQ(program.code().size(), 34u);
  EXPECT_EQ(program.code()[0], 5);
  EXPECT_EQ(program.code()[1 + 'a' / 8], static_cast<uint8_t>(~(1u << ('a' % 8))));
}

TEST(Regex, TooComplex) {
  std::string pattern;
  for (int i = 0; i < 20000; ++i) pattern += "[a]";
  RegexProgram program(100);
  std::string message;
  EXPECT_FALSE(Guard([&] { program.Compile(pattern.data(), pattern.size(), true); }, &message));
  EXPECT_EQ(message, "regex too complex");
  std::string deep(5000, '(');
  deep += "a" + std::string(5000, ')');
  EXPECT_FALSE(Guard([&] { program.Compile(deep.data(), deep.size(), true); }, &message));
  EXPECT_EQ(message, "regex too complex");
  // A program just under the limit still works.
  std::string wide;
  for (int i = 0; i < 1900; ++i) wide += "[a]";
  program.Compile(wide.data(), wide.size(), true);
  std::string subject(1900, 'a');
  size_t length = 0;
  EXPECT_EQ(program.Search(subject.data(), subject.size(), &length), -1);  // window 100
  RegexProgram big(4000);
  big.Compile(wide.data(), wide.size(), true);
  EXPECT_EQ(big.Search(subject.data(), subject.size(), &length), 0);
  EXPECT_EQ(length, 1900u);
}

// A pathological nesting stays fast: every (sub-program, position) pair is
// matched once per attempt.
TEST(Regex, NestedRepetitionsStayBounded) {
  std::string pattern = "((((a*b|a)*c|a)*d|a)*e|a)*f";
  RegexProgram program(4096);
  program.Compile(pattern.data(), pattern.size(), true);
  std::string subject(4000, 'a');
  size_t length = 0;
  EXPECT_EQ(program.Search(subject.data(), subject.size(), &length), -1);
}

// Random patterns over a small alphabet of syntax against the reference.
TEST_P(RegexModes, AgainstReference) {
  std::mt19937 random(20261224);
  const char* pieces[] = {"a",   "b",     "c",   "A",   ".",     "*",    "+",
                          "?",   "|",     "(",   ")",   "[ab]",  "[^a]", "[a-c]",
                          "\\w", "\\d",   "\\s", "{2}", "{1,3}", "{0,}", "^",
                          "$",   "\\x61", "-",   "]",   "[]a]",  "1",    " "};
  const char subject_bytes[] = "aabcAB1 -]";
  size_t compared = 0;
  for (int round = 0; round < 20000; ++round) {
    std::string pattern;
    int n = 1 + static_cast<int>(random() % 8);
    for (int i = 0; i < n; ++i) pattern += pieces[random() % std::size(pieces)];
    bool case_sensitive = random() % 2;
    std::string subject;
    int m = static_cast<int>(random() % 16);
    for (int i = 0; i < m; ++i) subject += subject_bytes[random() % (sizeof subject_bytes - 1)];
    uint32_t window = 1 + random() % 12;
    RegexProgram program(window);
    bool compiled = Guard([&] { program.Compile(pattern.data(), pattern.size(), case_sensitive); });
    auto tree = test::RefParser(pattern, case_sensitive).Parse();
    ASSERT_EQ(compiled, tree.has_value()) << pattern;
    if (!compiled) continue;
    size_t length = 0;
    int64_t position = program.Search(subject.data(), subject.size(), &length);
    auto expected = test::RefSearch(*tree, reinterpret_cast<const uint8_t*>(subject.data()),
                                    subject.size(), window);
    ASSERT_EQ(position, expected.position) << pattern << " on " << subject;
    if (position >= 0) {
      ASSERT_EQ(length, expected.length) << pattern << " on " << subject;
    }
    ++compared;
  }
  EXPECT_GT(compared, 5000u);
}

// Subjects long enough for the vector prefilter (32 starts at a time, tail
// handled apart) against the reference, and the prefilter's offsets for
// patterns whose matches have a known beginning.
TEST(Regex, PrefilterAgainstReference) {
  std::mt19937 random(1225);
  const char* pieces[] = {"a",     "b", "c", "ab", "[ab]", "[^a]",  "(a|bc)", "\\d",
                          "[a-c]", "*", "+", "?",  "{2}",  "{1,3}", ".",      "x"};
  size_t filtered = 0;
  for (int round = 0; round < 3000; ++round) {
    std::string pattern;
    const int n = 1 + static_cast<int>(random() % 6);
    for (int i = 0; i < n; ++i) pattern += pieces[random() % std::size(pieces)];
    const bool case_sensitive = random() % 2;
    std::string subject;
    const int m = 40 + static_cast<int>(random() % 400);
    for (int i = 0; i < m; ++i) subject += "aabcABx1 "[random() % 9];
    const uint32_t window = 1 + random() % 64;
    RegexProgram program(window);
    if (!Guard([&] { program.Compile(pattern.data(), pattern.size(), case_sensitive); })) {
      continue;
    }
    if (program.prefilter_offsets()) ++filtered;
    auto tree = test::RefParser(pattern, case_sensitive).Parse();
    ASSERT_TRUE(tree) << pattern;
    for (size_t cut : {subject.size(), subject.size() - 1, size_t{33}, size_t{31}}) {
      size_t length = 0;
      const int64_t position = program.Search(subject.data(), cut, &length);
      const auto expected =
          test::RefSearch(*tree, reinterpret_cast<const uint8_t*>(subject.data()), cut, window);
      ASSERT_EQ(position, expected.position) << pattern << " on " << subject.substr(0, cut);
      if (position >= 0) {
        ASSERT_EQ(length, expected.length) << pattern;
      }
    }
  }
  EXPECT_GT(filtered, 1000u);
  struct Offsets {
    const char* pattern;
    uint32_t count;
  };
  const Offsets offsets[] = {
      {"PK\\x03\\x04", 2}, {"[0-9]{4}-", 2}, {"(GIF8|\\x89PNG)", 2}, {"a", 1}, {"a*b", 1},
      {"x?", 0},           {".+", 0},
  };
  for (const Offsets& o : offsets) {
    RegexProgram program(64);
    program.Compile(o.pattern, std::strlen(o.pattern), true);
    EXPECT_EQ(program.prefilter_offsets(), o.count) << o.pattern;
  }
}

// Nested repetitions and alternatives over long runs, where the engine
// changes to its remembering mode, against the reference.
std::string RandomNested(std::mt19937& random, int depth) {
  const char* atoms[] = {"a", "b", "c", "[ab]", ".", "\\w"};
  std::string out;
  int n = 1 + static_cast<int>(random() % 3);
  for (int i = 0; i < n; ++i) {
    if (depth > 0 && random() % 2) {
      out += "(" + RandomNested(random, depth - 1);
      if (random() % 2) out += "|" + RandomNested(random, depth - 1);
      out += ")";
    } else {
      out += atoms[random() % std::size(atoms)];
    }
    const char* quantifiers[] = {"", "*", "+", "?", "{1,3}", "{2,}"};
    out += quantifiers[random() % std::size(quantifiers)];
  }
  return out;
}

TEST_P(RegexModes, NestedAgainstReference) {
  std::mt19937 random(42);
  size_t compared = 0;
  for (int round = 0; round < 20000; ++round) {
    std::string pattern = RandomNested(random, 3);
    std::string subject;
    int m = static_cast<int>(random() % 120);
    for (int i = 0; i < m; ++i) subject += "aaabc"[random() % 5];
    uint32_t window = 1 + random() % 120;
    RegexProgram program(window);
    program.Compile(pattern.data(), pattern.size(), true);
    size_t length = 0;
    int64_t position = program.Search(subject.data(), subject.size(), &length);
    auto tree = test::RefParser(pattern, true).Parse();
    ASSERT_TRUE(tree) << pattern;
    test::g_ref_budget.steps = 5000000;
    auto expected = test::RefSearch(*tree, reinterpret_cast<const uint8_t*>(subject.data()),
                                    subject.size(), window);
    bool trusted = !test::g_ref_budget.exhausted();
    test::g_ref_budget.steps = SIZE_MAX;
    if (!trusted) continue;
    ASSERT_EQ(position, expected.position) << pattern << " on " << subject;
    if (position >= 0) {
      ASSERT_EQ(length, expected.length) << pattern << " on " << subject;
    }
    ++compared;
  }
  EXPECT_GT(compared, 15000u);
}

}  // namespace
}  // namespace bl
