// The pieces of an edit buffer and the tree that orders them.
//
// The content is a sequence of pieces, each showing `length` bytes of its
// owner record's source from `source` onward.  The pieces hang in the leaves
// of a B+ tree whose every entry keeps the length of what it holds, so the
// piece holding a position is found in one short descent, an insert or a
// delete changes the sums along one path instead of the positions of every
// following piece, and trees split and join by position in logarithmic time
// (a removed run of pieces is kept as a tree of its own).  All leaves of a
// tree sit at the same depth.
#pragma once

#include <cstdint>
#include <vector>

namespace bl {

class Storage;
struct EditRecord;

// The source a piece reads from; the order is the dispatch order of reads.
enum class SourceKind : uint8_t {
  kBase = 0,     // the base layer (read recursively through it)
  kOwn = 1,      // the document's storage
  kForeign = 2,  // another storage held by the record (an inserted file)
  kBytes = 3,    // a memory block held by the record
  kPattern = 4,  // a memory block holding a repeating pattern
  kEmpty = 5,    // nothing (deletions)
};

// Attribute index of a record: what its bytes look like in reads.
enum AttrIndex : uint8_t { kUnchanged = 0, kInserted = 1, kOverwritten = 2, kDeleted = 3 };

struct Piece {
  // The record whose data this piece shows; kind and attribute come from it.
  EditRecord* owner = nullptr;
  uint64_t length = 0;
  uint64_t source = 0;  // offset in the owner's source of the piece's first byte
};

namespace piece {
struct Node;
}

// An edit: its own piece (the new data) followed by what undo needs.
struct EditRecord : Piece {
  EditRecord* next_in_stack = nullptr;
  // While the record is applied: the pieces it took out of the list (a tree
  // kept intact for undo).  While it is undone they are back in the list and
  // only their total length is kept in replaced_length.
  union {
    piece::Node* removed;
    uint64_t replaced_length;
  } taken{};
  uint64_t start = 0;  // position of the record's data in the content
  union {
    uint8_t* block;           // kBytes (unless inline), kPattern: block of 2 x pattern length
    Storage* storage;         // kForeign: owned
    uint8_t inline_bytes[8];  // kBytes of at most 8 bytes
  } data{};
  SourceKind kind = SourceKind::kEmpty;
  uint8_t attr = kUnchanged;
  uint8_t owner_flag : 1 = 0;   // made by the buffer itself (a layer's own record)
  uint8_t inline_data : 1 = 0;  // data.inline_bytes holds the bytes
  uint8_t applied : 1 = 0;      // on the undo stack (its piece is in the list)
  uint32_t pattern_length = 0;

  const uint8_t* bytes() const { return inline_data ? data.inline_bytes : data.block; }
  uint8_t* bytes() { return inline_data ? data.inline_bytes : data.block; }
  bool is_insert() const { return attr == kInserted; }
};

namespace piece {

inline constexpr int kFanout = 30;

// A tree node: in a leaf (height 0) the items are pieces and the sums their
// lengths; above, the items are nodes one level lower and the sums their totals.
struct Node {
  uint8_t height = 0;
  uint8_t count = 0;
  uint64_t total = 0;
  uint64_t sums[kFanout];
  void* items[kFanout];

  Node* child(int i) const { return static_cast<Node*>(items[i]); }
  Piece* piece(int i) const { return static_cast<Piece*>(items[i]); }
};

inline uint64_t Sum(const Node* t) {
  return t ? t->total : 0;
}
inline bool IsRecord(const Piece* p) {
  return static_cast<const Piece*>(p->owner) == p;
}

// Nodes kept ready, so that a change of a tree never fails half-way: every
// operation first makes sure the store holds enough (Reserve may raise, the
// operations after it do not allocate).
class NodeStore {
 public:
  NodeStore() = default;
  ~NodeStore();
  NodeStore(const NodeStore&) = delete;
  NodeStore& operator=(const NodeStore&) = delete;
  void Reserve();
  Node* New(uint8_t height);
  void Delete(Node* node);

