#include "bytestore/edit_buffer.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "base/error.h"

namespace bl {
namespace {

// The attribute byte of each attribute index: unchanged, inserted,
// overwritten, deleted.
constexpr uint8_t kAttrByte[4] = {0x00, ByteAttr::kInserted, ByteAttr::kOverwritten, 0x00};
constexpr uint8_t kMarkColour[3] = {ByteAttr::kMark0, ByteAttr::kMark1, ByteAttr::kMark2};

bool IsInsertMode(TypingMode m) {
  return m == TypingMode::kInsertBytes || m == TypingMode::kInsertNibbles ||
         m == TypingMode::kInsertBits;
}
bool IsOverwriteMode(TypingMode m) {
  return m == TypingMode::kOverwriteBytes || m == TypingMode::kOverwriteNibbles ||
         m == TypingMode::kOverwriteBits;
}
// The sub-byte position of a complete byte.
uint8_t CompleteSub(TypingMode m) {
  if (m == TypingMode::kInsertBits || m == TypingMode::kOverwriteBits) return 7;
  return 4;
}

}  // namespace

// ---------------------------------------------------------------------------
// Records and layers

EditRecord* EditBuffer::NewRecord(SourceKind kind, uint8_t attr) {
  auto* r = PoolNew<EditRecord>();
  r->owner = r;
  r->kind = kind;
  r->attr = attr;
  return r;
}

void EditBuffer::SetBytes(EditRecord* r, const void* data, uint32_t length, uint32_t capacity) {
  capacity = std::max(capacity, length);
  if (capacity <= sizeof(r->data.inline_bytes)) {
    r->inline_data = 1;
    if (length) std::memcpy(r->data.inline_bytes, data, length);
  } else {
    r->data.block = static_cast<uint8_t*>(pool::Allocate(capacity));
    r->inline_data = 0;
    if (length) std::memcpy(r->data.block, data, length);
  }
}

void EditBuffer::FreeRecord(EditRecord* r) {
  if (!r) return;
  switch (r->kind) {
    case SourceKind::kBytes:
      if (!r->inline_data) pool::Free(r->data.block);
      break;
    case SourceKind::kPattern:
      pool::Free(r->data.block);
      break;
    case SourceKind::kForeign:
      std::unique_ptr<Storage>(r->data.storage).reset();
      break;
    default:
      break;
  }
  if (r->applied) FreeChain(r);
  if (!marks_.empty()) marks_.erase(r);
  PoolDelete(r);
}

void EditBuffer::FreeLayer(Layer& layer) {
  piece::FreeTree(layer.root);
  layer.root = nullptr;
  for (EditRecord* r : layer.records) FreeRecord(r);
  layer.records.clear();
}

void EditBuffer::FreeRedo() {
  while (redo_) {
    EditRecord* r = redo_;
    redo_ = r->next_in_stack;
    FreeRecord(r);
  }
}

EditBuffer::EditBuffer(Document& document, Storage* storage)
    : document_(&document), storage_(storage) {
  try {
    const uint64_t n = storage->current_size();
    EditRecord* base_owner = NewRecord(SourceKind::kBase, kUnchanged);
    base_owner->owner_flag = 1;
    main_.records.push_back(base_owner);
    EditRecord* own = NewRecord(SourceKind::kOwn, kUnchanged);
    own->owner_flag = 1;
    base_.records.push_back(own);
    if (n) {
      nodes_.Reserve();
      Piece* p = PoolNew<Piece>();
      p->owner = base_owner;
      p->length = n;
      main_.root = piece::Single(p, nodes_);
      Piece* q = PoolNew<Piece>();
      q->owner = own;
      q->length = n;
      base_.root = piece::Single(q, nodes_);
    }
  } catch (...) {
    FreeLayer(main_);
    FreeLayer(base_);
    throw;
  }
}

EditBuffer::~EditBuffer() {
  run_ = TypingRun{};
  piece::FreeTree(main_.root);
  main_.root = nullptr;
  while (undo_) {
    EditRecord* r = undo_;
    undo_ = r->next_in_stack;
    FreeRecord(r);
  }
  FreeRedo();
  FreeLayer(main_);
  FreeLayer(base_);
  FreeLayer(pending_);
}

void EditBuffer::SetStorage(Storage* storage) {
  storage_ = storage;
  ForgetReadAhead();
}

uint64_t EditBuffer::undo_depth() const {
  uint64_t n = 0;
  for (const EditRecord* r = undo_; r; r = r->next_in_stack) ++n;
  return n;
}

uint64_t EditBuffer::redo_depth() const {
  uint64_t n = 0;
  for (const EditRecord* r = redo_; r; r = r->next_in_stack) ++n;
  return n;
}

// ---------------------------------------------------------------------------
// Removed chains: most edits take out a single piece, which is kept without
// a tree node (the pointer is marked in its lowest bit).

bool EditBuffer::IsSinglePiece(const piece::Node* chain) {
  return (reinterpret_cast<uintptr_t>(chain) & 1) != 0;
}

namespace {
Piece* SinglePiece(const piece::Node* chain) {
  return reinterpret_cast<Piece*>(reinterpret_cast<uintptr_t>(chain) & ~uintptr_t{1});
}
}  // namespace

void EditBuffer::StoreChain(EditRecord* r, piece::Node* chain) {
  if (chain && chain->height == 0 && chain->count == 1) {
    Piece* p = chain->piece(0);
    nodes_.Delete(chain);
    r->taken.removed = reinterpret_cast<piece::Node*>(reinterpret_cast<uintptr_t>(p) | 1);
    return;
  }
  r->taken.removed = chain;
}

piece::Node* EditBuffer::TakeChain(EditRecord* r) {
  piece::Node* chain = r->taken.removed;
  r->taken.removed = nullptr;
  if (IsSinglePiece(chain)) return piece::Single(SinglePiece(chain), nodes_);
  return chain;
}

uint64_t EditBuffer::ChainLength(const EditRecord* r) {
  const piece::Node* chain = r->taken.removed;
  return IsSinglePiece(chain) ? SinglePiece(chain)->length : piece::Sum(chain);
}

void EditBuffer::FreeChain(EditRecord* r) {
  piece::Node* chain = r->taken.removed;
  r->taken.removed = nullptr;
  if (IsSinglePiece(chain)) {
    Piece* p = SinglePiece(chain);
    if (!piece::IsRecord(p)) PoolDelete(p);
  } else {
    piece::FreeTree(chain);
  }
}

// ---------------------------------------------------------------------------
// Reading through the pieces

void EditBuffer::ReadPiece(const Piece* p, uint64_t source, uint8_t* data, uint8_t* attrs,
                           uint32_t n) {
  const EditRecord* r = p->owner;
  switch (r->kind) {
    case SourceKind::kBase:
      if (base_.root && base_.root->height == 0 && base_.root->count == 1 &&
          source + n <= base_.root->sums[0]) {
        // A base layer of one piece (nothing saved through a new file yet).
        const Piece* q = base_.root->piece(0);
        ReadPiece(q, q->source + source, data, attrs, n);
        return;
      }
      ReadLayer(base_, source, data, attrs, n, &base_stack_);
      return;
    case SourceKind::kOwn:
      if (storage_->HasAttributes()) {
        uint8_t* a = attrs;
        if (!a) {
          if (scratch_.size() < n) scratch_.resize(n);
          a = scratch_.data();
        }
        if (!storage_->ReadWithAttributes(source, data, a, n)) storage_->ReportError("Read error");
      } else {
        ReadOwn(source, data, n);
        if (attrs) std::memset(attrs, 0, n);
      }
      return;
    case SourceKind::kForeign:
      r->data.storage->ReadChecked(source, data, n);
      break;
    case SourceKind::kBytes:
      std::memcpy(data, r->bytes() + source, n);
      if (attrs) {
        std::memset(attrs, kAttrByte[r->attr & 3] | (r == run_.record ? ByteAttr::kTyping : 0), n);
      }
      return;
    case SourceKind::kPattern: {
      const uint32_t len = r->pattern_length;
      const uint8_t* from = r->data.block + source % len;
      if (len == 1) {
        std::memset(data, *from, n);
      } else {
        uint32_t left = n;
        while (left >= len) {
          std::memcpy(data, from, len);
          data += len;
          left -= len;
        }
        if (left) std::memcpy(data, from, left);
      }
      break;
    }
    case SourceKind::kEmpty:
      return;
  }
  if (attrs) std::memset(attrs, kAttrByte[r->attr & 3], n);
}

// Reads of the storage's own bytes go through a read-ahead block, so that
// many small pieces between scattered edits cost one transfer per block
// instead of one each.
void EditBuffer::ReadOwn(uint64_t source, uint8_t* data, uint32_t n) {
  if (n >= kReadAhead) {
    storage_->ReadChecked(source, data, n);
    return;
  }
  if (source < ahead_start_ || source + n > ahead_start_ + ahead_length_) {
    if (!ahead_) ahead_.reset(static_cast<uint8_t*>(pool::Allocate(kReadAhead)));
    ahead_length_ = 0;
    // Near the end of the underlying file a whole block may not exist: then
    // the piece is read on its own.
    if (!storage_->ReadRaw(source, ahead_.get(), kReadAhead)) {
      storage_->ReadChecked(source, data, n);
      return;
    }
    ahead_start_ = source;
    ahead_length_ = kReadAhead;
  }
  std::memcpy(data, ahead_.get() + (source - ahead_start_), n);
}

void EditBuffer::ForgetReadAhead() {
  ahead_length_ = 0;
}

void EditBuffer::ReadLayer(const Layer& layer, uint64_t position, uint8_t* data, uint8_t* attrs,
                           uint32_t count, std::vector<piece::Frame>* stack) {
  piece::Walker w(stack);
  uint64_t off = w.Seek(layer.root, position);
  while (count) {
    Piece* p = w.current();
    if (!p) {
      // Past the end of the layer: the caller asked beyond the data.
      std::memset(data, 0, count);
      if (attrs) std::memset(attrs, 0, count);
      return;
    }
    const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(count, p->length - off));
    if (n < count) {
      // A read over many small pieces: each piece and its record are in
      // the cache by the time the walk gets there.
      w.PrefetchAt(20);
      w.PrefetchOwnerAt(10);
    }
    ReadPiece(p, p->source + off, data, attrs, n);
    if (attrs && &layer == &main_ && !marks_.empty()) ApplyMarks(p, p->source + off, attrs, n);
    data += n;
    if (attrs) attrs += n;
    count -= n;
    off = 0;
    w.Next();
  }
}

