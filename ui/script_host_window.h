// The window's side of the scripts' interface table: messages and questions
// through the window's boxes, file and folder choices through its dialogs,
// Open through the window that shows documents.  A script runs on the
// worker thread; each call is handed to the user-interface thread and
// waited for there.
#pragma once

#include <functional>

#include "script/runtime/host.h"

namespace bl::ui {

class WindowHost;

class WindowScriptHost : public script::ScriptHost {
 public:
  explicit WindowScriptHost(WindowHost& host) : host_(host) {}

  // Empties the output panel (set by whoever shows the scripts' output).
  std::function<void()> clear_output;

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
  void ClearOutput() override;
  std::string AppPath() override;
  std::string TempPath() override;

  // Replaces the input box and the folder dialog (tests); null: the dialogs.
  std::function<std::optional<std::string>(const std::string& prompt, const std::string& initial)>
      input_hook;
  std::function<std::optional<std::string>(const std::string& title)> folder_hook;

 private:
  // Runs fn on the user-interface thread and waits for it.
  void OnUiThread(const std::function<void()>& fn);

  WindowHost& host_;
};

}  // namespace bl::ui
