// Painting the hex view: a full 1920x1080 frame of 32-byte rows read through
// the page cache of a file document, and a jump to the end of a 1 TiB sparse
// file followed by a paint.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>

#include "bytestore/document.h"
#include "hexview/document_source.h"
#include "hexview/qt/byte_grid.h"

namespace {

using namespace bl;

std::filesystem::path BenchFolder() {
  std::filesystem::path dir = std::filesystem::temp_directory_path() / "byteloom-bench";
  std::filesystem::create_directories(dir);
  return dir;
}

struct View {
  DocumentRef doc;
  std::unique_ptr<hexview::DocumentByteSource> source;
  std::unique_ptr<ui::ByteGrid> grid;
  QImage image{1920, 1080, QImage::Format_RGB32};

  explicit View(const std::filesystem::path& path) {
    doc = CreateDocument(OpenFileStorage(path.string(), false));
    source = std::make_unique<hexview::DocumentByteSource>(*doc);
    grid = std::make_unique<ui::ByteGrid>();
    hexview::ViewSettings s;  // 32 bytes per row
    grid->model().SetSettings(s);
    grid->AttachDocument(source.get(), nullptr);
    grid->model().Resize(1920, 1080);
  }
  void Paint() {
    QPainter p(&image);
    grid->Paint(p, QRect(0, 0, 1920, 1080));
  }
};

void BM_PaintFullView(benchmark::State& state) {
  static const std::filesystem::path path = [] {
    std::filesystem::path p = BenchFolder() / "random-16mib.bin";
    std::ofstream f(p, std::ios::binary | std::ios::trunc);
    std::mt19937 rng(7);
    std::vector<char> block(1 << 20);
    for (int i = 0; i < 16; ++i) {
      for (char& c : block) c = static_cast<char>(rng());
      f.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
    return p;
  }();
  View view(path);
  view.grid->model().Select(1000 * 8, 3000 * 8);
  uint64_t row = 0;
  for (auto _ : state) {
    // Every frame shows the next page of rows, so pages keep loading.
    view.grid->model().ScrollToRow(row);
    row = (row + static_cast<uint64_t>(view.grid->model().visible_rows())) % 400000;
    view.Paint();
    benchmark::DoNotOptimize(view.image.constBits());
  }
  state.counters["rows"] = view.grid->model().visible_rows();
}
BENCHMARK(BM_PaintFullView)
    ->Iterations(1)
    ->Repetitions(100)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);

void BM_ScrollToEndOfOneTebibyte(benchmark::State& state) {
  static const std::filesystem::path path = [] {
    std::filesystem::path p = BenchFolder() / "sparse-1tib.bin";
    { std::ofstream f(p, std::ios::binary | std::ios::trunc); }
    std::filesystem::resize_file(p, uint64_t{1} << 40);
    return p;
  }();
  View view(path);
  bool end = true;
  for (auto _ : state) {
    // Alternately the thumb at the end and at the start: each step moves.
    hexview::ScrollBarInfo bar = view.grid->model().VerticalBar();
    view.grid->model().ThumbTrack(end ? bar.maximum : 0);
    end = !end;
    view.Paint();
    benchmark::DoNotOptimize(view.image.constBits());
  }
}
BENCHMARK(BM_ScrollToEndOfOneTebibyte)
    ->Iterations(1)
    ->Repetitions(100)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::filesystem::remove_all(BenchFolder());
  return 0;
}
