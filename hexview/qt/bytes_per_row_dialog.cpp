#include "hexview/qt/bytes_per_row_dialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "hexview/qt/view_text.h"

namespace bl::ui {
namespace {

// A whole number that fits the record's 16-bit field; the view clamps it to 4..256.
bool WholeNumber(const QString& text, uint16_t* value) {
  bool ok = false;
  uint v = text.trimmed().toUInt(&ok, 10);
  if (!ok || v > 0xFFFF) return false;
  *value = static_cast<uint16_t>(v);
  return true;
}

}  // namespace

BytesPerRowDialog::BytesPerRowDialog(QWidget* parent, uint16_t without_binary, uint16_t with_binary)
    : QDialog(parent), without_(without_binary), with_(with_binary) {
  setWindowTitle(ViewText("title_Set_Bytes_per_row"));
  auto* form = new QFormLayout;
  without_field_ = new QLineEdit(QString::number(without_binary));
  with_field_ = new QLineEdit(QString::number(with_binary));
  form->addRow(ViewText("lbl_bpr_Bytes_per_Row"), without_field_);
  form->addRow(ViewText("lbl_bpr_Bytes_per_Row_bin"), with_field_);
  all_windows_ = new QCheckBox(ViewText("btn_bpr_Apply_to_all_windows"));
  auto* buttons = new QDialogButtonBox;
  buttons->addButton(ViewText("btn_OK"), QDialogButtonBox::AcceptRole);
  buttons->addButton(ViewText("btn_Cancel"), QDialogButtonBox::RejectRole);
  connect(buttons, &QDialogButtonBox::accepted, this, &BytesPerRowDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &BytesPerRowDialog::reject);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(all_windows_);
  layout->addWidget(buttons);
}

bool BytesPerRowDialog::all_windows() const {
  return all_windows_->isChecked();
}

void BytesPerRowDialog::accept() {
  // Both fields must hold whole numbers; the offending one gets the focus.
  uint16_t without = 0, with = 0;
  if (!WholeNumber(without_field_->text(), &without)) {
    QApplication::beep();
    without_field_->setFocus();
    without_field_->selectAll();
    return;
  }
  if (!WholeNumber(with_field_->text(), &with)) {
    QApplication::beep();
    with_field_->setFocus();
    with_field_->selectAll();
    return;
  }
  without_ = without;
  with_ = with;
  QDialog::accept();
}

}  // namespace bl::ui
