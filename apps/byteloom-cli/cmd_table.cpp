// byteloom-cli table [--scripts DIR]: rebuilds the generated script table
// ("file_table.ds") from the type blocks of the scripts in the sub-folders
// of the scripts folder and prints its path.
#include <cstdio>
#include <memory>
#include <string>

#include "app/parser_choice.h"
#include "apps/byteloom-cli/command.h"
#include "base/error.h"
#include "platform/atomic_file.h"
#include "script/compiler/script_table.h"

namespace bl::cli {
namespace {

struct TableOptions {
  std::string scripts;
};

void RunTable(const TableOptions& options) {
  const ParserChoiceSettings settings = AppChoiceSettings(options.scripts);
  if (options.scripts.empty() && !platform::MakeFolders(settings.scripts_folder)) {
    Raise("Cannot create folder \"%s\".", settings.scripts_folder.c_str());
  }
  const std::string path =
      script::BuildScriptTable(script::ScriptFoldersOf(settings.scripts_folder));
  std::printf("%s\n", path.c_str());
}

Registrar registrar("table", [](CLI::App& app) {
  auto options = std::make_shared<TableOptions>();
  CLI::App* command =
      app.add_subcommand("table", "Rebuild the script table (file_table.ds) and print its path");
  command->add_option("--scripts", options->scripts,
                      "the scripts folder (its sub-folders hold the scripts)");
  command->callback([options] { RunTable(*options); });
});

}  // namespace
}  // namespace bl::cli
