// Documents: one per open object.  A Document joins a Storage with an
// optional edit layer (the EditBuffer), a cache of 8 pages through which
// views, tools and scripts read, a lock, and the reference counting and
// working copies through which background work shares it.  Every read of
// content returns the data bytes and, beside them, one attribute byte per
// data byte.
//
// Messages: "IO has a copy", "Cancelled by user.",
// "Write beyond file range, pos = %I64d, filesize = %I64d",
// "The file is readonly."; the storage's own messages pass through.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "base/cancel.h"
#include "base/pool.h"
#include "bytestore/storage.h"

namespace bl {

class Document;

// The edit buffer seen from the document (bytestore/edit_buffer.h), so that
// the store and the edit buffer can be built apart.
class EditLayer {
 public:
  virtual ~EditLayer() = default;
  // Fills count data bytes and, when attrs is not null, count attribute bytes.
  virtual void ReadContent(uint64_t position, uint8_t* data, uint8_t* attrs, uint32_t count) = 0;
  // A save swapped the storage.
  virtual void SetStorage(Storage* storage) = 0;
};

// An object that other subsystems attach to a document (the hex view's
// highlight specifications and the like): reference-counted, freed at 0.
class Attachment {
 public:
  virtual ~Attachment() = default;
  void AddRef() { count_.fetch_add(1, std::memory_order_relaxed); }
  void Release() {
    if (count_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
  }
  uint32_t ref_count() const { return count_.load(); }

 private:
  std::atomic<uint32_t> count_{1};
};

// One cached page: the 4096-byte-aligned range starting at key.
struct Page {
  static constexpr uint64_t kEmpty = ~uint64_t{0};
  uint64_t key = kEmpty;
  uint64_t key_bits = kEmpty;
  uint16_t valid = 0;  // bytes of data in the page; < 4096 only at the end
  bool dirty = false;
  uint8_t* data = nullptr;   // 4096 data bytes, followed directly by
  uint8_t* attrs = nullptr;  // 4096 attribute bytes
  Page* newer = nullptr;     // most-recently-used list
  Page* older = nullptr;
  Page* chain = nullptr;  // hash chain
};

// At most 8 pages, chained most recently used first and in 16 hash chains
// chosen by bits 12..15 of the key.
class PageCache {
 public:
  static constexpr uint32_t kPageCount = 8;
  static constexpr uint32_t kPageSize = 4096;
  static constexpr uint32_t kChainCount = 16;

  PageCache();
  ~PageCache();
  PageCache(const PageCache&) = delete;
  PageCache& operator=(const PageCache&) = delete;

  static uint64_t KeyOf(uint64_t position) { return position & ~uint64_t{kPageSize - 1}; }
  static uint32_t ChainOf(uint64_t key) { return static_cast<uint32_t>((key >> 12) & 15); }

  // The cached page with this key, or null.  Does not change the order.
  Page* Find(uint64_t key) const;
  // The most recently used page (tried first by lookups), or null.
  Page* most_recent() const { return newest_ && newest_->key != Page::kEmpty ? newest_ : nullptr; }
  // Moves a page to the front of the most-recently-used list.
  void Touch(Page* page);
  // A free page, or the least recently used one; the caller flushes it first
  // when it is dirty.  The page is unhooked from its chain.
  Page* Victim();
  // Gives a page (from Victim) a key and hooks it into its chain.
  void Assign(Page* page, uint64_t key);
  // Empties a page: key all-ones, valid count 0, not dirty.
  void Empty(Page* page);
  void EmptyAll();
  bool AnyDirty() const;
  // Every page, in slot order.
  Page* page(uint32_t i) { return &pages_[i]; }

 private:
  void Unchain(Page* page);

