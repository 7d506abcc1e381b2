#include "app/bookmarks.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "app/byte_io.h"

namespace bl {
namespace {

const DocumentIdentity kFile{1, 0, u"/data/a.bin"};
const DocumentIdentity kProcess{kProcessKind, 4321, u"editor [4321]"};

std::vector<uint8_t> Save(const BookmarkList& list) {
  return list.SaveToBytes();
}

TEST(Bookmarks, FileRoundTripWithAndWithoutNames) {
  BookmarkList list;
  BookmarkGroup* g = list.AddGroup(kFile);
  list.AddBookmark(*g, {u"header", 0, 16});
  list.AddBookmark(*g, {std::nullopt, 100, 101});
  BookmarkGroup* p = list.AddGroup(kProcess);
  list.AddBookmark(*p, {u"", 0x7FF000000000, 0x7FF000001000});
  std::vector<uint8_t> bytes = Save(list);

  // The unnamed bookmark is written with a name size of 1 and no name bytes;
  // only the process group carries an identifier.
  ByteWriter expected;
  expected.U32((11 + 1) * 2 + 1);
  for (char16_t c : std::u16string(u"/data/a.bin")) expected.U16(c);
  expected.U16(0);
  expected.U32(1);  // kind
  expected.U32((6 + 1) * 2 + 1);
  for (char16_t c : std::u16string(u"header")) expected.U16(c);
  expected.U16(0);
  expected.U64(0);
  expected.U64(16);
  expected.U32(1);
  expected.U64(100);
  expected.U64(101);
  expected.U32(0);
  std::vector<uint8_t> head(bytes.begin(), bytes.begin() + expected.data().size());
  EXPECT_EQ(head, expected.data());

  BookmarkList loaded;
  loaded.LoadFromBytes(bytes.data(), bytes.size());
  ASSERT_EQ(loaded.groups().size(), 2u);
  const BookmarkGroup& lg = *loaded.groups()[0];
  EXPECT_EQ(lg.name.value(), u"/data/a.bin");
  ASSERT_EQ(lg.bookmarks.size(), 2u);
  EXPECT_EQ(lg.bookmarks[0].name.value(), u"header");
  EXPECT_FALSE(lg.bookmarks[1].name.has_value());
  EXPECT_EQ(lg.low, 0u);
  EXPECT_EQ(lg.high, 101u);
  const BookmarkGroup& lp = *loaded.groups()[1];
  EXPECT_EQ(lp.process_id, 4321u);
  EXPECT_EQ(lp.bookmarks[0].name.value(), u"");
  EXPECT_EQ(Save(loaded), bytes);
}

TEST(Bookmarks, CutFileLoadsEveryCompleteBookmarkBeforeTheCut) {
  BookmarkList list;
  BookmarkGroup* g = list.AddGroup(kFile);
  for (uint64_t i = 0; i < 5; ++i) list.AddBookmark(*g, {std::nullopt, i * 10, i * 10 + 4});
  std::vector<uint8_t> bytes = Save(list);
  size_t header = 4 + 24 + 4;  // name size, name, kind
  for (size_t cut = 0; cut < bytes.size(); ++cut) {
    BookmarkList loaded;
    loaded.LoadFromBytes(bytes.data(), cut);
    size_t complete = cut < header ? 0 : std::min<size_t>((cut - header) / 20, 5);
    size_t got = loaded.groups().empty() ? 0 : loaded.groups()[0]->bookmarks.size();
    EXPECT_EQ(got, complete) << cut;
  }
}

TEST(Bookmarks, RemovingTheLowestMovesTheBound) {
  BookmarkList list;
  BookmarkGroup* g = list.AddGroup(kFile);
  list.AddBookmark(*g, {std::nullopt, 50, 60});
  list.AddBookmark(*g, {std::nullopt, 10, 20});
  list.AddBookmark(*g, {std::nullopt, 30, 90});
  EXPECT_EQ(g->low, 10u);
  list.RemoveBookmark(g, 1);
  EXPECT_EQ(g->low, 30u);
  EXPECT_EQ(g->high, 90u);
  list.RemoveBookmark(g, 1);
  EXPECT_EQ(g->low, 50u);
  EXPECT_EQ(g->high, 60u);
  list.RemoveBookmark(g, 0);  // the last one takes the group with it
  EXPECT_TRUE(list.groups().empty());
}

TEST(Bookmarks, FindAtPositionAndRange) {
  BookmarkList list;
  BookmarkGroup* g = list.AddGroup(kFile);
  list.AddBookmark(*g, {std::nullopt, 10, 20});
  list.AddBookmark(*g, {std::nullopt, 15, 30});
  EXPECT_EQ(BookmarkList::FindAtPosition(*g, 9), -1);
  EXPECT_EQ(BookmarkList::FindAtPosition(*g, 10), 0);
  EXPECT_EQ(BookmarkList::FindAtPosition(*g, 19), 0);
  EXPECT_EQ(BookmarkList::FindAtPosition(*g, 20), 1);
  EXPECT_EQ(BookmarkList::FindAtPosition(*g, 30), -1);
  EXPECT_EQ(BookmarkList::FindRange(*g, 15, 30), 1);
  EXPECT_EQ(BookmarkList::FindRange(*g, 15, 29), -1);
}

TEST(Bookmarks, ToggleAddsAndRemoves) {
  BookmarkList list;
  std::vector<const BookmarkGroup*> changes;
  list.SetChangedCallback([&](const BookmarkGroup* g) { changes.push_back(g); });
  using R = BookmarkList::ToggleResult;
  EXPECT_EQ(list.Toggle(kFile, 5, 5, 5), R::kAdded);  // one byte at the caret
  ASSERT_EQ(list.groups().size(), 1u);
  EXPECT_EQ(list.groups()[0]->bookmarks[0].end, 6u);
  EXPECT_EQ(list.Toggle(kFile, 40, 32, 48), R::kAdded);
  EXPECT_EQ(list.Toggle(kFile, 40, 32, 47), R::kAdded);  // not exactly the range
  EXPECT_EQ(list.Toggle(kFile, 40, 32, 48), R::kRemoved);
  EXPECT_EQ(list.Toggle(kFile, 5, 5, 5), R::kRemoved);
  // Another process with the same name is another document.
  EXPECT_EQ(list.Toggle(kProcess, 0, 0, 0), R::kAdded);
  DocumentIdentity other = kProcess;
  other.process_id = 1;
  EXPECT_EQ(list.Toggle(other, 0, 0, 0), R::kAdded);
  EXPECT_EQ(list.groups().size(), 3u);
  // Every toggle told the views; removing a group's last bookmark names no group.
  ASSERT_EQ(changes.size(), 7u);
  EXPECT_EQ(changes[4], list.groups()[0].get());
  EXPECT_EQ(changes[5], list.groups()[1].get());
  EXPECT_EQ(list.Toggle(kFile, 40, 32, 47), R::kRemoved);
  EXPECT_EQ(list.groups().size(), 2u);
  EXPECT_EQ(changes.back(), nullptr);
  list.Clear();
  EXPECT_EQ(changes.size(), 9u);
}

TEST(Bookmarks, NextAndPreviousWalkByStartAndWrap) {
  BookmarkList list;
  BookmarkGroup* g = list.AddGroup(kFile);
  list.AddBookmark(*g, {std::nullopt, 50, 60});
  list.AddBookmark(*g, {std::nullopt, 10, 40});
  list.AddBookmark(*g, {std::nullopt, 10, 20});  // overlaps, same start
  auto next = [&](uint64_t caret, uint64_t s, uint64_t e) {
    auto b = list.Next(kFile, caret, s, e);
    return std::pair(b->start, b->end);
  };
  auto prev = [&](uint64_t caret, uint64_t s, uint64_t e) {
    auto b = list.Previous(kFile, caret, s, e);
    return std::pair(b->start, b->end);
  };
  using P = std::pair<uint64_t, uint64_t>;
  EXPECT_EQ(next(0, 0, 0), P(10, 20));
  EXPECT_EQ(next(10, 10, 20), P(10, 40));  // from a bookmark to the next in order
  EXPECT_EQ(next(10, 10, 40), P(50, 60));
  EXPECT_EQ(next(50, 50, 60), P(10, 20));  // wraps
  EXPECT_EQ(next(70, 70, 70), P(10, 20));
  EXPECT_EQ(prev(70, 70, 70), P(50, 60));
  EXPECT_EQ(prev(10, 10, 20), P(50, 60));  // wraps
  EXPECT_EQ(prev(50, 50, 60), P(10, 40));
  EXPECT_EQ(prev(5, 5, 5), P(50, 60));
  EXPECT_FALSE(list.Next({1, 0, u"other"}, 0, 0, 0));
}

TEST(Bookmarks, RandomBytesNeverCrashAndReadBackStable) {
  std::mt19937 random(7);
  for (int round = 0; round < 2000; ++round) {
    std::vector<uint8_t> bytes(random() % 200);
    for (auto& b : bytes) b = static_cast<uint8_t>(random() % 4 == 0 ? random() : random() % 3);
    BookmarkList list;
    list.LoadFromBytes(bytes.data(), bytes.size());
    std::vector<uint8_t> saved = Save(list);
    BookmarkList again;
    again.LoadFromBytes(saved.data(), saved.size());
    ASSERT_EQ(Save(again), saved);
  }
}

}  // namespace
}  // namespace bl
