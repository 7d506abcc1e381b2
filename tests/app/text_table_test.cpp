#include "app/text_table.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/app_state.h"
#include "app/registry.h"
#include "base/trace.h"
#include "test_files.h"

namespace bl {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Collects the trace lines written while it lives.
class TraceCapture {
 public:
  TraceCapture() {
    old_ = SetTraceSink([this](std::string_view line) { lines.emplace_back(line); });
  }
  ~TraceCapture() { SetTraceSink(std::move(old_)); }
  std::vector<std::string> lines;

 private:
  TraceSink old_;
};

struct ParseCase {
  const char* name;
  std::string input;
  std::vector<std::pair<std::string, std::string>> expected;  // key, text
  std::vector<std::pair<std::string, int>> lines = {};        // key, line number
};

class TextParse : public ::testing::TestWithParam<ParseCase> {};

TEST_P(TextParse, DefinesExactlyTheExpectedEntries) {
  const ParseCase& c = GetParam();
  TextTable table;
  table.Parse(c.input);
  std::vector<std::pair<std::string, std::string>> got;
  table.ForEach([&](const TextEntry& e) { got.emplace_back(e.key, e.text); });
  std::sort(got.begin(), got.end());
  auto expected = c.expected;
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(got, expected);
  for (const auto& [key, line] : c.lines) {
    const TextEntry* e = table.Find(key);
    ASSERT_NE(e, nullptr) << key;
    EXPECT_EQ(e->line, line) << key;
  }
}

const ParseCase kParseCases[] = {
    {"plain", "a,b\n", {{"a", "b"}}},
    {"further_commas_belong_to_text", "k,a,b\n", {{"k", "a,b"}}},
    {"spaces_kept", "k ,  t \n", {{"k ", "  t "}}},
    {"no_comma_defines_nothing", "nokey\nnext,1\n", {{"next", "1"}}, {{"next", 2}}},
    {"comment_and_empty_lines", ";c,x\n\r\n\n\r\nk,v\n", {{"k", "v"}}},
    {"two_breaks_count_as_one",
     "a,1\n\nb,2\r\n\r\nc,3",
     {{"a", "1"}, {"b", "2"}, {"c", "3"}},
     {{"a", 1}, {"b", 2}, {"c", 4}}},
    {"crlf", "a,1\r\nb,2\r\n", {{"a", "1"}, {"b", "2"}}, {{"b", 2}}},
    {"escapes", "k,\\a\\b\\f\\n\\t\\v\n", {{"k", "\a\b\f\n\t\v"}}},
    {"escaped_others", "k,\\\\ \\, \\q\n", {{"k", "\\ , q"}}},
    {"continuation",
     "k,ab\\\ncd\nnext,x\n",
     {{"k", "abcd"}, {"next", "x"}},
     {{"k", 1}, {"next", 3}}},
    {"continuation_crlf", "k,ab\\\r\ncd\r\n", {{"k", "abcd"}}},
    {"backslash_at_end_of_data", "k,ab\\", {{"k", "ab\\"}}},
    {"no_final_break", "k,v", {{"k", "v"}}},
    {"empty_text", "k,\n", {{"k", ""}}},
    {"empty_key", ",v\n", {{"", "v"}}},
    {"nul_ends_data", std::string("a,1\n\0b,2\n", 9), {{"a", "1"}}},
    {"bom_is_part_of_first_key", "\xEF\xBB\xBFk,v\n", {{"\xEF\xBB\xBFk", "v"}}},
    {"comment_at_end_without_break", "a,1\n;tail", {{"a", "1"}}},
    {"void_line_at_end", "a,1\nbroken", {{"a", "1"}}},
    {"utf8_text",
     "k,Gr\xC3\xBC\xC3\x9F"
     "e\n",
     {{"k",
       "Gr\xC3\xBC\xC3\x9F"
       "e"}}},
    {"redefinition_replaces", "k,1\nk,2\n", {{"k", "2"}}, {{"k", 2}}},
    {"equal_redefinition_keeps_line", "k,1\nk,1\n", {{"k", "1"}}, {{"k", 1}}},
};

INSTANTIATE_TEST_SUITE_P(Cases, TextParse, ::testing::ValuesIn(kParseCases),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(TextTable, RedefinitionWritesNewAndEarlierLine) {
  TraceCapture trace;
  TextTable table;
  table.Parse("x,1\n\ny,0\nx,2\n");  // "\n\n" is one break: x is on line 1, y on 2, x again on 3
  EXPECT_THAT(trace.lines, ElementsAre("x: line 3, line 1\n"));
}

TEST(TextTable, OrderIsHashThenKeyBytes) {
  TextTable table;
  table.Parse("b,1\na,2\nab,3\n\xFF,4\n");
  std::vector<uint32_t> hashes;
  table.ForEach([&](const TextEntry& e) {
    EXPECT_EQ(e.hash, TextKeyHash(e.key));
    hashes.push_back(e.hash);
  });
  EXPECT_TRUE(std::is_sorted(hashes.begin(), hashes.end()));
  EXPECT_EQ(TextKeyHash("ab"), uint32_t{'a'} * 31 + 'b');
}

TEST(TextTable, WideTextIsTheSameText) {
  TextTable table;
  table.Parse("k,\xE2\x82\xAC and \xF0\x9F\x98\x80\n");
  EXPECT_EQ(table.Find("k")->wide, u"\u20AC and \U0001F600");
}

class TextLookup : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = test::FreshFolder("text_lookup");
    test::WriteFile(folder_ + "/strings.csv",
                    "both,default\nonly,default only\n_g_app_name,Other\n");
    test::WriteFile(folder_ + "/Lang.csv", "both,language\n");
  }
  void TearDown() override { ClearTexts(); }
  std::string folder_;
};

