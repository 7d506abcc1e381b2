// byteloom-cli compare A B [--bytes] [--buffer N] [--min N]: the block
// comparison, one record per line ("match|diff A_START A_END B_START
// B_END", decimal), or with --bytes every differing offset with both byte
// values.  Exit status 0 when the files are equal, 1 when they differ, 2 on
// trouble.
#include <cstdio>
#include <memory>
#include <string>

#include "apps/byteloom-cli/cli_texts.h"
#include "apps/byteloom-cli/command.h"
#include "base/error.h"
#include "base/format.h"
#include "bytestore/document.h"
#include "platform/replace.h"
#include "tools/compare/compare.h"

namespace bl::cli {
namespace {

struct CompareOptions {
  std::string first, second;
  bool bytes = false;
  std::string buffer = "4096";
  std::string min_match = "4";
};

bool RunCompare(const CompareOptions& options) {
  const uint64_t buffer = ParseNumber(options.buffer);
  const uint64_t min_match = ParseNumber(options.min_match);
  if (const char* key = compare::SettingsProblem(buffer, min_match)) {
    RaiseText(Format(CliText(key), compare::kMinBuffer, compare::kMaxBuffer));
  }
  DocumentRef a = CreateDocument(OpenFileStorage(options.first, false));
  DocumentRef b = CreateDocument(OpenFileStorage(options.second, false));
  if (platform::SameFile(options.first, options.second)) {
    std::fprintf(stderr, "%s\n", CliText("msg_2_files_are_same"));
  }
  static char out_buffer[1 << 16];
  std::setvbuf(stdout, out_buffer, _IOFBF, sizeof out_buffer);
  bool differ = false;
  if (options.bytes) {
    uint64_t count = compare::ListDifferences(*a, *b, [](uint64_t offset, uint8_t x, uint8_t y) {
      std::printf("%llu %02X %02X\n", static_cast<unsigned long long>(offset), x, y);
    });
    differ = count > 0 || a->GetSize() != b->GetSize();
    if (a->GetSize() != b->GetSize()) {
      const bool first_shorter = a->GetSize() < b->GetSize();
      std::fflush(stdout);
      std::fprintf(stderr, "EOF on %s after byte %llu\n",
                   (first_shorter ? options.first : options.second).c_str(),
                   static_cast<unsigned long long>(first_shorter ? a->GetSize() : b->GetSize()));
    }
  } else {
    compare::CompareSettings settings{false, static_cast<uint32_t>(buffer),
                                      static_cast<uint32_t>(min_match)};
    compare::CompareBlocks(*a, *b, settings, [&](const compare::CompareRecord& r) {
      differ = differ || !r.match;
      std::printf(
          "%s %llu %llu %llu %llu\n", r.match ? "match" : "diff",
          static_cast<unsigned long long>(r.a_start), static_cast<unsigned long long>(r.a_end),
          static_cast<unsigned long long>(r.b_start), static_cast<unsigned long long>(r.b_end));
    });
  }
  std::fflush(stdout);
  return differ;
}

Registrar registrar("compare", [](CLI::App& app) {
  auto options = std::make_shared<CompareOptions>();
  CLI::App* command = app.add_subcommand("compare", "Compare two files by blocks or byte by byte");
  command->add_option("A", options->first, "the first file")->required();
  command->add_option("B", options->second, "the second file")->required();
  command->add_flag("--bytes", options->bytes, "list every differing offset with both bytes");
  command->add_option("--buffer", options->buffer, "look-ahead buffer size, 8 to 1048576");
  command->add_option("--min", options->min_match, "minimal match in bytes, at most 1024");
  command->callback([options] {
    std::string message;
    bool differ = false;
    if (!Guard([&] { differ = RunCompare(*options); }, &message)) {
      std::fflush(stdout);
      std::fprintf(stderr, "%s\n", message.c_str());
      SetExitStatus(2);
      return;
    }
    SetExitStatus(differ ? 1 : 0);
  });
});

}  // namespace
}  // namespace bl::cli