void EditBuffer::ReadContent(uint64_t position, uint8_t* data, uint8_t* attrs, uint32_t count) {
  ReadLayer(main_, position, data, attrs, count, &main_stack_);
}

void EditBuffer::ApplyMarks(const Piece* p, uint64_t source, uint8_t* attrs, uint32_t n) const {
  auto it = marks_.find(p->owner);
  if (it == marks_.end()) return;
  for (int layer = 0; layer < 2; ++layer) {
    if (mark_layers_[layer].off) continue;
    for (const Mark& m : it->second.layer[layer]) {
      const uint64_t s = std::max(m.start, source);
      const uint64_t e = std::min(m.end, source + n);
      for (uint64_t i = s; i < e; ++i) attrs[i - source] |= m.colour;
    }
  }
}

uint8_t EditBuffer::ByteAt(uint64_t position) {
  uint8_t b = 0;
  ReadContent(position, &b, nullptr, 1);
  return b;
}

// ---------------------------------------------------------------------------
// The core of every edit

void EditBuffer::Apply(EditRecord* r, uint64_t old_length, piece::Spares& spares) {
  Piece* removed = nullptr;
  if (piece::ReplaceInside(main_.root, r->start, old_length, r->length ? r : nullptr, &removed,
                           spares, nodes_)) {
    r->taken.removed =
        removed ? reinterpret_cast<piece::Node*>(reinterpret_cast<uintptr_t>(removed) | 1)
                : nullptr;
    r->applied = 1;
    GrowSize(static_cast<int64_t>(r->length) - static_cast<int64_t>(old_length));
    return;
  }
  piece::Node *left, *rest, *middle, *right;
  piece::Split(main_.root, r->start, &left, &rest, spares, nodes_);
  piece::Split(rest, old_length, &middle, &right, spares, nodes_);
  main_.root = piece::Merge(
      piece::Merge(left, r->length ? piece::Single(r, nodes_) : nullptr, nodes_), right, nodes_);
  StoreChain(r, middle);
  r->applied = 1;
  GrowSize(static_cast<int64_t>(r->length) - static_cast<int64_t>(old_length));
}

