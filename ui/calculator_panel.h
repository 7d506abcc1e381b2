// The calculator panel ("panel_Calculator", F12): a console in which each
// line the user ends with Enter is evaluated as a statement script named
// "calculator" on the worker, and its result appended below it.  Only the
// text after the last result can be edited.
#pragma once

#include <Qsci/qsciscintilla.h>

#include <QDockWidget>
#include <QStringList>
#include <functional>
#include <memory>

#include "script/compiler/calculator.h"
#include "script/runtime/runtime.h"

class QAction;

namespace bl::ui {

// Runs job on the worker with the progress display; cancel is called (on the
// user-interface thread) when the user cancels.  Answers false when the job
// could not run.  Without a runner, jobs run on the calling thread.
using CalculatorJobRunner =
    std::function<bool(const std::function<void()>& job, const std::function<void()>& cancel)>;

class CalculatorConsole : public QsciScintilla {
  Q_OBJECT

 public:
  explicit CalculatorConsole(QWidget* parent);

  // The first position that can still be edited.
  int input_start() const { return input_start_; }
  void set_input_start(int position) { input_start_ = position; }
  QString InputText() const;
  void ReplaceInput(const QString& text);
  void MoveCaretToEnd();

 signals:
  void EnterPressed(bool shift, bool ctrl);
  void HistoryRequested(int step);  // -1: older, +1: newer
  void EscapePressed();

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  int SelectionStartPosition() const;
  int input_start_ = 0;
};

class CalculatorPanel : public QDockWidget {
  Q_OBJECT

 public:
  CalculatorPanel(QWidget* parent, ScriptFolders folders, CalculatorJobRunner runner = {});
  ~CalculatorPanel() override;

  CalculatorConsole* console() const { return console_; }
  bool multi_line() const { return multi_line_; }
  void SetMultiLine(bool on);
  void SetConsoleFont(const QFont& font);
  // Clears the console and forgets the history, the variables and the prelude.
  void Reset();
  // Evaluates the current input as Enter does (tests call it).
  void EvaluateInput();

 signals:
  // The user chose a font with "btn_Font": the host stores it.
  void FontChosen(const QFont& font);

 private:
  void OnEnter(bool shift, bool ctrl);
  void OnHistory(int step);
  void Append(const QString& text);
  void ChooseFont();

  ScriptFolders folders_;
  CalculatorJobRunner runner_;
  std::unique_ptr<script::ScriptRuntime> runtime_;
  std::unique_ptr<script::CalculatorSession> session_;
  CalculatorConsole* console_;
  QAction* multi_line_action_;
  bool multi_line_ = false;
  QStringList history_;
  int history_index_ = 0;  // history_.size() while no entry is recalled
  QString pending_input_;  // what the user had typed before recalling
};

}  // namespace bl::ui
