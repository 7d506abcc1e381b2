#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QKeyEvent>
#include <cstdlib>

#include "app/commands.h"
#include "app/qt/qt_keys.h"
#include "app/qt/qt_registry.h"
#include "app/qt/qt_text.h"
#include "app/text_table.h"

namespace bl {
namespace {

TEST(QtKeys, EveryDefaultBindingRoundTripsThroughQt) {
  for (const Binding& b : DefaultBindings()) {
    uint32_t key = b.key & kKeyMask;
    QKeySequence seq = KeySequenceFromKeyCode(key);
    ASSERT_FALSE(seq.isEmpty()) << KeyCodeName(key);
    QKeyCombination combo = seq[0];
    EXPECT_EQ(KeyCodeFromQt(combo.key(), combo.keyboardModifiers()), key) << KeyCodeName(key);
  }
}

struct QtKeyRow {
  int key;
  Qt::KeyboardModifiers modifiers;
  uint32_t expected;
};

TEST(QtKeys, EventsBecomeVirtualKeyCodes) {
  const QtKeyRow rows[] = {
      {Qt::Key_Z, Qt::ControlModifier, Key(kKeyCtrl, 'Z')},
      {Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier, Key(kKeyCtrl | kKeyShift, 'Z')},
      {Qt::Key_Backspace, Qt::AltModifier, Key(kKeyAlt, vk::kBack)},
      {Qt::Key_F12, Qt::NoModifier, Key(0, 0x7B)},
      {Qt::Key_Left, Qt::AltModifier, Key(kKeyAlt, vk::kLeft)},
      {Qt::Key_Exclam, Qt::ShiftModifier | Qt::AltModifier, Key(kKeyShift | kKeyAlt, '1')},
      {Qt::Key_5, Qt::KeypadModifier, Key(0, 0x65)},
      {Qt::Key_Plus, Qt::KeypadModifier, Key(0, 0x6B)},
      {Qt::Key_Comma, Qt::ControlModifier, Key(kKeyCtrl, 0xBC)},
      {Qt::Key_Backtab, Qt::ShiftModifier, Key(kKeyShift, vk::kTab)},
      {Qt::Key_Shift, Qt::ShiftModifier, 0},
      {Qt::Key_Control, Qt::ControlModifier, 0},
  };
  for (const QtKeyRow& r : rows) {
    QKeyEvent event(QEvent::KeyPress, r.key, r.modifiers);
    EXPECT_EQ(KeyCodeFromEvent(event), r.expected) << std::hex << r.key;
  }
}

TEST(QtRegistry, ValuesLiveUnderByteloomHome) {
  const char* home = std::getenv("BYTELOOM_HOME");
  ASSERT_TRUE(home);
  QString file = QString::fromLocal8Bit(home) + "/Byteloom.conf";
  QFile::remove(file);
  {
    QtRegistry registry;
    registry.SetString(kRegLanguage, "German");
    WindowPlacement p{1, 2, 640, 480, false};
    WritePosition(registry, p);
    registry.SetU32(kRegStatusBar, 0);
    registry.SetU32("Panels/Version", 3);
    registry.Flush();
  }
  EXPECT_TRUE(QFile::exists(file));
  QtRegistry again;
  EXPECT_EQ(ReadLanguage(again), "German");
  auto p = ReadPosition(again);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->right, 640);
  EXPECT_FALSE(ReadStatusBar(again));
  EXPECT_EQ(again.GetU32("Panels/Version").value_or(0), 3u);
  EXPECT_FALSE(again.GetString("Missing"));
}

TEST(QtText, TextsAreQStrings) {
  ClearTexts();
  DefaultTexts().Define("mitem_Save", "Speichern \xE2\x82\xAC");
  EXPECT_EQ(QtTextOf("mitem_Save"), QString::fromUtf8("Speichern \xE2\x82\xAC"));
  EXPECT_EQ(QtTextOf("no_such_key"), QStringLiteral("[Not found]"));
  ClearTexts();
}

}  // namespace
}  // namespace bl