void EditBuffer::Unapply(EditRecord* r) {
  nodes_.Reserve();
  if (r->taken.removed == nullptr || IsSinglePiece(r->taken.removed)) {
    Piece* m = r->taken.removed ? SinglePiece(r->taken.removed) : nullptr;
    const uint64_t old_length = m ? m->length : 0;
    if (piece::RestoreInside(main_.root, r->start, r->length ? r : nullptr, m, nodes_)) {
      r->taken.replaced_length = old_length;
      r->applied = 0;
      GrowSize(static_cast<int64_t>(old_length) - static_cast<int64_t>(r->length));
      return;
    }
  }
  piece::Spares none;
  piece::Node *left, *rest, *middle, *right;
  piece::Split(main_.root, r->start, &left, &rest, none, nodes_);
  piece::Split(rest, r->length, &middle, &right, none, nodes_);
  piece::FreeNodes(middle, nodes_);  // the leaf that held r
  piece::Node* chain = TakeChain(r);
  const uint64_t old_length = piece::Sum(chain);
  if (chain) piece::JoinSeam(left, chain, nodes_);
  if (chain) {
    piece::JoinSeam(chain, right, nodes_);
  } else {
    piece::JoinSeam(left, right, nodes_);
  }
  main_.root = piece::Merge(piece::Merge(left, chain, nodes_), right, nodes_);
  r->taken.replaced_length = old_length;
  r->applied = 0;
  GrowSize(static_cast<int64_t>(old_length) - static_cast<int64_t>(r->length));
}

void EditBuffer::NoticeForNew(const EditRecord* r, uint64_t old_length,
                              ChangeNotice& notice) const {
  notice = ChangeNotice{};
  notice.start = r->start;
  notice.end = r->start + r->length;
  notice.kind = old_length == r->length && !r->is_insert() ? ChangeNotice::kInPlace
                                                           : ChangeNotice::kSizeChanged;
  notice.caret_bit = (r->start + r->length) * 8;
}

void EditBuffer::Commit(EditRecord* r, uint64_t old_length, ChangeNotice& notice,
                        piece::Spares& spares) {
  EndRun();
  Apply(r, old_length, spares);
  FreeRedo();
  r->next_in_stack = undo_;
  undo_ = r;
  // Below 0 the saved state was on the redo stack just dropped: no undo or
  // redo reaches it again, so the counter must not come back to 0.
  if (edit_counter_ < 0) edit_counter_ = kSavePointLost;
  ++edit_counter_;
  NoticeForNew(r, old_length, notice);
  Invalidate(notice);
}

void EditBuffer::Invalidate(const ChangeNotice& notice) {
  Document* docs[2] = {document_, document_->copy()};
  for (Document* d : docs) {
    if (!d) continue;
    if (notice.kind & ChangeNotice::kSizeChanged) {
      d->InvalidateFrom(notice.start);
    } else {
      d->InvalidateRange(notice.start, notice.end);
    }
  }
}

// ---------------------------------------------------------------------------
// Checks

void EditBuffer::FixedSizeCheck() const {
  if (storage_->IsFixedSize()) Raise("The file's size is fixed.");
}

void EditBuffer::RoomCheck(uint64_t position, uint64_t added) const {
  if (added > kMaxSize - size()) {
    Raise("Write beyond file range, pos = %I64d, filesize = %I64d",
          static_cast<long long>(std::min<uint64_t>(position, kMaxSize)),
          static_cast<long long>(size()));
  }
}

uint64_t EditBuffer::WritableEnd(uint64_t position) const {
  if (!storage_->HasWritableCheck()) return size();
  WritableAt w = storage_->IsWritableAt(position);
  if (!w.ok) Raise("Cannot write at this position.");
  return std::min(w.end, size());
}

// A record that is freed again unless it was handed on.
namespace {
struct RecordGuard {
  EditBuffer* buffer;
  EditRecord* record;
  void (EditBuffer::*free)(EditRecord*);
  ~RecordGuard() {
    if (record) (buffer->*free)(record);
  }
  EditRecord* Release() {
    EditRecord* r = record;
    record = nullptr;
    return r;
  }
};
}  // namespace

#define BL_GUARD(name, rec)            \
  RecordGuard name {                   \
    this, rec, &EditBuffer::FreeRecord \
  }

// ---------------------------------------------------------------------------
// Editing operations

bool EditBuffer::DeleteRange(uint64_t start, uint64_t end, ChangeNotice& notice) {
  FixedSizeCheck();
  end = std::min(end, size());
  if (start >= end) return false;
  piece::Spares spares;
  spares.Prepare(2);
  nodes_.Reserve();
  EditRecord* r = NewRecord(SourceKind::kEmpty, kDeleted);
  r->start = start;
  Commit(r, end - start, notice, spares);
  notice.caret_bit = start * 8;
  return true;
}

bool EditBuffer::InsertBytes(uint64_t position, const void* data, uint32_t length,
                             ChangeNotice& notice) {
  FixedSizeCheck();
  if (position > size() || length == 0) return false;
  RoomCheck(position, length);
  piece::Spares spares;
  spares.Prepare(1);
  nodes_.Reserve();
  BL_GUARD(guard, NewRecord(SourceKind::kBytes, kInserted));
  SetBytes(guard.record, data, length, length);
  guard.record->start = position;
  guard.record->length = length;
  Commit(guard.Release(), 0, notice, spares);
  return true;
}

bool EditBuffer::ReplaceRange(uint64_t position, uint64_t old_length, const void* data,
                              uint32_t new_length, ChangeNotice& notice) {
  const uint64_t end = position < size() ? WritableEnd(position) : size();
  old_length = position < end ? std::min(old_length, end - position) : 0;
  notice = ChangeNotice{};
  notice.start = notice.end = position;
  notice.caret_bit = position * 8;
  if (old_length == 0) return true;
  if (storage_->IsFixedSize() && old_length != new_length) {
    Raise("Cannot replace with difference size");
  }
  piece::Spares spares;
  spares.Prepare(2);
  nodes_.Reserve();
  BL_GUARD(guard, NewRecord(new_length ? SourceKind::kBytes : SourceKind::kEmpty,
                            new_length ? kOverwritten : kDeleted));
  if (new_length) SetBytes(guard.record, data, new_length, new_length);
  guard.record->start = position;
  guard.record->length = new_length;
  Commit(guard.Release(), old_length, notice, spares);
  return true;
}

