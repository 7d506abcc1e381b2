// byteloom-cli checksum FILE [--algo NAME[,NAME...] | --all]
//     [--crc16 POLY,INIT,XOR,REFIN,REFOUT[,indirect]] [--crc32 ...]
//     [--compare HEX] [--offset N] [--length N]
// The checksum tool's output lines: "File name: FILE", then "NAME: HEX" in
// table order (the further algorithms after the table's rows, as given),
// then the compare line.  Exit status 1 when a compare value matched none, 2
// when a digest could not be made (its line gives the reason).
#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "apps/byteloom-cli/cli_texts.h"
#include "apps/byteloom-cli/command.h"
#include "base/error.h"
#include "bytestore/document.h"
#include "tools/checksum/algorithms.h"
#include "tools/checksum/checksum_job.h"

namespace bl::cli {
namespace {

using namespace bl::checksum;

struct ChecksumOptions {
  std::string file;
  std::vector<std::string> algorithms;
  bool all = false;
  std::string crc16, crc32;
  std::string compare;
  bool has_compare = false;
  std::string offset = "0";
  std::string length;
};

struct StdoutSink : OutputSink {
  void AppendLine(std::string_view text, Emphasis) override {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputc('\n', stdout);
  }
};

std::vector<std::string> SplitList(const std::string& text) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    size_t comma = text.find(',', start);
    parts.push_back(text.substr(start, comma - start));
    if (comma == std::string::npos) return parts;
    start = comma + 1;
  }
}

// "POLY,INIT,XOR,REFIN,REFOUT[,indirect]", the numbers in hex.
CustomCrc ParseCustom(const std::string& text, const char* option) {
  std::vector<std::string> parts = SplitList(text);
  const bool indirect = parts.size() == 6 && parts[5] == "indirect";
  if (parts.size() != 5 && !indirect) {
    Raise("%s takes POLY,INIT,XOR,REFIN,REFOUT[,indirect]: '%s'", option, text.c_str());
  }
  uint32_t values[3];
  for (int i = 0; i < 3; ++i) {
    std::string digits = parts[i];
    if (digits.rfind("0x", 0) == 0 || digits.rfind("0X", 0) == 0) digits.erase(0, 2);
    auto bytes = ParseHexValue(digits.size() % 2 ? "0" + digits : digits);
    if (!bytes || bytes->empty()) Raise("Invalid hex number: '%s'", parts[i].c_str());
    while (bytes->size() > 4 && bytes->front() == 0) bytes->erase(bytes->begin());
    if (bytes->size() > 4) Raise("Number too large: '%s'", parts[i].c_str());
    values[i] = 0;
    for (uint8_t b : *bytes) values[i] = values[i] << 8 | b;
  }
  auto flag = [&](const std::string& f) -> uint8_t {
    if (f == "1" || f == "true" || f == "yes") return 1;
    if (f == "0" || f == "false" || f == "no") return 0;
    Raise("Invalid reflection flag: '%s' (use 0 or 1)", f.c_str());
  };
  return {values[0],      values[1],      values[2], static_cast<uint8_t>(indirect ? 0 : 1),
          flag(parts[3]), flag(parts[4]), 0};
}

