// Colouring of the structure-script language for QScintilla controls: the
// script editor and the calculator console.  Keywords, numbers, strings,
// comments, known function names (the built-ins, or the console's
// mathematical functions) and, in the console, the result lines.
#pragma once

#include <Qsci/qscilexercustom.h>

#include <QSet>
#include <QString>

namespace bl::ui {

class ScriptHighlighter : public QsciLexerCustom {
  Q_OBJECT

 public:
  enum Style {
    kDefault = 0,
    kKeyword,
    kNumber,
    kString,
    kComment,
    kFunction,
    kResult,  // console lines that start with ">>>"
    kStyleCount
  };

  // function_names: space-separated names coloured as functions.
  // console: lines starting with ">>>" are results.
  ScriptHighlighter(QObject* parent, const QString& function_names, bool console);

  const char* language() const override { return "Byteloom script"; }
  QString description(int style) const override;
  QColor defaultColor(int style) const override;
  QFont defaultFont(int style) const override;
  void styleText(int start, int end) override;

  // The style a word would get (tests use it).
  Style StyleOfWord(const QByteArray& word) const;

 private:
  QSet<QByteArray> keywords_;
  QSet<QByteArray> functions_;
  bool console_;
};

}  // namespace bl::ui
