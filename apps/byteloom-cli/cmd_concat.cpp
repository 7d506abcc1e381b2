// byteloom-cli concat OUT FILE... [--force]: joins the files, in order,
// into OUT.  An existing OUT is refused unless --force.
#include <memory>
#include <string>
#include <vector>

#include "apps/byteloom-cli/cli_texts.h"
#include "apps/byteloom-cli/command.h"
#include "base/error.h"
#include "tools/split/split.h"

namespace bl::cli {

void RefuseExistingFiles(const std::vector<std::string>& paths, bool force);

namespace {

struct ConcatOptions {
  std::string output;
  std::vector<std::string> files;
  bool force = false;
};

void RunConcat(const ConcatOptions& options) {
  split::Check check = split::CheckConcatenate(options.files, options.output);
  if (!check) RaiseText(CliText(check.key));
  RefuseExistingFiles({options.output}, options.force);
  split::Concatenate(options.files, options.output);
}

Registrar registrar("concat", [](CLI::App& app) {
  auto options = std::make_shared<ConcatOptions>();
  CLI::App* command = app.add_subcommand("concat", "Join files, in order, into one");
  command->add_option("OUT", options->output, "the output file")->required();
  command->add_option("FILE", options->files, "the files to join, in order")->required();
  command->add_flag("--force", options->force, "overwrite the output file when it exists");
  command->callback([options] { RunConcat(*options); });
});

}  // namespace
}  // namespace bl::cli
