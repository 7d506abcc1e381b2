// The regex engine against PCRE2 with JIT, in one run, over the same
// pseudo-random bytes, for a table of literal-, class- and alternation-led
// patterns.  Each search covers the whole buffer (the patterns do not occur
// in it); the figures are bytes per second of each side.
#include <benchmark/benchmark.h>

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "script/regex/regex.h"

namespace {

constexpr size_t kSize = size_t{256} << 20;

const std::vector<uint8_t>& Data() {
  static std::vector<uint8_t> data;
  if (data.empty()) {
    data.assign(kSize, 0);
    uint64_t x = 0x9E3779B97F4A7C15ull;
    for (size_t i = 0; i + 8 <= kSize; i += 8) {
      x ^= x << 13;
      x ^= x >> 7;
      x ^= x << 17;
      std::memcpy(&data[i], &x, 8);
    }
  }
  return data;
}

// X(name, pattern): written so that both engines read it the same way.
// clang-format off
#define BL_REGEX_BENCH_PATTERNS(X)                        \
  X(Literal, "PK\\x03\\x04\\x14\\x00")                    \
  X(LiteralThenClass, "needle[0-9]+")                     \
  X(ClassDate, "[0-9]{4}-[0-9][0-9]")                     \
  X(ClassNumber, "\\d{3}\\.\\d+e[+-]")                    \
  X(ClassWord, "[A-Z][a-z]+[0-9]{3}x")                    \
  X(AlternationSignatures, "(GIF87a|GIF89a|\\x89PNG)")    \
  X(AlternationWords, "(foo|bar|baz)[0-9]")
// clang-format on

void Ours(benchmark::State& state, const char* pattern) {
  const std::vector<uint8_t>& data = Data();
  bl::RegexProgram program(256);
  program.Compile(pattern, std::strlen(pattern), true);
  for (auto _ : state) {
    size_t length = 0;
    const int64_t found = program.Search(data.data(), data.size(), &length);
    if (found >= 0) state.SkipWithError("the pattern occurs in the data");
    benchmark::DoNotOptimize(found);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
}

void Pcre2(benchmark::State& state, const char* pattern) {
  const std::vector<uint8_t>& data = Data();
  int error = 0;
  PCRE2_SIZE offset = 0;
  pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern), PCRE2_ZERO_TERMINATED, 0,
                                   &error, &offset, nullptr);
  if (!code) {
    state.SkipWithError("PCRE2 refuses the pattern");
    return;
  }
  pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);
  pcre2_match_data* match = pcre2_match_data_create_from_pattern(code, nullptr);
  for (auto _ : state) {
    const int r = pcre2_jit_match(code, data.data(), data.size(), 0, 0, match, nullptr);
    if (r >= 0) state.SkipWithError("the pattern occurs in the data");
    benchmark::DoNotOptimize(r);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
  pcre2_match_data_free(match);
  pcre2_code_free(code);
}

#define BL_REGEX_BENCH_REGISTER(name, pattern)                                          \
  BENCHMARK_CAPTURE(Ours, name, pattern)->Unit(benchmark::kMillisecond)->UseRealTime(); \
  BENCHMARK_CAPTURE(Pcre2, name, pattern)->Unit(benchmark::kMillisecond)->UseRealTime();
BL_REGEX_BENCH_PATTERNS(BL_REGEX_BENCH_REGISTER)
#undef BL_REGEX_BENCH_REGISTER

}  // namespace

BENCHMARK_MAIN();
