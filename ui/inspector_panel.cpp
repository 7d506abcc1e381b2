#include "ui/inspector_panel.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QHeaderView>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <string>

#include "ui/ui_text.h"

namespace bl::ui {
namespace {

constexpr const char* kNodeLabels[] = {
    "lbl_insp_Name",       "lbl_insp_Type", "lbl_insp_Offset",  "lbl_insp_File_Offset",
    "lbl_insp_End_Offset", "lbl_insp_Size", "lbl_insp_Content", "lbl_insp_Value",
    "lbl_insp_Decimal",    "lbl_insp_Note", "lbl_insp_Path",    "lbl_insp_File",
    "lbl_insp_Line"};

constexpr int kRowRole = Qt::UserRole + 1;

QString RowLabel(int row) {
  const std::string_view label = tools::InspectorRowInfo(row).label;
  if (label.substr(0, 4) == "lbl_") return UiText(std::string(label).c_str());
  return QString::fromUtf8(label.data(), static_cast<qsizetype>(label.size()));
}

}  // namespace

InspectorPanel::InspectorPanel(QWidget* parent) : QDockWidget(UiText("panel_Inspector"), parent) {
  setObjectName(QStringLiteral("panel_Inspector"));
  auto* body = new QWidget(this);
  auto* layout = new QVBoxLayout(body);
  layout->setContentsMargins(0, 0, 0, 0);
  tree_ = new QTreeWidget(body);
  tree_->setColumnCount(2);
  tree_->setHeaderHidden(true);
  tree_->setRootIsDecorated(false);
  tree_->setUniformRowHeights(true);
  tree_->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                         QAbstractItemView::SelectedClicked);
  tree_->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
  layout->addWidget(tree_);
  more_box_ = new QCheckBox(UiText("lbl_insp_More_Types"), body);
  layout->addWidget(more_box_);
  setWidget(body);
  Build();
  connect(tree_, &QTreeWidget::itemChanged, this, &InspectorPanel::OnItemChanged);
  connect(tree_, &QTreeWidget::currentItemChanged, this,
          [this](QTreeWidgetItem* item) { OnCurrentChanged(item); });
  connect(more_box_, &QCheckBox::toggled, this, [this](bool on) {
    if (on == more_types_) return;
    SetMoreTypes(on);
    emit MoreTypesChanged(on);
  });
}

void InspectorPanel::Build() {
  filling_ = true;
  const QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  for (int row = 0; row < tools::kInspectorRowCount; ++row) {
    auto* item = new QTreeWidgetItem(tree_);
    const tools::InspectorRow& info = tools::InspectorRowInfo(row);
    item->setData(0, kRowRole, row);
    if (info.kind == tools::InspectorKind::kSeparator) {
      item->setFlags(Qt::NoItemFlags);
      item->setSizeHint(0, QSize(0, 6));
    } else {
      item->setText(0, RowLabel(row));
      item->setFont(1, fixed);
      item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable |
                     (info.editable ? Qt::ItemIsEditable : Qt::NoItemFlags));
    }
    item->setHidden(row >= tools::kStandardRowCount && !more_types_);
    rows_.push_back(item);
  }
  order_box_ = new QComboBox(tree_);
  order_box_->addItem(UiText("lbl_insp_Little_Endian"));
  order_box_->addItem(UiText("lbl_insp_Big_Endian"));
  tree_->setItemWidget(rows_[tools::kByteOrderRow], 1, order_box_);
  connect(order_box_, &QComboBox::currentIndexChanged, this, [this](int index) {
    if (!filling_) SetByteOrder(index ? tools::ByteOrder::kBig : tools::ByteOrder::kLittle);
  });
  for (const char* key : kNodeLabels) {
    auto* item = new QTreeWidgetItem(tree_, {UiText(key), {}});
    item->setFont(1, fixed);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    item->setData(0, kRowRole, -1);
    item->setHidden(true);
    node_rows_.push_back(item);
  }
  filling_ = false;
}

void InspectorPanel::SetTarget(InspectorTarget* target) {
  target_ = target;
  shown_.valid = false;
  if (target_) {
    auto kept = orders_.constFind(target_->ViewKey());
    order_ = kept != orders_.constEnd() ? static_cast<tools::ByteOrder>(*kept)
                                        : target_->ViewByteOrder();
    orders_[target_->ViewKey()] = static_cast<int>(order_);
  }
  Refresh(true);
}

