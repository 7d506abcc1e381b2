#include "script/compiler/calculator.h"

#include "base/error.h"
#include "base/format.h"
#include "script/compiler/compilation.h"

namespace bl::script {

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
    default:
      return "";
  }
}

std::string EvaluateCalculatorLine(ScriptRuntime& rt, std::string_view text, ScriptOutput* output) {
  CompileOptions options;
  options.statement_mode = true;
  std::unique_ptr<CompiledScript> compiled;
  try {
    compiled = CompileScriptText(rt, text, "calculator", options);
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
  try {
    RunScript(run, nullptr, *compiled->unit, nullptr, 0, 0, RunTarget{},
              kRunInit | kRunRoot | kRunFinal | kRunQuiet);
  } catch (const Error& e) {
    return Format(">>> Error at line %d\n>>> ", static_cast<int>(run.error.line)) + e.message() +
           "\r\n";
  }
  return ">>> " + FormatCalculatorResult(rt, run.R) + "\r\n";
}

}  // namespace bl::script
