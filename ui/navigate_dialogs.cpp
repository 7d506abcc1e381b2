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

#include "app/app_state.h"
#include "hexview/hex_view_model.h"
#include "hexview/qt/byte_grid.h"
#include "ui/mdi_child.h"
#include "ui/search_session.h"
#include "ui/ui_text.h"
#include "ui/window_host.h"

namespace bl::ui {
namespace {

constexpr int kOffsetChars = 64;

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

GotoDialog::GotoDialog(QWidget* parent, uint64_t caret, uint64_t size,
                       const search::GotoChoices& choices, const QStringList& history)
    : QDialog(parent), caret_(caret), size_(size), choices_(choices) {
  setWindowTitle(UiText("title_goto_hex"));
  search::GotoChoices& c = choices_;
  offset_ = new QComboBox;
  offset_->setEditable(true);
  offset_->setInsertPolicy(QComboBox::NoInsert);
  offset_->addItems(history);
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
                          : search::GotoTarget(text.toStdString(), choices_, caret_, size_);
  if (!target) {
    QApplication::beep();
    offset_->setFocus();
    return;
  }
  target_ = *target;
  QDialog::accept();
}

SelectRangeDialog::SelectRangeDialog(QWidget* parent, uint64_t start, uint64_t end,
                                     search::NumberBase base)
    : QDialog(parent), base_choice_(base) {
  setWindowTitle(UiText("title_select_range"));
  range_.start = start;
  range_.end = end;
  QRadioButton* bases[2];
  auto* base_box = Radios(nullptr, {"btn_goto_Decimal", "btn_goto_Hex"}, &base_choice_, bases);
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

void RunGotoDialog(WindowHost& host, MdiChild& child) {
  hexview::HexViewModel& m = child.grid()->model();
  AppState& state = host.state();
  search::ToolSettings& record = ToolRecord(state);
  search::GotoChoices choices;
  choices.base = static_cast<search::NumberBase>(std::min<uint8_t>(record.goto_base, 1));
  choices.origin = static_cast<search::GotoOrigin>(std::min<uint8_t>(record.goto_origin, 2));
  choices.unit = static_cast<search::GotoUnit>(std::min<uint8_t>(record.goto_unit, 2));
  GotoDialog dialog(&child, m.caret() / 8, child.document().GetSize(), choices,
                    HistoryTexts(state, History::kGoto));
  const bool ok = dialog.exec() == QDialog::Accepted;
  // The radio buttons keep their choice even when the dialog is cancelled.
  record.goto_base = static_cast<uint8_t>(dialog.choices().base);
  record.goto_origin = static_cast<uint8_t>(dialog.choices().origin);
  record.goto_unit = static_cast<uint8_t>(dialog.choices().unit);
  if (!ok) return;
  AddHistory(state, History::kGoto, dialog.offset_field()->currentText().trimmed());
  const uint64_t target = std::min(dialog.target(), child.document().GetSize()) * 8;
  FindSession::Of(child).RecordJump(m.caret(), target);
  m.SetCaret(target);
}

void RunSelectRangeDialog(WindowHost& host, MdiChild& child) {
  hexview::HexViewModel& m = child.grid()->model();
  const uint64_t start = m.has_selection() ? m.selected_first_byte() : m.caret() / 8;
  const uint64_t end = m.has_selection() ? m.selected_end_byte() : start;
  search::ToolSettings& record = ToolRecord(host.state());
  SelectRangeDialog dialog(
      &child, start, end,
      static_cast<search::NumberBase>(std::min<uint8_t>(record.select_base, 1)));
  const bool ok = dialog.exec() == QDialog::Accepted;
  record.select_base = static_cast<uint8_t>(dialog.base());
  if (!ok) return;
  const auto s = dialog.range().ToSelection();
  const uint64_t size = child.document().GetSize();
  m.Select(std::min(s.low, size) * 8, std::min(s.high, size) * 8);
}

}  // namespace bl::ui
