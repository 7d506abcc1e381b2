// Lexing speed over typical structure-script text.
#include <benchmark/benchmark.h>

#include <string>

#include "script/lexer/lexer.h"

namespace {

// A few kinds of script text repeated to the wanted size: declarations
// with attributes, blocks of statements, comments, strings and numbers.
std::string TypicalScript(size_t size) {
  static const char kUnit[] =
      "// Local file header of a zip archive\n"
      "struct LocalFileHeader {\n"
      "  uint signature [note = \"PK\\x03\\x04\"];   /* must be 0x04034B50 */\n"
      "  ushort version_needed;\n"
      "  ushort flags : 0x0001 = encrypted, 0x0008 = data_descriptor;\n"
      "  ushort compression : 0 = stored, 8 = deflated, 14 = lzma;\n"
      "  uint crc32, compressed_size, uncompressed_size;\n"
      "  ushort name_length, extra_length;\n"
      "  hex name_length \"file name\";\n"
      "  if (extra_length > 0) {\n"
      "    var left = extra_length;\n"
      "    while (left >= 4) { ushort id; ushort size; hex size data; left -= size + 4; }\n"
      "  }\n"
      "  const kMask = 0b1111_0000, kBig = 0x7FFF_FFFFL, kRatio = 1.5e3;\n"
      "  print \"header at %d\", __line__();\n"
      "}\n";
  std::string text;
  while (text.size() < size) text += kUnit;
  return text;
}

void BM_LexTypicalScript(benchmark::State& state) {
  std::string text = TypicalScript(static_cast<size_t>(state.range(0)));
  size_t tokens = 0;
  for (auto _ : state) {
    bl::ScriptLexer lexer(nullptr, nullptr, 0);
    lexer.OpenText(text.c_str());
    while (lexer.Next() != bl::tok::kEnd) ++tokens;
    benchmark::DoNotOptimize(tokens);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
  state.counters["tokens"] = static_cast<double>(tokens) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_LexTypicalScript)->Arg(1 << 20)->Arg(16 << 20);

}  // namespace

BENCHMARK_MAIN();
