#include "ui/type_converter_panel.h"

#include <QComboBox>
#include <QFontDatabase>
#include <QFormLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <string>

#include "ui/ui_text.h"

namespace bl::ui {
namespace {

QString Label(tools::Notation n) {
  return UiText(std::string(tools::NotationName(n)).c_str());
}

}  // namespace

TypeConverterPanel::TypeConverterPanel(QWidget* parent)
    : QDockWidget(UiText("panel_Type_Converter"), parent) {
  setObjectName(QStringLiteral("panel_Type_Converter"));
  auto* body = new QWidget(this);
  auto* layout = new QVBoxLayout(body);
  auto* form = new QFormLayout;
  input_ = new QLineEdit(body);
  input_->setClearButtonEnabled(true);
  form->addRow(UiText("lbl_conv_Value"), input_);
  notation_ = new QComboBox(body);
  for (int i = 0; i < tools::kNotationCount; ++i) {
    notation_->addItem(Label(static_cast<tools::Notation>(i)), i);
  }
  form->addRow(UiText("lbl_conv_Input_As"), notation_);
  width_ = new QComboBox(body);
  for (unsigned w : tools::kConverterWidths) {
    width_->addItem(UiText("lbl_conv_Width_Bits").arg(w), w);
  }
  width_->setCurrentIndex(width_->findData(32u));
  form->addRow(UiText("lbl_conv_Width"), width_);
  order_ = new QComboBox(body);
  order_->addItem(UiText("lbl_insp_Little_Endian"), 0);
  order_->addItem(UiText("lbl_insp_Big_Endian"), 1);
  form->addRow(UiText("lbl_insp_Byte_Order"), order_);
  layout->addLayout(form);
  results_ = new QTreeWidget(body);
  results_->setColumnCount(2);
  results_->setHeaderHidden(true);
  results_->setRootIsDecorated(false);
  results_->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
  const QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  for (int i = 0; i < tools::kNotationCount; ++i) {
    auto* item = new QTreeWidgetItem(results_, {Label(static_cast<tools::Notation>(i)), {}});
    item->setFont(1, fixed);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
  }
  layout->addWidget(results_);
  setWidget(body);
  connect(input_, &QLineEdit::textChanged, this, &TypeConverterPanel::Convert);
  for (QComboBox* box : {notation_, width_, order_}) {
    connect(box, &QComboBox::currentIndexChanged, this, &TypeConverterPanel::Convert);
  }
  Convert();
}

QString TypeConverterPanel::Shown(tools::Notation notation) const {
  return results_->topLevelItem(static_cast<int>(notation))->text(1);
}

void TypeConverterPanel::Convert() {
  const auto notation = static_cast<tools::Notation>(notation_->currentData().toInt());
  const unsigned width = width_->currentData().toUInt();
  const auto order =
      order_->currentData().toInt() ? tools::ByteOrder::kBig : tools::ByteOrder::kLittle;
  const std::string text = input_->text().toStdString();
  std::optional<tools::ConverterValue> value;
  if (!input_->text().trimmed().isEmpty()) {
    value = tools::ParseConverterValue(text, notation, width, order);
  }
  const bool error = !input_->text().trimmed().isEmpty() && !value;
  QPalette palette = input_->palette();
  palette.setColor(QPalette::Text, error ? QColor(0xC0, 0x00, 0x00) : QColor());
  input_->setPalette(error ? palette : QPalette());
  for (int i = 0; i < tools::kNotationCount; ++i) {
    QString shown;
    if (error) {
      shown = UiText("msg_Input_Error");
    } else if (value) {
      shown = QString::fromStdString(
          tools::FormatConverterValue(*value, static_cast<tools::Notation>(i), order));
    }
    results_->topLevelItem(i)->setText(1, shown);
  }
}

}  // namespace bl::ui
