#include "ui/open_disk_dialog.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "app/document_open.h"
#include "app/qt/qt_text.h"
#include "bytestore/document.h"
#include "bytestore/edit_buffer.h"
#include "platform/blockdev.h"
#include "platform/file.h"
#include "ui/main_window.h"
#include "ui/ui_text.h"

namespace bl::ui {

std::vector<DiskChoice> ListDiskChoices(const DiskTextLookup& text) {
  std::vector<DiskChoice> choices;
  const DiskList disks = ListDisks();
  auto add = [&](uint16_t id) {
    DiskChoice choice;
    choice.disk_id = id;
    choice.path = DiskDevicePath(id);
    choice.text = DiskDisplayName(id, text);
    if (choice.path.empty()) return;
    if (choice.text.empty()) {
      choice.text = text ? text(IsPhysicalDiskId(id) ? "lbl_Physical_Disk" : "lbl_Logical_Disk")
                         : choice.path;
    }
    int error = 0;
    platform::FileHandle reader = platform::OpenFile(choice.path, false, &error);
    platform::FileInfo info;
    choice.can_read = reader.valid();
    if (reader.valid() && platform::StatFile(reader.get(), &info, &error)) choice.size = info.size;
    platform::FileHandle writer = platform::OpenFile(choice.path, true, &error);
    choice.can_write = writer.valid() && !platform::BlockDeviceReadOnly(writer.get());
    choices.push_back(std::move(choice));
  };
  for (uint16_t n = 0; n < 32; ++n) {
    if (disks.logical_mask & (uint32_t{1} << n)) add(static_cast<uint16_t>(kLogicalDiskBase + n));
  }
  for (uint16_t n = 0; n < 32; ++n) {
    if (disks.physical_mask & (uint32_t{1} << n)) {
      add(static_cast<uint16_t>(kPhysicalDiskBase + n));
    }
  }
  return choices;
}

OpenDiskDialog::OpenDiskDialog(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("OpenDiskDialog"));
  setWindowTitle(UiText("title_Open_Disk"));
  list_ = new QTreeWidget;
  list_->setRootIsDecorated(false);
  list_->setHeaderLabels({UiText("lbl_odisk_Name"), UiText("lbl_odisk_Device"),
                          UiText("lbl_odisk_Size"), UiText("lbl_odisk_Access")});
  list_->setMinimumSize(480, 280);
  auto* label = new QLabel(UiText("lbl_odisk_Disk_List"));
  label->setBuddy(list_);
  auto* buttons = new QDialogButtonBox;
  QPushButton* refresh =
      buttons->addButton(UiText("btn_odisk_Refresh"), QDialogButtonBox::ResetRole);
  buttons->addButton(UiText("btn_OK"), QDialogButtonBox::AcceptRole);
  buttons->addButton(UiText("btn_Cancel"), QDialogButtonBox::RejectRole);
  connect(buttons, &QDialogButtonBox::accepted, this, &OpenDiskDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &OpenDiskDialog::reject);
  connect(refresh, &QPushButton::clicked, this, &OpenDiskDialog::Refresh);
  connect(list_, &QTreeWidget::itemActivated, this, &OpenDiskDialog::accept);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(label);
  layout->addWidget(list_);
  layout->addWidget(buttons);
  Refresh();
}

void OpenDiskDialog::Refresh() {
  choices_ = ListDiskChoices([](const char* key) { return QtTextOf(key).toStdString(); });
  list_->clear();
  const QLocale locale;
  for (size_t i = 0; i < choices_.size(); ++i) {
    const DiskChoice& choice = choices_[i];
    const char* access = choice.can_write  ? "lbl_odisk_Read_Write"
                         : choice.can_read ? "lbl_odisk_Read_Only"
                                           : "lbl_odisk_No_Access";
    auto* item = new QTreeWidgetItem(
        list_, {QString::fromStdString(choice.text), QString::fromStdString(choice.path),
                locale.toString(static_cast<qulonglong>(choice.size)), UiText(access)});
    item->setData(0, Qt::UserRole, static_cast<qulonglong>(i));
    item->setTextAlignment(2, Qt::AlignRight | Qt::AlignVCenter);
    if (!choice.can_read) item->setFlags(item->flags() & ~Qt::ItemIsEnabled);
  }
  for (int c = 0; c < 4; ++c) list_->resizeColumnToContents(c);
}

void OpenDiskDialog::accept() {
  QTreeWidgetItem* item = list_->currentItem();
  if (!item || !(item->flags() & Qt::ItemIsEnabled)) {
    QApplication::beep();
    return;
  }
  chosen_ = choices_[static_cast<size_t>(item->data(0, Qt::UserRole).toULongLong())];
  QDialog::accept();
}

MdiChild* OpenDiskWindow(MainWindow& window, const DiskChoice& disk) {
  return window.ActivateOrOpen(disk.path, QString::fromStdString(disk.text), [&] {
    // A disk that refuses writing opens read-only only when the user agrees.
    OpenRequest request = OpenRequest::File(disk.path, disk.can_write);
    request.kind = OpenKind::kDisk;
    OpenedDocument opened = OpenDocument(request);
    if (opened.read_only &&
        window.Ask(UiText("msg_odisk_Open_Read_Only").arg(QString::fromStdString(disk.text)),
                   QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes) {
      return DocumentRef();
    }
    return opened.document;
  });
}

void RunOpenDisk(MainWindow& window) {
  OpenDiskDialog dialog(window.window_widget());
  if (dialog.exec() != QDialog::Accepted) return;
  OpenDiskWindow(window, dialog.chosen());
}

}  // namespace bl::ui
