// byteloom-cli tokenize IN.ds OUT.ds: writes the token-stream form of a
// script, which the compiler reads like the text.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "apps/byteloom-cli/command.h"
#include "base/error.h"
#include "platform/atomic_file.h"
#include "platform/file.h"
#include "script/compiler/compilation.h"
#include "script/lexer/lexer.h"
#include "script/lexer/token_stream.h"
#include "script/runtime/operators.h"
#include "script/runtime/value.h"

namespace bl::cli {
namespace {

struct TokenizeOptions {
  std::string input;
  std::string output;
  bool long_literals = false;
};

void Tokenize(const TokenizeOptions& options) {
  // A regular file of at most the script size cap (a device or a named pipe
  // would read without end or wait for a writer).
  std::string text;
  int error = 0;
  if (!platform::ReadWholeFile(options.input, &text, ScriptLexer::kMaxSourceFile, &error)) {
    RaiseSystemError("Open failed", options.input, platform::ErrorText(error));
    return;
  }
  if (!text.empty() && static_cast<uint8_t>(text[0]) == ScriptLexer::kStreamMark)
    Raise("%s is already a token stream", options.input.c_str());
  ScriptLexer lexer(nullptr, nullptr, options.long_literals ? ScriptLexer::kLongLiterals : 0);
  lexer.OpenText(text.c_str(), 0);
  std::string stream;
  std::vector<StreamName> names;
  try {
    stream = WriteTokenStream(lexer, &names);
  } catch (const Error& e) {
    Raise("%s, line %d: %s", options.input.c_str(), lexer.line(), e.what());
  }
  // The stream keeps numbers for names, so a name that is only known by its
  // spelling (a built-in, an attribute, a method) no longer finds its target.
  for (const StreamName& n : names) {
    const char* what =
        script::FindBuiltin(n.name) >= 0 ? "a built-in"
        : std::find(std::begin(script::kAttributeNames), std::end(script::kAttributeNames),
                    n.name) != std::end(script::kAttributeNames)
            ? "an attribute"
        : script::IsMethodName(n.name) ? "a method"
                                       : nullptr;
    if (!what) continue;
    std::fprintf(stderr,
                 "warning: %s, line %d: '%s' is %s name; the token stream stores it as a "
                 "number and cannot call it by name\n",
                 options.input.c_str(), n.line, n.name.c_str(), what);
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
