// byteloom-cli dump FILE [--offset N] [--length N]: a classic hex dump of a
// file, read through a document.
#include <cstdio>
#include <memory>
#include <string>

#include "app/document_open.h"
#include "apps/byteloom-cli/command.h"
#include "base/error.h"
#include "bytestore/document.h"
#include "bytestore/dump.h"

namespace bl::cli {
namespace {

struct DumpOptions {
  std::string file;
  std::string offset = "0";
  std::string length;
};

void RunDump(const DumpOptions& options) {
  uint64_t offset = ParseNumber(options.offset);
  uint64_t length = options.length.empty() ? UINT64_MAX : ParseNumber(options.length);
  DocumentRef document = OpenDocument(OpenRequest::View(options.file)).document;
  if (offset > document->GetSize()) {
    Raise("Offset %I64u is beyond the end of \"%s\" (%I64u bytes).",
          static_cast<unsigned long long>(offset), options.file.c_str(),
          static_cast<unsigned long long>(document->GetSize()));
  }
  DumpDocument(*document, offset, length,
               [](std::string_view text) { std::fwrite(text.data(), 1, text.size(), stdout); });
  std::fflush(stdout);
}

Registrar registrar("dump", [](CLI::App& app) {
  auto options = std::make_shared<DumpOptions>();
  CLI::App* command = app.add_subcommand("dump", "Print a file as a hex dump");
  command->add_option("FILE", options->file, "the file to dump")->required();
  command->add_option("--offset", options->offset, "first byte (decimal, 0x hex or 0b binary)");
  command->add_option("--length", options->length, "number of bytes (default: to the end)");
  command->callback([options] { RunDump(*options); });
});

}  // namespace
}  // namespace bl::cli
