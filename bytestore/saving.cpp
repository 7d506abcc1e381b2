#include "bytestore/saving.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "base/cancel.h"
#include "base/error.h"
#include "base/format.h"
#include "base/pool.h"
#include "bytestore/edit_buffer.h"
#include "platform/file.h"
#include "platform/replace.h"

namespace bl {

// ---------------------------------------------------------------------------
// The edit buffer's part of a save

namespace {

bool IsNewData(const EditRecord* r) {
  return r->kind == SourceKind::kBytes || r->kind == SourceKind::kPattern ||
         r->kind == SourceKind::kForeign;
}

// How far ahead a walk over every piece loads the pieces.
constexpr int kPrefetchDistance = 8;

void CheckCancel() {
  if (CancelRequest().IsSet()) Raise("Cancelled by user.");
}

// A long run of the storage's own bytes, copied from file to file by several
// threads.  The run is cut into blocks that the threads take in turn; each
// block's writeback starts as soon as it is written, so that the final flush
// finds little left to do.  A block goes inside the system when its source
// and target positions lie at the same place in a page (a file system that
// shares blocks between files can then share them); otherwise the system
// would copy it through a pipe, which is slower than reading and writing it
// through a buffer in steps of 1 MiB.
class RunCopy {
 public:
  static constexpr uint64_t kBlock = uint64_t{8} << 20;
  static constexpr uint32_t kStep = uint32_t{1} << 20;
  static constexpr size_t kThreads = 4;             // the calling thread and three helpers
  static constexpr uint64_t kMinimum = 4 * kBlock;  // shorter runs are copied by one thread

  enum class Stop { kNone, kCancelled, kReadFailed, kWriteFailed };

  RunCopy(int from, uint64_t source, int to, uint64_t target, uint64_t count)
      : from_(from), to_(to), source_(source), target_(target), count_(count) {
    const uint64_t page = platform::PageSize();
    in_system_ = page && source % page == target % page;
  }

  // Copies the run with one thread per buffer (fewer when no more threads
  // can be started).  progress gets the bytes copied so far after each block
  // that the calling thread copies.
  template <class Progress>
  void Run(const std::vector<PoolPtr<uint8_t>>& buffers, Progress&& progress) {
    std::vector<std::thread> helpers;
    struct Join {
      std::vector<std::thread>& threads;
      ~Join() {
        for (std::thread& t : threads) t.join();
      }
    } join{helpers};
    for (size_t i = 1; i < buffers.size(); ++i) {
      try {
        helpers.emplace_back([this, b = buffers[i].get()] { Work(b, [](uint64_t) {}); });
      } catch (const std::system_error&) {
        break;
      }
    }
    Work(buffers[0].get(), progress);
  }

  Stop stop() const { return stop_; }
  int error() const { return error_; }

 private:
  template <class Progress>
  void Work(uint8_t* buffer, Progress&& progress) {
    while (!stopped_.load(std::memory_order_relaxed)) {
      const uint64_t at = next_.fetch_add(kBlock);
      if (at >= count_) return;
      const uint64_t k = std::min(kBlock, count_ - at);
      if (!CopyBlock(at, k, buffer)) return;
      platform::StartWriteback(to_, target_ + at, k);
      progress(done_.fetch_add(k) + k);
    }
  }

  bool CopyBlock(uint64_t at, uint64_t k, uint8_t* buffer) {
    if (in_system_.load(std::memory_order_relaxed)) {
      if (!Continue()) return false;
      int error = 0;
      switch (platform::CopyFileRange(from_, source_ + at, to_, target_ + at, k, &error)) {
        case platform::RangeCopy::kDone:
          return true;
        case platform::RangeCopy::kFailed:
          Fail(Stop::kWriteFailed, error);
          return false;
        case platform::RangeCopy::kUnsupported:
          in_system_.store(false, std::memory_order_relaxed);
          break;
      }
    }
    for (uint64_t done = 0; done < k;) {
      if (!Continue()) return false;
      const uint32_t m = static_cast<uint32_t>(std::min<uint64_t>(kStep, k - done));
      int error = 0;
      if (!platform::ReadAt(from_, source_ + at + done, buffer, m, &error)) {
        Fail(Stop::kReadFailed, error);
        return false;
      }
      if (!platform::WriteAt(to_, target_ + at + done, buffer, m, &error)) {
        Fail(Stop::kWriteFailed, error);
        return false;
      }
      done += m;
    }
    return true;
  }

