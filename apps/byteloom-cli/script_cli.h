// Shared by the script subcommands (run, parse, calc): the runtime, output to
// standard output, and running a compiled script over a document.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

#include "base/pool.h"
#include "platform/file.h"
#include "script/compiler/compilation.h"
#include "script/runtime/runtime.h"
#include "script/runtime/vm.h"
#include "script/tree/node_tree.h"

namespace bl::cli {

class StdoutOutput : public script::ScriptOutput {
 public:
  explicit StdoutOutput(std::FILE* file = stdout) : file_(file) {}
  void Write(std::string_view text, script::OutputColour) override {
    std::fwrite(text.data(), 1, text.size(), file_);
  }

 private:
  std::FILE* file_;
};

// Scripts allocate from the pool: its cap (half the physical memory, at
// most 1 GiB, as the program sets it) bounds what a script can take.
inline void ApplyScriptMemoryCap() {
  if (pool::Cap() == UINT64_MAX) {
    pool::SetCap(
        pool::CapFromSetting(pool::kDefaultCapPercent, true, platform::PhysicalMemorySize()));
  }
}

// Runs every phase of a compiled script (init, root, final).  Raises the
// run's error after the report went to `errors`.
inline void RunCompiled(script::ScriptRun& run, script::CompiledScript& compiled,
                        script::NodeTree* tree, script::DataView* data, uint64_t size) {
  if (tree) {
    tree->SetScript(compiled.unit.get());
    tree->SetData(data);
  }
  script::RunScript(run, tree, *compiled.unit, data, 0, size, script::RunTarget{},
                    script::kRunInit | script::kRunRoot | script::kRunFinal);
}

}  // namespace bl::cli
