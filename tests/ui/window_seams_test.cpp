// The document window on its own, held by a small host instead of the main
// window, and the window command table against the menus.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QThread>
#include <filesystem>
#include <optional>
#include <thread>

#include "app/app_state.h"
#include "app/commands.h"
#include "app/qt/qt_text.h"
#include "app/registry.h"
#include "app/text_table.h"
#include "base/error.h"
#include "bytestore/data_cursor.h"
#include "bytestore/edit_buffer.h"
#include "hexview/document_editor.h"
#include "hexview/qt/byte_grid.h"
#include "tests/support/qt_app.h"
#include "ui/mdi_child.h"
#include "ui/script_host_window.h"
#include "ui/window_commands.h"
#include "ui/window_host.h"

namespace bl::ui {
namespace {

using Bytes = std::vector<uint8_t>;

QApplication* App() {
  return test::TestApp("window_seams_test");
}

// Records what the window asked; long jobs run at once.
class FakeHost : public WindowHost {
 public:
  FakeHost() {
    App();
    LoadTexts(std::string(BYTELOOM_SOURCE_DIR) + "/resources", "");
  }
  QWidget* window_widget() override { return nullptr; }
  AppState& state() override { return state_; }
  Registry& registry() override { return registry_; }
  QMessageBox::StandardButton Ask(const QString& text, QMessageBox::StandardButtons,
                                  const QString& = {}) override {
    questions << text;
    return QMessageBox::Cancel;
  }
  void Message(const QString& text, const QString& = {}) override { messages << text; }
  QStringList AskFiles(bool save, const QString& title, bool = false) override {
    file_titles << QString(save ? "save:" : "open:") + title;
    return {};
  }
  bool RunLong(const std::function<void()>& fn, Document*, std::string* message) override {
    ++long_jobs;
    return Guard(fn, message);
  }
  void ChildChanged(MdiChild*) override { ++changes; }
  void AddRecentFile(const std::string&) override {}
  MdiChild* ShowDocument(const std::string&, bool) override { return nullptr; }
  MdiChild* ActiveChild() const override { return nullptr; }
  QList<MdiChild*> Children() const override { return {}; }
  void RequestOnUiThread(const std::function<void()>& fn) override { fn(); }
  QAction* CommandAction(uint16_t) const override { return nullptr; }
  bool RunViewKey(uint32_t) override { return false; }
  void RebuildShortcuts() override {}
  hexview::ViewSettings ViewSettingsFor(bool popup) const override {
    return popup ? hexview::ViewSettings::PopupDefaults()
                 : hexview::ViewSettings::DocumentDefaults();
  }
  void StoreViewSettings(bool, const hexview::ViewSettings&, MdiChild*) override {}
  void ViewStyleChanged() override {}

  QStringList questions, messages, file_titles;
  int long_jobs = 0;
  int changes = 0;