bool EditBuffer::Overwrite(uint64_t position, uint64_t total, EditRequest* request,
                           ChangeNotice& notice,
                           const std::function<EditRecord*(uint64_t, uint64_t)>& make,
                           const std::function<void(uint64_t)>& advance) {
  const uint64_t s = size();
  uint64_t written = 0;
  notice = ChangeNotice{};
  if (request) request->rest_pending = false;
  if (total == 0) return false;
  // What would land beyond the size is checked before anything changes.
  if (!storage_->IsFixedSize()) {
    const uint64_t inside = position < s ? s - position : 0;
    if (total > inside) RoomCheck(position, total - inside);
  }
  if (position < s) {
    const uint64_t end = WritableEnd(position);
    const uint64_t n = std::min(total, end - position);
    if (n) {
      piece::Spares spares;
      spares.Prepare(2);
      nodes_.Reserve();
      BL_GUARD(guard, make(0, n));
      guard.record->attr = kOverwritten;
      guard.record->start = position;
      guard.record->length = n;
      Commit(guard.Release(), n, notice, spares);
      written = n;
    }
  }
  if (written == total) return true;
  // What lies beyond the size; bytes between a writable end and the size
  // are dropped.
  const uint64_t before = position < s ? s - position : 0;
  if (written && total <= before) return true;
  if (storage_->IsFixedSize()) {
    if (written) return true;  // the rest is dropped
    Raise("The file's size is fixed.");
  }
  if (written == 0) {
    piece::Spares spares;
    spares.Prepare(1);
    nodes_.Reserve();
    BL_GUARD(guard, make(0, total));
    guard.record->attr = kInserted;
    guard.record->start = s;
    guard.record->length = total;
    Commit(guard.Release(), 0, notice, spares);
    return true;
  }
  if (request) {
    request->position = size();
    request->rest_pending = true;
  }
  advance(before);
  return true;
}

bool EditBuffer::WriteBlock(EditRequest& request, ChangeNotice& notice) {
  request.rest_pending = false;
  if (request.insert) {
    return InsertBytes(request.position, request.data, request.length, notice);
  }
  const uint8_t* data = request.data;
  return Overwrite(
      request.position, request.length, &request, notice,
      [&](uint64_t offset, uint64_t length) {
        BL_GUARD(guard, NewRecord(SourceKind::kBytes, kOverwritten));
        SetBytes(guard.record, data + offset, static_cast<uint32_t>(length),
                 static_cast<uint32_t>(length));
        return guard.Release();
      },
      [&](uint64_t written) {
        request.data += written;
        request.length -= static_cast<uint32_t>(written);
      });
}

namespace {
// A pattern record's block: the pattern twice in a row, so that a period
// starting anywhere in the first copy is contiguous.
uint8_t* PatternBlock(const void* pattern, uint32_t length) {
  if (uint64_t{length} * 2 > pool::kMaxRequest) {
    pool::Allocate(uint64_t{length} * 2);  // raises the pool's message
  }
  auto* block = static_cast<uint8_t*>(pool::Allocate(size_t{length} * 2));
  std::memcpy(block, pattern, length);
  std::memcpy(block + length, pattern, length);
  return block;
}
}  // namespace

bool EditBuffer::InsertPattern(uint64_t position, const void* pattern, uint32_t pattern_length,
                               uint64_t count, ChangeNotice& notice, uint32_t phase) {
  FixedSizeCheck();
  if (position > size() || count == 0 || pattern_length == 0) return false;
  RoomCheck(position, count);
  piece::Spares spares;
  spares.Prepare(1);
  nodes_.Reserve();
  BL_GUARD(guard, NewRecord(SourceKind::kPattern, kInserted));
  guard.record->data.block = PatternBlock(pattern, pattern_length);
  guard.record->pattern_length = pattern_length;
  guard.record->source = phase % pattern_length;
  guard.record->start = position;
  guard.record->length = count;
  Commit(guard.Release(), 0, notice, spares);
  return true;
}

bool EditBuffer::FillPattern(EditRequest& request, ChangeNotice& notice) {
  request.rest_pending = false;
  if (request.insert) {
    return InsertPattern(request.position, request.data, request.length, request.count, notice,
                         request.phase);
  }
  if (request.length == 0 || request.count == 0) return false;
  const uint32_t len = request.length;
  return Overwrite(
      request.position, request.count, &request, notice,
      [&](uint64_t offset, uint64_t) {
        BL_GUARD(guard, NewRecord(SourceKind::kPattern, kOverwritten));
        guard.record->data.block = PatternBlock(request.data, len);
        guard.record->pattern_length = len;
        guard.record->source = (request.phase + offset) % len;
        return guard.Release();
      },
      [&](uint64_t written) {
        request.count -= written;
        request.phase = static_cast<uint32_t>((request.phase + written) % len);
      });
}

bool EditBuffer::WriteFile(EditRequest& request, ChangeNotice& notice) {
  request.rest_pending = false;
  if (request.insert) FixedSizeCheck();
  std::unique_ptr<Storage> file = OpenFileStorage(request.path, false);
  const uint64_t file_size = file->current_size();
  notice = ChangeNotice{};
  if (file_size == 0) return false;
  auto make = [&](uint64_t offset, uint64_t) {
    EditRecord* r = NewRecord(SourceKind::kForeign, kInserted);
    r->data.storage = file.release();
    r->source = offset;
    return r;
  };
  if (request.insert) {
    if (request.position > size()) return false;
    RoomCheck(request.position, file_size);
    piece::Spares spares;
    spares.Prepare(1);
    nodes_.Reserve();
    BL_GUARD(guard, make(0, file_size));
    guard.record->start = request.position;
    guard.record->length = file_size;
    Commit(guard.Release(), 0, notice, spares);
    return true;
  }
  return Overwrite(request.position, file_size, &request, notice, make,
                   [&](uint64_t written) { request.file_offset = written; });
}

bool EditBuffer::WriteFileRest(EditRequest& request, ChangeNotice& notice) {
  FixedSizeCheck();
  request.rest_pending = false;
  std::unique_ptr<Storage> file = OpenFileStorage(request.path, false);
  const uint64_t file_size = file->current_size();
  notice = ChangeNotice{};
  if (request.file_offset >= file_size || request.position > size()) return false;
  RoomCheck(request.position, file_size - request.file_offset);
  piece::Spares spares;
  spares.Prepare(1);
  nodes_.Reserve();
  BL_GUARD(guard, NewRecord(SourceKind::kForeign, kInserted));
  guard.record->data.storage = file.release();
  guard.record->source = request.file_offset;
  guard.record->start = request.position;
  guard.record->length = file_size - request.file_offset;
  Commit(guard.Release(), 0, notice, spares);
  return true;
}

// ---------------------------------------------------------------------------
// Keystroke coalescing

