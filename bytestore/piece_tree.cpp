#include "bytestore/piece_tree.h"

#include <cstring>

#include "base/error.h"
#include "base/pool.h"

namespace bl::piece {
namespace {

constexpr int kMin = kFanout / 4;  // thinner neighbours are evened out when joined
constexpr int kReserve = 96;       // nodes kept ready before every change
constexpr int kKeep = 192;         // nodes kept for reuse at most

void Recount(Node* n) {
  uint64_t total = 0;
  for (int i = 0; i < n->count; ++i) total += n->sums[i];
  n->total = total;
}

// Removes a node that has no entries, and an upper node with a single child.
Node* Collapse(Node* n, NodeStore& s) {
  if (n && n->count == 0) {
    s.Delete(n);
    return nullptr;
  }
  while (n && n->height > 0 && n->count == 1) {
    Node* c = n->child(0);
    s.Delete(n);
    n = c;
  }
  return n;
}

// Entries [from, count) of src go to the end of dst.
void MoveTail(Node* src, int from, Node* dst) {
  const int k = src->count - from;
  std::memcpy(dst->items + dst->count, src->items + from, sizeof(void*) * k);
  std::memcpy(dst->sums + dst->count, src->sums + from, sizeof(uint64_t) * k);
  dst->count = static_cast<uint8_t>(dst->count + k);
  src->count = static_cast<uint8_t>(from);
}

// All entries of src go to the end of dst (they fit); src is freed.
void Append(Node* dst, Node* src, NodeStore& s) {
  MoveTail(src, 0, dst);
  dst->total += src->total;
  s.Delete(src);
}

// Evens out two neighbours of one height (a before b).
void Balance(Node* a, Node* b) {
  const int n = a->count + b->count;
  const int ta = n / 2;
  if (a->count > ta) {
    const int k = a->count - ta;
    std::memmove(b->items + k, b->items, sizeof(void*) * b->count);
    std::memmove(b->sums + k, b->sums, sizeof(uint64_t) * b->count);
    std::memcpy(b->items, a->items + ta, sizeof(void*) * k);
    std::memcpy(b->sums, a->sums + ta, sizeof(uint64_t) * k);
    b->count = static_cast<uint8_t>(b->count + k);
    a->count = static_cast<uint8_t>(ta);
  } else if (a->count < ta) {
    const int k = ta - a->count;
    std::memcpy(a->items + a->count, b->items, sizeof(void*) * k);
    std::memcpy(a->sums + a->count, b->sums, sizeof(uint64_t) * k);
    std::memmove(b->items, b->items + k, sizeof(void*) * (b->count - k));
    std::memmove(b->sums, b->sums + k, sizeof(uint64_t) * (b->count - k));
    a->count = static_cast<uint8_t>(ta);
    b->count = static_cast<uint8_t>(b->count - k);
  }
  Recount(a);
  Recount(b);
}

// Inserts an entry; when the node is full it splits, and the new right half
// is answered (the caller hangs it after the node).
Node* InsertItem(Node* n, int index, void* item, uint64_t sum, NodeStore& s) {
  if (n->count < kFanout) {
    std::memmove(n->items + index + 1, n->items + index, sizeof(void*) * (n->count - index));
    std::memmove(n->sums + index + 1, n->sums + index, sizeof(uint64_t) * (n->count - index));
    n->items[index] = item;
    n->sums[index] = sum;
    ++n->count;
    Recount(n);
    return nullptr;
  }
  void* items[kFanout + 1];
  uint64_t sums[kFanout + 1];
  std::memcpy(items, n->items, sizeof(void*) * index);
  std::memcpy(sums, n->sums, sizeof(uint64_t) * index);
  items[index] = item;
  sums[index] = sum;
  std::memcpy(items + index + 1, n->items + index, sizeof(void*) * (kFanout - index));
  std::memcpy(sums + index + 1, n->sums + index, sizeof(uint64_t) * (kFanout - index));
  constexpr int kLeft = (kFanout + 1) / 2;
  Node* right = s.New(n->height);
  std::memcpy(n->items, items, sizeof(void*) * kLeft);
  std::memcpy(n->sums, sums, sizeof(uint64_t) * kLeft);
  n->count = kLeft;
  std::memcpy(right->items, items + kLeft, sizeof(void*) * (kFanout + 1 - kLeft));
  std::memcpy(right->sums, sums + kLeft, sizeof(uint64_t) * (kFanout + 1 - kLeft));
  right->count = kFanout + 1 - kLeft;
  Recount(n);
  Recount(right);
  return right;
}

Node* NewRoot(Node* a, Node* b, NodeStore& s) {
  Node* r = s.New(static_cast<uint8_t>(a->height + 1));
  r->count = 2;
  r->items[0] = a;
  r->items[1] = b;
  r->sums[0] = a->total;
  r->sums[1] = b->total;
  r->total = a->total + b->total;
  return r;
}

Node* MergeEqual(Node* a, Node* b, NodeStore& s);

// Places the result m of joining two neighbours of one height: either one
// node (stored at *slot) or a node of two (its halves at *slot and *extra).
void Place(Node* m, uint8_t height, Node** slot, Node** extra, NodeStore& s) {
  if (m->height == height) {
    *slot = m;
    *extra = nullptr;
    return;
  }
  *slot = m->child(0);
  *extra = m->child(1);
  s.Delete(m);
}

// Joins two trees of the same height, joining their seam nodes on every
// level so that cuts and joins do not leave thin nodes behind.
Node* MergeEqual(Node* a, Node* b, NodeStore& s) {
  if (a->height > 0) {
    const int last = a->count - 1;
    Node* al = a->child(last);
    Node* m = MergeEqual(al, b->child(0), s);
    Node* slot;
    Node* extra;
    Place(m, al->height, &slot, &extra, s);
    a->items[last] = slot;
    a->sums[last] = slot->total;
    if (extra) {
      b->items[0] = extra;
      b->sums[0] = extra->total;
    } else {
      std::memmove(b->items, b->items + 1, sizeof(void*) * (b->count - 1));
      std::memmove(b->sums, b->sums + 1, sizeof(uint64_t) * (b->count - 1));
      --b->count;
    }
    Recount(a);
    Recount(b);
    if (b->count == 0) {
      s.Delete(b);
      return a;
    }
  }
  if (a->count + b->count <= kFanout) {
    Append(a, b, s);
    return a;
  }
  if (a->count < kMin || b->count < kMin) Balance(a, b);
  return NewRoot(a, b, s);
}

// b is lower than a: hangs b into the right spine of a.  Answers a new
// right sibling of a when a split.
Node* JoinRight(Node* a, Node* b, NodeStore& s) {
  const int last = a->count - 1;
  Node* c = a->child(last);
  Node* extra = nullptr;
  if (c->height == b->height) {
    Node* slot;
    Place(MergeEqual(c, b, s), c->height, &slot, &extra, s);
    a->items[last] = slot;
    c = slot;
  } else {
    extra = JoinRight(c, b, s);
  }
  a->sums[last] = c->total;
  if (!extra) {
    Recount(a);
    return nullptr;
  }
  return InsertItem(a, a->count, extra, extra->total, s);
}

// a is lower than b: hangs a into the left spine of b.  Answers a new right
// sibling of b when b split.
Node* JoinLeft(Node* a, Node* b, NodeStore& s) {
  Node* c = b->child(0);
  Node* extra = nullptr;
  if (c->height == a->height) {
    Node* slot;
    Place(MergeEqual(a, c, s), c->height, &slot, &extra, s);
    b->items[0] = slot;
    c = slot;
  } else {
    extra = JoinLeft(a, c, s);  // a new right sibling of c
  }
  b->sums[0] = c->total;
  if (!extra) {
    Recount(b);
    return nullptr;
  }
  return InsertItem(b, 1, extra, extra->total, s);
}

// Index of the entry holding pos (the last one when pos is past the end);
// pos becomes the offset inside it.
inline int Locate(const Node* t, uint64_t& pos) {
  int i = 0;
  const int last = t->count - 1;
  while (i < last && pos >= t->sums[i]) {
    pos -= t->sums[i];
    ++i;
  }
  return i;
}

}  // namespace

NodeStore::~NodeStore() {
  while (free_) {
    Node* n = free_;
    free_ = static_cast<Node*>(n->items[0]);
    PoolDelete(n);
  }
}

void NodeStore::Reserve() {
  while (count_ < kReserve) {
    Node* n = PoolNew<Node>();
    n->items[0] = free_;
    free_ = n;
    ++count_;
  }
}

Node* NodeStore::New(uint8_t height) {
  Node* n;
  if (free_) {
    n = free_;
    free_ = static_cast<Node*>(n->items[0]);
    --count_;
  } else {
    n = PoolNew<Node>();  // not reached after Reserve
  }
  n->height = height;
  n->count = 0;
  n->total = 0;
  return n;
}

void NodeStore::Delete(Node* node) {
  if (count_ >= kKeep) {
    PoolDelete(node);
    return;
  }
  node->items[0] = free_;
  free_ = node;
  ++count_;
}

Piece* Spares::Take() {
  for (Piece*& p : pieces) {
    if (p) {
      Piece* q = p;
      p = nullptr;
      return q;
    }
  }
  return PoolNew<Piece>();  // not reached when Prepare was called with enough
}

void Spares::Prepare(int count) {
  for (int i = 0; i < count && i < 2; ++i)
    if (!pieces[i]) pieces[i] = PoolNew<Piece>();
}

Spares::~Spares() {
  for (Piece* p : pieces) PoolDelete(p);
}

Node* Single(Piece* p, NodeStore& s) {
  Node* n = s.New(0);
  n->count = 1;
  n->items[0] = p;
  n->sums[0] = p->length;
  n->total = p->length;
  return n;
}

Node* Merge(Node* a, Node* b, NodeStore& s) {
  if (!a) return b;
  if (!b) return a;
  if (a->height == b->height) return MergeEqual(a, b, s);
  if (a->height > b->height) {
    Node* extra = JoinRight(a, b, s);
    return extra ? NewRoot(a, extra, s) : a;
  }
  Node* extra = JoinLeft(a, b, s);
  return extra ? NewRoot(b, extra, s) : b;
}

void Split(Node* t, uint64_t pos, Node** left, Node** right, Spares& spares, NodeStore& s) {
  if (!t || pos == 0) {
    *left = nullptr;
    *right = t;
    return;
  }
  if (pos >= t->total) {
    *left = t;
    *right = nullptr;
    return;
  }
  uint64_t off = pos;
  const int i = Locate(t, off);
  Node* r = s.New(t->height);
  if (off == 0) {
    MoveTail(t, i, r);
    Recount(t);
    Recount(r);
    *left = Collapse(t, s);
    *right = Collapse(r, s);
    return;
  }
  if (t->height == 0) {
    Piece* p = t->piece(i);
    Piece* n = spares.Take();
    n->owner = p->owner;
    n->source = p->source + off;
    n->length = p->length - off;
    p->length = off;
    t->sums[i] = off;
    r->items[0] = n;
    r->sums[0] = n->length;
    r->count = 1;
    MoveTail(t, i + 1, r);
    Recount(t);
    Recount(r);
    *left = t;
    *right = r;
    return;
  }
  Node* cl;
  Node* cr;
  Split(t->child(i), off, &cl, &cr, spares, s);
  MoveTail(t, i + 1, r);
  t->count = static_cast<uint8_t>(i);
  Recount(t);
  Recount(r);
  *left = Merge(Collapse(t, s), cl, s);
  *right = Merge(cr, Collapse(r, s), s);
}

Piece* Find(const Node* t, uint64_t pos, uint64_t* start) {
  uint64_t base = pos;
  while (t) {
    const int i = Locate(t, pos);
    if (t->height == 0) {
      if (pos >= t->sums[i]) return nullptr;
      if (start) *start = base - pos;
      return t->piece(i);
    }
    t = t->child(i);
  }
  return nullptr;
}

Piece* Leftmost(const Node* t) {
  if (!t) return nullptr;
  while (t->height) t = t->child(0);
  return t->piece(0);
}

Piece* Rightmost(const Node* t) {
  if (!t) return nullptr;
  while (t->height) t = t->child(t->count - 1);
  return t->piece(t->count - 1);
}

namespace {

// Takes the first piece out of the tree; answers it.
Piece* PopFirst(Node*& root, NodeStore& s) {
  Node* path[64];
  int depth = 0;
  Node* n = root;
  while (n->height > 0) {
    path[depth++] = n;
    n = n->child(0);
  }
  Piece* p = n->piece(0);
  const uint64_t len = n->sums[0];
  std::memmove(n->items, n->items + 1, sizeof(void*) * (n->count - 1));
  std::memmove(n->sums, n->sums + 1, sizeof(uint64_t) * (n->count - 1));
  --n->count;
  n->total -= len;
  bool gone = n->count == 0;
  if (gone) s.Delete(n);
  for (int k = depth - 1; k >= 0; --k) {
    Node* q = path[k];
    if (gone) {
      std::memmove(q->items, q->items + 1, sizeof(void*) * (q->count - 1));
      std::memmove(q->sums, q->sums + 1, sizeof(uint64_t) * (q->count - 1));
      --q->count;
    } else {
      q->sums[0] -= len;
    }
    q->total -= len;
    gone = q->count == 0;
    if (gone) s.Delete(q);
  }
  root = gone ? nullptr : Collapse(root, s);
  return p;
}

void AddToLast(Node* t, uint64_t len) {
  while (t) {
    const int last = t->count - 1;
    t->total += len;
    t->sums[last] += len;
    if (t->height == 0) {
      t->piece(last)->length += len;
      return;
    }
    t = t->child(last);
  }
}

}  // namespace

void JoinSeam(Node*& left, Node*& right, NodeStore& s) {
  if (!left || !right) return;
  const Piece* a = Rightmost(left);
  const Piece* b = Leftmost(right);
  if (a->owner != b->owner || IsRecord(b) || a->source + a->length != b->source) return;
  Piece* first = PopFirst(right, s);
  AddToLast(left, first->length);
  PoolDelete(first);
}

void AddLength(Node* t, uint64_t pos, int64_t delta) {
  const uint64_t d = static_cast<uint64_t>(delta);
  while (t) {
    t->total += d;
    const int i = Locate(t, pos);
    t->sums[i] += d;
    if (t->height == 0) {
      t->piece(i)->length += d;
      return;
    }
    t = t->child(i);
  }
}

void FreeTree(Node* t) {
  if (!t) return;
  for (int i = 0; i < t->count; ++i) {
    if (t->height) {
      FreeTree(t->child(i));
    } else if (!IsRecord(t->piece(i))) {
      PoolDelete(t->piece(i));
    }
  }
  PoolDelete(t);
}

void FreeNodes(Node* t, NodeStore& s) {
  if (!t) return;
  if (t->height) {
    for (int i = 0; i < t->count; ++i) FreeNodes(t->child(i), s);
  }
  s.Delete(t);
}

uint64_t Count(const Node* t) {
  if (!t) return 0;
  if (t->height == 0) return t->count;
  uint64_t n = 0;
  for (int i = 0; i < t->count; ++i) n += Count(t->child(i));
  return n;
}

void Check(const Node* t) {
  if (!t) return;
  if (t->count == 0 || t->count > kFanout) Raise("node with %d entries", t->count);
  uint64_t total = 0;
  for (int i = 0; i < t->count; ++i) {
    if (t->height) {
      const Node* c = t->child(i);
      if (c->height + 1 != t->height) Raise("leaves at different depths");
      if (c->total != t->sums[i]) Raise("wrong child sum");
      Check(c);
    } else {
      if (t->piece(i)->length == 0) Raise("empty piece in the tree");
      if (t->piece(i)->length != t->sums[i]) Raise("wrong piece length in its leaf");
    }
    total += t->sums[i];
  }
  if (total != t->total) Raise("wrong node total");
}

// ---------------------------------------------------------------------------
// Changes inside one leaf, for the common small edits: no tree is cut, only
// the leaf changes (splitting when it overflows) and the sums above it.

namespace {

struct Path {
  Node* node[64];
  int index[64];
  int depth = 0;
};

// Descends to the entry holding pos (the last one when pos is at the end).
void Descend(Node* root, uint64_t pos, Path& path, uint64_t* offset) {
  Node* t = root;
  path.depth = 0;
  for (;;) {
    const int i = Locate(t, pos);
    path.node[path.depth] = t;
    path.index[path.depth] = i;
    ++path.depth;
    if (t->height == 0) break;
    t = t->child(i);
  }
  *offset = pos;
}

// Replaces `span` entries of the leaf from `first` on by k pieces, splits
// the nodes on the path that overflow, and fixes the sums above.
void ReplaceEntries(Node*& root, Path& path, int first, int span, Piece* const* pieces, int k,
                    NodeStore& s) {
  Node* leaf = path.node[path.depth - 1];
  void* items[kFanout + 3];
  uint64_t sums[kFanout + 3];
  int n = 0;
  for (int j = 0; j < first; ++j, ++n) {
    items[n] = leaf->items[j];
    sums[n] = leaf->sums[j];
  }
  for (int j = 0; j < k; ++j, ++n) {
    items[n] = pieces[j];
    sums[n] = pieces[j]->length;
  }
  for (int j = first + span; j < leaf->count; ++j, ++n) {
    items[n] = leaf->items[j];
    sums[n] = leaf->sums[j];
  }
  Node* extra = nullptr;
  if (n <= kFanout) {
    std::memcpy(leaf->items, items, sizeof(void*) * n);
    std::memcpy(leaf->sums, sums, sizeof(uint64_t) * n);
    leaf->count = static_cast<uint8_t>(n);
  } else {
    const int h = n / 2;
    extra = s.New(0);
    std::memcpy(leaf->items, items, sizeof(void*) * h);
    std::memcpy(leaf->sums, sums, sizeof(uint64_t) * h);
    leaf->count = static_cast<uint8_t>(h);
    std::memcpy(extra->items, items + h, sizeof(void*) * (n - h));
    std::memcpy(extra->sums, sums + h, sizeof(uint64_t) * (n - h));
    extra->count = static_cast<uint8_t>(n - h);
    Recount(extra);
  }
  Recount(leaf);
  for (int level = path.depth - 2; level >= 0; --level) {
    Node* q = path.node[level];
    const int j = path.index[level];
    q->sums[j] = q->child(j)->total;
    if (extra) {
      extra = InsertItem(q, j + 1, extra, extra->total, s);
    } else {
      Recount(q);
    }
  }
  if (extra) root = NewRoot(root, extra, s);
}

bool Continues(const Piece* a, const Piece* b) {
  return a->owner == b->owner && !IsRecord(b) && a->source + a->length == b->source;
}

}  // namespace

bool ReplaceInside(Node*& root, uint64_t pos, uint64_t old_length, Piece* r, Piece** removed,
                   Spares& spares, NodeStore& s) {
  if (!root || (!r && old_length == 0)) return false;
  Path path;
  uint64_t off;
  Descend(root, pos, path, &off);
  Node* leaf = path.node[path.depth - 1];
  const int i = path.index[path.depth - 1];
  Piece* p = leaf->piece(i);
  if (off > p->length || off + old_length > p->length) return false;
  Piece* list[3];
  int k = 0;
  *removed = nullptr;
  if (old_length == 0) {
    if (off == 0) {
      list[k++] = r;
      list[k++] = p;
    } else if (off == p->length) {
      list[k++] = p;
      list[k++] = r;
    } else {
      Piece* t = spares.Take();
      t->owner = p->owner;
      t->source = p->source + off;
      t->length = p->length - off;
      p->length = off;
      list[k++] = p;
      list[k++] = r;
      list[k++] = t;
    }
  } else {
    const uint64_t rest = p->length - off - old_length;
    if (!r && rest == 0 && off == 0 && leaf->count == 1) return false;  // the leaf would go
    Piece* t = nullptr;
    if (rest) {
      t = spares.Take();
      t->owner = p->owner;
      t->source = p->source + off + old_length;
      t->length = rest;
    }
    if (off == 0) {
      p->length = old_length;  // the piece keeps its identity as the removed part
      *removed = p;
    } else {
      Piece* m = spares.Take();
      m->owner = p->owner;
      m->source = p->source + off;
      m->length = old_length;
      p->length = off;
      *removed = m;
      list[k++] = p;
    }
    if (r) list[k++] = r;
    if (t) list[k++] = t;
  }
  ReplaceEntries(root, path, i, 1, list, k, s);
  return true;
}

bool RestoreInside(Node*& root, uint64_t pos, Piece* r, Piece* m, NodeStore& s) {
  if (!root || (!r && !m)) return false;
  Path path;
  uint64_t off;
  Descend(root, pos, path, &off);
  Node* leaf = path.node[path.depth - 1];
  const int i = path.index[path.depth - 1];
  if (off != 0 || i == 0) return false;
  int span;
  Piece* right;
  if (r) {
    if (leaf->piece(i) != r || i + 1 >= leaf->count) return false;
    span = 3;
    right = leaf->piece(i + 1);
  } else {
    span = 2;
    right = leaf->piece(i);
  }
  Piece* seq[2] = {m, right};
  Piece* out[3] = {leaf->piece(i - 1)};
  int k = 1;
  for (Piece* x : seq) {
    if (!x) continue;
    if (Continues(out[k - 1], x)) {
      out[k - 1]->length += x->length;
      PoolDelete(x);
    } else {
      out[k++] = x;
    }
  }
  ReplaceEntries(root, path, i - 1, span, out, k, s);
  return true;
}

uint64_t Walker::Seek(const Node* root, uint64_t pos) {
  stack_->clear();
  const Node* t = root;
  while (t) {
    const int i = Locate(t, pos);
    stack_->push_back({t, i});
    if (t->height == 0) {
      if (pos >= t->sums[i]) break;
      return pos;
    }
    t = t->child(i);
  }
  stack_->clear();
  return 0;
}

void Walker::DescendFirst(const Node* node) {
  for (;;) {
    stack_->push_back({node, 0});
    if (node->height == 0) return;
    node = node->child(0);
  }
}

void Walker::SeekFirst(const Node* root) {
  stack_->clear();
  if (root) DescendFirst(root);
}

void Walker::Next() {
  while (!stack_->empty()) {
    Frame& f = stack_->back();
    if (++f.index < f.node->count) {
      if (f.node->height == 0) return;
      const Node* c = f.node->child(f.index);
      DescendFirst(c);
      return;
    }
    stack_->pop_back();
  }
}

}  // namespace bl::piece
