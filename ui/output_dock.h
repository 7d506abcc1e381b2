// The output panel: what scripts print, their error reports, and the tools'
// result lines, each with its emphasis (errors and mismatches red, matches
// green, strong lines bold).  A context menu copies, selects all and
// clears; only the last lines are kept, so that a script printing forever
// never exhausts memory.  A double-click on an error line ("Error at FILE,
// line N") leads to that line of the script.  The tools only see the
// OutputSink interface.
#pragma once

#include <QDockWidget>

#include "tools/output_sink.h"

class QTextEdit;

namespace bl::ui {

// The script and line an error report names; false for other lines.
bool ErrorLocation(const QString& text, QString* file, int* line);

class OutputDock : public QDockWidget, public OutputSink {
  Q_OBJECT

 public:
  // The panel keeps this many lines, dropping the oldest.
  static constexpr int kKeptLines = 10000;

  explicit OutputDock(QWidget* parent);

  void AppendLine(std::string_view text, Emphasis emphasis) override;
  void Clear();
  // The text as shown, one line per line (tests).
  QString PlainText() const;
  QTextEdit* text_edit() const { return text_; }
  // What a double-click on the line'th shown line does (tests).
  void ActivateLine(int line);

 signals:
  // An error line that names a script's line was added.
  void ErrorReported(const QString& file, int line);
  // The user asked to go to the line of an error report.
  void LocationActivated(const QString& file, int line);

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  void ShowMenu(const QPoint& at);

  QTextEdit* text_;
};

}  // namespace bl::ui
