// The find panel: the results of find all, find in files and find strings,
// one group per document under "%s (total %d)", with the columns index,
// address, size and value (the first bytes of the match).  Rows are made
// only when the view asks for them, so a million results cost no widgets.
#pragma once

#include <QAbstractItemModel>
#include <QWidget>
#include <memory>
#include <string>
#include <vector>

#include "tools/search/find.h"

class QTreeView;
class QDockWidget;

namespace bl::ui {

class WindowHost;

class FindResultsModel : public QAbstractItemModel {
  Q_OBJECT

 public:
  struct Group {
    std::string path;  // the document's name (a path, or an untitled name)
    QString title;     // as shown
    search::ResultList results;
  };

  // Adds a group at the end; a group of the same document is replaced.
  void AddGroup(std::string path, const QString& title, search::ResultList&& results);
  void Clear();
  const Group* group(int i) const;
  int group_count() const { return static_cast<int>(groups_.size()); }
  // The result at a child index, or null (a group row).
  const search::FindResult* ResultAt(const QModelIndex& index, const Group** group) const;

  QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
  QModelIndex parent(const QModelIndex& child) const override;
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation,
                      int role = Qt::DisplayRole) const override;

 private:
  std::vector<std::unique_ptr<Group>> groups_;
};

class FindPanel : public QWidget {
  Q_OBJECT

 public:
  FindPanel(WindowHost& host, QWidget* parent = nullptr);

  // The panel of the main window, docked at the bottom on first use.
  static FindPanel& Of(WindowHost& host);

  FindResultsModel& model() { return model_; }
  QTreeView* view() const { return view_; }
  // Shows the group's first result row, expanded.
  void ShowGroup(int group);
  // The eight buttons: first, previous, current, next, last result; clear;
  // expand and collapse all.
  enum Button { kFirst, kPrevious, kCurrent, kNext, kLast, kClear, kExpand, kCollapse };
  void Press(Button button);

 private:
  void Step(int direction);  // -2 first, -1 previous, 0 current, 1 next, 2 last
  void Open(const QModelIndex& index);

  WindowHost& host_;
  FindResultsModel model_;
  QTreeView* view_;
};

// Shows or hides the find panel (command 84).
void ToggleFindPanel(WindowHost& host);

// Adds a group of results for the document and shows the panel.
void ShowResults(WindowHost& host, const std::string& path, const QString& name,
                 search::ResultList&& results);

}  // namespace bl::ui
