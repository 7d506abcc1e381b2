#include "ui/output_dock.h"

#include <QContextMenuEvent>
#include <QFontDatabase>
#include <QMenu>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextEdit>

#include "app/qt/qt_text.h"
#include "ui/ui_text.h"

namespace bl::ui {

bool ErrorLocation(const QString& text, QString* file, int* line) {
  static const QRegularExpression kPattern(
      QStringLiteral("^(?:Script )?[Ee]rror at (.+), line (\\d+)"));
  const QRegularExpressionMatch m = kPattern.match(text);
  if (!m.hasMatch()) return false;
  bool ok = false;
  *line = m.captured(2).toInt(&ok);
  *file = m.captured(1);
  return ok && *line > 0 && !file->isEmpty();
}

OutputDock::OutputDock(QWidget* parent) : QDockWidget(UiText("panel_Output"), parent) {
  setObjectName("panel_Output");
  text_ = new QTextEdit(this);
  text_->setReadOnly(true);
  text_->setLineWrapMode(QTextEdit::NoWrap);
  text_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  text_->document()->setMaximumBlockCount(kKeptLines);
  text_->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(text_, &QWidget::customContextMenuRequested, this, &OutputDock::ShowMenu);
  text_->viewport()->installEventFilter(this);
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
  const QString line = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
  QTextCursor cursor(text_->document());
  cursor.movePosition(QTextCursor::End);
  if (!text_->document()->isEmpty()) cursor.insertBlock();
  cursor.insertText(line, format);
  text_->setTextCursor(cursor);
  text_->ensureCursorVisible();
  text_->horizontalScrollBar()->setValue(0);  // lines read from their start
  QString file;
  int number = 0;
  if (emphasis == Emphasis::kMismatch && ErrorLocation(line, &file, &number)) {
    emit ErrorReported(file, number);
  }
}

void OutputDock::Clear() {
  text_->clear();
}

QString OutputDock::PlainText() const {
  return text_->toPlainText();
}

void OutputDock::ActivateLine(int line) {
  QString file;
  int number = 0;
  const QTextBlock block = text_->document()->findBlockByNumber(line);
  if (block.isValid() && ErrorLocation(block.text(), &file, &number)) {
    emit LocationActivated(file, number);
  }
}

bool OutputDock::eventFilter(QObject* watched, QEvent* e) {
  if (watched == text_->viewport() && e->type() == QEvent::MouseButtonDblClick) {
    const auto* mouse = static_cast<QMouseEvent*>(e);
    ActivateLine(text_->cursorForPosition(mouse->position().toPoint()).blockNumber());
    return true;
  }
  return QDockWidget::eventFilter(watched, e);
}

void OutputDock::ShowMenu(const QPoint& at) {
  QMenu menu(this);
  QAction* copy = menu.addAction(QtTextOf("mitem_Copy"), text_, &QTextEdit::copy);
  copy->setEnabled(text_->textCursor().hasSelection());
  menu.addAction(QtTextOf("mitem_Select_All"), text_, &QTextEdit::selectAll);
  menu.addSeparator();
  menu.addAction(QtTextOf("mitem_Clear_Output"), this, &OutputDock::Clear);
  menu.exec(text_->viewport()->mapToGlobal(at));
}

}  // namespace bl::ui
