#include "ui/navigate_dialogs.h"

#include <QApplication>
#include <QButtonGroup>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QRadioButton>
#include <QVBoxLayout>

#include "hexview/hex_view_model.h"
#include "ui/byte_grid.h"
#include "ui/mdi_child.h"
#include "ui/ui_text.h"

namespace bl::ui {
namespace {

constexpr int kOffsetHistory = 16;
constexpr int kOffsetChars = 64;

QStringList& OffsetHistory() {
  static QStringList history;
  return history;
}

QDialogButtonBox* OkCancel(QDialog* dialog) {
  auto* buttons = new QDialogButtonBox;
  buttons->addButton(UiText("btn_OK"), QDialogButtonBox::AcceptRole);
  buttons->addButton(UiText("btn_Cancel"), QDialogButtonBox::RejectRole);
  QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
  return buttons;
}

// A group of radio buttons, each storing its choice at once.
template <class Choice>
QGroupBox* Radios(const char* title, std::initializer_list<const char*> keys, Choice* choice,
                  QRadioButton** out) {
  auto* box = new QGroupBox(title ? UiText(title) : QString());
  auto* layout = new QVBoxLayout(box);
  int i = 0;
  for (const char* key : keys) {
    auto* button = new QRadioButton(UiText(key));
    button->setChecked(static_cast<int>(*choice) == i);
    QObject::connect(button, &QRadioButton::toggled, button, [choice, i](bool on) {
      if (on) *choice = static_cast<Choice>(i);
    });
    layout->addWidget(button);
    if (out) out[i] = button;
    ++i;
  }
  return box;
}

QString Number(uint64_t value, search::NumberBase base) {
  return base == search::NumberBase::kHex ? QString::number(value, 16).toUpper()
                                          : QString::number(value);
}

}  // namespace

search::GotoChoices& GotoDialog::choices() {
  static search::GotoChoices choices;
  return choices;
}

GotoDialog::GotoDialog(QWidget* parent, uint64_t caret, uint64_t size)
    : QDialog(parent), caret_(caret), size_(size) {
  setWindowTitle(UiText("title_goto_hex"));
  search::GotoChoices& c = choices();
  offset_ = new QComboBox;
  offset_->setEditable(true);
  offset_->addItems(OffsetHistory());
  offset_->setCurrentText(QString());
  offset_->lineEdit()->setMaxLength(kOffsetChars);
  offset_->setMinimumContentsLength(24);
  auto* form = new QFormLayout;
  form->addRow(UiText("lbl_goto_Offset"), offset_);
  QRadioButton* bases[2];
  auto* base_box = Radios(nullptr, {"btn_goto_Decimal", "btn_goto_Hex"}, &c.base, bases);
  hex_ = bases[1];
  auto* groups = new QHBoxLayout;
  groups->addWidget(base_box);
  groups->addWidget(
      Radios("btn_goto_Offset_Relative_to",
             {"btn_goto_Start_of_File", "btn_goto_Current_Position", "btn_goto_End_of_File"},
             &c.origin, origin_));
  groups->addWidget(
      Radios("btn_goto_Unit", {"btn_goto_Byte", "btn_goto_KB", "btn_goto_MB"}, &c.unit, unit_));
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addLayout(groups);
  layout->addWidget(OkCancel(this));
}

void GotoDialog::accept() {
  const QString text = offset_->currentText().trimmed();
  const auto target = text.isEmpty()
                          ? std::nullopt
                          : search::GotoTarget(text.toStdString(), choices(), caret_, size_);
  if (!target) {
    QApplication::beep();
    offset_->setFocus();
    return;
  }
  target_ = *target;
  QStringList& history = OffsetHistory();
  history.removeAll(text);
  history.prepend(text);
  while (history.size() > kOffsetHistory) history.removeLast();
  QDialog::accept();
}

SelectRangeDialog::SelectRangeDialog(QWidget* parent, uint64_t start, uint64_t end)
    : QDialog(parent) {
  setWindowTitle(UiText("title_select_range"));
  range_.start = start;
  range_.end = end;
  static search::NumberBase base_choice = search::NumberBase::kDecimal;
  QRadioButton* bases[2];
  auto* base_box = Radios(nullptr, {"btn_goto_Decimal", "btn_goto_Hex"}, &base_choice, bases);
  hex_ = bases[1];
  auto* form = new QFormLayout;
  const char* labels[] = {"lbl_sel_Start", "lbl_sel_End", "lbl_sel_Size"};
  for (int i = 0; i < 3; ++i) {
    fields_[i] = new QLineEdit;
    form->addRow(UiText(labels[i]), fields_[i]);
    connect(fields_[i], &QLineEdit::textEdited, this, [this, i] { Edited(i); });
  }
  connect(hex_, &QRadioButton::toggled, this, [this] { Show(-1); });
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(base_box);
  layout->addWidget(OkCancel(this));
  Show(-1);
}

search::NumberBase SelectRangeDialog::base() const {
  return hex_->isChecked() ? search::NumberBase::kHex : search::NumberBase::kDecimal;
}

void SelectRangeDialog::Show(int except) {
  updating_ = true;
  const uint64_t values[] = {range_.start, range_.end, range_.size()};
  for (int i = 0; i < 3; ++i) {
    if (i != except) fields_[i]->setText(Number(values[i], base()));
  }
  updating_ = false;
}

void SelectRangeDialog::Edited(int field) {
  if (updating_) return;
  const auto value = search::ReadNumber(fields_[field]->text().toStdString(), base());
  if (!value) return;  // the others wait for a number
  if (field == 0) range_.SetStart(*value);
  if (field == 1) range_.SetEnd(*value);
  if (field == 2) range_.SetSize(*value);
  Show(field);
}

void SelectRangeDialog::accept() {
  for (QLineEdit* f : fields_) {
    if (!search::ReadNumber(f->text().toStdString(), base())) {
      QApplication::beep();
      f->setFocus();
      f->selectAll();
      return;
    }
  }
  QDialog::accept();
}

void RunGotoDialog(MdiChild& child) {
  hexview::HexViewModel& m = child.grid()->model();
  GotoDialog dialog(&child, m.caret() / 8, child.document().GetSize());
  if (dialog.exec() != QDialog::Accepted) return;
  const uint64_t size = child.document().GetSize();
  m.SetCaret(std::min(dialog.target(), size) * 8);
}

void RunSelectRangeDialog(MdiChild& child) {
  hexview::HexViewModel& m = child.grid()->model();
  const uint64_t start = m.has_selection() ? m.selected_first_byte() : m.caret() / 8;
  const uint64_t end = m.has_selection() ? m.selected_end_byte() : start;
  SelectRangeDialog dialog(&child, start, end);
  if (dialog.exec() != QDialog::Accepted) return;
  const auto s = dialog.range().ToSelection();
  const uint64_t size = child.document().GetSize();
  m.Select(std::min(s.low, size) * 8, std::min(s.high, size) * 8);
}

}  // namespace bl::ui
