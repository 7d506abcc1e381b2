#include "script/tree/node_tree.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstring>
#include <mutex>
#include <optional>

#include "base/error.h"
#include "base/format.h"
#include "base/pool.h"
#include "script/runtime/classes.h"
#include "script/runtime/library.h"
#include "script/runtime/opcodes.h"
#include "script/runtime/operators.h"

namespace bl::script {

const char* const kNodeKindNames[kNodeKindCount] = {
    "null_node",     "root_node",     "struct_node", "stream_node", "array_node",  "array2_node",
    "byte_node",     "sbyte_node",    "short_node",  "ushort_node", "triple_node", "striple_node",
    "int_node",      "uint_node",     "long_node",   "ulong_node",  "float_node",  "double_node",
    "hex_node",      "bits_node",     "bits_node",   "bits_node",   "bits_node",   "vstruct_node",
    "property_node", "property_node", "empty_node"};

namespace {

constexpr uint32_t kLeafBits[12] = {8, 8, 16, 16, 24, 24, 32, 32, 64, 64, 32, 64};
constexpr const char* kNodeTypeNames[kNodeKindCount] = {
    "null",   "root",   "struct",  "stream", "array", "array",   "byte",     "sbyte",    "short",
    "ushort", "triple", "striple", "int",    "uint",  "long",    "ulong",    "float",    "double",
    "hex",    "bits",   "bits",    "bits",   "bits",  "vstruct", "property", "property", "empty"};

bool IsLeafKind(uint16_t k) {
  return k >= kByteNode && k <= kDoubleNode;
}
bool IsBits(uint16_t k) {
  return k >= kBitsInIntNode && k <= kBitsNode3;
}

bool Allowed(uint16_t parent, uint16_t child) {
  switch (parent) {
    case kRootNode:
    case kStructNode:
      return child == kStructNode || child == kStreamNode || child == kArrayNode ||
             child == kArray2Node || IsLeafKind(child) || child == kHexNode ||
             (child >= kBitsNode && child <= kBitsNode3);
    case kStreamNode:
      return child == kStreamNode || (child >= kBitsNode && child <= kBitsNode3);
    case kArrayNode:
    case kArray2Node:
      return child == kStructNode || child == kArrayNode || child == kArray2Node ||
             IsLeafKind(child) || child == kHexNode;
    case kVstructNode:
    case kPropertyNode:
      return child == kVstructNode || child == kPropertyNode || child == kPropertyValueNode;
    default:
      if (parent >= kByteNode && parent <= 15) return child == kBitsInIntNode;
      return false;
  }
}

uint64_t OperandValue(ScriptRun& run, const Cell* operand, const char* role) {
  if (!operand) return 0;
  Cell c = *operand;
  if (c.type == kNode && run.builder) c = run.builder->Value(run, c.payload);
  int64_t v = IntegerArgument(run, c, role);
  if (v < 0) Raise("%s cannot be negative: %I64d", role, static_cast<long long>(v));
  return static_cast<uint64_t>(v);
}

// A field whose bytes lie past the end of the data is refused when it is
// created, with the data cursor's message, so that a truncated file ends the
// parse with the nodes made before it.
void CheckInData(DataView* data, uint64_t pos_bits, uint64_t size_bits) {
  if (!data) return;
  const uint64_t limit = data->ReadableLimit();
  if (pos_bits + size_bits <= limit * 8 && pos_bits + size_bits >= pos_bits) return;
  const uint64_t bytes = (pos_bits % 8 + size_bits + 7) / 8;
  Raise("Read beyond file range: pos = %I64d, size = %d, filesize = %I64d",
        static_cast<long long>(pos_bits / 8),
        static_cast<int>(std::min<uint64_t>(bytes, INT32_MAX)), static_cast<long long>(limit));
}

}  // namespace

namespace {

// The blocks of a tree that is freed are kept for the next tree (a structure
// is parsed again after every edit), so that the new tree does not have the
// system fault all its memory in afresh.  They stay counted in the pool; at
// most a quarter of the cap (and 384 MiB) is kept.  Every node is written
// whole when it is allocated, so a block needs no clearing.
constexpr uint64_t kSpareLimit = uint64_t{384} << 20;

struct SpareBlocks {
  std::mutex mutex;
  std::vector<void*> blocks;
};

// Never destroyed: trees may be freed while the program exits.
SpareBlocks& Spares() {
  static SpareBlocks& spares = *new SpareBlocks;
  return spares;
}

}  // namespace

// Node blocks and Links blocks are the same raw blocks (a Links record is no
// larger than a node), so that both are kept for the next tree.
void NodeTree::FreeRawBlock(void* p) noexcept {
  if (!p) return;
  SpareBlocks& spares = Spares();
  {
    std::lock_guard<std::mutex> lock(spares.mutex);
    const uint64_t limit = std::min(kSpareLimit, pool::Cap() / 4);
    if ((spares.blocks.size() + 1) * uint64_t{kRawBlockBytes} <= limit) {
      try {
        spares.blocks.push_back(p);
        return;
      } catch (...) {
      }
    }
  }
  pool::Free(p);
}

void* NodeTree::NewRawBlock() {
  {
    SpareBlocks& spares = Spares();
    std::lock_guard<std::mutex> lock(spares.mutex);
    if (!spares.blocks.empty()) {
      void* p = spares.blocks.back();
      spares.blocks.pop_back();
      return p;
    }
  }
  return pool::Allocate(kRawBlockBytes);
}

PackedNode* NodeTree::NewBlock() {
  return static_cast<PackedNode*>(NewRawBlock());
}

NodeTree::NodeTree() {
  count_ = 1;
  blocks_.emplace_back(NewBlock());  // an empty vector, so no reallocation
  root_decl_[0] = kRootNode;
  root_decl_[6] = kNoFieldInfo;
  properties_decl_[0] = kVstructNode;
  properties_decl_[6] = kNoFieldInfo;
  for (uint32_t k = 0; k < kNodeKindCount; ++k) {
    element_decls_[k][0] = k | (1u << 16);
    element_decls_[k][5] = UINT32_MAX;
    element_decls_[k][6] = kNoFieldInfo;
  }
  uint32_t root = Allocate();
  uint32_t props = Allocate();
  far_decls_.push_back(nullptr);  // reference kFarDecl: no declaration
  far_index_.emplace(nullptr, kFarDecl);
  Store(root, Node{kBigEndianFlag, kRootNode, 0, 0, 0, 0, 0, 0, 0, root_decl_, 0, 0});
  Store(props, Node{kBigEndianFlag, kVstructNode, 0, 0, 0, 0, 0, 0, 0, properties_decl_, 0, 0});
  stack_.push_back(Open{kRootId, 0});
  ExtraOf(kPropertiesId).name = "properties";
  ExtraOf(kPropertiesId).has_name = true;
}

NodeTree::~NodeTree() = default;

void NodeTree::AddBlock() {
  if (count_ == UINT32_MAX) RaiseText("Too much memory allocated.");
  std::unique_ptr<PackedNode[], BlockFree> block(NewBlock());
  blocks_.push_back(std::move(block));
}

NodeTree::Extra& NodeTree::AddExtra(uint32_t id) {
  if ((extra_count_ >> kExtraShift) >= extras_.size()) {
    extras_.push_back(std::make_unique<Extra[]>(kExtraChunk));
  }
  LinksOf(id).extra = extra_count_;
  return ExtraAt(extra_count_++);
}

NodeTree::Attrs& NodeTree::AttrsOf(uint32_t id) {
  Extra& x = ExtraOf(id);
  if (x.attrs == kNoAttrs) {
    x.attrs = static_cast<uint32_t>(attrs_.size());
    attrs_.emplace_back();
  }
  return attrs_[x.attrs];
}

Node NodeTree::node(uint32_t id) const {
  const PackedNode& p = at(id);
  Node n;
  n.flags = p.flags;
  n.kind = static_cast<uint16_t>(p.decl >> kKindShift);
  n.parent = p.parent;
  n.prev = p.prev;
  n.next = p.next;
  n.decl = DeclAt(p.decl & kDeclMask);
  n.pos_bits = p.pos_bits;
  if (p.size & kLinked) {
    const Links& l = LinkAt(p.size & ~kLinked);
    n.first = l.first;
    n.last = l.last;
    n.count = l.count;
    n.element_kind = l.element_kind;
    n.size_bits = l.size_bits;
  } else {
    n.first = n.last = n.count = 0;
    n.element_kind = 0;
    n.size_bits = p.size;
  }
  return n;
}

uint32_t NodeTree::FarDeclRef(const uint32_t* decl) {
  auto [it, added] = far_index_.try_emplace(decl, 0);
  if (added) {
    if (far_decls_.size() >= kFarDecl) RaiseText("Too much memory allocated.");
    it->second = kFarDecl | static_cast<uint32_t>(far_decls_.size());
    far_decls_.push_back(decl);
  }
  return it->second;
}

NodeTree::Links& NodeTree::AddLinks(uint32_t id) {
  PackedNode& p = at(id);
  {
    if (link_count_ >= kLinked) RaiseText("Too much memory allocated.");
    if ((link_count_ >> kBlockShift) >= link_blocks_.size()) {
      std::unique_ptr<Links[], LinksFree> block(static_cast<Links*>(NewRawBlock()));
      link_blocks_.push_back(std::move(block));
    }
    const uint64_t size = p.size;
    Links& l = LinkAt(link_count_);
    l = Links{};
    l.size_bits = size;
    p.size = kLinked | link_count_++;
  }
  return LinkAt(p.size & ~kLinked);
}

void NodeTree::Store(uint32_t id, const Node& n) {
  const uint32_t kept = at(id).decl & kDeclMask;
  const uint32_t ref = DeclAt(kept) == n.decl ? kept : DeclRef(n.decl);
  PackedNode& p = at(id);
  p.flags = n.flags;
  p.parent = n.parent;
  p.prev = n.prev;
  p.next = n.next;
  p.decl = (uint32_t{n.kind} << kKindShift) | ref;
  p.pos_bits = n.pos_bits;
  const bool linked = n.first || n.last || n.count || n.element_kind || n.size_bits >= kLinked;
  if (!(p.size & kLinked) && !linked) {
    p.size = static_cast<uint32_t>(n.size_bits);
    return;
  }
  Links& l = LinksOf(id);
  l.first = n.first;
  l.last = n.last;
  l.count = n.count;
  l.element_kind = n.element_kind;
  l.size_bits = n.size_bits;
}

void NodeTree::Begin(ScriptRun& run, uint64_t start_bit, uint64_t size_bits) {
  if (!code_base_) {
    // Declarations of the unit that builds the tree are kept by offset.
    code_base_ = run.unit->code.data();
    code_words_ = run.unit->code.size();
  }
  Node r = node(kRootId);
  r.pos_bits = start_bit;
  r.size_bits = 0;
  Store(kRootId, r);
  start_bit_ = start_bit;
  end_bit_ = start_bit + size_bits;
  stack_.assign(1, Open{kRootId, 0});
}

const uint32_t* NodeTree::KeepDecl(ScriptRun& run, const NodeDecl& decl) {
  const auto& code = run.unit->code;
  if (decl.words >= code.data() && decl.words < code.data() + code.size()) return decl.words;
  auto copy = std::make_unique<uint32_t[]>(11);
  std::fill(copy.get(), copy.get() + 11, 0);
  std::memcpy(copy.get(), decl.words, std::min<uint32_t>(decl.count, 11) * 4);
  aux_.push_back(std::move(copy));
  return aux_.back().get();
}

bool NodeTree::CreateNode(ScriptRun& run, uint8_t opcode, const NodeDecl& decl,
                          const Cell* operand) {
  uint32_t parent_id = stack_.back().node;
  uint16_t kind = decl.kind();
  if (opcode >= OP_NODE_8 && opcode <= OP_NODE_DOUBLE && IsLeafKind(kind) && decl.leaf()) {
    // The common case, a number field in a struct or an array: the same
    // steps as below without the cases that do not apply.
    const uint16_t parent_kind = KindOf(parent_id);
    if (parent_kind == kRootNode || parent_kind == kStructNode || parent_kind == kArrayNode ||
        parent_kind == kArray2Node) {
      const auto& code = run.unit->code;
      const uint32_t* words = decl.words >= code.data() && decl.words < code.data() + code.size()
                                  ? decl.words
                                  : KeepDecl(run, decl);
      const uint64_t size = kLeafBits[kind - kByteNode];
      CheckInData(data_ ? data_ : run.data, at(parent_id).pos_bits + stack_.back().pos, size);
      const uint32_t ref = DeclRef(words);
      const uint32_t id = Allocate();
      Links& links = LinksOf(parent_id);
      PackedNode& parent = at(parent_id);
      PackedNode& n = at(id);
      Open& top = stack_.back();
      n.flags = decl.flags() | (parent.flags & decl.inherit_mask());
      n.parent = parent_id;
      n.prev = links.last;
      n.next = 0;
      n.decl = (uint32_t{kind} << kKindShift) | ref;
      n.size = static_cast<uint32_t>(size);
      n.pos_bits = parent.pos_bits + top.pos;
      AppendChild(links, id);
      if (!(parent.flags & kFixedSizeNodeFlag) && top.pos + size > links.size_bits) {
        links.size_bits = top.pos + size;
      }
      top.pos += size;
      return false;
    }
  }
  // Properties hang below the current virtual struct, else below the anchor.
  const bool property = kind >= kVstructNode && kind <= kPropertyValueNode;
  if (property && KindOf(parent_id) != kVstructNode && KindOf(parent_id) != kPropertyNode) {
    parent_id = kPropertiesId;
  }
  const uint16_t parent_kind = KindOf(parent_id);
  if (IsBits(kind)) {
    kind = parent_kind == kStreamNode                      ? kBitsNode2
           : parent_kind == kRootNode                      ? kBitsNode3
           : parent_kind >= kByteNode && parent_kind <= 15 ? kBitsInIntNode
                                                           : kBitsNode;
  }
  if (kind >= kNodeKindCount || !Allowed(parent_kind, kind)) {
    if (parent_kind == kNullNode) RaiseText("Cannot create node here.");
    std::string pname = Name(parent_id);
    Raise("%s '%s' cannot have child of type '%s'", kNodeKindNames[parent_kind], pname.c_str(),
          kNodeKindNames[std::min<uint16_t>(kind, kNodeKindCount - 1)]);
  }
  const bool leaf = decl.leaf();
  if (!leaf && stack_.size() > kMaxOpenContainers) RaiseText("tree stack overflow");
  uint64_t size = 0;
  uint16_t element_kind = 0;
  uint64_t skip = 0;
  std::optional<ProcValue> proc_value;
  switch (opcode) {
    case OP_NODE_HEX:
      size = decl.size() == UINT32_MAX
                 ? (end_bit_ > CurrentBitPosition() ? (end_bit_ - CurrentBitPosition()) / 8 * 8 : 0)
                 : uint64_t{decl.size()};
      break;
    case OP_NODE_HEX_SIZED:
    case OP_NODE_STRUCT_SIZED: {
      // A size in bytes; one that would carry the end past the last bit
      // position stops there (so that positions never wrap around).
      const uint64_t bytes =
          OperandValue(run, operand, opcode == OP_NODE_HEX_SIZED ? "hex size" : "size");
      const uint64_t room = (UINT64_MAX - CurrentBitPosition()) / 8;
      size = std::min(bytes, room) * 8;
      break;
    }
    case OP_NODE_BITS:
    case OP_NODE_BITS_SIZED:
    case OP_NODE_BITS_PROC: {
      uint64_t w = opcode == OP_NODE_BITS ? decl.size() : 0;
      if (opcode != OP_NODE_BITS) {
        Cell c = operand ? *operand : kNullCell;
        if (opcode == OP_NODE_BITS_PROC) {
          // The bits proc answers {width, value}, or only the width (the
          // value is then read from the data).
          if (auto* pair = HandleAs<ArrayObject>(run.rt, c, kArrayClass)) {
            if (pair->items.size() != 2) RaiseTypeNeeded("int", run.rt, c);
            Cell v = pair->items[1];
            c = pair->items[0];
            if (v.type == kNode) v = Value(run, v.payload);
            proc_value = ProcValue{static_cast<uint64_t>(IntegerArgument(run, v, "value of bits")),
                                   static_cast<uint8_t>(v.type)};
          }
        }
        if (c.type == kNode) c = Value(run, c.payload);
        if (c.type != kInt && c.type != kUint) RaiseTypeNeeded("int", run.rt, c);
        if (c.type == kInt && c.as_int() < 0) {
          Raise("%s cannot be negative: %I64d", "size of bits", static_cast<long long>(c.as_int()));
        }
        w = c.payload;
      }
      if (w > 50) Raise("size %d > 50 bits", static_cast<int>(w));
      size = w;
      skip = decl.element();
      break;
    }
    case OP_NODE_ARRAY:
      element_kind = static_cast<uint16_t>(decl.element());
      if (leaf) {
        if (!IsLeafKind(element_kind)) RaiseText("cannot create byte data node");
        const uint64_t count = OperandValue(run, operand, "size");
        const uint64_t bits = kLeafBits[element_kind - kByteNode];
        if (count > (UINT64_MAX - CurrentBitPosition()) / bits)
          RaiseText("array size is too large");
        size = count * bits;
      } else {
        OperandValue(run, operand, "size");  // the count of a structure array: checked here
      }
      break;
    default:
      if (IsLeafKind(kind)) size = kLeafBits[kind - kByteNode];
      break;
  }
  if (skip) stack_.back().pos += skip;
  if (property) {
    const uint32_t pid = Allocate();
    Node parent = node(parent_id);
    Store(pid, Node{decl.flags(), kind, 0, parent_id, 0, 0, parent.last, 0, 0, KeepDecl(run, decl),
                    0, 0});
    if (parent.last) {
      at(parent.last).next = pid;
    } else {
      parent.first = pid;
    }
    parent.last = pid;
    ++parent.count;
    Store(parent_id, parent);
    last_ = pid;
    if (opcode == OP_NODE_PROPERTY_VALUE && operand) {
      std::string text;
      Cell v = *operand;
      if (v.type == kNode) v = Value(run, v.payload);
      if (v.type == kNode) {
        text = Name(v.payload);
      } else if (!AppendText(run, v, &text)) {
        text = run.rt.NameOf(v);
      }
      Extra& x = ExtraOf(pid);
      x.text = std::move(text);
      x.has_text = true;
    }
    if (decl.leaf()) return false;
    stack_.push_back(Open{pid, 0});
    return true;
  }
  if (leaf || IsLeafKind(kind)) CheckInData(data_ ? data_ : run.data, CurrentBitPosition(), size);
  const uint32_t ref = DeclRef(KeepDecl(run, decl));
  const uint32_t id = Allocate();
  uint64_t own = leaf ? size : 0;
  uint32_t flags = decl.flags() | (at(parent_id).flags & decl.inherit_mask());
  if (!leaf && (IsLeafKind(kind) || opcode == OP_NODE_STRUCT_SIZED)) {
    // An integer that holds bit fields, and a struct of a given size, keep
    // their own size: the fields inside do not grow them.
    own = size;
    flags |= kFixedSizeNodeFlag;
  }
  Links& siblings = LinksOf(parent_id);
  PackedNode& n = at(id);
  n.flags = flags;
  n.parent = parent_id;
  n.prev = siblings.last;
  n.next = 0;
  n.decl = (uint32_t{kind} << kKindShift) | ref;
  n.pos_bits = at(parent_id).pos_bits + stack_.back().pos;
  if (!leaf || element_kind || own >= kLinked) {
    // A container (its children will need the links), an array of
    // fixed-size elements, a large size.
    Links& l = LinksOf(id);
    l.element_kind = element_kind;
    l.size_bits = own;
  } else {
    n.size = static_cast<uint32_t>(own);
  }
  AppendChild(siblings, id);
  if (proc_value) proc_values_[id] = *proc_value;
  if (leaf) {
    GrowTo(parent_id, n.pos_bits - at(parent_id).pos_bits + own);
    stack_.back().pos += own;
    return false;
  }
  stack_.push_back(Open{id, 0});
  return true;
}

uint64_t NodeTree::SizeOf(uint32_t id) const {
  const uint32_t size = at(id).size;
  return (size & kLinked) ? LinkAt(size & ~kLinked).size_bits : size;
}

void NodeTree::SetSize(uint32_t id, uint64_t bits) {
  PackedNode& p = at(id);
  if (!(p.size & kLinked) && bits < kLinked) {
    p.size = static_cast<uint32_t>(bits);
  } else {
    LinksOf(id).size_bits = bits;
  }
}

void NodeTree::GrowTo(uint32_t container, uint64_t end) {
  if (at(container).flags & kFixedSizeNodeFlag) return;
  if (end > SizeOf(container)) SetSize(container, end);
}

void NodeTree::CloseTop() {
  Open top = stack_.back();
  stack_.pop_back();
  const uint16_t kind = KindOf(top.node);
  if (kind >= kVstructNode && kind <= kPropertyValueNode) return;  // no data position
  const uint32_t parent = stack_.back().node;
  const uint64_t end = at(top.node).pos_bits - at(parent).pos_bits + SizeOf(top.node);
  GrowTo(parent, end);
  stack_.back().pos = end;
}

void NodeTree::CloseNode(ScriptRun&, int32_t) {
  if (stack_.size() <= 1) return;
  CloseTop();
}

void NodeTree::CutBack(ScriptRun&, uint32_t level) {
  while (stack_.size() > std::max<uint32_t>(level, 1)) CloseTop();
}

uint64_t NodeTree::CurrentBitPosition() const {
  return at(stack_.back().node).pos_bits + stack_.back().pos;
}

bool NodeTree::BigEndian() const {
  return (at(stack_.back().node).flags & kBigEndianFlag) != 0;
}

Cell NodeTree::RootNode(ScriptRun&) {
  return Cell::Node(kRootId);
}
Cell NodeTree::PropertiesNode(ScriptRun&) {
  return Cell::Node(kPropertiesId);
}

Cell NodeTree::LastNode(ScriptRun&, uint32_t selector) {
  if (selector >= kOpenContainerSelector) {
    const uint32_t k = selector - kOpenContainerSelector;
    if (k >= stack_.size()) return kNullCell;
    return Cell::Node(stack_[stack_.size() - 1 - k].node);
  }
  if (!last_) RaiseText("No last node");
  return Cell::Node(last_);
}

std::string NodeTree::Note(uint32_t id) const {
  return std::string(NoteView(id));
}

std::string_view NodeTree::NoteView(uint32_t id) const {
  if (const Extra* x = FindExtra(id); x && x->has_note) return x->note;
  const uint32_t* decl = DeclAt(at(id).decl & kDeclMask);
  if (unit_ && decl && decl[6] < unit_->fields.size()) return unit_->fields[decl[6]].note;
  return {};
}

bool NodeTree::DisplayValue(uint32_t id, Display which, int64_t* value) const {
  const Attrs* a = FindAttrs(FindExtra(id));
  const int slot = which == Display::kColor ? 2 : which == Display::kBackColor ? 3 : 4;
  if (!a || !a->set[slot]) return false;
  *value = a->values[slot];
  return true;
}

uint32_t NodeTree::IconNumber(uint32_t id) const {
  if (const Attrs* a = FindAttrs(FindExtra(id)); a && a->set[1]) {
    return static_cast<uint32_t>(a->values[1]);
  }
  return node(id).flags & 0xFF;
}

std::string NodeTree::Name(uint32_t id) const {
  return std::string(NameView(id));
}

// The name without a copy: member lookups compare it with every child's.
std::string_view NodeTree::NameView(uint32_t id) const {
  if (const Extra* x = FindExtra(id); x && x->has_name) return x->name;
  if (id == kRootId) return "root";
  const uint32_t* decl = DeclAt(at(id).decl & kDeclMask);
  if (!decl) return "";
  uint32_t index = decl[5];
  if (index == UINT32_MAX || !unit_) return "";
  return unit_->name(index);
}

void NodeTree::SetValueList(ScriptRun& run, Cell target, uint32_t list) {
  if (target.type != kNode || target.payload >= count_) {
    NodeBuilder::SetValueList(run, target, list);  // raises
    return;
  }
  Raise("cannot set vlist for node '%s', type '%s'", Name(target.payload).c_str(),
        kNodeKindNames[node(target.payload).kind]);
}

std::string NodeTree::NodeName(uint32_t id) const {
  return id < count_ ? Name(id) : "";
}
std::string NodeTree::KindName(uint32_t id) const {
  return id < count_ ? kNodeKindNames[node(id).kind] : "null_node";
}

Cell NodeTree::GetMember(ScriptRun&, uint32_t id, std::string_view name) {
  if (id >= count_) return kNullCell;
  const PackedNode& p = at(id);
  for (uint32_t c = (p.size & kLinked) ? LinkAt(p.size & ~kLinked).last : 0; c; c = at(c).prev) {
    if (NameView(c) == name) return Cell::Node(c);
  }
  return kNullCell;
}

uint64_t NodeTree::ElementCount(const Node& n) const {
  if (n.kind != kArrayNode || !IsLeafKind(n.element_kind)) return n.count;
  return n.size_bits / kLeafBits[n.element_kind - kByteNode];
}

uint32_t NodeTree::ElementBits(const Node& n) const {
  return IsLeafKind(n.element_kind) ? kLeafBits[n.element_kind - kByteNode] : 0;
}

uint32_t NodeTree::Element(uint32_t array, uint64_t index) {
  const ElementKey key{array, index};
  auto it = elements_.find(key);
  if (it != elements_.end()) return it->second;
  const Node a = node(array);
  // Element nodes come from a ring of slots, so that visiting every element
  // of a huge array keeps the memory bounded.  An element that a script gave
  // a name, note, text or display attribute keeps its node: the slot takes a
  // new one.
  uint32_t id;
  if (element_ring_.size() < kElementSlots) {
    id = Allocate();
    element_ring_.push_back(ElementSlot{id, key});
  } else {
    ElementSlot& slot = element_ring_[next_slot_];
    next_slot_ = (next_slot_ + 1) % kElementSlots;
    if (FindExtra(slot.node)) {
      id = Allocate();
      slot.node = id;
    } else {
      elements_.erase(slot.key);
      id = slot.node;
    }
    slot.key = key;
  }
  Node e{};
  e.flags = a.flags;
  e.kind = a.element_kind;
  e.element_kind = 0;
  e.parent = array;
  e.first = e.last = e.prev = e.next = e.count = 0;
  element_decls_[a.element_kind][5] = a.decl ? a.decl[5] : UINT32_MAX;
  e.decl = element_decls_[a.element_kind];
  e.pos_bits = a.pos_bits + index * ElementBits(a);
  e.size_bits = ElementBits(a);
  Store(id, e);
  elements_[key] = id;
  return id;
}

Cell NodeTree::GetElement(ScriptRun& run, uint32_t id, Cell index) {
  if (id >= count_) return kNullCell;
  int64_t i = SmallIntegerArgument(run, index, "index");
  const Node& n = node(id);
  if (n.kind == kArrayNode && IsLeafKind(n.element_kind)) {
    if (i < 0 || static_cast<uint64_t>(i) >= ElementCount(n)) return kNullCell;
    return Cell::Node(Element(id, static_cast<uint64_t>(i)));
  }
  if (i < 0 || static_cast<uint64_t>(i) >= n.count) return kNullCell;
  uint32_t c = n.first;
  for (int64_t k = 0; k < i && c; ++k) c = node(c).next;
  return c ? Cell::Node(c) : kNullCell;
}

Cell NodeTree::Offset(ScriptRun&, uint32_t id, int64_t delta) {
  if (id >= count_) return kNullCell;
  uint32_t c = id;
  for (; delta > 0 && c; --delta) c = node(c).next;
  for (; delta < 0 && c; ++delta) c = node(c).prev;
  return c ? Cell::Node(c) : kNullCell;
}

bool NodeTree::ReadLeaf(uint32_t id, uint64_t* bits_value, double* real, bool* is_real,
                        bool* is_signed) {
  return ReadLeafFrom(data_, id, bits_value, real, is_real, is_signed);
}

bool NodeTree::ReadLeafFrom(DataView* data, uint32_t id, uint64_t* bits_value, double* real,
                            bool* is_real, bool* is_signed) const {
  const Node& n = node(id);
  *is_real = false;
  *is_signed = false;
  if (auto it = proc_values_.empty() ? proc_values_.end() : proc_values_.find(id);
      it != proc_values_.end()) {
    // A value that the field's bits proc gave.
    const ProcValue& pv = it->second;
    *is_signed = pv.type == kInt || pv.type == kLong;
    *bits_value =
        pv.type == kInt ? static_cast<uint64_t>(int64_t{static_cast<int32_t>(pv.bits)}) : pv.bits;
    return true;
  }
  if (!data) return false;
  if (n.kind == kBitsInIntNode && n.parent) {
    // A bit field inside an integer is read from the data like any other
    // (its position is where its bits lie); one past the integer's end is 0.
    const Node& p = node(n.parent);
    if (n.pos_bits - p.pos_bits + n.size_bits > p.size_bits || n.size_bits == 0) {
      *bits_value = 0;
      return true;
    }
  }
  return ReadNumber(*data, n.kind, n.flags, n.pos_bits, n.size_bits, bits_value, real, is_real,
                    is_signed);
}

bool NodeTree::ReadNumber(DataView& data, uint16_t kind, uint32_t flags, uint64_t pos_bits,
                          uint64_t size_bits, uint64_t* bits_value, double* real, bool* is_real,
                          bool* is_signed) {
  if (IsBits(kind)) {
    *bits_value = data.ReadBits(pos_bits, static_cast<uint32_t>(size_bits));
    return true;
  }
  if (!IsLeafKind(kind)) return false;
  const uint32_t bytes = kLeafBits[kind - kByteNode] / 8;
  uint8_t b[8] = {};
  if (pos_bits & 7) {
    // A number that does not start on a byte boundary: its bytes come
    // through the bit reader.
    for (uint32_t i = 0; i < bytes; ++i) {
      b[i] = static_cast<uint8_t>(data.ReadBits(pos_bits + 8 * i, 8));
    }
  } else {
    data.ReadBytes(pos_bits / 8, b, bytes);
  }
  const bool big = (flags & kBigEndianFlag) != 0;
  uint64_t v = 0;
  for (uint32_t i = 0; i < bytes; ++i) v |= uint64_t{big ? b[bytes - 1 - i] : b[i]} << (8 * i);
  const uint16_t t = kind - kByteNode;
  if (t == 10) {
    *real = std::bit_cast<float>(static_cast<uint32_t>(v));
    *is_real = true;
  } else if (t == 11) {
    *real = std::bit_cast<double>(v);
    *is_real = true;
  } else if (t == 1 || t == 2 || t == 5 || t == 6 || t == 8) {
    *is_signed = true;
    const uint32_t bits = bytes * 8;
    if (bits < 64 && (v >> (bits - 1)) & 1) v |= ~uint64_t{0} << bits;
  }
  *bits_value = v;
  return true;
}

Cell NodeTree::Value(ScriptRun& run, uint32_t id) {
  if (id >= count_) return kNullCell;
  const Node& n = node(id);
  if (n.kind == kHexNode) return run.rt.NewHex(run.data, n.pos_bits / 8, n.size_bits / 8);
  if (n.kind == kPropertyValueNode) {
    const Extra* x = FindExtra(id);
    return run.rt.NewString(x ? x->text : "");
  }
  if (!IsLeafKind(n.kind) && !IsBits(n.kind)) return Cell::Node(id);  // containers are themselves
  DataView* saved = data_;
  if (!data_) data_ = run.data;
  uint64_t v = 0;
  double d = 0;
  bool real = false, sign = false;
  bool ok = ReadLeaf(id, &v, &d, &real, &sign);
  data_ = saved;
  if (!ok) return kNullCell;
  if (real) return run.rt.NewDouble(d);
  const uint16_t t = n.kind - kByteNode;
  if (auto it = proc_values_.find(id); it != proc_values_.end()) {
    switch (it->second.type) {
      case kInt:
        return Cell::Int(static_cast<int32_t>(v));
      case kUint:
        return Cell::Uint(static_cast<uint32_t>(v));
      case kLong:
        return run.rt.NewLong(static_cast<int64_t>(v));
      default:
        return run.rt.NewUlong(v);
    }
  }
  if (IsBits(n.kind))
    return n.size_bits > 32 ? run.rt.NewUlong(v) : Cell::Uint(static_cast<uint32_t>(v));
  if (t == 8) return run.rt.NewLong(static_cast<int64_t>(v));
  if (t == 9) return run.rt.NewUlong(v);
  return sign ? Cell::Int(static_cast<int32_t>(v)) : Cell::Uint(static_cast<uint32_t>(v));
}

Cell NodeTree::Position(ScriptRun& run, uint64_t v) {
  return run.rt.NewLong(static_cast<int64_t>(v));
}

// A count or an index: an int while it fits one (arrays of more elements
// exist: byte[65536][65536]).
Cell NodeTree::Count(ScriptRun& run, uint64_t v) {
  return v <= INT32_MAX ? Cell::Int(static_cast<int32_t>(v))
                        : run.rt.NewLong(static_cast<int64_t>(v));
}

void NodeTree::SetCurrentPos(uint64_t pos_bits) {
  stack_.back().pos = pos_bits;
}

Cell NodeTree::GetAttr(ScriptRun& run, uint32_t id, uint32_t attr) {
  if (id >= count_) return kNullCell;
  const Node& n = node(id);
  const Extra* x = FindExtra(id);
  const Attrs* attrs = FindAttrs(x);
  const FieldInfo* info = nullptr;
  if (unit_ && n.decl && n.decl[6] < unit_->fields.size()) info = &unit_->fields[n.decl[6]];
  const bool current = id == stack_.back().node;
  // The elements of an array of fixed-size elements are made on demand and
  // not linked: their index and neighbours follow from their position.
  const bool element =
      n.parent && node(n.parent).kind == kArrayNode && IsLeafKind(node(n.parent).element_kind);
  const uint64_t element_index =
      element ? (n.pos_bits - node(n.parent).pos_bits) / ElementBits(node(n.parent)) : 0;
  auto element_at = [&](uint32_t array, uint64_t i) {
    return i < ElementCount(node(array)) ? Cell::Node(Element(array, i)) : kNullCell;
  };
  switch (attr) {
    case kAttrName:
      return run.rt.NewString(Name(id));
    case kAttrNote:
      return run.rt.NewString(x && x->has_note ? x->note : info ? info->note : "");
    case kAttrIcon:
      if (attrs && attrs->set[1]) return Cell::Int(static_cast<int32_t>(attrs->values[1]));
      return Cell::Int(static_cast<int32_t>(n.flags & 0xFF));
    case kAttrAttr:
    case kAttrColor:
    case kAttrBackColor:
    case kAttrBold:
    case kAttrSubtype:
    case kAttrTag:
    case kAttrValid: {
      static constexpr int kSlot[] = {-1, -1, 0, -1, 2, 3, 4, -1, 5, 6, -1, -1, -1, -1, 7};
      int slot = kSlot[attr];
      if (attrs && attrs->set[slot]) return Cell::Int(static_cast<int32_t>(attrs->values[slot]));
      return Cell::Int(attr == kAttrValid ? 1 : 0);
    }
    case kAttrType:
      return run.rt.NewString(kNodeTypeNames[n.kind]);
    case kAttrLe:
      return Cell::Bool(!(n.flags & kBigEndianFlag));
    case kAttrBe:
      return Cell::Bool(n.flags & kBigEndianFlag);
    case kAttrIndex: {
      if (element) return Count(run, element_index);
      int32_t i = 0;
      for (uint32_t c = n.prev; c; c = node(c).prev) ++i;
      return Cell::Int(i);
    }
    case kAttrCount:
      return Count(run, ElementCount(n));
    case kAttrValue:
      return Value(run, id);
    case kAttrText: {
      if (x && x->has_text) return run.rt.NewString(x->text);
      return run.rt.NewString(ValueText(run.rt, id));
    }
    case kAttrParser:
      return kNullCell;
    case kAttrThis:
      return Cell::Node(id);
    case kAttrParent:
      return n.parent ? Cell::Node(n.parent) : kNullCell;
    case kAttrFirst:
      return n.first ? Cell::Node(n.first) : kNullCell;
    case kAttrLast:
      return n.last ? Cell::Node(n.last) : kNullCell;
    case kAttrPrev:
      if (element) return element_index ? element_at(n.parent, element_index - 1) : kNullCell;
      return n.prev ? Cell::Node(n.prev) : kNullCell;
    case kAttrNext:
      if (element) return element_at(n.parent, element_index + 1);
      return n.next ? Cell::Node(n.next) : kNullCell;
    case kAttrFposBits:
      return Position(run, current ? CurrentBitPosition() : n.pos_bits + n.size_bits);
    case kAttrFpos:
      return Position(run, (current ? CurrentBitPosition() : n.pos_bits + n.size_bits) / 8);
    case kAttrPosBits:
      return Position(run, current ? CurrentPos() : n.size_bits);
    case kAttrPos:
      return Position(run, (current ? CurrentPos() : n.size_bits) / 8);
    case kAttrSizeBits:
      return Position(run, n.size_bits);
    case kAttrSize:
      return Position(run, n.size_bits / 8);
    case kAttrOffsetBits:
      return Position(run, n.parent ? n.pos_bits - node(n.parent).pos_bits : 0);
    case kAttrOffset:
      return Position(run, (n.parent ? n.pos_bits - node(n.parent).pos_bits : 0) / 8);
    case kAttrAbsOffsetBits:
      return Position(run, n.pos_bits);
    case kAttrAbsOffset:
      return Position(run, n.pos_bits / 8);
    case kAttrRemainBits:
    case kAttrRemain: {
      uint64_t end = (n.flags & kFixedSizeNodeFlag) ? n.pos_bits + n.size_bits : end_bit_;
      uint64_t here = current ? CurrentBitPosition() : n.pos_bits + n.size_bits;
      uint64_t r = end > here ? end - here : 0;
      return Position(run, attr == kAttrRemainBits ? r : r / 8);
    }
    default:
      Raise("Cannot get %s.@%s", "node", attr < kAttributeCount ? kAttributeNames[attr] : "?");
  }
}

void NodeTree::SetAttr(ScriptRun& run, uint32_t id, int32_t attr, Cell value) {
  if (id >= count_) return;
  Node n = node(id);
  auto text = [&]() -> std::string {
    if (value.type != kString) RaiseTypeNeeded("string", run.rt, value);
    return std::string(run.rt.string(value)->view());
  };
  auto number = [&](const char* role) -> int64_t {
    Cell c = value;
    if (c.type == kBoolean) return c.payload;
    if (c.type != kInt && c.type != kUint && c.type != kLong && c.type != kUlong) {
      RaiseTypeNeeded(role, run.rt, c);
    }
    return IntegerArgument(run, c, role);
  };
  switch (attr) {
    case kAttrName:
      ExtraOf(id).name = text();
      ExtraOf(id).has_name = true;
      return;
    case kAttrNote:
      ExtraOf(id).note = text();
      ExtraOf(id).has_note = true;
      return;
    case kAttrText:
      ExtraOf(id).text = text();
      ExtraOf(id).has_text = true;
      return;
    case kAttrAttr:
    case kAttrIcon:
    case kAttrColor:
    case kAttrBackColor:
    case kAttrBold:
    case kAttrSubtype:
    case kAttrTag:
    case kAttrValid: {
      static constexpr int kSlot[] = {-1, -1, 0, 1, 2, 3, 4, -1, 5, 6, -1, -1, -1, -1, 7};
      const int64_t v = number("int");
      Attrs& a = AttrsOf(id);
      a.values[kSlot[attr]] = v;
      a.set[kSlot[attr]] = true;
      return;
    }
    case kAttrLe:
    case kAttrBe: {
      bool big = number("int") != 0;
      if (attr == kAttrLe) big = !big;
      n.flags = big ? (n.flags | kBigEndianFlag) : (n.flags & ~kBigEndianFlag);
      Store(id, n);
      return;
    }
    case kAttrFposBits:
    case kAttrFpos:
    case kAttrPosBits:
    case kAttrPos: {
      // A position before the container is its start; a byte position too
      // large for bits stops at the last one.
      const bool absolute = attr == kAttrFposBits || attr == kAttrFpos;
      const int64_t given = number(absolute ? "abs_pos" : "int");
      uint64_t v = given < 0 ? 0 : static_cast<uint64_t>(given);
      if (attr == kAttrFpos || attr == kAttrPos) v = std::min(v, UINT64_MAX / 8) * 8;
      const uint64_t base = node(stack_.back().node).pos_bits;
      if (absolute) {
        SetCurrentPos(v > base ? v - base : 0);
      } else {
        SetCurrentPos(std::min(v, UINT64_MAX - base));
      }
      return;
    }
    case kAttrSize: {
      // Only containers (the root too) and hex runs keep a size of their own.
      if (IsLeafKind(n.kind) || IsBits(n.kind) || n.kind == kPropertyValueNode ||
          n.kind == kEmptyNode || n.kind == kNullNode) {
        Raise("Cannot set size for node '%s', type '%s'", Name(id).c_str(), kNodeKindNames[n.kind]);
      }
      // A negative size is none; one that would carry the end past the last
      // bit position stops there (so that positions never wrap around).
      const int64_t bytes = number("int");
      const uint64_t room = (UINT64_MAX - n.pos_bits) / 8;
      n.size_bits = std::min(static_cast<uint64_t>(std::max<int64_t>(bytes, 0)), room) * 8;
      n.flags |= kFixedSizeNodeFlag;
      Store(id, n);
      return;
    }
    default:
      Raise("Cannot set '%s'.%s", "node",
            attr >= 0 && static_cast<uint32_t>(attr) < kAttributeCount ? kAttributeNames[attr]
                                                                       : "-1");
  }
}

int NodeTree::NextBitstreamBit(ScriptRun& run) {
  // A descriptor of SetBitstreamDescriptor reads on its own, off the tree.
  bool through_descriptor = false;
  const int described = NextDescriptorBit(run, &through_descriptor);
  if (through_descriptor) return described;
  DataView* view = data_ ? data_ : run.data;
  const uint64_t at = CurrentBitPosition();
  if (!view || at >= end_bit_) return -1;
  const int bit = static_cast<int>(view->ReadBits(at, 1));
  Open& top = stack_.back();
  top.pos += 1;
  Node container = node(top.node);
  if (!(container.flags & kFixedSizeNodeFlag) && top.pos > container.size_bits) {
    container.size_bits = top.pos;
    Store(top.node, container);
  }
  return bit;
}

Cell NodeTree::GetCurrentAttr(ScriptRun& run, uint32_t attr) {
  return GetAttr(run, stack_.back().node, attr);
}

void NodeTree::SetCurrentAttr(ScriptRun& run, uint32_t attr, Cell value) {
  SetAttr(run, stack_.back().node, static_cast<int32_t>(attr), value);
}

std::string NodeTree::ValueText(ScriptRuntime&, uint32_t id) {
  std::string text;
  AppendValueText(id, &text);
  return text;
}

namespace {

constexpr char kUpperHexDigits[] = "0123456789ABCDEF";

// "%g" (six significant digits, the shorter of the fixed and exponent
// forms, no trailing zeros); to_chars gives printf's bytes for it.
void AppendReal(double d, std::string* out) {
  char digits[32];
  const auto end =
      std::to_chars(digits, digits + sizeof digits, d, std::chars_format::general, 6).ptr;
  out->append(digits, end);
}

template <typename T>
void AppendInteger(T v, std::string* out) {
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, v).ptr;
  out->append(digits, end);
}

// A number as ReadNumber gives it.
void AppendNumberText(uint64_t v, double d, bool real, bool sign, std::string* out) {
  if (real) {
    AppendReal(d, out);
  } else if (sign) {
    AppendInteger(static_cast<int64_t>(v), out);
  } else {
    AppendInteger(v, out);
  }
}

}  // namespace

