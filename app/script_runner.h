// The script runner: compiles a script, runs it over a document (or over no
// document, as a program) and sends what it prints to an output.  The
// window's script commands and byteloom-cli's run and parse go through it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "bytestore/document.h"
#include "script/compiler/compilation.h"
#include "script/runtime/runtime.h"
#include "script/runtime/vm.h"
#include "script/tree/node_tree.h"

namespace bl {

namespace script {
class DocumentDataView;
class ScriptHost;
}  // namespace script

// A script's output on a C stream (standard output by default).
class StreamOutput : public script::ScriptOutput {
 public:
  explicit StreamOutput(std::FILE* file = stdout) : file_(file) {}
  void Write(std::string_view text, script::OutputColour) override {
    std::fwrite(text.data(), 1, text.size(), file_);
  }

 private:
  std::FILE* file_;
};

// Scripts allocate from the pool: its cap (half the physical memory, at most
// 1 GiB, as the program sets it) bounds what a script can take.  Sets it
// unless a cap is set already.
void ApplyScriptMemoryCap();

// How a script is compiled and run.  New switches of run and parse go here
// (and into compile for the compiler's own).
struct ScriptRunOptions {
  std::string script;    // the .ds file
  bool program = false;  // top-level statements run as a program
  script::CompileOptions compile;
  double timeout_seconds = 0;      // stop a run that takes longer (0: no limit)
  uint64_t memory_cap_mib = 0;     // the scripts' memory cap (0: the default one)
  bool stop_on_interrupt = false;  // Ctrl+C stops the run (the command line)
};

class ScriptRunner {
 public:
  explicit ScriptRunner(script::ScriptOutput& output);
  ~ScriptRunner();
  ScriptRunner(const ScriptRunner&) = delete;
  ScriptRunner& operator=(const ScriptRunner&) = delete;

  // Compiles the script; raises script::CompileError with the compiler's
  // report.
  void Compile(const ScriptRunOptions& options);
  // Runs every phase (init, root, final) of the compiled script over the
  // document, or with none (null) as a program.  Answers false when the run
  // raised: its report with the stack trace has gone to the output and
  // error() holds the message.  The nodes made so far stay in tree().  A run
  // stopped by its cancel flag (Ctrl+C, the time-out) answers false too,
  // with "Cancelled by user." or the time-out's message.
  bool Run(const DocumentRef& document);

  // The interface table's implementation for the runs (null: none).
  void set_host(script::ScriptHost* host) { host_ = host; }

  script::ScriptRuntime& runtime() { return rt_; }
  script::NodeTree& tree() { return tree_; }
  // The run's state: its cancel flag, its write sink.
  script::ScriptRun& run() { return *run_; }
  const std::string& error() const { return error_; }

 private:
  script::ScriptRuntime rt_;
  script::ScriptOutput& output_;
  std::unique_ptr<script::CompiledScript> compiled_;
  std::unique_ptr<script::ScriptRun> run_;
  std::unique_ptr<script::DocumentDataView> view_;
  script::NodeTree tree_;
  std::string error_;
  script::ScriptHost* host_ = nullptr;
  ScriptRunOptions options_;
};

}  // namespace bl
