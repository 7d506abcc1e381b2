#include "ui/calculator_panel.h"

#include <QAction>
#include <QApplication>
#include <QFontDialog>
#include <QKeyEvent>
#include <QToolBar>
#include <QVBoxLayout>
#include <algorithm>
#include <string>

#include "ui/script_highlighter.h"
#include "ui/ui_text.h"

namespace bl::ui {
namespace {

// The mathematical functions that the prelude's library brings.
constexpr char kMathNames[] =
    "sin cos tan asin acos atan atan2 sinh cosh tanh exp pow sqrt log log10 ceil floor fabs";

bool IsNavigationKey(int key) {
  switch (key) {
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Home:
    case Qt::Key_End:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Alt:
    case Qt::Key_Meta:
    case Qt::Key_AltGr:
      return true;
    default:
      return false;
  }
}

// Collects what a script prints while it runs on the worker.
class CollectOutput : public script::ScriptOutput {
 public:
  void Write(std::string_view text, script::OutputColour) override { text_.append(text); }
  std::string text_;
};

}  // namespace

CalculatorConsole::CalculatorConsole(QWidget* parent) : QsciScintilla(parent) {
  setUtf8(true);
  setEolMode(EolUnix);
  setWrapMode(WrapWord);
  setMarginWidth(1, 0);
  setCaretLineVisible(false);
  setBraceMatching(SloppyBraceMatch);
}

int CalculatorConsole::SelectionStartPosition() const {
  const long a = SendScintilla(SCI_GETSELECTIONSTART);
  return static_cast<int>(a);
}

QString CalculatorConsole::InputText() const {
  const int end = length();
  if (end <= input_start_) return {};
  QByteArray bytes(end - input_start_ + 1, '\0');
  SendScintilla(SCI_GETTEXTRANGE, input_start_, end, bytes.data());
  bytes.resize(end - input_start_);
  return QString::fromUtf8(bytes);
}

void CalculatorConsole::ReplaceInput(const QString& text) {
  SendScintilla(SCI_SETTARGETSTART, input_start_);
  SendScintilla(SCI_SETTARGETEND, length());
  const QByteArray bytes = text.toUtf8();
  SendScintilla(SCI_REPLACETARGET, bytes.size(), bytes.constData());
  MoveCaretToEnd();
}

void CalculatorConsole::MoveCaretToEnd() {
  SendScintilla(SCI_GOTOPOS, length());
}

// The editing rules: the history before the input start never changes.
void CalculatorConsole::keyPressEvent(QKeyEvent* event) {
  const int key = event->key();
  const bool ctrl = event->modifiers() & Qt::ControlModifier;
  const bool shift = event->modifiers() & Qt::ShiftModifier;
  const int caret = static_cast<int>(SendScintilla(SCI_GETCURRENTPOS));
  const bool has_selection = hasSelectedText();
  const int selection_start = SelectionStartPosition();
  if (key == Qt::Key_Return || key == Qt::Key_Enter) {
    if (caret < input_start_) MoveCaretToEnd();
    emit EnterPressed(shift, ctrl);
    return;
  }
  if (key == Qt::Key_Escape) {
    emit EscapePressed();
    return;
  }
  if (key == Qt::Key_Backspace) {
    if ((!has_selection && caret <= input_start_) ||
        (has_selection && selection_start < input_start_)) {
      QApplication::beep();
      return;
    }
  } else if (key == Qt::Key_Delete) {
    if (has_selection && selection_start < input_start_) {
      QApplication::beep();
      return;
    }
    if (!has_selection && caret < input_start_) MoveCaretToEnd();
  } else if ((key == Qt::Key_Up || key == Qt::Key_Down) && !ctrl && !shift &&
             caret >= input_start_) {
    // Up and Down on the input line walk through earlier inputs.
    int line = 0, index = 0, input_line = 0;
    lineIndexFromPosition(caret, &line, &index);
    lineIndexFromPosition(input_start_, &input_line, &index);
    const int last_line = lines() - 1;
    if ((key == Qt::Key_Up && line == input_line) || (key == Qt::Key_Down && line == last_line)) {
      emit HistoryRequested(key == Qt::Key_Up ? -1 : 1);
      return;
    }
  } else if (IsNavigationKey(key)) {
    // always allowed
  } else if (ctrl) {
    // Ctrl shortcuts keep the caret, but cutting or pasting into the history
    // is refused.
    const bool edits = event->matches(QKeySequence::Cut) || event->matches(QKeySequence::Paste) ||
                       event->matches(QKeySequence::Undo) || event->matches(QKeySequence::Redo);
    if (edits && (has_selection ? selection_start < input_start_ : caret < input_start_)) {
      if (event->matches(QKeySequence::Paste)) {
        MoveCaretToEnd();
      } else {
        QApplication::beep();
        return;
      }
    }
  } else if (!event->text().isEmpty()) {
    if ((has_selection ? selection_start : caret) < input_start_) MoveCaretToEnd();
  }
  QsciScintilla::keyPressEvent(event);
}

CalculatorPanel::CalculatorPanel(QWidget* parent, ScriptFolders folders, CalculatorJobRunner runner)
    : QDockWidget(UiText("panel_Calculator"), parent),
      folders_(std::move(folders)),
      runner_(std::move(runner)) {
  setObjectName(QStringLiteral("panel_Calculator"));
  auto* body = new QWidget(this);
  auto* layout = new QVBoxLayout(body);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  auto* bar = new QToolBar(body);
  bar->setIconSize(QSize(16, 16));
  multi_line_action_ = bar->addAction(UiText("hint_Toggle_Multi_Line"));
  multi_line_action_->setToolTip(UiText("hint_Toggle_Multi_Line"));
  multi_line_action_->setIcon(QIcon::fromTheme(QStringLiteral("format-justify-left")));
  multi_line_action_->setCheckable(true);
  connect(multi_line_action_, &QAction::toggled, this, [this](bool on) { SetMultiLine(on); });
  QAction* font = bar->addAction(UiText("btn_Font"));
  font->setIcon(QIcon::fromTheme(QStringLiteral("preferences-desktop-font")));
  connect(font, &QAction::triggered, this, &CalculatorPanel::ChooseFont);
  QAction* reset = bar->addAction(UiText("hint_Reset"));
  reset->setToolTip(UiText("hint_Reset"));
  reset->setIcon(QIcon::fromTheme(QStringLiteral("edit-clear")));
  connect(reset, &QAction::triggered, this, &CalculatorPanel::Reset);
  layout->addWidget(bar);
  console_ = new CalculatorConsole(body);
  console_->setLexer(new ScriptHighlighter(console_, QString::fromLatin1(kMathNames), true));
  layout->addWidget(console_);
  setWidget(body);
  connect(console_, &CalculatorConsole::EnterPressed, this, &CalculatorPanel::OnEnter);
  connect(console_, &CalculatorConsole::HistoryRequested, this, &CalculatorPanel::OnHistory);
  connect(console_, &CalculatorConsole::EscapePressed, this,
          [this] { console_->ReplaceInput({}); });
  Reset();
}

CalculatorPanel::~CalculatorPanel() = default;

void CalculatorPanel::SetMultiLine(bool on) {
  if (multi_line_ == on) return;
  multi_line_ = on;
  multi_line_action_->setChecked(on);
}

void CalculatorPanel::SetConsoleFont(const QFont& font) {
  if (QsciLexer* lexer = console_->lexer()) {
    for (int style = 0; style < ScriptHighlighter::kStyleCount; ++style) {
      QFont f = font;
      f.setBold(lexer->defaultFont(style).bold());
      f.setItalic(lexer->defaultFont(style).italic());
      lexer->setFont(f, style);
    }
  }
  console_->setFont(font);
}

void CalculatorPanel::ChooseFont() {
  bool ok = false;
  const QFont chosen = QFontDialog::getFont(&ok, console_->font(), this, UiText("btn_Font"));
  if (!ok) return;
  SetConsoleFont(chosen);
  emit FontChosen(chosen);
}

void CalculatorPanel::Reset() {
  session_.reset();
  runtime_ = std::make_unique<script::ScriptRuntime>();
  session_ = std::make_unique<script::CalculatorSession>(*runtime_, folders_);
  history_.clear();
  history_index_ = 0;
  console_->clear();
  console_->set_input_start(0);
}

void CalculatorPanel::Append(const QString& text) {
  console_->SendScintilla(QsciScintillaBase::SCI_DOCUMENTEND);
  const QByteArray bytes = text.toUtf8();
  console_->SendScintilla(QsciScintillaBase::SCI_APPENDTEXT, bytes.size(), bytes.constData());
  console_->MoveCaretToEnd();
  console_->set_input_start(console_->length());
  console_->ensureCursorVisible();
}

// Shift+Enter toggles the multi-line flag; with it on, Enter breaks the line
// and Ctrl+Enter evaluates the whole input.
void CalculatorPanel::OnEnter(bool shift, bool ctrl) {
  if (shift) {
    SetMultiLine(!multi_line_);
    return;
  }
  if (multi_line_ && !ctrl) {
    console_->MoveCaretToEnd();
    console_->SendScintilla(QsciScintillaBase::SCI_NEWLINE);
    return;
  }
  EvaluateInput();
}

void CalculatorPanel::EvaluateInput() {
  const QString input = console_->InputText();
  // Enter's line break ends the input; an input of nothing else is no
  // evaluation.
  console_->SendScintilla(QsciScintillaBase::SCI_APPENDTEXT, 1, "\n");
  if (input.isEmpty()) {
    console_->MoveCaretToEnd();
    console_->set_input_start(console_->length());
    return;
  }
  if (history_.isEmpty() || history_.back() != input) history_.append(input);
  history_index_ = static_cast<int>(history_.size());
  const std::string text = input.toStdString();
  std::string shown;
  CollectOutput printed;
  script::CalculatorSession* session = session_.get();
  auto job = [&] { shown = session->Evaluate(text, &printed); };
  auto cancel = [session] { session->Cancel(); };
  bool ran = true;
  if (runner_) {
    ran = runner_(job, cancel);
  } else {
    job();
  }
  if (!ran) {
    QApplication::beep();
    console_->set_input_start(console_->length());
    return;
  }
  QString result = QString::fromStdString(printed.text_ + shown);
  result.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  Append(result);
}

void CalculatorPanel::OnHistory(int step) {
  if (history_.isEmpty()) return;
  if (history_index_ == history_.size()) pending_input_ = console_->InputText();
  const int next = std::clamp(history_index_ + step, 0, static_cast<int>(history_.size()));
  if (next == history_index_) {
    QApplication::beep();
    return;
  }
  history_index_ = next;
  console_->ReplaceInput(history_index_ == history_.size() ? pending_input_
                                                           : history_[history_index_]);
}

}  // namespace bl::ui