void InspectorPanel::SetByteOrder(tools::ByteOrder order) {
  order_ = order;
  if (target_) orders_[target_->ViewKey()] = static_cast<int>(order);
  Refresh(true);
}

void InspectorPanel::SetMoreTypes(bool on) {
  more_types_ = on;
  if (more_box_->isChecked() != on) more_box_->setChecked(on);
  if (!showing_node_) {
    for (int row = tools::kStandardRowCount; row < tools::kInspectorRowCount; ++row) {
      rows_[row]->setHidden(!on);
    }
  }
}

void InspectorPanel::Refresh(bool force) {
  if (showing_node_) return;
  Shown now;
  if (target_) {
    const uint64_t size = target_->DataSize();
    const tools::PeekRange range = tools::InspectionRange(
        target_->Caret(), target_->SelectionStart(), target_->SelectionSize(), size);
    now = Shown{target_->ViewKey(), range.offset, target_->SelectionSize(), size, true};
    if (!force && shown_.valid && now.view == shown_.view && now.offset == shown_.offset &&
        now.selection == shown_.selection && now.size == shown_.size) {
      return;
    }
    peek_.offset = range.offset;
    peek_.selection = now.selection;
    peek_.bytes.assign(range.length, 0);
    peek_.bytes.resize(target_->Read(range.offset, peek_.bytes.data(), range.length));
  } else {
    peek_ = {};
  }
  shown_ = now;
  ShowBytes();
}

void InspectorPanel::ShowBytes() {
  filling_ = true;
  const QString order_text =
      UiText(order_ == tools::ByteOrder::kBig ? "lbl_insp_Big_Endian" : "lbl_insp_Little_Endian");
  order_box_->setCurrentIndex(order_ == tools::ByteOrder::kBig ? 1 : 0);
  for (int row = 0; row < tools::kInspectorRowCount; ++row) {
    QString text;
    if (target_ && row != tools::kByteOrderRow) {
      text = QString::fromStdString(
          tools::InspectorRowText(row, peek_, order_, order_text.toStdString()));
    }
    rows_[row]->setText(1, text);
  }
  filling_ = false;
}

void InspectorPanel::ShowNode(std::optional<InspectorNodeFace> node) {
  showing_node_ = node.has_value();
  filling_ = true;
  for (int row = 0; row < tools::kInspectorRowCount; ++row) {
    rows_[row]->setHidden(showing_node_ || (row >= tools::kStandardRowCount && !more_types_));
  }
  for (size_t i = 0; i < node_rows_.size(); ++i) {
    node_rows_[i]->setHidden(!showing_node_);
    node_rows_[i]->setText(1, showing_node_ && i < static_cast<size_t>(node->values.size())
                                  ? node->values[static_cast<qsizetype>(i)]
                                  : QString());
  }
  more_box_->setVisible(!showing_node_);
  filling_ = false;
  if (!showing_node_) Refresh(true);
}

QString InspectorPanel::RowValue(int row) const {
  return rows_[row]->text(1);
}

void InspectorPanel::SelectRow(int row) {
  tree_->setCurrentItem(rows_[row]);
}

void InspectorPanel::CommitRow(int row, const QString& text) {
  if (!target_ || !tools::InspectorRowInfo(row).editable) return;
  const tools::InspectorRow& info = tools::InspectorRowInfo(row);
  auto bytes = tools::EncodeInspectorValue(row, text.toStdString(), order_);
  if (!bytes) {
    ShowBytes();  // a text that does not parse leaves the bytes as they are
    return;
  }
  if (peek_.bytes.size() < info.size || !target_->Overwrite(peek_.offset, *bytes)) {
    QApplication::beep();
    ShowBytes();
    return;
  }
  Refresh(true);
}

void InspectorPanel::OnItemChanged(QTreeWidgetItem* item, int column) {
  if (filling_ || column != 1) return;
  const int row = item->data(0, kRowRole).toInt();
  if (row < 0) return;
  CommitRow(row, item->text(1));
}

// Selecting a fixed-size row marks the bytes it decodes.
void InspectorPanel::OnCurrentChanged(QTreeWidgetItem* item) {
  if (!target_) return;
  const int row = item ? item->data(0, kRowRole).toInt() : -1;
  const uint8_t size = row >= 0 ? tools::InspectorRowInfo(row).size : 0;
  if (size && !showing_node_ && peek_.bytes.size() >= size) {
    target_->Mark(peek_.offset, size);
  } else {
    target_->Mark(0, 0);
  }
}

}  // namespace bl::ui
