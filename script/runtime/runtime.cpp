#include "script/runtime/runtime.h"

#include <algorithm>
#include <cstring>

#include "base/error.h"
#include "base/pool.h"

namespace bl::script {

ScriptRuntime::ScriptRuntime() {
  objects_.push_back(nullptr);
}

ScriptRuntime::~ScriptRuntime() {
  for (Object* o : objects_) {
    if (!o) continue;
    if (o->kind == kHandleKind) {
      auto* h = static_cast<HandleObject*>(o);
      if (h->cls->finalise) h->cls->finalise(h);
    }
    pool::Free(o);
  }
}

Object* ScriptRuntime::AllocateObject(size_t size, ValueType type, uint8_t kind) {
  budget_ -= static_cast<int64_t>(size);
  ++since_collection_;
  if (hold_ == 0 && !collecting_) {
    // Within an eighth of the pool's cap a collection may make room; at most
    // one per 64 allocations, so that a heap full of live data fails fast.
    const uint64_t cap = pool::Cap();
    bool near_cap = cap != UINT64_MAX && since_collection_ >= 64 &&
                    pool::TotalAllocated() + size + cap / 8 >= cap;
    if (budget_ < 0 || stress_ || near_cap) Collect();
  }
  void* block;
  try {
    block = pool::Allocate(size);
  } catch (const Error&) {
    // The cap was reached: collect once and try again (raises when still full).
    if (hold_ != 0 || collecting_ || pool::TotalAllocated() < pool::Cap()) throw;
    Collect();
    block = pool::Allocate(size);
  }
  auto* o = static_cast<Object*>(block);
  // The bytes of a string are the caller's to fill.
  std::memset(o, 0, type == kString ? sizeof(StringObject) : size);
  o->type = static_cast<uint8_t>(type);
  o->kind = kind;
  if (!free_ids_.empty()) {
    o->id = free_ids_.back();
    free_ids_.pop_back();
    objects_[o->id] = o;
  } else {
    if (objects_.size() >= UINT32_MAX) {
      pool::Free(o);
      RaiseText("Too much memory allocated.");
    }
    o->id = static_cast<uint32_t>(objects_.size());
    try {
      objects_.push_back(o);
    } catch (...) {
      pool::Free(o);
      throw;
    }
  }
  ++live_;
  return o;
}

BoxObject* ScriptRuntime::AllocateBox(ValueType type) {
  return static_cast<BoxObject*>(AllocateObject(sizeof(BoxObject), type));
}

Cell ScriptRuntime::NewLong(int64_t v) {
  BoxObject* b = AllocateBox(kLong);
  b->i = v;
  return Cell{kLong, b->id};
}

Cell ScriptRuntime::NewUlong(uint64_t v) {
  BoxObject* b = AllocateBox(kUlong);
  b->u = v;
  return Cell{kUlong, b->id};
}

Cell ScriptRuntime::NewDouble(double v) {
  BoxObject* b = AllocateBox(kDouble);
  b->d = v;
  return Cell{kDouble, b->id};
}

Cell ScriptRuntime::NewStringBuffer(size_t length, char** data) {
  if (length > pool::kMaxRequest) RaiseText("Cannot allocate more than 32 MB.");
  auto* s = static_cast<StringObject*>(AllocateObject(sizeof(StringObject) + length + 1, kString));
  s->length = static_cast<uint32_t>(length);
  s->data()[length] = 0;
  *data = s->data();
  return Cell{kString, s->id};
}

Cell ScriptRuntime::NewString(std::string_view text) {
  char* data;
  Cell c = NewStringBuffer(text.size(), &data);
  if (!text.empty()) std::memcpy(data, text.data(), text.size());
  return c;
}

Cell ScriptRuntime::NewHex(DataView* view, uint64_t offset, uint64_t length) {
  auto* h = static_cast<HexObject*>(AllocateObject(sizeof(HexObject), kHex));
  h->view = view;
  h->offset = offset;
  h->length = length;
  return Cell{kHex, h->id};
}

Cell ScriptRuntime::NewProc(const CompiledUnit* unit, uint32_t proc, uint32_t static_link) {
  auto* p = static_cast<ProcObject*>(AllocateObject(sizeof(ProcObject), kProc));
  p->unit = unit;
  p->proc = proc;
  p->static_link = static_link;
  return Cell{kProc, p->id};
}

void ScriptRuntime::MarkCell(Cell c) {
  if (c.type <= kLastImmediate || c.type >= kTypeCount) return;
  if (c.payload == 0 || c.payload >= objects_.size()) return;
  Object* o = objects_[c.payload];
  if (!o || o->mark) return;
  o->mark = 1;
  if (o->kind == kHandleKind) gray_.push_back(o->id);
}

void ScriptRuntime::Collect() {
  if (collecting_) return;
  collecting_ = true;
  for (uint32_t i = 0; i < object_depth_; ++i) MarkCell(object_stack_[i]);
  for (RootProvider* p : roots_) p->MarkRoots(*this);
  while (!gray_.empty()) {
    uint32_t id = gray_.back();
    gray_.pop_back();
    Object* o = objects_[id];
    kTypeOps[o->type].mark(*this, Cell{o->type, id});
  }
  Sweep();
  ++collections_;
  since_collection_ = 0;
  budget_ = std::max<int64_t>(kMinBudget, static_cast<int64_t>(live_bytes_));
  collecting_ = false;
}

void ScriptRuntime::Sweep() {
  const size_t n = objects_.size();
  live_bytes_ = 0;
  for (size_t id = 1; id < n; ++id) {
    Object* o = objects_[id];
    if (!o) continue;
    if (o->mark) {
      o->mark = 0;
      live_bytes_ += pool::BlockSize(o);
      if (o->kind == kHandleKind) live_bytes_ += ContentBytes(static_cast<HandleObject*>(o));
      continue;
    }
    if (o->kind == kHandleKind) {
      auto* h = static_cast<HandleObject*>(o);
      if (h->cls->finalise) h->cls->finalise(h);
    }
    pool::Free(o);
    objects_[id] = nullptr;
    free_ids_.push_back(static_cast<uint32_t>(id));
    --live_;
  }
}

void ScriptRuntime::AddRoots(RootProvider* p) {
  roots_.push_back(p);
}

void ScriptRuntime::RemoveRoots(RootProvider* p) {
  auto it = std::find(roots_.begin(), roots_.end(), p);
  if (it != roots_.end()) roots_.erase(it);
}

void ScriptRuntime::PushObject(Cell c) {
  if (object_depth_ >= kObjectStackSize) RaiseText("obj stack overflow.");
  object_stack_[object_depth_++] = c;
}

const char* ScriptRuntime::NameOf(Cell c) const {
  if (c.type >= kTypeCount) return "unknown";
  if (c.type == kHandle) return handle(c)->cls->name;
  return kTypeNames[c.type];
}

void RaiseTypeNeeded(const char* needed, const ScriptRuntime& rt, Cell got) {
  Raise("'%s' type needed, got '%s'", needed, rt.NameOf(got));
}

void RaiseRole(const char* role, const ScriptRuntime& rt, Cell got) {
  Raise("%s cannot be type '%s'", role, rt.NameOf(got));
}

}  // namespace bl::script