TEST_F(TextLookup, LanguageFirstThenDefault) {
  ASSERT_TRUE(LoadTexts(folder_, "Lang"));
  EXPECT_STREQ(TextOf8("both"), "language");
  EXPECT_EQ(std::u16string(TextOf("both")), u"language");
  EXPECT_STREQ(TextOf8("only"), "default only");
}

TEST_F(TextLookup, MissingKeyShowsNotFoundAndTraces) {
  ASSERT_TRUE(LoadTexts(folder_, ""));
  TraceCapture trace;
  EXPECT_STREQ(TextOf8("missing_key"), "[Not found]");
  EXPECT_EQ(std::u16string(TextOf("missing_key")), u"[Not found]");
  EXPECT_THAT(trace.lines, ElementsAre("missing_key: not found\n", "missing_key: not found\n"));
  EXPECT_STREQ(TextOf8(nullptr), "");
  EXPECT_EQ(TextOf(nullptr)[0], u'\0');
}

TEST_F(TextLookup, ProgramDefinesTheApplicationName) {
  ASSERT_TRUE(LoadTexts(folder_, ""));
  EXPECT_STREQ(AppName(), "Byteloom");
  test::WriteFile(folder_ + "/Lang.csv", "_g_app_name,Translated\n");
  ASSERT_TRUE(LoadTexts(folder_, "Lang"));
  EXPECT_STREQ(AppName(), "Translated");
}

TEST_F(TextLookup, UnreadableFilesLeaveEmptyTables) {
  EXPECT_FALSE(LoadTexts(folder_ + "/nowhere", "Lang"));
  EXPECT_STREQ(TextOf8("both"), "[Not found]");
  EXPECT_STREQ(AppName(), "Byteloom");
  // A folder in place of the file is not read either.
  test::FreshFolder("text_lookup/dir/strings.csv");
  EXPECT_FALSE(LoadTexts(folder_ + "/dir", ""));
}

