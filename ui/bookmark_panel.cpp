#include "ui/bookmark_panel.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QSignalBlocker>
#include <QTreeWidget>
#include <utility>

#include "app/qt/qt_text.h"
#include "app/utf.h"
#include "hexview/qt/byte_grid.h"
#include "ui/mdi_child.h"
#include "ui/window_host.h"

namespace bl::ui {

namespace {
constexpr int kGroupRole = Qt::UserRole;
constexpr int kIndexRole = Qt::UserRole + 1;
constexpr int kNameColumn = 1;
}  // namespace

BookmarkPanel::BookmarkPanel(WindowHost* main)
    : QDockWidget(QtTextOf("panel_Bookmark"), main->window_widget()),
      main_(main),
      tree_(new QTreeWidget(this)) {
  setObjectName(QStringLiteral("panel_Bookmark"));
  tree_->setColumnCount(4);
  tree_->setHeaderLabels({QtTextOf("lbl_bm_Index"), QtTextOf("lbl_bm_Name"),
                          QtTextOf("lbl_bm_Offset"), QtTextOf("lbl_bm_Size")});
  tree_->setContextMenuPolicy(Qt::CustomContextMenu);
  tree_->setRootIsDecorated(true);
  tree_->header()->setStretchLastSection(true);
  connect(tree_, &QTreeWidget::customContextMenuRequested, this, &BookmarkPanel::ShowMenu);
  // The name is edited in place (F2, or a double click on the name); a double
  // click elsewhere and Enter go to the bookmark.
  tree_->setEditTriggers(QAbstractItemView::EditKeyPressed);
  tree_->installEventFilter(this);
  connect(tree_, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item, int column) {
    if (column != kNameColumn || item->data(0, kIndexRole).toInt() < 0) return;
    edit_on_activate_ = true;
    tree_->editItem(item, kNameColumn);
  });
  connect(tree_, &QTreeWidget::itemActivated, this, [this](QTreeWidgetItem* item, int) {
    if (std::exchange(edit_on_activate_, false)) return;
    Activate(item);
  });
  connect(tree_, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* item, int column) {
    if (column == kNameColumn) Rename(item);
  });
  setWidget(tree_);
  // Shown in any way (the menu, a restored layout, a tab brought up), the
  // panel lists the bookmarks as they are now.
  connect(this, &QDockWidget::visibilityChanged, this, [this](bool visible) {
    if (visible) Refresh();
  });
}

void BookmarkPanel::Refresh() {
  const QSignalBlocker quiet(tree_);  // filling the items is no rename
  tree_->clear();
  const auto& groups = main_->state().bookmarks.groups();
  for (size_t g = 0; g < groups.size(); ++g) {
    const BookmarkGroup& group = *groups[g];
    auto* top = new QTreeWidgetItem(tree_);
    top->setText(0, group.name ? QString::fromStdU16String(*group.name) : QString());
    top->setFirstColumnSpanned(true);
    top->setData(0, kGroupRole, static_cast<qulonglong>(g));
    top->setData(0, kIndexRole, -1);
    for (size_t i = 0; i < group.bookmarks.size(); ++i) {
      const Bookmark& b = group.bookmarks[i];
      auto* item = new QTreeWidgetItem(top);
      item->setFlags(item->flags() | Qt::ItemIsEditable);
      item->setText(0, QString::number(i + 1));
      item->setText(1, b.name ? QString::fromStdU16String(*b.name) : QString());
      item->setText(2, QStringLiteral("%1").arg(b.start, 8, 16, QLatin1Char('0')).toUpper());
      item->setText(3, QString::number(b.size()));
      item->setData(0, kGroupRole, static_cast<qulonglong>(g));
      item->setData(0, kIndexRole, static_cast<int>(i));
    }
    top->setExpanded(true);
  }
  for (int c = 0; c < 3; ++c) tree_->resizeColumnToContents(c);
}

