// A main window for one widget test, over a state folder of its own, shown
// offscreen, with its questions, messages and file dialogs answered by hooks
// instead of modal boxes.
#pragma once

#include <gtest/gtest.h>

#include <QMessageBox>
#include <QStringList>
#include <QTest>
#include <deque>
#include <filesystem>
#include <memory>
#include <string>

#include "app/app_state.h"
#include "app/registry.h"
#include "app/text_table.h"
#include "tests/support/qt_app.h"
#include "ui/main_window.h"

namespace bl::test {

struct WindowFixture {
  struct Options {
    const char* program;  // the test program's name (its QApplication's)
    const char* folder;   // the folder of its state folders, under the build folder
    int width, height;
    // The answer to a question when `answers` is empty.
    QMessageBox::StandardButton unanswered = QMessageBox::Cancel;
    // Questions are listed in `messages` (true) or in `questions`.
    bool questions_in_messages = false;
  };

  std::filesystem::path folder;
  AppState state;
  MemoryRegistry registry;
  std::unique_ptr<ui::MainWindow> window;
  std::deque<QMessageBox::StandardButton> answers;  // the next answers to questions
  QStringList questions;
  QStringList messages;
  std::deque<QStringList> files;  // the next answers of file dialogs

  explicit WindowFixture(const Options& o) {
    TestApp(o.program);
    folder = std::filesystem::path(BYTELOOM_BINARY_DIR) / o.folder /
             ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    LoadTexts(std::string(BYTELOOM_SOURCE_DIR) + "/resources", "");
    state.LoadState((folder / "state").string());
    window = std::make_unique<ui::MainWindow>(state, registry);
    QStringList* asked = o.questions_in_messages ? &messages : &questions;
    window->question_hook = [this, asked, unanswered = o.unanswered](const QString& text,
                                                                     QMessageBox::StandardButtons) {
      *asked << text;
      if (answers.empty()) return unanswered;
      QMessageBox::StandardButton b = answers.front();
      answers.pop_front();
      return b;
    };
    window->message_hook = [this](const QString& text) { messages << text; };
    window->file_hook = [this](bool, const QString&) {
      if (files.empty()) return QStringList{};
      QStringList f = files.front();
      files.pop_front();
      return f;
    };
    window->resize(o.width, o.height);
    window->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  }
  ~WindowFixture() {
    // Nothing is modified any more: close without questions.
    window->question_hook = [](const QString&, QMessageBox::StandardButtons) {
      return QMessageBox::No;
    };
    window.reset();
  }
  WindowFixture(const WindowFixture&) = delete;
  WindowFixture& operator=(const WindowFixture&) = delete;
};

}  // namespace bl::test
