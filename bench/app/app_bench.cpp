// The shell's start-up costs and the per-request cost of the worker.
#include <benchmark/benchmark.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "app/commands.h"
#include "app/list_store.h"
#include "app/record_store.h"
#include "app/text_table.h"
#include "app/worker.h"
#include "platform/atomic_file.h"

namespace {

std::string StringsFile() {
  std::string data;
  bl::platform::ReadWholeFile(std::string(BYTELOOM_SOURCE_DIR) + "/resources/strings.csv", &data,
                              size_t{1} << 26);
  return data;
}

// Reading the whole default text file.
void BM_ParseStrings(benchmark::State& state) {
  std::string data = StringsFile();
  for (auto _ : state) {
    bl::TextTable table;
    table.Parse(data);
    benchmark::DoNotOptimize(table.size());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
}
BENCHMARK(BM_ParseStrings);

// One lookup of a key that exists.
void BM_TextLookup(benchmark::State& state) {
  bl::TextTable table;
  table.Parse(StringsFile());
  std::vector<std::string> keys;
  table.ForEach([&](const bl::TextEntry& e) { keys.push_back(e.key); });
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(table.Find(keys[i++ % keys.size()]));
  }
}
BENCHMARK(BM_TextLookup);

// Loading a record file of 1,000 records of 100 bytes.
void BM_LoadRecords(benchmark::State& state) {
  bl::RecordStore store;
  uint8_t data[100] = {};
  for (uint32_t i = 0; i < 1000; ++i) {
    store.Set(bl::RecordIdFromGuid("11111111-2222-3333-4444-555555555555"), i, data, 100);
  }
  std::vector<uint8_t> bytes = store.SaveToBytes();
  for (auto _ : state) {
    bl::RecordStore loaded;
    loaded.LoadFromBytes(bytes.data(), bytes.size());
    benchmark::DoNotOptimize(loaded.size());
  }
}
BENCHMARK(BM_LoadRecords);

// Building the accelerator table from the defaults and 100 stored changes.
void BM_RebuildAccelerators(benchmark::State& state) {
  bl::BindingTree edited = bl::DefaultBindingTree();
  for (int i = 0; i < 100; ++i) {
    edited.Add(bl::MakeCommandCode(static_cast<uint16_t>(100 + i)),
               bl::Key(bl::kKeyCtrl | bl::kKeyAlt, static_cast<uint16_t>('A' + i % 26)));
  }
  std::vector<uint8_t> changes = bl::StoredChanges(bl::DefaultBindingTree(), edited);
  for (auto _ : state) {
    bl::BindingTree tree = bl::DefaultBindingTree();
    bl::ApplyStoredChanges(tree, changes);
    bl::AcceleratorTable table;
    benchmark::DoNotOptimize(bl::BuildAcceleratorTable(tree, &table));
  }
}
BENCHMARK(BM_RebuildAccelerators);

class LoopUi : public bl::WorkerUi {
 public:
  void SetBusy(bool, int) override {}
  std::unique_ptr<bl::ProgressDisplay> ShowProgress(int, bool, std::function<void()>) override {
    return nullptr;
  }
  void Wake() override {
    std::lock_guard lock(m_);
    woken_ = true;
    cv_.notify_all();
  }
  void ProcessEvents(std::chrono::milliseconds wait) override {
    std::unique_lock lock(m_);
    cv_.wait_for(lock, wait, [&] { return woken_; });
    woken_ = false;
  }
  void ShowError(const std::string&) override {}

 private:
  std::mutex m_;
  std::condition_variable cv_;
  bool woken_ = false;
};

// The round trip of one request from the worker to the UI thread and back.
void BM_UiRequest(benchmark::State& state) {
  LoopUi ui;
  bl::Worker worker(&ui);
  const int n = 10000;
  for (auto _ : state) {
    int done = 0;
    worker.RunJob(
        [&] {
          for (int i = 0; i < n; ++i) worker.RequestOnUiThread([&] { ++done; });
        },
        nullptr);
    benchmark::DoNotOptimize(done);
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_UiRequest)->Unit(benchmark::kMillisecond);

// An empty job: the start and end hand-over.
void BM_EmptyJob(benchmark::State& state) {
  LoopUi ui;
  bl::Worker worker(&ui);
  for (auto _ : state) worker.RunJob([] {}, nullptr);
}
BENCHMARK(BM_EmptyJob)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
