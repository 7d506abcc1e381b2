// byteloom-cli: the editor's work without a window.
#include <cstdio>
#include <map>
#include <string>

#include "apps/byteloom-cli/command.h"
#include "base/chars.h"
#include "base/error.h"

namespace bl::cli {
namespace {

std::map<std::string, Setup>& Commands() {
  static std::map<std::string, Setup> commands;
  return commands;
}

int g_exit_status = 0;

}  // namespace

Registrar::Registrar(const char* name, Setup setup) {
  Commands()[name] = std::move(setup);
}

void SetExitStatus(int status) {
  g_exit_status = status;
}

unsigned long long ParseNumber(const std::string& text) {
  const char* s = text.c_str();
  int base = 10;
  if (text.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    base = 16;
    s += 2;
  } else if (text.size() > 2 && s[0] == '0' && (s[1] == 'b' || s[1] == 'B')) {
    base = 2;
    s += 2;
  }
  if (!*s) Raise("Invalid number: '%s'", text.c_str());
  unsigned long long value = 0;
  for (; *s; ++s) {
    const auto c = static_cast<unsigned char>(*s);
    const int d = IsHexDigit(c) ? HexValue(c) : 99;
    if (d >= base) Raise("Invalid number: '%s'", text.c_str());
    unsigned long long next = value * static_cast<unsigned>(base) + static_cast<unsigned>(d);
    if (next / static_cast<unsigned>(base) != value) Raise("Number too large: '%s'", text.c_str());
    value = next;
  }
  return value;
}

}  // namespace bl::cli

int main(int argc, char** argv) {
  CLI::App app{"byteloom-cli: the Byteloom hex editor's work on the command line"};
  app.require_subcommand(1);
  // Setting up every subcommand's options is half the start of a short run:
  // only the one named first is set up.  Any other first argument (--help,
  // an unknown name) gets them all, for the list and the error.
  const auto& commands = bl::cli::Commands();
  const auto named = argc > 1 ? commands.find(argv[1]) : commands.end();
  if (named != commands.end()) {
    named->second(app);
  } else {
    for (const auto& [name, setup] : commands) setup(app);
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return app.exit(e);
  } catch (const bl::Error& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "Out of memory.\n");
    return 1;
  }
  return bl::cli::g_exit_status;
}