  // False once any thread has stopped or the user asked to cancel.
  bool Continue() {
    if (stopped_.load(std::memory_order_relaxed)) return false;
    if (!CancelRequest().IsSet()) return true;
    Fail(Stop::kCancelled, 0);
    return false;
  }

  // Keeps the first reason to stop.
  void Fail(Stop why, int error) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stop_ == Stop::kNone) {
      stop_ = why;
      error_ = error;
    }
    stopped_.store(true, std::memory_order_relaxed);
  }

  const int from_, to_;
  const uint64_t source_, target_, count_;
  std::atomic<bool> in_system_{false};
  std::atomic<uint64_t> next_{0};
  std::atomic<uint64_t> done_{0};
  std::atomic<bool> stopped_{false};
  std::mutex mutex_;
  Stop stop_ = Stop::kNone;
  int error_ = 0;
};

// Buffers for the threads of a RunCopy: as many as the pool grants, up to
// the number of threads.
std::vector<PoolPtr<uint8_t>> RunCopyBuffers() {
  std::vector<PoolPtr<uint8_t>> buffers;
  const size_t cores = std::max(1u, std::thread::hardware_concurrency());
  const size_t want = std::min(RunCopy::kThreads, cores);
  for (size_t i = 0; i < want; ++i) {
    try {
      buffers.emplace_back(static_cast<uint8_t*>(pool::Allocate(RunCopy::kStep)));
    } catch (const Error&) {
      break;
    }
  }
  return buffers;
}

}  // namespace

bool EditBuffer::NeedsRewrite(uint64_t limit) const {
  std::vector<piece::Frame> stack;
  for (const Layer* layer : {&main_, &base_}) {
    piece::Walker w(&stack);
    w.SeekFirst(layer->root);
    uint64_t pos = 0;
    uint64_t new_data = 0;
    for (; w.current(); w.Next()) {
      w.PrefetchAt(kPrefetchDistance);
      const Piece* p = w.current();
      if (p->owner->attr == kUnchanged && p->owner->kind != SourceKind::kEmpty &&
          !IsNewData(p->owner) && pos != p->source) {
        return true;
      }
      if (IsNewData(p->owner)) {
        new_data += p->length;
        if (new_data > limit) return true;
      }
      pos += p->length;
    }
  }
  return false;
}

void EditBuffer::DiscardPendingLayer() {
  FreeLayer(pending_);
  pending_ready_ = false;
}