  Page pages_[kPageCount];
  Page* chains_[kChainCount] = {};
  Page* newest_ = nullptr;
  Page* oldest_ = nullptr;
  uint8_t* block_ = nullptr;  // all page areas in one pool block
};

// A page returned by PageAt: pointers at the position inside the cached page
// and the count of valid bytes from there to the end of the page's data.
// The attribute bytes may be changed by the caller (the hex view adds its
// own bits).
struct PageSpan {
  uint8_t* data = nullptr;
  uint8_t* attrs = nullptr;
  uint32_t valid = 0;
};

// Owning handle to a document reference; releases it when it goes away.
class DocumentRef {
 public:
  DocumentRef() = default;
  explicit DocumentRef(Document* document) : document_(document) {}  // adopts a reference
  ~DocumentRef();
  DocumentRef(DocumentRef&& other) noexcept : document_(other.document_) {
    other.document_ = nullptr;
  }
  DocumentRef& operator=(DocumentRef&& other) noexcept;
  DocumentRef(const DocumentRef& other);
  DocumentRef& operator=(const DocumentRef& other);

  Document* get() const { return document_; }
  Document* operator->() const { return document_; }
  Document& operator*() const { return *document_; }
  explicit operator bool() const { return document_ != nullptr; }
  // Gives up the reference without releasing it.
  Document* Detach() {
    Document* d = document_;
    document_ = nullptr;
    return d;
  }
  // Releases the reference now; raises what Release raises ("IO has a copy"),
  // and then keeps the reference.  Answers what Release answers.
  bool Reset();

 private:
  Document* document_ = nullptr;
};

class Document {
 public:
  // options()
  static constexpr uint8_t kProgressRead = 1;   // report progress while reading
  static constexpr uint8_t kProgressWrite = 2;  // report progress while writing directly
  static constexpr uint32_t kAttachmentSlots = 5;
  static constexpr uint32_t kStagingSize = 512;

  Document(const Document&) = delete;
  Document& operator=(const Document&) = delete;

  // --- lifetime
  void AddRef() { ref_count_.fetch_add(1, std::memory_order_relaxed); }
  // Subtracts 1; at 0 ends the comparison the document takes part in,
  // flushes dirty pages and frees the document.  A document whose working
  // copy is still alive raises "IO has a copy" and stays as it was.  A
  // working copy hands its changed attachments to its parent and answers
  // true when it did.
  bool Release();
  uint32_t ref_count() const { return ref_count_.load(); }

  // --- the lock, shared with the working copy; every read of content holds it
  std::unique_lock<std::recursive_mutex> Lock() const {
    return std::unique_lock<std::recursive_mutex>(*lock_);
  }
  std::recursive_mutex& mutex() const { return *lock_; }

  // --- storage and state
  Storage& storage() const { return *storage_; }
  uint64_t GetSize() const { return storage_->current_size(); }
  bool IsReadOnly() const { return edit_layer() == nullptr; }
  bool IsFixedSize() const { return storage_->IsFixedSize(); }
  bool IsUntitled() const { return storage_->kind() == StorageKind::kUntitled; }
  bool IsNull() const { return storage_->kind() == StorageKind::kNull; }
  // Points the document, its copy and its parent at a new storage (and the
  // edit layer through SetStorage), empties their caches and hands back the
  // old storage.
  std::unique_ptr<Storage> ReplaceStorage(std::unique_ptr<Storage> storage);

  // --- the edit layer (the EditBuffer); null for a read-only document
  void SetEditLayer(std::unique_ptr<EditLayer> layer);
  EditLayer* edit_layer() const;

  // --- reading
  // Fills count data bytes and, when attrs is not null, count attribute
  // bytes.  Raises "Cancelled by user." when the cancel request is set.
  void Read(uint64_t position, void* data, uint8_t* attrs, uint32_t count);
  // The cached page holding position, loading it when needed.
  PageSpan PageAt(uint64_t position);
  // Empties the cached pages overlapping [start, end).
  void InvalidateRange(uint64_t start, uint64_t end);
  // Empties the cached pages at or after start rounded down to a page.
  void InvalidateFrom(uint64_t start);
  void EmptyCache();
  PageCache& cache() { return cache_; }

  // --- the in-memory tail: bytes past the storage's current size that pages
  // take when they load (the data cursor's appended bytes)
  const uint8_t* tail_data() const { return tail_.data(); }
  uint32_t tail_length() const { return static_cast<uint32_t>(tail_.size()); }
  // Whether a tail was given (even one of no bytes): reads past the data of
  // the null document then hear the range message instead of "No file to
  // read.".
  bool has_tail() const { return has_tail_; }
  // Sets the tail to length bytes (zeros when bytes is null) and empties the
  // pages that it can affect.
  void SetTailBlock(const void* bytes, uint32_t length);
  // Drops the tail altogether.
  void ClearTail() {
    SetTailBlock(nullptr, 0);
    has_tail_ = false;
  }
  // The 256 + 256-byte area for reads that cross a page.
  uint8_t* staging() { return staging_; }

