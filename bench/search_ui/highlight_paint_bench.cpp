// Painting a full 1920x1080 document window with and without a highlight
// pattern (the views match it while they read each row).  The figure is the
// time of one full paint; it must stay under 5 ms.  Runs with the offscreen
// platform when there is no display.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "app/app_state.h"
#include "app/registry.h"
#include "app/text_table.h"
#include "hexview/qt/byte_grid.h"
#include "tools/search/highlight.h"
#include "ui/main_window.h"
#include "ui/mdi_child.h"
#include "ui/search_session.h"

namespace {

namespace fs = std::filesystem;

QApplication* App() {
  static int argc = 1;
  static char name[] = "search_paint_bench";
  static char* argv[] = {name, nullptr};
  static QApplication* app = [] {
    if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY"))
      setenv("QT_QPA_PLATFORM", "offscreen", 0);
    return new QApplication(argc, argv);
  }();
  return app;
}

fs::path TextFile() {
  fs::path p = fs::temp_directory_path() / "byteloom-highlight-bench.bin";
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  uint64_t x = 0x9E3779B97F4A7C15ull;
  for (int i = 0; i < (4 << 20); ++i) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    out.put(static_cast<char>(' ' + x % 95));
  }
  return p;
}

// X(name, typed text, type)
// clang-format off
#define BL_HIGHLIGHT_CASES(X)                                   \
  X(None, "", bl::search::SearchType::kHex)                     \
  X(Text, "e", bl::search::SearchType::kText)                   \
  X(MaskedHex, "6* 6*", bl::search::SearchType::kHex)           \
  X(Regex, "[a-z]+e", bl::search::SearchType::kRegex)
// clang-format on

void Paint(benchmark::State& state, const char* text, bl::search::SearchType type) {
  App();
  const fs::path home = fs::temp_directory_path() / "byteloom-highlight-bench-home";
  fs::create_directories(home);
  bl::LoadTexts(std::string(BYTELOOM_SOURCE_DIR) + "/resources", "");
  bl::AppState app_state;
  app_state.LoadState(home.string());
  bl::MemoryRegistry registry;
  bl::ui::MainWindow window(app_state, registry);
  window.resize(1920, 1080);
  window.show();
  bl::ui::MdiChild* child = window.OpenPath(QString::fromStdString(TextFile().string()));
  if (!child) {
    state.SkipWithError("cannot open the file");
    return;
  }
  child->parentWidget()->showMaximized();
  bl::ui::FindSession::Of(*child);  // the view's highlight decorator
  bl::search::SearchSettings s;
  s.type = type;
  bl::search::SetHighlight(child->document(), bl::search::BuildPattern(text, s));
  QApplication::processEvents();
  bl::ui::ByteGrid* grid = child->grid();
  QImage frame(grid->viewport()->size(), QImage::Format_RGB32);
  for (auto _ : state) {
    QPainter painter(&frame);
    grid->Paint(painter, frame.rect());
  }
  state.counters["rows"] = grid->model().visible_rows();
  state.counters["width"] = frame.width();
  window.question_hook = [](const QString&, QMessageBox::StandardButtons) {
    return QMessageBox::No;
  };
}

#define BL_HIGHLIGHT_REGISTER(name, text, type) \
  BENCHMARK_CAPTURE(Paint, name, text, type)->Unit(benchmark::kMillisecond);
BL_HIGHLIGHT_CASES(BL_HIGHLIGHT_REGISTER)
#undef BL_HIGHLIGHT_REGISTER

}  // namespace

BENCHMARK_MAIN();
