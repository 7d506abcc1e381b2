// The structure view's model: the node tree of the last parse as rows of a
// QTreeView.  Rows are made when the view asks for them, so a tree of
// millions of nodes, or an array of fixed-size elements of any length, opens
// at once: an index refers to a small entry (the node, or an array and an
// element number), made the first time the row is shown; the children of a
// container are listed the first time it is opened.
#pragma once

#include <QAbstractItemModel>
#include <QIcon>
#include <cstdint>
#include <functional>
#include <unordered_map>
#include <vector>

#include "ui/node_icons.h"

namespace bl::script {
class NodeTree;
class ScriptRuntime;
}  // namespace bl::script

namespace bl::ui {

// The four display options of a structure view.
struct StructureOptions {
  bool show_index = true;
  bool absolute_offsets = false;
  bool hex_offsets = false;
  bool hex_sizes = false;
  // The view settings record keeps them in its last four bytes: hex offsets,
  // absolute offsets, hex sizes, show index.
  static StructureOptions FromBytes(const uint8_t bytes[4]);
  void ToBytes(uint8_t bytes[4]) const;
  friend bool operator==(const StructureOptions&, const StructureOptions&) = default;
};

class StructureModel : public QAbstractItemModel {
  Q_OBJECT

 public:
  enum Column { kName, kContent, kValue, kNote, kOffset, kSize, kColumnCount };
  // The column keys, in order.
  static const char* const kColumnKeys[kColumnCount];

  // read: the document's bytes for the content column.
  StructureModel(script::NodeTree& tree, script::ScriptRuntime& rt,
                 std::function<uint32_t(uint64_t, uint8_t*, uint32_t)> read, QObject* parent);

  const StructureOptions& options() const { return options_; }
  // The images the nodes' icon numbers select (read from the program folder
  // at first).
  void SetNodeIcons(NodeIcons icons);
  void SetOptions(const StructureOptions& options);

  QModelIndex index(int row, int column, const QModelIndex& parent) const override;
  QModelIndex parent(const QModelIndex& child) const override;
  int rowCount(const QModelIndex& parent) const override;
  int columnCount(const QModelIndex& parent) const override;
  bool hasChildren(const QModelIndex& parent) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  // The bits a row covers: [start, start + size).
  struct Span {
    uint64_t start_bits = 0, size_bits = 0;
  };
  Span SpanOf(const QModelIndex& index) const;
  // The innermost row whose node covers the byte at position (invalid when
  // none does): down from the root, one search among the children a level.
  QModelIndex IndexAt(uint64_t position) const;
  // The row of a node (the nearest shown ancestor for an element of a
  // fixed-size array); invalid for an unknown node.
  QModelIndex IndexOfNode(uint32_t node) const;
  // The inspector's 13 rows for a row's node: name, type, offset (as the
  // view shows it), file offset, end offset, size, content, value, decimal,
  // note, path, script file and line (empty when unknown).
  QStringList NodeFace(const QModelIndex& index, const QString& script) const;
  // The node a row shows (0 for a range or an element not made yet).
  uint32_t NodeAt(const QModelIndex& index) const;
  // The next (or previous) node after `from` in the tree's order whose name
  // or value holds text; 0 when none does.
  struct NodeQuery {
    QString text;
    bool names = true, values = false, match_case = false, whole_word = false;
  };
  uint32_t FindNode(uint32_t from, bool forward, const NodeQuery& query) const;
  // The index of the root row.
  QModelIndex RootIndex() const { return index(0, 0, {}); }
  uint32_t node_count() const;
  // Entries made so far (each stands for one row opened as a parent).
  size_t entry_count() const { return entries_.size(); }

 private:
  // A row is named by its parent's entry and its row number (the index's
  // internal id: entry << 32 | row); entries are made only for rows that
  // have been opened as parents.  The elements of a long array of
  // fixed-size elements are shown in ranges of kRangeSize ("[0 ... 9999]"),
  // ranges of ranges past kRangeSize squared, so that no row has more than
  // kRangeSize children and the view never lays out millions of rows.  A
  // container with more than kRangeSize children shows them in ranges too.
 public:
  static constexpr uint64_t kRangeSize = 10000;

 private:
  static constexpr uint32_t kNoEntry = UINT32_MAX;
  // kChildRange: children first ... first + span - 1 of the container node.
  enum class RowKind : uint8_t { kNode, kElement, kRange, kChildRange };
  struct RowRef {
    RowKind kind;
    uint32_t node;   // the node; for an element or a range, the array
    uint64_t first;  // element or range: the first element
    uint64_t span;   // range: the number of elements
  };
  struct Entry {
    RowRef ref;
    uint32_t parent;
    int32_t row;
  };
  static quintptr Key(uint32_t parent_entry, int row) {
    return (static_cast<quintptr>(parent_entry) << 32) | static_cast<uint32_t>(row);
  }
  RowRef Resolve(quintptr key) const;
  uint32_t EntryFor(quintptr key) const;
  // The node a row shows (an element's node is made on demand); an array for a range.
  uint32_t NodeOf(const RowRef& ref) const;
  RowRef RangeChild(uint32_t array, uint64_t first, uint64_t span, int row) const;
  RowRef ChildRangeChild(uint32_t node, uint64_t first, uint64_t span, int row) const;
  // The row under a container (or child range) that leads to its child k.
  static int RowOfChild(uint64_t first, uint64_t span, uint64_t k);
  static uint64_t RangeStep(uint64_t span);
  static uint64_t RangeChildCount(uint64_t span);
  uint64_t ChildCountOf(const RowRef& ref) const;
  bool IsElementArray(uint32_t node) const;
  struct ChildList {
    std::vector<uint32_t> ids;
    bool sorted = true;  // by position, as a parse without moves makes them
  };
  const ChildList& Children(uint32_t node) const;
  QString OffsetText(uint64_t bits) const;
  QString SizeText(uint64_t bits, bool bit_field) const;
  Span SpanOfRef(const RowRef& ref) const;

  script::NodeTree& tree_;
  script::ScriptRuntime& rt_;
  std::function<uint32_t(uint64_t, uint8_t*, uint32_t)> read_;
  StructureOptions options_;
  // The type icons, made once: a style's icon is read from its files.
  QIcon container_icon_, leaf_icon_;
  NodeIcons node_icons_;
  mutable std::vector<Entry> entries_;
  mutable std::unordered_map<quintptr, uint32_t> by_key_;
  mutable std::unordered_map<uint32_t, ChildList> children_;
};

}  // namespace bl::ui
