#include "ui/find_panel.h"

#include <QDockWidget>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMainWindow>
#include <QStyle>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

#include "hexview/hex_view_model.h"
#include "hexview/qt/byte_grid.h"
#include "ui/mdi_child.h"
#include "ui/search_session.h"
#include "ui/ui_text.h"
#include "ui/window_host.h"

namespace bl::ui {
namespace {

// X(button, hint key, standard icon)
// clang-format off
#define BL_FIND_PANEL_BUTTONS(X)                                 \
  X(kFirst, "hint_First_Result", QStyle::SP_MediaSkipBackward)   \
  X(kPrevious, "hint_Previous_Result", QStyle::SP_ArrowUp)       \
  X(kCurrent, "hint_Current_Result", QStyle::SP_DialogApplyButton) \
  X(kNext, "hint_Next_Result", QStyle::SP_ArrowDown)             \
  X(kLast, "hint_Last_Result", QStyle::SP_MediaSkipForward)      \
  X(kClear, "hint_Clear", QStyle::SP_DialogResetButton)          \
  X(kExpand, "hint_ExpandFindAll", QStyle::SP_ToolBarVerticalExtensionButton) \
  X(kCollapse, "hint_CollapseFindAll", QStyle::SP_ToolBarHorizontalExtensionButton)
// clang-format on

struct ButtonRow {
  FindPanel::Button button;
  const char* hint;
  QStyle::StandardPixmap icon;
};
constexpr ButtonRow kButtons[] = {
#define BL_FIND_PANEL_ROW(button, hint, icon) {FindPanel::button, hint, icon},
    BL_FIND_PANEL_BUTTONS(BL_FIND_PANEL_ROW)
#undef BL_FIND_PANEL_ROW
};

const char* const kColumns[] = {"lbl_find_Index", "lbl_find_Address", "lbl_find_Size",
                                "lbl_find_Value"};

QString HexBytes(const uint8_t* bytes, size_t n) {
  static const char kDigits[] = "0123456789ABCDEF";
  QString out;
  out.reserve(static_cast<int>(n * 3));
  for (size_t i = 0; i < n; ++i) {
    if (i) out += QLatin1Char(' ');
    out += QLatin1Char(kDigits[bytes[i] >> 4]);
    out += QLatin1Char(kDigits[bytes[i] & 15]);
  }
  return out;
}

}  // namespace

void FindResultsModel::AddGroup(std::string path, const QString& title,
                                search::ResultList&& results) {
  beginResetModel();
  groups_.erase(std::remove_if(groups_.begin(), groups_.end(),
                               [&](const auto& g) { return g->path == path; }),
                groups_.end());
  auto g = std::make_unique<Group>();
  g->path = std::move(path);
  g->title = title;
  g->results = std::move(results);
  groups_.push_back(std::move(g));
  endResetModel();
}

void FindResultsModel::Clear() {
  beginResetModel();
  groups_.clear();
  endResetModel();
}

const FindResultsModel::Group* FindResultsModel::group(int i) const {
  return i >= 0 && i < group_count() ? groups_[static_cast<size_t>(i)].get() : nullptr;
}

const search::FindResult* FindResultsModel::ResultAt(const QModelIndex& index,
                                                     const Group** g) const {
  if (!index.isValid() || index.internalId() == 0) return nullptr;
  const Group* owner = group(static_cast<int>(index.internalId() - 1));
  if (!owner || static_cast<size_t>(index.row()) >= owner->results.size()) return nullptr;
  if (g) *g = owner;
  return &owner->results[static_cast<size_t>(index.row())];
}

QModelIndex FindResultsModel::index(int row, int column, const QModelIndex& parent) const {
  if (row < 0 || column < 0 || column >= 4) return {};
  if (!parent.isValid())
    return row < group_count() ? createIndex(row, column, quintptr{0}) : QModelIndex();
  if (parent.internalId() != 0) return {};
  const Group* g = group(parent.row());
  if (!g || static_cast<size_t>(row) >= g->results.size()) return {};
  return createIndex(row, column, static_cast<quintptr>(parent.row() + 1));
}

QModelIndex FindResultsModel::parent(const QModelIndex& child) const {
  if (!child.isValid() || child.internalId() == 0) return {};
  return createIndex(static_cast<int>(child.internalId() - 1), 0, quintptr{0});
}

int FindResultsModel::rowCount(const QModelIndex& parent) const {
  if (!parent.isValid()) return group_count();
  if (parent.internalId() != 0 || parent.column() != 0) return 0;
  const Group* g = group(parent.row());
  return g ? static_cast<int>(g->results.size()) : 0;
}

int FindResultsModel::columnCount(const QModelIndex&) const {
  return 4;
}

QVariant FindResultsModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || role != Qt::DisplayRole) return {};
  if (index.internalId() == 0) {
    const Group* g = group(index.row());
    if (!g || index.column() != 0) return {};
    // The header's format comes from the text table: "%s" the name, "%d" the count.
    QString text = UiText("lbl_find_Group_Total");
    text.replace(QLatin1String("%s"), g->title);
    text.replace(QLatin1String("%d"), QString::number(g->results.size()));
    return text;
  }
  const search::FindResult* r = ResultAt(index, nullptr);
  if (!r) return {};
  switch (index.column()) {
    case 0:
      return index.row() + 1;
    case 1:
      return QStringLiteral("%1").arg(r->offset, 8, 16, QLatin1Char('0')).toUpper();
    case 2:
      return QString::number(r->length);
    default:
      return HexBytes(r->value, r->value_length);
  }
}

