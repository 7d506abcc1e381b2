// Documents over files: opening a huge sparse file and reading its first and
// last page; sequential reads of a cached 1 GiB file through Document::Read
// against plain positioned reads.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "bytestore/document.h"
#include "platform/file.h"
#include "platform/process.h"

namespace {

std::string BenchFile(const char* name) {
  return (std::filesystem::temp_directory_path() /
          (std::string("bl-bench-") + std::to_string(bl::platform::CurrentProcessId()) + "-" +
           name))
      .string();
}

struct SparseFile {
  std::string path = BenchFile("sparse");
  SparseFile() {
    std::ofstream(path, std::ios::binary) << "first";
    std::filesystem::resize_file(path, uint64_t{100} << 30);  // 100 GiB, no data written
  }
  ~SparseFile() { std::filesystem::remove(path); }
};

void BM_OpenHugeSparseFileFirstAndLastPage(benchmark::State& state) {
  SparseFile file;
  for (auto _ : state) {
    bl::DocumentRef doc = bl::CreateDocument(bl::OpenFileStorage(file.path, false));
    bl::PageSpan first = doc->PageAt(0);
    bl::PageSpan last = doc->PageAt(doc->GetSize() - 1);
    benchmark::DoNotOptimize(first.data[0]);
    benchmark::DoNotOptimize(last.data[0]);
    if (first.data[0] != 'f' || last.valid != 1) state.SkipWithError("wrong bytes");
  }
}
BENCHMARK(BM_OpenHugeSparseFileFirstAndLastPage)->Unit(benchmark::kMicrosecond);

constexpr uint64_t kBigSize = uint64_t{1} << 30;
constexpr uint32_t kRequest = 1 << 20;

struct BigFile {
  std::string path = BenchFile("big");
  BigFile() {
    std::ofstream out(path, std::ios::binary);
    std::vector<char> chunk(kRequest);
    for (size_t i = 0; i < chunk.size(); ++i) chunk[i] = static_cast<char>(i * 7);
    for (uint64_t done = 0; done < kBigSize; done += kRequest) out.write(chunk.data(), kRequest);
  }
  ~BigFile() { std::filesystem::remove(path); }
};
BigFile* g_big = nullptr;

void BM_DocumentReadCached1GiB(benchmark::State& state) {
  bl::DocumentRef doc = bl::CreateDocument(bl::OpenFileStorage(g_big->path, false));
  std::vector<uint8_t> buffer(kRequest);
  for (auto _ : state) {
    for (uint64_t p = 0; p < kBigSize; p += kRequest)
      doc->Read(p, buffer.data(), nullptr, kRequest);
    benchmark::DoNotOptimize(buffer.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBigSize));
}

void BM_PlainPreadCached1GiB(benchmark::State& state) {
  int error = 0;
  bl::platform::FileHandle file = bl::platform::OpenFile(g_big->path, false, &error);
  std::vector<uint8_t> buffer(kRequest);
  for (auto _ : state) {
    for (uint64_t p = 0; p < kBigSize; p += kRequest) {
      bl::platform::ReadAt(file.get(), p, buffer.data(), kRequest, &error);
    }
    benchmark::DoNotOptimize(buffer.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBigSize));
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  BigFile big;
  g_big = &big;
  // Interleaved so that both see the same cache state.
  for (int round = 0; round < 2; ++round) {
    benchmark::RegisterBenchmark(round ? "BM_PlainPreadCached1GiB/2" : "BM_PlainPreadCached1GiB",
                                 BM_PlainPreadCached1GiB)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(
        round ? "BM_DocumentReadCached1GiB/2" : "BM_DocumentReadCached1GiB",
        BM_DocumentReadCached1GiB)
        ->Unit(benchmark::kMillisecond);
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