 private:
  AppState state_;
  MemoryRegistry registry_;
};

struct Child {
  FakeHost host;
  std::unique_ptr<MdiChild> child;
  explicit Child(const Bytes& bytes) {
    DocumentRef d = CreateDocument(CreateUntitledStorage("Untitled 1"));
    EnableEditing(*d);
    ChangeNotice n;
    if (!bytes.empty()) InsertBytes(*d, 0, bytes.data(), static_cast<uint32_t>(bytes.size()), n);
    child = std::make_unique<MdiChild>(&host, std::move(d), std::string{}, "Untitled 1");
  }
  Bytes Content() {
    Bytes b(child->document().GetSize());
    if (!b.empty()) ReadBytes(child->document(), 0, b.data(), b.size());
    return b;
  }
};

TEST(WindowSeams, EveryCommandOfTheTableHasAMenuItemAndOneOwner) {
  for (const WindowCommand& c : WindowCommands()) {
    EXPECT_NE(CommandTextKey(c.number), nullptr) << c.number;
    EXPECT_EQ(FindWindowCommand(c.number), &c) << c.number;
  }
  EXPECT_EQ(FindWindowCommand(kCmdInsertOverwriteFile), nullptr);  // not built yet: stays disabled
}

TEST(WindowSeams, PastesGoToTheWorkerFromFourMebibytesOn) {
  struct Case {
    size_t size;
    int long_jobs;
  };
  for (const Case& c : {Case{16, 0}, Case{(size_t{4} << 20) - 1, 0}, Case{size_t{4} << 20, 1}}) {
    Child w({});
    w.child->grid()->model().SetInsertMode(true);
    ASSERT_TRUE(w.child->PutBytes(Bytes(c.size, 0x5A)));
    EXPECT_EQ(w.host.long_jobs, c.long_jobs) << c.size;
    EXPECT_EQ(w.child->document().GetSize(), c.size);
  }
}

// The window's copy and the view's own (its context menu) take one road: a
// selection the clipboard cannot take is said in words by both, and a cut
// of it deletes nothing.
TEST(WindowSeams, CopyTakesOneRoadFromTheWindowAndTheView) {
  const size_t size = (size_t{32} << 20) + 1;
  Child w({});
  const Bytes half(size / 2 + 1, 0x11);  // a single edit takes at most 32 MiB
  ChangeNotice n;
  InsertBytes(w.child->document(), 0, half.data(), static_cast<uint32_t>(half.size()), n);
  InsertBytes(w.child->document(), half.size(), half.data(),
              static_cast<uint32_t>(size - half.size()), n);
  w.child->grid()->model().ApplyChange(hexview::DocumentEditor::ToViewChange(n), false);
  w.child->grid()->model().SelectAll();
  w.child->CopySelection(false, true);
  ASSERT_EQ(w.host.messages.size(), 1);
  EXPECT_EQ(w.host.messages[0], QtTextOf("msg_Selection_Too_Large"));
  w.child->grid()->HandleCommand(kCmdCut);
  ASSERT_EQ(w.host.messages.size(), 2);
  EXPECT_EQ(w.host.messages[1], QtTextOf("msg_Selection_Too_Large"));
  EXPECT_EQ(w.child->document().GetSize(), size);
  // Within the limit both put the bytes on the clipboard.
  w.child->grid()->model().Select(0, 16);
  ASSERT_TRUE(w.child->grid()->Copy(false));
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(w.child->ReadSelection(&bytes));
  EXPECT_EQ(bytes, (Bytes{0x11, 0x11}));
}

TEST(WindowSeams, CommandsAskTheHost) {
  Child w({1, 2, 3, 4});
  // An untitled document asks where to save; cancelling writes nothing.
  EXPECT_FALSE(w.child->Save(SaveMode::kSave));
  ASSERT_EQ(w.host.file_titles.size(), 1);
  EXPECT_TRUE(w.host.file_titles[0].startsWith("save:"));
  // Cut puts the selection on the clipboard and takes it out of the document.
  w.child->grid()->model().Select(8, 24);
  ASSERT_TRUE(w.child->CanDeleteSelection());
  w.child->CopySelection(false, true);
  EXPECT_EQ(w.Content(), (Bytes{1, 4}));
  // Paste puts it back at the caret.
  w.child->grid()->model().SetInsertMode(true);
  w.child->grid()->model().SetCaret(8);
  w.child->Paste(false);
  EXPECT_EQ(w.Content(), (Bytes{1, 2, 3, 4}));
  EXPECT_GT(w.host.changes, 0);
  EXPECT_TRUE(w.host.messages.isEmpty());
}

// The scripts' interface table in the window: boxes and dialogs through the
// host, on the user-interface thread also when a worker asks.
TEST(WindowSeams, ScriptInterfaceGoesThroughTheHost) {
  FakeHost host;
  WindowScriptHost scripts(host);
  EXPECT_EQ(scripts.MessageBox("Go on?", script::kButtonsYesNo), script::kAnswerCancel);
  scripts.ShowResult("Sum", "42", 0);
  EXPECT_EQ(scripts.GetOpenFileName("*.ds"), std::nullopt);
  EXPECT_EQ(scripts.GetSaveFileName(""), std::nullopt);
  EXPECT_FALSE(scripts.Open("/nonexistent"));
  EXPECT_EQ(host.questions, QStringList{"Go on?"});
  EXPECT_EQ(host.messages, QStringList{"42"});
  EXPECT_EQ(host.file_titles, (QStringList{"open:Open File", "save:Save File As"}));
  int cleared = 0;
  scripts.clear_output = [&] { ++cleared; };
  scripts.input_hook = [&](const std::string& prompt, const std::string& initial) {
    EXPECT_EQ(QThread::currentThread(), QCoreApplication::instance()->thread());
    return std::optional<std::string>(prompt + "=" + initial);
  };
  std::optional<std::string> typed;
  std::thread worker([&] {
    typed = scripts.GetInput("n", "1");
    scripts.ClearOutput();
  });
  while (!typed || !cleared) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  worker.join();
  EXPECT_EQ(typed, "n=1");
  EXPECT_EQ(cleared, 1);
}

}  // namespace
}  // namespace bl::ui