void EditBuffer::PreparePendingLayer(bool in_place) {
  DiscardPendingLayer();
  EditRecord* own = NewRecord(SourceKind::kOwn, kUnchanged);
  own->owner_flag = 1;
  try {
    pending_.records.push_back(own);
  } catch (...) {
    FreeRecord(own);
    throw;
  }
  const uint64_t base_size = piece::Sum(base_.root);

  // Appends a piece to the pending layer, joined to the one before when it
  // continues it.
  // Pieces are gathered into a leaf of their own, which joins the layer
  // when it is full (one merge per leaf, not per piece).  A piece that
  // continues the one before makes it longer.
  struct Leaf {
    piece::Node* node = nullptr;
    ~Leaf() { piece::FreeTree(node); }  // left over only when the build failed
  } leaf;
  auto add_leaf = [this, &leaf] {
    if (!leaf.node) return;
    nodes_.Reserve();
    pending_.root = piece::Merge(pending_.root, leaf.node, nodes_);
    leaf.node = nullptr;
  };
  auto append = [&](Piece* p) {
    if (leaf.node) {
      const int last = leaf.node->count - 1;
      Piece* q = leaf.node->piece(last);
      if (q->owner == p->owner && !piece::IsRecord(p) && q->source + q->length == p->source) {
        q->length += p->length;
        leaf.node->sums[last] += p->length;
        leaf.node->total += p->length;
        PoolDelete(p);
        return;
      }
      if (leaf.node->count == piece::kFanout) add_leaf();
    }
    if (!leaf.node) {
      nodes_.Reserve();
      leaf.node = nodes_.New(0);
    }
    const int i = leaf.node->count++;
    leaf.node->items[i] = p;
    leaf.node->sums[i] = p->length;
    leaf.node->total += p->length;
  };
  // Keeps the old bytes of base range [x, y) that the new content no longer
  // holds: in memory up to 128 KiB, else in a temporary file.
  auto gap = [&](uint64_t x, uint64_t y, uint8_t attr) {
    const uint64_t n = y - x;
    const bool small = n <= kGapMemoryLimit;
    EditRecord* r = NewRecord(small ? SourceKind::kBytes : SourceKind::kForeign, attr);
    r->owner_flag = 1;
    try {
      pending_.records.push_back(r);
    } catch (...) {
      FreeRecord(r);
      throw;
    }
    if (small) {
      SetBytes(r, nullptr, 0, static_cast<uint32_t>(n));
      CheckCancel();
      ReadLayer(base_, x, r->bytes(), nullptr, static_cast<uint32_t>(n), &base_stack_);
    } else {
      std::unique_ptr<Storage> temp = CreateTempStorage();
      Storage* t = temp.get();
      r->data.storage = temp.release();
      constexpr uint32_t kChunk = 4096;
      uint8_t chunk[kChunk];
      for (uint64_t done = 0; done < n;) {
        CheckCancel();
        const uint32_t k = static_cast<uint32_t>(std::min<uint64_t>(kChunk, n - done));
        ReadLayer(base_, x + done, chunk, nullptr, k, &base_stack_);
        t->Append(chunk, k);
        done += k;
        t->set_current_size(done);
      }
    }
    r->start = x;
    r->length = n;
    append(r);
  };

  auto own_piece = [&](uint64_t source, uint64_t length) {
    Piece* q = PoolNew<Piece>();
    q->owner = own;
    q->source = source;
    q->length = length;
    append(q);
  };

  std::vector<piece::Frame> stack, base_walk;
  piece::Walker w(&stack);
  w.SeekFirst(main_.root);
  uint64_t b = 0;      // next base position not yet placed
  uint64_t pos = 0;    // position in the new content
  uint64_t after = 0;  // position just after the last base piece
  for (; w.current(); w.Next()) {
    w.PrefetchAt(kPrefetchDistance);
    const Piece* p = w.current();
    if (p->owner->kind == SourceKind::kBase) {
      const uint64_t s = p->source;
      if (s > b) gap(b, s, pos == after ? kInserted : kOverwritten);
      if (in_place) {
        // A byte the base layer holds as a kept copy reaches its place only
        // when the save writes it: the copy stays, so that a save that fails
        // half-way still leaves a layer that describes every byte.
        piece::Walker bw(&base_walk);
        uint64_t off = bw.Seek(base_.root, s);
        for (uint64_t done = 0; done < p->length && bw.current(); bw.Next()) {
          const Piece* c = bw.current();
          const uint64_t k = std::min(p->length - done, c->length - off);
          if (IsNewData(c->owner)) {
            gap(s + done, s + done + k, kUnchanged);
          } else {
            own_piece(pos + done, k);
          }
          done += k;
          off = 0;
        }
      } else {
        own_piece(pos, p->length);
      }
      b = s + p->length;
      after = pos + p->length;
    }
    pos += p->length;
  }
  if (b < base_size) gap(b, base_size, pos == after ? kInserted : kOverwritten);
  add_leaf();
  pending_ready_ = true;
}

