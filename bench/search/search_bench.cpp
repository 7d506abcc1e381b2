// The search tools over a file through a document, as the find dialogs run
// them: find all of exact, case-insensitive and masked patterns, find
// strings, find in files, and replace all.  The file is BYTELOOM_BENCH_FILE
// (bench/search/vs_peers.sh makes a 1 GiB one and times the peers on it),
// else a 256 MiB file of this program's own.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "bytestore/document.h"
#include "bytestore/edit_buffer.h"
#include "bytestore/storage.h"
#include "tools/search/files.h"
#include "tools/search/find.h"
#include "tools/search/strings.h"

namespace {

using namespace bl;
using namespace bl::search;

std::string MakeFile(size_t size) {
  const std::string path = "/tmp/byteloom-search-bench.bin";
  std::vector<uint8_t> data(size);
  uint64_t x = 0x9E3779B97F4A7C15ull;
  for (size_t i = 0; i < size; ++i) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    // Mostly text-like bytes with some binary, as in executables.
    const uint8_t r = static_cast<uint8_t>(x);
    data[i] = r < 160 ? static_cast<uint8_t>(' ' + r % 90) : r < 200 ? 0 : r;
  }
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(size));
  return path;
}

const std::string& File() {
  static const std::string path = [] {
    const char* env = std::getenv("BYTELOOM_BENCH_FILE");
    return env && *env ? std::string(env) : MakeFile(size_t{256} << 20);
  }();
  return path;
}

SearchPattern Make(const char* text, SearchType type, bool match_case) {
  SearchSettings s;
  s.type = type;
  s.match_case = match_case;
  return BuildPattern(text, s);
}

void FindAllOver(benchmark::State& state, const SearchPattern& pattern) {
  DocumentRef doc = CreateDocument(OpenFileStorage(File(), false));
  const Matcher matcher(pattern);
  size_t found = 0;
  for (auto _ : state) {
    ResultList results;
    FindAll(*doc, matcher, 0, doc->GetSize(), results);
    found = results.size();
  }
  state.counters["found"] = static_cast<double>(found);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * doc->GetSize()));
}

void BM_FindAllExactText(benchmark::State& state) {
  FindAllOver(state, Make("Byteloom-needle", SearchType::kText, true));
}
BENCHMARK(BM_FindAllExactText)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FindAllExactHex(benchmark::State& state) {
  FindAllOver(state, Make("DE AD BE EF 42", SearchType::kHex, true));
}
BENCHMARK(BM_FindAllExactHex)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FindAllFoldedText(benchmark::State& state) {
  FindAllOver(state, Make("byteloom-needle", SearchType::kText, false));
}
BENCHMARK(BM_FindAllFoldedText)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FindAllMaskedHex(benchmark::State& state) {
  FindAllOver(state, Make("12 3* 56", SearchType::kHex, true));
}
BENCHMARK(BM_FindAllMaskedHex)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FindStrings(benchmark::State& state) {
  DocumentRef doc = CreateDocument(OpenFileStorage(File(), false));
  size_t found = 0;
  for (auto _ : state) {
    StringOptions options;
    options.min_chars = 4;  // as GNU strings by default
    found = 0;
    FindStrings(*doc, 0, doc->GetSize(), options,
                [&](uint64_t, uint64_t, uint8_t, const uint8_t*, uint32_t) { return ++found; });
  }
  state.counters["found"] = static_cast<double>(found);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * doc->GetSize()));
}
BENCHMARK(BM_FindStrings)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FindInFiles(benchmark::State& state) {
  const char* env = std::getenv("BYTELOOM_BENCH_TREE");
  const std::string tree = env && *env ? env : "/usr/lib";
  const Matcher matcher(Make("Byteloom-needle", SearchType::kText, true));
  size_t files = 0;
  for (auto _ : state) {
    files = 0;
    FileSearchEvents events;
    events.progress = [&](const std::string&, const std::string&) { ++files; };
    FindInFiles({tree, "", "", true}, matcher, events);
  }
  state.counters["found"] = static_cast<double>(files);
}
BENCHMARK(BM_FindInFiles)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// 1,000,000 replacements in 100 MB (one match every 100 bytes).
void BM_ReplaceAllMillion(benchmark::State& state) {
  const std::string path = "/tmp/byteloom-replace-bench.bin";
  {
    std::string block(100, '.');
    block.replace(40, 6, "needle");
    std::ofstream out(path, std::ios::binary);
    for (int i = 0; i < 1'000'000; ++i) out << block;
  }
  const Matcher matcher(Make("needle", SearchType::kText, true));
  const uint8_t replacement[] = {'p', 'i', 'n'};
  uint64_t count = 0;
  for (auto _ : state) {
    DocumentRef doc = CreateDocument(OpenFileStorage(path, true));
    EnableEditing(*doc);
    count = ReplaceAll(*doc, matcher, replacement, 3, 0, doc->GetSize()).count;
  }
  state.counters["found"] = static_cast<double>(count);
  std::remove(path.c_str());
}
BENCHMARK(BM_ReplaceAllMillion)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
