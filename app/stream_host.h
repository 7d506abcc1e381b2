// The command line's side of the scripts' interface table: messages and
// results go to the output stream, answers are lines read from the input
// stream.  A question that finds the input at its end fails with a clear
// message instead of waiting.
#pragma once

#include <cstdio>
#include <string>

#include "script/runtime/host.h"

namespace bl {

class StreamScriptHost : public script::ScriptHost {
 public:
  explicit StreamScriptHost(std::FILE* in = stdin, std::FILE* out = stdout) : in_(in), out_(out) {}

  int32_t MessageBox(const std::string& text, uint32_t flags) override;
  std::optional<std::string> GetInput(const std::string& prompt,
                                      const std::string& initial) override;
  void ShowResult(const std::string& title, const std::string& text, uint32_t flags) override;
  std::optional<std::string> GetOpenFileName(const std::string& filter) override;
  std::optional<std::string> GetSaveFileName(const std::string& filter) override;
  std::optional<std::string> BrowseForFolder(const std::string& title) override;
  std::string AppName() override;
  int32_t Run(const std::string& program, const std::vector<std::string>& arguments,
              bool wait) override;
  bool Open(const std::string& path) override;
  void ClearOutput() override {}
  std::string AppPath() override;
  std::string TempPath() override;

 private:
  // One line of input without its line break; raises "%s: no answer
  // available" at the end of the input.
  std::string Answer(const char* function, const std::string& prompt);

  std::FILE* in_;
  std::FILE* out_;
};

}  // namespace bl
