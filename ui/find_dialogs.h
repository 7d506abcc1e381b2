// The dialogs of the search tools: find ("title_find_hex"), replace
// ("title_Replace_hex") with its confirmation ("title_replace_confirm_dlg"),
// find in files ("title_find_in_files_hex_mode"), find strings
// ("title_find_strings_hex"), and insert or fill pattern
// ("title_insert_pattern", "title_fill_pattern").  Each builds its pattern
// with tools/search/pattern.h; an unusable pattern beeps and keeps the
// dialog open.
#pragma once

#include <QDialog>
#include <QWidget>
#include <cstdint>
#include <memory>
#include <string>

#include "tools/search/fill.h"
#include "tools/search/matcher.h"
#include "tools/search/pattern.h"
#include "tools/search/strings.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace bl {
struct AppState;
}

namespace bl::ui {

class MdiChild;
class WindowHost;

// The pattern fields that the dialogs share: the text (with its history),
// the type list, Unicode, match case and the byte order, and an optional
// preview of the bytes.
class PatternFields : public QWidget {
  Q_OBJECT

 public:
  struct Keys {
    const char* text;                                 // label of the text field
    const char* type;                                 // label of the type list
    const char *unicode, *match_case, *little, *big;  // null: no match-case box
    const char* bytes;                                // label of the preview, or null for none
  };
  PatternFields(const Keys& keys, bool with_regex, const QStringList& history,
                const search::SearchSettings& settings, QWidget* parent = nullptr);

  search::SearchSettings settings() const;
  QString text() const;
  QComboBox* text_field() const { return text_; }
  QComboBox* type_field() const { return type_; }
  QCheckBox* unicode_box() const { return unicode_; }
  QCheckBox* match_case_box() const { return match_case_; }
  QRadioButton* little_button() const { return little_; }
  QLabel* preview() const { return preview_; }
  // The pattern of the fields, cut at the capacity.
  search::SearchPattern Build(uint32_t capacity = search::SearchPattern::kCapacity) const;

 signals:
  void Changed();

 private:
  void Refresh();

  bool with_regex_;
  QComboBox* text_;
  QComboBox* type_;
  QCheckBox* unicode_;
  QCheckBox* match_case_ = nullptr;
  QRadioButton* little_;
  QRadioButton* big_;
  QLabel* hint_;
  QLabel* preview_ = nullptr;
};

class FindDialog : public QDialog {
  Q_OBJECT

 public:
  FindDialog(WindowHost& host, MdiChild& child);
  PatternFields* fields() const { return fields_; }
  enum Action { kNext, kPrevious, kAll, kHighlight };
  // What a button does; false when the dialog stays open.
  bool Run(Action action);

 private:
  WindowHost& host_;
  MdiChild& child_;
  PatternFields* fields_;
};

class ReplaceDialog : public QDialog {
  Q_OBJECT

 public:
  ReplaceDialog(WindowHost& host, MdiChild& child);
  PatternFields* find_fields() const { return find_; }
  PatternFields* replacement_fields() const { return replacement_; }
  QCheckBox* in_selection_box() const { return in_selection_; }
  // Replace all; false when the dialog stays open.
  bool ReplaceEverything();
  // One by one through the confirmation dialog.
  bool ReplaceStepwise();
  // Whether the confirmation dialog runs modally (tests drive it).
  // Answers the confirmation dialog instead of the user (tests): 0 cancel,
  // 1 replace, 2 replace all, 3 next, 4 previous.
  static int (*confirm_hook)(QDialog& confirm);

 private:
  // The matcher of the find pattern and the replacement's bytes; null (with
  // a beep or the regex message) when either cannot be used.
  std::unique_ptr<search::Matcher> Prepare(search::SearchPattern* replacement);
  void Store();

  WindowHost& host_;
  MdiChild& child_;
  PatternFields* find_;
  PatternFields* replacement_;
  QCheckBox* in_selection_;
};

class FindInFilesDialog : public QDialog {
  Q_OBJECT

 public:
  explicit FindInFilesDialog(WindowHost& host);
  QComboBox* folder_field() const { return folder_; }
  QLineEdit* include_field() const { return include_; }
  QLineEdit* exclude_field() const { return exclude_; }
  PatternFields* fields() const { return fields_; }
  bool FindAll();

 private:
  WindowHost& host_;
  QComboBox* folder_;
  QLineEdit* include_;
  QLineEdit* exclude_;
  QCheckBox* subfolders_;
  PatternFields* fields_;
};

class FindStringsDialog : public QDialog {
  Q_OBJECT

 public:
  FindStringsDialog(WindowHost& host, MdiChild& child);
  QLineEdit* min_field() const { return min_; }
  bool Find();

 private:
  WindowHost& host_;
  MdiChild& child_;
  QLineEdit* min_;
  QRadioButton* kinds_[3];
  QCheckBox* null_terminated_;
  QRadioButton* ranges_[3];
  QLineEdit* range_start_;
  QLineEdit* range_end_;
  QCheckBox* highlight_;
};

class PatternDialog : public QDialog {
  Q_OBJECT

 public:
  PatternDialog(WindowHost& host, MdiChild& child, search::FillMode mode);
  PatternFields* fields() const { return fields_; }
  QLineEdit* total_field() const { return total_; }
  void accept() override;

 private:
  void PatternEdited();

  WindowHost& host_;
  MdiChild& child_;
  search::FillMode mode_;
  PatternFields* fields_;
  QLineEdit* total_;
  bool total_edited_ = false;
};

// The commands of the Search and Edit menus that these dialogs serve.
void RunFindDialog(WindowHost& host, MdiChild& child);
void RunFindAgain(WindowHost& host, MdiChild& child, bool forward);
void RunFindSelection(WindowHost& host, MdiChild& child, bool forward);
void RunReplaceDialog(WindowHost& host, MdiChild& child);
void RunFindInFilesDialog(WindowHost& host);
void RunFindStringsDialog(WindowHost& host, MdiChild& child);
void RunPatternDialog(WindowHost& host, MdiChild& child, search::FillMode mode);
void RunGoBack(MdiChild& child, bool forward);
bool CanGoBack(MdiChild& child, bool forward);
void RunNextHighlight(WindowHost& host, MdiChild& child, bool forward);
bool HasHighlight(MdiChild& child);

}  // namespace bl::ui
