// The explorer panel ("panel_Explorer"): the file system as a tree, with a
// list of favourite folders kept in the state folder.  Opening a file takes
// the same road as File > Open.
#pragma once

#include <QDockWidget>
#include <QStringList>
#include <functional>
#include <string>

class QComboBox;
class QFileSystemModel;
class QTreeView;

namespace bl {
class StringList;
}

namespace bl::ui {

class ExplorerPanel : public QDockWidget {
  Q_OBJECT

 public:
  // favourites: the kept list of folders; open: opens a file by its path.
  ExplorerPanel(QWidget* parent, StringList* favourites,
                std::function<void(const std::string& path)> open);

  // Shows folder as the tree's root.
  void ShowFolder(const QString& folder);
  QString folder() const;
  void AddFavourite(const QString& folder);
  void RemoveFavourite(const QString& folder);
  QStringList Favourites() const;
  // Opens the file at the index of the tree, as a double click does.
  void OpenIndex(const QModelIndex& index);

  QTreeView* tree() const { return tree_; }
  QFileSystemModel* model() const { return model_; }

 private:
  void FillFavourites();
  void ShowMenu(const QPoint& pos);

  StringList* favourites_;
  std::function<void(const std::string&)> open_;
  QComboBox* places_;
  QTreeView* tree_;
  QFileSystemModel* model_;
};

}  // namespace bl::ui
