// byteloom-cli types FILE [--scripts DIR]: runs the parser choice
// ("file_parser.ds" over the script table) on FILE and prints its result as
// opening the file reads it: "hex:png.ds", or "hex".  Why the default was
// chosen (a failing parser script, ...) goes to standard error.
#include <cstdio>
#include <memory>
#include <string>

#include "app/parser_choice.h"
#include "app/script_runner.h"
#include "apps/byteloom-cli/command.h"

namespace bl::cli {
namespace {

struct TypesOptions {
  std::string file;
  std::string scripts;
};

void RunTypes(const TypesOptions& options) {
  ApplyScriptMemoryCap();
  ParserChooser chooser(AppChoiceSettings(options.scripts));
  std::string report;
  const ParserChoice choice = chooser.Choose(options.file, &report);
  if (!report.empty()) std::fprintf(stderr, "%s\n", report.c_str());
  const std::string text = choice.script.empty() ? choice.mode : choice.mode + ":" + choice.script;
  std::printf("%s\n", text.c_str());
}

Registrar registrar("types", [](CLI::App& app) {
  auto options = std::make_shared<TypesOptions>();
  CLI::App* command = app.add_subcommand("types", "Print the parser choice for FILE");
  command->add_option("FILE", options->file, "the file to open")->required();
  command->add_option("--scripts", options->scripts,
                      "the scripts folder (its sub-folders hold the scripts)");
  command->callback([options] { RunTypes(*options); });
});

}  // namespace
}  // namespace bl::cli
