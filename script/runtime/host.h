// The user interface that scripts reach through the interface table
// (MessageBox, GetInput, the file dialogs, Run, Open, ...).  The window and
// the command line each implement it; a run without one refuses those
// built-ins with "no user interface for %s()".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace bl::script {

// The buttons of MessageBox (the low four bits of its flags) and the answers.
enum MessageButtons : uint32_t {
  kButtonsOk = 0,
  kButtonsOkCancel = 1,
  kButtonsAbortRetryIgnore = 2,
  kButtonsYesNoCancel = 3,
  kButtonsYesNo = 4,
  kButtonsRetryCancel = 5,
};
enum MessageAnswer : int32_t {
  kAnswerOk = 1,
  kAnswerCancel = 2,
  kAnswerAbort = 3,
  kAnswerRetry = 4,
  kAnswerIgnore = 5,
  kAnswerYes = 6,
  kAnswerNo = 7,
};

class ScriptHost {
 public:
  virtual ~ScriptHost() = default;
  // The answer to a message with the given buttons.
  virtual int32_t MessageBox(const std::string& text, uint32_t flags) = 0;
  // A typed line (null when the user cancelled).
  virtual std::optional<std::string> GetInput(const std::string& prompt,
                                              const std::string& initial) = 0;
  virtual void ShowResult(const std::string& title, const std::string& text, uint32_t flags) = 0;
  // A chosen path (null when the user cancelled).  `filter` is a pattern
  // such as "*.ds" (empty: all files).
  virtual std::optional<std::string> GetOpenFileName(const std::string& filter) = 0;
  virtual std::optional<std::string> GetSaveFileName(const std::string& filter) = 0;
  virtual std::optional<std::string> BrowseForFolder(const std::string& title) = 0;
  virtual std::string AppName() = 0;
  // Starts a program with its arguments (no shell); with `wait`, answers its
  // exit status, else 0.  Raises when it cannot be started.
  virtual int32_t Run(const std::string& program, const std::vector<std::string>& arguments,
                      bool wait) = 0;
  // Opens a path as a document window; answers false when nothing opened.
  virtual bool Open(const std::string& path) = 0;
  virtual void ClearOutput() = 0;
  virtual std::string AppPath() = 0;
  virtual std::string TempPath() = 0;
};

}  // namespace bl::script
