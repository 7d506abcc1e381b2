#include "ui/script_host_window.h"

#include <QApplication>
#include <QFileDialog>
#include <QInputDialog>
#include <QMetaObject>
#include <QThread>

#include "app/app_paths.h"
#include "app/qt/qt_text.h"
#include "base/error.h"
#include "platform/dir.h"
#include "platform/file.h"
#include "platform/paths.h"
#include "ui/window_host.h"

namespace bl::ui {
namespace {

// The buttons of each MessageBox set (flags & 15) and the answers by button.
constexpr QMessageBox::StandardButtons kButtonSets[] = {
    QMessageBox::Ok,
    QMessageBox::Ok | QMessageBox::Cancel,
    QMessageBox::Abort | QMessageBox::Retry | QMessageBox::Ignore,
    QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel,
    QMessageBox::Yes | QMessageBox::No,
    QMessageBox::Retry | QMessageBox::Cancel,
};
constexpr struct {
  QMessageBox::StandardButton button;
  int32_t answer;
} kAnswers[] = {
    {QMessageBox::Ok, script::kAnswerOk},         {QMessageBox::Cancel, script::kAnswerCancel},
    {QMessageBox::Abort, script::kAnswerAbort},   {QMessageBox::Retry, script::kAnswerRetry},
    {QMessageBox::Ignore, script::kAnswerIgnore}, {QMessageBox::Yes, script::kAnswerYes},
    {QMessageBox::No, script::kAnswerNo},
};

QString Q(const std::string& text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

std::optional<std::string> FirstOf(const QStringList& chosen) {
  if (chosen.isEmpty()) return std::nullopt;
  return chosen.front().toStdString();
}

}  // namespace

void WindowScriptHost::OnUiThread(const std::function<void()>& fn) {
  QCoreApplication* app = QCoreApplication::instance();
  if (!app || QThread::currentThread() == app->thread()) {
    fn();
    return;
  }
  QMetaObject::invokeMethod(app, fn, Qt::BlockingQueuedConnection);
}

int32_t WindowScriptHost::MessageBox(const std::string& text, uint32_t flags) {
  const uint32_t set = flags & 0xF;
  if (set >= std::size(kButtonSets)) Raise("MessageBox: bad buttons %d", set);
  QMessageBox::StandardButton pressed = QMessageBox::Cancel;
  OnUiThread([&] { pressed = host_.Ask(Q(text), kButtonSets[set]); });
  for (const auto& a : kAnswers) {
    if (a.button == pressed) return a.answer;
  }
  return script::kAnswerCancel;  // the box was closed
}

std::optional<std::string> WindowScriptHost::GetInput(const std::string& prompt,
                                                      const std::string& initial) {
  std::optional<std::string> answer;
  OnUiThread([&] {
    if (input_hook) {
      answer = input_hook(prompt, initial);
      return;
    }
    bool ok = false;
    const QString text =
        QInputDialog::getText(host_.window_widget(), QtTextOf("title_script_Input"), Q(prompt),
                              QLineEdit::Normal, Q(initial), &ok);
    if (ok) answer = text.toStdString();
  });
  return answer;
}

void WindowScriptHost::ShowResult(const std::string& title, const std::string& text, uint32_t) {
  OnUiThread([&] { host_.Message(Q(text), Q(title)); });
}

std::optional<std::string> WindowScriptHost::GetOpenFileName(const std::string&) {
  std::optional<std::string> answer;
  OnUiThread([&] { answer = FirstOf(host_.AskFiles(false, QtTextOf("title_script_Open_File"))); });
  return answer;
}

std::optional<std::string> WindowScriptHost::GetSaveFileName(const std::string&) {
  std::optional<std::string> answer;
  OnUiThread([&] { answer = FirstOf(host_.AskFiles(true, QtTextOf("title_script_Save_File"))); });
  return answer;
}

std::optional<std::string> WindowScriptHost::BrowseForFolder(const std::string& title) {
  std::optional<std::string> answer;
  OnUiThread([&] {
    if (folder_hook) {
      answer = folder_hook(title);
      return;
    }
    const QString caption = title.empty() ? QtTextOf("title_script_Browse_Folder") : Q(title);
    const QString folder = QFileDialog::getExistingDirectory(host_.window_widget(), caption);
    if (!folder.isEmpty()) answer = folder.toStdString();
  });
  return answer;
}

std::string WindowScriptHost::AppName() {
  return QApplication::applicationName().isEmpty() ? std::string("Byteloom")
                                                   : QApplication::applicationName().toStdString();
}

int32_t WindowScriptHost::Run(const std::string& program, const std::vector<std::string>& arguments,
                              bool wait) {
  int status = 0, error = 0;
  if (!platform::StartProgram(program, arguments, wait, &status, &error)) {
    RaiseSystemError("Cannot run", program, platform::ErrorText(error));
    Raise("Cannot run \"%s\".", program.c_str());
  }
  return status;
}

bool WindowScriptHost::Open(const std::string& path) {
  bool opened = false;
  OnUiThread([&] { opened = host_.ShowDocument(path, true) != nullptr; });
  return opened;
}

void WindowScriptHost::ClearOutput() {
  if (clear_output) OnUiThread(clear_output);
}

std::string WindowScriptHost::AppPath() {
  return AppProgramFolder();
}

std::string WindowScriptHost::TempPath() {
  return platform::TempFolder();
}

}  // namespace bl::ui
