// The pieces of an edit buffer and the tree that orders them.
//
// The content is a sequence of pieces, each showing `length` bytes of its
// owner record's source from `source` onward.  The pieces sit in a treap
// ordered by position: every piece keeps the total length of its subtree, so
// the piece holding a position is found by one descent, and an insert or a
// delete changes the sums along one path instead of the positions of every
// following piece.  A piece's priority is a hash of its address, so a piece
// needs no field for it.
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
  Piece* left = nullptr;
  Piece* right = nullptr;
  // The record whose data this piece shows; kind and attribute come from it.
  EditRecord* owner = nullptr;
  uint64_t sum = 0;  // length of this piece and its whole subtree
  uint64_t length = 0;
  uint64_t source = 0;  // offset in the owner's source of the piece's first byte
};

// An edit: its own piece (the new data) followed by what undo needs.
struct EditRecord : Piece {
  EditRecord* next_in_stack = nullptr;
  // While the record is applied: the pieces it took out of the list (a tree
  // kept intact for undo).  While it is undone they are back in the list and
  // only their total length is kept in replaced_length.
  union {
    Piece* removed;
    uint64_t replaced_length;
  } taken{};
  uint64_t start = 0;  // position of the record's data in the content
  union {
    uint8_t* block;        // kBytes (unless inline), kPattern: block of 2 x pattern length
    Storage* storage;      // kForeign: owned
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

inline uint64_t Sum(const Piece* p) { return p ? p->sum : 0; }
inline void Update(Piece* p) { p->sum = p->length + Sum(p->left) + Sum(p->right); }
inline bool IsRecord(const Piece* p) { return static_cast<const Piece*>(p->owner) == p; }

// Joins two trees, every position of a before every position of b.
Piece* Merge(Piece* a, Piece* b);

// Pieces made while splitting: a split inside a piece takes one from here.
struct Spares {
  Piece* pieces[2] = {nullptr, nullptr};
  Piece* Take();
  ~Spares();  // frees what was not used
  void Prepare(int count);
};

// Cuts t into [0, pos) and [pos, size); a piece holding pos inside is split
// (its left part keeps its identity, the right part comes from spares).
void Split(Piece* t, uint64_t pos, Piece** left, Piece** right, Spares& spares);

// The piece holding pos (pos < Sum(t)) and its start.
Piece* Find(Piece* t, uint64_t pos, uint64_t* start);
Piece* Leftmost(Piece* t);
Piece* Rightmost(Piece* t);

// When the last piece of left and the first piece of right continue each
// other (same owner, adjacent source, the right one not a record), the right
// one is taken out of its tree and freed, and the left one grows.
void JoinSeam(Piece*& left, Piece*& right);

// Adds delta to the length of the piece holding pos (and the sums above it).
void AddLength(Piece* t, uint64_t pos, int64_t delta);

// Frees every piece of the tree that is not a record.
void FreeTree(Piece* t);
// Counts pieces (tests).
uint64_t Count(const Piece* t);

// In-order walk from a position.  The stack is kept by the caller so that a
// walk allocates nothing once it has grown.
class Walker {
 public:
  explicit Walker(std::vector<Piece*>* stack) : stack_(stack) {}
  // Positions at the piece holding pos; answers the offset inside it.
  uint64_t Seek(Piece* root, uint64_t pos);
  void SeekFirst(Piece* root);
  Piece* current() const { return stack_->empty() ? nullptr : stack_->back(); }
  void Next();

 private:
  void PushLeft(Piece* p);
  std::vector<Piece*>* stack_;
};

}  // namespace piece
}  // namespace bl
