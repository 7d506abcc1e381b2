#include "ui/text_editor.h"

#include <QFontDatabase>
#include <algorithm>
#include <string>

#include "base/command_numbers.h"
#include "script/runtime/library.h"
#include "ui/script_highlighter.h"

namespace bl::ui {
namespace {

// The document commands that a text window runs itself; every other one
// needs the hex view.
// clang-format off
constexpr uint16_t kTextWindowCommands[] = {
    kCmdUndo,
    kCmdRedo,
    kCmdCut,
    kCmdCopy,
    kCmdPaste,
    kCmdDelete,
    kCmdSelectAll,
    kCmdSave,
    kCmdSaveAs,
    kCmdSaveACopy,
    kCmdClose,
    kCmdEditMode,
};
// clang-format on

QString BuiltinNames() {
  QString names;
  for (const auto* table : {&script::CoreBuiltins(), &script::InterfaceBuiltins()}) {
    for (const script::BuiltinEntry& e : *table) names += QString::fromLatin1(e.name) + ' ';
  }
  return names;
}

QsciScintilla::EolMode EolModeOf(LineEnd end) {
  switch (end) {
    case LineEnd::kCrLf:
      return QsciScintilla::EolWindows;
    case LineEnd::kCr:
      return QsciScintilla::EolMac;
    case LineEnd::kLf:
      break;
  }
  return QsciScintilla::EolUnix;
}

constexpr int kLineMargin = 0;
constexpr int kFoldMargin = 2;

}  // namespace

bool KindFromArgument(uint16_t argument, DocumentKind* kind) {
  if (argument == 0) {
    *kind = DocumentKind::kHex;
    return true;
  }
  for (const DocumentKindRow& row : kDocumentKinds) {
    if (row.argument == argument) {
      *kind = row.kind;
      return true;
    }
  }
  return false;
}

uint16_t KindArgument(DocumentKind kind) {
  for (const DocumentKindRow& row : kDocumentKinds) {
    if (row.kind == kind) return row.argument;
  }
  return 0;
}

bool TextWindowRuns(uint16_t command) {
  return std::find(std::begin(kTextWindowCommands), std::end(kTextWindowCommands), command) !=
         std::end(kTextWindowCommands);
}

TextEditor::TextEditor(QWidget* parent, DocumentKind kind) : QsciScintilla(parent), kind_(kind) {
  setObjectName(QStringLiteral("TextEditor"));
  setUtf8(true);
  setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  setMarginsFont(font());
  setCaretLineVisible(true);
  setCaretLineBackgroundColor(QColor(0xF3, 0xF6, 0xFA));
  setBraceMatching(QsciScintilla::SloppyBraceMatch);
  setAutoIndent(true);
  setTabWidth(4);
  // The error line: a red arrow in the symbol margin and a pink line.
  error_marker_ = markerDefine(QsciScintilla::Background);
  setMarkerBackgroundColor(QColor(0xFF, 0xD0, 0xD0), error_marker_);
  error_symbol_ = markerDefine(QsciScintilla::RightArrow);
  setMarkerBackgroundColor(QColor(0xD0, 0x20, 0x20), error_symbol_);
  setMarkerForegroundColor(QColor(0x80, 0x00, 0x00), error_symbol_);
  connect(this, &QsciScintilla::textChanged, this, [this] {
    if (kind_ == DocumentKind::kScript) UpdateFolds();
  });
  SetKind(kind);
}

void TextEditor::SetKind(DocumentKind kind) {
  kind_ = kind;
  const bool script = kind == DocumentKind::kScript;
  if (script && !lexer()) {
    auto* highlighter = new ScriptHighlighter(this, BuiltinNames(), false);
    setLexer(highlighter);
  } else if (!script && lexer()) {
    QsciLexer* old = lexer();
    setLexer(nullptr);
    delete old;
    setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  }
  setMarginLineNumbers(kLineMargin, script);
  setMarginWidth(kLineMargin, script ? QStringLiteral("00000") : QString());
  setFolding(script ? QsciScintilla::BoxedTreeFoldStyle : QsciScintilla::NoFoldStyle, kFoldMargin);
  if (script) UpdateFolds();
}

void TextEditor::Load(std::span<const uint8_t> bytes) {
  DecodedText text = DecodeText(bytes);
  encoding_ = text.encoding;
  setEolMode(EolModeOf(text.line_end));
  // Through the length, not a terminated string: zero bytes are kept.
  SendScintilla(SCI_CLEARALL);
  SendScintilla(SCI_APPENDTEXT, static_cast<unsigned long>(text.utf8.size()), text.utf8.data());
  SendScintilla(SCI_EMPTYUNDOBUFFER);
  SendScintilla(SCI_GOTOPOS, 0L);
  setModified(false);
  MarkErrorLine(0);
}

std::vector<uint8_t> TextEditor::Bytes() {
  const auto length = static_cast<size_t>(SendScintilla(SCI_GETLENGTH));
  const auto* text = reinterpret_cast<const char*>(SendScintilla(SCI_GETCHARACTERPOINTER));
  return EncodeText(std::string_view(text ? text : "", text ? length : 0), encoding_);
}

void TextEditor::MarkErrorLine(int line) {
  markerDeleteAll(error_marker_);
  markerDeleteAll(error_symbol_);
  error_line_ = line > 0 && line <= lines() ? line : 0;
  if (error_line_ == 0) return;
  markerAdd(error_line_ - 1, error_marker_);
  markerAdd(error_line_ - 1, error_symbol_);
  setCursorPosition(error_line_ - 1, 0);
  ensureLineVisible(error_line_ - 1);
}

// Fold levels from the braces: a line that opens more blocks than it closes
// heads a fold.  Braces in strings and comments are skipped by the styles.
void TextEditor::UpdateFolds() {
  const int count = lines();
  int level = 0;
  for (int line = 0; line < count; ++line) {
    const QByteArray bytes = text(line).toUtf8();
    const auto start = static_cast<long>(positionFromLineIndex(line, 0));
    int opened = 0, lowest = level;
    for (int i = 0; i < bytes.size(); ++i) {
      const char c = bytes[i];
      if (c != '{' && c != '}') continue;
      const auto style = SendScintilla(SCI_GETSTYLEAT, start + i);
      if (style == ScriptHighlighter::kString || style == ScriptHighlighter::kComment) continue;
      opened += c == '{' ? 1 : -1;
      lowest = std::min(lowest, level + opened);
    }
    int flags = SC_FOLDLEVELBASE + std::max(lowest, 0);
    if (level + opened > lowest) flags |= SC_FOLDLEVELHEADERFLAG;
    SendScintilla(SCI_SETFOLDLEVEL, line, flags);
    level = std::max(level + opened, 0);
  }
}

}  // namespace bl::ui
