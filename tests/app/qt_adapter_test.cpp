#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QTimer>
#include <cstdlib>
#include <thread>
#include <vector>

#include "app/commands.h"
#include "app/qt/qt_keys.h"
#include "app/qt/qt_registry.h"
#include "app/qt/qt_text.h"
#include "app/qt/qt_worker_events.h"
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

// The worker over Qt's own event loop.
class QtUi : public QtWorkerEvents {
 public:
  void SetBusy(bool, int) override {}
  std::unique_ptr<ProgressDisplay> ShowProgress(int, bool, std::function<void()>) override {
    ++shown;
    return nullptr;
  }
  void ShowError(const std::string& message) override { errors.push_back(message); }
  int shown = 0;
  std::vector<std::string> errors;
};

QCoreApplication& App() {
  static int argc = 1;
  static char name[] = "app_qt_tests";
  static char* argv[] = {name, nullptr};
  static QCoreApplication app(argc, argv);
  return app;
}

TEST(QtWorker, RequestsRunOnTheQtThreadAndEventsKeepFlowing) {
  App();
  QtUi ui;
  Worker worker(&ui);
  int timer_ticks = 0;
  QTimer ticker;
  QObject::connect(&ticker, &QTimer::timeout, [&] { ++timer_ticks; });
  ticker.start(10);
  std::vector<int> done;
  std::thread::id ui_thread = std::this_thread::get_id();
  bool on_ui = true;
  JobResult r = worker.RunJob(
      [&] {
        for (int i = 0; i < 2000; ++i) {
          worker.RequestOnUiThread([&, i] {
            on_ui = on_ui && std::this_thread::get_id() == ui_thread;
            done.push_back(i);
          });
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
      },
      nullptr);
  EXPECT_TRUE(r.ok) << r.message;
  EXPECT_TRUE(on_ui);
  ASSERT_EQ(done.size(), 2000u);
  for (int i = 0; i < 2000; ++i) ASSERT_EQ(done[i], i);
  EXPECT_GE(timer_ticks, 5);  // the event loop ran while the job worked
  EXPECT_EQ(ui.shown, 0);
}

TEST(QtWorker, ShortJobEndsWithoutWaitingForTheTimeLimit) {
  App();
  QtUi ui;
  Worker worker(&ui);
  QElapsedTimer clock;
  clock.start();
  for (int i = 0; i < 50; ++i) ASSERT_TRUE(worker.RunJob([] {}, nullptr).ok);
  // Each wake-up ends the wait at once, far below 50 x 100 ms.
  EXPECT_LT(clock.elapsed(), 2500);
  worker.Shutdown();
}

}  // namespace
}  // namespace bl
