// The dialog "title_Set_Bytes_per_row": the bytes per row of the layouts
// without and with the binary column, and whether every open view takes them.
#pragma once

#include <QDialog>
#include <cstdint>

class QCheckBox;
class QLineEdit;

namespace bl::ui {

class BytesPerRowDialog : public QDialog {
  Q_OBJECT

 public:
  BytesPerRowDialog(QWidget* parent, uint16_t without_binary, uint16_t with_binary);

  uint16_t without_binary() const { return without_; }
  uint16_t with_binary() const { return with_; }
  bool all_windows() const;

  QLineEdit* without_field() const { return without_field_; }
  QLineEdit* with_field() const { return with_field_; }
  QCheckBox* all_windows_box() const { return all_windows_; }

  void accept() override;

 private:
  QLineEdit* without_field_;
  QLineEdit* with_field_;
  QCheckBox* all_windows_;
  uint16_t without_, with_;
};

}  // namespace bl::ui