void EditBuffer::EndRun() {
  if (!run_.record) {
    run_ = TypingRun{};
    return;
  }
  const uint64_t start = run_.record->start;
  const uint64_t end = start + run_.record->length;
  const bool had_bytes = run_.record->kind == SourceKind::kBytes;
  run_ = TypingRun{};
  if (had_bytes && end > start) {
    // The typing colour goes away: drop the cached attribute bytes.
    ChangeNotice n;
    n.start = start;
    n.end = end;
    Invalidate(n);
  }
  if (end_of_run_) end_of_run_(start, end);
}

bool EditBuffer::EndTypingRun() {
  EndRun();
  return true;
}

bool EditBuffer::RunContinuesAt(TypingMode mode, uint64_t position) const {
  return run_.record && run_.mode == mode && position == run_.record->start + run_.used;
}

void EditBuffer::FinishRunNotice(uint64_t caret_bit, ChangeNotice& notice) {
  notice.caret_bit = caret_bit;
}

// Appends one byte to the current run (bytes, nibbles and bits alike).
bool EditBuffer::ExtendRun(uint8_t value, ChangeNotice& notice) {
  EditRecord* r = run_.record;
  const uint64_t pos = r->start + run_.used;
  const bool insert = IsInsertMode(run_.mode);
  piece::Spares spares;
  if (!insert && pos < size()) spares.Prepare(2);
  nodes_.Reserve();
  if (run_.used == run_.capacity) {
    // Grow the block by one step (the only allocation; nothing changed yet).
    const uint32_t cap = run_.capacity + kTypingStep;
    auto* block = static_cast<uint8_t*>(pool::Allocate(cap));
    std::memcpy(block, r->bytes(), run_.used);
    if (!r->inline_data) pool::Free(r->data.block);
    r->data.block = block;
    r->inline_data = 0;
    run_.capacity = cap;
  }
  r->bytes()[run_.used] = value;
  notice = ChangeNotice{};
  notice.start = pos;
  notice.end = pos + 1;
  if (!insert && pos < size()) {
    // Take the byte at pos out of the list into the record's removed chain.
    piece::Node *left, *rest, *middle, *right;
    piece::Split(main_.root, pos, &left, &rest, spares, nodes_);
    piece::Split(rest, 1, &middle, &right, spares, nodes_);
    piece::Node* chain = TakeChain(r);
    piece::JoinSeam(chain, middle, nodes_);
    StoreChain(r, piece::Merge(chain, middle, nodes_));
    piece::AddLength(left, pos - 1, 1);  // r is the last piece of left
    main_.root = piece::Merge(left, right, nodes_);
    notice.kind = ChangeNotice::kInPlace;
  } else {
    piece::AddLength(main_.root, r->start, 1);
    GrowSize(1);
    notice.kind = ChangeNotice::kSizeChanged;
  }
  ++run_.used;
  run_.reached = run_.used;
  notice.caret_bit = (pos + 1) * 8;
  Invalidate(notice);
  return true;
}

void EditBuffer::SetRunByte(uint64_t position, uint8_t value, ChangeNotice& notice) {
  run_.record->bytes()[run_.used - 1] = value;
  notice = ChangeNotice{};
  notice.start = position;
  notice.end = position + 1;
  notice.caret_bit = (position + 1) * 8;
  Invalidate(notice);
}

// One keystroke that appends a byte: extends the run when it continues at
// its end, else starts a new record.
bool EditBuffer::TypeUnit(uint64_t position, uint8_t value, bool insert, TypingMode mode,
                          uint8_t sub, uint64_t caret_bit, ChangeNotice& notice) {
  if (RunContinuesAt(mode, position) &&
      (run_.used < run_.capacity || run_.capacity < kTypingLimit)) {
    ExtendRun(value, notice);
    run_.sub = sub;
    notice.caret_bit = caret_bit;
    return true;
  }
  piece::Spares spares;
  spares.Prepare(2);
  nodes_.Reserve();
  EditRecord* r = NewRecord(SourceKind::kBytes, insert ? kInserted : kOverwritten);
  SetBytes(r, &value, 1, kTypingStep);
  r->start = position;
  r->length = 1;
  const uint64_t old_length = insert ? 0 : (position < size() ? 1 : 0);
  Commit(r, old_length, notice, spares);
  run_.record = r;
  run_.mode = mode;
  run_.used = 1;
  run_.capacity = kTypingStep;
  run_.reached = 1;
  run_.sub = sub;
  notice.caret_bit = caret_bit;
  return true;
}

// The checks of a keystroke, in order: inserting needs a size that may
// change; overwriting at the end appends (the same check), inside the data it
// needs a writable position, and beyond the end it does nothing (false).
bool EditBuffer::KeystrokeChecks(uint64_t position, bool insert) const {
  if (insert) {
    FixedSizeCheck();
    RoomCheck(position, 1);
    return true;
  }
  if (position > size()) return false;
  if (position == size()) {
    FixedSizeCheck();
    RoomCheck(position, 1);
  } else {
    WritableEnd(position);
  }
  return true;
}

bool EditBuffer::TypeByte(uint64_t position, uint8_t value, bool insert, ChangeNotice& notice) {
  if (!KeystrokeChecks(position, insert)) return false;
  if (insert && position > size()) return false;
  return TypeUnit(position, value, insert,
                  insert ? TypingMode::kInsertBytes : TypingMode::kOverwriteBytes, 0,
                  (position + 1) * 8, notice);
}

bool EditBuffer::TypeNibble(uint64_t position, uint8_t digit, bool low_half, bool insert,
                            ChangeNotice& notice) {
  digit &= 0x0F;
  const auto waits_low = [&](TypingMode mode) {
    return run_.record && run_.mode == mode && run_.sub == 0 &&
           position + 1 == run_.record->start + run_.used;
  };
  // A low digit where the insert-nibble run waits for it completes that byte,
  // whatever the mode.
  if (low_half && waits_low(TypingMode::kInsertNibbles)) insert = true;
  if (!KeystrokeChecks(position, insert)) return false;
  const TypingMode mode = insert ? TypingMode::kInsertNibbles : TypingMode::kOverwriteNibbles;
  if (low_half && waits_low(mode)) {
    const uint8_t last = run_.record->bytes()[run_.used - 1];
    SetRunByte(position, static_cast<uint8_t>((last & 0xF0) | digit), notice);
    run_.sub = 4;
    return true;
  }
  if (position > size()) return false;
  uint8_t value;
  if (insert) {
    value = low_half ? digit : static_cast<uint8_t>(digit << 4);
  } else {
    const uint8_t old = position < size() ? ByteAt(position) : 0;
    value = low_half ? static_cast<uint8_t>((old & 0xF0) | digit)
                     : static_cast<uint8_t>((old & 0x0F) | (digit << 4));
  }
  const uint8_t sub = low_half ? 4 : 0;
  const uint64_t caret = low_half ? (position + 1) * 8 : (position + 1) * 8 - 4;
  return TypeUnit(position, value, insert, mode, sub, caret, notice);
}