TEST_F(TextLookup, LanguageNameThatIsAPathIsIgnored) {
  MemoryRegistry registry;
  registry.SetString(kRegLanguage, "../Lang");
  EXPECT_EQ(ReadLanguage(registry), "");
  registry.SetString(kRegLanguage, "AVeryLongLanguageName");
  EXPECT_EQ(ReadLanguage(registry), "");
  registry.SetString(kRegLanguage, "Lang");
  EXPECT_EQ(ReadLanguage(registry), "Lang");
  // The limit counts characters, not bytes.
  const struct {
    const char* name;
    bool valid;
  } rows[] = {
      {"SixteenCharsLong", true},
      {"SeventeenCharLong", false},
      {"\xc3\x84\xc3\x84\xc3\x84\xc3\x84\xc3\x84\xc3\x84\xc3\x84\xc3\x84"
       "\xc3\x84\xc3\x84\xc3\x84\xc3\x84\xc3\x84\xc3\x84\xc3\x84\xc3\x84",
       true},  // sixteen times U+00C4
      {"\xc3\x84\xc3\x84\xc3\x84\xc3\x84\xc3\x84\xc3\x84\xc3\x84\xc3\x84"
       "\xc3\x84\xc3\x84\xc3\x84\xc3\x84\xc3\x84\xc3\x84\xc3\x84\xc3\x84"
       "A",
       false},
      {"Fran\xc3\xa7"
       "ais",
       true},
  };
  for (const auto& row : rows) {
    registry.SetString(kRegLanguage, row.name);
    EXPECT_EQ(ReadLanguage(registry), row.valid ? row.name : "") << row.name;
  }
}

// The shipped files: the German file translates without a rebuild.
TEST(ShippedTexts, GermanTranslatesMenusAndFallsBack) {
  std::string resources = std::string(BYTELOOM_SOURCE_DIR) + "/resources";
  ASSERT_TRUE(LoadTexts(resources, "German"));
  EXPECT_STREQ(TextOf8("menu_File"), "&Datei");
  EXPECT_STREQ(TextOf8("msg_Not_Found"), "Das Muster wurde nicht gefunden.");
  EXPECT_STREQ(TextOf8("lbl_hpref_Bookmark"), "Lesezeichen");
  EXPECT_STREQ(AppName(), "Byteloom");
  ClearTexts();
}

TEST(ShippedTexts, DefaultFileParsesWithoutRedefinitions) {
  TraceCapture trace;
  TextTable table;
  ASSERT_TRUE(table.LoadFile(std::string(BYTELOOM_SOURCE_DIR) + "/resources/strings.csv"));
  EXPECT_GT(table.size(), 400u);
  EXPECT_TRUE(trace.lines.empty()) << trace.lines.front();
  TextTable german;
  ASSERT_TRUE(german.LoadFile(std::string(BYTELOOM_SOURCE_DIR) + "/resources/German.csv"));
  german.ForEach([&](const TextEntry& e) {
    EXPECT_NE(table.Find(e.key), nullptr) << "the German file defines an unknown key " << e.key;
  });
}

// Every text has its German form, with the same placeholders, so that the
// German window shows no English and formats every message whole.
TEST(ShippedTexts, GermanCoversEveryKeyWithItsPlaceholders) {
  TextTable table, german;
  ASSERT_TRUE(table.LoadFile(std::string(BYTELOOM_SOURCE_DIR) + "/resources/strings.csv"));
  ASSERT_TRUE(german.LoadFile(std::string(BYTELOOM_SOURCE_DIR) + "/resources/German.csv"));
  auto placeholders = [](const std::string& text) {
    std::multiset<std::string> found;
    for (size_t i = 0; i + 1 < text.size(); ++i)
      if (text[i] == '%' &&
          std::string_view("123456789sdIlu").find(text[i + 1]) != std::string_view::npos)
        found.insert(text.substr(i, 2));
    return found;
  };
  table.ForEach([&](const TextEntry& e) {
    const TextEntry* de = german.Find(e.key);
    ASSERT_NE(de, nullptr) << "no German text for " << e.key;
    EXPECT_FALSE(de->text.empty()) << e.key;
    EXPECT_EQ(placeholders(de->text), placeholders(e.text)) << e.key;
  });
}

}  // namespace
}  // namespace bl
