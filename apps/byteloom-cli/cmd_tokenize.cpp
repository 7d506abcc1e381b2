// byteloom-cli tokenize IN.ds OUT.ds: writes the token-stream form of a
// script, which the compiler reads like the text.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "apps/byteloom-cli/command.h"
#include "base/error.h"
#include "script/lexer/lexer.h"
#include "script/lexer/token_stream.h"

namespace bl::cli {
namespace {

struct TokenizeOptions {
  std::string input;
  std::string output;
  bool long_literals = false;
};

void Tokenize(const TokenizeOptions& options) {
  std::ifstream in(options.input, std::ios::binary);
  if (!in) {
    RaiseSystemError("Open failed", options.input, std::strerror(errno));
    return;
  }
  std::stringstream content;
  content << in.rdbuf();
  std::string text = content.str();
  if (!text.empty() && static_cast<uint8_t>(text[0]) == ScriptLexer::kStreamMark)
    Raise("%s is already a token stream", options.input.c_str());
  ScriptLexer lexer(nullptr, nullptr, options.long_literals ? ScriptLexer::kLongLiterals : 0);
  lexer.OpenText(text.c_str(), 0);
  std::string stream;
  try {
    stream = WriteTokenStream(lexer);
  } catch (const Error& e) {
    Raise("%s, line %d: %s", options.input.c_str(), lexer.line(), e.what());
  }
  std::ofstream out(options.output, std::ios::binary | std::ios::trunc);
  if (!out) {
    RaiseSystemError("Create failed", options.output, std::strerror(errno));
    return;
  }
  out.write(stream.data(), static_cast<std::streamsize>(stream.size()));
  out.close();
  if (!out) RaiseSystemError("Write error", options.output, std::strerror(errno));
}

const Registrar kTokenize("tokenize", [](CLI::App& app) {
  auto options = std::make_shared<TokenizeOptions>();
  CLI::App* command = app.add_subcommand("tokenize", "Write the token-stream form of a script");
  command->add_option("input", options->input, "Script text (.ds)")->required();
  command->add_option("output", options->output, "Token-stream file to write")->required();
  command->add_flag("--long", options->long_literals,
                    "Read constants without a suffix as longs (long-literal mode)");
  command->callback([options] { Tokenize(*options); });
});

}  // namespace
}  // namespace bl::cli
