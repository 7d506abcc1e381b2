// The node tree: what a structure script builds while it walks the data.
// Nodes hold positions and sizes (in bits), never the data; values are read
// from the data view when asked for.  Nodes live in an arena of fixed blocks
// that is freed with the tree as a whole.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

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

struct Node {
  uint32_t flags;
  uint16_t kind;
  uint16_t element_kind;  // arrays of fixed-size elements: the element kind
  uint32_t parent, first, last, prev, next, count;
  const uint32_t* decl;  // the declaration record (word 1 of its instruction)
  uint64_t pos_bits;     // absolute
  uint64_t size_bits;
};
static_assert(sizeof(Node) == 56, "a node is 56 bytes");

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
  const Node& node(uint32_t id) const { return blocks_[id >> kBlockShift][id & kBlockMask]; }
  uint32_t node_count() const { return count_; }
  // Elements of a fixed-size array: count and their size in bits.
  uint64_t ElementCount(const Node& n) const;
  uint32_t ElementBits(const Node& n) const;
  // The node of element i of an array of fixed-size elements (made on demand).
  uint32_t Element(uint32_t array, uint64_t index);
  std::string Name(uint32_t id) const;
  // The value as text (the structure view's column): "" for containers.
  std::string ValueText(ScriptRuntime& rt, uint32_t id);
  // Read without a run (the value of a leaf as a number).
  bool ReadLeaf(uint32_t id, uint64_t* bits_value, double* real, bool* is_real, bool* is_signed);
  size_t memory_bytes() const { return blocks_.size() * kBlockSize * sizeof(Node); }

 private:
  static constexpr uint32_t kBlockShift = 14;
  static constexpr uint32_t kBlockSize = 1u << kBlockShift;
  static constexpr uint32_t kBlockMask = kBlockSize - 1;

  struct Open {
    uint32_t node;
    uint64_t pos;  // bits, relative to the container
  };
  struct Extra {
    std::string name, note, text;
    bool has_name = false, has_note = false, has_text = false;
    int64_t values[8] = {};  // attr, icon, color, back_color, bold, subtype, tag, valid
    bool set[8] = {};
  };

  Node& at(uint32_t id) { return blocks_[id >> kBlockShift][id & kBlockMask]; }
  static Node* NewBlock();
  uint32_t Allocate() {
    if ((count_ >> kBlockShift) >= blocks_.size()) [[unlikely]]
      AddBlock();
    return count_++;
  }
  void AddBlock();
  const uint32_t* KeepDecl(ScriptRun& run, const NodeDecl& decl);
  uint64_t LimitBits() const { return end_bit_; }
  void Grow(Node& parent, const Node& child);
  void CloseTop();
  Extra& ExtraOf(uint32_t id) { return extras_[id]; }
  Cell Position(ScriptRun& run, uint64_t v);
  static Cell Count(ScriptRun& run, uint64_t v);
  uint64_t CurrentPos() const { return stack_.back().pos; }
  void SetCurrentPos(uint64_t pos_bits);

  // Node blocks come from the pool, so that its cap bounds a tree.
  struct BlockFree {
    void operator()(Node* p) const noexcept;
  };
  std::vector<std::unique_ptr<Node[], BlockFree>> blocks_;
  uint32_t count_ = 0;  // ids in use (0 is never used)
  std::vector<Open> stack_;
  uint32_t last_ = 0;
  uint64_t start_bit_ = 0, end_bit_ = 0;
  const CompiledUnit* unit_ = nullptr;
  DataView* data_ = nullptr;
  std::unordered_map<uint32_t, Extra> extras_;
  // Bit fields whose value came from their bits proc: the value and its type.
  struct ProcValue {
    uint64_t bits;
    uint8_t type;
  };
  std::unordered_map<uint32_t, ProcValue> proc_values_;
  std::unordered_map<uint64_t, uint32_t> elements_;  // (array << 32 | index) -> node
  struct ElementSlot {
    uint32_t node;
    uint64_t key;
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