bool EditBuffer::TypeBit(uint64_t position, uint32_t bit_index, bool value, bool insert,
                         ChangeNotice& notice) {
  bit_index &= 7;
  if (!KeystrokeChecks(position, insert)) return false;
  const TypingMode mode = insert ? TypingMode::kInsertBits : TypingMode::kOverwriteBits;
  const uint8_t mask = static_cast<uint8_t>(0x80 >> bit_index);
  if (run_.record && run_.mode == mode && run_.sub < 7 &&
      position + 1 == run_.record->start + run_.used && bit_index == run_.sub + 1u) {
    uint8_t last = run_.record->bytes()[run_.used - 1];
    last = value ? (last | mask) : (last & ~mask);
    SetRunByte(position, last, notice);
    ++run_.sub;
    notice.caret_bit = position * 8 + run_.sub + 1;
    return true;
  }
  if (position > size()) return false;
  if (bit_index != 0 || (run_.mode == mode && run_.sub != 7)) {
    if (RunContinuesAt(mode, position)) EndRun();
  }
  if (insert) {
    // An inserted bit always starts a new byte: the typed bit is its bit 7,
    // wherever in the byte the caret stood.
    return TypeUnit(position, value ? 0x80 : 0, insert, mode, 0, position * 8 + 1, notice);
  }
  const uint8_t old = position < size() ? ByteAt(position) : 0;
  const uint8_t byte = value ? (old | mask) : (old & ~mask);
  return TypeUnit(position, byte, insert, mode, static_cast<uint8_t>(bit_index),
                  position * 8 + bit_index + 1, notice);
}

bool EditBuffer::DeleteKey(uint64_t position, ChangeNotice& notice) {
  FixedSizeCheck();
  if (position >= size()) return false;
  notice = ChangeNotice{};
  if (run_.record && run_.mode == TypingMode::kDeleteKey && run_.record->start == position) {
    piece::Spares spares;
    spares.Prepare(2);
    nodes_.Reserve();
    piece::Node *left, *rest, *middle, *right;
    piece::Split(main_.root, position, &left, &rest, spares, nodes_);
    piece::Split(rest, 1, &middle, &right, spares, nodes_);
    piece::Node* chain = TakeChain(run_.record);
    piece::JoinSeam(chain, middle, nodes_);
    StoreChain(run_.record, piece::Merge(chain, middle, nodes_));
    main_.root = piece::Merge(left, right, nodes_);
    GrowSize(-1);
    ++run_.used;
    notice.kind = ChangeNotice::kSizeChanged;
    notice.start = notice.end = position;
    notice.caret_bit = position * 8;
    Invalidate(notice);
    return true;
  }
  piece::Spares spares;
  spares.Prepare(2);
  nodes_.Reserve();
  EditRecord* r = NewRecord(SourceKind::kEmpty, kDeleted);
  r->start = position;
  Commit(r, 1, notice, spares);
  run_.record = r;
  run_.mode = TypingMode::kDeleteKey;
  run_.used = 1;
  notice.caret_bit = position * 8;
  return true;
}

bool EditBuffer::BackspaceKey(uint64_t position, ChangeNotice& notice) {
  FixedSizeCheck();
  if (position == 0 || position > size()) return false;
  notice = ChangeNotice{};
  if (run_.record && run_.mode == TypingMode::kBackspace && run_.record->start == position) {
    piece::Spares spares;
    spares.Prepare(2);
    nodes_.Reserve();
    piece::Node *left, *rest, *middle, *right;
    piece::Split(main_.root, position - 1, &left, &rest, spares, nodes_);
    piece::Split(rest, 1, &middle, &right, spares, nodes_);
    piece::Node* chain = TakeChain(run_.record);
    piece::JoinSeam(middle, chain, nodes_);
    StoreChain(run_.record, piece::Merge(middle, chain, nodes_));
    run_.record->start = position - 1;
    main_.root = piece::Merge(left, right, nodes_);
    GrowSize(-1);
    ++run_.used;
    notice.kind = ChangeNotice::kSizeChanged;
    notice.start = notice.end = position - 1;
    notice.caret_bit = (position - 1) * 8;
    Invalidate(notice);
    return true;
  }
  piece::Spares spares;
  spares.Prepare(2);
  nodes_.Reserve();
  EditRecord* r = NewRecord(SourceKind::kEmpty, kDeleted);
  r->start = position - 1;
  Commit(r, 1, notice, spares);
  run_.record = r;
  run_.mode = TypingMode::kBackspace;
  run_.used = 1;
  notice.caret_bit = (position - 1) * 8;
  return true;
}

bool EditBuffer::TakeBackTyped(ChangeNotice& notice) {
  if (!run_.record) return false;
  const TypingMode mode = run_.mode;
  if (!IsInsertMode(mode) && !IsOverwriteMode(mode)) return false;
  EditRecord* r = run_.record;
  notice = ChangeNotice{};
  if (run_.used == 1) {
    // The whole record goes: it is undone, and a redo brings back every
    // unit reached.
    const uint32_t reached = run_.reached;
    nodes_.Reserve();
    EndRun();
    undo_ = r->next_in_stack;
    Unapply(r);
    notice.start = r->start;
    if (r->is_insert()) {
      notice.kind = ChangeNotice::kSizeChanged;
      notice.end = r->start;
    } else if (r->taken.replaced_length == r->length) {
      notice.kind = ChangeNotice::kInPlace;
      notice.end = r->start + r->length;
    } else {
      notice.kind = ChangeNotice::kSizeChanged | ChangeNotice::kBitRange;
      notice.start_bit = r->start * 8;
      notice.end_bit = (r->start + r->taken.replaced_length) * 8;
    }
    notice.caret_bit = r->start * 8;
    r->length = reached;
    if (!r->is_insert()) r->taken.replaced_length = std::min<uint64_t>(reached, size() - r->start);
    r->next_in_stack = redo_;
    redo_ = r;
    --edit_counter_;
    Invalidate(notice);
    return true;
  }
  const uint64_t new_end = r->start + run_.used - 1;
  const uint64_t chain_length = r->applied && !r->is_insert() ? ChainLength(r) : 0;
  if (IsInsertMode(mode) || run_.used > chain_length) {
    piece::AddLength(main_.root, r->start, -1);
    GrowSize(-1);
    notice.kind = ChangeNotice::kSizeChanged;
    notice.start = notice.end = new_end;
  } else {
    // Give the last byte back to the data after the record.
    piece::Spares spares;
    spares.Prepare(2);
    nodes_.Reserve();
    piece::Node *kept, *last;
    piece::Split(TakeChain(r), chain_length - 1, &kept, &last, spares, nodes_);
    StoreChain(r, kept);
    piece::AddLength(main_.root, r->start, -1);
    piece::Node *left, *right;
    piece::Split(main_.root, new_end, &left, &right, spares, nodes_);
    piece::JoinSeam(last, right, nodes_);
    main_.root = piece::Merge(left, piece::Merge(last, right, nodes_), nodes_);
    notice.kind = ChangeNotice::kInPlace;
    notice.start = new_end;
    notice.end = new_end + 1;
  }
  --run_.used;
  run_.sub = CompleteSub(mode);
  notice.caret_bit = new_end * 8;
  Invalidate(notice);
  return true;
}