// Every position gets its final byte once, in ascending order, and nothing
// older: new pieces, and the kept copies of bytes that undo brought back
// where an earlier save had overwritten them.  Adjacent ranges are gathered
// into writes of up to 128 KiB.  The size is set afterwards and the data
// flushed to the device last.
void EditBuffer::WriteChangedPieces(Document& document) {
  constexpr uint32_t kChunk = 0x20000;
  constexpr uint64_t kGapFill = 4096;
  ForgetReadAhead();
  struct Forget {
    EditBuffer* b;
    ~Forget() { b->ForgetReadAhead(); }
  } forget{this};
  save_wrote_ = false;
  PoolPtr<uint8_t> buffer(static_cast<uint8_t*>(pool::Allocate(kChunk)));
  const uint64_t total = size();
  uint64_t run_start = 0;
  uint32_t run_length = 0;
  auto flush = [&] {
    if (!run_length) return;
    save_wrote_ = true;
    storage_->WriteChecked(run_start, buffer.get(), run_length);
    if (document.options() & Document::kProgressRead) {
      const uint64_t at = run_start + run_length;
      document.set_progress(total ? static_cast<uint32_t>(std::min<uint64_t>(
                                        100, at / total * 100 + at % total * 100 / total))
                                  : 100);
    }
    run_length = 0;
  };
  // In a file, a short stretch of unchanged bytes between two changes goes
  // into the same write (its own bytes again): one write instead of two,
  // over pages that the system would write anyway.
  const bool fill_gaps = storage_->kind() == StorageKind::kFile && !storage_->HasAttributes();
  auto add = [&](const Piece* p, uint64_t source, uint64_t at, uint64_t n) {
    if (fill_gaps && run_length && at > run_start + run_length &&
        at - (run_start + run_length) <= kGapFill &&
        run_length + (at - (run_start + run_length)) < kChunk) {
      const uint32_t gap = static_cast<uint32_t>(at - (run_start + run_length));
      ReadOwn(run_start + run_length, buffer.get() + run_length, gap);
      run_length += gap;
    }
    while (n) {
      if (run_length && (run_start + run_length != at || run_length == kChunk)) flush();
      if (!run_length) run_start = at;
      const uint32_t k = static_cast<uint32_t>(std::min<uint64_t>(n, kChunk - run_length));
      CheckCancel();
      ReadPiece(p, source, buffer.get() + run_length, nullptr, k);
      run_length += k;
      source += k;
      at += k;
      n -= k;
    }
  };
  std::vector<piece::Frame> stack, base_stack;
  piece::Walker w(&stack);
  w.SeekFirst(main_.root);
  for (uint64_t pos = 0; w.current(); w.Next()) {
    w.PrefetchAt(kPrefetchDistance);
    const Piece* p = w.current();
    if (IsNewData(p->owner)) {
      add(p, p->source, pos, p->length);
    } else if (p->owner->kind == SourceKind::kBase) {
      // Unchanged bytes lie at their own position in place; only the kept
      // copies need writing.
      piece::Walker b(&base_stack);
      uint64_t off = b.Seek(base_.root, p->source);
      for (uint64_t done = 0; done < p->length && b.current(); b.Next()) {
        const Piece* q = b.current();
        const uint64_t k = std::min(p->length - done, q->length - off);
        if (IsNewData(q->owner)) add(q, q->source + off, pos + done, k);
        done += k;
        off = 0;
      }
    }
    pos += p->length;
  }
  flush();
  if (!storage_->IsFixedSize()) {
    save_wrote_ = true;
    storage_->SetSize(total);
  }
  storage_->Sync();
}

