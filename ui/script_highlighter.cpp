#include "ui/script_highlighter.h"

#include <Qsci/qsciscintilla.h>

#include <QFontDatabase>

#include "script/lexer/lexer.h"

namespace bl::ui {
namespace {

bool IsWordStart(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || (c >= 0x80 && c <= 0xFD);
}
bool IsWordChar(unsigned char c) {
  return IsWordStart(c) || (c >= '0' && c <= '9');
}

QSet<QByteArray> Words(const QByteArray& list) {
  QSet<QByteArray> set;
  for (const QByteArray& w : list.split(' ')) {
    if (!w.isEmpty()) set.insert(w);
  }
  return set;
}

}  // namespace

ScriptHighlighter::ScriptHighlighter(QObject* parent, const QString& function_names, bool console)
    : QsciLexerCustom(parent),
      keywords_(Words(QByteArray(kScriptKeywordList))),
      functions_(Words(function_names.toUtf8())),
      console_(console) {}

QString ScriptHighlighter::description(int style) const {
  static const char* const kNames[] = {"Default", "Keyword",  "Number", "String",
                                       "Comment", "Function", "Result"};
  return style >= 0 && style < kStyleCount ? QString::fromLatin1(kNames[style]) : QString();
}

QColor ScriptHighlighter::defaultColor(int style) const {
  switch (style) {
    case kKeyword:
      return QColor(0x00, 0x33, 0x99);
    case kNumber:
      return QColor(0x09, 0x86, 0x58);
    case kString:
      return QColor(0xA3, 0x15, 0x15);
    case kComment:
      return QColor(0x6A, 0x73, 0x7D);
    case kFunction:
      return QColor(0x79, 0x5E, 0x26);
    case kResult:
      return QColor(0x5A, 0x32, 0xA3);
    default:
      return QColor(0x1F, 0x23, 0x28);
  }
}

QFont ScriptHighlighter::defaultFont(int style) const {
  QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  if (style == kKeyword || style == kResult) font.setBold(true);
  if (style == kComment) font.setItalic(true);
  return font;
}

ScriptHighlighter::Style ScriptHighlighter::StyleOfWord(const QByteArray& word) const {
  if (keywords_.contains(word)) return kKeyword;
  if (functions_.contains(word)) return kFunction;
  return kDefault;
}

// Styles from the start of the line that holds `start`.  Each line's state
// records whether a block comment is still open at its end, so that the
// next line carries on in it.
void ScriptHighlighter::styleText(int start, int end) {
  QsciScintilla* control = editor();
  if (!control) return;
  int line = 0, index = 0;
  control->lineIndexFromPosition(start, &line, &index);
  start = static_cast<int>(control->positionFromLineIndex(line, 0));
  if (end <= start) return;
  bool in_comment =
      line > 0 && control->SendScintilla(QsciScintillaBase::SCI_GETLINESTATE, line - 1) == 1;
  QByteArray text(end - start + 1, '\0');
  control->SendScintilla(QsciScintillaBase::SCI_GETTEXTRANGE, start, end, text.data());
  text.resize(end - start);
  startStyling(start);
  const int n = static_cast<int>(text.size());
  // Ends a block comment whose body starts at j: the index after "*/", or n.
  auto close_comment = [&text, n, &in_comment](int j) {
    for (; j + 1 < n; ++j) {
      if (text[j] == '*' && text[j + 1] == '/') {
        in_comment = false;
        return j + 2;
      }
    }
    in_comment = true;
    return n;
  };
  int i = 0;
  while (i < n) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    const unsigned char next = i + 1 < n ? static_cast<unsigned char>(text[i + 1]) : 0;
    const bool line_start = i == 0 || text[i - 1] == '\n';
    int j = i + 1;
    int style = kDefault;
    if (in_comment) {
      j = close_comment(i);
      style = kComment;
    } else if (console_ && line_start && text.mid(i, 3) == ">>>") {
      while (j < n && text[j] != '\n') ++j;
      style = kResult;
    } else if (c == '/' && next == '/') {
      while (j < n && text[j] != '\n') ++j;
      style = kComment;
    } else if (c == '/' && next == '*') {
      j = close_comment(i + 2);
      style = kComment;
    } else if (c == '"' || c == '\'') {
      while (j < n && text[j] != static_cast<char>(c) && text[j] != '\n') {
        if (text[j] == '\\' && j + 1 < n) ++j;
        ++j;
      }
      if (j < n && text[j] == static_cast<char>(c)) ++j;
      style = kString;
    } else if (c >= '0' && c <= '9') {
      while (j < n && (IsWordChar(static_cast<unsigned char>(text[j])) || text[j] == '.')) ++j;
      style = kNumber;
    } else if (IsWordStart(c)) {
      while (j < n && IsWordChar(static_cast<unsigned char>(text[j]))) ++j;
      style = StyleOfWord(text.mid(i, j - i));
    }
    // A comment running over line ends is styled line by line, so that every
    // line's state says whether it ends inside the comment.
    int k = i;
    while (k < j) {
      int line_end = k;
      while (line_end < j && text[line_end] != '\n') ++line_end;
      if (line_end < j) ++line_end;  // the line feed belongs to the run
      setStyling(line_end - k, style);
      if (line_end > 0 && text[line_end - 1] == '\n') {
        const bool open =
            style == kComment && (line_end < j || in_comment) && !(c == '/' && next == '/');
        control->SendScintilla(QsciScintillaBase::SCI_SETLINESTATE, line, open ? 1 : 0);
        ++line;
      }
      k = line_end;
    }
    i = j;
  }
  control->SendScintilla(QsciScintillaBase::SCI_SETLINESTATE, line, in_comment ? 1 : 0);
}

}  // namespace bl::ui
