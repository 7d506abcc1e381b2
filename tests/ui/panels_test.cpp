// The side panels offscreen.  The calculator console: evaluation through Enter, the result
// formats, the history that cannot be edited, the multi-line flag and the
// recall of earlier inputs.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include "app/app_state.h"
#include "ui/calculator_panel.h"
#include "ui/type_converter_panel.h"

#include <QComboBox>
#include <QLineEdit>

namespace bl::ui {
namespace {

QApplication* App() {
  static int argc = 1;
  static char name[] = "calculator_panel_test";
  static char* argv[] = {name, nullptr};
  static QApplication* app = [] {
    auto* a = new QApplication(argc, argv);
    LoadTexts(std::string(BYTELOOM_SOURCE_DIR) + "/resources", "");
    return a;
  }();
  return app;
}

struct Console {
  Console() : panel((App(), nullptr), ScriptFolders{BYTELOOM_BINARY_DIR "/bin", {""}}) {
    panel.show();
    c = panel.console();
    c->setFocus();
  }
  void Type(const char* text) { QTest::keyClicks(c, QString::fromUtf8(text)); }
  void Key(Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QTest::keyClick(c, key, mods);
  }
  QString Text() const { return c->text(); }
  CalculatorPanel panel;
  CalculatorConsole* c;
};

TEST(CalculatorConsole, EnterEvaluatesAndAppendsTheResult) {
  Console t;
  t.Type("255");
  t.Key(Qt::Key_Return);
  EXPECT_EQ(t.Text(), "255\n>>> 255 (0xFF)\n");
  t.Type("sin(1)");
  t.Key(Qt::Key_Return);
  t.Type("1 / 0");
  t.Key(Qt::Key_Enter);
  t.Type("print \"hi\"; \"s\" + 1");
  t.Key(Qt::Key_Return);
  EXPECT_EQ(t.Text(),
            "255\n>>> 255 (0xFF)\n"
            "sin(1)\n>>> 0.8414709848078965\n"
            "1 / 0\n>>> Error at line 1\n>>> Divide by zero\n"
            "print \"hi\"; \"s\" + 1\nhi\n>>> s1\n");
  EXPECT_EQ(t.c->input_start(), t.c->length());
}

TEST(CalculatorConsole, EnterOnAnEmptyLineAppendsNothing) {
  Console t;
  t.Type("2");
  t.Key(Qt::Key_Return);
  const QString before = t.Text();
  t.Key(Qt::Key_Return);
  EXPECT_EQ(t.Text(), before + "\n");
  EXPECT_EQ(t.c->input_start(), t.c->length());
  t.Type("3");
  t.Key(Qt::Key_Return);
  EXPECT_EQ(t.Text(), before + "\n3\n>>> 3 (0x3)\n");
}

TEST(CalculatorConsole, TheHistoryCannotBeChanged) {
  Console t;
  t.Type("7");
  t.Key(Qt::Key_Return);
  const QString history = t.Text();
  // Backspace at the first character of the input is refused.
  t.Key(Qt::Key_Backspace);
  EXPECT_EQ(t.Text(), history);
  // Typing with the caret in the history goes to the end of the input.
  t.c->setCursorPosition(0, 0);
  t.Type("8");
  EXPECT_EQ(t.Text(), history + "8");
  // A selection that reaches into the history is neither deleted nor cut.
  t.c->setSelection(0, 0, t.c->lines() - 1, 1);
  t.Key(Qt::Key_Delete);
  t.Key(Qt::Key_Backspace);
  t.Key(Qt::Key_X, Qt::ControlModifier);
  EXPECT_EQ(t.Text(), history + "8");
  // Cursor keys move freely; the input still edits.
  t.Key(Qt::Key_End, Qt::ControlModifier);
  t.Key(Qt::Key_Backspace);
  t.Type("9");
  t.Key(Qt::Key_Return);
  EXPECT_EQ(t.Text(), history + "9\n>>> 9 (0x9)\n");
}

TEST(CalculatorConsole, MultiLineInputAndRecall) {
  Console t;
  t.Key(Qt::Key_Return, Qt::ShiftModifier);
  EXPECT_TRUE(t.panel.multi_line());
  t.Type("var a = 6;");
  t.Key(Qt::Key_Return);
  t.Type("a * 7");
  EXPECT_EQ(t.Text(), "var a = 6;\na * 7");
  t.Key(Qt::Key_Return, Qt::ControlModifier);
  EXPECT_EQ(t.Text(), "var a = 6;\na * 7\n>>> 42 (0x2A)\n");
  t.Key(Qt::Key_Return, Qt::ShiftModifier);
  EXPECT_FALSE(t.panel.multi_line());
  t.Type("1 + 1");
  t.Key(Qt::Key_Return);
  const QString shown = t.Text();
  t.Key(Qt::Key_Up);
  EXPECT_EQ(t.c->InputText(), "1 + 1");
  t.Key(Qt::Key_Up);
  EXPECT_EQ(t.c->InputText(), "var a = 6;\na * 7");
  t.Key(Qt::Key_Down);
  t.Key(Qt::Key_Down);
  EXPECT_EQ(t.c->InputText(), "");
  t.Type("5");
  t.Key(Qt::Key_Escape);
  EXPECT_EQ(t.Text(), shown);
}

TEST(TypeConverterPanel, ShowsTheTypedValueInEveryNotation) {
  App();
  TypeConverterPanel panel(nullptr);
  panel.width()->setCurrentIndex(panel.width()->findData(16u));
  QTest::keyClicks(panel.input(), "-2");
  EXPECT_EQ(panel.Shown(tools::Notation::kUnsignedDecimal), "65,534");
  EXPECT_EQ(panel.Shown(tools::Notation::kHexadecimal), "FFFE");
  EXPECT_EQ(panel.Shown(tools::Notation::kBytes), "FE FF");
  panel.order()->setCurrentIndex(1);
  EXPECT_EQ(panel.Shown(tools::Notation::kBytes), "FF FE");
  // A value that does not fit says so instead of showing a wrong one.
  panel.input()->setText("70000");
  EXPECT_EQ(panel.Shown(tools::Notation::kHexadecimal), "(invalid input)");
  panel.notation()->setCurrentIndex(static_cast<int>(tools::Notation::kFloat));
  panel.width()->setCurrentIndex(panel.width()->findData(32u));
  panel.input()->setText("1.5");
  EXPECT_EQ(panel.Shown(tools::Notation::kHexadecimal), "3FC0 0000");
  EXPECT_EQ(panel.Shown(tools::Notation::kDouble), "");
}

}  // namespace
}  // namespace bl::ui
