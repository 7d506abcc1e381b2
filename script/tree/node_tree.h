// The node tree: what a structure script builds while it walks the data.
// Nodes hold positions and sizes (in bits), never the data; values are read
// from the data view when asked for.  Nodes live in an arena of fixed blocks
// that is freed with the tree as a whole.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/pool.h"
#include "script/runtime/node_builder.h"
#include "script/runtime/vm.h"

namespace bl::script {

// Node kinds.
enum NodeKind : uint16_t {
  kNullNode = 0,
  kRootNode = 1,
  kStructNode = 2,
  kStreamNode = 3,
  kArrayNode = 4,
  kArray2Node = 5,
  kByteNode = 6,
  kDoubleNode = 17,
  kHexNode = 18,
  kBitsInIntNode = 19,
  kBitsNode = 20,
  kBitsNode2 = 21,
  kBitsNode3 = 22,
  kVstructNode = 23,
  kPropertyNode = 24,
  kPropertyValueNode = 25,
  kEmptyNode = 26,
  kNodeKindCount = 27
};
extern const char* const kNodeKindNames[kNodeKindCount];

inline constexpr uint32_t kFixedSizeNodeFlag = 0x10000000;
inline constexpr uint32_t kMaxOpenContainers = 31;  // besides the root

// A node as readers of the tree see it.
struct Node {
  uint32_t flags;
  uint16_t kind;
  uint16_t element_kind;  // arrays of fixed-size elements: the element kind
  uint32_t parent, first, last, prev, next, count;
  const uint32_t* decl;  // the declaration record (word 1 of its instruction)
  uint64_t pos_bits;     // absolute
  uint64_t size_bits;
};

// How the tree keeps a node: 32 bytes, so that trees of tens of millions of
// fields fit.  The kind and the declaration share a word; a node with
// children, an element kind or a size of 2^31 bits or more keeps those in a
// Links record, which `size` then names.
struct PackedNode {
  uint32_t flags;
  uint32_t parent, prev, next;
  uint32_t decl;  // the kind (top 5 bits) and a declaration reference
  uint32_t size;  // the size in bits, or kLinked | the index of the Links record
  uint64_t pos_bits;
};
static_assert(sizeof(PackedNode) == 32, "a node is kept in 32 bytes");

class NodeTree : public NodeBuilder {
 public:
  static constexpr uint32_t kRootId = 1;
  static constexpr uint32_t kPropertiesId = 2;

  NodeTree();
  ~NodeTree() override;
  NodeTree(const NodeTree&) = delete;
  NodeTree& operator=(const NodeTree&) = delete;

  // The compiled script whose declarations the nodes refer to.
  void SetScript(const CompiledUnit* unit) { unit_ = unit; }
  void SetData(DataView* data) { data_ = data; }

  // ---- the node builder --------------------------------------------------------
  void Begin(ScriptRun& run, uint64_t start_bit, uint64_t size_bits) override;
  bool CreateNode(ScriptRun& run, uint8_t opcode, const NodeDecl& decl,
                  const Cell* operand) override;
  void CloseNode(ScriptRun& run, int32_t kind) override;
  uint32_t Level() const override { return static_cast<uint32_t>(stack_.size()); }
  void CutBack(ScriptRun& run, uint32_t level) override;
  uint64_t CurrentBitPosition() const override;
  bool BigEndian() const override;
  Cell RootNode(ScriptRun& run) override;
  Cell PropertiesNode(ScriptRun& run) override;
  Cell LastNode(ScriptRun& run, uint32_t selector) override;
  Cell GetMember(ScriptRun& run, uint32_t node, std::string_view name) override;
  Cell GetAttr(ScriptRun& run, uint32_t node, uint32_t attr) override;
  void SetAttr(ScriptRun& run, uint32_t node, int32_t attr, Cell value) override;
  Cell GetElement(ScriptRun& run, uint32_t node, Cell index) override;
  Cell Offset(ScriptRun& run, uint32_t node, int64_t delta) override;
  Cell Value(ScriptRun& run, uint32_t node) override;
  std::string NodeName(uint32_t node) const override;
  std::string KindName(uint32_t node) const override;
  Cell GetCurrentAttr(ScriptRun& run, uint32_t attr) override;
  void SetCurrentAttr(ScriptRun& run, uint32_t attr, Cell value) override;
  // Value lists come with the declarations; a node is only ever given one
  // at run time when its kind has no values to name, which is refused.
  void SetValueList(ScriptRun& run, Cell node, uint32_t list) override;
  // The bit at the current position (if [flag]), which it then passes.
  int NextBitstreamBit(ScriptRun& run) override;

