// byteloom-cli find-in-files DIR PATTERN: the find in files tool; prints
// path, offset and length of every match (find all in each file), and the
// files it skipped to standard error.
#include <cstdio>
#include <memory>
#include <string>

#include "apps/byteloom-cli/command.h"
#include "apps/byteloom-cli/search_cli.h"
#include "base/error.h"
#include "tools/search/files.h"

namespace bl::cli {
namespace {

struct FilesOptions {
  std::string folder;
  std::string pattern;
  PatternOptions pattern_options;
  std::string include;
  std::string exclude;
  bool no_subfolders = false;
};

void RunFindInFiles(const FilesOptions& o) {
  const search::SearchPattern pattern = o.pattern_options.Build(o.pattern, o.pattern_options.type);
  const search::Matcher matcher(pattern);
  search::FileSearchOptions options{o.folder, o.include, o.exclude, !o.no_subfolders};
  uint64_t count = 0;
  search::FileSearchEvents events;
  events.group = [&](const std::string& path, search::ResultList&& results) {
    for (size_t i = 0; i < results.size(); ++i) {
      std::printf("%s\t%llu\t%llu\n", path.c_str(),
                  static_cast<unsigned long long>(results[i].offset),
                  static_cast<unsigned long long>(results[i].length));
    }
    count += results.size();
  };
  events.note = [](const std::string& path, const std::string& note) {
    std::fflush(stdout);
    std::fprintf(stderr, "%s: %s\n", path.c_str(), note.c_str());
  };
  if (search::FindInFiles(options, matcher, events) == search::FileSearchEnd::kNoFolder) {
    Raise("The folder does not exist.");
  }
  if (count == 0) {
    std::printf("Not found.\n");
    SetExitStatus(1);
  }
}

Registrar registrar("find-in-files", [](CLI::App& app) {
  auto o = std::make_shared<FilesOptions>();
  CLI::App* command = app.add_subcommand(
      "find-in-files", "Find all matches of a pattern in the files of a folder tree");
  command->add_option("DIR", o->folder, "the folder")->required();
  command->add_option("PATTERN", o->pattern, "the pattern")->required();
  o->pattern_options.Add(command);
  command->add_option("--include", o->include, "file-name patterns, \";\"-separated (*)");
  command->add_option("--exclude", o->exclude, "file-name patterns to leave out");
  command->add_flag("--no-subfolders", o->no_subfolders, "only the folder itself");
  command->callback([o] { RunFindInFiles(*o); });
});

}  // namespace
}  // namespace bl::cli