// Writes [start, start + count) of the content into target at 0.  Short
// pieces are gathered into writes of 128 KiB; long runs of the storage's own
// bytes (1 MiB and more) go from file to file inside the system when it can
// (no copy through memory).  Writeback starts once per 8 MiB written, so the
// final flush has little left.
void EditBuffer::CopyToFile(Document& document, uint64_t start, uint64_t count, Storage& target) {
  constexpr uint32_t kChunk = 0x20000;
  constexpr uint64_t kRangeChunk = uint64_t{8} << 20;
  constexpr uint64_t kDirectMinimum = uint64_t{1} << 20;
  constexpr uint64_t kWritebackStep = uint64_t{8} << 20;
  PoolPtr<uint8_t> buffer(static_cast<uint8_t*>(pool::Allocate(kChunk)));
  bool range_copy = storage_->kind() == StorageKind::kFile && target.kind() == StorageKind::kFile &&
                    storage_->native_handle() >= 0 && target.native_handle() >= 0 &&
                    !storage_->HasAttributes();
  const int target_fd = target.native_handle();
  uint64_t out = 0;           // bytes placed (written or gathered)
  uint32_t gathered = 0;      // bytes in the buffer, ending at out
  uint64_t written_back = 0;  // writeback started up to here
  auto progress = [&] {
    if (document.options() & Document::kProgressRead) {
      document.set_progress(count ? static_cast<uint32_t>(std::min<uint64_t>(
                                        100, out / count * 100 + out % count * 100 / count))
                                  : 100);
    }
  };
  auto writeback = [&](bool all) {
    if (target_fd < 0) return;
    const uint64_t upto = out - gathered;
    if (upto > written_back && (all || upto - written_back >= kWritebackStep)) {
      platform::StartWriteback(target_fd, written_back, upto - written_back);
      written_back = upto;
    }
  };
  auto flush = [&] {
    if (!gathered) return;
    target.WriteChecked(out - gathered, buffer.get(), gathered);
    gathered = 0;
    writeback(false);
    progress();
  };
  // Gathers n bytes of piece p from source offset src.
  auto gather = [&](const Piece* p, uint64_t src, uint64_t n) {
    while (n) {
      CheckCancel();
      const uint32_t k = static_cast<uint32_t>(std::min<uint64_t>(n, kChunk - gathered));
      ReadPiece(p, src, buffer.get() + gathered, nullptr, k);
      gathered += k;
      out += k;
      src += k;
      n -= k;
      if (gathered == kChunk) flush();
    }
  };
  // Copies a long run of the storage's own bytes inside the system; false
  // when the system cannot (nothing was copied then).
  auto direct = [&](const Piece* p, uint64_t src, uint64_t n) {
    flush();
    if (n >= RunCopy::kMinimum) {
      std::vector<PoolPtr<uint8_t>> buffers = RunCopyBuffers();
      if (!buffers.empty()) {
        CheckCancel();
        RunCopy run(storage_->native_handle(), src, target_fd, out, n);
        run.Run(buffers, [&](uint64_t done) {
          if (document.options() & Document::kProgressRead) {
            const uint64_t at = out + done;
            document.set_progress(static_cast<uint32_t>(
                std::min<uint64_t>(100, at / count * 100 + at % count * 100 / count)));
          }
        });
        switch (run.stop()) {
          case RunCopy::Stop::kNone:
            break;
          case RunCopy::Stop::kCancelled:
            Raise("Cancelled by user.");
          case RunCopy::Stop::kReadFailed:
            RaiseSystemError("Read error", storage_->name(), platform::ErrorText(run.error()));
            Raise("Read error");
          case RunCopy::Stop::kWriteFailed:
            RaiseSystemError("Write error", target.name(), platform::ErrorText(run.error()));
            Raise("Write error");
        }
        out += n;
        written_back = out;  // the blocks started their own writeback
        progress();
        return true;
      }
    }
    for (uint64_t done = 0; done < n;) {
      CheckCancel();
      const uint64_t k = std::min(kRangeChunk, n - done);
      int error = 0;
      const platform::RangeCopy r =
          platform::CopyFileRange(storage_->native_handle(), src + done, target_fd, out, k, &error);
      if (r == platform::RangeCopy::kUnsupported) {
        range_copy = false;
        if (done == 0) return false;
        gather(p, src + done, n - done);
        return true;
      }
      if (r == platform::RangeCopy::kFailed) {
        RaiseSystemError("Write error", target.name(), platform::ErrorText(error));
        Raise("Write error");
      }
      done += k;
      out += k;
      writeback(false);
      progress();
    }
    return true;
  };
  // Places n bytes of piece p (of either layer) from source offset src.
  std::vector<piece::Frame> base_walk;
  auto place = [&](const Piece* p, uint64_t src, uint64_t n) {
    if (p->owner->kind == SourceKind::kOwn && range_copy && n >= kDirectMinimum &&
        direct(p, src, n)) {
      return;
    }
    gather(p, src, n);
  };
  std::vector<piece::Frame> stack;
  piece::Walker w(&stack);
  uint64_t off = w.Seek(main_.root, start);
  // A base layer of one piece (nothing saved through a new file yet) needs
  // no walk.
  const Piece* single_base = base_.root && base_.root->height == 0 && base_.root->count == 1
                                 ? base_.root->piece(0)
                                 : nullptr;
  for (uint64_t left = count; left && w.current(); w.Next()) {
    w.PrefetchAt(kPrefetchDistance);  // the pieces lie apart in memory
    const Piece* p = w.current();
    const uint64_t k = std::min(left, p->length - off);
    if (p->owner->kind == SourceKind::kBase && single_base) {
      place(single_base, single_base->source + p->source + off, k);
    } else if (p->owner->kind == SourceKind::kBase) {
      piece::Walker b(&base_walk);
      uint64_t boff = b.Seek(base_.root, p->source + off);
      for (uint64_t done = 0; done < k && b.current(); b.Next()) {
        const Piece* q = b.current();
        const uint64_t m = std::min(k - done, q->length - boff);
        place(q, q->source + boff, m);
        done += m;
        boff = 0;
      }
    } else {
      place(p, p->source + off, k);
    }
    left -= k;
    off = 0;
  }
  flush();
  writeback(true);
  if (out != count)
    Raise("Read beyond file range: pos = %I64d, size = %d, filesize = %I64d",
          static_cast<long long>(start + out), static_cast<int>(count - out),
          static_cast<long long>(size()));
  target.set_current_size(count);
}

void EditBuffer::CommitPendingLayer(bool saved) {
  EndRun();
  if (pending_ready_) {
    std::swap(base_, pending_);
    FreeLayer(pending_);
    pending_ready_ = false;
  }
  if (saved) edit_counter_ = 0;
}

// ---------------------------------------------------------------------------
// The steps

