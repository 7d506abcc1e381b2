#include "app/script_runner.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "base/error.h"
#include "base/format.h"
#include "base/pool.h"
#include "base/cancel.h"
#include "platform/file.h"
#include "platform/interrupt.h"
#include "script/runtime/document_view.h"

namespace bl {

void ApplyScriptMemoryCap() {
  if (pool::Cap() == UINT64_MAX) {
    pool::SetCap(
        pool::CapFromSetting(pool::kDefaultCapPercent, true, platform::PhysicalMemorySize()));
  }
}

ScriptRunner::ScriptRunner(script::ScriptOutput& output) : output_(output) {}

ScriptRunner::~ScriptRunner() = default;

namespace {

// The run that Ctrl+C stops: its cancel flag, and the process-wide cancel
// request that every document read tests.
std::atomic<std::atomic<bool>*> g_interrupted_run{nullptr};

void StopRunOnInterrupt() {
  if (std::atomic<bool>* cancel = g_interrupted_run.load()) cancel->store(true);
  CancelRequest().Set();
}

// Sets the run's cancel flag when the time is up, unless it ends first.
class Deadline {
 public:
  Deadline(std::atomic<bool>& cancel, double seconds) {
    if (seconds <= 0) return;
    thread_ = std::thread([this, &cancel, seconds] {
      std::unique_lock<std::mutex> lock(mutex_);
      if (!done_cv_.wait_for(lock, std::chrono::duration<double>(seconds),
                             [this] { return done_; })) {
        expired_ = true;
        cancel.store(true);
      }
    });
  }
  ~Deadline() {
    if (!thread_.joinable()) return;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      done_ = true;
    }
    done_cv_.notify_one();
    thread_.join();
  }
  bool expired() {
    std::lock_guard<std::mutex> lock(mutex_);
    return expired_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable done_cv_;
  bool done_ = false;
  bool expired_ = false;
  std::thread thread_;
};

}  // namespace

void ScriptRunner::Compile(const ScriptRunOptions& options) {
  options_ = options;
  if (options.memory_cap_mib) pool::SetCap(options.memory_cap_mib << 20);
  script::CompileOptions compile = options.compile;
  compile.statement_mode = options.program;
  compiled_ = script::CompileScriptFile(rt_, options.script, compile);
}

bool ScriptRunner::Run(const DocumentRef& document) {
  if (!compiled_) Raise("No script has been compiled.");
  run_ = std::make_unique<script::ScriptRun>(rt_);
  run_->output = &output_;
  run_->host = host_;
  error_.clear();
  view_.reset();
  script::NodeTree* tree = nullptr;
  uint64_t size = 0;
  if (document) {
    view_ = std::make_unique<script::DocumentDataView>(document);
    size = document->GetSize();
    tree = &tree_;
    tree->SetScript(compiled_->unit.get());
    tree->SetData(view_.get());
  }
  struct Interruptible {
    Interruptible(bool on, std::atomic<bool>& cancel) : on_(on) {
      if (!on_) return;
      g_interrupted_run.store(&cancel);
      platform::SetInterruptHandler(StopRunOnInterrupt);
    }
    ~Interruptible() {
      if (!on_) return;
      platform::SetInterruptHandler(nullptr);
      g_interrupted_run.store(nullptr);
    }
    bool on_;
  } interruptible(options_.stop_on_interrupt, run_->cancel);
  Deadline deadline(run_->cancel, options_.timeout_seconds);
  try {
    script::RunScript(*run_, tree, *compiled_->unit, view_.get(), 0, size, script::RunTarget{},
                      script::kRunInit | script::kRunRoot | script::kRunFinal);
  } catch (const Error& e) {
    error_ = e.what();
    return false;
  }
  if (run_->cancelled) {
    error_ = deadline.expired()
                 ? Format("Stopped after the time-out of %g seconds.", options_.timeout_seconds)
                 : std::string("Cancelled by user.");
    output_.Write(error_ + "\n", script::OutputColour::kError);
    return false;
  }
  return true;
}

}  // namespace bl