 private:
  Node* free_ = nullptr;
  int count_ = 0;
};

// Pieces made while splitting: a split inside a piece takes one from here.
struct Spares {
  Piece* pieces[2] = {nullptr, nullptr};
  Piece* Take();
  ~Spares();  // frees what was not used
  void Prepare(int count);
};

// A tree of one piece.
Node* Single(Piece* p, NodeStore& store);
// Joins two trees, every position of a before every position of b.
Node* Merge(Node* a, Node* b, NodeStore& store);
// Cuts t into [0, pos) and [pos, size); a piece holding pos inside is split
// (its left part keeps its identity, the right part comes from spares).
void Split(Node* t, uint64_t pos, Node** left, Node** right, Spares& spares, NodeStore& store);

// The piece holding pos (pos < Sum(t)) and its start.
Piece* Find(const Node* t, uint64_t pos, uint64_t* start);
Piece* Leftmost(const Node* t);
Piece* Rightmost(const Node* t);

// When the last piece of left and the first piece of right continue each
// other (same owner, adjacent source, the right one not a record), the right
// one is taken out of its tree and freed, and the left one grows.
void JoinSeam(Node*& left, Node*& right, NodeStore& store);

// Replaces [pos, pos + old_length) by the piece r (none when null) in place
// when the range lies inside one piece; *removed gets the removed part (a
// piece of its own; null for an insertion).  Answers false, with nothing
// changed, when the range does not lie inside one piece.
bool ReplaceInside(Node*& root, uint64_t pos, uint64_t old_length, Piece* r, Piece** removed,
                   Spares& spares, NodeStore& store);
// The way back: the piece r at pos (or, when r is null, the seam at pos) is
// replaced by m (none when null), joined with the pieces on both sides when
// they continue each other.  Only when r and both neighbours share a leaf;
// else answers false with nothing changed.
bool RestoreInside(Node*& root, uint64_t pos, Piece* r, Piece* m, NodeStore& store);

// Adds delta to the length of the piece holding pos, or of the last piece
// when pos is at or past the end (and the sums above it).
void AddLength(Node* t, uint64_t pos, int64_t delta);

// Frees the nodes and every piece that is not a record.
void FreeTree(Node* t);
// Frees the nodes only (the pieces live on elsewhere).
void FreeNodes(Node* t, NodeStore& store);
uint64_t Count(const Node* t);
// Raises a description of a broken tree (tests).
void Check(const Node* t);

// In-order walk from a position.  The stack is kept by the caller so that a
// walk allocates nothing once it has grown.
struct Frame {
  const Node* node;
  int index;
};
class Walker {
 public:
  explicit Walker(std::vector<Frame>* stack) : stack_(stack) {}
  // Positions at the piece holding pos; answers the offset inside it.
  uint64_t Seek(const Node* root, uint64_t pos);
  void SeekFirst(const Node* root);
  Piece* current() const {
    return stack_->empty() ? nullptr : stack_->back().node->piece(stack_->back().index);
  }
  void Next();
  // Starts loading the piece `distance` places ahead, in this leaf or the
  // next one of the same parent: a walk that calls it at every step finds
  // each piece loaded when it gets there.
  void PrefetchAt(int distance) const {
    if (void* const* item = ItemAhead(distance)) __builtin_prefetch(*item);
  }
  // Starts loading the owner record of the piece `distance` places ahead
  // (that piece itself loaded by an earlier PrefetchAt of a longer distance).
  void PrefetchOwnerAt(int distance) const {
    if (void* const* item = ItemAhead(distance)) {
      __builtin_prefetch(static_cast<const Piece*>(*item)->owner);
    }
  }

 private:
  void DescendFirst(const Node* node);
  // The slot of the item `distance` places ahead in the walk (looking into
  // the next leaf of the same parent); null past them.
  void* const* ItemAhead(int distance) const {
    if (stack_->empty()) return nullptr;
    const Frame& f = stack_->back();
    int i = f.index + distance;
    if (i < f.node->count) return &f.node->items[i];
    if (stack_->size() < 2) return nullptr;
    const Frame& up = (*stack_)[stack_->size() - 2];
    if (up.index + 1 >= up.node->count) return nullptr;
    const Node* next = up.node->child(up.index + 1);
    i -= f.node->count;
    return i < next->count ? &next->items[i] : nullptr;
  }
  std::vector<Frame>* stack_;
};

}  // namespace piece
}  // namespace bl
