// The script run of run and parse: output and the interface table on the
// standard streams, and a runner compiled with the command's switches.
#pragma once

#include <cstdio>
#include <string>

#include "app/document_open.h"
#include "app/script_runner.h"
#include "app/stream_host.h"

namespace bl::cli {

class CliScriptRun {
 public:
  // Compiles `script` (as a program, or as a structure script) with the
  // limits of `run`; raises the compiler's report.  What the script prints
  // goes to `output`.
  CliScriptRun(ScriptRunOptions run, const std::string& script, bool program,
               std::FILE* output = stdout)
      : out_(output) {
    runner_.set_host(&host_);
    run.script = script;
    run.program = program;
    runner_.Compile(run);
  }

  // Runs over FILE (empty: over no document).  Answers false when the run
  // raised; its report has been printed.
  bool Run(const std::string& file) {
    if (!file.empty()) document_ = OpenDocument(OpenRequest::View(file)).document;
    return runner_.Run(document_);
  }

  ScriptRunner& runner() { return runner_; }
  // The document of the run (null over none).
  const DocumentRef& document() const { return document_; }

 private:
  StreamOutput out_;
  StreamScriptHost host_;
  ScriptRunner runner_{out_};
  DocumentRef document_;
};

}  // namespace bl::cli
