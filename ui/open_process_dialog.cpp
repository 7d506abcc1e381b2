#include "ui/open_process_dialog.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/document_open.h"
#include "base/format.h"
#include "bridge/client.h"
#include "bytestore/document.h"
#include "bytestore/edit_buffer.h"
#include "bytestore/storage.h"
#include "ui/main_window.h"
#include "ui/ui_text.h"

namespace bl::ui {

std::string ProcessChoiceText(const platform::ProcessInfo& info) {
  const int pid = static_cast<int>(info.process_id);
  if (info.bits.empty()) return Format("%s [%d]", info.name.c_str(), pid);
  return Format(info.bits == "*32" ? "%s*32 [%d]" : "%s*64 [%d]", info.name.c_str(), pid);
}

std::vector<ProcessChoice> ListProcessChoices() {
  std::vector<ProcessChoice> choices;
  for (const platform::ProcessInfo& info : platform::ListProcesses()) {
    ProcessChoice choice;
    choice.process_id = info.process_id;
    choice.text = ProcessChoiceText(info);
    choice.can_open = bridge::CanOpenProcess(info.process_id);
    choices.push_back(std::move(choice));
  }
  return choices;
}

OpenProcessDialog::OpenProcessDialog(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("OpenProcessDialog"));
  setWindowTitle(UiText("title_Open_Process"));
  filter_ = new QLineEdit;
  auto* filter_label = new QLabel(UiText("lbl_oproc_Filter"));
  filter_label->setBuddy(filter_);
  list_ = new QListWidget;
  list_->setMinimumSize(360, 320);
  auto* list_label = new QLabel(UiText("lbl_oproc_Proc_List"));
  list_label->setBuddy(list_);
  auto* buttons = new QDialogButtonBox;
  QPushButton* refresh =
      buttons->addButton(UiText("btn_oproc_Refresh"), QDialogButtonBox::ResetRole);
  buttons->addButton(UiText("btn_OK"), QDialogButtonBox::AcceptRole);
  buttons->addButton(UiText("btn_Cancel"), QDialogButtonBox::RejectRole);
  connect(buttons, &QDialogButtonBox::accepted, this, &OpenProcessDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &OpenProcessDialog::reject);
  connect(refresh, &QPushButton::clicked, this, &OpenProcessDialog::Refresh);
  connect(filter_, &QLineEdit::textChanged, this, &OpenProcessDialog::ApplyFilter);
  connect(list_, &QListWidget::itemActivated, this, &OpenProcessDialog::accept);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(filter_label);
  layout->addWidget(filter_);
  layout->addWidget(list_label);
  layout->addWidget(list_);
  layout->addWidget(buttons);
  Refresh();
  filter_->setFocus();
}

void OpenProcessDialog::Refresh() {
  const uint32_t current =
      list_->currentItem() ? list_->currentItem()->data(Qt::UserRole).toUInt() : 0;
  choices_ = ListProcessChoices();
  list_->clear();
  for (const ProcessChoice& choice : choices_) {
    auto* item = new QListWidgetItem(QString::fromStdString(choice.text), list_);
    item->setData(Qt::UserRole, choice.process_id);
    if (!choice.can_open) {
      item->setFlags(item->flags() & ~Qt::ItemIsEnabled);
      item->setToolTip(UiText("lbl_oproc_No_Access"));
    }
    if (choice.process_id == current) list_->setCurrentItem(item);
  }
  ApplyFilter();
}

void OpenProcessDialog::ApplyFilter() {
  const QString text = filter_->text().trimmed();
  for (int i = 0; i < list_->count(); ++i) {
    QListWidgetItem* item = list_->item(i);
    item->setHidden(!text.isEmpty() && !item->text().contains(text, Qt::CaseInsensitive));
  }
}

void OpenProcessDialog::accept() {
  QListWidgetItem* item = list_->currentItem();
  if (!item || item->isHidden() || !(item->flags() & Qt::ItemIsEnabled)) {
    QApplication::beep();
    return;
  }
  const uint32_t pid = item->data(Qt::UserRole).toUInt();
  for (const ProcessChoice& choice : choices_) {
    if (choice.process_id == pid) chosen_ = choice;
  }
  QDialog::accept();
}

std::string ProcessWindowKey(uint32_t process_id) {
  return Format("/proc/%u/mem", process_id);
}

MdiChild* OpenProcessWindow(MainWindow& window, uint32_t process_id, const std::string& text) {
  return window.ActivateOrOpen(ProcessWindowKey(process_id), QString::fromStdString(text), [&] {
    OpenRequest request;
    request.kind = OpenKind::kProcess;
    request.process_id = process_id;
    request.label = text;
    request.editing = OpenEditing::kAlways;
    return OpenDocument(request).document;
  });
}

void RunOpenProcess(MainWindow& window) {
  Registry& registry = window.registry();
  bridge::Client::Instance().Start(bridge::SettingsFromValues(
      registry.GetU32(bridge::kRegMemgate), registry.GetU32(bridge::kRegMemgateAllTargets)));
  OpenProcessDialog dialog(window.window_widget());
  if (dialog.exec() != QDialog::Accepted) return;
  OpenProcessWindow(window, dialog.chosen().process_id, dialog.chosen().text);
}

}  // namespace bl::ui