  // --- direct writes (documents without an edit layer)
  void WriteDirect(uint64_t position, const void* data, uint32_t length);
  void FillDirect(uint64_t position, uint8_t value, uint64_t count);
  // Writes every dirty page to the storage in ascending position order.
  void Flush();
  bool dirty() const { return dirty_; }

  // Reads [position, position + count) in chunks of 131072 bytes and appends
  // each to the target, growing the target's current size.
  void CopyToStorage(uint64_t position, uint64_t count, Storage& target);

  // --- options and progress
  uint8_t options() const { return options_; }
  void set_options(uint8_t options) { options_ = options; }
  uint32_t progress() const { return progress_.load(std::memory_order_relaxed); }
  void set_progress(uint32_t percent) { progress_.store(percent, std::memory_order_relaxed); }
  uint64_t expected_total() const { return expected_total_; }
  void set_expected_total(uint64_t total) { expected_total_ = total; }

  // --- attachments: five slots of reference-counted objects
  Attachment* attachment(uint32_t slot) const { return attachments_[slot]; }
  // Holds a new reference to the object (null empties the slot) and drops the old one.
  void SetAttachment(uint32_t slot, Attachment* object);

  // --- working copies
  // The document's working copy (made when there is none), with one more
  // reference; a copy answers itself.
  DocumentRef MakeWorkingCopy();
  Document* copy() const { return copy_; }
  Document* parent() const { return parent_; }
  bool IsWorkingCopy() const { return parent_ != nullptr; }

  // --- the comparison partner, linked both ways
  Document* partner() const;
  // Links two documents; end_listener is told when the comparison ends
  // (Release of either, or EndComparison).
  static void LinkPartners(Document& a, Document& b, std::function<void()> end_listener);
  void EndComparison();

  // --- the changed-range listener: told about attribute changes without a
  // change of data; an empty range (start == end) means everything
  using RangeListener = std::function<void(uint64_t start, uint64_t end)>;
  void SetChangedRangeListener(RangeListener listener);
  void NotifyChangedRange(uint64_t start, uint64_t end);

 private:
  friend DocumentRef CreateDocument(std::unique_ptr<Storage> storage);

  Document();
  ~Document();

  Page* LoadPage(uint64_t key);
  Page* FindPage(uint64_t key);
  Page* TakePage();
  void ReadUnlocked(uint64_t position, void* data, uint8_t* attrs, uint32_t count);
  template <class Fill>
  void DirectRange(uint64_t position, uint64_t length, Fill fill);
  Document* Root() { return parent_ ? parent_ : this; }
  const Document* Root() const { return parent_ ? parent_ : this; }
  void Destroy();

  std::atomic<uint32_t> ref_count_{1};
  std::atomic<uint32_t> progress_{0};
  uint8_t options_ = 0;
  bool dirty_ = false;
  std::shared_ptr<std::recursive_mutex> lock_;
  std::unique_ptr<Storage> own_storage_;  // null in a working copy
  Storage* storage_ = nullptr;
  std::unique_ptr<EditLayer> own_layer_;  // null in a working copy
  uint64_t expected_total_ = 0;
  Attachment* attachments_[kAttachmentSlots] = {};
  Document* copy_ = nullptr;
  Document* parent_ = nullptr;
  Document* partner_ = nullptr;  // kept by the document, not by its copy
  std::function<void()> partner_end_;
  RangeListener changed_listener_;
  PageCache cache_;
  std::vector<uint8_t, PoolAllocator<uint8_t>> tail_;
  bool has_tail_ = false;
  uint8_t staging_[kStagingSize] = {};
};

// A new document with one reference, no edit layer and an empty cache.
DocumentRef CreateDocument(std::unique_ptr<Storage> storage);
// A document over the null storage.
DocumentRef CreateNullDocument();

}  // namespace bl