  // ---- reading the finished tree -------------------------------------------------
  Node node(uint32_t id) const;
  uint32_t node_count() const { return count_; }
  // Elements of a fixed-size array: count and their size in bits.
  uint64_t ElementCount(const Node& n) const;
  uint32_t ElementBits(const Node& n) const;
  // The node of element i of an array of fixed-size elements (made on demand).
  uint32_t Element(uint32_t array, uint64_t index);
  // The next sibling (0 after the last).
  uint32_t Next(uint32_t id) const { return at(id).next; }
  std::string Name(uint32_t id) const;
  std::string_view NameView(uint32_t id) const;
  // The value as text (the structure view's column): "" for containers.
  std::string ValueText(ScriptRuntime& rt, uint32_t id);
  // The same text appended to `out`, which keeps its capacity between calls.
  void AppendValueText(uint32_t id, std::string* out);
  // The same read through `data` (this tree's view or another over the same
  // bytes), changing nothing: writers on threads of their own, each with a
  // view of its own, use these side by side.  An element of an array of
  // fixed-size elements gives the text of the node Element would make.
  void AppendValueTextFrom(DataView* data, uint32_t id, std::string* out) const;
  void AppendElementTextFrom(DataView* data, uint32_t array, uint64_t index,
                             std::string* out) const;
  // Read without a run (the value of a leaf as a number).
  bool ReadLeaf(uint32_t id, uint64_t* bits_value, double* real, bool* is_real, bool* is_signed);
  bool ReadLeafFrom(DataView* data, uint32_t id, uint64_t* bits_value, double* real, bool* is_real,
                    bool* is_signed) const;
  // For the structure view, without a run: the note (the node's own, else
  // its declaration's), and a display attribute set on the node (colour,
  // background colour, bold) or nothing when it has none.
  std::string Note(uint32_t id) const;
  std::string_view NoteView(uint32_t id) const;
  enum class Display { kColor, kBackColor, kBold };
  bool DisplayValue(uint32_t id, Display which, int64_t* value) const;
  // The icon number: one set on the node, else its declaration's (0: none).
  uint32_t IconNumber(uint32_t id) const;
  size_t memory_bytes() const { return (blocks_.size() + link_blocks_.size()) * kRawBlockBytes; }

 private:
  static constexpr uint32_t kBlockShift = 14;
  static constexpr uint32_t kBlockSize = 1u << kBlockShift;
  static constexpr uint32_t kBlockMask = kBlockSize - 1;

  struct Open {
    uint32_t node;
    uint64_t pos;  // bits, relative to the container
  };
  // What a script set on a node: texts, and display attributes (fewer
  // nodes have those) in a record of their own.
  static constexpr uint32_t kNoAttrs = UINT32_MAX;
  struct Extra {
    std::string name, note, text;
    uint32_t attrs = kNoAttrs;  // the index in attrs_
    bool has_name = false, has_note = false, has_text = false;
  };
  struct Attrs {
    int64_t values[8] = {};  // attr, icon, color, back_color, bold, subtype, tag, valid
    bool set[8] = {};
  };

