#include "script/compiler/calculator.h"

#include <charconv>

#include "base/error.h"
#include "base/format.h"
#include "script/compiler/compilation.h"

namespace bl::script {
namespace {

// The shortest decimal text that reads back as d; an integral value keeps a
// ".0" so that it does not look like an int.
std::string FormatShortestDouble(double d) {
  char text[32];
  auto [end, error] = std::to_chars(text, text + sizeof text, d);
  std::string out(text, error == std::errc() ? end : text);
  if (out.find_first_of(".eni") == std::string::npos) out += ".0";
  return out;
}

// Compiles prefix + text and runs it; on_run sees the run while it exists.
template <typename OnRun>
std::string Evaluate(ScriptRuntime& rt, std::string_view text, std::string_view prefix,
                     const ScriptFolders* folders, ScriptOutput* output, OnRun on_run) {
  CompileOptions options;
  options.statement_mode = true;
  if (folders) options.folders = *folders;
  std::unique_ptr<CompiledScript> compiled;
  try {
    std::string source(prefix);
    source += text;
    compiled = CompileScriptText(rt, source, "calculator", options);
  } catch (const CompileError& e) {
    return Format(">>> Error at line %d\n>>> ", e.line()) + e.text() + "\r\n";
  }
  // What the script prints goes to the output; the error report does not:
  // the console shows the message itself.
  class UntilError : public ScriptOutput {
   public:
    explicit UntilError(ScriptOutput* to) : to_(to) {}
    void Write(std::string_view t, OutputColour colour) override {
      if (colour != OutputColour::kNormal) error_ = true;
      if (!error_ && to_) to_->Write(t, colour);
    }
    bool error_ = false;

   private:
    ScriptOutput* to_;
  } filter(output);
  ScriptRun run(rt);
  run.output = &filter;
  on_run(&run);
  struct Done {
    OnRun& on_run;
    ~Done() { on_run(nullptr); }
  } done{on_run};
  try {
    RunScript(run, nullptr, *compiled->unit, nullptr, 0, 0, RunTarget{},
              kRunInit | kRunRoot | kRunFinal | kRunQuiet);
  } catch (const Error& e) {
    return Format(">>> Error at line %d\n>>> ", static_cast<int>(run.error.line)) + e.message() +
           "\r\n";
  }
  if (run.cancelled) return ">>> " + std::string(kCalculatorCancelled) + "\r\n";
  return ">>> " + FormatCalculatorResult(rt, run.R) + "\r\n";
}

}  // namespace

std::string FormatCalculatorResult(ScriptRuntime& rt, Cell v) {
  switch (v.type) {
    case kInt:
      return Format("%d (0x%X)", v.as_int(), v.payload);
    case kUint:
      return Format("%u (0x%X)", v.payload, v.payload);
    case kLong: {
      int64_t x = rt.box(v)->i;
      return Format("%I64d (0x%I64X)", static_cast<long long>(x),
                    static_cast<unsigned long long>(x));
    }
    case kUlong: {
      uint64_t x = rt.box(v)->u;
      return Format("%I64u (0x%I64X)", static_cast<unsigned long long>(x),
                    static_cast<unsigned long long>(x));
    }
    case kString:
      return std::string(rt.string(v)->view());
    case kDouble:
      return FormatShortestDouble(rt.box(v)->d);
    default:
      return "";
  }
}

std::string EvaluateCalculatorLine(ScriptRuntime& rt, std::string_view text, ScriptOutput* output) {
  return Evaluate(rt, text, {}, nullptr, output, [](ScriptRun*) {});
}

CalculatorSession::CalculatorSession(ScriptRuntime& rt, ScriptFolders folders)
    : rt_(rt), folders_(std::move(folders)) {}

std::string CalculatorSession::Evaluate(std::string_view text, ScriptOutput* output) {
  std::string shown;
  if (!prelude_done_) {
    prelude_done_ = true;
    std::string result = Run(kCalculatorPrelude, {}, nullptr);
    prelude_loaded_ = result.rfind(">>> Error", 0) != 0;
    if (!prelude_loaded_) shown = result;
  }
  std::string prefix;
  if (prelude_loaded_) {
    prefix = kCalculatorPrelude;
    prefix += "; ";
  }
  return shown + Run(text, prefix, output);
}

std::string CalculatorSession::Run(std::string_view text, std::string_view prefix,
                                   ScriptOutput* output) {
  return script::Evaluate(rt_, text, prefix, &folders_, output, [this](ScriptRun* run) {
    std::lock_guard<std::mutex> hold(lock_);
    running_ = run;
  });
}

void CalculatorSession::Cancel() {
  std::lock_guard<std::mutex> hold(lock_);
  if (running_) running_->cancel.store(true);
}

}  // namespace bl::script
