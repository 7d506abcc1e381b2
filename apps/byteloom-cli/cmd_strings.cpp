// byteloom-cli strings FILE: the find strings tool.
#include <cstdio>
#include <memory>
#include <string>

#include "apps/byteloom-cli/command.h"
#include "base/error.h"
#include "bytestore/document.h"
#include "bytestore/storage.h"
#include "tools/search/strings.h"

namespace bl::cli {
namespace {

struct StringsOptions {
  std::string file;
  std::string min = "3";
  bool ascii = false;
  bool unicode = false;
  bool both = false;
  bool null_terminated = false;
};

void RunStrings(const StringsOptions& o) {
  search::StringOptions options;
  const uint64_t min = ParseNumber(o.min);
  if (min < search::StringOptions::kMinChars || min > search::StringOptions::kMaxChars) {
    Raise("The minimum length must be a whole number from 3 to 64.");
  }
  options.min_chars = static_cast<uint32_t>(min);
  options.ascii = o.both || !o.unicode;
  options.unicode = o.both || o.unicode;
  options.null_terminated = o.null_terminated;
  DocumentRef doc = CreateDocument(OpenFileStorage(o.file, false));
  // Every string, without the result list's limit.
  std::vector<uint8_t> buffer;
  uint64_t count = 0;
  const search::ScanStatus status = search::FindStrings(
      *doc, 0, doc->GetSize(), options,
      [&](uint64_t offset, uint64_t length, uint8_t tag, const uint8_t* head, uint32_t have) {
        const uint8_t* bytes = head;
        if (length > have) {
          buffer.resize(length);
          doc->Read(offset, buffer.data(), nullptr, static_cast<uint32_t>(length));
          bytes = buffer.data();
        }
        const size_t step = tag == search::kUnicodeTag ? 2 : 1;
        std::string text;
        for (size_t k = 0; k < length; k += step) text += static_cast<char>(bytes[k]);
        std::printf("%llu\t%u\t%s\n", static_cast<unsigned long long>(offset), tag, text.c_str());
        ++count;
        return true;
      });
  if (status.failed) RaiseText(status.error);
  if (count == 0) {
    std::printf("Not found.\n");
    SetExitStatus(1);
  }
}

Registrar registrar("strings", [](CLI::App& app) {
  auto o = std::make_shared<StringsOptions>();
  CLI::App* command = app.add_subcommand(
      "strings", "Print the runs of printable characters: offset, tag (1 ASCII, 2 UTF-16), text");
  command->add_option("FILE", o->file, "the file to scan")->required();
  command->add_option("--min", o->min, "fewest characters, 3 to 64 (3)");
  auto* ascii = command->add_flag("--ascii", o->ascii, "8-bit strings (the default)");
  auto* unicode = command->add_flag("--unicode", o->unicode, "UTF-16 little-endian strings");
  auto* both = command->add_flag("--both", o->both, "both kinds");
  ascii->excludes(unicode)->excludes(both);
  unicode->excludes(both);
  command->add_flag("--null-terminated", o->null_terminated, "only strings followed by a zero");
  command->callback([o] { RunStrings(*o); });
});

}  // namespace
}  // namespace bl::cli