void NodeTree::AppendValueText(uint32_t id, std::string* out) {
  AppendValueTextFrom(data_, id, out);
}

void NodeTree::AppendValueTextFrom(DataView* data, uint32_t id, std::string* out) const {
  const Extra* x = FindExtra(id);
  if (x && x->has_text) {
    out->append(x->text);
    return;
  }
  if (!data && (proc_values_.empty() || !proc_values_.count(id))) return;
  const size_t start = out->size();
  try {
    const uint16_t kind = KindOf(id);
    if (kind == kHexNode) {
      const uint64_t len = SizeOf(id) / 8;
      const uint32_t shown = static_cast<uint32_t>(std::min<uint64_t>(len, 16));
      uint8_t bytes[16];
      if (shown) data->ReadBytes(at(id).pos_bits / 8, bytes, shown);
      for (uint32_t i = 0; i < shown; ++i) {
        if (i) out->push_back(' ');
        out->push_back(kUpperHexDigits[bytes[i] >> 4]);
        out->push_back(kUpperHexDigits[bytes[i] & 15]);
      }
      if (len > shown) out->append(" ...");
      return;
    }
    uint64_t v;
    double d;
    bool real, sign;
    if (!ReadLeafFrom(data, id, &v, &d, &real, &sign)) return;
    AppendNumberText(v, d, real, sign, out);
    if (real) return;
    // A value list names the value.
    const uint32_t* decl = DeclAt(at(id).decl & kDeclMask);
    if (unit_ && decl && decl[6] < unit_->fields.size()) {
      const int64_t value = static_cast<int64_t>(v);
      for (const ValueListEntry& e : unit_->fields[decl[6]].values) {
        if (value >= e.low && value <= e.high && !e.name.empty()) {
          out->append(" (");
          out->append(e.name);
          out->push_back(')');
          return;
        }
      }
    }
  } catch (const Error&) {
    out->resize(start);
    out->push_back('?');
  }
}

void NodeTree::AppendElementTextFrom(DataView* data, uint32_t array, uint64_t index,
                                     std::string* out) const {
  if (auto it = elements_.find(ElementKey{array, index}); it != elements_.end()) {
    AppendValueTextFrom(data, it->second, out);
    return;
  }
  // The text of the node that Element would make: a number of the element
  // kind without a value list.
  if (!data) return;
  const Node a = node(array);
  const uint32_t bits = ElementBits(a);
  const size_t start = out->size();
  try {
    uint64_t v;
    double d;
    bool real = false, sign = false;
    if (ReadNumber(*data, a.element_kind, a.flags, a.pos_bits + index * bits, bits, &v, &d, &real,
                   &sign)) {
      AppendNumberText(v, d, real, sign, out);
    }
  } catch (const Error&) {
    out->resize(start);
    out->push_back('?');
  }
}

}  // namespace bl::script
