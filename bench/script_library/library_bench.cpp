// The built-in library and the parser choice at speed:
//
//   MinCalls:       for (i = 0; i < 10000000; i++) min(i, 5)   (a cheap built-in)
//   ReadString:     10,000,000 calls of ReadString(pos, 4) over a document
//   SearchString:   SearchString(0, needle) for a literal at the end of a
//                   1 GiB file that sits in the page cache
//   SearchRegex:    SearchRegex(0, CompileRegex(needle, 0, 0)) over the same
//   ParserChoice:   one choice over a script table of 50 type blocks (the
//                   compiled table cached between choices)
//
// bench/script_library/vs_lua.sh runs them and Lua 5.4's math.min loop in one run.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/parser_choice.h"
#include "bytestore/document.h"
#include "bytestore/storage.h"
#include "script/compiler/compilation.h"
#include "script/runtime/document_view.h"
#include "script/runtime/vm.h"
#include "script/tree/node_tree.h"

namespace bl::script {
namespace {

namespace fs = std::filesystem;

const fs::path& Folder() {
  static const fs::path folder = [] {
    fs::path p = fs::temp_directory_path() / "byteloom-library-bench";
    fs::create_directories(p);
    return p;
  }();
  return folder;
}

// A file of `size` bytes of a repeating text, with `tail` at its very end.
std::string MakeFile(const std::string& name, uint64_t size, const std::string& tail) {
  const fs::path path = Folder() / name;
  if (fs::exists(path) && fs::file_size(path) == size) return path.string();
  std::ofstream out(path, std::ios::binary);
  std::string block(1 << 20, '\0');
  for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>('a' + i % 23);
  for (uint64_t done = 0; done + tail.size() < size;) {
    const uint64_t n = std::min<uint64_t>(block.size(), size - tail.size() - done);
    out.write(block.data(), static_cast<std::streamsize>(n));
    done += n;
  }
  out << tail;
  return path.string();
}

// Runs a program script over a file once per benchmark iteration.
void RunOver(benchmark::State& state, const std::string& text, const std::string& file,
             int64_t items, int64_t bytes) {
  ScriptRuntime rt;
  CompileOptions options;
  options.statement_mode = true;
  auto compiled = CompileScriptText(rt, text, "bench.ds", options);
  DocumentRef document = CreateDocument(OpenFileStorage(file, false));
  DocumentDataView view(document);
  ScriptRun run(rt);
  for (auto _ : state) {
    RunScript(run, nullptr, *compiled->unit, &view, 0, document->GetSize(), RunTarget{},
              kRunInit | kRunRoot | kRunFinal);
    benchmark::DoNotOptimize(run.R);
  }
  state.SetItemsProcessed(state.iterations() * items);
  state.SetBytesProcessed(state.iterations() * bytes);
}

void MinCalls(benchmark::State& state) {
  RunOver(state, "for (var i = 0; i < 10000000; i++) min(i, 5);", MakeFile("small.bin", 65536, ""),
          10000000, 0);
}
BENCHMARK(MinCalls)->Unit(benchmark::kMillisecond)->Iterations(3);

void ReadString(benchmark::State& state) {
  RunOver(state, "for (var i = 0; i < 10000000; i++) ReadString(i & 0xFFF0, 4);",
          MakeFile("small.bin", 65536, ""), 10000000, 0);
}
BENCHMARK(ReadString)->Unit(benchmark::kMillisecond)->Iterations(3);

constexpr uint64_t kGiB = 1ull << 30;

void SearchString(benchmark::State& state) {
  const std::string file = MakeFile("gib.bin", kGiB, "NEEDLE-AT-THE-END");
  RunOver(state, "return SearchString(0, \"NEEDLE-AT-THE-END\");", file, 1, kGiB);
}
BENCHMARK(SearchString)->Unit(benchmark::kMillisecond)->Iterations(3);

void SearchRegex(benchmark::State& state) {
  const std::string file = MakeFile("gib.bin", kGiB, "NEEDLE-AT-THE-END");
  RunOver(state, "return SearchRegex(0, CompileRegex(\"NEEDLE-AT-THE-END\", 0, 0));", file, 1,
          kGiB);
}
BENCHMARK(SearchRegex)->Unit(benchmark::kMillisecond)->Iterations(3);

void ParserChoiceOver50(benchmark::State& state) {
  const fs::path scripts = Folder() / "scripts";
  fs::remove_all(scripts);
  for (int i = 0; i < 50; ++i) {
    std::string name = std::to_string(i);
    name.insert(0, 1, 'f');
    name.append(".ds");
    const fs::path p = scripts / (i < 25 ? "a" : "b") / name;
    fs::create_directories(p.parent_path());
    std::ofstream(p) << "@type { return ReadString(0, 4) == \"T" << (100 + i)
                     << "\" && GetFileSize() > 3; }\nroot r { uint v; }\n";
  }
  const std::string file = MakeFile("choice.bin", 4096, "");
  ParserChoiceSettings settings;
  settings.scripts_folder = scripts.string();
  settings.state_folder = (Folder() / "state").string();
  settings.program_folder = BYTELOOM_SOURCE_DIR "/scripts";
  ParserChooser chooser(settings);
  for (auto _ : state) benchmark::DoNotOptimize(chooser.Choose(file));
}
BENCHMARK(ParserChoiceOver50)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace bl::script

BENCHMARK_MAIN();
