// The type converter panel ("panel_Type_Converter"): a value typed in one
// notation at a width and byte order, shown in every other notation.
#pragma once

#include <QDockWidget>

#include "tools/convert/type_converter.h"

class QComboBox;
class QLineEdit;
class QTreeWidget;

namespace bl::ui {

class TypeConverterPanel : public QDockWidget {
  Q_OBJECT

 public:
  explicit TypeConverterPanel(QWidget* parent);

  QLineEdit* input() const { return input_; }
  QComboBox* notation() const { return notation_; }
  QComboBox* width() const { return width_; }
  QComboBox* order() const { return order_; }
  // The shown text of a notation's row.
  QString Shown(tools::Notation notation) const;

 private:
  void Convert();

  QLineEdit* input_;
  QComboBox* notation_;
  QComboBox* width_;
  QComboBox* order_;
  QTreeWidget* results_;
};

}  // namespace bl::ui
