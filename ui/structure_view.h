// The structure view: the tree list beside, above or instead of the hex view
// of a document window, over the node tree of the document's last parse.
// Its display options (index, offset origin and base, size base) are its
// own; selecting a row asks for the node's bytes to be selected.
#pragma once

#include <QColor>
#include <QFont>
#include <QTreeView>
#include <functional>
#include <memory>

#include "ui/structure_model.h"

namespace bl {
class RecordStore;
}

namespace bl::ui {

// The font and colours of every structure view, kept in the record store
// (a font record of its own and a colours record).
struct StructureLook {
  QFont font;
  QColor text, back, alternate, selection;
  static StructureLook Load(RecordStore& store);
  void Store(RecordStore& store) const;
  friend bool operator==(const StructureLook&, const StructureLook&) = default;
};

class StructureView : public QTreeView {
  Q_OBJECT

 public:
  explicit StructureView(QWidget* parent);
  ~StructureView() override;

  // Shows a tree (null: none); the model reads the content column's bytes
  // through read.
  void SetTree(script::NodeTree* tree, script::ScriptRuntime* rt,
               std::function<uint32_t(uint64_t, uint8_t*, uint32_t)> read);
  StructureModel* structure_model() const { return model_.get(); }

  const StructureOptions& options() const { return options_; }
  void SetOptions(const StructureOptions& options);
  // Command 59's arguments: 0 index, 1/2 relative/absolute offsets, 3/4
  // decimal/hex offsets, 5/6 decimal/hex sizes.
  void ApplyDisplayArgument(uint16_t argument);

  // Selects the innermost row that covers the byte (the caret followed);
  // does not ask for the bytes to be selected.
  void FollowCaret(uint64_t position);
  // Commands 56 and 57.  A tree of more than kExpandAllLimit nodes expands
  // its first two levels only.
  static constexpr uint32_t kExpandAllLimit = 100000;
  void ExpandList();
  void CollapseList();
  // Sets this view's font and colours; SetLookOfAll sets every open view's.
  void SetLook(const StructureLook& look);
  static void SetLookOfAll(const StructureLook& look);
  // The selected row's bits (size 0 when none).
  StructureModel::Span SelectedSpan() const;

 signals:
  // The user chose a row: select [start, start + size) bits in the hex view.
  void NodeChosen(uint64_t start_bits, uint64_t size_bits);
  // Go to Source: as NodeChosen, and scroll the bytes into sight.
  void GoToSource(uint64_t start_bits, uint64_t size_bits);
  // The context menu's Find Node and Go to Node (the window opens the dialogs).
  void FindNodeRequested();
  void GoToNodeRequested();
  // The context menu's preferences item (the window opens the dialog).
  void PreferencesRequested();
  // A display option changed (the window stores the last choice).
  void OptionsChanged(const StructureOptions& options);

 protected:
  void contextMenuEvent(QContextMenuEvent* e) override;

 private:
  void ShowHeaderMenu(const QPoint& pos);
  void AddOptionItems(class QMenu& menu, int group);

  std::unique_ptr<StructureModel> model_;
  StructureOptions options_;
  bool following_ = false;  // a selection made by FollowCaret
  bool choosing_ = false;   // the hex view follows a row the user chose
};

}  // namespace bl::ui
