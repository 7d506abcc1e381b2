// The dialogs of the file tools: compare files, calculate checksum (with
// the custom CRC dialog), split a file and concatenate files.  Each checks
// its fields when accepted, in the order the tools define, shows the
// message of the first failed check through the window host and gives the
// offending field the focus again.
#pragma once

#include <QDialog>
#include <QStringList>
#include <optional>
#include <string>
#include <vector>

#include "bytestore/document.h"
#include "tools/checksum/algorithms.h"
#include "tools/compare/compare.h"
#include "tools/split/split.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QListWidget;
class QRadioButton;
class QTreeWidget;

namespace bl::ui {

class WindowHost;

class CompareDialog : public QDialog {
  Q_OBJECT

 public:
  // names: the open documents; history: names used before.
  CompareDialog(WindowHost* host, const QStringList& names, const QStringList& history,
                const compare::CompareSettings& settings);
  QString first() const;
  QString second() const;
  compare::CompareSettings settings() const { return settings_; }

  QComboBox* first_field() { return first_; }
  QComboBox* second_field() { return second_; }
  QLineEdit* buffer_field() { return buffer_; }
  QLineEdit* min_field() { return min_; }
  QRadioButton* byte_mode() { return bytes_; }
  void accept() override;

 private:
  void ModeChanged();
  WindowHost* host_;
  QComboBox* first_;
  QComboBox* second_;
  QRadioButton* bytes_;
  QRadioButton* blocks_;
  QLineEdit* buffer_;
  QLineEdit* min_;
  compare::CompareSettings settings_;
};

class CrcDialog : public QDialog {
  Q_OBJECT

 public:
  CrcDialog(WindowHost* host, uint32_t width, const checksum::CustomCrc& crc);
  checksum::CustomCrc crc() const { return crc_; }
  QLineEdit* polynomial_field() { return fields_[0]; }
  void accept() override;

 private:
  void Show(const checksum::CustomCrc& crc);
  WindowHost* host_;
  uint32_t width_;
  QLineEdit* fields_[3];
  QCheckBox* reflect_in_;
  QCheckBox* reflect_out_;
  checksum::CustomCrc crc_;
};

class ChecksumDialog : public QDialog {
  Q_OBJECT

 public:
  enum class Input { kWholeFile, kSelection, kFile };
  ChecksumDialog(WindowHost* host, bool has_document, bool has_selection,
                 const checksum::CustomCrcSettings& custom,
                 const std::vector<std::string>& checked);
  Input input() const { return input_; }
  std::string file() const;
  // The chosen algorithms: the table's rows in table order, then the others.
  std::vector<checksum::Chosen> chosen() const { return chosen_; }
  // Names of every checked algorithm (remembered for the next time).
  std::vector<std::string> checked_names() const;
  const checksum::CustomCrcSettings& custom() const { return custom_; }
  std::optional<std::vector<uint8_t>> compare() const { return compare_; }
  QString compare_text() const;

  QTreeWidget* algorithms() { return list_; }
  QLineEdit* compare_field() { return compare_field_; }
  QLineEdit* file_field() { return file_field_; }
  QRadioButton* input_button(Input input);
  void SelectAll();
  void accept() override;

 private:
  void EditCustom(uint32_t width);
  WindowHost* host_;
  QRadioButton* inputs_[3];
  QLineEdit* file_field_;
  QTreeWidget* list_;
  QLineEdit* compare_field_;
  checksum::CustomCrcSettings custom_;
  Input input_ = Input::kWholeFile;
  std::vector<checksum::Chosen> chosen_;
  std::optional<std::vector<uint8_t>> compare_;
};

class SplitDialog : public QDialog {
  Q_OBJECT

 public:
  SplitDialog(WindowHost* host, const QString& file, const QStringList& folders,
              const QStringList& sizes, int unit);
  const split::SplitPlan& plan() const { return plan_; }
  DocumentRef TakeSource() { return std::move(source_); }
  QString folder() const;
  QString size_text() const;
  int unit() const;

  QLineEdit* file_field() { return file_; }
  QComboBox* folder_field() { return folder_; }
  QLineEdit* base_field() { return base_; }
  QComboBox* size_field() { return size_; }
  QComboBox* unit_field() { return unit_; }
  void accept() override;

 private:
  WindowHost* host_;
  QLineEdit* file_;
  QComboBox* folder_;
  QLineEdit* base_;
  QComboBox* size_;
  QComboBox* unit_;
  split::SplitPlan plan_;
  DocumentRef source_;
};

class ConcatDialog : public QDialog {
  Q_OBJECT

 public:
  explicit ConcatDialog(WindowHost* host);
  std::vector<std::string> files() const;
  std::string output() const;
  QListWidget* list() { return list_; }
  QLineEdit* output_field() { return output_; }
  void AddFiles(const QStringList& files);
  void accept() override;

 private:
  void Move(int delta);
  WindowHost* host_;
  QListWidget* list_;
  QLineEdit* output_;
};

// Asks whether to overwrite the files that exist; true when none exist or
// the user agreed.
bool AllowOverwrite(WindowHost* host, const std::vector<std::string>& paths);

}  // namespace bl::ui
