// Edit buffer, saving and data cursor speed.
//   EditPhases: 1,000,000 random one-byte overwrites of a 1 GiB (sparse)
//     file, 1,000,000 random one-byte inserts, undo of all, redo of all;
//     seconds per phase and pool bytes per edit.
//   Read/Unedited, Read/Edited: sequential reads of 256 MiB, without and with
//     100,000 scattered edits.
//   SaveInPlace: 10 bytes overwritten in the middle of a 1 GiB file.
//   SaveRewrite vs CopyFile: one byte inserted at the start of a 1 GiB file
//     saved through a new file, against copying the file.
//   ReadBits, Peek: inside one page.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <vector>

#include "base/pool.h"
#include "bytestore/data_cursor.h"
#include "bytestore/edit_buffer.h"
#include "bytestore/saving.h"

namespace bl {
namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
}

std::string BenchFolder() {
  auto dir = std::filesystem::temp_directory_path() / "byteloom-edit-bench";
  std::filesystem::create_directories(dir);
  return dir.string();
}

// A file of the given size: sparse, or filled with bytes.
std::string MakeFile(const std::string& name, uint64_t size, bool dense) {
  const std::string path = BenchFolder() + "/" + name;
  if (std::filesystem::exists(path) && std::filesystem::file_size(path) == size) return path;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (dense) {
    std::vector<char> chunk(1 << 20);
    std::mt19937 random(7);
    for (auto& c : chunk) c = static_cast<char>(random());
    for (uint64_t done = 0; done < size; done += chunk.size()) {
      out.write(chunk.data(),
                static_cast<std::streamsize>(std::min<uint64_t>(chunk.size(), size - done)));
    }
  }
  out.close();
  if (!dense) std::filesystem::resize_file(path, size);
  return path;
}

DocumentRef OpenEditable(const std::string& path) {
  DocumentRef doc = CreateDocument(OpenFileStorage(path, true));
  EnableEditing(*doc);
  return doc;
}

void EditPhases(benchmark::State& state) {
  const uint64_t kSize = uint64_t{1} << 30;
  const int kEdits = 1000000;
  const std::string path = MakeFile("sparse-1g.bin", kSize, false);
  for (auto _ : state) {
    DocumentRef doc = OpenEditable(path);
    EditBuffer& b = *GetEditBuffer(*doc);
    std::mt19937_64 random(42);
    ChangeNotice n;
    const uint64_t pool_before = pool::TotalAllocated();
    auto t = Clock::now();
    for (int i = 0; i < kEdits; ++i) {
      const uint8_t v = static_cast<uint8_t>(i);
      b.ReplaceRange(random() % kSize, 1, &v, 1, n);
    }
    state.counters["overwrite_s"] = Seconds(t);
    state.counters["overwrite_pool_bytes_per_edit"] =
        static_cast<double>(pool::TotalAllocated() - pool_before) / kEdits;
    t = Clock::now();
    for (int i = 0; i < kEdits; ++i) {
      const uint8_t v = static_cast<uint8_t>(i);
      b.InsertBytes(random() % b.size(), &v, 1, n);
    }
    state.counters["insert_s"] = Seconds(t);
    state.counters["pool_bytes_per_edit"] =
        static_cast<double>(pool::TotalAllocated() - pool_before) / (2.0 * kEdits);
    t = Clock::now();
    while (b.Undo(n)) {
    }
    state.counters["undo_s"] = Seconds(t);
    t = Clock::now();
    while (b.Redo(n)) {
    }
    state.counters["redo_s"] = Seconds(t);
    state.counters["pieces"] = static_cast<double>(b.piece_count());
  }
}
BENCHMARK(EditPhases)->Iterations(1)->Unit(benchmark::kSecond);

