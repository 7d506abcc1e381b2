#include "ui/structure_model.h"

#include <QApplication>
#include <QBrush>
#include <QColor>
#include <QFont>
#include <QRegularExpression>
#include <QStyle>
#include <algorithm>
#include <climits>

#include "app/app_paths.h"
#include "script/tree/node_tree.h"
#include "ui/ui_text.h"

namespace bl::ui {
namespace {

using script::NodeTree;

// The content column shows at most this many bytes.
constexpr uint32_t kContentBytes = 16;

QColor FromColorRef(int64_t v) {
  const auto u = static_cast<uint32_t>(v);
  return QColor(u & 0xFF, (u >> 8) & 0xFF, (u >> 16) & 0xFF);
}

bool IsContainer(uint16_t kind) {
  return kind == script::kRootNode || kind == script::kStructNode || kind == script::kStreamNode ||
         kind == script::kArrayNode || kind == script::kArray2Node ||
         kind == script::kVstructNode || kind == script::kPropertyNode;
}

}  // namespace

const char* const StructureModel::kColumnKeys[kColumnCount] = {
    "lbl_Name", "lbl_Content", "lbl_Value", "lbl_Note", "lbl_Offset", "lbl_Size"};

StructureOptions StructureOptions::FromBytes(const uint8_t bytes[4]) {
  StructureOptions o;
  o.hex_offsets = bytes[0] != 0;
  o.absolute_offsets = bytes[1] != 0;
  o.hex_sizes = bytes[2] != 0;
  o.show_index = bytes[3] != 0;
  return o;
}

void StructureOptions::ToBytes(uint8_t bytes[4]) const {
  bytes[0] = hex_offsets;
  bytes[1] = absolute_offsets;
  bytes[2] = hex_sizes;
  bytes[3] = show_index;
}

StructureModel::StructureModel(script::NodeTree& tree, script::ScriptRuntime& rt,
                               std::function<uint32_t(uint64_t, uint8_t*, uint32_t)> read,
                               QObject* parent)
    : QAbstractItemModel(parent),
      tree_(tree),
      rt_(rt),
      read_(std::move(read)),
      container_icon_(QApplication::style()->standardIcon(QStyle::SP_DirIcon)),
      leaf_icon_(QApplication::style()->standardIcon(QStyle::SP_FileIcon)),
      node_icons_(NodeIcons::FromFolder(AppProgramFolder())) {}

void StructureModel::SetNodeIcons(NodeIcons icons) {
  node_icons_ = std::move(icons);
  emit layoutAboutToBeChanged();
  emit layoutChanged();
}

void StructureModel::SetOptions(const StructureOptions& options) {
  if (options == options_) return;
  options_ = options;
  // Every row's name, offset and size may change; the shape does not.
  emit layoutAboutToBeChanged();
  emit layoutChanged();
}

uint32_t StructureModel::node_count() const {
  return tree_.node_count();
}

bool StructureModel::IsElementArray(uint32_t node) const {
  const script::Node& n = tree_.node(node);
  return n.kind == script::kArrayNode && tree_.ElementBits(n) != 0 && n.first == 0;
}

const StructureModel::ChildList& StructureModel::Children(uint32_t node) const {
  auto it = children_.find(node);
  if (it != children_.end()) return it->second;
  ChildList list;
  uint64_t last = 0;
  const script::Node parent = tree_.node(node);
  list.ids.reserve(std::min<uint32_t>(parent.count, 1u << 24));
  for (uint32_t c = parent.first; c;) {
    const script::Node n = tree_.node(c);
    const uint64_t pos = n.pos_bits;
    if (pos < last) list.sorted = false;
    last = pos;
    list.ids.push_back(c);
    c = n.next;
  }
  return children_.emplace(node, std::move(list)).first->second;
}

// The elements one child range holds: the smallest power of kRangeSize that
// leaves at most kRangeSize children.
uint64_t StructureModel::RangeStep(uint64_t span) {
  uint64_t step = kRangeSize;
  while (span / step > kRangeSize || (span / step == kRangeSize && span % step)) step *= kRangeSize;
  return step;
}

uint64_t StructureModel::RangeChildCount(uint64_t span) {
  if (span <= kRangeSize) return span;
  const uint64_t step = RangeStep(span);
  return (span + step - 1) / step;
}

StructureModel::RowRef StructureModel::RangeChild(uint32_t array, uint64_t first, uint64_t span,
                                                  int row) const {
  const auto r = static_cast<uint64_t>(row);
  if (span <= kRangeSize) return RowRef{RowKind::kElement, array, first + r, 1};
  const uint64_t step = RangeStep(span);
  const uint64_t start = first + r * step;
  return RowRef{RowKind::kRange, array, start, std::min(step, first + span - start)};
}

StructureModel::RowRef StructureModel::ChildRangeChild(uint32_t node, uint64_t first, uint64_t span,
                                                       int row) const {
  const auto r = static_cast<uint64_t>(row);
  if (span <= kRangeSize) {
    return RowRef{RowKind::kNode, Children(node).ids[static_cast<size_t>(first + r)], 0, 0};
  }
  const uint64_t step = RangeStep(span);
  const uint64_t start = first + r * step;
  return RowRef{RowKind::kChildRange, node, start, std::min(step, first + span - start)};
}

int StructureModel::RowOfChild(uint64_t first, uint64_t span, uint64_t k) {
  const uint64_t r = span <= kRangeSize ? k - first : (k - first) / RangeStep(span);
  return static_cast<int>(std::min<uint64_t>(r, INT_MAX));
}

StructureModel::RowRef StructureModel::Resolve(quintptr key) const {
  const auto parent = static_cast<uint32_t>(key >> 32);
  const auto row = static_cast<int>(key & 0xFFFFFFFF);
  if (parent == kNoEntry) {
    return RowRef{RowKind::kNode, row == 0 ? NodeTree::kRootId : NodeTree::kPropertiesId, 0, 0};
  }
  const RowRef& p = entries_[parent].ref;
  if (p.kind == RowKind::kRange) return RangeChild(p.node, p.first, p.span, row);
  if (p.kind == RowKind::kChildRange) return ChildRangeChild(p.node, p.first, p.span, row);
  if (IsElementArray(p.node)) {
    return RangeChild(p.node, 0, tree_.ElementCount(tree_.node(p.node)), row);
  }
  return ChildRangeChild(p.node, 0, Children(p.node).ids.size(), row);
}

uint32_t StructureModel::EntryFor(quintptr key) const {
  auto it = by_key_.find(key);
  if (it != by_key_.end()) return it->second;
  entries_.push_back(Entry{Resolve(key), static_cast<uint32_t>(key >> 32),
                           static_cast<int32_t>(key & 0xFFFFFFFF)});
  const auto id = static_cast<uint32_t>(entries_.size() - 1);
  by_key_.emplace(key, id);
  return id;
}

uint32_t StructureModel::NodeOf(const RowRef& ref) const {
  return ref.kind == RowKind::kElement ? tree_.Element(ref.node, ref.first) : ref.node;
}

uint64_t StructureModel::ChildCountOf(const RowRef& ref) const {
  switch (ref.kind) {
    case RowKind::kElement:
      return 0;
    case RowKind::kRange:
    case RowKind::kChildRange:
      return RangeChildCount(ref.span);
    case RowKind::kNode:
      if (IsElementArray(ref.node))
        return RangeChildCount(tree_.ElementCount(tree_.node(ref.node)));
      return RangeChildCount(Children(ref.node).ids.size());
  }
  return 0;
}

QModelIndex StructureModel::index(int row, int column, const QModelIndex& parent) const {
  if (row < 0 || column < 0 || column >= kColumnCount || row >= rowCount(parent)) return {};
  const uint32_t parent_entry = parent.isValid() ? EntryFor(parent.internalId()) : kNoEntry;
  return createIndex(row, column, Key(parent_entry, row));
}

QModelIndex StructureModel::parent(const QModelIndex& child) const {
  if (!child.isValid()) return {};
  const auto parent_entry = static_cast<uint32_t>(child.internalId() >> 32);
  if (parent_entry == kNoEntry) return {};
  const Entry& e = entries_[parent_entry];
  return createIndex(e.row, 0, Key(e.parent, e.row));
}

int StructureModel::rowCount(const QModelIndex& parent) const {
  if (parent.column() > 0) return 0;
  if (!parent.isValid()) {
    // The root, and the properties when a script made any.
    return tree_.node_count() > NodeTree::kPropertiesId && tree_.node(NodeTree::kPropertiesId).first
               ? 2
               : 1;
  }
  return static_cast<int>(std::min<uint64_t>(ChildCountOf(Resolve(parent.internalId())), INT_MAX));
}

int StructureModel::columnCount(const QModelIndex&) const {
  return kColumnCount;
}

bool StructureModel::hasChildren(const QModelIndex& parent) const {
  if (!parent.isValid()) return true;
  if (parent.column() > 0) return false;
  const RowRef ref = Resolve(parent.internalId());
  if (ref.kind != RowKind::kNode) return ref.kind != RowKind::kElement;
  const script::Node& n = tree_.node(ref.node);
  return n.first != 0 || (IsElementArray(ref.node) && tree_.ElementCount(n) > 0);
}

StructureModel::Span StructureModel::SpanOfRef(const RowRef& ref) const {
  if (ref.kind == RowKind::kChildRange) {
    const std::vector<uint32_t>& kids = Children(ref.node).ids;
    const script::Node first = tree_.node(kids[static_cast<size_t>(ref.first)]);
    const script::Node last = tree_.node(kids[static_cast<size_t>(ref.first + ref.span - 1)]);
    const uint64_t end = std::max(last.pos_bits + last.size_bits, first.pos_bits);
    return Span{first.pos_bits, end - first.pos_bits};
  }
  if (ref.kind == RowKind::kRange) {
    const script::Node& a = tree_.node(ref.node);
    const uint64_t bits = tree_.ElementBits(a);
    return Span{a.pos_bits + ref.first * bits, ref.span * bits};
  }
  const script::Node& n = tree_.node(NodeOf(ref));
  return Span{n.pos_bits, n.size_bits};
}

StructureModel::Span StructureModel::SpanOf(const QModelIndex& index) const {
  if (!index.isValid()) return {};
  return SpanOfRef(Resolve(index.internalId()));
}

QString StructureModel::OffsetText(uint64_t bits) const {
  const uint64_t byte = bits / 8;
  QString text = options_.hex_offsets
                     ? QStringLiteral("0x%1").arg(byte, 0, 16).toUpper().replace("0X", "0x")
                     : QString::number(byte);
  if (bits % 8) text += QStringLiteral(":%1b").arg(bits % 8);
  return text;
}

QString StructureModel::SizeText(uint64_t bits, bool bit_field) const {
  const uint64_t v = bit_field ? bits : bits / 8;
  QString text = options_.hex_sizes
                     ? QStringLiteral("0x%1").arg(v, 0, 16).toUpper().replace("0X", "0x")
                     : QString::number(v);
  if (bit_field) text += QStringLiteral("b");
  return text;
}

QVariant StructureModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return {};
  const RowRef ref = Resolve(index.internalId());
  if (ref.kind == RowKind::kRange || ref.kind == RowKind::kChildRange) {
    // A range of elements or children: its place and size, nothing to read.
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole) {
      return role == Qt::DecorationRole && index.column() == kName ? QVariant(container_icon_)
                                                                   : QVariant();
    }
    const Span span = SpanOfRef(ref);
    switch (index.column()) {
      case kName:
        return QStringLiteral("[%1 ... %2]").arg(ref.first).arg(ref.first + ref.span - 1);
      case kOffset: {
        uint64_t pos = span.start_bits;
        if (!options_.absolute_offsets) pos -= tree_.node(ref.node).pos_bits;
        return OffsetText(pos);
      }
      case kSize:
        return SizeText(span.size_bits, span.size_bits % 8 != 0);
      default:
        return {};
    }
  }
  const uint32_t id = NodeOf(ref);
  const script::Node& n = tree_.node(id);
  const bool bit_field = n.pos_bits % 8 != 0 || n.size_bits % 8 != 0;
  const bool element = ref.kind == RowKind::kElement;
  switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
      switch (index.column()) {
        case kName: {
          if (element) return QStringLiteral("[%1]").arg(ref.first);
          QString name = QString::fromStdString(tree_.Name(id));
          if (options_.show_index && index.parent().isValid()) {
            return QStringLiteral("%1 [%2]").arg(name).arg(index.row());
          }
          return name;
        }
        case kContent: {
          if (IsContainer(n.kind) || bit_field || !read_) return {};
          const uint64_t length = n.size_bits / 8;
          uint8_t bytes[kContentBytes];
          const uint32_t want = static_cast<uint32_t>(std::min<uint64_t>(length, kContentBytes));
          const uint32_t got = read_(n.pos_bits / 8, bytes, want);
          QString text;
          for (uint32_t i = 0; i < got; ++i) {
            if (i) text += QChar(' ');
            text += QStringLiteral("%1").arg(bytes[i], 2, 16, QChar('0')).toUpper();
          }
          if (length > got) text += QStringLiteral(" ...");
          return text;
        }
        case kValue:
          return QString::fromStdString(tree_.ValueText(rt_, id));
        case kNote:
          return QString::fromStdString(tree_.Note(id));
        case kOffset: {
          uint64_t pos = n.pos_bits;
          if (!options_.absolute_offsets && n.parent) {
            const uint64_t origin = tree_.node(n.parent).pos_bits;
            pos = pos >= origin ? pos - origin : 0;
          }
          return OffsetText(pos);
        }
        case kSize:
          return SizeText(n.size_bits, bit_field);
      }
      return {};
    case Qt::TextAlignmentRole:
      if (index.column() == kOffset || index.column() == kSize) {
        return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
      }
      return {};
    case Qt::ForegroundRole: {
      int64_t v;
      if (tree_.DisplayValue(id, script::NodeTree::Display::kColor, &v)) {
        return QBrush(FromColorRef(v));
      }
      return {};
    }
    case Qt::BackgroundRole: {
      int64_t v;
      if (tree_.DisplayValue(id, script::NodeTree::Display::kBackColor, &v)) {
        return QBrush(FromColorRef(v));
      }
      return {};
    }
    case Qt::FontRole: {
      int64_t v;
      if (tree_.DisplayValue(id, script::NodeTree::Display::kBold, &v) && v) {
        QFont f;
        f.setBold(true);
        return f;
      }
      return {};
    }
    case Qt::DecorationRole:
      if (index.column() != kName) return {};
      if (QIcon icon = node_icons_.Icon(tree_.IconNumber(id)); !icon.isNull()) return icon;
      return IsContainer(n.kind) ? container_icon_ : leaf_icon_;
    default:
      return {};
  }
}

