// The side panels' speed: the inspector's refresh after a caret move, and a
// calculator evaluation of a one-line expression, end to end (compile, run,
// format and append to the console), with the prelude's math library loaded.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <vector>

#include "app/app_state.h"
#include "script/compiler/calculator.h"
#include "ui/calculator_panel.h"
#include "ui/inspector_panel.h"

namespace bl::ui {
namespace {

QApplication* App() {
  static int argc = 1;
  static char name[] = "panels_bench";
  static char* argv[] = {name, nullptr};
  static QApplication* app = [] {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    auto* a = new QApplication(argc, argv);
    LoadTexts(std::string(BYTELOOM_SOURCE_DIR) + "/resources", "");
    return a;
  }();
  return app;
}

struct MemoryView : InspectorTarget {
  std::vector<uint8_t> bytes = std::vector<uint8_t>(1 << 20, 0x5A);
  uint64_t caret = 0;
  const void* ViewKey() const override { return this; }
  uint64_t DataSize() override { return bytes.size(); }
  uint64_t Caret() override { return caret; }
  uint64_t SelectionStart() override { return 0; }
  uint64_t SelectionSize() override { return 0; }
  uint32_t Read(uint64_t offset, uint8_t* out, uint32_t n) override {
    for (uint32_t i = 0; i < n; ++i) out[i] = bytes[offset + i];
    return n;
  }
  bool Overwrite(uint64_t, const std::vector<uint8_t>&) override { return true; }
  void Mark(uint64_t, uint64_t) override {}
};

void BM_InspectorRefreshOnCaretMove(benchmark::State& state) {
  App();
  InspectorPanel panel(nullptr);
  panel.SetMoreTypes(state.range(0) != 0);
  panel.show();
  MemoryView view;
  panel.SetTarget(&view);
  for (auto _ : state) {
    view.caret = (view.caret + 7) % (view.bytes.size() - 16);
    panel.Refresh();
  }
}
BENCHMARK(BM_InspectorRefreshOnCaretMove)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_CalculatorSessionLine(benchmark::State& state) {
  script::ScriptRuntime rt;
  script::CalculatorSession session(rt, ScriptFolders{BYTELOOM_BINARY_DIR "/bin", {""}});
  session.Evaluate("1", nullptr);  // the prelude
  for (auto _ : state) benchmark::DoNotOptimize(session.Evaluate("sin(1) * 3 + 0x10", nullptr));
}
BENCHMARK(BM_CalculatorSessionLine)->Unit(benchmark::kMicrosecond);

void BM_CalculatorConsoleEnter(benchmark::State& state) {
  App();
  CalculatorPanel panel(nullptr, ScriptFolders{BYTELOOM_BINARY_DIR "/bin", {""}});
  panel.show();
  for (auto _ : state) {
    state.PauseTiming();
    if (panel.console()->length() > 1 << 20) panel.Reset();
    panel.console()->ReplaceInput(QStringLiteral("255 * 2 + 1"));
    state.ResumeTiming();
    panel.EvaluateInput();
  }
}
BENCHMARK(BM_CalculatorConsoleEnter)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace bl::ui

BENCHMARK_MAIN();