void Read(benchmark::State& state) {
  const uint64_t kSize = uint64_t{256} << 20;
  const std::string path = MakeFile("dense-256m.bin", kSize, true);
  DocumentRef doc = OpenEditable(path);
  if (state.range(0)) {
    EditBuffer& b = *GetEditBuffer(*doc);
    std::mt19937_64 random(1);
    ChangeNotice n;
    for (int i = 0; i < 100000; ++i) {
      const uint8_t v = static_cast<uint8_t>(i);
      if (i % 2) {
        b.ReplaceRange(random() % kSize, 1, &v, 1, n);
      } else {
        b.InsertBytes(random() % b.size(), &v, 1, n);
      }
    }
  }
  std::vector<uint8_t> data(65536), attrs(65536);
  uint64_t total = 0;
  for (auto _ : state) {
    const uint64_t size = doc->GetSize();
    for (uint64_t p = 0; p < size; p += data.size()) {
      const uint32_t k = static_cast<uint32_t>(std::min<uint64_t>(data.size(), size - p));
      doc->Read(p, data.data(), attrs.data(), k);
    }
    total += size;
    benchmark::DoNotOptimize(data.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(total));
}
BENCHMARK(Read)->Arg(0)->Arg(1)->ArgName("edited")->Unit(benchmark::kMillisecond);

void SaveInPlace(benchmark::State& state) {
  const std::string path = MakeFile("dense-1g.bin", uint64_t{1} << 30, true);
  for (auto _ : state) {
    state.PauseTiming();
    DocumentRef doc = OpenEditable(path);
    ChangeNotice n;
    uint8_t ten[10];
    for (int i = 0; i < 10; ++i) ten[i] = static_cast<uint8_t>(state.iterations() + i);
    ReplaceRange(*doc, (uint64_t{1} << 29) + 5, 10, ten, 10, n);
    state.ResumeTiming();
    std::string message;
    if (!SaveDocument(*doc, path, SaveMode::kSave, &message)) state.SkipWithError(message.c_str());
  }
}
BENCHMARK(SaveInPlace)->Unit(benchmark::kMillisecond)->Iterations(5);

void SaveRewrite(benchmark::State& state) {
  const std::string path = MakeFile("dense-1g.bin", uint64_t{1} << 30, true);
  for (auto _ : state) {
    state.PauseTiming();
    DocumentRef doc = OpenEditable(path);
    ChangeNotice n;
    const uint8_t one = 1;
    InsertBytes(*doc, 0, &one, 1, n);
    state.ResumeTiming();
    std::string message;
    if (!SaveDocument(*doc, path, SaveMode::kSave, &message)) state.SkipWithError(message.c_str());
    state.PauseTiming();
    DeleteRange(*doc, 0, 1, n);  // back to 1 GiB for the next round
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) << 30);
}
BENCHMARK(SaveRewrite)->Unit(benchmark::kMillisecond)->Iterations(2);

void CopyFile(benchmark::State& state) {
  const std::string path = MakeFile("dense-1g.bin", uint64_t{1} << 30, true);
  const std::string copy = BenchFolder() + "/copy.bin";
  for (auto _ : state) {
    std::string command = "cp '" + path + "' '" + copy + "'";
    if (std::system(command.c_str()) != 0) state.SkipWithError("cp failed");
  }
  std::filesystem::remove(copy);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) << 30);
}
BENCHMARK(CopyFile)->Unit(benchmark::kMillisecond)->Iterations(2);

void ReadBitsInPage(benchmark::State& state) {
  const std::string path = MakeFile("dense-256m.bin", uint64_t{256} << 20, true);
  DocumentRef doc = CreateDocument(OpenFileStorage(path, false));
  Peek(*doc, 0, 1);
  uint64_t bit = 0;
  uint64_t sum = 0;
  const uint64_t pool_before = pool::TotalAllocated();
  for (auto _ : state) {
    sum += ReadBits(*doc, bit, 13);
    bit = (bit + 13) & 0x7FFF;  // stays in the first page
  }
  benchmark::DoNotOptimize(sum);
  state.counters["pool_growth"] = static_cast<double>(pool::TotalAllocated() - pool_before);
}
BENCHMARK(ReadBitsInPage);

void PeekInPage(benchmark::State& state) {
  const std::string path = MakeFile("dense-256m.bin", uint64_t{256} << 20, true);
  DocumentRef doc = CreateDocument(OpenFileStorage(path, false));
  Peek(*doc, 0, 1);
  uint64_t pos = 0;
  uint64_t sum = 0;
  for (auto _ : state) {
    sum += Peek(*doc, pos, 4).data[0];
    pos = (pos + 4) & 0xFFF;
  }
  benchmark::DoNotOptimize(sum);
}
BENCHMARK(PeekInPage);

}  // namespace
}  // namespace bl

BENCHMARK_MAIN();
