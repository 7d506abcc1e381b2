// The script heap: the collector and its roots, the hold counter, the object
// stack and the allocation limits.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "base/error.h"
#include "base/pool.h"
#include "harness.h"

namespace bl::script::testing {
namespace {

TEST(Collector, FreesWhatNothingReaches) {
  Harness h(0);
  size_t before = h.rt.live_objects();
  Cell kept = h.rt.NewString("kept");
  h.unit.AddCell(kept);
  for (int i = 0; i < 100; ++i) h.rt.NewString("garbage");
  EXPECT_EQ(h.rt.live_objects(), before + 101);
  h.rt.Collect();
  EXPECT_EQ(h.rt.live_objects(), before + 1);
  EXPECT_EQ(h.rt.string(kept)->view(), "kept");
}

TEST(Collector, MarksThroughNestedObjectsWithoutRecursion) {
  Harness h(0);
  // A chain of 200000 arrays, each holding the next.
  Cell head = NewArray(h.rt, 1);
  h.unit.AddCell(head);
  Cell cur = head;
  for (int i = 0; i < 200000; ++i) {
    Cell next = NewArray(h.rt, 1);
    static_cast<ArrayObject*>(h.rt.handle(cur))->items[0] = next;
    cur = next;
  }
  size_t live = h.rt.live_objects();
  h.rt.Collect();
  EXPECT_EQ(h.rt.live_objects(), live);
  h.unit.cells.clear();
  h.rt.Collect();
  EXPECT_EQ(h.rt.live_objects(), 0u);
}

TEST(Collector, HoldCounterDefersTheCollection) {
  Harness h;
  h.rt.SetStress(true);
  uint64_t n = h.rt.collections();
  {
    HoldCollector hold(h.rt);
    h.rt.NewString("a");
    h.rt.NewString("b");
    EXPECT_EQ(h.rt.collections(), n);
  }
  h.rt.NewString("c");
  EXPECT_GT(h.rt.collections(), n);
}

TEST(Collector, ObjectStackKeepsTemporariesAndOverflows) {
  Harness h;
  Cell s = h.rt.NewString("temp");
  {
    TempRoot keep(h.rt, s);
    h.rt.Collect();
    EXPECT_EQ(h.rt.string(s)->view(), "temp");
  }
  for (uint32_t i = 0; i < ScriptRuntime::kObjectStackSize; ++i) h.rt.PushObject(kNullCell);
  std::string message;
  EXPECT_FALSE(Guard([&] { h.rt.PushObject(kNullCell); }, &message));
  EXPECT_EQ(message, "obj stack overflow.");
  h.rt.CutObjectStack(0);
}

TEST(Collector, ARunEmptiesTheObjectStackAndCollects) {
  Harness h;
  h.rt.PushObject(h.rt.NewString("left over"));
  uint64_t n = h.rt.collections();
  h.Call(".proc main\n RETURN");
  EXPECT_EQ(h.rt.object_depth(), 0u);
  EXPECT_GT(h.rt.collections(), n);
}

TEST(Collector, ShortLivedStringsDoNotGrowWithoutBound) {
  Harness h(0);
  h.Load(R"(
.proc main locals=1
  PUSH_IMM int 200000
  COUNT_ENTER done
body:
  PUSH_CONST "item "
  PUSH_IMM int 5
  BINARY +
  POP_LOCAL 8
  PUSH_CONST "abc"
  BINARY_IMM + int 5
  POP
  COUNT_DOWN body
done:
  RETURN
)");
  RunTarget t;
  t.name = "main";
  size_t peak = 0;
  h.run.error_callback = nullptr;
  RunScript(h.run, &h.builder, h.unit, &h.data, 0, 12, t, 0);
  peak = h.rt.live_objects();
  EXPECT_LT(peak, 10u);
  EXPECT_GT(h.rt.collections(), 1u);
}

// Garbage is charged by its size: a script that keeps replacing one large
// value by a slightly larger copy (a string grown by `s += x`, an array grown
// by copying) peaks near the size of that value, whatever the count of
// objects it made.
TEST(Collector, LargeGarbageIsCollectedByItsSize) {
  struct Case {
    const char* what;
    Cell (*grow)(ScriptRuntime& rt, Cell previous, int step);
  };
  const Case kCases[] = {
      {"string grown to 160 KB",
       [](ScriptRuntime& rt, Cell previous, int) {
         std::string_view old = rt.string(previous)->view();
         char* data;
         Cell next = rt.NewStringBuffer(old.size() + 40, &data);
         std::memcpy(data, rt.string(previous)->view().data(), old.size());
         std::memset(data + old.size(), 'x', 40);
         return next;
       }},
      {"array of 20,000 cells, copied",
       [](ScriptRuntime& rt, Cell, int step) {
         return NewArray(rt, 20000 + static_cast<size_t>(step));
       }},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    Harness h(0);
    h.rt.Collect();
    const uint64_t base = pool::TotalAllocated();
    // Bounds the damage when the collector lags: the pool cap forces it.
    pool::CapScope cap(base + 64 * 1024 * 1024);
    h.unit.AddCell(h.rt.NewString(""));
    uint64_t peak = 0;
    for (int step = 0; step < 4000; ++step) {
      h.unit.cells.back() = c.grow(h.rt, h.unit.cells.back(), step);
      peak = std::max(peak, pool::TotalAllocated() - base);
    }
    EXPECT_LT(peak, 3u * 1024 * 1024);
  }
}

TEST(Limits, RequestsAbove32MiBAreRefused) {
  Harness h;
  char* data;
  EXPECT_TRUE(
      Guard([&] { h.rt.NewStringBuffer(pool::kMaxRequest - sizeof(StringObject) - 1, &data); }));
  std::string message;
  EXPECT_FALSE(Guard([&] { h.rt.NewStringBuffer(pool::kMaxRequest + 1, &data); }, &message));
  EXPECT_EQ(message, "Cannot allocate more than 32 MB.");
  EXPECT_EQ(h.Call(".proc main\n PUSH_IMM int 5000000\n NEW_ARRAY\n RETURN"),
            "error: Cannot allocate more than 32 MB.");
  h.rt.Collect();
}

TEST(Limits, ObjectsPastTheCapRaiseAndTheHeapRecovers) {
  Harness h;
  uint64_t base = pool::TotalAllocated();
  std::string got;
  {
    pool::CapScope cap(base + 8 * 1024 * 1024);
    // Keeps appending 1 KiB strings to an array that stays reachable.
    got = h.Call(R"(
.proc main locals=2
  PUSH_IMM int 0
  NEW_ARRAY
  POP_LOCAL 8
  PUSH_CONST "x"
  PUSH_CONST 1024
  CALL_METHOD adjust_left 1
  DROP_N 16
  STORE_LOCAL_R 16
loop:
  PUSH_LOCAL 8
  PUSH_LOCAL 16
  BINARY_CONST + ""
  CALL_METHOD append 1
  DROP_N 16
  JUMP loop
)");
  }
  EXPECT_EQ(got, "error: Too much memory allocated.");
  // The run ended with a collection: the array is gone.
  EXPECT_LT(pool::TotalAllocated(), base + 1024 * 1024);
}

TEST(Limits, GarbageNearTheCapIsCollectedInsteadOfFailing) {
  Harness h(0);
  uint64_t base = pool::TotalAllocated();
  pool::CapScope cap(base + 2 * 1024 * 1024);
  // 20000 strings of 1 KiB that nothing keeps: ten times the cap in total.
  EXPECT_EQ(h.Call(R"(
.proc main locals=1
  PUSH_CONST "x"
  PUSH_CONST 1024
  CALL_METHOD adjust_left 1
  DROP_N 16
  PUSH_IMM int 20000
  COUNT_ENTER done
body:
  PUSH_R
  BINARY_CONST + "y"
  POP_LOCAL 8
  COUNT_DOWN body
done:
  PUSH_IMM int 1
  RETURN_VALUE
)"),
            "int 1");
}

}  // namespace
}  // namespace bl::script::testing
