// The navigation dialogs of a document window: go to an offset
// ("title_goto_hex") and select a range given by start, end or size
// ("title_select_range").  The arithmetic is tools/search/navigate.h.
#pragma once

#include <QDialog>
#include <QStringList>
#include <cstdint>

#include "tools/search/navigate.h"

class QComboBox;
class QLineEdit;
class QRadioButton;

namespace bl::ui {

class MdiChild;

class GotoDialog : public QDialog {
  Q_OBJECT

 public:
  GotoDialog(QWidget* parent, uint64_t caret, uint64_t size, const search::GotoChoices& choices,
             const QStringList& history);

  // The offset chosen on OK (before the view clamps it).
  uint64_t target() const { return target_; }
  QComboBox* offset_field() const { return offset_; }
  void accept() override;

  const search::GotoChoices& choices() const { return choices_; }

 private:
  QComboBox* offset_;
  QRadioButton* hex_;
  QRadioButton* origin_[3];
  QRadioButton* unit_[3];
  uint64_t caret_, size_;
  uint64_t target_ = 0;
  search::GotoChoices choices_;
};

class SelectRangeDialog : public QDialog {
  Q_OBJECT

 public:
  SelectRangeDialog(QWidget* parent, uint64_t start, uint64_t end, search::NumberBase base);

  search::RangeFields range() const { return range_; }
  search::NumberBase base() const;
  QLineEdit* start_field() const { return fields_[0]; }
  QLineEdit* end_field() const { return fields_[1]; }
  QLineEdit* size_field() const { return fields_[2]; }
  QRadioButton* hex_button() const { return hex_; }
  void accept() override;

 private:
  void Edited(int field);
  void Show(int except);

  QLineEdit* fields_[3];
  QRadioButton* hex_;
  search::RangeFields range_;
  search::NumberBase base_choice_;
  bool updating_ = false;
};

class WindowHost;

// Go to and select range in a document window; the choices and the offset
// history are kept in the tool settings record and the state files.
void RunGotoDialog(WindowHost& host, MdiChild& child);
void RunSelectRangeDialog(WindowHost& host, MdiChild& child);

}  // namespace bl::ui