QVariant StructureModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 ||
      section >= kColumnCount) {
    return {};
  }
  return UiText(kColumnKeys[section]);
}

QModelIndex StructureModel::IndexAt(uint64_t position) const {
  const uint64_t bit = position * 8;
  const auto covers = [this, bit](uint32_t id) {
    const script::Node& n = tree_.node(id);
    return bit >= n.pos_bits && bit < n.pos_bits + std::max<uint64_t>(n.size_bits, 1);
  };
  if (!covers(NodeTree::kRootId)) return {};
  quintptr key = Key(kNoEntry, 0);
  for (;;) {
    const RowRef ref = Resolve(key);
    if (ref.kind == RowKind::kElement) break;
    int row = -1;
    uint64_t first = 0, span = 0;
    bool elements = ref.kind == RowKind::kRange;
    const bool child_range = ref.kind == RowKind::kChildRange;
    if (elements) {
      first = ref.first;
      span = ref.span;
    } else if (IsElementArray(ref.node)) {
      elements = true;
      span = tree_.ElementCount(tree_.node(ref.node));
    }
    if (elements) {
      // Elements and ranges by arithmetic.
      const script::Node& a = tree_.node(ref.node);
      const uint32_t bits = tree_.ElementBits(a);
      if (bits && bit >= a.pos_bits) {
        const uint64_t i = (bit - a.pos_bits) / bits;
        if (i >= first && i < first + span) {
          const uint64_t r = span <= kRangeSize ? i - first : (i - first) / RangeStep(span);
          if (r <= INT_MAX) row = static_cast<int>(r);
        }
      }
    } else {
      const ChildList& list = Children(ref.node);
      const std::vector<uint32_t>& kids = list.ids;
      // The children this row holds: all, or a range of them.
      const uint64_t lo = child_range ? ref.first : 0;
      const uint64_t count = child_range ? ref.span : kids.size();
      const auto begin = kids.begin() + static_cast<std::ptrdiff_t>(lo);
      const auto end = begin + static_cast<std::ptrdiff_t>(count);
      // The last child starting at or before the bit, then a few before it
      // (a field may hold its neighbours).
      auto it = std::upper_bound(
          begin, end, bit, [this](uint64_t b, uint32_t c) { return b < tree_.node(c).pos_bits; });
      for (int k = 0; it != begin && k < 8; ++k) {
        --it;
        if (covers(*it)) {
          row = RowOfChild(lo, count, static_cast<uint64_t>(it - kids.begin()));
          break;
        }
      }
      if (row < 0 && !list.sorted) {
        // Out of order (a script moved back): look at them all.
        for (uint64_t i = lo + count; i-- > lo;) {
          if (covers(kids[static_cast<size_t>(i)])) {
            row = RowOfChild(lo, count, i);
            break;
          }
        }
      }
    }
    if (row < 0) break;
    key = Key(EntryFor(key), row);
  }
  return createIndex(static_cast<int>(key & 0xFFFFFFFF), 0, key);
}

