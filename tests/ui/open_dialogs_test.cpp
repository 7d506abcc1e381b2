// Open Disk and Open Process: the dialogs offscreen over the real process
// list (with a child process of the test's) and the real disk list (with
// loop devices, where the machine allows them), and the windows they open.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QTest>
#include <QTreeWidget>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/app_state.h"
#include "app/registry.h"
#include "app/text_table.h"
#include "bridge/client.h"
#include "bytestore/data_cursor.h"
#include "bytestore/document.h"
#include "platform/process.h"
#include "tests/support/qt_app.h"
#include "tests/ui/window_fixture.h"
#include "ui/main_window.h"
#include "ui/mdi_child.h"
#include "ui/open_disk_dialog.h"
#include "ui/open_process_dialog.h"

namespace bl::ui {
namespace {

namespace fs = std::filesystem;

struct Window : test::WindowFixture {
  Window() : WindowFixture({"open_dialogs_test", "tests-ui-open", 900, 600}) {}
};

struct Child {
  platform::ChildProcess process;
  uint64_t base = 0;
  Child() {
    int error = 0;
    process = platform::SpawnChild({BYTELOOM_BINARY_DIR "/bin/bridge_child", "2"}, &error);
    std::string line, word;
    if (process.ReadLine(&line)) std::istringstream(line) >> word >> std::hex >> base;
  }
};

QListWidgetItem* ItemOf(QListWidget* list, const QString& text) {
  const auto items = list->findItems(text, Qt::MatchExactly);
  return items.isEmpty() ? nullptr : items.front();
}

TEST(OpenProcessDialogTest, ListsFiltersAndRefreshes) {
  Window w;
  Child child;
  ASSERT_NE(child.base, 0u);
  OpenProcessDialog dialog(w.window.get());
  EXPECT_EQ(dialog.windowTitle(), "Open Process");
  const QString text = QString("bridge_child*64 [%1]").arg(child.process.pid());
  QListWidgetItem* item = ItemOf(dialog.list(), text);
  ASSERT_NE(item, nullptr);
  EXPECT_TRUE(item->flags() & Qt::ItemIsEnabled);

  dialog.show();
  QTest::keyClicks(dialog.filter(), QString::number(child.process.pid()));
  int shown = 0;
  for (int i = 0; i < dialog.list()->count(); ++i) shown += !dialog.list()->item(i)->isHidden();
  EXPECT_GE(shown, 1);
  EXPECT_FALSE(item->isHidden());
  EXPECT_TRUE(ItemOf(dialog.list(), QString("systemd*64 [1]")) == nullptr ||
              ItemOf(dialog.list(), QString("systemd*64 [1]"))->isHidden());
  dialog.grab().save(QString::fromStdString((w.folder / "open_process.png").string()));

  // A process started later shows after a refresh; an ended one goes.
  Child later;
  const QString later_text = QString("bridge_child*64 [%1]").arg(later.process.pid());
  EXPECT_EQ(ItemOf(dialog.list(), later_text), nullptr);
  dialog.filter()->clear();
  dialog.Refresh();
  EXPECT_NE(ItemOf(dialog.list(), later_text), nullptr);
  later.process.Kill();
  dialog.Refresh();
  EXPECT_EQ(ItemOf(dialog.list(), later_text), nullptr);

  dialog.list()->setCurrentItem(ItemOf(dialog.list(), text));
  dialog.accept();
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(dialog.chosen().process_id, child.process.pid());
}

TEST(OpenProcessDialogTest, AnOpenProcessIsActivated) {
  Window w;
  Child child;
  ASSERT_NE(child.base, 0u);
  // Through the bridge, as the settings can ask for every target.
  w.registry.SetU32(bridge::kRegMemgate, 2);
  w.registry.SetU32(bridge::kRegMemgateAllTargets, 1);
  bridge::ClientSettings settings = bridge::SettingsFromValues(
      w.registry.GetU32(bridge::kRegMemgate), w.registry.GetU32(bridge::kRegMemgateAllTargets));
  EXPECT_EQ(settings.mode, bridge::StartMode::kAlways);
  ASSERT_TRUE(bridge::Client::Instance().Start(settings));
  MdiChild* first = OpenProcessWindow(*w.window, child.process.pid(), "bridge_child");
  ASSERT_NE(first, nullptr);
  MdiChild* other = w.window->NewDocument();
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(w.window->ActiveChild(), other);
  EXPECT_EQ(OpenProcessWindow(*w.window, child.process.pid(), "bridge_child"), first);
  EXPECT_EQ(w.window->ActiveChild(), first);
  EXPECT_EQ(w.window->Children().size(), 2);
  uint8_t bytes[4] = {};
  ReadBytes(first->document(), child.base + 1, bytes, 4);
  EXPECT_EQ(bytes[0], 1);
  EXPECT_EQ(bytes[3], 4);
  // A process that is gone is a message, not a window.
  EXPECT_EQ(OpenProcessWindow(*w.window, 0x3FFFFFF0, "gone"), nullptr);
  EXPECT_EQ(w.messages.size(), 1);
  bridge::Client::Instance().Stop();
}

// Needs root: loop devices over small files, one of them read-only.
TEST(OpenDiskDialogTest, ListsAndOpensLoopDevices) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root (to set up loop devices)";
  Window w;
  const fs::path image = w.folder / "disk.img";
  {
    std::ofstream out(image, std::ios::binary);
    std::string bytes(1 << 20, '\0');
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i % 253);
    out << bytes;
  }
  auto attach = [&](const char* flags) {
    const fs::path name = w.folder / "loop.txt";
    const std::string command = std::string("losetup ") + flags + " -f --show " + image.string() +
                                " > " + name.string() + " 2>/dev/null";
    if (std::system(command.c_str()) != 0) return std::string();
    std::ifstream in(name);
    std::string device;
    in >> device;
    return device;
  };
  const std::string writable = attach("");
  if (writable.empty()) GTEST_SKIP() << "this machine gives no loop devices";
  const std::string read_only = attach("-r");
  struct Detach {
    std::vector<std::string> devices;
    ~Detach() {
      for (const std::string& d : devices) {
        if (!d.empty()) std::system(("losetup -d " + d).c_str());
      }
    }
  } detach{{writable, read_only}};
  ASSERT_FALSE(read_only.empty());

