// byteloom-cli run SCRIPT [FILE]: runs a script as a program over the null
// document, or as a structure script over FILE; prints its output.
#include <cstdio>
#include <memory>
#include <string>

#include "app/script_runner.h"
#include "apps/byteloom-cli/command.h"
#include "apps/byteloom-cli/script_limits.h"
#include "apps/byteloom-cli/script_run.h"
#include "base/error.h"

namespace bl::cli {
namespace {

struct RunOptions {
  std::string script;
  std::string file;
  ScriptRunOptions run;  // the limits
};

void RunRun(const RunOptions& options) {
  ApplyScriptMemoryCap();
  CliScriptRun script(options.run, options.script, options.file.empty());
  const bool ok = script.Run(options.file);
  std::fflush(stdout);
  // The run has printed its report with the stack trace.
  if (!ok) SetExitStatus(1);
}

Registrar registrar("run", [](CLI::App& app) {
  auto options = std::make_shared<RunOptions>();
  CLI::App* command = app.add_subcommand("run", "Run a script (over FILE when given)");
  command->add_option("SCRIPT", options->script, "the .ds script")->required();
  command->add_option("FILE", options->file, "the file that the script parses");
  AddScriptLimits(command, options->run);
  command->callback([options] {
    try {
      RunRun(*options);
    } catch (const Error&) {
      std::fflush(stdout);
      throw;
    }
  });
});

}  // namespace
}  // namespace bl::cli
