#include "base/pool.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "base/error.h"

namespace bl {
namespace {

TEST(Pool, SizeClassesAndTotal) {
  const uint64_t before = pool::TotalAllocated();
  struct Case {
    size_t request, block;
  };
  for (Case c : {Case{0, 8}, Case{1, 8}, Case{8, 8}, Case{9, 16}, Case{24, 24}, Case{511, 512},
                 Case{512, 512}, Case{513, 513}, Case{100000, 100000}}) {
    void* p = pool::Allocate(c.request);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 8, 0u) << c.request;
    EXPECT_EQ(pool::BlockSize(p), c.block) << c.request;
    EXPECT_EQ(pool::TotalAllocated(), before + c.block) << c.request;
    std::memset(p, 0xAB, c.request);
    pool::Free(p);
    EXPECT_EQ(pool::TotalAllocated(), before);
  }
}

TEST(Pool, LimitsAndMessages) {
  std::string msg;
  EXPECT_FALSE(Guard([] { pool::Allocate(0x2000001); }, &msg));
  EXPECT_EQ(msg, "Cannot allocate more than 32 MB.");
  void* p = nullptr;
  EXPECT_TRUE(Guard([&] { p = pool::Allocate(0x2000000); }));
  pool::Free(p);

  void* held = pool::Allocate(64);
  {
    pool::CapScope cap(pool::TotalAllocated());  // already reached
    EXPECT_FALSE(Guard([] { pool::Allocate(8); }, &msg));
    EXPECT_EQ(msg, "Too much memory allocated.");
  }
  pool::Free(held);
  EXPECT_TRUE(Guard([] { pool::Free(pool::Allocate(8)); }));
}

TEST(Pool, CapSetting) {
  const uint64_t gib = uint64_t{1} << 30;
  EXPECT_EQ(pool::CapFromSetting(300, false, 16 * gib), 300ull << 20);
  EXPECT_EQ(pool::CapFromSetting(50, true, 1 * gib), gib / 2);
  EXPECT_EQ(pool::CapFromSetting(50, true, 16 * gib), gib);  // percent form stops at 1 GiB
}

TEST(Pool, ManyBlocksAcrossThreadsKeepTheirBytes) {
  auto work = [](unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<std::pair<unsigned char*, size_t>> live;
    for (int i = 0; i < 20000; ++i) {
      if (live.empty() || rng() % 3) {
        size_t n = rng() % 700;
        auto* p = static_cast<unsigned char*>(pool::Allocate(n));
        std::memset(p, static_cast<int>(n & 0xFF), n);
        live.emplace_back(p, n);
      } else {
        size_t k = rng() % live.size();
        auto [p, n] = live[k];
        for (size_t j = 0; j < n; ++j) ASSERT_EQ(p[j], static_cast<unsigned char>(n & 0xFF));
        pool::Free(p);
        live[k] = live.back();
        live.pop_back();
      }
    }
    for (auto [p, n] : live) pool::Free(p);
  };
  const uint64_t before = pool::TotalAllocated();
  std::thread a(work, 1), b(work, 2);
  work(3);
  a.join();
  b.join();
  EXPECT_EQ(pool::TotalAllocated(), before);
}

TEST(Pool, ObjectsAndAllocator) {
  struct Thing {
    explicit Thing(int v) : value(v) {}
    int value;
  };
  PoolPtr<Thing> t = MakePooled<Thing>(7);
  EXPECT_EQ(t->value, 7);
  std::vector<int, PoolAllocator<int>> v;
  for (int i = 0; i < 1000; ++i) v.push_back(i);
  EXPECT_EQ(v[999], 999);
}

}  // namespace
}  // namespace bl
