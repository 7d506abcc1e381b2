// Documents, the page cache, direct writes and working copies.
#include "bytestore/document.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "base/error.h"
#include "base/trace.h"

namespace bl {

// ---------------------------------------------------------------------------
// PageCache

PageCache::PageCache() {
  block_ = static_cast<uint8_t*>(pool::Allocate(size_t{kPageCount} * 2 * kPageSize));
  for (uint32_t i = 0; i < kPageCount; ++i) {
    Page& page = pages_[i];
    page.data = block_ + size_t{i} * 2 * kPageSize;
    page.attrs = page.data + kPageSize;
    page.older = i + 1 < kPageCount ? &pages_[i + 1] : nullptr;
    page.newer = i > 0 ? &pages_[i - 1] : nullptr;
  }
  newest_ = &pages_[0];
  oldest_ = &pages_[kPageCount - 1];
}

PageCache::~PageCache() {
  pool::Free(block_);
}

Page* PageCache::Find(uint64_t key) const {
  for (Page* page = chains_[ChainOf(key)]; page; page = page->chain) {
    if (page->key == key) return page;
  }
  return nullptr;
}

void PageCache::Touch(Page* page) {
  if (page == newest_) return;
  // Unlink, then put in front.
  if (page->newer) page->newer->older = page->older;
  if (page->older) page->older->newer = page->newer;
  if (oldest_ == page) oldest_ = page->newer;
  page->newer = nullptr;
  page->older = newest_;
  newest_->newer = page;
  newest_ = page;
}

Page* PageCache::Victim() {
  return oldest_;
}

void PageCache::Unchain(Page* page) {
  if (page->key == Page::kEmpty) return;
  Page** link = &chains_[ChainOf(page->key)];
  while (*link && *link != page) link = &(*link)->chain;
  if (*link) *link = page->chain;
  page->chain = nullptr;
}

void PageCache::Assign(Page* page, uint64_t key) {
  Unchain(page);
  page->key = key;
  page->key_bits = key << 3;
  page->chain = chains_[ChainOf(key)];
  chains_[ChainOf(key)] = page;
}

void PageCache::Empty(Page* page) {
  Unchain(page);
  page->key = Page::kEmpty;
  page->key_bits = Page::kEmpty;
  page->valid = 0;
  page->dirty = false;
  // An empty page is the first to be taken again.
  if (page != oldest_) {
    if (page->newer) page->newer->older = page->older;
    if (page->older) page->older->newer = page->newer;
    if (newest_ == page) newest_ = page->older;
    page->older = nullptr;
    page->newer = oldest_;
    oldest_->older = page;
    oldest_ = page;
  }
}

void PageCache::EmptyAll() {
  for (Page& page : pages_) {
    if (page.key != Page::kEmpty) Empty(&page);
  }
}

bool PageCache::AnyDirty() const {
  for (const Page& page : pages_) {
    if (page.dirty) return true;
  }
  return false;
}

// ---------------------------------------------------------------------------
// DocumentRef

DocumentRef::~DocumentRef() {
  if (!document_) return;
  std::string message;
  if (!Guard([&] { document_->Release(); }, &message)) {
    Trace("document release: %s\n", message.c_str());
  }
}

DocumentRef& DocumentRef::operator=(DocumentRef&& other) noexcept {
  if (this != &other) {
    DocumentRef old(std::move(*this));
    document_ = other.document_;
    other.document_ = nullptr;
  }
  return *this;
}

DocumentRef::DocumentRef(const DocumentRef& other) : document_(other.document_) {
  if (document_) document_->AddRef();
}

DocumentRef& DocumentRef::operator=(const DocumentRef& other) {
  if (this != &other) {
    DocumentRef copy(other);
    *this = std::move(copy);
  }
  return *this;
}

bool DocumentRef::Reset() {
  if (!document_) return false;
  bool changed = document_->Release();
  document_ = nullptr;
  return changed;
}

// ---------------------------------------------------------------------------
// Document lifetime

Document::Document() = default;

Document::~Document() {
  for (Attachment*& object : attachments_) {
    if (object) object->Release();
    object = nullptr;
  }
}

DocumentRef CreateDocument(std::unique_ptr<Storage> storage) {
  void* memory = pool::Allocate(sizeof(Document));
  Document* document;
  try {
    document = new (memory) Document();
  } catch (...) {
    pool::Free(memory);
    throw;
  }
  document->lock_ = std::make_shared<std::recursive_mutex>();
  document->storage_ = storage.get();
  document->own_storage_ = std::move(storage);
  return DocumentRef(document);
}

DocumentRef CreateNullDocument() {
  return CreateDocument(CreateNullStorage());
}

void Document::Destroy() {
  this->~Document();
  pool::Free(this);
}

bool Document::Release() {
  if (ref_count_.fetch_sub(1, std::memory_order_acq_rel) != 1) return false;
  if (!parent_ && copy_) {
    ref_count_.store(1);
    Raise("IO has a copy");
  }
  if (!parent_) EndComparison();
  try {
    auto lock = Lock();
    Flush();
  } catch (...) {
    ref_count_.store(1);  // the dirty pages stay; the caller hears why
    throw;
  }
  bool changed = false;
  if (Document* parent = parent_) {
    auto lock = Lock();
    parent->copy_ = nullptr;
    parent_ = nullptr;
    for (uint32_t i = 0; i < kAttachmentSlots; ++i) {
      if (attachments_[i] != parent->attachments_[i]) {
        parent->SetAttachment(i, attachments_[i]);
        changed = true;
      }
    }
    // The copy may have written through the shared storage.
    std::string message;
    if (!Guard([&] { parent->Flush(); }, &message)) {
      Trace("working copy release: %s\n", message.c_str());
    }
    parent->EmptyCache();
  }
  Destroy();
  return changed;
}

std::unique_ptr<Storage> Document::ReplaceStorage(std::unique_ptr<Storage> storage) {
  Document* root = Root();
  auto lock = Lock();
  std::unique_ptr<Storage> old = std::move(root->own_storage_);
  root->own_storage_ = std::move(storage);
  root->storage_ = root->own_storage_.get();
  root->cache_.EmptyAll();
  if (root->copy_) {
    root->copy_->storage_ = root->storage_;
    root->copy_->cache_.EmptyAll();
  }
  if (root->own_layer_) root->own_layer_->SetStorage(root->storage_);
  return old;
}

void Document::SetEditLayer(std::unique_ptr<EditLayer> layer) {
  Document* root = Root();
  auto lock = Lock();
  root->own_layer_ = std::move(layer);
  root->cache_.EmptyAll();
  if (root->copy_) root->copy_->cache_.EmptyAll();
}

EditLayer* Document::edit_layer() const {
  return Root()->own_layer_.get();
}

// ---------------------------------------------------------------------------
// Reading

void Document::ReadUnlocked(uint64_t position, void* data, uint8_t* attrs, uint32_t count) {
  if (count == 0) return;
  if (EditLayer* layer = edit_layer()) {
    layer->ReadContent(position, static_cast<uint8_t*>(data), attrs, count);
  } else if (storage_->HasAttributes()) {
    if (!storage_->ReadWithAttributes(position, data, attrs, count)) {
      storage_->ReportError("Read error");
    }
  } else {
    if (attrs) std::memset(attrs, 0, count);
    storage_->ReadChecked(position, data, count);
  }
}

void Document::Read(uint64_t position, void* data, uint8_t* attrs, uint32_t count) {
  if (CancelRequest().IsSet()) Raise("Cancelled by user.");
  auto lock = Lock();
  ReadUnlocked(position, data, attrs, count);
  if (options_ & kProgressRead) {
    uint64_t size = storage_->current_size();
    set_progress(size ? static_cast<uint32_t>(std::min<uint64_t>(
                            100, position / size * 100 + position % size * 100 / size))
                      : 100);
  }
}

Page* Document::FindPage(uint64_t key) {
  if (Page* recent = cache_.most_recent(); recent && recent->key == key) return recent;
  return cache_.Find(key);
}

Page* Document::TakePage() {
  Page* victim = cache_.Victim();
  if (victim->dirty) Flush();
  cache_.Empty(victim);
  return victim;
}

Page* Document::LoadPage(uint64_t key) {
  Page* page = TakePage();
  uint64_t size = storage_->current_size();
  uint64_t limit = size + tail_.size();
  uint32_t n = limit > key
                   ? static_cast<uint32_t>(std::min<uint64_t>(PageCache::kPageSize, limit - key))
                   : 0;
  uint32_t from_storage = key < size ? static_cast<uint32_t>(std::min<uint64_t>(n, size - key)) : 0;
  Read(key, page->data, page->attrs, from_storage);
  if (n > from_storage) {
    uint64_t tail_start = key + from_storage - size;
    std::memcpy(page->data + from_storage, tail_.data() + tail_start, n - from_storage);
    std::memset(page->attrs + from_storage, 0, n - from_storage);
  }
  cache_.Assign(page, key);
  page->valid = static_cast<uint16_t>(n);
  return page;
}

PageSpan Document::PageAt(uint64_t position) {
  auto lock = Lock();
  uint64_t key = PageCache::KeyOf(position);
  Page* page = FindPage(key);
  if (!page) page = LoadPage(key);
  cache_.Touch(page);
  uint32_t offset = static_cast<uint32_t>(position - key);
  return {page->data + offset, page->attrs + offset,
          page->valid > offset ? page->valid - offset : 0u};
}

void Document::InvalidateRange(uint64_t start, uint64_t end) {
  auto lock = Lock();
  for (uint32_t i = 0; i < PageCache::kPageCount; ++i) {
    Page* page = cache_.page(i);
    if (page->key != Page::kEmpty && page->key < end && page->key + PageCache::kPageSize > start) {
      cache_.Empty(page);
    }
  }
}

void Document::InvalidateFrom(uint64_t start) {
  auto lock = Lock();
  uint64_t key = PageCache::KeyOf(start);
  for (uint32_t i = 0; i < PageCache::kPageCount; ++i) {
    Page* page = cache_.page(i);
    if (page->key != Page::kEmpty && page->key >= key) cache_.Empty(page);
  }
}

void Document::EmptyCache() {
  auto lock = Lock();
  cache_.EmptyAll();
}

void Document::SetTailBlock(const void* bytes, uint32_t length) {
  auto lock = Lock();
  if (bytes) {
    const auto* b = static_cast<const uint8_t*>(bytes);
    tail_.assign(b, b + length);
  } else {
    tail_.assign(length, 0);
  }
  has_tail_ = true;
  InvalidateFrom(storage_->current_size());
}

// ---------------------------------------------------------------------------
// Direct writes

template <class Fill>
void Document::DirectRange(uint64_t position, uint64_t length, Fill fill) {
  if (edit_layer() || storage_->IsReadOnly()) Raise("The file is readonly.");
  auto lock = Lock();
  uint64_t done = 0;
  while (done < length) {
    uint64_t key = PageCache::KeyOf(position);
    uint32_t offset = static_cast<uint32_t>(position - key);
    uint32_t n =
        static_cast<uint32_t>(std::min<uint64_t>(length - done, PageCache::kPageSize - offset));
    uint64_t size = storage_->current_size();
    Page* page = FindPage(key);
    if (!page) {
      if (CancelRequest().IsSet()) Raise("Cancelled by user.");
      if (key == size) {
        page = TakePage();
        cache_.Assign(page, key);
      } else if (key > size) {
        Raise("Write beyond file range, pos = %I64d, filesize = %I64d", static_cast<long long>(key),
              static_cast<long long>(size));
      } else {
        page = LoadPage(key);
      }
    }
    if (offset > page->valid) {
      Raise("Write beyond file range, pos = %I64d, filesize = %I64d", static_cast<long long>(key),
            static_cast<long long>(size));
    }
    fill(page->data + offset, done, n);
    std::memset(page->attrs + offset, 0, n);
    page->dirty = true;
    dirty_ = true;
    cache_.Touch(page);
    if (offset + n > page->valid) {
      uint32_t grow = offset + n - page->valid;
      page->valid = static_cast<uint16_t>(offset + n);
      storage_->set_current_size(size + grow);
      if (options_ & kProgressWrite) {
        uint64_t total = expected_total_;
        uint64_t now = size + grow;
        set_progress(total ? static_cast<uint32_t>(
                                 std::min<uint64_t>(100, now >= total ? 100 : now * 100 / total))
                           : 100);
      }
    }
    position += n;
    done += n;
  }
}

void Document::WriteDirect(uint64_t position, const void* data, uint32_t length) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  DirectRange(position, length, [bytes](uint8_t* out, uint64_t done, uint32_t n) {
    std::memcpy(out, bytes + done, n);
  });
}

