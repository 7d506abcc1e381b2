// Throughput of the checksum engines over 64 MiB in memory, with zlib's
// crc32 and adler32 as peers in the same run, and the compare scan.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstring>
#include <random>
#include <vector>

#include "tools/checksum/algorithms.h"
#include "tools/checksum/engine.h"
#include "tools/compare/compare.h"

namespace {

using namespace bl::checksum;

const std::vector<uint8_t>& Data() {
  static const std::vector<uint8_t> data = [] {
    std::vector<uint8_t> d(64 << 20);
    std::mt19937_64 rng(1);
    for (size_t i = 0; i + 8 <= d.size(); i += 8) {
      uint64_t v = rng();
      std::memcpy(&d[i], &v, 8);
    }
    return d;
  }();
  return data;
}

void Run(benchmark::State& state, const Chosen& chosen) {
  const auto& data = Data();
  for (auto _ : state) {
    auto engine = CreateEngine(chosen.kind, chosen.crc);
    engine->Update(data.data(), data.size());
    engine->Finish();
    benchmark::DoNotOptimize(engine->Result().data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
}

void BM_Row(benchmark::State& state) {
  Chosen chosen = ChooseRow(static_cast<size_t>(state.range(0)), CustomCrcSettings::Defaults());
  state.SetLabel(chosen.name);
  Run(state, chosen);
}
BENCHMARK(BM_Row)->DenseRange(0, 15)->Unit(benchmark::kMillisecond);

void BM_Named(benchmark::State& state, const char* name) {
  auto chosen = FindAlgorithm(name, CustomCrcSettings::Defaults());
  Run(state, *chosen);
}
BENCHMARK_CAPTURE(BM_Named, crc64_xz, "CRC-64/XZ")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Named, crc5_usb, "CRC-5/USB")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Named, crc24_openpgp, "CRC-24/OPENPGP")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Named, xxh3, "xxh3")->Unit(benchmark::kMillisecond);

void BM_ZlibCrc32(benchmark::State& state) {
  const auto& data = Data();
  for (auto _ : state) {
    benchmark::DoNotOptimize(crc32(0, data.data(), static_cast<uInt>(data.size())));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
}
BENCHMARK(BM_ZlibCrc32)->Unit(benchmark::kMillisecond);

void BM_ZlibAdler32(benchmark::State& state) {
  const auto& data = Data();
  for (auto _ : state) {
    benchmark::DoNotOptimize(adler32(1, data.data(), static_cast<uInt>(data.size())));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
}
BENCHMARK(BM_ZlibAdler32)->Unit(benchmark::kMillisecond);

void BM_FirstMismatch(benchmark::State& state) {
  const auto& data = Data();
  std::vector<uint8_t> copy = data;
  for (auto _ : state) {
    benchmark::DoNotOptimize(bl::compare::FirstMismatch(data.data(), copy.data(), data.size()));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
}
BENCHMARK(BM_FirstMismatch)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
