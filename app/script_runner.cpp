#include "app/script_runner.h"

#include "base/error.h"
#include "base/pool.h"
#include "platform/file.h"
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

void ScriptRunner::Compile(const ScriptRunOptions& options) {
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
  try {
    script::RunScript(*run_, tree, *compiled_->unit, view_.get(), 0, size, script::RunTarget{},
                      script::kRunInit | script::kRunRoot | script::kRunFinal);
  } catch (const Error& e) {
    error_ = e.what();
    return false;
  }
  return true;
}

}  // namespace bl