void Document::FillDirect(uint64_t position, uint8_t value, uint64_t count) {
  DirectRange(position, count,
              [value](uint8_t* out, uint64_t, uint32_t n) { std::memset(out, value, n); });
}

void Document::Flush() {
  auto lock = Lock();
  Page* dirty[PageCache::kPageCount];
  uint32_t count = 0;
  for (uint32_t i = 0; i < PageCache::kPageCount; ++i) {
    if (cache_.page(i)->dirty) dirty[count++] = cache_.page(i);
  }
  for (uint32_t i = 1; i < count; ++i) {  // at most 8: insertion sort by position
    for (uint32_t j = i; j > 0 && dirty[j]->key < dirty[j - 1]->key; --j) {
      std::swap(dirty[j], dirty[j - 1]);
    }
  }
  for (uint32_t i = 0; i < count; ++i) {
    storage_->WriteChecked(dirty[i]->key, dirty[i]->data, dirty[i]->valid);
    dirty[i]->dirty = false;
  }
  dirty_ = false;
}

void Document::CopyToStorage(uint64_t position, uint64_t count, Storage& target) {
  constexpr uint32_t kChunk = 0x20000;
  PoolPtr<uint8_t> buffer(static_cast<uint8_t*>(pool::Allocate(kChunk)));
  while (count > 0) {
    uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(count, kChunk));
    Read(position, buffer.get(), nullptr, n);
    target.Append(buffer.get(), n);
    target.set_current_size(target.current_size() + n);
    position += n;
    count -= n;
  }
}

