#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "base/cancel.h"
#include "base/error.h"
#include "bytestore/document.h"
#include "bytestore/edit_buffer.h"
#include "bytestore/storage.h"
#include "tests/bytestore/test_files.h"
#include "tools/search/files.h"
#include "tools/search/fill.h"
#include "tools/search/find.h"
#include "tools/search/navigate.h"
#include "tools/search/strings.h"

namespace bl::search {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes Of(const std::string& s) {
  return Bytes(s.begin(), s.end());
}

SearchPattern Make(const std::string& text, SearchType type, bool match_case = true) {
  SearchSettings s;
  s.type = type;
  s.match_case = match_case;
  return BuildPattern(text, s);
}

class DocumentSearch : public ::testing::Test {
 protected:
  void TearDown() override {
    CancelRequest().Clear();
    bl::testing::SetFileDiskSectorSize(0);
  }

  DocumentRef Open(const Bytes& bytes, bool writable = true, const std::string& name = "doc") {
    const std::string path = folder_.Path(name);
    test::WriteFile(path, bytes);
    DocumentRef doc = CreateDocument(OpenFileStorage(path, writable));
    if (writable) EnableEditing(*doc);
    return doc;
  }

  static Bytes Content(Document& d) {
    Bytes out(d.GetSize());
    d.Read(0, out.data(), nullptr, static_cast<uint32_t>(out.size()));
    return out;
  }

  static std::vector<uint64_t> Offsets(const ResultList& results) {
    std::vector<uint64_t> out;
    for (size_t i = 0; i < results.size(); ++i) out.push_back(results[i].offset);
    return out;
  }