  // What a container holds besides its packed node; other nodes have one
  // when their size needs it or they have extras.
  static constexpr uint32_t kNoExtra = UINT32_MAX;
  struct Links {
    uint32_t first = 0, last = 0, count = 0;
    uint32_t extra = kNoExtra;  // the index of the node's extras
    uint16_t element_kind = 0;
    uint64_t size_bits = 0;
  };
  static_assert(sizeof(Links) <= sizeof(PackedNode), "Links records fit node blocks");
  static constexpr uint32_t kLinked = 0x80000000u;
  static constexpr uint32_t kKindShift = 27;
  static constexpr uint32_t kDeclMask = (1u << kKindShift) - 1;
  static constexpr uint32_t kFarDecl = 1u << 26;  // a reference into far_decls_

  PackedNode& at(uint32_t id) { return blocks_[id >> kBlockShift][id & kBlockMask]; }
  const PackedNode& at(uint32_t id) const { return blocks_[id >> kBlockShift][id & kBlockMask]; }
  uint16_t KindOf(uint32_t id) const { return static_cast<uint16_t>(at(id).decl >> kKindShift); }
  const uint32_t* DeclAt(uint32_t ref) const {
    return (ref & kFarDecl) ? far_decls_[ref & (kFarDecl - 1)] : code_base_ + ref;
  }
  uint32_t DeclRef(const uint32_t* decl) {
    if (decl >= code_base_ && decl < code_base_ + code_words_ &&
        static_cast<size_t>(decl - code_base_) < kFarDecl) {
      return static_cast<uint32_t>(decl - code_base_);
    }
    return FarDeclRef(decl);
  }
  uint32_t FarDeclRef(const uint32_t* decl);
  Links& LinkAt(uint32_t i) { return link_blocks_[i >> kBlockShift][i & kBlockMask]; }
  const Links& LinkAt(uint32_t i) const { return link_blocks_[i >> kBlockShift][i & kBlockMask]; }
  // The Links record of a node, made when it has none.
  Links& LinksOf(uint32_t id) {
    const uint32_t size = at(id).size;
    return (size & kLinked) ? LinkAt(size & ~kLinked) : AddLinks(id);
  }
  Links& AddLinks(uint32_t id);
  // Puts node id, already pointing back at links.last, at the end of the
  // children that `links` lists; it becomes the last node made.
  void AppendChild(Links& links, uint32_t id) {
    if (links.last) {
      at(links.last).next = id;
    } else {
      links.first = id;
    }
    links.last = id;
    ++links.count;
    last_ = id;
  }
  // Writes a node whole (its links too).
  void Store(uint32_t id, const Node& n);
  static constexpr size_t kRawBlockBytes = sizeof(PackedNode) * kBlockSize;
  static void* NewRawBlock();
  static void FreeRawBlock(void* p) noexcept;
  static PackedNode* NewBlock();
  uint32_t Allocate() {
    if ((count_ >> kBlockShift) >= blocks_.size()) [[unlikely]]
      AddBlock();
    // Blocks are reused uncleared: no stale Links record or declaration.
    at(count_).size = 0;
    at(count_).decl = kFarDecl;
    return count_++;
  }
  void AddBlock();
  const uint32_t* KeepDecl(ScriptRun& run, const NodeDecl& decl);
  uint64_t LimitBits() const { return end_bit_; }
  uint64_t SizeOf(uint32_t id) const;
  // A number field's value at pos_bits (leaf kinds and bit fields).
  static bool ReadNumber(DataView& data, uint16_t kind, uint32_t flags, uint64_t pos_bits,
                         uint64_t size_bits, uint64_t* bits_value, double* real, bool* is_real,
                         bool* is_signed);
  void SetSize(uint32_t id, uint64_t bits);
  // A container that does not keep a fixed size grows to cover `end` (bits
  // from its start).
  void GrowTo(uint32_t container, uint64_t end);
  void CloseTop();
  // The extras of a node, made when it has none.
  Extra& ExtraOf(uint32_t id) {
    const uint32_t i = ExtraIndex(id);
    return i == kNoExtra ? AddExtra(id) : ExtraAt(i);
  }
  Extra& AddExtra(uint32_t id);
  const Extra* FindExtra(uint32_t id) const {
    const uint32_t i = ExtraIndex(id);
    return i == kNoExtra ? nullptr : &ExtraAt(i);
  }
  Extra& ExtraAt(uint32_t i) const { return extras_[i >> kExtraShift][i & (kExtraChunk - 1)]; }
  // Where extras_ holds the node's extras: its Links record says (a node
  // with extras has one).
  uint32_t ExtraIndex(uint32_t id) const {
    const uint32_t size = at(id).size;
    return (size & kLinked) ? LinkAt(size & ~kLinked).extra : kNoExtra;
  }
  const Attrs* FindAttrs(const Extra* x) const {
    return x && x->attrs != kNoAttrs ? &attrs_[x->attrs] : nullptr;
  }
  Attrs& AttrsOf(uint32_t id);
  Cell Position(ScriptRun& run, uint64_t v);
  static Cell Count(ScriptRun& run, uint64_t v);
  uint64_t CurrentPos() const { return stack_.back().pos; }
  void SetCurrentPos(uint64_t pos_bits);

