#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <random>
#include <string>
#include <vector>

#include "app/app_state.h"
#include "app/byte_io.h"
#include "app/known_records.h"
#include "app/list_store.h"
#include "app/record_store.h"
#include "app/registry.h"
#include "app/text_table.h"
#include "platform/atomic_file.h"
#include "test_files.h"

namespace bl {
namespace {

using ::testing::ElementsAre;

constexpr RecordId kFont = RecordIdFromGuid("11111111-2222-3333-4444-555555555555");
constexpr RecordId kColumns = RecordIdFromGuid("a0a1a2a3-b0b1-c0c1-d0d1-d2d3d4d5d6d7");
constexpr RecordId kRecent = RecordIdFromGuid("01020304-0506-0708-090a-0b0c0d0e0f10");

TEST(RecordId, GuidTextUsesTheStandardByteLayout) {
  constexpr RecordId id = RecordIdFromGuid("01020304-0506-0708-090a-0b0c0d0e0f10");
  const uint8_t expected[16] = {4, 3, 2, 1, 6, 5, 8, 7, 9, 10, 11, 12, 13, 14, 15, 16};
  EXPECT_EQ(0, std::memcmp(id.bytes.data(), expected, 16));
}

const StringEntry& At(const StringList& list, size_t i) {
  static const StringEntry kNone;
  const StringEntry* e = list.Entry(i);
  return e ? *e : kNone;
}

struct Font {
  char16_t face[32];
  uint32_t style;
  uint32_t points;
};
static_assert(sizeof(Font) == 72);

TEST(RecordStore, RoundTripKeepsOrderSubKeysAndData) {
  RecordStore store;
  Font courier{u"Courier New", 0, 9};
  Font* font = store.GetOrAdd(kFont, 0, courier);
  font->points = 11;  // modules change their records in place
  store.GetOrAdd(kFont, 1, Font{u"Verdana", 0, 8});
  const uint8_t columns[9] = {100, 0, 80, 0, 100, 0, 0, 1, 2};
  store.Set(kColumns, 7, columns, sizeof columns);

  RecordStore loaded;
  std::vector<uint8_t> bytes = store.SaveToBytes();
  EXPECT_EQ(bytes.size(), 3 * 24 + 72 * 2 + 9u);
  loaded.LoadFromBytes(bytes.data(), bytes.size());
  ASSERT_EQ(loaded.size(), 3u);
  auto* f0 = static_cast<Font*>(loaded.Find(kFont, 0, sizeof(Font)));
  ASSERT_NE(f0, nullptr);
  EXPECT_EQ(f0->points, 11u);
  EXPECT_EQ(std::u16string(f0->face), u"Courier New");
  EXPECT_EQ(loaded.Find(kFont, 1, 72 + 1), nullptr);  // another size
  auto col = loaded.Find(kColumns, 7);
  ASSERT_TRUE(col);
  EXPECT_EQ(std::vector<uint8_t>(col->begin(), col->end()),
            std::vector<uint8_t>(columns, columns + 9));
  EXPECT_EQ(loaded.SaveToBytes(), bytes);
}

TEST(RecordStore, GetOrAddKeepsSameSizeAndResetsAnotherSize) {
  RecordStore store;
  uint32_t old_value = 5;
  store.Set(kFont, 0, &old_value, 4);
  uint32_t def = 9;
  EXPECT_EQ(*static_cast<uint32_t*>(store.GetOrAdd(kFont, 0, &def, 4)), 5u);
  // The module grew its record: the default with the new size replaces it.
  uint64_t grown = 0x1122334455667788;
  auto* p = static_cast<uint64_t*>(store.GetOrAdd(kFont, 0, &grown, 8));
  EXPECT_EQ(*p, grown);
  EXPECT_EQ(store.SaveToBytes().size(), 24 + 8u);
  // No default: zeros.
  auto* z = static_cast<uint8_t*>(store.GetOrAdd(kColumns, 0, nullptr, 3));
  EXPECT_EQ(z[0] | z[1] | z[2], 0);
}

TEST(RecordStore, SizeZeroDropsTheRecordFromTheFile) {
  RecordStore store;
  uint32_t v = 1;
  store.Set(kFont, 0, &v, 4);
  store.Set(kColumns, 0, &v, 4);
  store.Set(kFont, 0, nullptr, 0);
  EXPECT_FALSE(store.Find(kFont, 0));
  std::vector<uint8_t> bytes = store.SaveToBytes();
  RecordStore loaded;
  loaded.LoadFromBytes(bytes.data(), bytes.size());
  EXPECT_EQ(loaded.size(), 1u);
  EXPECT_TRUE(loaded.Find(kColumns, 0));
}

TEST(RecordStore, CutFileKeepsEveryRecordBeforeTheCut) {
  RecordStore store;
  for (uint32_t i = 0; i < 5; ++i) {
    uint32_t data[3] = {i, i * 2, i * 3};
    store.Set(kFont, i, data, sizeof data);
  }
  std::vector<uint8_t> bytes = store.SaveToBytes();  // 5 records of 36 bytes
  for (size_t cut = 0; cut <= bytes.size(); ++cut) {
    RecordStore loaded;
    loaded.LoadFromBytes(bytes.data(), cut);
    EXPECT_EQ(loaded.size(), cut / 36) << cut;
  }
}

TEST(RecordStore, HugeSizeFieldIsACutNotAnAllocation) {
  ByteWriter w;
  w.Bytes(kFont.bytes.data(), 16);
  w.U32(0);
  w.U32(0xFFFFFFF0);
  w.Bytes("abc", 3);
  RecordStore loaded;
  loaded.LoadFromBytes(w.data().data(), w.data().size());
  EXPECT_EQ(loaded.size(), 0u);
}

TEST(KnownRecords, FontsAndColumnLayouts) {
  RecordStore store;
  FontSettings* console = GetFontSettings(store, kFontConsole);
  EXPECT_EQ(std::u16string(console->face), u"Courier New");
  EXPECT_EQ(console->points, 11u);
  EXPECT_EQ(GetFontSettings(store, kFontMainView2)->points, 8u);
  console->points = 14;
  EXPECT_EQ(GetFontSettings(store, kFontConsole)->points, 14u);

  ColumnLayout six(store, kColumns, 0, kColumnsSix);
  EXPECT_EQ(six.count(), 6u);
  EXPECT_EQ(six.width(1), 80);
  EXPECT_EQ(six.position(5), 5);
  six.set_width(1, 300);
  six.set_position(0, 1);
  six.set_position(1, 0);
  std::vector<uint8_t> bytes = store.SaveToBytes();
  RecordStore loaded;
  loaded.LoadFromBytes(bytes.data(), bytes.size());
  ColumnLayout again(loaded, kColumns, 0, kColumnsSix);
  EXPECT_EQ(again.width(1), 300);
  EXPECT_EQ(again.position(0), 1);
  EXPECT_EQ(loaded.Find(kColumns, 0)->size(), 18u);
  // Another column count resets to the defaults; a broken order is repaired.
  ColumnLayout four(loaded, kColumns, 0, kColumnsFour);
  EXPECT_EQ(four.width(3), 200);
  uint8_t broken[6] = {10, 0, 20, 0, 1, 1};
  loaded.Set(kColumns, 1, broken, 6);
  ColumnLayout two(loaded, kColumns, 1, kColumnsTwo);
  EXPECT_EQ(two.width(1), 20);
  EXPECT_EQ(two.position(0), 0);
  EXPECT_EQ(two.position(1), 1);
}

TEST(StringList, MostRecentRule) {
  StringList list;
  list.AddMostRecent("a", 1, 3);
  list.AddMostRecent("b", 2, 3);
  list.AddMostRecent("c", 3, 3);
  EXPECT_THAT(list.Texts8(), ElementsAre("c", "b", "a"));
  // Already there in a full list: moves to the front, takes the value, drops nothing.
  list.AddMostRecent("a", 10, 3);
  EXPECT_THAT(list.Texts8(), ElementsAre("a", "c", "b"));
  EXPECT_EQ(At(list, 0).value, 10u);
  // A new text drops the last.
  list.AddMostRecent("d", 4, 3);
  EXPECT_THAT(list.Texts8(), ElementsAre("d", "a", "c"));
  // Case-sensitive.
  list.AddMostRecent("D", 5, 3);
  EXPECT_THAT(list.Texts8(), ElementsAre("D", "d", "a"));
}

TEST(StringList, OperationsAndRelease) {
  std::vector<std::u16string> released;
  StringList list;
  list.SetReleaseCallback([&](const StringEntry& e) { released.push_back(e.text); });
  for (int i = 0; i < 20; ++i) list.Add(std::to_string(i), static_cast<uint32_t>(i), false);
  EXPECT_EQ(list.Find(u"7"), 7);
  EXPECT_EQ(list.Find(u"70"), -1);
  list.MoveToFront(7);
  EXPECT_EQ(At(list, 0).text, u"7");
  EXPECT_EQ(At(list, 8).text, u"8");
  list.Remove(1);
  EXPECT_EQ(released, std::vector<std::u16string>{u"0"});
  list.Truncate(3);
  EXPECT_EQ(list.size(), 3u);
  EXPECT_EQ(list.Entry(3), nullptr);
  list.Clear();
  EXPECT_TRUE(list.empty());
  EXPECT_EQ(released.size(), 20u);
  // Entries are shared by reference.
  StringList a, b;
  a.Add("shared", 1, true);
  b.Add(a.EntryRef(0), true);
  a.Clear();
  EXPECT_EQ(At(b, 0).text, u"shared");
}

TEST(ListStore, RoundTripKeepsOrderValuesAndFlags) {
  ListStore store;
  StringList& recent = store.GetList(kRecent, 0);
  recent.Add("/tmp/one", 7, false);
  recent.Add(u"/tmp/\u00FCber", 0xFFFFFFFF, false);
  recent.Add("", 3, false);
  store.GetList(kRecent, 2).Add("x", 1, true);
  std::vector<uint8_t> bytes = store.SaveToBytes();
  ListStore loaded;
  loaded.LoadFromBytes(bytes.data(), bytes.size());
  ASSERT_EQ(loaded.size(), 2u);
  StringList& back = loaded.GetList(kRecent, 0);
  ASSERT_EQ(back.size(), 3u);
  EXPECT_EQ(At(back, 1).text, u"/tmp/\u00FCber");
  EXPECT_EQ(At(back, 1).value, 0xFFFFFFFFu);
  EXPECT_EQ(At(back, 2).text, u"");
  EXPECT_EQ(loaded.SaveToBytes(), bytes);
}

// The two binary layouts byte for byte, built by hand.
TEST(StateFiles, RecordAndListFilesByteForByte) {
  RecordStore records;
  const uint8_t data[3] = {0xAA, 0xBB, 0xCC};
  records.Set(kColumns, 0x01020304, data, sizeof data);
  ByteWriter r;
  r.Bytes(kColumns.bytes.data(), 16);
  r.U32(0x01020304);
  r.U32(3);
  r.Bytes(data, 3);
  EXPECT_EQ(records.SaveToBytes(), r.data());

  // A block whose used flag is 5 keeps it; its reserved bytes mean nothing.
  ByteWriter l;
  l.Bytes(kRecent.bytes.data(), 16);
  l.U32(9);           // sub-key
  l.U32(5);           // used flag
  l.U32(0xDEADBEEF);  // reserved
  l.U32(0xDEADBEEF);
  l.U32(3);           // "ab": two characters + 1
  l.U32(0x11223344);  // value
  l.U16(u'a');
  l.U16(u'b');
  l.U32(1);  // an empty text
  l.U32(7);
  l.U32(0);  // end of the block
  ListStore lists;
  lists.LoadFromBytes(l.data().data(), l.data().size());
  ASSERT_EQ(lists.size(), 1u);
  std::vector<uint8_t> expected = l.data();
  std::memset(expected.data() + 24, 0, 8);  // reserved bytes are written as 0
  EXPECT_EQ(lists.SaveToBytes(), expected);
  StringList& list = lists.GetList(kRecent, 9);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(At(list, 0).text, u"ab");
  EXPECT_EQ(At(list, 0).value, 0x11223344u);
  EXPECT_EQ(At(list, 1).text, u"");
}

TEST(ListStore, CutFileKeepsCompleteEntries) {
  ListStore store;
  StringList& l = store.GetList(kRecent, 0);
  for (int i = 0; i < 4; ++i) l.Add("ab", static_cast<uint32_t>(i), false);  // 12 bytes each
  std::vector<uint8_t> bytes = store.SaveToBytes();                          // 32 + 4*12 + 4
  for (size_t cut = 0; cut < bytes.size(); ++cut) {
    ListStore loaded;
    loaded.LoadFromBytes(bytes.data(), cut);
    size_t expected = cut < 32 ? 0 : (cut - 32) / 12;
    size_t got = loaded.size() ? loaded.GetList(kRecent, 0).size() : 0;
    EXPECT_EQ(got, std::min<size_t>(expected, 4)) << cut;
  }
}

// A state file or text table that is a named pipe or a device is refused at
// once: opening never waits for a writer and reading never runs forever.
TEST(StateFiles, SpecialFilesAreRefusedWithoutWaiting) {
  std::string folder = test::FreshFolder("special");
  const std::string fifo = folder + "/pipe";
  ASSERT_EQ(std::system(("mkfifo " + fifo).c_str()), 0);
  struct Case {
    const char* name;
    std::function<bool(const std::string&)> load;
  };
  const Case cases[] = {
      {"list file", [](const std::string& p) { return ListStore().Load(p); }},
      {"record file", [](const std::string& p) { return RecordStore().Load(p); }},
      {"text table", [](const std::string& p) { return TextTable().LoadFile(p); }},
  };
  for (const Case& c : cases) {
    for (const std::string& path : {fifo, std::string("/dev/zero")}) {
      SCOPED_TRACE(std::string(c.name) + " on " + path);
      auto loading = std::async(std::launch::async, [&] { return c.load(path); });
      if (loading.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
        ADD_FAILURE() << "the load waits";
        // Let the waiting open go on.
        std::ofstream writer(path);
      }
      EXPECT_FALSE(loading.get());
    }
  }
}

// The list file loads in time linear in its entries: a history of 200,000
// entries loads whole.
TEST(ListStore, LongHistoriesLoadWhole) {
  ListStore store;
  StringList& l = store.GetList(kRecent, 0);
  for (uint32_t i = 0; i < 200000; ++i) l.Add("entry " + std::to_string(i), i, false);
  std::vector<uint8_t> bytes = store.SaveToBytes();
  ListStore loaded;
  loaded.LoadFromBytes(bytes.data(), bytes.size());
  StringList& back = loaded.GetList(kRecent, 0);
  ASSERT_EQ(back.size(), 200000u);
  EXPECT_EQ(back.Texts8()[199999], "entry 199999");
  EXPECT_EQ(back.Entry(123456)->value, 123456u);
}

TEST(AtomicFile, ReplacesWholeAndLeavesNoTemporaryFile) {
  std::string folder = test::FreshFolder("atomic");
  std::string path = folder + "/state.config";
  test::WriteFile(path, std::string("old"));
  namespace fs = std::filesystem;
  fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  std::string big(100000, 'x');
  ASSERT_TRUE(platform::WriteFileAtomically(path, big.data(), big.size()));
  EXPECT_EQ(test::ReadFile(path), big);
  EXPECT_THAT(test::FolderEntries(folder), ElementsAre("state.config"));
  EXPECT_EQ(fs::status(path).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

TEST(AtomicFile, FailureKeepsTheOldFile) {
  std::string folder = test::FreshFolder("atomic_fail");
  std::string error;
  EXPECT_FALSE(platform::WriteFileAtomically(folder + "/missing/x", "a", 1, &error));
  EXPECT_FALSE(error.empty());
  // A path that is a folder cannot be replaced by a file.
  test::FreshFolder("atomic_fail/dir");
  test::WriteFile(folder + "/dir/keep", std::string("keep"));
  EXPECT_FALSE(platform::WriteFileAtomically(folder + "/dir", "a", 1, &error));
  EXPECT_EQ(test::ReadFile(folder + "/dir/keep"), "keep");
  EXPECT_THAT(test::FolderEntries(folder), ElementsAre("dir"));
}

// The whole start-up and exit sequence over real files.
class AppStateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = test::FreshFolder(::testing::UnitTest::GetInstance()->current_test_info()->name());
    ClearTexts();
    DefineText("_g_app_name", kAppName);
  }
  void TearDown() override { ClearTexts(); }
  std::string folder_;
};

TEST_F(AppStateTest, EventsComeInStartUpAndExitOrder) {
  std::vector<std::string> seen;
  AppState state;
  state.events.Add([&](uint32_t event, void* first, intptr_t) {
    if (event == kEventListsLoaded) {
      seen.push_back("lists");
      EXPECT_EQ(first, &state.lists);
    } else if (event == kEventRecordsLoaded) {
      seen.push_back("records");
      EXPECT_EQ(first, &state.records);
    } else if (event == kEventBeforeSaving) {
      seen.push_back("before-saving");
    }
    return false;
  });
  int second_calls = 0;
  state.events.Add([&](uint32_t event, void*, intptr_t) {
    ++second_calls;
    return event == kEventListsLoaded;  // stops nothing after it, but answers true
  });
  state.save_toolbar_images = [&](const std::string& path) {
    seen.push_back("icons");
    EXPECT_EQ(path, folder_ + "/Byteloom.icons");
    // The record and list files are already written at this point.
    EXPECT_TRUE(test::FileExists(folder_ + "/Byteloom.config"));
    EXPECT_TRUE(test::FileExists(folder_ + "/Byteloom.history"));
    EXPECT_FALSE(test::FileExists(folder_ + "/Byteloom.bookmark"));
    return true;
  };
  state.LoadState(folder_);
  EXPECT_TRUE(state.events.Broadcast(kEventListsLoaded, &state.lists));
  MemoryRegistry registry;
  EXPECT_TRUE(state.SaveState(&registry).empty());
  EXPECT_THAT(seen, ElementsAre("lists", "records", "lists", "before-saving", "icons"));
  EXPECT_EQ(second_calls, 4);
  EXPECT_EQ(registry.GetString(kRegVersion).value_or(""), ProgramVersion());
  EXPECT_TRUE(test::FileExists(folder_ + "/Byteloom.bookmark"));
}

TEST_F(AppStateTest, StateSurvivesARestartAndGrownRecordsReset) {
  uint32_t small = 0x1234;
  {
    AppState state;
    state.LoadState(folder_);
    *static_cast<uint32_t*>(state.records.GetOrAdd(kFont, 0, &small, 4)) = 0x5678;
    state.lists.GetList(kRecent, 0).AddMostRecent("/data/file.bin", 1, 8);
    state.bookmarks.Toggle({0, 0, u"/data/file.bin"}, 10, 10, 10);
    state.SaveState(nullptr);
  }
  {
    AppState state;
    state.LoadState(folder_);
    EXPECT_EQ(*static_cast<uint32_t*>(state.records.GetOrAdd(kFont, 0, &small, 4)), 0x5678u);
    EXPECT_THAT(state.lists.GetList(kRecent, 0).Texts8(), ElementsAre("/data/file.bin"));
    ASSERT_EQ(state.bookmarks.groups().size(), 1u);
    // The module grew its record.
    uint64_t grown = 42;
    EXPECT_EQ(*static_cast<uint64_t*>(state.records.GetOrAdd(kFont, 0, &grown, 8)), 42u);
    state.SaveState(nullptr);
  }
  std::string config = test::ReadFile(folder_ + "/Byteloom.config");
  ASSERT_EQ(config.size(), 24 + 8u);
  uint32_t size;
  std::memcpy(&size, config.data() + 20, 4);
  EXPECT_EQ(size, 8u);
}

TEST_F(AppStateTest, BadStateFilesNeverStopTheStartAndAreRewrittenWhole) {
  std::mt19937 random(20261224);
  const char* names[] = {"/Byteloom.config", "/Byteloom.history", "/Byteloom.bookmark"};
  for (int round = 0; round < 200; ++round) {
    for (const char* name : names) {
      std::string bytes(random() % 300, '\0');
      for (char& c : bytes) c = static_cast<char>(random());
      if (round % 4 == 0) bytes.clear();  // empty files too
      test::WriteFile(folder_ + name, bytes);
    }
    AppState state;
    state.LoadState(folder_);
    std::vector<std::string> failures = state.SaveState(nullptr);
    ASSERT_TRUE(failures.empty()) << failures.front();
    // What was written reads back to the same bytes.
    RecordStore records;
    ASSERT_TRUE(records.Load(folder_ + "/Byteloom.config"));
    EXPECT_EQ(records.SaveToBytes(), state.records.SaveToBytes());
    ListStore lists;
    ASSERT_TRUE(lists.Load(folder_ + "/Byteloom.history"));
    EXPECT_EQ(lists.SaveToBytes(), state.lists.SaveToBytes());
    BookmarkList marks;
    ASSERT_TRUE(marks.Load(folder_ + "/Byteloom.bookmark"));
    EXPECT_EQ(marks.SaveToBytes(), state.bookmarks.SaveToBytes());
  }
}

TEST_F(AppStateTest, OversizedFilesAreNotReadAndAreRewrittenSmall) {
  // Sparse files far above any real state file: nothing is read, the start
  // goes on with defaults, and exit writes the files anew.
  for (const char* name : {"/Byteloom.config", "/Byteloom.history", "/Byteloom.bookmark"}) {
    test::WriteFile(folder_ + name, std::string("x"));
    std::filesystem::resize_file(folder_ + name, uintmax_t{300} << 20);
  }
  AppState state;
  state.LoadState(folder_);
  EXPECT_EQ(state.records.size(), 0u);
  EXPECT_TRUE(state.SaveState(nullptr).empty());
  EXPECT_EQ(std::filesystem::file_size(folder_ + "/Byteloom.config"), 0u);
  EXPECT_EQ(std::filesystem::file_size(folder_ + "/Byteloom.bookmark"), 4u);
  // A text file above 64 MiB is not read either.
  test::WriteFile(folder_ + "/strings.csv", std::string("k,v\n"));
  std::filesystem::resize_file(folder_ + "/strings.csv", uintmax_t{65} << 20);
  EXPECT_FALSE(LoadTexts(folder_, ""));
  EXPECT_STREQ(AppName(), "Byteloom");
}

TEST_F(AppStateTest, AFailedWriteReportsAndTheSequenceGoesOn) {
  AppState state;
  state.LoadState(folder_);
  // A folder where the record file should be: that file cannot be written.
  test::FreshFolder(std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) +
                    "/Byteloom.config");
  std::vector<std::string> failures = state.SaveState(nullptr);
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_NE(failures[0].find("Byteloom.config"), std::string::npos);
  EXPECT_TRUE(test::FileExists(folder_ + "/Byteloom.history"));
  EXPECT_TRUE(test::FileExists(folder_ + "/Byteloom.bookmark"));
}

TEST_F(AppStateTest, StartUpReadsTheLanguageTheRegistryNames) {
  std::string program = test::FreshFolder("startup_program");
  test::WriteFile(program + "/strings.csv", std::string("menu_File,File\n"));
  test::WriteFile(program + "/Pirate.csv", std::string("menu_File,Arr\n"));
  MemoryRegistry registry;
  AppState first;
  first.StartUp(registry, program, folder_);
  EXPECT_STREQ(TextOf8("menu_File"), "File");
  EXPECT_EQ(registry.GetString(kRegVersion).value_or(""), ProgramVersion());
  EXPECT_EQ(first.files().config, folder_ + "/Byteloom.config");
  // The choice takes effect at the next start.
  registry.SetString(kRegLanguage, "Pirate");
  EXPECT_STREQ(TextOf8("menu_File"), "File");
  AppState next;
  next.StartUp(registry, program, folder_);
  EXPECT_STREQ(TextOf8("menu_File"), "Arr");
}

TEST(Registry, PositionIsTwentyBytes) {
  MemoryRegistry registry;
  EXPECT_FALSE(ReadPosition(registry));
  WritePosition(registry, {-10, 20, 800, 600, true});
  EXPECT_EQ(registry.GetBinary(kRegPosition)->size(), 20u);
  auto p = ReadPosition(registry);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->left, -10);
  EXPECT_EQ(p->bottom, 600);
  EXPECT_TRUE(p->maximized);
  registry.SetBinary(kRegPosition, std::vector<uint8_t>(12, 0));
  EXPECT_FALSE(ReadPosition(registry));
  EXPECT_TRUE(ReadStatusBar(registry));
  registry.SetU32(kRegStatusBar, 0);
  EXPECT_FALSE(ReadStatusBar(registry));
}

}  // namespace
}  // namespace bl