namespace {

void RunStep(const SaveStepRunner& runner, const std::function<void()>& step) {
  if (runner) {
    runner(step);
  } else {
    step();
  }
}

Document& RootOf(Document& d) {
  return d.parent() ? *d.parent() : d;
}

void EmptyAllCaches(Document& d) {
  Document& root = RootOf(d);
  root.EmptyCache();
  if (root.copy()) root.copy()->EmptyCache();
}

}  // namespace

std::string TemporarySaveName(const std::string& path) {
  for (int n = 0;; ++n) {
    std::string name = Format("%s.tmp%d", path.c_str(), n);
    if (!platform::NameExists(name)) return name;
  }
}

bool NeedsRewrite(Document& document, uint64_t limit) {
  EditBuffer* b = GetEditBuffer(document);
  if (!b) return false;
  auto lock = document.Lock();
  return b->NeedsRewrite(limit);
}

void PrepareSave(Document& document, bool in_place) {
  EditBuffer& b = EditBufferOf(document);
  auto lock = document.Lock();
  try {
    b.PreparePendingLayer(in_place);
  } catch (...) {
    b.DiscardPendingLayer();
    throw;
  }
}

void WriteInPlace(Document& document) {
  auto lock = document.Lock();
  EditBuffer* b = GetEditBuffer(document);
  if (!b) {
    document.Flush();
    return;
  }
  try {
    b->WriteChangedPieces(document);
    // A file that lost its name while it was written holds the bytes where
    // no one finds them.
    const int fd = document.storage().native_handle();
    if (document.storage().kind() == StorageKind::kFile && fd >= 0 && platform::IsUnlinked(fd)) {
      RaiseSystemError("Write error", document.storage().name(),
                       platform::ErrorText(platform::ErrorCode(platform::ErrorKind::kNoEntry)));
    }
  } catch (...) {
    // Part of the storage may hold new bytes now, so the old base layer no
    // longer describes it; the pending layer does (it kept a copy of every
    // byte about to be overwritten).  The document stays modified, and no
    // state matches the storage any more once a write reached it.
    b->CommitPendingLayer(/*saved=*/false);
    if (b->save_wrote()) b->LoseSavePoint();
    // What the file is now comes from this save, not from another program.
    if (b->save_wrote()) document.storage().RecordStamp();
    EmptyAllCaches(document);
    throw;
  }
}

namespace {

// Writes [start, start + count) of the content into the new file target and
// flushes it to the device; a failure removes the file and raises.
std::unique_ptr<Storage> WriteWholeTo(Document& document, std::unique_ptr<Storage> target,
                                      uint64_t start, uint64_t count) {
  const std::string path = target->name();
  try {
    target->SetSize(count);
    if (CancelRequest().IsSet()) Raise("Cancelled by user.");
    if (EditBuffer* b = GetEditBuffer(document)) {
      auto lock = document.Lock();
      b->CopyToFile(document, start, count, *target);
    } else {
      document.CopyToStorage(start, count, *target);
    }
    int error = 0;
    if (target->native_handle() >= 0 && !platform::FlushFile(target->native_handle(), &error)) {
      RaiseSystemError("Write error", path, platform::ErrorText(error));
      Raise("Write error");
    }
  } catch (...) {
    target.reset();
    platform::RemoveFile(path);
    throw;
  }
  return target;
}

// Copies the finished file source into the existing file target in place,
// so that the file keeps its identity and every name it has.
void CopyInto(Storage& source, const std::string& target) {
  std::unique_ptr<Storage> out = OpenFileStorage(target, true);
  if (out->IsReadOnly()) {
    RaiseSystemError("Open failed", target,
                     platform::ErrorText(platform::ErrorCode(platform::ErrorKind::kAccess)));
  }
  constexpr uint32_t kChunk = 0x100000;
  PoolPtr<uint8_t> buffer(static_cast<uint8_t*>(pool::Allocate(kChunk)));
  const uint64_t size = source.current_size();
  for (uint64_t done = 0; done < size;) {
    const uint32_t k = static_cast<uint32_t>(std::min<uint64_t>(kChunk, size - done));
    source.ReadChecked(done, buffer.get(), k);
    out->WriteChecked(done, buffer.get(), k);
    done += k;
  }
  out->SetSize(size);
  out->Sync();
}

// Puts the finished temporary file in place of the file at target (links
// resolved): renamed over it, with its owner, mode, extended attributes and
// ACLs; or, when the file has more than one name, copied into it.  Answers
// the storage that now holds the content under name.
std::unique_ptr<Storage> PutInPlace(std::unique_ptr<Storage> temp, const std::string& target,
                                    const std::string& name, int metadata_from) {
  if (platform::LinkCount(target) > 1) {
    const std::string temp_name = temp->name();
    try {
      CopyInto(*temp, target);
    } catch (...) {
      temp.reset();
      platform::RemoveFile(temp_name);
      throw;
    }
    temp.reset();
    platform::RemoveFile(temp_name);
    return OpenFileStorage(name, true);
  }
  int error = 0;
  const bool ok = (platform::PathExists(target) || metadata_from < 0 ||
                   platform::CopyFileMetadata(platform::DescriptorPath(metadata_from),
                                              temp->native_handle(), &error)) &&
                  platform::ReplaceFileAtomically(temp->name(), target, &error);
  if (!ok) {
    platform::RemoveFile(temp->name());
    RaiseSystemError("Replace failed", name, platform::ErrorText(error));
    Raise("Replace failed");
  }
  temp->set_name(name);
  return temp;
}

}  // namespace