// ---------------------------------------------------------------------------
// Attachments, working copies, partners, listeners

void Document::SetAttachment(uint32_t slot, Attachment* object) {
  if (object) object->AddRef();
  Attachment* old = attachments_[slot];
  attachments_[slot] = object;
  if (old) old->Release();
}

DocumentRef Document::MakeWorkingCopy() {
  auto lock = Lock();
  if (parent_) {
    AddRef();
    return DocumentRef(this);
  }
  if (copy_) {
    copy_->AddRef();
    return DocumentRef(copy_);
  }
  void* memory = pool::Allocate(sizeof(Document));
  Document* copy;
  try {
    copy = new (memory) Document();
  } catch (...) {
    pool::Free(memory);
    throw;
  }
  copy->lock_ = lock_;
  copy->storage_ = storage_;
  copy->parent_ = this;
  for (uint32_t i = 0; i < kAttachmentSlots; ++i) copy->SetAttachment(i, attachments_[i]);
  // The copy reads the parent's in-memory tail (its own copy of the bytes, so
  // that a tail set on the copy leaves the parent's alone).
  try {
    copy->tail_ = tail_;
  } catch (...) {
    copy->Destroy();
    throw;
  }
  copy->has_tail_ = has_tail_;
  copy_ = copy;
  return DocumentRef(copy);
}

Document* Document::partner() const {
  return Root()->partner_;
}

void Document::LinkPartners(Document& a, Document& b, std::function<void()> end_listener) {
  a.Root()->EndComparison();
  b.Root()->EndComparison();
  a.Root()->partner_ = b.Root();
  b.Root()->partner_ = a.Root();
  a.Root()->partner_end_ = end_listener;
  b.Root()->partner_end_ = std::move(end_listener);
}

void Document::EndComparison() {
  Document* root = Root();
  Document* other = root->partner_;
  if (!other) return;
  std::function<void()> listener = std::move(root->partner_end_);
  root->partner_ = nullptr;
  root->partner_end_ = nullptr;
  other->partner_ = nullptr;
  other->partner_end_ = nullptr;
  if (listener) listener();
}

void Document::SetChangedRangeListener(RangeListener listener) {
  changed_listener_ = std::move(listener);
}

void Document::NotifyChangedRange(uint64_t start, uint64_t end) {
  if (changed_listener_) changed_listener_(start, end);
}

}  // namespace bl
