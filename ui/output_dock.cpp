#include "ui/output_dock.h"

#include <QFontDatabase>
#include <QScrollBar>
#include <QTextCursor>
#include <QTextEdit>

#include "ui/ui_text.h"

namespace bl::ui {

OutputDock::OutputDock(QWidget* parent) : QDockWidget(UiText("panel_Output"), parent) {
  setObjectName("panel_Output");
  text_ = new QTextEdit(this);
  text_->setReadOnly(true);
  text_->setLineWrapMode(QTextEdit::NoWrap);
  text_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  setWidget(text_);
}

void OutputDock::AppendLine(std::string_view text, Emphasis emphasis) {
  QTextCharFormat format;
  switch (emphasis) {
    case Emphasis::kNormal:
      break;
    case Emphasis::kStrong:
      format.setFontWeight(QFont::Bold);
      break;
    case Emphasis::kMatch:
      format.setForeground(QColor(0, 128, 0));
      break;
    case Emphasis::kMismatch:
      format.setForeground(QColor(192, 0, 0));
      break;
  }
  QTextCursor cursor(text_->document());
  cursor.movePosition(QTextCursor::End);
  if (!text_->document()->isEmpty()) cursor.insertBlock();
  cursor.insertText(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())), format);
  text_->setTextCursor(cursor);
  text_->ensureCursorVisible();
  text_->horizontalScrollBar()->setValue(0);  // lines read from their start
}

void OutputDock::Clear() {
  text_->clear();
}

QString OutputDock::PlainText() const {
  return text_->toPlainText();
}

}  // namespace bl::ui
