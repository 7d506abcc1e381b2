#include "ui/find_dialogs.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "app/app_state.h"
#include "base/cancel.h"
#include "bytestore/edit_buffer.h"
#include "hexview/document_editor.h"
#include "hexview/hex_view_model.h"
#include "hexview/qt/byte_grid.h"
#include "tools/search/files.h"
#include "tools/search/highlight.h"
#include "ui/find_panel.h"
#include "ui/mdi_child.h"
#include "ui/search_session.h"
#include "ui/ui_text.h"
#include "ui/window_host.h"

namespace bl::ui {
namespace {

constexpr PatternFields::Keys kFindKeys = {"lbl_find_Value",
                                           "lbl_find_Type",
                                           "btn_find_Unicode_String",
                                           "btn_find_Match_Case",
                                           "btn_find_Little_Endian",
                                           "btn_find_Big_Endian",
                                           nullptr};
constexpr PatternFields::Keys kReplacementKeys = {"lbl_rep_new_Replace",
                                                  "lbl_rep_new_Type",
                                                  "btn_find_Unicode_String",
                                                  nullptr,
                                                  "btn_find_Little_Endian",
                                                  "btn_find_Big_Endian",
                                                  "lbl_fif_Bytes"};
constexpr PatternFields::Keys kFilesKeys = {
    "lbl_fif_Find",          "lbl_fif_Type",       "btn_fif_Unicode_String", "btn_fif_Match_Case",
    "btn_fif_Little_Endian", "btn_fif_Big_Endian", "lbl_fif_Bytes"};
constexpr PatternFields::Keys kPatternKeys = {
    "lbl_ins_Pattern",       "lbl_ins_Type",       "btn_ins_Unicode_String", nullptr,
    "btn_ins_Little_Endian", "btn_ins_Big_Endian", "lbl_ins_Bytes"};

QString Formatted(const char* key, uint64_t number) {
  QString text = UiText(key);
  text.replace(QLatin1String("%d"), QString::number(number));
  return text;
}

// A pattern that cannot be searched for beeps; a regular expression that
// does not compile shows the compiler's message.  Answers the matcher.
std::unique_ptr<search::Matcher> MakeMatcher(WindowHost& host, const search::SearchPattern& p) {
  if (!p.usable()) {
    QApplication::beep();
    return nullptr;
  }
  std::unique_ptr<search::Matcher> matcher;
  std::string message;
  if (!Guard([&] { matcher = std::make_unique<search::Matcher>(p); }, &message)) {
    host.Message(QString::fromStdString(message));
    return nullptr;
  }
  return matcher;
}

// Tells the view about an edit made through the byte store.
void EditDone(WindowHost& host, MdiChild& child, const ChangeNotice& notice, bool place_caret) {
  child.grid()->model().ApplyChange(hexview::DocumentEditor::ToViewChange(notice), place_caret);
  child.UpdateTitle();
  host.ChildChanged(&child);
}

std::string DocumentName(MdiChild& child) {
  return child.untitled() ? child.name().toStdString() : child.path();
}

QPushButton* AddButton(QDialogButtonBox* box, const char* key, QDialogButtonBox::ButtonRole role) {
  return box->addButton(UiText(key), role);
}

// One action button (the default) and Cancel; the action answers whether
// the dialog closes.
template <class Action>
QDialogButtonBox* ActionAndCancel(QDialog* dialog, const char* key, Action action) {
  auto* buttons = new QDialogButtonBox;
  QPushButton* run = AddButton(buttons, key, QDialogButtonBox::ActionRole);
  run->setDefault(true);
  AddButton(buttons, "btn_Cancel", QDialogButtonBox::RejectRole);
  QObject::connect(run, &QPushButton::clicked, dialog, [dialog, action] {
    if (action()) dialog->accept();
  });
  QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
  return buttons;
}

// Find all over the window's document on the worker, into the find panel.
void FindAllIn(WindowHost& host, MdiChild& child, const search::Matcher& matcher) {
  search::ResultList results;
  search::ScanStatus status;
  std::string message;
  Document& d = child.document();
  if (!host.RunLong([&] { status = search::FindAll(d, matcher, 0, d.GetSize(), results, true); },
                    &d, &message)) {
    ShowFailure(host, message);
    return;
  }
  if (status.failed && status.error != "Cancelled by user.") {
    host.Message(QString::fromStdString(status.error));
  }
  if (results.empty()) {
    host.Message(UiText("msg_Not_Found"));
    return;
  }
  ShowResults(host, DocumentName(child), child.name(), std::move(results));
}

}  // namespace

// ---------------------------------------------------------------------------
// Pattern fields

PatternFields::PatternFields(const Keys& keys, bool with_regex, const QStringList& history,
                             const search::SearchSettings& settings, QWidget* parent)
    : QWidget(parent), with_regex_(with_regex) {
  text_ = new QComboBox;
  text_->setEditable(true);
  text_->addItems(history);
  text_->setCurrentText(history.isEmpty() ? QString() : history.front());
  text_->setMinimumContentsLength(32);
  text_->setInsertPolicy(QComboBox::NoInsert);
  type_ = new QComboBox;
  for (uint32_t code = 0; code < search::kSearchTypeCount; ++code) {
    const auto t = static_cast<search::SearchType>(code);
    if (t == search::SearchType::kRegex && !with_regex) continue;
    type_->addItem(UiText(search::TypeInfo(t).key), code);
  }
  type_->setCurrentIndex(std::max(0, type_->findData(static_cast<uint32_t>(settings.type))));
  unicode_ = new QCheckBox(UiText(keys.unicode));
  unicode_->setChecked(settings.unicode);
  if (keys.match_case) {
    match_case_ = new QCheckBox(UiText(keys.match_case));
    match_case_->setChecked(settings.match_case);
  }
  little_ = new QRadioButton(UiText(keys.little));
  big_ = new QRadioButton(UiText(keys.big));
  (settings.little_endian ? little_ : big_)->setChecked(true);
  hint_ = new QLabel(UiText("lbl_hex_wildcard"));
  hint_->setEnabled(false);
  auto* form = new QFormLayout;
  form->setContentsMargins(0, 0, 0, 0);
  form->addRow(UiText(keys.text), text_);
  form->addRow(QString(), hint_);
  form->addRow(UiText(keys.type), type_);
  auto* boxes = new QHBoxLayout;
  boxes->addWidget(unicode_);
  if (match_case_) boxes->addWidget(match_case_);
  boxes->addWidget(little_);
  boxes->addWidget(big_);
  boxes->addStretch();
  form->addRow(QString(), boxes);
  if (keys.bytes) {
    preview_ = new QLabel;
    preview_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    form->addRow(UiText(keys.bytes), preview_);
  }
  setLayout(form);
  connect(text_, &QComboBox::editTextChanged, this, &PatternFields::Refresh);
  connect(type_, &QComboBox::currentIndexChanged, this, &PatternFields::Refresh);
  for (QAbstractButton* b : std::initializer_list<QAbstractButton*>{unicode_, little_}) {
    connect(b, &QAbstractButton::toggled, this, &PatternFields::Refresh);
  }
  if (match_case_) connect(match_case_, &QCheckBox::toggled, this, &PatternFields::Refresh);
  Refresh();
}

search::SearchSettings PatternFields::settings() const {
  search::SearchSettings s;
  s.type = static_cast<search::SearchType>(type_->currentData().toUInt());
  s.unicode = unicode_->isChecked();
  s.match_case = match_case_ ? match_case_->isChecked() : true;
  s.little_endian = little_->isChecked();
  return s;
}

QString PatternFields::text() const {
  return text_->currentText();
}

search::SearchPattern PatternFields::Build(uint32_t capacity) const {
  const std::string typed = text().toStdString();
  return capacity > search::SearchPattern::kCapacity
             ? search::BuildFillPattern(typed, settings())
             : search::BuildPattern(typed, settings(), capacity);
}

void PatternFields::Refresh() {
  const search::SearchType t = settings().type;
  hint_->setVisible(t == search::SearchType::kHex);
  unicode_->setEnabled(t == search::SearchType::kText);
  if (match_case_) {
    match_case_->setEnabled(t == search::SearchType::kText || t == search::SearchType::kRegex);
  }
  if (preview_) {
    const search::SearchPattern p = Build(search::SearchPattern::kFillCapacity);
    preview_->setText(p.error ? UiText("msg_Input_Error")
                              : QString::fromStdString(search::HexPreview(p)));
  }
  emit Changed();
}

// ---------------------------------------------------------------------------
// Find

FindDialog::FindDialog(WindowHost& host, MdiChild& child)
    : QDialog(&child), host_(host), child_(child) {
  setWindowTitle(UiText("title_find_hex"));
  AppState& state = host.state();
  fields_ = new PatternFields(kFindKeys, true, HistoryTexts(state, History::kFind),
                              ToolRecord(state).find.settings(), this);
  auto* buttons = new QDialogButtonBox(Qt::Vertical);
  const std::pair<const char*, Action> actions[] = {{"btn_find_Next", kNext},
                                                    {"btn_find_Previous", kPrevious},
                                                    {"btn_find_Find_All", kAll},
                                                    {"btn_find_Highlight", kHighlight}};
  for (const auto& [key, action] : actions) {
    QPushButton* b = AddButton(buttons, key, QDialogButtonBox::ActionRole);
    if (action == kNext) b->setDefault(true);
    connect(b, &QPushButton::clicked, this, [this, a = action] {
      if (Run(a)) accept();
    });
  }
  AddButton(buttons, "btn_Cancel", QDialogButtonBox::RejectRole);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  auto* layout = new QHBoxLayout(this);
  layout->addWidget(fields_, 1);
  layout->addWidget(buttons);
}

bool FindDialog::Run(Action action) {
  const search::SearchPattern p = fields_->Build();
  auto matcher = MakeMatcher(host_, p);
  if (!matcher) return false;
  AppState& state = host_.state();
  ToolRecord(state).find.Set(fields_->settings());
  AddHistory(state, History::kFind, fields_->text());
  if (action == kHighlight) {
    search::SetHighlight(child_.document(), p);
    child_.grid()->viewport()->update();
    return true;
  }
  if (action == kAll) {
    FindAllIn(host_, child_, *matcher);
    return true;
  }
  FindSession& session = FindSession::Of(child_);
  session.SetPattern(p, nullptr);
  if (!FindAgain(host_, child_, action == kNext)) {
    QApplication::beep();  // the dialog's own first search only beeps
    return false;
  }
  return true;
}

// ---------------------------------------------------------------------------
// Replace

int (*ReplaceDialog::confirm_hook)(QDialog& confirm) = nullptr;

ReplaceDialog::ReplaceDialog(WindowHost& host, MdiChild& child)
    : QDialog(&child), host_(host), child_(child) {
  setWindowTitle(UiText("title_Replace_hex"));
  AppState& state = host.state();
  const search::ToolSettings& record = ToolRecord(state);
  find_ = new PatternFields(kFindKeys, true, HistoryTexts(state, History::kFind),
                            record.find.settings(), this);
  replacement_ =
      new PatternFields(kReplacementKeys, false, HistoryTexts(state, History::kReplacement),
                        record.replacement.settings(), this);
  in_selection_ = new QCheckBox(UiText("btn_rep_In_Selection"));
  in_selection_->setChecked(record.replace_in_selection && child.has_selection());
  in_selection_->setEnabled(child.has_selection());
  auto* buttons = new QDialogButtonBox(Qt::Vertical);
  QPushButton* one = AddButton(buttons, "btn_repc_Replace", QDialogButtonBox::ActionRole);
  QPushButton* all = AddButton(buttons, "btn_repc_Replace_All", QDialogButtonBox::ActionRole);
  QPushButton* highlight = AddButton(buttons, "btn_rep_Highlight", QDialogButtonBox::ActionRole);
  AddButton(buttons, "btn_Cancel", QDialogButtonBox::RejectRole);
  connect(highlight, &QPushButton::clicked, this, [this] {
    // The find pattern becomes the document's highlight pattern.
    const search::SearchPattern p = find_->Build();
    if (!MakeMatcher(host_, p)) return;
    Store();
    search::SetHighlight(child_.document(), p);
    child_.grid()->viewport()->update();
  });
  one->setDefault(true);
  connect(one, &QPushButton::clicked, this, [this] {
    if (ReplaceStepwise()) accept();
  });
  connect(all, &QPushButton::clicked, this, [this] {
    if (ReplaceEverything()) accept();
  });
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  auto* fields = new QVBoxLayout;
  fields->addWidget(find_);
  fields->addWidget(replacement_);
  fields->addWidget(in_selection_);
  auto* layout = new QHBoxLayout(this);
  layout->addLayout(fields, 1);
  layout->addWidget(buttons);
}

void ReplaceDialog::Store() {
  AppState& state = host_.state();
  search::ToolSettings& record = ToolRecord(state);
  record.find.Set(find_->settings());
  record.replacement.Set(replacement_->settings());
  record.replace_in_selection = in_selection_->isChecked();
  AddHistory(state, History::kFind, find_->text());
  AddHistory(state, History::kReplacement, replacement_->text());
}

std::unique_ptr<search::Matcher> ReplaceDialog::Prepare(search::SearchPattern* replacement) {
  const search::SearchPattern find = find_->Build();
  *replacement = replacement_->Build();
  // The replacement may be empty (the matches are deleted), never invalid.
  if (!find.usable() || replacement->error) {
    QApplication::beep();
    return nullptr;
  }
  auto matcher = MakeMatcher(host_, find);
  if (matcher) Store();
  return matcher;
}

bool ReplaceDialog::ReplaceEverything() {
  search::SearchPattern r;
  const auto matcher = Prepare(&r);
  if (!matcher) return false;
  hexview::HexViewModel& m = child_.grid()->model();
  const bool in_selection = in_selection_->isChecked();
  const uint64_t start = in_selection ? m.selected_first_byte() : 0;
  const uint64_t end = in_selection ? m.selected_end_byte() : child_.document().GetSize();
  search::ReplaceOutcome out;
  std::string message;
  Document& d = child_.document();
  const bool ok = host_.RunLong(
      [&] { out = search::ReplaceAll(d, *matcher, r.bytes, r.length, start, end); }, &d, &message);
  if (out.count) {
    ChangeNotice notice;
    notice.kind = ChangeNotice::kSizeChanged;
    notice.start = start;
    notice.end = d.GetSize();
    notice.caret_bit = m.caret();
    EditDone(host_, child_, notice, false);
    if (in_selection) m.Select(start * 8, out.end * 8);
  }
  if (!ok) {
    ShowFailure(host_, message);
    return false;
  }
  if (out.status.failed && out.status.error != "Cancelled by user.") {
    host_.Message(QString::fromStdString(out.status.error));
  }
  host_.Message(out.count ? Formatted("msg_Total_Replaced", out.count) : UiText("msg_Not_Found"));
  return true;
}

bool ReplaceDialog::ReplaceStepwise() {
  search::SearchPattern r;
  const auto matcher = Prepare(&r);
  if (!matcher) return false;
  hide();
  Document& d = child_.document();
  hexview::HexViewModel& m = child_.grid()->model();
  const bool in_selection = in_selection_->isChecked();
  const uint64_t start = in_selection ? m.selected_first_byte() : 0;
  uint64_t end = in_selection ? m.selected_end_byte() : d.GetSize();
  uint64_t count = 0;
  uint64_t pos = start;
  std::optional<search::Match> current;
  QDialog confirm(&child_);
  confirm.setWindowTitle(UiText("title_replace_confirm_dlg"));
  auto* box = new QDialogButtonBox(&confirm);
  const char* keys[] = {"btn_repc_Replace", "btn_repc_Replace_All", "btn_repc_Next",
                        "btn_repc_Previous"};
  for (int i = 0; i < 4; ++i) {
    QPushButton* b = AddButton(box, keys[i], QDialogButtonBox::ActionRole);
    connect(b, &QPushButton::clicked, &confirm, [&confirm, i] { confirm.done(i + 1); });
  }
  AddButton(box, "btn_Cancel", QDialogButtonBox::RejectRole);
  connect(box, &QDialogButtonBox::rejected, &confirm, &QDialog::reject);
  (new QVBoxLayout(&confirm))->addWidget(box);
  for (;;) {
    if (!current) current = search::Scanner(d, *matcher).First(pos, end);
    if (!current) break;
    ShowMatch(child_, *current);
    const int answer = confirm_hook ? confirm_hook(confirm) : confirm.exec();
    if (answer == 0) break;
    if (answer == 3) {  // next: one byte on, overlapping matches included
      pos = current->offset + 1;
      current.reset();
      continue;
    }
    if (answer == 4) {  // previous: the last match that ends before this one starts
      if (auto before = search::Scanner(d, *matcher).Last(start, current->offset)) {
        current = before;
      } else {
        QApplication::beep();
      }
      continue;
    }
    std::string message;
    ChangeNotice notice;
    if (answer == 2) {
      search::ReplaceOutcome out;
      const bool ok = Guard(
          [&] { out = search::ReplaceAll(d, *matcher, r.bytes, r.length, current->offset, end); },
          &message);
      count += out.count;
      end = out.end;
      if (out.count) {
        notice.kind = ChangeNotice::kSizeChanged;
        notice.start = current->offset;
        notice.end = d.GetSize();
        notice.caret_bit = (current->offset + r.length) * 8;
        EditDone(host_, child_, notice, true);
      }
      if (!ok) host_.Message(QString::fromStdString(message));
      break;
    }
    if (!Guard([&] { search::ReplaceMatch(d, *current, r.bytes, r.length, notice); }, &message)) {
      host_.Message(QString::fromStdString(message));
      break;
    }
    EditDone(host_, child_, notice, true);
    ++count;
    end = end + r.length - current->length;
    pos = current->offset + r.length + (current->length == 0 ? 1 : 0);
    current.reset();
  }
  if (in_selection) m.Select(start * 8, end * 8);
  host_.Message(count ? Formatted("msg_Total_Replaced", count) : UiText("msg_Not_Found"));
  return true;
}

// ---------------------------------------------------------------------------
// Find in files

FindInFilesDialog::FindInFilesDialog(WindowHost& host)
    : QDialog(host.window_widget()), host_(host) {
  setWindowTitle(UiText("title_find_in_files_hex_mode"));
  AppState& state = host.state();
  const search::ToolSettings& record = ToolRecord(state);
  folder_ = new QComboBox;
  folder_->setEditable(true);
  folder_->addItems(HistoryTexts(state, History::kFolder));
  folder_->setMinimumContentsLength(32);
  auto* browse = new QPushButton(UiText("btn_fif_Browse_Folder"));
  connect(browse, &QPushButton::clicked, this, [this] {
    const QString dir = QFileDialog::getExistingDirectory(this, QString(), folder_->currentText());
    if (!dir.isEmpty()) folder_->setCurrentText(dir);
  });
  // The include and exclude texts are kept in the registry value "TYPES",
  // separated by a tab.
  const QStringList types = QString::fromStdString(host.registry().GetString("TYPES").value_or(""))
                                .split(QLatin1Char('\t'));
  include_ = new QLineEdit(types.value(0));
  exclude_ = new QLineEdit(types.value(1));
  subfolders_ = new QCheckBox(UiText("btn_fif_Include_All_Sub_folders"));
  subfolders_->setChecked(record.files_subfolders != 0);
  search::SearchSettings s = record.find.settings();
  if (s.type == search::SearchType::kRegex) s.type = search::SearchType::kText;
  fields_ = new PatternFields(kFilesKeys, false, HistoryTexts(state, History::kFind), s, this);
  auto* folder_row = new QHBoxLayout;
  folder_row->addWidget(folder_, 1);
  folder_row->addWidget(browse);
  auto* form = new QFormLayout;
  auto* folder_label = new QLabel(UiText("lbl_fif_Folder"));
  folder_label->setBuddy(folder_);
  form->addRow(folder_label, folder_row);
  form->addRow(QString(), subfolders_);
  form->addRow(UiText("lbl_fif_Include_Type"), include_);
  form->addRow(UiText("lbl_fif_Exclude_Type"), exclude_);
  auto* buttons = ActionAndCancel(this, "btn_fif_Find_All", [this] { return FindAll(); });
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(fields_);
  layout->addWidget(buttons);
}

bool FindInFilesDialog::FindAll() {
  const search::SearchPattern p = fields_->Build();
  auto matcher = MakeMatcher(host_, p);
  if (!matcher) return false;
  search::FileSearchOptions options{folder_->currentText().toStdString(),
                                    include_->text().toStdString(), exclude_->text().toStdString(),
                                    subfolders_->isChecked()};
  AppState& state = host_.state();
  search::ToolSettings& record = ToolRecord(state);
  record.find.Set(fields_->settings());
  record.files_subfolders = subfolders_->isChecked();
  AddHistory(state, History::kFind, fields_->text());
  host_.registry().SetString(
      "TYPES", (include_->text() + QLatin1Char('\t') + exclude_->text()).toStdString());
  struct Found {
    std::string path;
    search::ResultList results;
    QString note;
  };
  std::vector<Found> found;
  search::FileSearchEvents events;
  events.group = [&](const std::string& path, search::ResultList&& results) {
    found.push_back({path, std::move(results), {}});
  };
  events.note = [&](const std::string& path, const std::string& note) {
    found.push_back({path, {}, QString::fromStdString(path + ": " + note)});
  };
  search::FileSearchEnd end = search::FileSearchEnd::kDone;
  std::string message;
  if (!host_.RunLong([&] { end = search::FindInFiles(options, *matcher, events); }, nullptr,
                     &message)) {
    ShowFailure(host_, message);
    return false;
  }
  if (end == search::FileSearchEnd::kNoFolder) {
    host_.Message(UiText("msg_Folder_not_exist"));
    folder_->setFocus();
    return false;
  }
  AddHistory(state, History::kFolder, folder_->currentText());
  bool any = false;
  for (Found& f : found) {
    any = any || !f.results.empty();
    ShowResults(host_, f.path, f.note.isEmpty() ? QString::fromStdString(f.path) : f.note,
                std::move(f.results));
  }
  if (!any) host_.Message(UiText("msg_Not_Found"));
  return true;
}

// ---------------------------------------------------------------------------
// Find strings

FindStringsDialog::FindStringsDialog(WindowHost& host, MdiChild& child)
    : QDialog(&child), host_(host), child_(child) {
  setWindowTitle(UiText("title_find_strings_hex"));
  const search::ToolSettings& record = ToolRecord(host.state());
  min_ = new QLineEdit(QString::number(record.strings_min));
  auto* kinds = new QHBoxLayout;
  const char* kind_keys[] = {"btn_str_ASCII", "btn_fstr_Unicode", "btn_fstr_Both"};
  for (int i = 0; i < 3; ++i) {
    kinds_[i] = new QRadioButton(UiText(kind_keys[i]));
    kinds->addWidget(kinds_[i]);
  }
  kinds_[std::min<int>(record.strings_kind, 2)]->setChecked(true);
  null_terminated_ = new QCheckBox(UiText("btn_fstr_Null_terminated"));
  null_terminated_->setChecked(record.strings_null_terminated != 0);
  auto* ranges = new QHBoxLayout;
  const char* range_keys[] = {"btn_fstr_Whole_File", "btn_fstr_Selection", "btn_fstr_Range"};
  for (int i = 0; i < 3; ++i) {
    ranges_[i] = new QRadioButton(UiText(range_keys[i]));
    ranges->addWidget(ranges_[i]);
  }
  ranges_[1]->setEnabled(child.has_selection());
  int range = std::min<int>(record.strings_range, 2);
  if (range == 1 && !child.has_selection()) range = 0;
  ranges_[range]->setChecked(true);
  range_start_ = new QLineEdit(QStringLiteral("0"));
  range_end_ = new QLineEdit(QString::number(child.document().GetSize()));
  ranges->addWidget(range_start_);
  ranges->addWidget(range_end_);
  highlight_ = new QCheckBox(UiText("btn_fstr_Highlight_Result"));
  highlight_->setChecked(record.strings_highlight != 0);
  auto* form = new QFormLayout;
  form->addRow(UiText("lbl_fstr_Min_Characters"), min_);
  form->addRow(QString(), kinds);
  form->addRow(QString(), null_terminated_);
  form->addRow(QString(), ranges);
  form->addRow(QString(), highlight_);
  auto* buttons = ActionAndCancel(this, "btn_fstr_Find", [this] { return Find(); });
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(buttons);
}

bool FindStringsDialog::Find() {
  const auto min = search::ReadInteger(min_->text().toStdString());
  if (!min || *min < search::StringOptions::kMinChars || *min > search::StringOptions::kMaxChars) {
    host_.Message(UiText("msg_Min_characters"));
    min_->setFocus();
    min_->selectAll();
    return false;
  }
  search::StringOptions options;
  options.min_chars = static_cast<uint32_t>(*min);
  options.ascii = !kinds_[1]->isChecked();
  options.unicode = !kinds_[0]->isChecked();
  options.null_terminated = null_terminated_->isChecked();
  Document& d = child_.document();
  hexview::HexViewModel& m = child_.grid()->model();
  uint64_t from = 0, to = d.GetSize();
  if (ranges_[1]->isChecked()) {
    from = m.selected_first_byte();
    to = m.selected_end_byte();
  } else if (ranges_[2]->isChecked()) {
    const auto a = search::ReadInteger(range_start_->text().toStdString());
    const auto b = search::ReadInteger(range_end_->text().toStdString());
    if (!a || !b) {
      QApplication::beep();
      (a ? range_end_ : range_start_)->setFocus();
      return false;
    }
    from = *a;
    to = *b;
  }
  search::ToolSettings& record = ToolRecord(host_.state());
  record.strings_min = static_cast<uint8_t>(*min);
  record.strings_kind = kinds_[2]->isChecked() ? 2 : kinds_[1]->isChecked() ? 1 : 0;
  record.strings_null_terminated = options.null_terminated;
  record.strings_highlight = highlight_->isChecked();
  record.strings_range = ranges_[2]->isChecked() ? 2 : ranges_[1]->isChecked() ? 1 : 0;
  search::ResultList results;
  search::ScanStatus status;
  std::string message;
  if (!host_.RunLong([&] { status = search::FindStrings(d, from, to, options, results, true); }, &d,
                     &message)) {
    ShowFailure(host_, message);
    return false;
  }
  if (status.failed && status.error != "Cancelled by user.") {
    host_.Message(QString::fromStdString(status.error));
  }
  if (results.empty()) {
    host_.Message(UiText("msg_Not_Found"));
    return true;
  }
  if (highlight_->isChecked()) {
    search::MarkResults(d, results);
    child_.grid()->viewport()->update();
  }
  ShowResults(host_, DocumentName(child_), child_.name(), std::move(results));
  return true;
}

// ---------------------------------------------------------------------------
// Insert and fill pattern

PatternDialog::PatternDialog(WindowHost& host, MdiChild& child, search::FillMode mode)
    : QDialog(&child), host_(host), child_(child), mode_(mode) {
  const bool fill = mode == search::FillMode::kOverwrite;
  setWindowTitle(UiText(fill ? "title_fill_pattern" : "title_insert_pattern"));
  AppState& state = host.state();
  search::SearchSettings s = ToolRecord(state).fill.settings();
  if (s.type == search::SearchType::kRegex) s.type = search::SearchType::kHex;
  fields_ = new PatternFields(kPatternKeys, false, HistoryTexts(state, History::kPattern), s, this);
  fields_->text_field()->lineEdit()->setMaxLength(static_cast<int>(search::kFillTextChars));
  hexview::HexViewModel& m = child.grid()->model();
  total_ = new QLineEdit(fill ? QString::number(m.selected_end_byte() - m.selected_first_byte())
                              : QString::number(fields_->Build(256).length));
  connect(total_, &QLineEdit::textEdited, this, [this] { total_edited_ = true; });
  connect(fields_, &PatternFields::Changed, this, &PatternDialog::PatternEdited);
  auto* form = new QFormLayout;
  form->addRow(UiText("lbl_ins_Total_Size"), total_);
  auto* buttons = new QDialogButtonBox;
  buttons->addButton(UiText("btn_OK"), QDialogButtonBox::AcceptRole)->setDefault(true);
  buttons->addButton(UiText("btn_Cancel"), QDialogButtonBox::RejectRole);
  connect(buttons, &QDialogButtonBox::accepted, this, &PatternDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(fields_);
  layout->addLayout(form);
  layout->addWidget(buttons);
}

void PatternDialog::PatternEdited() {
  // In insert mode the total follows the pattern's length until it is edited.
  if (mode_ == search::FillMode::kInsert && !total_edited_) {
    const search::SearchPattern p = fields_->Build(search::SearchPattern::kFillCapacity);
    total_->setText(QString::number(p.usable() ? p.length : 0));
  }
}

void PatternDialog::accept() {
  const search::SearchPattern p = fields_->Build(search::SearchPattern::kFillCapacity);
  const auto total = search::ReadInteger(total_->text().toStdString());
  if (!p.usable() || !total || *total == 0) {
    QApplication::beep();
    (p.usable() ? static_cast<QWidget*>(total_) : fields_->text_field())->setFocus();
    return;
  }
  hexview::HexViewModel& m = child_.grid()->model();
  const bool fill = mode_ == search::FillMode::kOverwrite;
  const uint64_t position = fill ? m.selected_first_byte() : m.caret() / 8;
  const search::FillMode how =
      fill || !m.insert_mode() ? search::FillMode::kOverwrite : search::FillMode::kInsert;
  std::string message;
  ChangeNotice notice;
  Document& d = child_.document();
  if (!host_.RunLong([&] { search::WritePattern(d, position, p, *total, how, notice); }, &d,
                     &message)) {
    ShowFailure(host_, message);
    return;
  }
  EditDone(host_, child_, notice, true);
  AppState& state = host_.state();
  ToolRecord(state).fill.Set(fields_->settings());
  AddHistory(state, History::kPattern, fields_->text());
  QDialog::accept();
}

// ---------------------------------------------------------------------------
// Commands

void RunFindDialog(WindowHost& host, MdiChild& child) {
  FindDialog dialog(host, child);
  if (child.has_selection()) {
    // A short selection is offered as hex bytes.
    std::vector<uint8_t> bytes;
    if (child.ReadSelection(&bytes) && bytes.size() <= 32) {
      search::SearchPattern p;
      p.length = static_cast<uint32_t>(bytes.size());
      std::copy(bytes.begin(), bytes.end(), p.bytes);
      if (dialog.fields()->settings().type == search::SearchType::kHex) {
        dialog.fields()->text_field()->setCurrentText(
            QString::fromStdString(search::HexPreview(p)));
      }
    }
  }
  dialog.exec();
}

void RunFindAgain(WindowHost& host, MdiChild& child, bool forward) {
  if (!FindSession::Of(child).matcher()) {
    RunFindDialog(host, child);
    return;
  }
  if (!FindAgain(host, child, forward)) host.Message(UiText("msg_Not_Found"));
}

void RunFindSelection(WindowHost& host, MdiChild& child, bool forward) {
  std::vector<uint8_t> bytes;
  if (!child.ReadSelection(&bytes) || bytes.empty()) {
    QApplication::beep();
    return;
  }
  search::SearchPattern p;
  p.type = search::SearchType::kHex;
  p.match_case = true;
  p.length =
      static_cast<uint32_t>(std::min<size_t>(bytes.size(), search::SearchPattern::kCapacity));
  std::copy(bytes.begin(), bytes.begin() + p.length, p.bytes);
  FindSession& session = FindSession::Of(child);
  session.SetPattern(p, nullptr);
  // From the selection itself: it is the last match.
  hexview::HexViewModel& m = child.grid()->model();
  session.state().last = search::Match{m.selected_first_byte(), p.length};
  if (!FindAgain(host, child, forward)) host.Message(UiText("msg_Not_Found"));
}

void RunReplaceDialog(WindowHost& host, MdiChild& child) {
  ReplaceDialog dialog(host, child);
  dialog.exec();
}

void RunFindInFilesDialog(WindowHost& host) {
  FindInFilesDialog dialog(host);
  dialog.exec();
}

void RunFindStringsDialog(WindowHost& host, MdiChild& child) {
  FindStringsDialog dialog(host, child);
  dialog.exec();
}

void RunPatternDialog(WindowHost& host, MdiChild& child, search::FillMode mode) {
  if (!child.editable()) {
    QApplication::beep();
    return;
  }
  PatternDialog dialog(host, child, mode);
  dialog.exec();
}

bool CanGoBack(MdiChild& child, bool forward) {
  FindSession& s = FindSession::Of(child);
  return forward ? s.CanGoForward() : s.CanGoBack();
}

void RunGoBack(MdiChild& child, bool forward) {
  hexview::HexViewModel& m = child.grid()->model();
  FindSession& s = FindSession::Of(child);
  const auto to = forward ? s.Forward(m.caret()) : s.Back(m.caret());
  if (to) m.SetCaret(*to);
}

bool HasHighlight(MdiChild& child) {
  return search::HighlightOf(child.document()) != nullptr;
}

void RunNextHighlight(WindowHost& host, MdiChild& child, bool forward) {
  const search::HighlightPattern* h = search::HighlightOf(child.document());
  if (!h) return;
  hexview::HexViewModel& m = child.grid()->model();
  search::SearchState state;
  state.position = forward ? m.caret() / 8 + (m.has_selection() ? 0 : 1) : m.selection_start() / 8;
  if (forward && m.has_selection()) state.last = search::Match{m.selected_first_byte(), 1};
  std::optional<search::Match> found;
  std::string message;
  Document& d = child.document();
  if (!host.RunLong(
          [&] {
            found = forward ? state.FindNext(d, h->matcher()) : state.FindPrevious(d, h->matcher());
          },
          &d, &message)) {
    ShowFailure(host, message);
    return;
  }
  if (found) {
    ShowMatch(child, *found);
  } else {
    host.Message(UiText("msg_Not_Found"));
  }
}

}  // namespace bl::ui
