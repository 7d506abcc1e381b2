// byteloom-cli find FILE PATTERN and byteloom-cli replace FILE PATTERN
// REPLACEMENT: the search engine of the find and replace dialogs.
#include <cstdio>
#include <memory>
#include <string>

#include "apps/byteloom-cli/command.h"
#include "apps/byteloom-cli/search_cli.h"
#include "base/error.h"
#include "bytestore/document.h"
#include "bytestore/edit_buffer.h"
#include "bytestore/saving.h"
#include "bytestore/storage.h"
#include "tools/search/find.h"

namespace bl::cli {
namespace {

struct FindOptions {
  std::string file;
  std::string pattern;
  PatternOptions pattern_options;
  bool all = false;
  bool backward = false;
  std::string from;
  std::string to;
};

void PrintMatch(uint64_t offset, uint64_t length) {
  std::printf("%llu\t%llu\n", static_cast<unsigned long long>(offset),
              static_cast<unsigned long long>(length));
}

void Fail(const search::ScanStatus& status) {
  if (status.failed) RaiseText(status.error);
}

void RunFind(const FindOptions& o) {
  const search::SearchPattern pattern = o.pattern_options.Build(o.pattern, o.pattern_options.type);
  const search::Matcher matcher(pattern);
  DocumentRef doc = CreateDocument(OpenFileStorage(o.file, false));
  const uint64_t size = doc->GetSize();
  const uint64_t from = o.from.empty() ? 0 : ParseNumber(o.from);
  const uint64_t to = o.to.empty() ? size : std::min<uint64_t>(ParseNumber(o.to), size);
  uint64_t count = 0;
  search::ScanStatus status;
  if (o.all) {
    search::ResultList results;
    status = search::FindAll(*doc, matcher, from, to, results);
    for (size_t i = 0; i < results.size(); ++i) PrintMatch(results[i].offset, results[i].length);
    count = results.size();
  } else {
    search::SearchState state;
    state.range_start = from;
    state.range_end = to;
    state.position = o.backward ? to : from;
    for (;;) {
      const auto hit = o.backward ? state.FindPrevious(*doc, matcher, &status)
                                  : state.FindNext(*doc, matcher, &status);
      if (!hit) break;
      PrintMatch(hit->offset, hit->length);
      ++count;
    }
  }
  Fail(status);
  if (count == 0) {
    std::printf("Not found.\n");
    SetExitStatus(1);
  }
}

struct ReplaceOptions : FindOptions {
  std::string replacement;
  std::string replace_type;
  std::vector<std::string> in;
};

void RunReplace(const ReplaceOptions& o) {
  const search::SearchPattern pattern = o.pattern_options.Build(o.pattern, o.pattern_options.type);
  std::string replace_type = o.replace_type;
  if (replace_type.empty())
    replace_type = pattern.type == search::SearchType::kRegex ? "text" : o.pattern_options.type;
  if (replace_type == "regex") Raise("A replacement cannot be a regular expression.");
  const search::SearchPattern replacement =
      o.pattern_options.Build(o.replacement, replace_type, true);
  const search::Matcher matcher(pattern);
  DocumentRef doc = CreateDocument(OpenFileStorage(o.file, true));
  EnableEditing(*doc);
  uint64_t start = 0, end = doc->GetSize();
  if (!o.in.empty()) {
    start = ParseNumber(o.in[0]);
    end = ParseNumber(o.in[1]);
  }
  const search::ReplaceOutcome out =
      search::ReplaceAll(*doc, matcher, replacement.bytes, replacement.length, start, end);
  Fail(out.status);
  if (out.count == 0) {
    std::printf("Not found.\n");
    SetExitStatus(1);
    return;
  }
  std::string message;
  if (!SaveDocument(*doc, o.file, SaveMode::kSave, &message)) RaiseText(message);
  std::printf("Total replaced: %llu\n", static_cast<unsigned long long>(out.count));
}

void AddRange(CLI::App* command, FindOptions& o) {
  command->add_option("--from", o.from, "first offset searched (decimal or 0x)");
  command->add_option("--to", o.to, "end of the range searched");
}

Registrar find_registrar("find", [](CLI::App& app) {
  auto o = std::make_shared<FindOptions>();
  CLI::App* command = app.add_subcommand(
      "find", "Print where a pattern is found: offset and length, one match a line");
  command->add_option("FILE", o->file, "the file to search")->required();
  command->add_option("PATTERN", o->pattern, "the pattern, typed as in the find dialog")
      ->required();
  o->pattern_options.Add(command);
  command->add_flag("--all", o->all, "find all: matches without overlaps");
  command->add_flag("--backward", o->backward, "find previous from the end of the range");
  AddRange(command, *o);
  command->callback([o] { RunFind(*o); });
});

Registrar replace_registrar("replace", [](CLI::App& app) {
  auto o = std::make_shared<ReplaceOptions>();
  CLI::App* command =
      app.add_subcommand("replace", "Replace every match of a pattern, save, and print the count");
  command->add_option("FILE", o->file, "the file to change")->required();
  command->add_option("PATTERN", o->pattern, "the pattern")->required();
  command->add_option("REPLACEMENT", o->replacement, "the replacement (may be empty)")->required();
  o->pattern_options.Add(command);
  command->add_option("--replace-type", o->replace_type,
                      "type of the replacement (the pattern's type; text for a regex)");
  command->add_option("--in", o->in, "replace only in START END")->expected(2);
  command->callback([o] { RunReplace(*o); });
});

}  // namespace
}  // namespace bl::cli
