// Saving after many scattered edits, each timed against its peer in the same
// run (the peers run as child commands of the benchmark).
//   SaveAsScattered/N: N mixed edits (half one-byte overwrites, half one-byte
//     inserts) of a 100 MB file, then Save As; peer CpSync: `cp` of the file
//     and `sync` of the copy.
//   InPlaceScattered: 100,000 one-byte overwrites of the 100 MB file saved in
//     place; peer MmapMsync: Python writing the same bytes through `mmap`
//     and `msync`.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "bytestore/edit_buffer.h"
#include "bytestore/saving.h"

namespace bl {
namespace {

constexpr uint64_t kSize = 100000000;

std::string Folder() {
  auto dir = std::filesystem::temp_directory_path() / "byteloom-save-bench";
  std::filesystem::create_directories(dir);
  return dir.string();
}

std::string MakeFile(const std::string& name) {
  const std::string path = Folder() + "/" + name;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  std::vector<char> chunk(1 << 20);
  std::mt19937 random(7);
  for (auto& c : chunk) c = static_cast<char>(random());
  for (uint64_t done = 0; done < kSize; done += chunk.size()) {
    out.write(chunk.data(),
              static_cast<std::streamsize>(std::min<uint64_t>(chunk.size(), kSize - done)));
  }
  return path;
}

DocumentRef OpenEditable(const std::string& path) {
  DocumentRef doc = CreateDocument(OpenFileStorage(path, true));
  EnableEditing(*doc);
  return doc;
}

void SaveAsScattered(benchmark::State& state) {
  const std::string path = MakeFile("source.bin");
  const std::string target = Folder() + "/saved-as.bin";
  for (auto _ : state) {
    state.PauseTiming();
    std::filesystem::remove(target);
    DocumentRef doc = OpenEditable(path);
    EditBuffer& b = *GetEditBuffer(*doc);
    std::mt19937_64 random(1);
    ChangeNotice n;
    for (int64_t i = 0; i < state.range(0); ++i) {
      const uint8_t v = static_cast<uint8_t>(i);
      if (i % 2) {
        b.ReplaceRange(random() % b.size(), 1, &v, 1, n);
      } else {
        b.InsertBytes(random() % b.size(), &v, 1, n);
      }
    }
    state.ResumeTiming();
    std::string message;
    if (!SaveDocument(*doc, target, SaveMode::kSaveAs, &message))
      state.SkipWithError(message.c_str());
    state.PauseTiming();
    doc.Reset();  // freeing the edits is no part of the save
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kSize));
}
BENCHMARK(SaveAsScattered)
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();

void CpSync(benchmark::State& state) {
  const std::string path = MakeFile("source.bin");
  const std::string copy = Folder() + "/copy.bin";
  for (auto _ : state) {
    state.PauseTiming();
    std::filesystem::remove(copy);
    state.ResumeTiming();
    if (std::system(("cp '" + path + "' '" + copy + "' && sync '" + copy + "'").c_str()) != 0)
      state.SkipWithError("cp failed");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kSize));
}
BENCHMARK(CpSync)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

std::vector<uint64_t> Positions(int count) {
  std::mt19937_64 random(3);
  std::vector<uint64_t> at(static_cast<size_t>(count));
  for (auto& p : at) p = random() % kSize;
  return at;
}

void InPlaceScattered(benchmark::State& state) {
  const std::string path = MakeFile("in-place.bin");
  const std::vector<uint64_t> at = Positions(100000);
  for (auto _ : state) {
    state.PauseTiming();
    DocumentRef doc = OpenEditable(path);
    EditBuffer& b = *GetEditBuffer(*doc);
    ChangeNotice n;
    for (size_t i = 0; i < at.size(); ++i) {
      const uint8_t v = static_cast<uint8_t>(i + state.iterations());
      b.ReplaceRange(at[i], 1, &v, 1, n);
    }
    state.ResumeTiming();
    std::string message;
    if (!SaveDocument(*doc, path, SaveMode::kSave, &message)) state.SkipWithError(message.c_str());
    state.PauseTiming();
    doc.Reset();
    state.ResumeTiming();
  }
}
BENCHMARK(InPlaceScattered)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void MmapMsync(benchmark::State& state) {
  const std::string path = MakeFile("in-place.bin");
  const std::vector<uint64_t> at = Positions(100000);
  const std::string list = Folder() + "/positions.txt";
  {
    std::ofstream out(list);
    for (uint64_t p : at) out << p << "\n";
  }
  const std::string script = Folder() + "/mmap_write.py";
  {
    std::ofstream out(script);
    out << "import mmap, sys, time\n"
           "at = [int(l) for l in open(sys.argv[2])]\n"
           "f = open(sys.argv[1], 'r+b')\n"
           "m = mmap.mmap(f.fileno(), 0)\n"
           "t = time.perf_counter()\n"
           "for i, p in enumerate(at):\n"
           "    m[p] = (i + 7) & 255\n"
           "m.flush()\n"
           "print(time.perf_counter() - t)\n";
  }
  for (auto _ : state) {
    // The Python figure is the write and msync alone (without its start-up).
    FILE* p = popen(("python3 '" + script + "' '" + path + "' '" + list + "'").c_str(), "r");
    double seconds = 0;
    if (!p || std::fscanf(p, "%lf", &seconds) != 1) state.SkipWithError("python3 failed");
    if (p) pclose(p);
    state.SetIterationTime(seconds);
  }
}
BENCHMARK(MmapMsync)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();

}  // namespace
}  // namespace bl

BENCHMARK_MAIN();
