#include "bytestore/piece_tree.h"

#include <cstdint>

#include "base/pool.h"

namespace bl::piece {
namespace {

// Both children are fetched at once: the left one is read for its sum and
// either may be the next step.
inline void Prefetch(const Piece* p) {
  __builtin_prefetch(p->left);
  __builtin_prefetch(p->right);
}

inline uint64_t Priority(const Piece* p) {
  uint64_t x = reinterpret_cast<uintptr_t>(p);
  x ^= x >> 29;
  x *= 0xBF58476D1CE4E5B9ull;
  x ^= x >> 32;
  return x;
}

}  // namespace

Piece* Merge(Piece* a, Piece* b) {
  if (!a) return b;
  if (!b) return a;
  // Iterative top-down merge: the path is rebuilt through a link pointer and
  // the sums are fixed on the way back.
  Piece* root = nullptr;
  Piece** link = &root;
  Piece* path[192];
  int depth = 0;
  while (a && b) {
    if (Priority(a) > Priority(b)) {
      *link = a;
      if (depth < 192) path[depth++] = a;
      link = &a->right;
      a = a->right;
    } else {
      *link = b;
      if (depth < 192) path[depth++] = b;
      link = &b->left;
      b = b->left;
    }
  }
  *link = a ? a : b;
  if (depth < 192) {
    while (depth > 0) Update(path[--depth]);
  } else {
    // A degenerate tree: recompute the whole spine the slow way.
    struct Fix {
      static uint64_t Run(Piece* p) {
        if (!p) return 0;
        p->sum = p->length + Run(p->left) + Run(p->right);
        return p->sum;
      }
    };
    Fix::Run(root);
  }
  return root;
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

void Split(Piece* t, uint64_t pos, Piece** left, Piece** right, Spares& spares) {
  // Top-down: l_link / r_link are where the next left / right part hangs.
  Piece* l_root = nullptr;
  Piece* r_root = nullptr;
  Piece** l_link = &l_root;
  Piece** r_link = &r_root;
  Piece* l_path[192];
  Piece* r_path[192];
  int ld = 0, rd = 0;
  Piece* extra = nullptr;  // right part of a piece cut inside
  while (t) {
    Prefetch(t);
    const uint64_t ls = Sum(t->left);
    if (pos <= ls) {
      *r_link = t;
      r_path[rd++ % 192] = t;
      r_link = &t->left;
      t = t->left;
    } else if (pos >= ls + t->length) {
      *l_link = t;
      l_path[ld++ % 192] = t;
      l_link = &t->right;
      pos -= ls + t->length;
      t = t->right;
    } else {
      const uint64_t off = pos - ls;
      Piece* n = spares.Take();
      n->owner = t->owner;
      n->source = t->source + off;
      n->length = t->length - off;
      n->left = n->right = nullptr;
      Update(n);
      t->length = off;
      Piece* tr = t->right;
      t->right = nullptr;
      *l_link = t;
      l_path[ld++ % 192] = t;
      l_link = &t->right;
      *r_link = tr;
      r_link = nullptr;
      extra = n;
      t = nullptr;
    }
  }
  *l_link = nullptr;
  if (r_link) *r_link = nullptr;
  if (ld <= 192 && rd <= 192) {
    while (ld > 0) Update(l_path[--ld]);
    while (rd > 0) Update(r_path[--rd]);
  } else {
    struct Fix {
      static uint64_t Run(Piece* p) {
        if (!p) return 0;
        p->sum = p->length + Run(p->left) + Run(p->right);
        return p->sum;
      }
    };
    Fix::Run(l_root);
    Fix::Run(r_root);
  }
  if (extra) r_root = Merge(extra, r_root);
  *left = l_root;
  *right = r_root;
}

Piece* Find(Piece* t, uint64_t pos, uint64_t* start) {
  uint64_t base = 0;
  while (t) {
    Prefetch(t);
    const uint64_t ls = Sum(t->left);
    if (pos < ls) {
      t = t->left;
    } else if (pos < ls + t->length) {
      if (start) *start = base + ls;
      return t;
    } else {
      pos -= ls + t->length;
      base += ls + t->length;
      t = t->right;
    }
  }
  return nullptr;
}

Piece* Leftmost(Piece* t) {
  if (!t) return nullptr;
  while (t->left) t = t->left;
  return t;
}

Piece* Rightmost(Piece* t) {
  if (!t) return nullptr;
  while (t->right) t = t->right;
  return t;
}

namespace {

// Takes the first piece out of t; answers it.
Piece* PopLeftmost(Piece*& t) {
  Piece** link = &t;
  Piece* path[192];
  int depth = 0;
  while ((*link)->left) {
    if (depth < 192) path[depth++] = *link;
    link = &(*link)->left;
  }
  Piece* first = *link;
  *link = first->right;
  first->right = nullptr;
  Update(first);
  const uint64_t len = first->length;
  for (int i = 0; i < depth; ++i) path[i]->sum -= len;
  if (depth >= 192) {
    // Fix the sums of a degenerate spine below the recorded part.
    Piece* p = t;
    while (p && p->left) {
      p->sum = p->length + Sum(p->left) + Sum(p->right);
      p = p->left;
    }
  }
  return first;
}

void AddToRightmost(Piece* t, uint64_t len) {
  while (t) {
    t->sum += len;
    if (!t->right) {
      t->length += len;
      return;
    }
    t = t->right;
  }
}

}  // namespace

void JoinSeam(Piece*& left, Piece*& right) {
  if (!left || !right) return;
  Piece* a = Rightmost(left);
  Piece* b = Leftmost(right);
  if (a->owner != b->owner || IsRecord(b) || a->source + a->length != b->source) return;
  Piece* first = PopLeftmost(right);
  AddToRightmost(left, first->length);
  PoolDelete(first);
}

void AddLength(Piece* t, uint64_t pos, int64_t delta) {
  while (t) {
    Prefetch(t);
    t->sum += static_cast<uint64_t>(delta);
    const uint64_t ls = Sum(t->left);
    if (pos < ls) {
      t = t->left;
    } else if (pos < ls + t->length || !t->right) {
      t->length += static_cast<uint64_t>(delta);
      return;
    } else {
      pos -= ls + t->length;
      t = t->right;
    }
  }
}

void FreeTree(Piece* t) {
  std::vector<Piece*> stack;
  if (t) stack.push_back(t);
  while (!stack.empty()) {
    Piece* p = stack.back();
    stack.pop_back();
    if (p->left) stack.push_back(p->left);
    if (p->right) stack.push_back(p->right);
    p->left = p->right = nullptr;
    if (!IsRecord(p)) PoolDelete(p);
  }
}

uint64_t Count(const Piece* t) {
  if (!t) return 0;
  return 1 + Count(t->left) + Count(t->right);
}

void Walker::PushLeft(Piece* p) {
  while (p) {
    stack_->push_back(p);
    p = p->left;
  }
}

uint64_t Walker::Seek(Piece* root, uint64_t pos) {
  stack_->clear();
  Piece* t = root;
  while (t) {
    Prefetch(t);
    const uint64_t ls = Sum(t->left);
    if (pos < ls) {
      stack_->push_back(t);
      t = t->left;
    } else if (pos < ls + t->length) {
      stack_->push_back(t);
      return pos - ls;
    } else {
      pos -= ls + t->length;
      t = t->right;
    }
  }
  stack_->clear();
  return 0;
}

void Walker::SeekFirst(Piece* root) {
  stack_->clear();
  PushLeft(root);
}

void Walker::Next() {
  Piece* p = stack_->back();
  stack_->pop_back();
  PushLeft(p->right);
}

}  // namespace bl::piece
