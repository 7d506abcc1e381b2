// The structure view's find-node dialog (names or values, case, whole
// words, forwards and backwards from the selected node) and go-to-node
// dialog (a row among the selected node's siblings, by its index).
#pragma once

#include <QDialog>

#include "ui/structure_view.h"

class QCheckBox;
class QLineEdit;
class QPushButton;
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

// The structure view's preferences: its font and its four colours (text,
// background, alternate rows, selection), each on a button that opens the
// standard chooser and shows the current choice.
class StructurePrefsDialog : public QDialog {
  Q_OBJECT

 public:
  StructurePrefsDialog(const StructureLook& look, QWidget* parent);
  const StructureLook& look() const { return look_; }
  void SetLook(const StructureLook& look);

 private:
  void ShowLook();

  StructureLook look_;
  QPushButton* font_;
  QPushButton* colours_[4];
};

// Runs the dialog over the stored look; on OK stores the choice and applies
// it to every structure view at once.
void RunStructurePrefsDialog(RecordStore& store, QWidget* parent);

// Selects the sibling with index n of the selected row (the index the view
// shows); false when there is none.
bool GoToNodeIndex(QTreeView& view, int n);
// The go-to-node dialog, then GoToNodeIndex.
void RunGotoNodeDialog(QTreeView& view);

}  // namespace bl::ui
