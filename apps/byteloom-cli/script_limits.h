// The switches that bound a script run of run and parse: --timeout SECONDS
// and --memory-cap MiB; Ctrl+C stops the run with "Cancelled by user.".
#pragma once

#include <CLI/CLI.hpp>

#include "app/script_runner.h"

namespace bl::cli {

inline void AddScriptLimits(CLI::App* command, ScriptRunOptions& run) {
  command->add_option("--timeout", run.timeout_seconds, "stop the script after SECONDS")
      ->type_name("SECONDS")
      ->check(CLI::Range(0.001, 31536000.0));
  command
      ->add_option("--memory-cap", run.memory_cap_mib,
                   "the memory that the script may take, in MiB (default: half the physical "
                   "memory, at most 1024)")
      ->type_name("MiB")
      ->check(CLI::Range(uint64_t{1}, uint64_t{1} << 30));
  run.stop_on_interrupt = true;
}

}  // namespace bl::cli
