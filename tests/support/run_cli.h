// Runs byteloom-cli as a child program and collects what it prints.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/process.h"

namespace bl::test {

struct CliResult {
  int status;
  std::string output;  // standard output and error together, each line ending in "\n"
};

inline constexpr char kCliPath[] = BYTELOOM_BINARY_DIR "/bin/byteloom-cli";

inline CliResult RunCli(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {kCliPath};
  argv.insert(argv.end(), args.begin(), args.end());
  int error = 0;
  platform::ChildProcess child = platform::SpawnChild(argv, &error, true);
  EXPECT_TRUE(child.running()) << "cannot start byteloom-cli: " << error;
  CliResult result;
  std::string line;
  while (child.ReadLine(&line)) {
    result.output += line;
    result.output += '\n';
  }
  result.status = child.Wait();
  return result;
}

}  // namespace bl::test
