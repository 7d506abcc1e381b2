// Regex search speed over data in memory: a literal-led pattern (found by
// memchr on its first byte) and a class-led pattern.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "script/regex/regex.h"

namespace {

// Pseudo-random bytes (no match of the patterns below by chance worth
// speaking of), the same every run.
const std::vector<uint8_t>& Data(size_t size) {
  static std::vector<uint8_t> data;
  if (data.size() != size) {
    data.assign(size, 0);
    uint64_t x = 0x9E3779B97F4A7C15ull;
    for (size_t i = 0; i + 8 <= size; i += 8) {
      x ^= x << 13;
      x ^= x >> 7;
      x ^= x << 17;
      std::memcpy(&data[i], &x, 8);
    }
  }
  return data;
}

void Search(benchmark::State& state, const char* pattern, size_t pattern_length, size_t size) {
  const std::vector<uint8_t>& data = Data(size);
  bl::RegexProgram program(4096);
  program.Compile(pattern, pattern_length, true);
  for (auto _ : state) {
    size_t length = 0;
    int64_t found = program.Search(data.data(), data.size(), &length);
    // The whole buffer must be searched for the figure to mean anything.
    if (found >= 0) state.SkipWithError("the pattern occurs in the data");
    benchmark::DoNotOptimize(found);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
}

void BM_LiteralLed(benchmark::State& state) {
  Search(state, "PK\x03\x04\x14\x00", 6, size_t{1} << 30);
}
BENCHMARK(BM_LiteralLed)->Unit(benchmark::kMillisecond);

void BM_ClassLed(benchmark::State& state) {
  Search(state, "[0-9]{4}-[0-9][0-9]", std::strlen("[0-9]{4}-[0-9][0-9]"), size_t{256} << 20);
}
BENCHMARK(BM_ClassLed)->Unit(benchmark::kMillisecond);

void BM_LetterRunLed(benchmark::State& state) {
  Search(state, "[a-z]+ing\\b", std::strlen("[a-z]+ing\\b"), size_t{256} << 20);
}
BENCHMARK(BM_LetterRunLed)->Unit(benchmark::kMillisecond);

void BM_DigitClassLed(benchmark::State& state) {
  Search(state, "\\d{3}\\.\\d+e[+-]", std::strlen("\\d{3}\\.\\d+e[+-]"), size_t{256} << 20);
}
BENCHMARK(BM_DigitClassLed)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