std::unique_ptr<Storage> WriteWholeToNewFile(Document& document, const std::string& path,
                                             uint64_t start, uint64_t count) {
  return WriteWholeTo(document, CreateFileStorage(path), start, count);
}

void SwapStorage(Document& document, std::unique_ptr<Storage> storage, bool replace_file) {
  Document& root = RootOf(document);
  auto lock = root.Lock();
  if (replace_file) {
    const std::string name = root.storage().name();
    const std::string target = platform::ResolvePath(name);
    if (platform::LinkCount(target) > 1) {
      try {
        CopyInto(*storage, target);
      } catch (...) {
        // The file is part written now, and the finished copy beside it
        // holds the whole content: the document goes on with that copy.
        if (EditBuffer* b = GetEditBuffer(root)) {
          b->CommitPendingLayer(/*saved=*/false);
          b->LoseSavePoint();
        }
        storage->RecordStamp();
        root.ReplaceStorage(std::move(storage));
        EmptyAllCaches(root);
        throw;
      }
      platform::RemoveFile(storage->name());
      storage.reset();
      storage = OpenFileStorage(name, true);
    } else {
      storage = PutInPlace(std::move(storage), target, name, root.storage().native_handle());
    }
  }
  storage->RecordStamp();
  std::unique_ptr<Storage> old = root.ReplaceStorage(std::move(storage));
  // The replaced file has no name any more: its last close frees all its
  // pages and blocks, which takes long for a big file and need not be waited
  // for.
  if (replace_file && old->kind() == StorageKind::kFile && old->native_handle() >= 0)
    platform::CloseInBackground(old->native_handle());
  old.reset();
}

void FinishSave(Document& document) {
  Document& root = RootOf(document);
  auto lock = root.Lock();
  if (EditBuffer* b = GetEditBuffer(root)) b->CommitPendingLayer();
  root.Flush();
  if (root.copy()) root.copy()->Flush();
  root.storage().RecordStamp();
  EmptyAllCaches(root);
}

ExternalChange CheckExternalChange(Document& document) {
  if (document.IsUntitled()) return ExternalChange::kNone;
  return RootOf(document).storage().CheckExternalChange();
}

void AcceptExternalChange(Document& document) {
  RootOf(document).storage().AcceptExternalChange();
}

// ---------------------------------------------------------------------------
// The commands

namespace {

// A file that another program changed is not written over unawares.
void CheckUnchangedOutside(Storage& storage, ExternalChange change) {
  if (change == ExternalChange::kNone || storage.external_change_accepted()) return;
  static constexpr const char* kWhat[] = {"", "changed", "replaced", "deleted"};
  Raise("%s was %s by another program since it was opened or saved.", storage.name().c_str(),
        kWhat[static_cast<int>(change)]);
}

// Writes the whole content to a temporary file beside the document's own
// file (its links resolved), which then takes the file's place.
void Rewrite(Document& document, const SaveStepRunner& runner) {
  const std::string target = platform::ResolvePath(RootOf(document).storage().name());
  platform::RemoveStaleTemporaries(target);
  std::unique_ptr<Storage> storage;
  RunStep(runner, [&] {
    storage = WriteWholeTo(document, CreateSaveTemporaryStorage(target), 0, document.GetSize());
  });
  SwapStorage(document, std::move(storage), true);
}

void Prepare(Document& document, const SaveStepRunner& runner, bool in_place = false) {
  EndTypingRun(document);
  if (GetEditBuffer(document)) RunStep(runner, [&] { PrepareSave(document, in_place); });
}

// Any failure after PrepareSave: the pending layer goes, nothing else changed.
template <class Fn>
void DiscardOnFailure(Document& document, Fn&& fn) {
  try {
    fn();
  } catch (...) {
    if (EditBuffer* b = GetEditBuffer(document)) {
      auto lock = document.Lock();
      b->DiscardPendingLayer();
    }
    throw;
  }
}

std::unique_ptr<Storage> WriteToPath(Document& document, const std::string& path, bool keep,
                                     const SaveStepRunner& runner);

}  // namespace