bool EditBuffer::RestoreTakenBack(ChangeNotice& notice) {
  EditRecord* r = run_.record;
  const uint64_t diff = run_.reached - run_.used;
  const uint64_t end = r->start + run_.used;
  notice = ChangeNotice{};
  notice.start = end;
  notice.end = end + diff;
  if (IsInsertMode(run_.mode)) {
    piece::AddLength(main_.root, r->start, static_cast<int64_t>(diff));
    GrowSize(static_cast<int64_t>(diff));
    notice.kind = ChangeNotice::kSizeChanged;
  } else {
    const uint64_t take = std::min(diff, size() - end);
    if (take) {
      piece::Spares spares;
      spares.Prepare(2);
      nodes_.Reserve();
      piece::Node *left, *rest, *middle, *right;
      piece::Split(main_.root, end, &left, &rest, spares, nodes_);
      piece::Split(rest, take, &middle, &right, spares, nodes_);
      piece::Node* chain = TakeChain(r);
      piece::JoinSeam(chain, middle, nodes_);
      StoreChain(r, piece::Merge(chain, middle, nodes_));
      piece::AddLength(left, end - 1, static_cast<int64_t>(diff));
      main_.root = piece::Merge(left, right, nodes_);
    } else {
      piece::AddLength(main_.root, r->start, static_cast<int64_t>(diff));
    }
    GrowSize(static_cast<int64_t>(diff - take));
    notice.kind = take == diff ? ChangeNotice::kInPlace : ChangeNotice::kSizeChanged;
  }
  run_.used = run_.reached;
  run_.sub = CompleteSub(run_.mode);
  notice.caret_bit = (end + diff) * 8;
  Invalidate(notice);
  return true;
}

// ---------------------------------------------------------------------------
// Undo and redo

bool EditBuffer::Undo(ChangeNotice& notice) {
  if (run_.record && run_.used < run_.reached &&
      (IsInsertMode(run_.mode) || IsOverwriteMode(run_.mode))) {
    return RestoreTakenBack(notice);
  }
  if (!undo_) return false;
  nodes_.Reserve();  // the only allocation: before anything changes
  EndRun();
  EditRecord* r = undo_;
  undo_ = r->next_in_stack;
  Unapply(r);
  r->next_in_stack = redo_;
  redo_ = r;
  --edit_counter_;
  notice = ChangeNotice{};
  notice.start = r->start;
  notice.caret_bit = r->start * 8;
  const uint64_t old_length = r->taken.replaced_length;
  if (r->is_insert()) {
    notice.kind = ChangeNotice::kSizeChanged;
    notice.end = r->start;
  } else if (old_length == r->length) {
    notice.kind = ChangeNotice::kInPlace;
    notice.end = r->start + r->length;
  } else {
    notice.kind = ChangeNotice::kSizeChanged | ChangeNotice::kBitRange;
    notice.end = r->start + old_length;
    notice.start_bit = r->start * 8;
    notice.end_bit = (r->start + old_length) * 8;
  }
  Invalidate(notice);
  return true;
}

bool EditBuffer::Redo(ChangeNotice& notice) {
  if (!redo_) return false;
  piece::Spares spares;
  spares.Prepare(2);
  nodes_.Reserve();
  EndRun();
  EditRecord* r = redo_;
  redo_ = r->next_in_stack;
  const uint64_t old_length = r->is_insert() ? 0 : r->taken.replaced_length;
  Apply(r, old_length, spares);
  r->next_in_stack = undo_;
  undo_ = r;
  ++edit_counter_;
  notice = ChangeNotice{};
  notice.start = r->start;
  notice.end = r->start + r->length;
  notice.kind = (old_length == r->length && !r->is_insert() ? ChangeNotice::kInPlace
                                                            : ChangeNotice::kSizeChanged) |
                ChangeNotice::kBitRange;
  notice.start_bit = r->start * 8;
  notice.end_bit = (r->start + r->length) * 8;
  notice.caret_bit = notice.end_bit;
  Invalidate(notice);
  return true;
}

// ---------------------------------------------------------------------------
// Mark layers

void EditBuffer::AddMark(int layer, int kind, uint64_t start, uint64_t end) {
  if (layer == 0 ? (kind != 0 && kind != 1) : (layer != 1 || kind != 2)) return;
  end = std::min(end, size());
  ++mark_layers_[layer].count;
  if (start >= end) return;
  piece::Walker w(&main_stack_);
  uint64_t off = w.Seek(main_.root, start);
  uint64_t pos = start;
  while (pos < end && w.current()) {
    Piece* p = w.current();
    const uint64_t n = std::min(end - pos, p->length - off);
    marks_[p->owner].layer[layer].push_back(
        Mark{p->source + off, p->source + off + n, kMarkColour[kind]});
    pos += n;
    off = 0;
    w.Next();
  }
  ChangeNotice notice;
  notice.start = start;
  notice.end = end;
  Invalidate(notice);
  document_->NotifyChangedRange(start, end);
}

bool EditBuffer::ClearMarks(int layer) {
  layer &= 1;
  bool any = false;
  for (auto& [record, set] : marks_) {
    if (!set.layer[layer].empty()) any = true;
    set.layer[layer].clear();
  }
  mark_layers_[layer].count = 0;
  if (any) {
    document_->EmptyCache();
    if (document_->copy()) document_->copy()->EmptyCache();
    document_->NotifyChangedRange(0, 0);
  }
  return any;
}