QModelIndex StructureModel::IndexOfNode(uint32_t node) const {
  if (node == 0 || node >= tree_.node_count()) return {};
  std::vector<uint32_t> chain;  // from the node up to the root's child
  for (uint32_t id = node; id != NodeTree::kRootId; id = tree_.node(id).parent) {
    if (id == 0 || chain.size() > tree_.node_count()) return {};
    chain.push_back(id);
  }
  QModelIndex index = RootIndex();
  uint32_t parent = NodeTree::kRootId;
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    if (IsElementArray(parent)) break;
    const std::vector<uint32_t>& kids = Children(parent).ids;
    const auto found = std::find(kids.begin(), kids.end(), *it);
    if (found == kids.end()) break;
    // Through the ranges of a long child list.
    const auto k = static_cast<uint64_t>(found - kids.begin());
    uint64_t lo = 0, count = kids.size();
    while (count > kRangeSize) {
      const uint64_t step = RangeStep(count);
      const uint64_t r = (k - lo) / step;
      index = this->index(static_cast<int>(r), 0, index);
      lo += r * step;
      count = std::min(step, count - r * step);
    }
    index = this->index(static_cast<int>(k - lo), 0, index);
    parent = *it;
  }
  return index;
}

QStringList StructureModel::NodeFace(const QModelIndex& index, const QString& script) const {
  if (!index.isValid()) return {};
  const RowRef ref = Resolve(index.internalId());
  const Span span = SpanOfRef(ref);
  auto text = [&](Column column) {
    return this->index(index.row(), column, index.parent()).data().toString();
  };
  QString type, decimal, path;
  if (ref.kind == RowKind::kNode || ref.kind == RowKind::kElement) {
    const uint32_t id = NodeOf(ref);
    type = QString::fromStdString(tree_.KindName(id));
    uint64_t bits = 0;
    double real = 0;
    bool is_real = false, is_signed = false;
    if (tree_.ReadLeaf(id, &bits, &real, &is_real, &is_signed)) {
      decimal = is_real     ? QString::number(real, 'g', 17)
                : is_signed ? QString::number(static_cast<qint64>(bits))
                            : QString::number(bits);
    }
  }
  for (QModelIndex at = index; at.isValid(); at = at.parent()) {
    const QString name = this->index(at.row(), kName, at.parent()).data().toString();
    path = path.isEmpty() ? name : name + QChar('.') + path;
  }
  const bool bit_field = span.start_bits % 8 != 0 || span.size_bits % 8 != 0;
  return {text(kName),
          type,
          text(kOffset),
          OffsetText(span.start_bits),
          OffsetText(span.start_bits + span.size_bits),
          SizeText(span.size_bits, bit_field),
          text(kContent),
          text(kValue),
          decimal,
          text(kNote),
          path,
          script,
          QString()};
}