  test::TempFolder folder_;
};

// Matches placed across page and block edges of a file of three blocks and
// a bit: find all, find next and find previous each see every one.
TEST_F(DocumentSearch, MatchesAcrossPageAndBlockEdges) {
  constexpr uint64_t kBlock = Scanner::kBlockSize;
  Bytes bytes(3 * kBlock + 5000, 0x20);
  const Bytes token = {0xF1, 0x07, 0x33, 0xAB, 0x99, 0x5C, 0x02, 0xE4};
  const std::vector<uint64_t> at = {
      0, 4093, kBlock - 3, 2 * kBlock - 7, 2 * kBlock + 100, bytes.size() - token.size()};
  for (uint64_t p : at) std::copy(token.begin(), token.end(), bytes.begin() + p);
  DocumentRef doc = Open(bytes, false);
  const SearchPattern patterns[] = {
      Make("F1 07 33 AB 99 5C 02 E4", SearchType::kHex),
      Make("F1 0* 33 AB ** 5C 02 E4", SearchType::kHex),
      Make("\\xF1\\x07[0-9]\\xAB\\x99\\\\\\x02\\xE4", SearchType::kRegex),
  };
  for (const SearchPattern& p : patterns) {
    SCOPED_TRACE(p.view());
    const Matcher m(p);
    ResultList all;
    EXPECT_FALSE(FindAll(*doc, m, 0, doc->GetSize(), all).failed);
    EXPECT_EQ(Offsets(all), at);
    EXPECT_EQ(Bytes(all[1].value, all[1].value + all[1].value_length), token);

    SearchState forward;
    std::vector<uint64_t> next;
    while (auto hit = forward.FindNext(*doc, m)) next.push_back(hit->offset);
    EXPECT_EQ(next, at);

    SearchState backward;
    backward.position = doc->GetSize();
    std::vector<uint64_t> previous;
    while (auto hit = backward.FindPrevious(*doc, m)) previous.push_back(hit->offset);
    std::reverse(previous.begin(), previous.end());
    EXPECT_EQ(previous, at);

    // The range's end cuts a match that would reach past it.
    Scanner scanner(*doc, m);
    EXPECT_FALSE(scanner.First(1, at[1] + 7));
    EXPECT_EQ(scanner.First(1, at[1] + 8)->offset, at[1]);
  }
}

TEST_F(DocumentSearch, OverlappingNextAndNonOverlappingAll) {
  DocumentRef doc = Open(Of("aaaa"), false);
  const Matcher m(Make("61 61", SearchType::kHex));
  SearchState state;
  std::vector<uint64_t> next;
  while (auto hit = state.FindNext(*doc, m)) next.push_back(hit->offset);
  EXPECT_EQ(next, (std::vector<uint64_t>{0, 1, 2}));
  std::vector<uint64_t> previous;
  while (auto hit = state.FindPrevious(*doc, m)) previous.push_back(hit->offset);
  // Each ends at or before the last one's start: 1 would end past 2.
  EXPECT_EQ(previous, (std::vector<uint64_t>{0}));
  ResultList all;
  FindAll(*doc, m, 0, 4, all);
  EXPECT_EQ(Offsets(all), (std::vector<uint64_t>{0, 2}));
  // A case-insensitive text search.
  DocumentRef text = Open(Of("xABCxaBcx"), false, "text");
  ResultList folded;
  FindAll(*text, Matcher(Make("abc", SearchType::kText, false)), 0, 9, folded);
  EXPECT_EQ(Offsets(folded), (std::vector<uint64_t>{1, 5}));
}

TEST_F(DocumentSearch, ReplaceAllRules) {
  struct Case {
    const char* name;
    std::string data;
    SearchPattern find;
    std::string replacement;
    uint64_t start, end;
    std::string expected;
    uint64_t count;
  };
  const Case cases[] = {
      {"longer, never searched again", "abab", Make("ab", SearchType::kText), "abab", 0, 4,
       "abababab", 2},
      {"empty deletes", "xabyab", Make("ab", SearchType::kText), "", 0, 6, "xy", 2},
      {"only inside the range", "ab ab ab", Make("ab", SearchType::kText), "c", 1, 7, "ab c ab", 1},
      {"range end moves with the changes", "aaaa", Make("a", SearchType::kText), "bb", 0, 3,
       "bbbbbba", 3},
      {"an empty match does not loop", "ab", Make("x*", SearchType::kRegex), "-", 0, 2, "-a-b", 2},
      {"none", "abc", Make("zz", SearchType::kText), "y", 0, 3, "abc", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DocumentRef doc = Open(Of(c.data));
    const Matcher m(c.find);
    const auto* r = reinterpret_cast<const uint8_t*>(c.replacement.data());
    const ReplaceOutcome out =
        ReplaceAll(*doc, m, r, static_cast<uint32_t>(c.replacement.size()), c.start, c.end);
    EXPECT_FALSE(out.status.failed);
    EXPECT_EQ(out.count, c.count);
    EXPECT_EQ(Content(*doc), Of(c.expected));
  }
}

TEST_F(DocumentSearch, ReplaceAllManyMatchesInBatches) {
  // More matches than one batch holds.
  Bytes bytes;
  for (int i = 0; i < 70000; ++i) bytes.insert(bytes.end(), {'x', 'y', '.'});
  DocumentRef doc = Open(bytes);
  const uint8_t replacement[] = {'Z'};
  const ReplaceOutcome out =
      ReplaceAll(*doc, Matcher(Make("xy", SearchType::kText)), replacement, 1, 0, bytes.size());
  EXPECT_EQ(out.count, 70000u);
  EXPECT_EQ(doc->GetSize(), 140000u);
  EXPECT_EQ(out.end, 140000u);
  const Bytes content = Content(*doc);
  EXPECT_EQ(std::count(content.begin(), content.end(), 'Z'), 70000);
}

TEST_F(DocumentSearch, RefusalsLeaveTheDocumentAsItWas) {
  // A disk (fixed size) refuses another length before any change.
  const Bytes bytes = Of(std::string(4096, '.') + "ab.ab." + std::string(506, '.'));
  const std::string path = folder_.Path("disk.img");
  test::WriteFile(path, bytes);
  bl::testing::SetFileDiskSectorSize(512);
  DocumentRef disk = CreateDocument(OpenFileStorage(path, true, Storage::kDiskFlag));
  EnableEditing(*disk);
  const Matcher ab(Make("ab", SearchType::kText));
  const uint8_t longer[] = {'x', 'y', 'z'};
  std::string message;
  EXPECT_FALSE(Guard([&] { ReplaceAll(*disk, ab, longer, 3, 0, bytes.size()); }, &message));
  EXPECT_EQ(message, "Cannot replace with difference size");
  EXPECT_EQ(Content(*disk), bytes);
  EXPECT_FALSE(IsModified(*disk));
  EXPECT_EQ(ReplaceAll(*disk, ab, longer, 2, 0, bytes.size()).count, 2u);

  DocumentRef read_only = Open(Of("ab"), false, "ro");
  EXPECT_FALSE(Guard([&] { ReplaceAll(*read_only, ab, longer, 1, 0, 2); }, &message));
  EXPECT_EQ(message, "The file is readonly.");
}

TEST_F(DocumentSearch, ReadErrorAndCancelEndAsNotFound) {
  Bytes bytes(3 * Scanner::kBlockSize, 0);
  bytes.back() = 'q';
  DocumentRef doc = Open(bytes, false);
  const Matcher m(Make("q", SearchType::kText));
  // The file shrinks under the document: the read fails, the scan ends.
  ASSERT_EQ(::truncate(folder_.Path("doc").c_str(), 1000), 0);
  ScanStatus status;
  EXPECT_FALSE(Scanner(*doc, m).First(0, doc->GetSize(), &status));
  EXPECT_TRUE(status.failed);
  EXPECT_NE(status.error.find("Read error"), std::string::npos) << status.error;

  DocumentRef again = Open(bytes, false, "again");
  CancelRequest().Set();
  ResultList results;
  status = FindAll(*again, m, 0, again->GetSize(), results);
  EXPECT_TRUE(status.failed);
  EXPECT_EQ(status.error, "Cancelled by user.");
  EXPECT_TRUE(results.empty());
}

// Memory with holes, as a process's: only the readable runs are read, each
// on its own, so a match never spans a hole and a hole is no read error.
class HoleyStorage : public Storage {
 public:
  HoleyStorage(Bytes bytes, std::vector<ReadableRun> runs)
      : Storage(StorageKind::kProcess, "process 1", kFixedSize, 0),
        bytes_(std::move(bytes)),
        runs_(std::move(runs)) {
    set_current_size(bytes_.size());
  }
  void SetSize(uint64_t) override { Raise("Cannot change process size"); }
  bool ReadRaw(uint64_t position, void* buffer, uint32_t count) override {
    for (const ReadableRun& r : runs_) {
      if (position >= r.start && position + count <= r.end) {
        std::memcpy(buffer, bytes_.data() + position, count);
        return true;
      }
    }
    return false;
  }
  bool WriteRaw(uint64_t, const void*, uint32_t) override { return false; }
  void Append(const void*, uint32_t) override { Raise("Cannot change process size"); }
  bool HasAttributes() const override { return true; }
  std::optional<ReadableRun> NextReadable(uint64_t position) override {
    for (const ReadableRun& r : runs_) {
      if (r.end > position) return r;
    }
    return std::nullopt;
  }

 private:
  Bytes bytes_;
  std::vector<ReadableRun> runs_;
};

TEST_F(DocumentSearch, ProcessMemoryRegionByRegion) {
  Bytes bytes(3 * 4096, '.');
  for (uint64_t at : {uint64_t{10}, uint64_t{4096 - 1}, uint64_t{2 * 4096 + 7}}) {
    bytes[at] = 'Q';
    bytes[at + 1] = 'Z';
  }
  // Readable: the first page and the third; the match across 4096 runs into the hole.
  DocumentRef doc = CreateDocument(
      std::make_unique<HoleyStorage>(bytes, std::vector<ReadableRun>{{0, 4096}, {8192, 12288}}));
  const Matcher m(Make("QZ", SearchType::kText));
  ResultList all;
  EXPECT_FALSE(FindAll(*doc, m, 0, doc->GetSize(), all).failed);
  EXPECT_EQ(Offsets(all), (std::vector<uint64_t>{10, 2 * 4096 + 7}));
  SearchState backward;
  backward.position = doc->GetSize();
  ScanStatus status;
  EXPECT_EQ(backward.FindPrevious(*doc, m, &status)->offset, 2 * 4096 + 7);
  EXPECT_EQ(backward.FindPrevious(*doc, m, &status)->offset, 10u);
  EXPECT_FALSE(status.failed);
}

TEST_F(DocumentSearch, FindStringsStateMachine) {
  struct Case {
    const char* name;
    std::string data;
    StringOptions options;
    std::vector<std::pair<uint64_t, uint8_t>> found;  // offset, tag
  };
  StringOptions ascii_nt;
  ascii_nt.null_terminated = true;
  StringOptions unicode;
  unicode.ascii = false;
  unicode.unicode = true;
  StringOptions both = unicode;
  both.ascii = true;
  StringOptions unicode_nt = unicode;
  unicode_nt.null_terminated = true;
  StringOptions four;
  four.min_chars = 4;
  const std::string u = std::string("w\0x\0y\0", 6);
  const Case cases[] = {
      {"null-terminated ascii", std::string("ab\0cde\0", 7), ascii_nt, {{3, 1}}},
      {"run at the end", "...\x01..\x01zzz", StringOptions{}, {{0, 1}, {7, 1}}},
      {"tab counts", "\x01\t\tq\x01", StringOptions{}, {{1, 1}}},
      {"minimum",
       "abc\x01"
       "abcd",
       four,
       {{4, 1}}},
      {"unicode at odd offset", "\x01" + u + "\x01", unicode, {{1, 2}}},
      {"unicode terminated", u + std::string("\0\0", 2) + "a\0b\0c\0d", unicode_nt, {{0, 2}}},
      {"both kinds", "abcd" + std::string(1, '\x01') + u, both, {{0, 1}, {5, 2}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DocumentRef doc = Open(Of(c.data), false);
    ResultList results;
    EXPECT_FALSE(FindStrings(*doc, 0, doc->GetSize(), c.options, results).failed);
    std::vector<std::pair<uint64_t, uint8_t>> got;
    for (size_t i = 0; i < results.size(); ++i) got.push_back({results[i].offset, results[i].tag});
    EXPECT_EQ(got, c.found);
  }
}

TEST_F(DocumentSearch, FindStringsAcrossBlocksKeepsTheirFirstBytes) {
  constexpr uint64_t kBlock = Scanner::kBlockSize;
  Bytes bytes(2 * kBlock, 0);
  const std::string ascii = "The quick brown fox jumps over the lazy dog, twice over and more.";
  std::copy(ascii.begin(), ascii.end(), bytes.begin() + kBlock - 10);
  // A UTF-16 string whose pair straddles the edge of the second block.
  const uint64_t u = 2 * kBlock - 5;
  bytes.resize(2 * kBlock + 20, 0);
  for (int i = 0; i < 8; ++i) bytes[u + 2 * i] = static_cast<uint8_t>('A' + i);
  DocumentRef doc = Open(bytes, true);
  StringOptions options;
  options.unicode = true;
  ResultList results;
  FindStrings(*doc, 0, doc->GetSize(), options, results);
  ASSERT_EQ(results.size(), 2u);
  EXPECT_EQ(results[0].offset, kBlock - 10);
  EXPECT_EQ(std::string(results[0].value, results[0].value + results[0].value_length), ascii);
  EXPECT_EQ(results[1].offset, u);
  EXPECT_EQ(results[1].length, 16u);
  EXPECT_EQ(Bytes(results[1].value, results[1].value + 16),
            Bytes(bytes.begin() + u, bytes.begin() + u + 16));
  MarkResults(*doc, results);
  uint8_t attrs[4];
  uint8_t data[4];
  doc->Read(kBlock - 10, data, attrs, 4);
  EXPECT_NE(attrs[0], 0);
}

TEST_F(DocumentSearch, FindInFilesWalk) {
  const std::string root = folder_.Path("tree");
  ::mkdir(root.c_str(), 0700);
  ::mkdir((root + "/sub").c_str(), 0700);
  test::WriteFile(root + "/a.BIN", Of("xx needle xx needle"));
  test::WriteFile(root + "/b.txt", Of("needle"));
  test::WriteFile(root + "/none.bin", Of("nothing"));
  test::WriteFile(root + "/sub/c.bin", Of("needle"));
  test::WriteFile(root + "/sub/d.bin", Of("..needle"));
  ASSERT_EQ(::mkfifo((root + "/pipe.bin").c_str(), 0600), 0);
  const Matcher m(Make("needle", SearchType::kText));
  struct Case {
    const char* include;
    const char* exclude;
    bool subfolders;
    std::vector<std::string> files;
  };
  const Case cases[] = {
      {"*.bin", "", true, {"a.BIN", "sub/d.bin", "sub/c.bin"}},
      {"", "c*; *.txt", true, {"a.BIN", "sub/d.bin"}},
      {"*.bin", "", false, {"a.BIN"}},
      {"?.txt;x", "", true, {"b.txt"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.include);
    FileSearchOptions options{root, c.include, c.exclude, c.subfolders};
    std::vector<std::string> files, notes;
    size_t a_hits = 0;
    FileSearchEvents events;
    events.group = [&](const std::string& path, ResultList&& results) {
      files.push_back(path.substr(root.size() + 1));
      if (files.back() == "a.BIN") a_hits = results.size();
    };
    events.note = [&](const std::string& path, const std::string&) { notes.push_back(path); };
    EXPECT_EQ(FindInFiles(options, m, events), FileSearchEnd::kDone);
    std::sort(files.begin(), files.end());
    std::vector<std::string> want = c.files;
    std::sort(want.begin(), want.end());
    EXPECT_EQ(files, want);
    if (!want.empty() && want[0] == "a.BIN") {
      EXPECT_EQ(a_hits, 2u);
    }
    const bool pipe_wanted =
        std::string(c.include).find("bin") != std::string::npos || std::string(c.include).empty();
    EXPECT_EQ(notes, pipe_wanted ? std::vector<std::string>{root + "/pipe.bin"}
                                 : std::vector<std::string>{});
  }
  EXPECT_EQ(FindInFiles({root + "/missing", "", "", true}, m, {}), FileSearchEnd::kNoFolder);
  CancelRequest().Set();
  EXPECT_EQ(FindInFiles({root, "", "", true}, m, {}), FileSearchEnd::kCancelled);
}

TEST(NamePatterns, StarsQuestionMarksAndCase) {
  struct Case {
    const char* pattern;
    const char* name;
    bool match;
  };
  const Case cases[] = {
      {"*", "", true},
      {"*.exe", "A.EXE", true},
      {"*.exe", "a.exe.txt", false},
      {"a*b*c", "aXbYbZc", true},
      {"a*b*c", "aXbYbZ", false},
      {"?", "", false},
      {"??.d", "ab.d", true},
      {"*\xC3\xA9", "x\xC3\x89", false},
  };
  for (const Case& c : cases) EXPECT_EQ(NameMatches(c.pattern, c.name), c.match) << c.pattern;
  EXPECT_EQ(SplitNamePatterns(" *.c ; ;*.h;"), (std::vector<std::string>{"*.c", "*.h"}));
}

TEST(Navigate, GotoAndSelectRange) {
  struct Case {
    const char* text;
    GotoChoices choices;
    uint64_t caret;
    std::optional<uint64_t> target;
  };
  const Case cases[] = {
      {"10", {NumberBase::kDecimal, GotoOrigin::kStart, GotoUnit::kKilobyte}, 0, 10240},
      {"5", {NumberBase::kDecimal, GotoOrigin::kEnd, GotoUnit::kByte}, 0, 95},
      {"200", {NumberBase::kDecimal, GotoOrigin::kEnd, GotoUnit::kByte}, 0, 0},
      {"10", {NumberBase::kHex, GotoOrigin::kCurrent, GotoUnit::kByte}, 7, 23},
      {"2", {NumberBase::kDecimal, GotoOrigin::kStart, GotoUnit::kMegabyte}, 0, 2u << 20},
      {"", {}, 0, std::nullopt},
      {"1f", {}, 0, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(GotoTarget(c.text, c.choices, c.caret, 100), c.target);

  RangeFields f;
  f.SetStart(*ReadNumber("100", NumberBase::kHex));
  f.SetSize(*ReadNumber("10", NumberBase::kHex));
  EXPECT_EQ(f.end, 0x110u);
  f.SetStart(0x200);  // keeps the end
  EXPECT_EQ(f.end, 0x110u);
  EXPECT_EQ(f.ToSelection().low, 0x110u);
  EXPECT_EQ(f.ToSelection().high, 0x200u);
}

TEST_F(DocumentSearch, InsertAndFillPattern) {
  DocumentRef doc = Open(Bytes(12, 0xEE));
  ChangeNotice n;
  SearchSettings hex;
  WritePattern(*doc, 1, BuildFillPattern("01 02 03", hex), 10, FillMode::kOverwrite, n);
  EXPECT_EQ(Content(*doc), (Bytes{0xEE, 1, 2, 3, 1, 2, 3, 1, 2, 3, 1, 0xEE}));
  SearchSettings int16;
  int16.type = SearchType::kInt16;
  WritePattern(*doc, 0, BuildFillPattern("1", int16), 5, FillMode::kInsert, n);
  Bytes content = Content(*doc);
  EXPECT_EQ(Bytes(content.begin(), content.begin() + 6), (Bytes{0, 1, 0, 1, 0, 0xEE}));
  // Past the end an overwrite goes on inserting the pattern where it stopped.
  WritePattern(*doc, 16, BuildFillPattern("AA BB CC", hex), 3, FillMode::kOverwrite, n);
  EXPECT_EQ(doc->GetSize(), 19u);
  content = Content(*doc);
  EXPECT_EQ(Bytes(content.end() - 3, content.end()), (Bytes{0xAA, 0xBB, 0xCC}));
  const Bytes before = Content(*doc);
  std::string message;
  EXPECT_FALSE(
      Guard([&] { WritePattern(*doc, 0, BuildFillPattern("01", hex), 0, FillMode::kInsert, n); },
            &message));
  SearchSettings regex;
  regex.type = SearchType::kRegex;
  EXPECT_FALSE(BuildFillPattern("a+", regex).usable());
  EXPECT_FALSE(
      Guard([&] { WritePattern(*doc, 0, BuildFillPattern("zz", hex), 4, FillMode::kInsert, n); }));
  EXPECT_EQ(Content(*doc), before);
  // The text is read up to 128 characters.
  SearchSettings text;
  text.type = SearchType::kText;
  EXPECT_EQ(BuildFillPattern(std::string(300, 'q'), text).length, 128u);
}

}  // namespace
}  // namespace bl::search
