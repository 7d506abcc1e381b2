#include "ui/file_tool_dialogs.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "base/error.h"
#include "base/format.h"
#include "ui/ui_text.h"
#include "ui/window_host.h"

namespace bl::ui {
namespace {

QDialogButtonBox* OkCancel(QDialog* dialog, const char* ok_key = "btn_OK") {
  auto* buttons = new QDialogButtonBox;
  buttons->addButton(UiText(ok_key), QDialogButtonBox::AcceptRole);
  buttons->addButton(UiText("btn_Cancel"), QDialogButtonBox::RejectRole);
  QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
  return buttons;
}

// Shows a message of the text table and focuses the field again.
void Refuse(WindowHost* host, const QString& text, QWidget* field) {
  host->Message(text);
  if (!field) return;
  field->setFocus();
  if (auto* line = qobject_cast<QLineEdit*>(field)) line->selectAll();
  if (auto* combo = qobject_cast<QComboBox*>(field); combo && combo->lineEdit()) {
    combo->lineEdit()->selectAll();
  }
}

QComboBox* HistoryCombo(const QStringList& entries, const QString& current = {}) {
  auto* combo = new QComboBox;
  combo->setEditable(true);
  combo->setInsertPolicy(QComboBox::NoInsert);
  combo->addItems(entries);
  combo->setCurrentText(current.isEmpty() && !entries.isEmpty() ? entries.front() : current);
  return combo;
}

// A whole number in decimal digits, or nothing.
std::optional<uint64_t> WholeNumber(const QString& text) {
  const QString t = text.trimmed();
  if (t.isEmpty()) return std::nullopt;
  uint64_t value = 0;
  for (QChar c : t) {
    if (c < '0' || c > '9') return std::nullopt;
    if (value > (UINT64_MAX - 9) / 10) return std::nullopt;
    value = value * 10 + static_cast<uint64_t>(c.unicode() - '0');
  }
  return value;
}

// Up to 8 hex digits, or nothing.
std::optional<uint32_t> Hex32(const QString& text) {
  bool ok = false;
  const QString t = text.trimmed();
  if (t.isEmpty() || t.size() > 8) return std::nullopt;
  uint value = t.toUInt(&ok, 16);
  if (!ok) return std::nullopt;
  return static_cast<uint32_t>(value);
}

QString HexText(uint32_t value, uint32_t width) {
  return QString::number(value, 16).toUpper().rightJustified(static_cast<int>(width / 4), '0');
}

QPushButton* Browse(const char* key) {
  auto* button = new QPushButton(UiText(key));
  button->setAutoDefault(false);
  return button;
}

}  // namespace

bool AllowOverwrite(WindowHost* host, const std::vector<std::string>& paths) {
  std::vector<std::string> existing = split::ExistingFiles(paths);
  if (existing.empty()) return true;
  QString text =
      QString::fromStdString(Format(UiText("msg_Overwrite_Files").toUtf8().constData(),
                                    static_cast<int>(existing.size()), existing.front().c_str()));
  return host->Ask(text, QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

// --- compare

CompareDialog::CompareDialog(WindowHost* host, const QStringList& names, const QStringList& history,
                             const compare::CompareSettings& settings)
    : QDialog(host->window_widget()), host_(host), settings_(settings) {
  setWindowTitle(UiText("title_compare_files"));
  QStringList choices = names;
  for (const QString& h : history) {
    if (!choices.contains(h)) choices.append(h);
  }
  first_ = HistoryCombo(choices, names.value(0));
  second_ = HistoryCombo(choices, names.value(1, names.value(0)));
  bytes_ = new QRadioButton(UiText("btn_cmp_Compare_byte_by_byte"));
  blocks_ = new QRadioButton(UiText("btn_cmp_Compare_by_blocks"));
  (settings.byte_by_byte ? bytes_ : blocks_)->setChecked(true);
  buffer_ = new QLineEdit(QString::number(settings.buffer));
  min_ = new QLineEdit(QString::number(settings.min_match));
  auto* form = new QFormLayout;
  form->addRow(UiText("lbl_cmp_File_1"), first_);
  form->addRow(UiText("lbl_cmp_File_2"), second_);
  form->addRow(bytes_);
  form->addRow(blocks_);
  form->addRow(UiText("lbl_cmp_Look_ahead_buffer_size"), buffer_);
  form->addRow(UiText("lbl_cmp_Minimal_match_bytes"), min_);
  connect(bytes_, &QRadioButton::toggled, this, [this] { ModeChanged(); });
  ModeChanged();
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(OkCancel(this, "btn_cmp_Compare"));
  first_->setMinimumWidth(360);
}

void CompareDialog::ModeChanged() {
  buffer_->setEnabled(blocks_->isChecked());
  min_->setEnabled(blocks_->isChecked());
}

QString CompareDialog::first() const {
  return first_->currentText().trimmed();
}
QString CompareDialog::second() const {
  return second_->currentText().trimmed();
}

void CompareDialog::accept() {
  compare::CompareSettings s = settings_;
  s.byte_by_byte = bytes_->isChecked();
  if (!s.byte_by_byte) {
    auto buffer = WholeNumber(buffer_->text());
    if (!buffer || *buffer < compare::kMinBuffer || *buffer > compare::kMaxBuffer) {
      Refuse(host_,
             QString::fromStdString(Format(UiText("msg_Buffer_Range").toUtf8().constData(),
                                           compare::kMinBuffer, compare::kMaxBuffer)),
             buffer_);
      return;
    }
    auto min = WholeNumber(min_->text());
    if (!min || *min > compare::kMaxMinMatch) {
      Refuse(host_, UiText("msg_Minimal_Match_Bytes"), min_);
      return;
    }
    s.buffer = static_cast<uint32_t>(*buffer);
    s.min_match = static_cast<uint32_t>(*min);
  }
  settings_ = s;
  QDialog::accept();
}

// --- custom CRC

CrcDialog::CrcDialog(WindowHost* host, uint32_t width, const checksum::CustomCrc& crc)
    : QDialog(host->window_widget()), host_(host), width_(width), crc_(crc) {
  setWindowTitle(
      QString::fromStdString(Format(UiText("title_custom_crc").toUtf8().constData(), width)));
  auto* form = new QFormLayout;
  const char* keys[3] = {"lbl_crc_Polynomial_hex", "lbl_crc_Initial_Value_hex",
                         "lbl_crc_Output_XOR_hex"};
  for (int i = 0; i < 3; ++i) {
    fields_[i] = new QLineEdit;
    fields_[i]->setMaxLength(8);
    form->addRow(UiText(keys[i]), fields_[i]);
  }
  reflect_in_ = new QCheckBox(UiText("lbl_crc_Reflection_In"));
  reflect_out_ = new QCheckBox(UiText("lbl_crc_Reflection_Out"));
  form->addRow(reflect_in_);
  form->addRow(reflect_out_);
  auto* buttons = OkCancel(this);
  QPushButton* reset = buttons->addButton(UiText("btn_crc_Reset"), QDialogButtonBox::ResetRole);
  connect(reset, &QPushButton::clicked, this, [this] {
    Show(width_ == 16 ? checksum::CustomCrcSettings::Default16()
                      : checksum::CustomCrcSettings::Default32());
  });
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(buttons);
  Show(crc);
}

void CrcDialog::Show(const checksum::CustomCrc& crc) {
  fields_[0]->setText(HexText(crc.polynomial, width_));
  fields_[1]->setText(HexText(crc.init, width_));
  fields_[2]->setText(HexText(crc.xor_out, width_));
  reflect_in_->setChecked(crc.reflect_in != 0);
  reflect_out_->setChecked(crc.reflect_out != 0);
}

void CrcDialog::accept() {
  uint32_t values[3];
  for (int i = 0; i < 3; ++i) {
    auto v = Hex32(fields_[i]->text());
    if (!v) {
      QApplication::beep();
      fields_[i]->setFocus();
      fields_[i]->selectAll();
      return;
    }
    values[i] = *v;
  }
  // Values that do not fit the width are kept: the row then yields nothing.
  crc_.polynomial = values[0];
  crc_.init = values[1];
  crc_.xor_out = values[2];
  crc_.reflect_in = reflect_in_->isChecked();
  crc_.reflect_out = reflect_out_->isChecked();
  QDialog::accept();
}

// --- checksums

namespace {
constexpr int kRowRole = Qt::UserRole;       // table row, or -1
constexpr int kNameRole = Qt::UserRole + 1;  // the algorithm's name
}  // namespace

ChecksumDialog::ChecksumDialog(WindowHost* host, bool has_document, bool has_selection,
                               const checksum::CustomCrcSettings& custom,
                               const std::vector<std::string>& checked)
    : QDialog(host->window_widget()), host_(host), custom_(custom) {
  setWindowTitle(UiText("title_calculate_checksum"));
  auto* input_box = new QGroupBox(UiText("lbl_csum_Input_File"));
  auto* input_layout = new QGridLayout(input_box);
  inputs_[0] = new QRadioButton(UiText("btn_csum_Whole_File"));
  inputs_[1] = new QRadioButton(UiText("btn_csum_Selection"));
  inputs_[2] = new QRadioButton(UiText("lbl_csum_File_name"));
  inputs_[0]->setEnabled(has_document);
  inputs_[1]->setEnabled(has_selection);
  (has_selection ? inputs_[1] : has_document ? inputs_[0] : inputs_[2])->setChecked(true);
  file_field_ = new QLineEdit;
  QPushButton* browse = Browse("btn_csum_Browse_File");
  connect(browse, &QPushButton::clicked, this, [this] {
    QStringList files = host_->AskFiles(false, UiText("btn_csum_Browse_File"));
    if (!files.isEmpty()) {
      file_field_->setText(files.front());
      inputs_[2]->setChecked(true);
    }
  });
  input_layout->addWidget(inputs_[0], 0, 0);
  input_layout->addWidget(inputs_[1], 1, 0);
  input_layout->addWidget(inputs_[2], 2, 0);
  input_layout->addWidget(file_field_, 2, 1);
  input_layout->addWidget(browse, 2, 2);

  auto* algo_box = new QGroupBox(UiText("btn_csum_Select_Algorithms"));
  list_ = new QTreeWidget;
  list_->setHeaderHidden(true);
  list_->setMinimumHeight(320);
  auto is_checked = [&](const std::string& name) {
    return std::find(checked.begin(), checked.end(), name) != checked.end() ? Qt::Checked
                                                                            : Qt::Unchecked;
  };
  auto add = [&](QTreeWidgetItem* parent, const std::string& name, int row) {
    auto* item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(list_);
    item->setText(0, QString::fromStdString(name));
    item->setData(0, kRowRole, row);
    item->setData(0, kNameRole, QString::fromStdString(name));
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(0, is_checked(name));
  };
  auto table = checksum::TableAlgorithms();
  for (size_t row = 0; row < table.size(); ++row)
    add(nullptr, table[row].name, static_cast<int>(row));
  auto* more = new QTreeWidgetItem(list_);
  more->setText(0, UiText("lbl_csum_More_Algorithms"));
  more->setFlags(Qt::ItemIsEnabled);
  for (const auto& a : checksum::MoreDigests()) add(more, a.name, -1);
  for (const auto& c : checksum::CrcCatalogue()) add(more, c.name, -1);
  QPushButton* all = Browse("btn_csum_Select_All");
  connect(all, &QPushButton::clicked, this, [this] { SelectAll(); });
  QPushButton* crc16 = Browse("btn_csum_Custom_CRC_16");
  QPushButton* crc32 = Browse("btn_csum_Custom_CRC_32");
  connect(crc16, &QPushButton::clicked, this, [this] { EditCustom(16); });
  connect(crc32, &QPushButton::clicked, this, [this] { EditCustom(32); });
  auto* side = new QVBoxLayout;
  side->addWidget(all);
  side->addWidget(crc16);
  side->addWidget(crc32);
  side->addStretch();
  auto* algo_layout = new QHBoxLayout(algo_box);
  algo_layout->addWidget(list_, 1);
  algo_layout->addLayout(side);

  compare_field_ = new QLineEdit;
  auto* form = new QFormLayout;
  form->addRow(UiText("lbl_csum_Compare_with_Checksum_hex"), compare_field_);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(input_box);
  layout->addWidget(algo_box, 1);
  layout->addLayout(form);
  layout->addWidget(OkCancel(this));
  resize(560, 640);
}

QRadioButton* ChecksumDialog::input_button(Input input) {
  return inputs_[static_cast<int>(input)];
}

std::string ChecksumDialog::file() const {
  return file_field_->text().trimmed().toStdString();
}

QString ChecksumDialog::compare_text() const {
  return compare_field_->text().trimmed();
}

void ChecksumDialog::SelectAll() {
  for (int i = 0; i < static_cast<int>(checksum::kTableRows); ++i) {
    list_->topLevelItem(i)->setCheckState(0, Qt::Checked);
  }
}

void ChecksumDialog::EditCustom(uint32_t width) {
  checksum::CustomCrc& crc = width == 16 ? custom_.crc16 : custom_.crc32;
  CrcDialog dialog(host_, width, crc);
  if (dialog.exec() == QDialog::Accepted) crc = dialog.crc();
}

std::vector<std::string> ChecksumDialog::checked_names() const {
  std::vector<std::string> names;
  for (QTreeWidgetItemIterator it(list_); *it; ++it) {
    if ((*it)->checkState(0) == Qt::Checked) {
      names.push_back((*it)->data(0, kNameRole).toString().toStdString());
    }
  }
  return names;
}

void ChecksumDialog::accept() {
  std::vector<checksum::Chosen> chosen;
  for (QTreeWidgetItemIterator it(list_); *it; ++it) {
    if ((*it)->checkState(0) != Qt::Checked) continue;
    int row = (*it)->data(0, kRowRole).toInt();
    if (row >= 0) {
      chosen.push_back(checksum::ChooseRow(static_cast<size_t>(row), custom_));
    } else if (auto c = checksum::FindAlgorithm((*it)->data(0, kNameRole).toString().toStdString(),
                                                custom_)) {
      chosen.push_back(*c);
    }
  }
  if (chosen.empty()) {
    Refuse(host_, UiText("msg_Select_Algo"), list_);
    return;
  }
  auto compare = checksum::ParseHexValue(compare_text().toStdString());
  if (!compare) {
    Refuse(host_, UiText("msg_Enter_Valid_Checksum"), compare_field_);
    return;
  }
  for (int i = 0; i < 3; ++i) {
    if (inputs_[i]->isChecked()) input_ = static_cast<Input>(i);
  }
  if (input_ == Input::kFile && file().empty()) {
    QApplication::beep();
    file_field_->setFocus();
    return;
  }
  chosen_ = std::move(chosen);
  compare_ = std::move(compare);
  QDialog::accept();
}

// --- split

SplitDialog::SplitDialog(WindowHost* host, const QString& file, const QStringList& folders,
                         const QStringList& sizes, int unit)
    : QDialog(host->window_widget()), host_(host) {
  setWindowTitle(UiText("title_split_file"));
  file_ = new QLineEdit(file);
  QPushButton* pick_file = Browse("btn_spl_Select_File");
  connect(pick_file, &QPushButton::clicked, this, [this] {
    QStringList files = host_->AskFiles(false, UiText("lbl_spl_File_to_split"));
    if (!files.isEmpty()) file_->setText(files.front());
  });
  folder_ = HistoryCombo(folders);
  QPushButton* pick_folder = Browse("btn_spl_Select_Folder");
  connect(pick_folder, &QPushButton::clicked, this, [this] {
    QString dir = QFileDialog::getExistingDirectory(this, UiText("title_Select_Folder"),
                                                    folder_->currentText());
    if (!dir.isEmpty()) folder_->setCurrentText(dir);
  });
  base_ = new QLineEdit;
  size_ = HistoryCombo(sizes);
  unit_ = new QComboBox;
  for (const char* key :
       {"lbl_spl_Unit_Bytes", "lbl_spl_Unit_KB", "lbl_spl_Unit_MB", "lbl_spl_Unit_GB"}) {
    unit_->addItem(UiText(key));
  }
  unit_->setCurrentIndex(std::clamp(unit, 0, 3));
  auto row = [](QWidget* a, QWidget* b) {
    auto* box = new QHBoxLayout;
    box->addWidget(a, 1);
    box->addWidget(b);
    return box;
  };
  auto* form = new QFormLayout;
  form->addRow(UiText("lbl_spl_File_to_split"), row(file_, pick_file));
  form->addRow(UiText("lbl_spl_Output_folder"), row(folder_, pick_folder));
  form->addRow(UiText("lbl_spl_Base_name_for_partial_files"), base_);
  form->addRow(UiText("lbl_spl_Size_of_partial_files"), row(size_, unit_));
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(OkCancel(this));
  file_->setMinimumWidth(360);
  if (!file.isEmpty()) {
    QString name = QFileInfo(file).fileName();
    base_->setText(name);
  }
}

QString SplitDialog::folder() const {
  return folder_->currentText().trimmed();
}
QString SplitDialog::size_text() const {
  return size_->currentText().trimmed();
}
int SplitDialog::unit() const {
  return unit_->currentIndex();
}

void SplitDialog::accept() {
  split::SplitPlan plan;
  DocumentRef source;
  split::Check check;
  std::string message;
  if (!Guard(
          [&] {
            check = split::CheckSplit(file_->text().trimmed().toStdString(), folder().toStdString(),
                                      base_->text().toStdString(), size_text().toStdString(),
                                      static_cast<uint32_t>(unit()), &plan, &source);
          },
          &message)) {
    Refuse(host_, QString::fromStdString(message), file_);
    return;
  }
  if (!check) {
    QWidget* fields[] = {nullptr, file_, folder_, base_, size_, nullptr, nullptr};
    Refuse(host_, UiText(check.key), fields[static_cast<int>(check.field)]);
    return;
  }
  if (!AllowOverwrite(host_, plan.names)) return;
  plan_ = std::move(plan);
  source_ = std::move(source);
  QDialog::accept();
}

// --- concatenate

ConcatDialog::ConcatDialog(WindowHost* host) : QDialog(host->window_widget()), host_(host) {
  setWindowTitle(UiText("title_concatenate_files"));
  list_ = new QListWidget;
  list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  struct Button {
    const char* key;
    std::function<void()> run;
  };
  const Button rows[] = {
      {"btn_cmb_Add", [this] { AddFiles(host_->AskFiles(false, UiText("btn_cmb_Add"), true)); }},
      {"btn_cmb_Remove", [this] { qDeleteAll(list_->selectedItems()); }},
      {"btn_cmb_Up", [this] { Move(-1); }},
      {"btn_cmb_Down", [this] { Move(1); }},
      {"btn_cmb_Clear", [this] { list_->clear(); }},
  };
  auto* side = new QVBoxLayout;
  for (const Button& b : rows) {
    QPushButton* button = Browse(b.key);
    connect(button, &QPushButton::clicked, this, b.run);
    side->addWidget(button);
  }
  side->addStretch();
  auto* top = new QHBoxLayout;
  top->addWidget(list_, 1);
  top->addLayout(side);
  output_ = new QLineEdit;
  QPushButton* pick = Browse("btn_cmb_Select_File");
  connect(pick, &QPushButton::clicked, this, [this] {
    QStringList files = host_->AskFiles(true, UiText("lbl_cmb_Output_file_name"));
    if (!files.isEmpty()) output_->setText(files.front());
  });
  auto* out_row = new QHBoxLayout;
  out_row->addWidget(output_, 1);
  out_row->addWidget(pick);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel(UiText("lbl_cmb_File_List")));
  layout->addLayout(top, 1);
  layout->addWidget(new QLabel(UiText("lbl_cmb_Output_file_name")));
  layout->addLayout(out_row);
  layout->addWidget(OkCancel(this));
  resize(520, 400);
}

void ConcatDialog::AddFiles(const QStringList& files) {
  list_->addItems(files);
}

void ConcatDialog::Move(int delta) {
  int row = list_->currentRow();
  int target = row + delta;
  if (row < 0 || target < 0 || target >= list_->count()) return;
  QListWidgetItem* item = list_->takeItem(row);
  list_->insertItem(target, item);
  list_->setCurrentRow(target);
}

std::vector<std::string> ConcatDialog::files() const {
  std::vector<std::string> files;
  for (int i = 0; i < list_->count(); ++i) files.push_back(list_->item(i)->text().toStdString());
  return files;
}

std::string ConcatDialog::output() const {
  return output_->text().trimmed().toStdString();
}

void ConcatDialog::accept() {
  split::Check check;
  std::string message;
  if (!Guard([&] { check = split::CheckConcatenate(files(), output()); }, &message)) {
    Refuse(host_, QString::fromStdString(message), list_);
    return;
  }
  if (!check) {
    Refuse(host_, UiText(check.key), check.field == split::Field::kOutput ? output_ : nullptr);
    return;
  }
  if (!AllowOverwrite(host_, {output()})) return;
  QDialog::accept();
}

}  // namespace bl::ui