QVariant FindResultsModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= 4) {
    return {};
  }
  return UiText(kColumns[section]).remove(QLatin1Char('&')).remove(QLatin1Char(':'));
}

FindPanel::FindPanel(WindowHost& host, QWidget* parent) : QWidget(parent), host_(host) {
  setObjectName(QStringLiteral("bl_find_panel"));
  view_ = new QTreeView;
  view_->setModel(&model_);
  view_->setUniformRowHeights(true);  // rows are laid out lazily
  view_->setSelectionBehavior(QAbstractItemView::SelectRows);
  view_->header()->setStretchLastSection(true);
  connect(view_, &QTreeView::activated, this, &FindPanel::Open);
  auto* buttons = new QVBoxLayout;
  for (const ButtonRow& b : kButtons) {
    auto* button = new QToolButton;
    button->setIcon(style()->standardIcon(b.icon));
    button->setToolTip(UiText(b.hint));
    button->setAutoRaise(true);
    connect(button, &QToolButton::clicked, this, [this, b] { Press(b.button); });
    buttons->addWidget(button);
  }
  buttons->addStretch();
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(2, 2, 2, 2);
  layout->addLayout(buttons);
  layout->addWidget(view_, 1);
}

FindPanel& FindPanel::Of(WindowHost& host) {
  QWidget* window = host.window_widget();
  if (auto* panel = window->findChild<FindPanel*>(QStringLiteral("bl_find_panel"))) return *panel;
  auto* dock = new QDockWidget(UiText("panel_Find_Results"), window);
  dock->setObjectName(QStringLiteral("bl_find_dock"));
  auto* panel = new FindPanel(host, dock);
  dock->setWidget(panel);
  if (auto* main = qobject_cast<QMainWindow*>(window)) {
    main->addDockWidget(Qt::BottomDockWidgetArea, dock);
  }
  return *panel;
}

void FindPanel::ShowGroup(int g) {
  // Group rows show their header across all columns.
  for (int i = 0; i < model_.group_count(); ++i) view_->setFirstColumnSpanned(i, {}, true);
  const QModelIndex top = model_.index(g, 0);
  view_->expand(top);
  const QModelIndex first = model_.index(0, 0, top);
  view_->setCurrentIndex(first.isValid() ? first : top);
  view_->scrollTo(view_->currentIndex());
  if (auto* dock = qobject_cast<QDockWidget*>(parentWidget())) dock->show();
}

void FindPanel::Press(Button button) {
  switch (button) {
    case kFirst:
      return Step(-2);
    case kPrevious:
      return Step(-1);
    case kCurrent:
      return Step(0);
    case kNext:
      return Step(1);
    case kLast:
      return Step(2);
    case kClear:
      return model_.Clear();
    case kExpand:
      return view_->expandAll();
    case kCollapse:
      return view_->collapseAll();
  }
}

void FindPanel::Step(int direction) {
  QModelIndex at = view_->currentIndex();
  if (!at.isValid()) {
    if (model_.group_count() == 0) return;
    at = model_.index(0, 0);
  }
  // Within the group of the current row (a group row: its own results).
  const QModelIndex group = at.parent().isValid() ? at.parent() : at.siblingAtColumn(0);
  const int count = model_.rowCount(group);
  if (count == 0) return;
  int row = at.parent().isValid() ? at.row() : -1;
  switch (direction) {
    case -2:
      row = 0;
      break;
    case -1:
      row = std::max(0, row - 1);
      break;
    case 1:
      row = std::min(count - 1, row + 1);
      break;
    case 2:
      row = count - 1;
      break;
    default:
      row = std::max(0, row);
  }
  const QModelIndex target = model_.index(row, 0, group);
  view_->expand(group);
  view_->setCurrentIndex(target);
  view_->scrollTo(target);
  Open(target);
}

void FindPanel::Open(const QModelIndex& index) {
  const FindResultsModel::Group* g = nullptr;
  const search::FindResult* r = model_.ResultAt(index, &g);
  if (!r) return;
  MdiChild* child = host_.ShowDocument(g->path, true);
  if (!child) return;
  ShowMatch(*child, {r->offset, r->length});
}

void ToggleFindPanel(WindowHost& host) {
  auto* dock = qobject_cast<QDockWidget*>(FindPanel::Of(host).parentWidget());
  if (dock) dock->setVisible(!dock->isVisible());
}

void ShowResults(WindowHost& host, const std::string& path, const QString& name,
                 search::ResultList&& results) {
  FindPanel& panel = FindPanel::Of(host);
  panel.model().AddGroup(path, name, std::move(results));
  panel.ShowGroup(panel.model().group_count() - 1);
}

}  // namespace bl::ui
