// byteloom-cli split FILE --size N[K|M|G] --out DIR --base NAME [--force]:
// cuts a file into numbered parts (DIR/NAME_1 ...).  Existing part files
// are refused unless --force.
#include <cstdio>
#include <memory>
#include <string>

#include "apps/byteloom-cli/cli_texts.h"
#include "apps/byteloom-cli/command.h"
#include "base/error.h"
#include "tools/split/split.h"

namespace bl::cli {
namespace {

struct SplitOptions {
  std::string file, size, folder, base;
  bool force = false;
};

void RefuseExisting(const std::vector<std::string>& paths, bool force) {
  if (force) return;
  std::vector<std::string> existing = split::ExistingFiles(paths);
  if (!existing.empty()) {
    Raise("%s already exists (use --force to overwrite).", existing.front().c_str());
  }
}

void RunSplit(const SplitOptions& options) {
  // The unit is a suffix of the number: none, K, M or G.
  std::string number = options.size;
  uint32_t unit = 0;
  if (!number.empty()) {
    static constexpr char kSuffixes[] = "KMG";
    char last = static_cast<char>(std::toupper(static_cast<unsigned char>(number.back())));
    for (uint32_t i = 0; i < 3; ++i) {
      if (last == kSuffixes[i]) {
        unit = i + 1;
        number.pop_back();
      }
    }
  }
  split::SplitPlan plan;
  DocumentRef source;
  split::Check check =
      split::CheckSplit(options.file, options.folder, options.base, number, unit, &plan, &source);
  if (!check) RaiseText(CliText(check.key));
  RefuseExisting(plan.names, options.force);
  split::WriteParts(*source, plan);
  for (const std::string& name : plan.names) std::printf("%s\n", name.c_str());
  std::fflush(stdout);
}

Registrar registrar("split", [](CLI::App& app) {
  auto options = std::make_shared<SplitOptions>();
  CLI::App* command = app.add_subcommand("split", "Cut a file into numbered part files");
  command->add_option("FILE", options->file, "the file to split")->required();
  command->add_option("--size", options->size, "size of each part: N, NK, NM or NG")->required();
  command->add_option("--out", options->folder, "the output folder")->required();
  command->add_option("--base", options->base, "base name of the parts")->required();
  command->add_flag("--force", options->force, "overwrite part files that exist");
  command->callback([options] { RunSplit(*options); });
});

}  // namespace

// Shared with concat (cmd_concat.cpp).
void RefuseExistingFiles(const std::vector<std::string>& paths, bool force) {
  RefuseExisting(paths, force);
}

}  // namespace bl::cli
