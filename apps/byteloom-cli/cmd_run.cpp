// byteloom-cli run SCRIPT [FILE]: runs a script as a program over the null
// document, or as a structure script over FILE; prints its output.
#include <cstdio>
#include <memory>
#include <string>

#include "app/stream_host.h"
#include "apps/byteloom-cli/command.h"
#include "apps/byteloom-cli/script_cli.h"
#include "base/error.h"
#include "bytestore/document.h"
#include "script/runtime/document_view.h"

namespace bl::cli {
namespace {

struct RunOptions {
  std::string script;
  std::string file;
};

void RunRun(const RunOptions& options) {
  ApplyScriptMemoryCap();
  script::ScriptRuntime rt;
  script::CompileOptions compile;
  compile.statement_mode = options.file.empty();
  auto compiled = script::CompileScriptFile(rt, options.script, compile);
  StdoutOutput out;
  StreamScriptHost host;
  script::ScriptRun run(rt);
  run.output = &out;
  run.host = &host;
  if (options.file.empty()) {
    RunCompiled(run, *compiled, nullptr, nullptr, 0);
  } else {
    DocumentRef document = CreateDocument(OpenFileStorage(options.file, false));
    script::DocumentDataView view(document);
    script::NodeTree tree;
    RunCompiled(run, *compiled, &tree, &view, document->GetSize());
  }
  std::fflush(stdout);
}

Registrar registrar("run", [](CLI::App& app) {
  auto options = std::make_shared<RunOptions>();
  CLI::App* command = app.add_subcommand("run", "Run a script (over FILE when given)");
  command->add_option("SCRIPT", options->script, "the .ds script")->required();
  command->add_option("FILE", options->file, "the file that the script parses");
  command->callback([options] {
    try {
      RunRun(*options);
    } catch (const script::CompileError& e) {
      std::fflush(stdout);
      throw;
    } catch (const Error&) {
      // The run has printed its report with the stack trace.
      std::fflush(stdout);
      SetExitStatus(1);
    }
  });
});

}  // namespace
}  // namespace bl::cli
