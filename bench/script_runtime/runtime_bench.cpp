// Dispatch speed of the machine, the collector over many live objects and
// the heap under short-lived strings.
//
//   AddCompareJump: i = 0; do i++ while (i < 100000000)   (INC_LOCAL, PUSH_LOCAL,
//                   PUSH_IMM, CMP_JUMP_TRUE: four dispatches per iteration)
//   FusedLoop:      for (i = 0; i != 100000000; i++) {}   (FOR_STEP alone: the
//                   fused increment, compare and jump, one dispatch)
//   ForStep:        for (i = 0; i != 100000000; i++) s += i   (PUSH_LOCAL,
//                   OPASSIGN_LOCAL, FOR_STEP: three dispatches)
//   ValidateBlock:  the validator over a block of 72,000 statements (words/s)
// bench/script_runtime/vs_lua.sh runs the loops against the same loops in Lua 5.4.
#include <benchmark/benchmark.h>

#include <string>

#include "base/pool.h"
#include "script/runtime/assembler.h"
#include "script/runtime/classes.h"
#include "script/runtime/vm.h"

namespace bl::script {
namespace {

constexpr int kIterations = 100000000;

void RunMain(const std::string& text, benchmark::State& state, int64_t items) {
  ScriptRuntime rt;
  CompiledUnit unit(rt);
  Assemble(unit, text);
  ScriptRun run(rt);
  MemoryDataView data;
  RunTarget target;
  target.name = "main";
  for (auto _ : state) {
    RunScript(run, nullptr, unit, &data, 0, 0, target, 0);
    benchmark::DoNotOptimize(run.R);
  }
  state.SetItemsProcessed(state.iterations() * items);
}

void AddCompareJump(benchmark::State& state) {
  RunMain(
      ".proc main locals=1\n STORE_LOCAL_IMM 8 int 0\nloop:\n INC_LOCAL 8\n PUSH_LOCAL 8\n"
      " PUSH_IMM int " +
          std::to_string(kIterations) +
          "\n CMP_JUMP_TRUE loop <\n PUSH_LOCAL 8\n"
          " RETURN_VALUE\n",
      state, kIterations);
}
BENCHMARK(AddCompareJump)->Unit(benchmark::kMillisecond)->Iterations(3);

// The fused add-compare-jump alone: for (i = 0; i != 100000000; i++) {}
void FusedLoop(benchmark::State& state) {
  RunMain(".proc main locals=1\n PUSH_IMM int " + std::to_string(kIterations) +
              "\n STORE_LOCAL_IMM 8 int 0\nbody:\n FOR_STEP 8 body\n PUSH_LOCAL 8\n RETURN_VALUE\n",
          state, kIterations);
}
BENCHMARK(FusedLoop)->Unit(benchmark::kMillisecond)->Iterations(3);

void ForStep(benchmark::State& state) {
  RunMain(".proc main locals=2\n STORE_LOCAL_IMM 16 int 0\n PUSH_IMM int " +
              std::to_string(kIterations) +
              "\n STORE_LOCAL_IMM 8 int 0\nbody:\n PUSH_LOCAL 8\n OPASSIGN_LOCAL + 16\n"
              " FOR_STEP 8 body\n PUSH_LOCAL 16\n RETURN_VALUE\n",
          state, kIterations);
}
BENCHMARK(ForStep)->Unit(benchmark::kMillisecond)->Iterations(3);

// One collection with a million small live objects (strings held by arrays).
void CollectMillion(benchmark::State& state) {
  ScriptRuntime rt;
  CompiledUnit unit(rt);
  const int kArrays = 1000, kPerArray = 1000;
  Cell outer = NewArray(rt, kArrays);
  unit.AddCell(outer);
  for (int i = 0; i < kArrays; ++i) {
    Cell a = NewArray(rt, kPerArray);
    static_cast<ArrayObject*>(rt.handle(outer))->items[i] = a;
    for (int j = 0; j < kPerArray; ++j) {
      static_cast<ArrayObject*>(rt.handle(a))->items[j] = rt.NewString("small");
    }
  }
  for (auto _ : state) rt.Collect();
  state.counters["live"] = static_cast<double>(rt.live_objects());
}
BENCHMARK(CollectMillion)->Unit(benchmark::kMillisecond)->Iterations(10);

// Ten million short-lived strings: the pool's total stays flat.
void ShortLivedStrings(benchmark::State& state) {
  ScriptRuntime rt;
  CompiledUnit unit(rt);
  Assemble(unit, R"(
.proc main locals=1
  PUSH_IMM int 10000000
  COUNT_ENTER done
body:
  PUSH_CONST "item "
  PUSH_IMM int 12345
  BINARY +
  POP_LOCAL 8
  COUNT_DOWN body
done:
  RETURN
)");
  ScriptRun run(rt);
  MemoryDataView data;
  RunTarget target;
  target.name = "main";
  uint64_t before = pool::TotalAllocated();
  for (auto _ : state) RunScript(run, nullptr, unit, &data, 0, 0, target, 0);
  state.counters["pool_growth_bytes"] = static_cast<double>(pool::TotalAllocated() - before);
  state.counters["collections"] = static_cast<double>(rt.collections());
  state.SetItemsProcessed(state.iterations() * 10000000);
}
BENCHMARK(ShortLivedStrings)->Unit(benchmark::kMillisecond)->Iterations(1);

// The validator over a block the size of the globals workload's (72,000
// statements of four instructions, with a conditional every hundred):
// Validate whole, and its stack-depth walk alone.
void ValidateBlock(benchmark::State& state) {
  ScriptRuntime rt;
  CompiledUnit unit(rt);
  std::string text = ".global g 1\n.proc main locals=1\n";
  for (int i = 0; i < 72000; ++i) {
    text += " PUSH_CONST g\n BINARY_IMM + int 3\n STORE_LOCAL 8\n POP_GLOBAL g\n";
    if (i % 100 == 0)
      text += " PUSH_LOCAL 8\n JUMP_FALSE_KEEP l" + std::to_string(i) + "\n PUSH_NULL\n l" +
              std::to_string(i) + ":\n POP\n";
  }
  text += " RETURN\n";
  Assemble(unit, text);
  const bool walk_only = state.range(0) != 0;
  for (auto _ : state) {
    if (walk_only) {
      benchmark::DoNotOptimize(unit.StackDepths());
    } else {
      unit.Validate();
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(unit.code.size()));
  state.SetLabel(walk_only ? "stack-depth walk" : "Validate");
}
BENCHMARK(ValidateBlock)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace bl::script

BENCHMARK_MAIN();
