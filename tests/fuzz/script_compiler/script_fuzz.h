// One fuzz input: the first byte picks statement or structure mode, the rest
// is the script.  It is compiled and, when it compiles, run over a 64-byte
// document; a watchdog cancels runs that take longer than 50 ms and the
// pool's cap bounds the memory.  The built-ins are all there; the file
// built-ins reach only a sandbox folder under the system's temporary folder,
// and the interface table has no user interface.  Any outcome but a crash
// is fine.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/pool.h"
#include "script/compiler/compilation.h"
#include "script/runtime/data_view.h"
#include "script/runtime/vm.h"
#include "script/tree/node_tree.h"

namespace bl::script {

inline void FuzzOneScript(const uint8_t* data, size_t size) {
  if (size == 0) return;
  static ScriptRuntime* rt = new ScriptRuntime;
  if (pool::Cap() > (uint64_t{256} << 20)) pool::SetCap(uint64_t{256} << 20);
  const bool program = data[0] & 1;
  std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  CompileOptions options;
  options.statement_mode = program;
  std::unique_ptr<CompiledScript> script;
  try {
    script = CompileScriptText(*rt, text, "fuzz.ds", options);
  } catch (const Error&) {
    return;
  }
  std::vector<uint8_t> bytes(64);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 37 + 11);
  MemoryDataView view(bytes);
  NodeTree tree;
  tree.SetScript(script->unit.get());
  tree.SetData(&view);
  ScriptRun run(*rt);
  static const std::string sandbox = [] {
    std::string folder = std::filesystem::temp_directory_path() / "byteloom-fuzz-files";
    std::filesystem::create_directories(folder);
    return folder;
  }();
  run.file_sandbox = sandbox;
  std::mutex m;
  std::condition_variable cv;
  bool done = false;
  std::thread watchdog([&] {
    std::unique_lock<std::mutex> lock(m);
    if (!cv.wait_for(lock, std::chrono::milliseconds(50), [&] { return done; })) run.cancel = true;
  });
  try {
    RunScript(run, program ? nullptr : &tree, *script->unit, program ? nullptr : &view, 0,
              bytes.size(), RunTarget{}, kRunInit | kRunRoot | kRunFinal | kRunQuiet);
  } catch (const Error&) {
  }
  {
    std::lock_guard<std::mutex> lock(m);
    done = true;
  }
  cv.notify_one();
  watchdog.join();
}

}  // namespace bl::script
