// Subcommands of byteloom-cli.  Each cmd_*.cpp defines a static Registrar that
// adds its subcommand to the CLI11 application; main() runs the chosen one.
#pragma once

#include <CLI/CLI.hpp>

#include <functional>
#include <string>

namespace bl::cli {

// Adds the subcommand to app and sets its callback.  The callback runs inside
// a guard: a raised error is printed to standard error and the exit status is 1.
// The Registrar's name is the subcommand's: main() sets up only the one that
// the first argument names.
using Setup = std::function<void(CLI::App& app)>;

struct Registrar {
  Registrar(const char* name, Setup setup);
};

// The exit status that main() returns; a subcommand sets it when it fails
// without raising (for example when some edit commands failed).
void SetExitStatus(int status);

// Parses a number typed on the command line: decimal, 0x hex or 0b binary.
// Raises "Invalid number: '%s'" when it is not one.
unsigned long long ParseNumber(const std::string& text);

}  // namespace bl::cli