void EditBuffer::SetMarkLayerOff(int layer, bool off) {
  layer &= 1;
  if (mark_layers_[layer].off == off) return;
  mark_layers_[layer].off = off;
  document_->EmptyCache();
  if (document_->copy()) document_->copy()->EmptyCache();
  document_->NotifyChangedRange(0, 0);
}

// ---------------------------------------------------------------------------
// Invariants (tests)

void EditBuffer::CheckInvariants() const {
  piece::Check(main_.root);
  piece::Check(base_.root);
  if (piece::Sum(main_.root) != size()) Raise("piece sums differ from the size");
  for (const EditRecord* r = undo_; r; r = r->next_in_stack) {
    if (!IsSinglePiece(r->taken.removed)) piece::Check(r->taken.removed);
  }
  // Every piece shows the data of a live record.
  std::vector<const EditRecord*> live(main_.records.begin(), main_.records.end());
  for (const EditRecord* r = undo_; r; r = r->next_in_stack) {
    if (!r->applied) Raise("undo record not applied");
    live.push_back(r);
  }
  for (const EditRecord* r = redo_; r; r = r->next_in_stack) {
    if (r->applied) Raise("redo record applied");
  }
  std::sort(live.begin(), live.end());
  std::vector<piece::Frame> stack;
  piece::Walker w(&stack);
  w.SeekFirst(main_.root);
  for (; w.current(); w.Next()) {
    const EditRecord* o = w.current()->owner;
    if (!std::binary_search(live.begin(), live.end(), o)) Raise("piece of a dead record");
    if (o->kind == SourceKind::kBytes && !o->inline_data && !o->data.block)
      Raise("bytes record without data");
  }
}

// ---------------------------------------------------------------------------
// Document-level entry points

EditBuffer* GetEditBuffer(Document& document) {
  return dynamic_cast<EditBuffer*>(document.edit_layer());
}

EditBuffer& EnableEditing(Document& document) {
  if (EditBuffer* b = GetEditBuffer(document)) return *b;
  Document& root = document.parent() ? *document.parent() : document;
  auto lock = root.Lock();
  auto buffer = std::make_unique<EditBuffer>(root, &root.storage());
  EditBuffer* b = buffer.get();
  root.SetEditLayer(std::move(buffer));
  root.EmptyCache();
  return *b;
}

bool CanUndo(Document& document) {
  EditBuffer* b = GetEditBuffer(document);
  return b && b->CanUndo();
}
bool CanRedo(Document& document) {
  EditBuffer* b = GetEditBuffer(document);
  return b && b->CanRedo();
}
bool IsModified(Document& document) {
  EditBuffer* b = GetEditBuffer(document);
  return b && b->IsModified();
}

EditBuffer& EditBufferOf(Document& document) {
  EditBuffer* b = GetEditBuffer(document);
  if (!b) Raise("The file is readonly.");
  return *b;
}

#define BL_EDIT(call)              \
  EditBuffer& b = EditBufferOf(d); \
  auto lock = d.Lock();            \
  return b.call

bool DeleteRange(Document& d, uint64_t start, uint64_t end, ChangeNotice& n) {
  BL_EDIT(DeleteRange(start, end, n));
}
bool InsertBytes(Document& d, uint64_t position, const void* data, uint32_t length,
                 ChangeNotice& n) {
  BL_EDIT(InsertBytes(position, data, length, n));
}
bool ReplaceRange(Document& d, uint64_t position, uint64_t old_length, const void* data,
                  uint32_t new_length, ChangeNotice& n) {
  BL_EDIT(ReplaceRange(position, old_length, data, new_length, n));
}
bool WriteBlock(Document& d, EditRequest& request, ChangeNotice& n) {
  BL_EDIT(WriteBlock(request, n));
}
bool OverwriteBytes(Document& d, uint64_t position, const void* data, uint32_t length,
                    ChangeNotice& n, bool whole) {
  EditBuffer& b = EditBufferOf(d);
  auto lock = d.Lock();
  if (whole && d.IsFixedSize() && position + length > d.GetSize())
    Raise("The file's size is fixed.");
  EditRequest request;
  request.position = position;
  request.data = static_cast<const uint8_t*>(data);
  request.length = length;
  bool changed = b.WriteBlock(request, n);
  if (!request.rest_pending) return changed;
  ChangeNotice rest;
  changed = b.InsertBytes(request.position, request.data, request.length, rest) || changed;
  n.kind |= rest.kind;
  n.end = std::max(n.end, rest.end);
  n.caret_bit = rest.caret_bit;
  return changed;
}
bool FillPattern(Document& d, EditRequest& request, ChangeNotice& n) {
  BL_EDIT(FillPattern(request, n));
}
bool InsertPattern(Document& d, uint64_t position, const void* pattern, uint32_t pattern_length,
                   uint64_t count, ChangeNotice& n) {
  BL_EDIT(InsertPattern(position, pattern, pattern_length, count, n));
}
bool WriteFile(Document& d, EditRequest& request, ChangeNotice& n) {
  BL_EDIT(WriteFile(request, n));
}
bool WriteFileRest(Document& d, EditRequest& request, ChangeNotice& n) {
  BL_EDIT(WriteFileRest(request, n));
}
bool TypeByte(Document& d, uint64_t position, uint8_t value, bool insert, ChangeNotice& n) {
  BL_EDIT(TypeByte(position, value, insert, n));
}
bool TypeNibble(Document& d, uint64_t position, uint8_t digit, bool low_half, bool insert,
                ChangeNotice& n) {
  BL_EDIT(TypeNibble(position, digit, low_half, insert, n));
}
bool TypeBit(Document& d, uint64_t position, uint32_t bit_index, bool value, bool insert,
             ChangeNotice& n) {
  BL_EDIT(TypeBit(position, bit_index, value, insert, n));
}
bool DeleteKey(Document& d, uint64_t position, ChangeNotice& n) {
  BL_EDIT(DeleteKey(position, n));
}
bool BackspaceKey(Document& d, uint64_t position, ChangeNotice& n) {
  BL_EDIT(BackspaceKey(position, n));
}
bool TakeBackTyped(Document& d, ChangeNotice& n) {
  BL_EDIT(TakeBackTyped(n));
}
bool EndTypingRun(Document& d) {
  EditBuffer* b = GetEditBuffer(d);
  if (!b) return false;
  auto lock = d.Lock();
  return b->EndTypingRun();
}
bool Undo(Document& d, ChangeNotice& n) {
  BL_EDIT(Undo(n));
}
bool Redo(Document& d, ChangeNotice& n) {
  BL_EDIT(Redo(n));
}

}  // namespace bl
