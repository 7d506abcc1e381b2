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

 private:
  void ShowMenu(const QPoint& pos);
  void Activate(QTreeWidgetItem* item);

  WindowHost* main_;
  QTreeWidget* tree_;
};

}  // namespace bl::ui
