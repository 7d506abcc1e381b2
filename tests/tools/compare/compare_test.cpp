#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/bytestore/edit_test_util.h"
#include "tools/compare/compare.h"
#include "tools/compare/compare_pair.h"

namespace bl::compare {
namespace {

using test::MakeMemoryDoc;
using test::Pattern;

std::vector<CompareRecord> Blocks(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b,
                                  uint32_t buffer = 4096, uint32_t min_match = 4) {
  auto x = MakeMemoryDoc(a);
  auto y = MakeMemoryDoc(b);
  std::vector<CompareRecord> records;
  CompareBlocks(*x.doc, *y.doc, {false, buffer, min_match},
                [&](const CompareRecord& r) { records.push_back(r); });
  return records;
}

CompareRecord Match(uint64_t a0, uint64_t a1, uint64_t b0, uint64_t b1) {
  return {a0, a1, b0, b1, true};
}
CompareRecord Diff(uint64_t a0, uint64_t a1, uint64_t b0, uint64_t b1) {
  return {a0, a1, b0, b1, false};
}

// The records tile both documents from 0 to their ends, in order; each
// match covers equal bytes and each difference is not empty.
void ExpectTiling(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b,
                  const std::vector<CompareRecord>& records) {
  uint64_t pa = 0, pb = 0;
  for (size_t i = 0; i < records.size(); ++i) {
    const CompareRecord& r = records[i];
    SCOPED_TRACE("record " + std::to_string(i));
    ASSERT_EQ(r.a_start, pa);
    ASSERT_EQ(r.b_start, pb);
    ASSERT_LE(r.a_start, r.a_end);
    ASSERT_LE(r.b_start, r.b_end);
    if (r.match) {
      ASSERT_EQ(r.a_end - r.a_start, r.b_end - r.b_start);
      ASSERT_TRUE(std::equal(a.begin() + static_cast<long>(r.a_start),
                             a.begin() + static_cast<long>(r.a_end),
                             b.begin() + static_cast<long>(r.b_start)));
      if (i > 0) {
        ASSERT_FALSE(records[i - 1].match);
      }
    } else {
      ASSERT_TRUE(r.a_end > r.a_start || r.b_end > r.b_start);
    }
    pa = r.a_end;
    pb = r.b_end;
  }
  EXPECT_EQ(pa, a.size());
  EXPECT_EQ(pb, b.size());
}

TEST(CompareBlocks, KnownCases) {
  const auto base = Pattern(50000, 1);
  auto inserted = base;
  const std::vector<uint8_t> ten(10, 0xEE);  // occurs nowhere near offset 100
  inserted.insert(inserted.begin() + 100, ten.begin(), ten.end());
  auto changed = base;
  changed[20000] ^= 0xFF;

  struct Case {
    const char* name;
    std::vector<uint8_t> a, b;
    std::vector<CompareRecord> expected;
  };
  const Case cases[] = {
      {"equal", base, base, {Match(0, 50000, 0, 50000)}},
      {"both empty", {}, {}, {}},
      {"first empty", {}, base, {Diff(0, 0, 0, 50000)}},
      {"inserted at 100",
       inserted,
       base,
       {Match(0, 100, 0, 100), Diff(100, 110, 100, 100), Match(110, 50010, 100, 50000)}},
      {"deleted at 100",
       base,
       inserted,
       {Match(0, 100, 0, 100), Diff(100, 100, 100, 110), Match(100, 50000, 110, 50010)}},
      {"one byte changed",
       base,
       changed,
       {Match(0, 20000, 0, 20000), Diff(20000, 20001, 20000, 20001),
        Match(20001, 50000, 20001, 50000)}},
      {"appended tail",
       base,
       std::vector<uint8_t>(inserted.begin(), inserted.begin() + 100),
       {Match(0, 100, 0, 100), Diff(100, 50000, 100, 100)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto records = Blocks(c.a, c.b);
    EXPECT_EQ(records, c.expected);
    ExpectTiling(c.a, c.b, records);
  }
}

TEST(CompareBlocks, MinimalMatchSetsWhatResynchronises) {
  // A single equal byte between two differing runs: M = 1 takes it as a
  // match, M = 8 (a 4-byte key) needs 8 equal bytes and takes only the long run.
  std::vector<uint8_t> a = {1, 2, 3, 0x55, 4, 5, 6};
  std::vector<uint8_t> b = {7, 8, 9, 0x55, 10, 11, 12};
  const auto tail = Pattern(100, 5);
  a.insert(a.end(), tail.begin(), tail.end());
  b.insert(b.end(), tail.begin(), tail.end());
  auto one = Blocks(a, b, 8, 1);
  EXPECT_EQ(one[0], Diff(0, 3, 0, 3));
  EXPECT_EQ(one[1], Match(3, 4, 3, 4));
  ExpectTiling(a, b, one);
  auto eight = Blocks(a, b, 8, 8);
  EXPECT_EQ(eight, (std::vector<CompareRecord>{Diff(0, 7, 0, 7), Match(7, 107, 7, 107)}));
  // Seven equal bytes are not enough for M = 8.
  std::vector<uint8_t> c = {1, 9, 9, 9, 9, 9, 9, 9, 2};
  std::vector<uint8_t> d = {3, 9, 9, 9, 9, 9, 9, 9, 4};
  EXPECT_EQ(Blocks(c, d, 8, 8), (std::vector<CompareRecord>{Diff(0, 9, 0, 9)}));
  // M = 0 behaves as 1.
  EXPECT_EQ(Blocks(a, b, 8, 0), one);
}

TEST(CompareBlocks, RandomEditsTileBothDocuments) {
  std::mt19937 rng(17);
  for (int round = 0; round < 12; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    auto a = Pattern(200000 + rng() % 50000, round + 100);
    if (round % 4 == 0) std::fill(a.begin() + 5000, a.begin() + 40000, 0);  // long equal keys
    auto b = a;
    for (int edit = 0; edit < 40; ++edit) {
      size_t at = rng() % b.size();
      size_t n = 1 + rng() % 100;
      switch (rng() % 3) {
        case 0:
          b.erase(b.begin() + static_cast<long>(at),
                  b.begin() + static_cast<long>(std::min(b.size(), at + n)));
          break;
        case 1: {
          auto junk = Pattern(n, static_cast<uint32_t>(rng()));
          b.insert(b.begin() + static_cast<long>(at), junk.begin(), junk.end());
          break;
        }
        default:
          for (size_t i = at; i < std::min(b.size(), at + n); ++i) b[i] ^= 0x5A;
      }
    }
    const uint32_t buffers[] = {4096, 256, 8};
    const uint32_t buffer = buffers[round % 3];
    uint32_t min_match = 1 + round % 6;
    auto records = Blocks(a, b, buffer, min_match);
    ExpectTiling(a, b, records);
    uint64_t matched = 0;
    for (const auto& r : records) matched += r.match ? r.a_end - r.a_start : 0;
    // Resynchronised after every edit, when the look-ahead spans the edits.
    if (buffer >= 256) {
      EXPECT_GT(matched, a.size() * 9 / 10);
    }
  }
}

TEST(CompareBlocks, CancelAndReadErrorsEndTheRunAfterItsRecords) {
  const auto base = Pattern(3 << 20, 2);  // more than one read
  auto other = base;
  other[2500000] ^= 1;
  auto x = MakeMemoryDoc(base);
  auto y = MakeMemoryDoc(other);
  std::vector<CompareRecord> records;
  CancelRequest().Set();
  EXPECT_EQ(test::MessageOf([&] {
              CompareBlocks(*x.doc, *y.doc, {},
                            [&](const CompareRecord& r) { records.push_back(r); });
            }),
            "Cancelled by user.");
  CancelRequest().Clear();
  EXPECT_TRUE(records.empty());
  y.storage->read_fail_after = 1;
  EXPECT_EQ(test::MessageOf([&] {
              CompareBlocks(*x.doc, *y.doc, {},
                            [&](const CompareRecord& r) { records.push_back(r); });
            }),
            "Read error \"memory\".");
}

TEST(CompareBlocks, LongChainWalksHearTheCancelRequest) {
  // Keys that recur every 5 bytes without 20 equal bytes until a common
  // tail: the first round walks long chains for seconds before it finds the
  // tail.  A cancel request must end it before that round's records.
  std::mt19937 rng(5);
  const auto tail = Pattern(100, 6);
  auto pattern = [&] {
    std::vector<uint8_t> v;
    while (v.size() < 200000) {
      v.insert(v.end(), {'A', 'A', 'A', 'A'});
      v.push_back(static_cast<uint8_t>(rng()));
    }
    v.insert(v.end(), tail.begin(), tail.end());
    return v;
  };
  auto x = MakeMemoryDoc(pattern());
  auto y = MakeMemoryDoc(pattern());
  std::thread cancel([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    CancelRequest().Set();
  });
  std::vector<CompareRecord> records;
  std::string message = test::MessageOf([&] {
    CompareBlocks(*x.doc, *y.doc, {false, kMaxBuffer, 20},
                  [&](const CompareRecord& r) { records.push_back(r); });
  });
  cancel.join();
  CancelRequest().Clear();
  EXPECT_EQ(message, "Cancelled by user.");
  EXPECT_TRUE(records.empty());
}

TEST(CompareSettings, Limits) {
  struct Case {
    uint64_t buffer, min_match;
    const char* problem;
  };
  const Case cases[] = {
      {7, 4, "msg_Buffer_Range"}, {1048577, 4, "msg_Buffer_Range"},        {8, 4, nullptr},
      {1048576, 1024, nullptr},   {4096, 1025, "msg_Minimal_Match_Bytes"}, {4096, 0, nullptr},
  };
  for (const Case& c : cases) {
    const char* got = SettingsProblem(c.buffer, c.min_match);
    EXPECT_STREQ(got ? got : "", c.problem ? c.problem : "") << c.buffer << " " << c.min_match;
  }
  EXPECT_EQ(GroupedDecimal(0), "0");
  EXPECT_EQ(GroupedDecimal(999), "999");
  EXPECT_EQ(GroupedDecimal(1000), "1,000");
  EXPECT_EQ(GroupedDecimal(18446744073709551615u), "18,446,744,073,709,551,615");
}

TEST(CompareBytes, DifferencesNextAndPrevious) {
  auto a = Pattern(3 << 20, 9);
  auto b = a;
  const std::vector<uint64_t> offsets = {0, 77, 1048575, 1048576, 2000000};
  for (uint64_t o : offsets) b[o] ^= 0x80;
  b.resize(b.size() - 10);  // the last 10 bytes only the first has
  auto x = MakeMemoryDoc(a);
  auto y = MakeMemoryDoc(b);
  std::vector<uint64_t> listed;
  EXPECT_EQ(ListDifferences(*x.doc, *y.doc,
                            [&](uint64_t o, uint8_t p, uint8_t q) {
                              EXPECT_EQ(p ^ q, 0x80);
                              listed.push_back(o);
                            }),
            offsets.size());
  EXPECT_EQ(listed, offsets);
  const uint64_t common = b.size();
  struct Step {
    uint64_t from, next, previous;
  };
  const Step steps[] = {
      {0, 0, kNoDifference},
      {1, 77, 0},
      {78, 1048575, 77},
      {1048576, 1048576, 1048575},
      {1048577, 2000000, 1048576},
      {2000001, common, 2000000},
      {common + 9, common + 9, common + 8},
      {a.size(), kNoDifference, a.size() - 1},
  };
  for (const Step& s : steps) {
    EXPECT_EQ(NextDifference(*x.doc, *y.doc, s.from), s.next) << s.from;
    EXPECT_EQ(PreviousDifference(*x.doc, *y.doc, s.from), s.previous) << s.from;
  }
  for (size_t n : {0, 1, 7, 8, 63, 64, 65, 200}) {
    std::vector<uint8_t> p(n, 3), q(n, 3);
    EXPECT_EQ(FirstMismatch(p.data(), q.data(), n), n);
    for (size_t at = 0; at < n; at += 13) {
      q[at] = 4;
      EXPECT_EQ(FirstMismatch(p.data(), q.data(), n), at);
      q[at] = 3;
    }
  }
}

TEST(ComparePair, MarksLifecycleAndByteByBytePartner) {
  const auto base = Pattern(1000, 4);
  auto other = base;
  other.insert(other.begin() + 100, 20, 0xEE);
  other[500] ^= 1;
  auto x = MakeMemoryDoc(base);
  auto y = MakeMemoryDoc(other);
  auto z = MakeMemoryDoc(base);
  int changes = 0;
  ComparePair pair;
  pair.SetChangeListener([&] { ++changes; });
  pair.Begin(*x.doc, *y.doc, {});
  CompareBlocks(*x.doc, *y.doc, {}, [&](const CompareRecord& r) { pair.AddRecord(r); });
  ASSERT_EQ(pair.records().size(), 5u);
  // The insert has no counterpart: kind 1 on the second document only; the
  // changed byte is kind 0 on both.
  EXPECT_EQ(test::Attrs(*y.doc, 100, 1)[0] & ByteAttr::kMark1, ByteAttr::kMark1);
  EXPECT_EQ(test::Attrs(*x.doc, 480, 1)[0] & ByteAttr::kMark0, ByteAttr::kMark0);
  EXPECT_EQ(test::Attrs(*y.doc, 500, 1)[0] & ByteAttr::kMark0, ByteAttr::kMark0);
  EXPECT_EQ(test::Attrs(*x.doc, 99, 1)[0] & (ByteAttr::kMark0 | ByteAttr::kMark1), 0);
  EXPECT_EQ(pair.ByteByBytePartner(*x.doc), nullptr);
  // A new pair dissolves the old one: marks and records go.
  pair.Begin(*x.doc, *z.doc, {true, 4096, 4});
  EXPECT_EQ(x.doc->partner(), z.doc.get());
  EXPECT_EQ(y.doc->partner(), nullptr);
  EXPECT_EQ(test::Attrs(*y.doc, 100, 1)[0] & ByteAttr::kMark1, 0);
  EXPECT_TRUE(pair.records().empty());
  EXPECT_EQ(pair.ByteByBytePartner(*z.doc), x.doc.get());
  std::vector<uint8_t> marks(4);
  const uint8_t mine[4] = {base[998], 0, 0, 0};
  MarkByteDifferences(*z.doc, 998, mine, 4, marks.data());
  EXPECT_EQ(marks, (std::vector<uint8_t>{0, base[999] != 0, 1, 1}));
  // Closing a document of the pair ends it.
  changes = 0;
  z.doc = {};
  EXPECT_FALSE(pair.active());
  EXPECT_EQ(x.doc->partner(), nullptr);
  EXPECT_EQ(changes, 1);
}

}  // namespace
}  // namespace bl::compare
