// The data inspector ("panel_Inspector"): the bytes at the caret of the
// active hex view decoded as every numeric type at once, in a byte order
// kept per view; a value typed into a numeric row overwrites those bytes as
// one undo step.  With a node selected in the structure view the panel shows
// the node instead.
#pragma once

#include <QDockWidget>
#include <QHash>
#include <QStringList>
#include <cstdint>
#include <optional>
#include <vector>

#include "tools/inspector/inspector.h"

class QCheckBox;
class QComboBox;
class QTreeWidget;
class QTreeWidgetItem;

namespace bl::ui {

// The view the inspector looks at; the main window adapts the active hex view.
class InspectorTarget {
 public:
  virtual ~InspectorTarget() = default;
  // Identifies the view (its byte order is kept under this key).
  virtual const void* ViewKey() const = 0;
  virtual uint64_t DataSize() = 0;
  virtual uint64_t Caret() = 0;
  virtual uint64_t SelectionStart() = 0;
  virtual uint64_t SelectionSize() = 0;  // 0: nothing selected
  // Reads up to n bytes at offset; answers how many were read.
  virtual uint32_t Read(uint64_t offset, uint8_t* out, uint32_t n) = 0;
  // One overwrite of exactly bytes.size() bytes; false when the document refuses it.
  virtual bool Overwrite(uint64_t offset, const std::vector<uint8_t>& bytes) = 0;
  // Marks [start, start + size) in the view; size 0 removes the mark.
  virtual void Mark(uint64_t start, uint64_t size) = 0;
  // The view's own byte-order setting, taken when the inspector attaches.
  virtual tools::ByteOrder ViewByteOrder() { return tools::ByteOrder::kLittle; }
};

// The node face: the 13 rows shown for a node of the structure view, in
// their order (name, type, offset, file offset, end offset, size, content,
// value, decimal, note, path, script file, line).
struct InspectorNodeFace {
  QStringList values;
};

class InspectorPanel : public QDockWidget {
  Q_OBJECT

 public:
  explicit InspectorPanel(QWidget* parent);

  // Attaches to a view (null: none).  The byte order becomes the one kept for
  // that view, or the view's own setting the first time.
  void SetTarget(InspectorTarget* target);
  // Re-reads the bytes; without force a refresh with the same view, offset
  // and size does nothing.
  void Refresh(bool force = false);
  // Shows a node of the structure view instead of the bytes (nullopt: back
  // to the bytes).
  void ShowNode(std::optional<InspectorNodeFace> node);

  tools::ByteOrder byte_order() const { return order_; }
  void SetByteOrder(tools::ByteOrder order);
  bool more_types() const { return more_types_; }
  void SetMoreTypes(bool on);

  QTreeWidget* tree() const { return tree_; }
  // The value shown in an inspector row (a row of tools::InspectorRowId).
  QString RowValue(int row) const;
  // Commits text typed into a row, as the in-place editor does.
  void CommitRow(int row, const QString& text);
  void SelectRow(int row);

 signals:
  // The user switched the "more types" group: the host remembers it.
  void MoreTypesChanged(bool on);

 private:
  void Build();
  void ShowBytes();
  void OnItemChanged(QTreeWidgetItem* item, int column);
  void OnCurrentChanged(QTreeWidgetItem* item);

  InspectorTarget* target_ = nullptr;
  tools::ByteOrder order_ = tools::ByteOrder::kLittle;
  QHash<const void*, int> orders_;  // the byte order kept per view
  bool more_types_ = false;
  bool filling_ = false;
  bool showing_node_ = false;
  tools::InspectorPeek peek_;
  struct Shown {
    const void* view = nullptr;
    uint64_t offset = 0, selection = 0, size = 0;
    bool valid = false;
  } shown_;
  QTreeWidget* tree_;
  QCheckBox* more_box_;
  QComboBox* order_box_ = nullptr;
  std::vector<QTreeWidgetItem*> rows_;  // by row id
  std::vector<QTreeWidgetItem*> node_rows_;
};

}  // namespace bl::ui
