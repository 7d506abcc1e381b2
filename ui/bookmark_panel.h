// The bookmarks panel ("panel_Bookmark"): one expandable item per document
// group and one child per bookmark with its index, name, offset and size.
#pragma once

#include <QDockWidget>

class QTreeWidget;
class QTreeWidgetItem;

namespace bl::ui {

class WindowHost;

class BookmarkPanel : public QDockWidget {
  Q_OBJECT

 public:
  explicit BookmarkPanel(WindowHost* main);
  void Refresh();
  QTreeWidget* tree() { return tree_; }
  // The context menu's commands (tests call them directly).
  void RemoveSelected();
  void RemoveAll();
  // Stores the name typed into the item's name column.
  void Rename(QTreeWidgetItem* item);

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  void ShowMenu(const QPoint& pos);
  void Activate(QTreeWidgetItem* item);

  WindowHost* main_;
  QTreeWidget* tree_;
  bool edit_on_activate_ = false;  // a double click on a name edits it
};

}  // namespace bl::ui
