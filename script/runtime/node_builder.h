// The node builder hooks: what the machine asks of the structure tree while
// a script runs.  The node tree implements this; without one, node
// instructions raise "Cannot create node here.".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "script/runtime/value.h"

namespace bl::script {

class ScriptRun;

// The declaration record carried inline by a node-creating instruction,
// from word 1 on (see docs/vm.md for the word layout).
struct NodeDecl {
  const uint32_t* words;  // word 1 of the instruction
  uint32_t count;         // words in the record (9, 10 or 11)

  uint16_t kind() const { return static_cast<uint16_t>(words[0] & 0xFFFF); }
  bool leaf() const { return ((words[0] >> 16) & 0xFF) != 0; }
  uint32_t line() const { return words[1]; }
  uint32_t file() const { return words[2]; }
  uint32_t flags() const { return words[3]; }
  uint32_t inherit_mask() const { return words[4]; }
  uint32_t name() const { return words[5]; }
  uint32_t value_list() const { return words[6]; }
  uint32_t size() const { return words[7]; }
  uint32_t element() const { return words[8]; }
  uint32_t extra(uint32_t i) const { return 9 + i < count ? words[9 + i] : 0; }
};

inline constexpr uint32_t kBigEndianFlag = 0x400000;

// The node builder's LastNode(run, kOpenContainerSelector + k) answers the
// k-th open container from the innermost one (null past the root); the
// built-ins that find fields by name use it.
inline constexpr uint32_t kOpenContainerSelector = 0x10000;

class NodeBuilder {
 public:
  virtual ~NodeBuilder() = default;

  // Positions the root over the document range (bits) before the root proc.
  virtual void Begin(ScriptRun& run, uint64_t start_bit, uint64_t size_bits);
  // Creates the node of a node-creating instruction.  `operand` is the stack
  // value that the opcode takes (size, count, width or value) or null.
  // Answers true when the node is a container that is now open (one level
  // deeper than before).
  virtual bool CreateNode(ScriptRun& run, uint8_t opcode, const NodeDecl& decl,
                          const Cell* operand);
  // Closes the current container (kind -1: by the builder's current kind).
  virtual void CloseNode(ScriptRun& run, int32_t kind);
  // The tree-stack depth, and closing containers down to a depth (returns,
  // unwinding after errors and cancellation).
  virtual uint32_t Level() const { return 0; }
  virtual void CutBack(ScriptRun& run, uint32_t level);

  // The current absolute position in bits, and the current container's order.
  virtual uint64_t CurrentBitPosition() const { return 0; }
  virtual bool BigEndian() const { return false; }

  virtual Cell RootNode(ScriptRun& run);
  virtual Cell PropertiesNode(ScriptRun& run);
  virtual Cell LastNode(ScriptRun& run, uint32_t selector);  // "No last node"

  // Operations of node values.
  virtual Cell GetMember(ScriptRun& run, uint32_t node, std::string_view name);
  virtual Cell GetAttr(ScriptRun& run, uint32_t node, uint32_t attr);
  virtual void SetAttr(ScriptRun& run, uint32_t node, int32_t attr, Cell value);
  virtual Cell GetElement(ScriptRun& run, uint32_t node, Cell index);
  virtual Cell Offset(ScriptRun& run, uint32_t node, int64_t delta);  // node + n
  virtual Cell Value(ScriptRun& run, uint32_t node);  // the value read from the data
  virtual std::string NodeName(uint32_t node) const;
  virtual std::string KindName(uint32_t node) const;

  // Attributes of the current node (@name without a left-hand side).
  virtual Cell GetCurrentAttr(ScriptRun& run, uint32_t attr);
  virtual void SetCurrentAttr(ScriptRun& run, uint32_t attr, Cell value);

  // The marker list and declaration record lists.
  virtual void ListAppend(ScriptRun& run, uint32_t entry, Cell value);
  virtual void DeclAttach(ScriptRun& run, uint32_t decl, uint32_t entry, Cell value);
  virtual void SetValueList(ScriptRun& run, Cell node, uint32_t list);
  // The next bit of the bitstream reader: 0, 1, or -1 when exhausted.
  virtual int NextBitstreamBit(ScriptRun& run);
};

}  // namespace bl::script