void BookmarkPanel::ShowMenu(const QPoint& pos) {
  QMenu menu(this);
  connect(menu.addAction(QtTextOf("mitem_Expand_All")), &QAction::triggered, tree_,
          &QTreeWidget::expandAll);
  connect(menu.addAction(QtTextOf("mitem_Collapse_All")), &QAction::triggered, tree_,
          &QTreeWidget::collapseAll);
  menu.addSeparator();
  QAction* remove = menu.addAction(QtTextOf("mitem_Remove"));
  remove->setEnabled(tree_->currentItem() != nullptr);
  connect(remove, &QAction::triggered, this, &BookmarkPanel::RemoveSelected);
  QAction* all = menu.addAction(QtTextOf("mitem_Remove_All"));
  all->setEnabled(!main_->state().bookmarks.groups().empty());
  connect(all, &QAction::triggered, this, &BookmarkPanel::RemoveAll);
  menu.exec(tree_->viewport()->mapToGlobal(pos));
}

void BookmarkPanel::RemoveSelected() {
  QTreeWidgetItem* item = tree_->currentItem();
  if (!item) return;
  BookmarkList& list = main_->state().bookmarks;
  size_t g = item->data(0, kGroupRole).toULongLong();
  int index = item->data(0, kIndexRole).toInt();
  if (g >= list.groups().size()) return;
  BookmarkGroup* group = list.groups()[g].get();
  if (index < 0) {
    list.RemoveGroup(group);
  } else if (static_cast<size_t>(index) < group->bookmarks.size()) {
    list.RemoveBookmark(group, static_cast<size_t>(index));
  }
}

void BookmarkPanel::RemoveAll() {
  if (main_->Ask(QtTextOf("msg_Remove_All_Bookmarks"), QMessageBox::Ok | QMessageBox::Cancel) !=
      QMessageBox::Ok)
    return;
  main_->state().bookmarks.Clear();
}

bool BookmarkPanel::eventFilter(QObject* watched, QEvent* e) {
  // F2 on a bookmark edits its name here, before the window's shortcut for
  // the key sees it.
  if (watched == tree_ && e->type() == QEvent::ShortcutOverride) {
    auto* key = static_cast<QKeyEvent*>(e);
    QTreeWidgetItem* item = tree_->currentItem();
    if (key->key() == Qt::Key_F2 && key->modifiers() == Qt::NoModifier && item &&
        item->data(0, kIndexRole).toInt() >= 0) {
      e->accept();
      return true;
    }
  }
  return QDockWidget::eventFilter(watched, e);
}

void BookmarkPanel::Rename(QTreeWidgetItem* item) {
  BookmarkList& list = main_->state().bookmarks;
  size_t g = item->data(0, kGroupRole).toULongLong();
  int index = item->data(0, kIndexRole).toInt();
  if (g >= list.groups().size() || index < 0) return;
  const std::u16string name = item->text(kNameColumn).trimmed().toStdU16String();
  // Later: the rename refreshes the tree, which must not happen under the
  // item that reports its change.
  QMetaObject::invokeMethod(
      this,
      [this, g, index, name] {
        BookmarkList& bookmarks = main_->state().bookmarks;
        if (g >= bookmarks.groups().size()) return;
        BookmarkGroup& group = *bookmarks.groups()[g];
        const size_t i = static_cast<size_t>(index);
        if (i < group.bookmarks.size() && group.bookmarks[i].name.value_or(u"") != name)
          bookmarks.Rename(group, i, name);
      },
      Qt::QueuedConnection);
}

void BookmarkPanel::Activate(QTreeWidgetItem* item) {
  BookmarkList& list = main_->state().bookmarks;
  size_t g = item->data(0, kGroupRole).toULongLong();
  int index = item->data(0, kIndexRole).toInt();
  if (g >= list.groups().size() || index < 0) return;
  const BookmarkGroup& group = *list.groups()[g];
  if (static_cast<size_t>(index) >= group.bookmarks.size() || !group.name) return;
  Bookmark b = group.bookmarks[static_cast<size_t>(index)];
  std::string name = Utf16ToUtf8(*group.name);
  MdiChild* child = main_->ShowDocument(name, group.kind == 0);
  if (!child) return;
  uint64_t size = child->document().GetSize();
  child->grid()->model().Select(std::min(b.start, size) * 8, std::min(b.end, size) * 8);
  child->grid()->setFocus();
}

}  // namespace bl::ui
