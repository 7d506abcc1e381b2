// Reading 64 MiB of a child's memory: through Memgate (the memory bridge,
// chunks of 16320 bytes) against the editor's own access in the same run
// (the editor's own read path, and a bare process_vm_readv for reference).
// Run from the build folder: bench/bridge_bench.  The program starts
// itself as the child ("--child"), which holds the 64 MiB.
#include <benchmark/benchmark.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "bridge/client.h"
#include "platform/process.h"

namespace {

constexpr size_t kSize = 64 << 20;

struct Target {
  bl::platform::ChildProcess child;
  uint64_t base = 0;
  std::unique_ptr<bl::platform::ProcessAccess> local;
  std::unique_ptr<bl::platform::ProcessAccess> bridged;
};

Target& TheTarget() {
  static Target target = [] {
    Target t;
    char self[4096];
    ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) std::abort();
    self[n] = 0;
    int error = 0;
    t.child = bl::platform::SpawnChild({self, "--child"}, &error);
    std::string line, word;
    if (!t.child.ReadLine(&line)) std::abort();
    std::istringstream(line) >> word >> std::hex >> t.base;
    t.local = bl::platform::OpenProcessAccess(t.child.pid(), &error);
    bl::bridge::ClientSettings settings;
    settings.mode = bl::bridge::StartMode::kAlways;
    settings.all_targets = true;
    settings.helper_path = BYTELOOM_MEMGATE;
    if (!t.local || !bl::bridge::Client::Instance().Start(settings)) std::abort();
    t.bridged = bl::bridge::OpenProcessAccess(t.child.pid(), &error);
    if (!t.bridged || t.bridged->bridge_slot == 0) std::abort();
    return t;
  }();
  return target;
}

void Finish(benchmark::State& state) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kSize));
}

void BM_Bridge(benchmark::State& state) {
  Target& t = TheTarget();
  std::vector<uint8_t> buffer(kSize);
  for (auto _ : state) {
    if (!bl::bridge::ReadMemory(*t.bridged, t.base, buffer.data(), kSize)) std::abort();
    benchmark::DoNotOptimize(buffer.data());
  }
  Finish(state);
}

void BM_LocalOwnAccess(benchmark::State& state) {
  Target& t = TheTarget();
  std::vector<uint8_t> buffer(kSize);
  for (auto _ : state) {
    if (!bl::bridge::ReadMemory(*t.local, t.base, buffer.data(), kSize)) std::abort();
    benchmark::DoNotOptimize(buffer.data());
  }
  Finish(state);
}

void BM_LocalProcessVmReadv(benchmark::State& state) {
  Target& t = TheTarget();
  std::vector<uint8_t> buffer(kSize);
  for (auto _ : state) {
    iovec local = {buffer.data(), kSize};
    iovec remote = {reinterpret_cast<void*>(t.base), kSize};
    if (::process_vm_readv(static_cast<pid_t>(t.child.pid()), &local, 1, &remote, 1, 0) !=
        static_cast<ssize_t>(kSize)) {
      std::abort();
    }
    benchmark::DoNotOptimize(buffer.data());
  }
  Finish(state);
}

// One exchange of 8 bytes: the bridge's latency.
void BM_BridgeExchange(benchmark::State& state) {
  Target& t = TheTarget();
  uint64_t value = 0;
  for (auto _ : state) {
    if (!bl::bridge::ReadMemory(*t.bridged, t.base, &value, sizeof value)) std::abort();
    benchmark::DoNotOptimize(value);
  }
}

BENCHMARK(BM_BridgeExchange)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_Bridge)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LocalOwnAccess)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LocalProcessVmReadv)->Unit(benchmark::kMillisecond)->UseRealTime();

int Child() {
  auto* p = static_cast<uint8_t*>(bl::platform::MapPages(kSize / bl::platform::PageSize()));
  if (!p) return 2;
  for (size_t i = 0; i < kSize; ++i) p[i] = static_cast<uint8_t>(i * 31);
  std::printf("layout %llx\n", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(p)));
  std::fflush(stdout);
  std::string line;
  while (std::getline(std::cin, line)) {
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--child") == 0) return Child();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
