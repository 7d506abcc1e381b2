// The script run of run and parse: output and the interface table on the
// standard streams, and a runner compiled with the command's switches.
#pragma once

#include <string>

#include "app/document_open.h"
#include "app/script_runner.h"
#include "app/stream_host.h"

namespace bl::cli {

class CliScriptRun {
 public:
  // Compiles `script` (as a program, or as a structure script) with the
  // limits of `run`; raises the compiler's report.
  CliScriptRun(ScriptRunOptions run, const std::string& script, bool program) {
    runner_.set_host(&host_);
    run.script = script;
    run.program = program;
    runner_.Compile(run);
  }

  // Runs over FILE (empty: over no document).  Answers false when the run
  // raised; its report has been printed.
  bool Run(const std::string& file) {
    DocumentRef document;
    if (!file.empty()) document = OpenDocument(OpenRequest::View(file)).document;
    return runner_.Run(document);
  }

  ScriptRunner& runner() { return runner_; }

 private:
  StreamOutput out_;
  StreamScriptHost host_;
  ScriptRunner runner_{out_};
};

}  // namespace bl::cli