void Save(Document& document, const std::string& path, const SaveStepRunner& runner) {
  EndTypingRun(document);
  Storage& storage = RootOf(document).storage();
  const ExternalChange change = CheckExternalChange(document);
  CheckUnchangedOutside(storage, change);
  // A file whose name leads elsewhere now is written under its name again,
  // never into the file that lost it.  Fixed-size storages (disks, process
  // memory) are always written in place: no file can be made beside a
  // device or a process.
  const bool moved = change == ExternalChange::kReplaced || change == ExternalChange::kRemoved;
  const bool in_place = !document.IsUntitled() && !moved &&
                        (document.IsFixedSize() || !NeedsRewrite(document, kInPlaceLimit));
  Prepare(document, runner, in_place);
  DiscardOnFailure(document, [&] {
    if (document.IsUntitled()) {
      // The chosen file may exist: it is replaced only once the new one is
      // complete.
      SwapStorage(document, WriteToPath(document, path, true, runner), false);
    } else if (in_place) {
      RunStep(runner, [&] { WriteInPlace(document); });
    } else {
      Rewrite(document, runner);
    }
  });
  FinishSave(document);
}

namespace {

// Writes the whole content to a file at path.  A new file is made
// exclusively; when a file is there already the content goes to a
// temporary file beside it first, which then takes its place, so that a
// failed write never costs the existing file.  keep: the storage of the
// written file is handed back for the document.
std::unique_ptr<Storage> WriteToPath(Document& document, const std::string& path, bool keep,
                                     const SaveStepRunner& runner) {
  const std::string target = platform::ResolvePath(path);
  std::unique_ptr<Storage> storage;
  if (!platform::PathExists(target)) {
    RunStep(runner, [&] {
      storage = WriteWholeTo(document, CreateNewFileStorage(target), 0, document.GetSize());
    });
    storage->set_name(path);
    return keep ? std::move(storage) : nullptr;
  }
  platform::RemoveStaleTemporaries(target);
  RunStep(runner, [&] {
    storage = WriteWholeTo(document, CreateSaveTemporaryStorage(target), 0, document.GetSize());
  });
  storage = PutInPlace(std::move(storage), target, path, -1);
  return keep ? std::move(storage) : nullptr;
}

}  // namespace

void SaveAs(Document& document, const std::string& path, const SaveStepRunner& runner) {
  if (!document.IsUntitled() && platform::SameFile(path, document.storage().name())) {
    // The document's own file: a plain save (in place, or through a
    // temporary file that replaces it).
    Save(document, document.storage().name(), runner);
    return;
  }
  Prepare(document, runner);
  DiscardOnFailure(
      document, [&] { SwapStorage(document, WriteToPath(document, path, true, runner), false); });
  FinishSave(document);
}

void SaveCopy(Document& document, const std::string& path, const SaveStepRunner& runner) {
  if (!document.IsUntitled() && platform::SameFile(path, document.storage().name())) {
    // A copy that replaced the document's own file would leave the document
    // on a file without a name, where later saves in place would be lost: the
    // copy onto its own file is a plain save.
    Save(document, document.storage().name(), runner);
    return;
  }
  // The document keeps its own storage.
  WriteToPath(document, path, false, runner);
}

bool SaveDocument(Document& document, const std::string& path, SaveMode mode, std::string* message,
                  const SaveStepRunner& runner) {
  EndTypingRun(document);
  DocumentRef copy = document.MakeWorkingCopy();
  const uint8_t options = copy->options();
  copy->set_options(options | Document::kProgressRead);
  CancelRequest().Clear();
  const bool ok = Guard(
      [&] {
        switch (mode) {
          case SaveMode::kSave:
            Save(*copy, path, runner);
            break;
          case SaveMode::kSaveAs:
            SaveAs(*copy, path, runner);
            break;
          case SaveMode::kSaveCopy:
            SaveCopy(*copy, path, runner);
            break;
        }
      },
      message);
  copy->set_options(options);
  CancelRequest().Clear();
  copy.Reset();
  return ok;
}

}  // namespace bl