  // Node blocks come from the pool, so that its cap bounds a tree.
  struct BlockFree {
    void operator()(PackedNode* p) const noexcept { FreeRawBlock(p); }
  };
  std::vector<std::unique_ptr<PackedNode[], BlockFree>> blocks_;
  // Links records, in blocks from the pool like the nodes.
  struct LinksFree {
    void operator()(Links* p) const noexcept { FreeRawBlock(p); }
  };
  std::vector<std::unique_ptr<Links[], LinksFree>> link_blocks_;
  uint32_t link_count_ = 0;
  // Declarations: those in the unit's code by their word offset from
  // code_base_, the others (the tree's own, copies) through far_decls_.
  const uint32_t* code_base_ = nullptr;
  size_t code_words_ = 0;
  std::vector<const uint32_t*> far_decls_;
  std::unordered_map<const uint32_t*, uint32_t> far_index_;
  uint32_t count_ = 0;  // ids in use (0 is never used)
  std::vector<Open> stack_;
  uint32_t last_ = 0;
  uint64_t start_bit_ = 0, end_bit_ = 0;
  const CompiledUnit* unit_ = nullptr;
  DataView* data_ = nullptr;
  // Extras live in chunks (they never move: names are handed out as views).
  static constexpr uint32_t kExtraShift = 10;
  static constexpr uint32_t kExtraChunk = 1u << kExtraShift;
  std::vector<std::unique_ptr<Extra[]>> extras_;
  uint32_t extra_count_ = 0;
  std::deque<Attrs> attrs_;
  // Bit fields whose value came from their bits proc: the value and its type.
  struct ProcValue {
    uint64_t bits;
    uint8_t type;
  };
  std::unordered_map<uint32_t, ProcValue> proc_values_;
  // An element of an array: the array's node and the element's index.
  struct ElementKey {
    uint32_t array;
    uint64_t index;
    bool operator==(const ElementKey&) const = default;
  };
  struct ElementKeyHash {
    size_t operator()(const ElementKey& k) const {
      return std::hash<uint64_t>()(k.index * 0x9E3779B97F4A7C15ull ^ k.array);
    }
  };
  std::unordered_map<ElementKey, uint32_t, ElementKeyHash> elements_;  // element -> its node
  struct ElementSlot {
    uint32_t node;
    ElementKey key;
  };
  static constexpr uint32_t kElementSlots = 4096;
  std::vector<ElementSlot> element_ring_;
  uint32_t next_slot_ = 0;
  std::vector<std::unique_ptr<uint32_t[]>> aux_;  // declarations made outside a unit
  uint32_t root_decl_[10] = {};
  uint32_t properties_decl_[10] = {};
  uint32_t element_decls_[kNodeKindCount][10] = {};
};

}  // namespace bl::script
