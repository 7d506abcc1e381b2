#include "ui/compare_panel.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QStyle>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "ui/ui_text.h"

namespace bl::ui {
namespace {

QString Grouped(uint64_t value) {
  return QString::fromStdString(compare::GroupedDecimal(value));
}

}  // namespace

ComparePanel::ComparePanel(QWidget* parent) : QDockWidget(UiText("panel_Compare"), parent) {
  setObjectName("panel_Compare");
  auto* body = new QWidget(this);
  auto* buttons = new QHBoxLayout;
  buttons->setContentsMargins(0, 0, 0, 0);
  struct Button {
    const char* hint;
    QStyle::StandardPixmap icon;
    std::function<void()> run;
  };
  const Button rows[] = {
      {"hint_First_Result_1", QStyle::SP_MediaSkipBackward, [this] { Walk(Step::kFirst); }},
      {"hint_Previous_Result_1", QStyle::SP_MediaSeekBackward, [this] { Walk(Step::kPrevious); }},
      {"hint_Next_Result_1", QStyle::SP_MediaSeekForward, [this] { Walk(Step::kNext); }},
      {"hint_Last_Result_1", QStyle::SP_MediaSkipForward, [this] { Walk(Step::kLast); }},
      {"hint_Clear_1", QStyle::SP_DialogResetButton,
       [this] {
         Clear();
         if (on_clear) on_clear();
       }},
      {"hint_Compare_Again", QStyle::SP_BrowserReload,
       [this] {
         if (on_compare_again) on_compare_again();
       }},
      {"hint_Compare_Files_1", QStyle::SP_FileDialogContentsView,
       [this] {
         if (on_compare_files) on_compare_files();
       }},
  };
  for (const Button& b : rows) {
    auto* button = new QToolButton(body);
    button->setIcon(style()->standardIcon(b.icon));
    button->setToolTip(UiText(b.hint));
    button->setObjectName(b.hint);
    button->setAutoRaise(true);
    connect(button, &QToolButton::clicked, this, b.run);
    buttons->addWidget(button);
  }
  buttons->addStretch();
  list_ = new QTreeWidget(body);
  list_->setRootIsDecorated(false);
  list_->setUniformRowHeights(true);
  list_->setAlternatingRowColors(true);
  list_->setHeaderLabels({QStringLiteral("#"), QString(), UiText("lbl_Address"), UiText("lbl_Size"),
                          UiText("lbl_Address_B"), UiText("lbl_Size_B")});
  list_->header()->setStretchLastSection(false);
  connect(list_, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) {
    if (!item) return;
    int row = list_->indexOfTopLevelItem(item);
    if (row >= 0 && on_record) on_record(records_[static_cast<size_t>(row)]);
  });
  auto* layout = new QVBoxLayout(body);
  layout->setContentsMargins(2, 2, 2, 2);
  layout->addLayout(buttons);
  layout->addWidget(list_);
  setWidget(body);
}

void ComparePanel::Begin() {
  Clear();
}

void ComparePanel::AddRecords(const std::vector<compare::CompareRecord>& records) {
  QList<QTreeWidgetItem*> items;
  for (const compare::CompareRecord& r : records) {
    records_.push_back(r);
    auto* item = new QTreeWidgetItem({QString::number(records_.size()),
                                      UiText(r.match ? "lbl_match" : "lbl_diff"),
                                      Grouped(r.a_start), Grouped(r.a_end - r.a_start),
                                      Grouped(r.b_start), Grouped(r.b_end - r.b_start)});
    for (int c : {0, 2, 3, 4, 5}) item->setTextAlignment(c, Qt::AlignRight | Qt::AlignVCenter);
    items.append(item);
  }
  list_->addTopLevelItems(items);
}

void ComparePanel::Clear() {
  list_->clear();
  records_.clear();
}

int ComparePanel::row_count() const {
  return static_cast<int>(records_.size());
}

int ComparePanel::current_row() const {
  return list_->indexOfTopLevelItem(list_->currentItem());
}

void ComparePanel::SelectRow(int row) {
  if (row < 0 || row >= row_count()) return;
  list_->setCurrentItem(list_->topLevelItem(row));
}

void ComparePanel::Walk(Step step) {
  if (records_.empty()) {
    if (on_step) on_step(step);
    return;
  }
  const int last = row_count() - 1;
  const int current = current_row();
  switch (step) {
    case Step::kFirst:
      SelectRow(0);
      break;
    case Step::kPrevious:
      SelectRow(current < 0 ? 0 : std::max(current - 1, 0));
      break;
    case Step::kNext:
      SelectRow(current < 0 ? 0 : std::min(current + 1, last));
      break;
    case Step::kLast:
      SelectRow(last);
      break;
  }
}

}  // namespace bl::ui
