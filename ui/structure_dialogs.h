// The structure view's find-node dialog (names or values, case, whole
// words, forwards and backwards from the selected node) and go-to-node
// dialog (a row among the selected node's siblings, by its index).
#pragma once

#include <QDialog>

class QCheckBox;
class QLineEdit;
class QTreeView;

namespace bl::ui {

// The dialogs work on a tree view over a StructureModel (the structure view).

class FindNodeDialog : public QDialog {
  Q_OBJECT

 public:
  FindNodeDialog(QTreeView* view, QWidget* parent);
  // Selects the next (or previous) matching node; false, with a beep, when
  // there is none.
  bool FindNext(bool forward);
  QLineEdit* text() const { return text_; }
  QCheckBox* names() const { return names_; }
  QCheckBox* values() const { return values_; }
  QCheckBox* match_case() const { return case_; }
  QCheckBox* whole_word() const { return word_; }

 private:
  QTreeView* view_;
  QLineEdit* text_;
  QCheckBox* names_;
  QCheckBox* values_;
  QCheckBox* case_;
  QCheckBox* word_;
};

// Selects the sibling with index n of the selected row (the index the view
// shows); false when there is none.
bool GoToNodeIndex(QTreeView& view, int n);
// The go-to-node dialog, then GoToNodeIndex.
void RunGotoNodeDialog(QTreeView& view);

}  // namespace bl::ui
