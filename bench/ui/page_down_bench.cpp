// Holding Page Down through a 1 GiB document in a document window: every key
// press is handled and the view painted before the next one, as an
// auto-repeating key does.  The figure that matters is the longest handler
// time (one frame is 16.7 ms).  Run with QT_QPA_PLATFORM=offscreen when there
// is no display.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QTest>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include "app/app_state.h"
#include "app/registry.h"
#include "app/text_table.h"
#include "hexview/qt/byte_grid.h"
#include "ui/main_window.h"
#include "ui/mdi_child.h"

namespace {

namespace fs = std::filesystem;

QApplication* App() {
  static int argc = 1;
  static char name[] = "ui_bench";
  static char* argv[] = {name, nullptr};
  static QApplication* app = [] {
    if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY"))
      setenv("QT_QPA_PLATFORM", "offscreen", 0);
    return new QApplication(argc, argv);
  }();
  return app;
}

// A 1 GiB file with a few MiB of data spread over it (the rest is a hole).
fs::path BigFile() {
  fs::path p = fs::temp_directory_path() / "byteloom-ui-bench-1g.bin";
  const uint64_t size = uint64_t{1} << 30;
  if (!fs::exists(p) || fs::file_size(p) != size) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    std::vector<char> block(65536);
    for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 7);
    for (uint64_t at = 0; at < size; at += 16 << 20) {
      out.seekp(static_cast<std::streamoff>(at));
      out.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
    out.close();
    fs::resize_file(p, size);
  }
  return p;
}

void BM_HoldPageDown(benchmark::State& state) {
  App();
  const fs::path home = fs::temp_directory_path() / "byteloom-ui-bench-home";
  fs::create_directories(home);
  bl::LoadTexts(std::string(BYTELOOM_SOURCE_DIR) + "/resources", "");
  bl::AppState app_state;
  app_state.LoadState(home.string());
  bl::MemoryRegistry registry;
  bl::ui::MainWindow window(app_state, registry);
  window.resize(1200, 900);
  window.show();
  bl::ui::MdiChild* child = window.OpenPath(QString::fromStdString(BigFile().string()));
  if (!child) {
    state.SkipWithError("cannot open the file");
    return;
  }
  child->parentWidget()->showMaximized();
  bl::ui::ByteGrid* grid = child->grid();
  bl::hexview::ViewSettings s = grid->model().settings();
  s.bytes_per_row = static_cast<uint16_t>(state.range(0));
  grid->model().SetSettings(s);
  grid->setFocus();
  QApplication::processEvents();
  QImage frame(grid->viewport()->size(), QImage::Format_RGB32);

  double longest_ms = 0, total_ms = 0;
  int64_t presses = 0;
  std::vector<double> times;
  times.reserve(static_cast<size_t>(state.max_iterations));
  const uint64_t end_bit = grid->model().highest();
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    QTest::keyClick(grid, Qt::Key_PageDown);
    {
      // The frame the press asks for.
      QPainter painter(&frame);
      grid->Paint(painter, frame.rect());
    }
    double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    longest_ms = std::max(longest_ms, ms);
    total_ms += ms;
    times.push_back(ms);
    ++presses;
    if (grid->model().caret() >= end_bit) {
      state.PauseTiming();
      QTest::keyClick(grid, Qt::Key_Home, Qt::ControlModifier);
      state.ResumeTiming();
    }
  }
  state.counters["longest_ms"] = longest_ms;
  state.counters["mean_ms"] = total_ms / static_cast<double>(std::max<int64_t>(presses, 1));
  std::sort(times.begin(), times.end());
  if (!times.empty()) {
    state.counters["p99_ms"] = times[times.size() * 99 / 100];
    state.counters["p999_ms"] = times[times.size() * 999 / 1000];
    state.counters["over_frame"] = static_cast<double>(
        times.end() - std::upper_bound(times.begin(), times.end(), 1000.0 / 60));
  }
  state.counters["rows_per_page"] = grid->model().visible_rows();
  state.counters["reached_MiB"] =
      static_cast<double>(grid->model().caret() / 8) / static_cast<double>(1 << 20);
  window.question_hook = [](const QString&, QMessageBox::StandardButtons) {
    return QMessageBox::No;
  };
}

// 256 bytes per row: about 89,000 presses from the start to the end of 1 GiB.
BENCHMARK(BM_HoldPageDown)->Arg(256)->Iterations(90000)->Unit(benchmark::kMicrosecond);
// 32 bytes per row: the first 30 MiB.
BENCHMARK(BM_HoldPageDown)->Arg(32)->Iterations(20000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
