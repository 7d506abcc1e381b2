// The structure view over a parse of 5,000,000 nodes: the first rows shown
// after the parse, the model's memory beyond the tree, the caret's covering
// node, the view scrolled to the last node, and the longest gap between
// event-loop turns while the parse runs through the main window's worker.
// Run with QT_QPA_PLATFORM=offscreen when there is no display.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>

#include "app/app_state.h"
#include "app/document_open.h"
#include "app/registry.h"
#include "app/script_runner.h"
#include "app/text_table.h"
#include "script/tree/node_tree.h"
#include "ui/main_window.h"
#include "ui/mdi_child.h"
#include "ui/structure_view.h"

namespace bl::ui {
namespace {

namespace fs = std::filesystem;

// Each record is a struct of one byte: two nodes per byte.
constexpr uint64_t kNodes = 5'000'000;
constexpr uint64_t kBytes = kNodes / 2;

QApplication* App() {
  static int argc = 1;
  static char name[] = "structure_bench";
  static char* argv[] = {name, nullptr};
  static QApplication* app = [] {
    if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY"))
      setenv("QT_QPA_PLATFORM", "offscreen", 0);
    auto* a = new QApplication(argc, argv);
    LoadTexts(std::string(BYTELOOM_SOURCE_DIR) + "/resources", "");
    return a;
  }();
  return app;
}

struct Files {
  fs::path data, script;
};

const Files& BenchFiles() {
  static Files files = [] {
    Files f;
    const fs::path folder = fs::temp_directory_path() / "byteloom-structure-bench";
    fs::create_directories(folder);
    f.data = folder / "records.bin";
    f.script = folder / "records.ds";
    std::ofstream(f.script) << "root: le r { while (!eof()) { struct rec { byte a; } } }\n";
    if (!fs::exists(f.data) || fs::file_size(f.data) != kBytes) {
      std::ofstream out(f.data, std::ios::binary | std::ios::trunc);
      for (uint64_t i = 0; i < kBytes; ++i) out.put(static_cast<char>(i * 7));
    }
    return f;
  }();
  return files;
}

class NullOutput : public script::ScriptOutput {
 public:
  void Write(std::string_view, script::OutputColour) override {}
};

struct Parsed {
  NullOutput output;
  DocumentRef document;
  std::unique_ptr<ScriptRunner> runner;
};

Parsed& Parse() {
  static Parsed* parsed = [] {
    auto* p = new Parsed;
    p->document = OpenDocument(OpenRequest::File(BenchFiles().data.string())).document;
    p->runner = std::make_unique<ScriptRunner>(p->output);
    ScriptRunOptions options;
    options.script = BenchFiles().script.string();
    p->runner->Compile(options);
    p->runner->Run(p->document);
    return p;
  }();
  return *parsed;
}

uint32_t ReadFrom(Document& d, uint64_t position, uint8_t* out, uint32_t n) {
  const uint64_t size = d.GetSize();
  if (position >= size) return 0;
  const auto count = static_cast<uint32_t>(std::min<uint64_t>(n, size - position));
  d.Read(position, out, nullptr, count);
  return count;
}

size_t HeapInUse() {
  return mallinfo2().uordblks;
}

// From the finished tree to the first rows painted: the model, the view and
// its first layout, and the root opened.
void BM_FirstRowsAfterParse(benchmark::State& state) {
  App();
  Parsed& p = Parse();
  Document* d = p.document.get();
  double bytes_per_node = 0;
  for (auto _ : state) {
    const size_t before = HeapInUse();
    StructureView view(nullptr);
    view.resize(800, 600);
    view.SetTree(&p.runner->tree(), &p.runner->runtime(),
                 [d](uint64_t at, uint8_t* out, uint32_t n) { return ReadFrom(*d, at, out, n); });
    view.expand(view.structure_model()->RootIndex());
    view.show();
    QApplication::processEvents();
    (void)view.grab();
    bytes_per_node = static_cast<double>(HeapInUse() - before) /
                     static_cast<double>(p.runner->tree().node_count());
    state.PauseTiming();
    view.SetTree(nullptr, nullptr, {});
    state.ResumeTiming();
  }
  state.counters["nodes"] = static_cast<double>(p.runner->tree().node_count());
  state.counters["model_bytes_per_node"] = bytes_per_node;
}
BENCHMARK(BM_FirstRowsAfterParse)->Unit(benchmark::kMillisecond)->Iterations(5);

// The caret's covering node: down from the root, a binary search a level.
void BM_CaretToCoveringNode(benchmark::State& state) {
  App();
  Parsed& p = Parse();
  Document* d = p.document.get();
  StructureModel model(
      p.runner->tree(), p.runner->runtime(),
      [d](uint64_t at, uint8_t* out, uint32_t n) { return ReadFrom(*d, at, out, n); }, nullptr);
  std::mt19937_64 random(7);
  for (auto _ : state) {
    benchmark::DoNotOptimize(model.IndexAt(random() % kBytes));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CaretToCoveringNode)->Unit(benchmark::kMicrosecond);

// The view brought to the last node, as the caret at the end of the file does.
void BM_ScrollToTheLastNode(benchmark::State& state) {
  App();
  Parsed& p = Parse();
  Document* d = p.document.get();
  StructureView view(nullptr);
  view.resize(800, 600);
  view.SetTree(&p.runner->tree(), &p.runner->runtime(),
               [d](uint64_t at, uint8_t* out, uint32_t n) { return ReadFrom(*d, at, out, n); });
  view.show();
  QApplication::processEvents();
  for (auto _ : state) {
    view.FollowCaret(kBytes - 1);
    QApplication::processEvents();
    state.PauseTiming();
    view.FollowCaret(0);
    QApplication::processEvents();
    state.ResumeTiming();
  }
  view.SetTree(nullptr, nullptr, {});
}
BENCHMARK(BM_ScrollToTheLastNode)->Unit(benchmark::kMillisecond)->Iterations(5);

// The parse of 5,000,000 nodes in the window (on the worker, with the
// progress dialog) while a 1 ms timer measures the event loop's turns.
void BM_EventLoopGapDuringParse(benchmark::State& state) {
  App();
  const Files& files = BenchFiles();
  double longest_ms = 0;
  for (auto _ : state) {
    AppState app_state;
    MemoryRegistry registry;
    MainWindow window(app_state, registry);
    window.question_hook = [](const QString&, QMessageBox::StandardButtons) {
      return QMessageBox::No;
    };
    window.message_hook = [](const QString&) {};
    window.show();
    OpenedDocument opened = OpenDocument(OpenRequest::File(files.data.string()));
    MdiChild* child =
        window.AddDocument(std::move(opened.document), files.data.string(), "records");
    QElapsedTimer clock;
    clock.start();
    qint64 last = 0, longest = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
      const qint64 now = clock.nsecsElapsed();
      longest = std::max(longest, now - last);
      last = now;
    });
    timer.start(1);
    last = clock.nsecsElapsed();
    const bool ok = window.ParseWithScript(child, files.script.string());
    timer.stop();
    if (!ok || !child->HasStructure()) state.SkipWithError("the parse failed");
    longest_ms = static_cast<double>(longest) / 1e6;
  }
  state.counters["longest_gap_ms"] = longest_ms;
}
BENCHMARK(BM_EventLoopGapDuringParse)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
}  // namespace bl::ui

BENCHMARK_MAIN();
