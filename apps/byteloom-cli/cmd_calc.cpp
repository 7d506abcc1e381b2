// byteloom-cli calc [EXPR ...]: evaluates each expression (or each line of
// standard input) as the calculator console does and prints its result.
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "app/app_paths.h"
#include "app/script_runner.h"
#include "apps/byteloom-cli/command.h"
#include "base/error.h"
#include "base/format.h"
#include "script/compiler/calculator.h"

namespace bl::cli {
namespace {

void RunCalc(const std::vector<std::string>& expressions) {
  ApplyScriptMemoryCap();
  script::ScriptRuntime rt;
  StreamOutput out;
  // The prelude's library is looked for in the program folder.
  script::CalculatorSession session(rt, ScriptFolders{AppProgramFolder(), {""}});
  auto evaluate = [&](const std::string& text) {
    std::string result = session.Evaluate(text, &out);
    std::fwrite(result.data(), 1, result.size(), stdout);
  };
  if (!expressions.empty()) {
    for (const std::string& e : expressions) evaluate(e);
  } else {
    std::string line;
    while (std::getline(std::cin, line)) {
      if (line.empty()) continue;
      evaluate(line);
    }
  }
  std::fflush(stdout);
}

Registrar registrar("calc", [](CLI::App& app) {
  auto expressions = std::make_shared<std::vector<std::string>>();
  CLI::App* command = app.add_subcommand("calc", "Evaluate expressions as the calculator does");
  command->add_option("EXPR", *expressions, "statements to evaluate (default: standard input)");
  command->callback([expressions] { RunCalc(*expressions); });
});

}  // namespace
}  // namespace bl::cli
