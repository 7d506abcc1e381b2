// The small-block pool against malloc/free: 10 million 24-byte blocks
// allocated, then freed.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "base/pool.h"

namespace {

constexpr size_t kBlocks = 10'000'000;
constexpr size_t kSize = 24;

void BM_PoolAllocateFree(benchmark::State& state) {
  std::vector<void*> blocks(kBlocks);
  for (auto _ : state) {
    for (size_t i = 0; i < kBlocks; ++i) blocks[i] = bl::pool::Allocate(kSize);
    benchmark::ClobberMemory();
    for (size_t i = 0; i < kBlocks; ++i) bl::pool::Free(blocks[i]);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kBlocks));
}
BENCHMARK(BM_PoolAllocateFree)->Unit(benchmark::kMillisecond);

void BM_MallocFree(benchmark::State& state) {
  std::vector<void*> blocks(kBlocks);
  for (auto _ : state) {
    for (size_t i = 0; i < kBlocks; ++i) blocks[i] = std::malloc(kSize);
    benchmark::ClobberMemory();
    for (size_t i = 0; i < kBlocks; ++i) std::free(blocks[i]);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kBlocks));
}
BENCHMARK(BM_MallocFree)->Unit(benchmark::kMillisecond);

// Short-lived blocks: each freed soon after it was made.
void BM_PoolChurn(benchmark::State& state) {
  void* ring[64] = {};
  for (auto _ : state) {
    for (size_t i = 0; i < kBlocks; ++i) {
      void*& slot = ring[i & 63];
      bl::pool::Free(slot);
      slot = bl::pool::Allocate(kSize);
    }
  }
  for (void*& slot : ring) bl::pool::Free(slot);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kBlocks));
}
BENCHMARK(BM_PoolChurn)->Unit(benchmark::kMillisecond);

void BM_MallocChurn(benchmark::State& state) {
  void* ring[64] = {};
  for (auto _ : state) {
    for (size_t i = 0; i < kBlocks; ++i) {
      void*& slot = ring[i & 63];
      std::free(slot);
      slot = std::malloc(kSize);
      benchmark::DoNotOptimize(slot);
    }
  }
  for (void*& slot : ring) std::free(slot);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kBlocks));
}
BENCHMARK(BM_MallocChurn)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
