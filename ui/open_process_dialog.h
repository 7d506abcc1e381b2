// Open Process (command 69): the running processes, by name and process id,
// with a filter and a refresh; the ones the editor cannot open are shown
// disabled.  Opening the list starts the memory bridge's helper when the
// settings allow it, so that processes only the helper can reach open too.
#pragma once

#include <QDialog>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/process.h"

class QLineEdit;
class QListWidget;

namespace bl::ui {

class MainWindow;
class MdiChild;

struct ProcessChoice {
  uint32_t process_id = 0;
  std::string text;  // "%s*64 [%d]", "%s*32 [%d]", or "%s [%d]" when unknown
  bool can_open = false;
};
std::string ProcessChoiceText(const platform::ProcessInfo& info);
std::vector<ProcessChoice> ListProcessChoices();

class OpenProcessDialog : public QDialog {
  Q_OBJECT
 public:
  explicit OpenProcessDialog(QWidget* parent);
  // The chosen process (valid after accept).
  const ProcessChoice& chosen() const { return chosen_; }
  QListWidget* list() const { return list_; }
  QLineEdit* filter() const { return filter_; }
  void Refresh();
  void accept() override;

 private:
  void ApplyFilter();

  QLineEdit* filter_;
  QListWidget* list_;
  std::vector<ProcessChoice> choices_;
  ProcessChoice chosen_;
};

// Command 69: starts the helper (per the registry's settings), shows the
// dialog and opens or activates the chosen process.
void RunOpenProcess(MainWindow& window);
// The window of the process: the open one activated, or a new one.
MdiChild* OpenProcessWindow(MainWindow& window, uint32_t process_id, const std::string& text);
// The window key of a process document.
std::string ProcessWindowKey(uint32_t process_id);

}  // namespace bl::ui
