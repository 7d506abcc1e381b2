// A minimal output panel: the tools' result lines, each with its emphasis
// (bold for a strong line, the match and mismatch colours).  It stands in
// for the output panel that the structure view brings; the tools only see
// the OutputSink interface.
#pragma once

#include <QDockWidget>

#include "tools/output_sink.h"

class QTextEdit;

namespace bl::ui {

class OutputDock : public QDockWidget, public OutputSink {
  Q_OBJECT

 public:
  explicit OutputDock(QWidget* parent);

  void AppendLine(std::string_view text, Emphasis emphasis) override;
  void Clear();
  // The text as shown, one line per line (tests).
  QString PlainText() const;

 private:
  QTextEdit* text_;
};

}  // namespace bl::ui
