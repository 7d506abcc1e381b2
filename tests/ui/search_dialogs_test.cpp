// The search tools' dialogs as a user fills them in, with Qt Test keys on
// real widgets under the offscreen platform.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QTest>
#include <cstdlib>

#include "app/app_state.h"
#include "ui/navigate_dialogs.h"

namespace bl::ui {
namespace {

QApplication* App() {
  static int argc = 1;
  static char name[] = "search_dialogs_test";
  static char* argv[] = {name, nullptr};
  static QApplication* app = [] {
    auto* a = new QApplication(argc, argv);
    LoadTexts(std::string(BYTELOOM_SOURCE_DIR) + "/resources", "");
    return a;
  }();
  return app;
}

// Writes an image of the dialog when BYTELOOM_SCREENSHOT names a folder.
void Shot(QWidget& w, const char* name) {
  if (const char* folder = std::getenv("BYTELOOM_SCREENSHOT")) {
    w.show();
    QApplication::processEvents();
    w.grab().save(QString::fromLocal8Bit(folder) + "/" + name + ".png");
  }
}

TEST(GotoDialog, UnitsOriginsAndRefusals) {
  App();
  struct Case {
    const char* text;
    int origin;  // 0 start, 1 caret, 2 end
    int unit;    // 0 byte, 1 KB, 2 MB
    bool accepted;
    uint64_t target;
  };
  const Case cases[] = {
      {"10", 0, 1, true, 10240}, {"5", 2, 0, true, 95}, {"200", 2, 0, true, 0},
      {"0x10", 1, 0, true, 23},  {"", 0, 0, false, 0},  {"12q", 0, 0, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    GotoDialog::choices() = {};
    GotoDialog dialog(nullptr, 7, 100);
    dialog.findChildren<QRadioButton*>()[2 + c.origin]->setChecked(true);
    dialog.findChildren<QRadioButton*>()[5 + c.unit]->setChecked(true);
    dialog.offset_field()->setCurrentText(QString::fromLatin1(c.text));
    dialog.accept();
    EXPECT_EQ(dialog.result() == QDialog::Accepted, c.accepted);
    if (c.accepted) {
      EXPECT_EQ(dialog.target(), c.target);
    }
  }
  // The offsets typed before come back, newest first.
  GotoDialog again(nullptr, 0, 100);
  ASSERT_GE(again.offset_field()->count(), 4);
  EXPECT_EQ(again.offset_field()->itemText(0), "0x10");
  Shot(again, "goto");
}

TEST(SelectRangeDialog, ThreeLinkedFields) {
  App();
  SelectRangeDialog dialog(nullptr, 0, 0);
  dialog.hex_button()->setChecked(true);
  dialog.start_field()->selectAll();
  QTest::keyClicks(dialog.start_field(), "100");
  dialog.size_field()->selectAll();
  QTest::keyClicks(dialog.size_field(), "10");
  EXPECT_EQ(dialog.end_field()->text(), "110");
  // A new start keeps the end; the size follows.
  dialog.start_field()->selectAll();
  QTest::keyClicks(dialog.start_field(), "108");
  EXPECT_EQ(dialog.end_field()->text(), "110");
  EXPECT_EQ(dialog.size_field()->text(), "8");
  dialog.accept();
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(dialog.range().start, 0x108u);
  EXPECT_EQ(dialog.range().end, 0x110u);
  Shot(dialog, "select_range");
}

}  // namespace
}  // namespace bl::ui