uint32_t StructureModel::NodeAt(const QModelIndex& index) const {
  if (!index.isValid()) return 0;
  const RowRef ref = Resolve(index.internalId());
  return ref.kind == RowKind::kNode ? ref.node : 0;
}

uint32_t StructureModel::FindNode(uint32_t from, bool forward, const NodeQuery& query) const {
  if (query.text.isEmpty()) return 0;
  const Qt::CaseSensitivity cs = query.match_case ? Qt::CaseSensitive : Qt::CaseInsensitive;
  const QRegularExpression word(
      QStringLiteral("\\b%1\\b").arg(QRegularExpression::escape(query.text)),
      query.match_case ? QRegularExpression::NoPatternOption
                       : QRegularExpression::CaseInsensitiveOption);
  auto holds = [&](const QString& s) {
    return query.whole_word ? word.match(s).hasMatch() : s.contains(query.text, cs);
  };
  auto matches = [&](uint32_t id) {
    return (query.names && holds(QString::fromStdString(tree_.Name(id)))) ||
           (query.values && holds(QString::fromStdString(tree_.ValueText(rt_, id))));
  };
  // Ids in creation order (the order of the file for a parse without
  // moves), past the two anchors.
  const uint32_t count = tree_.node_count(), first = NodeTree::kPropertiesId + 1;
  if (forward) {
    for (uint32_t id = std::max(from + 1, first); id < count; ++id) {
      if (matches(id)) return id;
    }
  } else {
    for (uint32_t id = std::min(from, count); id-- > first;) {
      if (matches(id)) return id;
    }
  }
  return 0;
}

}  // namespace bl::ui