int RunChecksum(const ChecksumOptions& options) {
  CustomCrcSettings custom = CustomCrcSettings::Defaults();
  if (!options.crc16.empty()) custom.crc16 = ParseCustom(options.crc16, "--crc16");
  if (!options.crc32.empty()) custom.crc32 = ParseCustom(options.crc32, "--crc32");

  // Table rows by row number, then the further algorithms in the order given.
  std::vector<bool> rows(kTableRows, options.all);
  if (!options.crc16.empty()) rows[kCustomCrc16Row] = true;
  if (!options.crc32.empty()) rows[kCustomCrc32Row] = true;
  std::vector<Chosen> more;
  for (const std::string& list : options.algorithms) {
    for (const std::string& name : SplitList(list)) {
      std::optional<Chosen> chosen = FindAlgorithm(name, custom);
      if (!chosen) Raise("Unknown algorithm: '%s'", name.c_str());
      auto table = TableAlgorithms();
      auto row = std::find_if(table.begin(), table.end(),
                              [&](const Algorithm& a) { return chosen->name == a.name; });
      if (row != table.end()) {
        rows[static_cast<size_t>(row - table.begin())] = true;
      } else if (std::none_of(more.begin(), more.end(),
                              [&](const Chosen& c) { return c.name == chosen->name; })) {
        more.push_back(*chosen);
      }
    }
  }
  std::vector<Chosen> chosen;
  for (size_t row = 0; row < kTableRows; ++row) {
    if (rows[row]) chosen.push_back(ChooseRow(row, custom));
  }
  chosen.insert(chosen.end(), more.begin(), more.end());
  if (chosen.empty()) RaiseText(CliText("msg_Select_Algo"));

  std::optional<std::vector<uint8_t>> compare;
  if (options.has_compare) {
    compare = ParseHexValue(options.compare);
    if (!compare) RaiseText(CliText("msg_Enter_Valid_Checksum"));
  }

  DocumentRef document = CreateDocument(OpenFileStorage(options.file, false));
  const uint64_t size = document->GetSize();
  const uint64_t offset = ParseNumber(options.offset);
  if (offset > size) {
    Raise("Offset %I64u is beyond the end of \"%s\" (%I64u bytes).",
          static_cast<unsigned long long>(offset), options.file.c_str(),
          static_cast<unsigned long long>(size));
  }
  uint64_t length = size - offset;
  if (!options.length.empty()) {
    length = ParseNumber(options.length);
    if (length > size - offset) {
      Raise("Length %I64u runs past the end of \"%s\" (%I64u bytes).",
            static_cast<unsigned long long>(length), options.file.c_str(),
            static_cast<unsigned long long>(size));
    }
  }
  auto results = ComputeChecksums(*document, offset, length, chosen);
  StdoutSink sink;
  ChecksumTexts texts{CliText("lbl_csum_File_name"), CliText("msg_checksum_match"),
                      CliText("msg_checksum_not_match")};
  bool matched = WriteChecksumLines(sink, texts, options.file, results, compare, options.compare);
  std::fflush(stdout);
  if (std::any_of(results.begin(), results.end(),
                  [](const ChecksumResult& r) { return !r.error.empty(); })) {
    return 2;
  }
  return compare && !compare->empty() && !matched ? 1 : 0;
}

Registrar registrar("checksum", [](CLI::App& app) {
  auto options = std::make_shared<ChecksumOptions>();
  CLI::App* command =
      app.add_subcommand("checksum", "Compute checksums and digests of a file or a range of it");
  command->add_option("FILE", options->file, "the file")->required();
  auto* algo = command->add_option("--algo", options->algorithms,
                                   "algorithms by name or short form (crc32, sha256, md5, "
                                   "crc-32c, crc-64/xz ...), separated by \",\"");
  command->add_flag("--all", options->all, "every algorithm of the table's 16 rows")
      ->excludes(algo);
  command->add_option("--crc16", options->crc16,
                      "custom CRC-16: POLY,INIT,XOR,REFIN,REFOUT[,indirect] (hex, 0/1)");
  command->add_option("--crc32", options->crc32, "custom CRC-32, as --crc16");
  command->add_option("--compare", options->compare, "a value to compare the results with (hex)")
      ->each([options](const std::string&) { options->has_compare = true; });
  command->add_option("--offset", options->offset, "first byte (decimal, 0x hex or 0b binary)");
  command->add_option("--length", options->length, "number of bytes (default: to the end)");
  command->callback([options] { SetExitStatus(RunChecksum(*options)); });
});

}  // namespace
}  // namespace bl::cli