  OpenDiskDialog dialog(w.window.get());
  EXPECT_EQ(dialog.windowTitle(), "Open Disk");
  dialog.show();
  dialog.grab().save(QString::fromStdString((w.folder / "open_disk.png").string()));
  std::map<std::string, QTreeWidgetItem*> rows;
  for (int i = 0; i < dialog.list()->topLevelItemCount(); ++i) {
    QTreeWidgetItem* item = dialog.list()->topLevelItem(i);
    rows[item->text(1).toStdString()] = item;
  }
  ASSERT_TRUE(rows.count(writable)) << writable;
  ASSERT_TRUE(rows.count(read_only));
  EXPECT_EQ(rows[writable]->text(2), QLocale().toString(1 << 20));
  EXPECT_EQ(rows[writable]->text(3), "Read-write");
  EXPECT_EQ(rows[read_only]->text(3), "Read-only");
  EXPECT_TRUE(rows[writable]->text(0).startsWith("Physical Disk"));

  std::vector<DiskChoice> choices = ListDiskChoices(nullptr);
  auto choice = [&](const std::string& path) {
    for (const DiskChoice& c : choices) {
      if (c.path == path) return c;
    }
    return DiskChoice();
  };
  MdiChild* disk = OpenDiskWindow(*w.window, choice(writable));
  ASSERT_NE(disk, nullptr);
  EXPECT_FALSE(disk->document().IsReadOnly());
  EXPECT_EQ(disk->document().GetSize(), 1u << 20);
  uint8_t byte = 0;
  ReadBytes(disk->document(), 300, &byte, 1);
  EXPECT_EQ(byte, 300 % 253);
  EXPECT_EQ(OpenDiskWindow(*w.window, choice(writable)), disk);
  EXPECT_TRUE(w.questions.isEmpty());

  // The write open is refused: a read-only open is offered.
  w.answers = {QMessageBox::No};
  EXPECT_EQ(OpenDiskWindow(*w.window, choice(read_only)), nullptr);
  ASSERT_EQ(w.questions.size(), 1);
  EXPECT_TRUE(w.questions.front().contains("cannot be opened for writing"));
  w.answers = {QMessageBox::Yes};
  MdiChild* shown = OpenDiskWindow(*w.window, choice(read_only));
  ASSERT_NE(shown, nullptr);
  EXPECT_TRUE(shown->document().IsReadOnly());
  EXPECT_EQ(w.window->Children().size(), 2);
}

}  // namespace
}  // namespace bl::ui
