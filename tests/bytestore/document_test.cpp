// Documents: reads, the page cache, direct writes, copying out, working
// copies, the edit layer hook and the tail.
#include "bytestore/document.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <thread>

#include "base/error.h"
#include "platform/file.h"
#include "tests/bytestore/test_files.h"

namespace bl {
namespace {

using test::Pattern;
using test::TempFolder;

std::string MessageOf(const std::function<void()>& fn) {
  std::string message;
  EXPECT_FALSE(Guard(fn, &message)) << "no error raised";
  return message;
}

// A storage over memory that counts its transfers.
class MemoryStorage : public Storage {
 public:
  explicit MemoryStorage(std::vector<uint8_t> bytes)
      : Storage(StorageKind::kFile, "memory", 0, 0), bytes_(std::move(bytes)) {
    set_current_size(bytes_.size());
  }
  bool ReadRaw(uint64_t position, void* buffer, uint32_t count) override {
    ++reads;
    if (position + count > bytes_.size()) return false;
    std::memcpy(buffer, bytes_.data() + position, count);
    return true;
  }
  bool WriteRaw(uint64_t position, const void* data, uint32_t count) override {
    writes.push_back({position, count});
    if (position + count > bytes_.size()) bytes_.resize(position + count);
    std::memcpy(bytes_.data() + position, data, count);
    return true;
  }
  void SetSize(uint64_t size) override {
    bytes_.resize(size);
    set_current_size(size);
  }
  void Append(const void* data, uint32_t count) override { WriteRaw(bytes_.size(), data, count); }
  std::vector<uint8_t> bytes_;
  int reads = 0;
  std::vector<std::pair<uint64_t, uint32_t>> writes;
};

TEST(Document, ReadsTheStorageWithZeroAttributes) {
  TempFolder folder;
  std::string path = folder.Path("f.bin");
  auto bytes = Pattern(50000);
  test::WriteFile(path, bytes);
  DocumentRef doc = CreateDocument(OpenFileStorage(path, false));
  EXPECT_EQ(doc->ref_count(), 1u);
  EXPECT_EQ(doc->GetSize(), 50000u);
  EXPECT_TRUE(doc->IsReadOnly());
  EXPECT_FALSE(doc->IsFixedSize());
  EXPECT_FALSE(doc->IsUntitled());
  EXPECT_FALSE(doc->IsNull());
  std::vector<uint8_t> data(50000);
  std::vector<uint8_t> attrs(50000, 0xFF);
  doc->Read(0, data.data(), attrs.data(), 50000);
  EXPECT_EQ(data, bytes);
  EXPECT_EQ(attrs, std::vector<uint8_t>(50000, 0));
  // Page by page, the same bytes; the last page is short.
  for (uint64_t p = 0; p < 50000; p += 1000) {
    PageSpan span = doc->PageAt(p);
    uint32_t expect = static_cast<uint32_t>(std::min<uint64_t>(4096 - p % 4096, 50000 - p));
    ASSERT_EQ(span.valid, expect) << p;
    ASSERT_EQ(std::memcmp(span.data, &bytes[p], span.valid), 0);
    ASSERT_EQ(span.attrs[0], 0);
  }
  EXPECT_EQ(doc->PageAt(50000).valid, 0u);
  EXPECT_EQ(doc->PageAt(1u << 20).valid, 0u);
}

TEST(Document, ReadFailureRaisesTheStorageMessage) {
  TempFolder folder;
  std::string path = folder.Path("f.bin");
  test::WriteFile(path, Pattern(100));
  DocumentRef doc = CreateDocument(OpenFileStorage(path, false));
  uint8_t buffer[200];
  EXPECT_EQ(MessageOf([&] { doc->Read(0, buffer, nullptr, 200); }),
            "Read error \"" + path + "\".\nUnexpected end of file");
}

TEST(Document, CancelRequestStopsReads) {
  DocumentRef doc = CreateDocument(std::make_unique<MemoryStorage>(Pattern(10000)));
  uint8_t b;
  CancelRequest().Set();
  EXPECT_EQ(MessageOf([&] { doc->Read(0, &b, nullptr, 1); }), "Cancelled by user.");
  EXPECT_EQ(MessageOf([&] { doc->PageAt(0); }), "Cancelled by user.");
  CancelRequest().Clear();
  doc->Read(0, &b, nullptr, 1);
}

TEST(Document, ReadProgress) {
  DocumentRef doc = CreateDocument(std::make_unique<MemoryStorage>(Pattern(1000)));
  doc->set_options(Document::kProgressRead);
  uint8_t b[10];
  doc->Read(500, b, nullptr, 10);
  EXPECT_EQ(doc->progress(), 50u);
}

TEST(PageCache, EightPagesLeastRecentlyUsedReused) {
  auto owned = std::make_unique<MemoryStorage>(Pattern(20 * 4096));
  MemoryStorage* storage = owned.get();
  DocumentRef doc = CreateDocument(std::move(owned));
  for (uint64_t i = 0; i < 8; ++i) doc->PageAt(i * 4096 + 7);
  EXPECT_EQ(storage->reads, 8);
  doc->PageAt(0);  // page 0 becomes the most recent; page 1 is now the oldest
  EXPECT_EQ(storage->reads, 8);
  doc->PageAt(8 * 4096);  // the ninth page takes page 1's slot
  EXPECT_EQ(storage->reads, 9);
  EXPECT_EQ(doc->cache().Find(4096), nullptr);
  for (uint64_t key : {0u, 2u, 3u, 7u, 8u}) EXPECT_NE(doc->cache().Find(key * 4096), nullptr);
  // Pages 16 apart share a hash chain and are both found.
  doc->PageAt(16 * 4096);
  EXPECT_NE(doc->cache().Find(0), nullptr);
  EXPECT_NE(doc->cache().Find(16 * 4096), nullptr);
  EXPECT_EQ(doc->cache().Find(16 * 4096)->key_bits, 16u * 4096 * 8);
  int before = storage->reads;
  doc->PageAt(16 * 4096 + 100);
  doc->PageAt(100);
  EXPECT_EQ(storage->reads, before);
}

TEST(PageCache, InvalidationEmptiesTheAffectedPages) {
  auto owned = std::make_unique<MemoryStorage>(Pattern(10 * 4096));
  MemoryStorage* storage = owned.get();
  DocumentRef doc = CreateDocument(std::move(owned));
  for (uint64_t i = 0; i < 6; ++i) doc->PageAt(i * 4096);
  doc->InvalidateRange(4096 + 10, 2 * 4096 + 1);  // pages 1 and 2
  EXPECT_NE(doc->cache().Find(0), nullptr);
  EXPECT_EQ(doc->cache().Find(4096), nullptr);
  EXPECT_EQ(doc->cache().Find(2 * 4096), nullptr);
  EXPECT_NE(doc->cache().Find(3 * 4096), nullptr);
  doc->InvalidateFrom(4 * 4096 + 5);  // pages 4 and 5
  EXPECT_NE(doc->cache().Find(3 * 4096), nullptr);
  EXPECT_EQ(doc->cache().Find(4 * 4096), nullptr);
  EXPECT_EQ(doc->cache().Find(5 * 4096), nullptr);
  // A changed storage shows through after invalidation.
  storage->bytes_[0] = static_cast<uint8_t>(storage->bytes_[0] + 1);
  EXPECT_NE(*doc->PageAt(0).data, storage->bytes_[0]);
  doc->EmptyCache();
  EXPECT_EQ(*doc->PageAt(0).data, storage->bytes_[0]);
}

TEST(DirectWrites, GrowTheDataPageByPage) {
  TempFolder folder;
  std::string path = folder.Path("out.bin");
  DocumentRef doc = CreateDocument(CreateFileStorage(path));
  doc->set_options(Document::kProgressWrite);
  doc->set_expected_total(40000);
  auto bytes = Pattern(40000, 3);
  for (uint64_t p = 0; p < 30000; p += 777) {
    uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(777, 30000 - p));
    doc->WriteDirect(p, &bytes[p], n);
  }
  EXPECT_EQ(doc->progress(), 75u);
  doc->FillDirect(30000, 0x5A, 10000);
  std::fill(bytes.begin() + 30000, bytes.end(), 0x5A);
  EXPECT_EQ(doc->GetSize(), 40000u);
  EXPECT_TRUE(doc->dirty());
  EXPECT_EQ(doc->progress(), 100u);
  // Overwrite inside the data keeps the size.
  doc->WriteDirect(100, "hello", 5);
  std::memcpy(&bytes[100], "hello", 5);
  EXPECT_EQ(doc->GetSize(), 40000u);
  // A gap is refused with the page position and the size.
  EXPECT_EQ(MessageOf([&] { doc->WriteDirect(45056, "x", 1); }),
            "Write beyond file range, pos = 45056, filesize = 40000");
  EXPECT_EQ(MessageOf([&] { doc->WriteDirect(40001, "x", 1); }),
            "Write beyond file range, pos = 36864, filesize = 40000");
  doc->Flush();
  EXPECT_FALSE(doc->dirty());
  EXPECT_EQ(test::ReadFile(path), bytes);
  doc->WriteDirect(40000, "!", 1);  // exactly at the size: grows
  EXPECT_EQ(doc->GetSize(), 40001u);
  bytes.push_back('!');
  doc.Reset();  // the last release flushes
  EXPECT_EQ(test::ReadFile(path), bytes);
}

TEST(DirectWrites, DirtyPageIsWrittenBeforeItsSlotIsReused) {
  auto owned = std::make_unique<MemoryStorage>(Pattern(12 * 4096));
  MemoryStorage* storage = owned.get();
  DocumentRef doc = CreateDocument(std::move(owned));
  doc->WriteDirect(5, "abc", 3);  // page 0 dirty, then the oldest
  for (uint64_t i = 1; i < 8; ++i) doc->PageAt(i * 4096);
  EXPECT_TRUE(storage->writes.empty());
  doc->PageAt(9 * 4096);
  ASSERT_EQ(storage->writes.size(), 1u);
  EXPECT_EQ(storage->writes[0], (std::pair<uint64_t, uint32_t>{0, 4096}));
  EXPECT_EQ(std::memcmp(&storage->bytes_[5], "abc", 3), 0);
  EXPECT_FALSE(doc->dirty());
}

TEST(DirectWrites, FlushGoesInAscendingOrder) {
  auto owned = std::make_unique<MemoryStorage>(Pattern(8 * 4096));
  MemoryStorage* storage = owned.get();
  DocumentRef doc = CreateDocument(std::move(owned));
  for (uint64_t page : {5u, 1u, 7u, 3u}) doc->WriteDirect(page * 4096, "z", 1);
  doc->Flush();
  ASSERT_EQ(storage->writes.size(), 4u);
  for (size_t i = 1; i < 4; ++i) EXPECT_LT(storage->writes[i - 1].first, storage->writes[i].first);
}

TEST(DirectWrites, RefusedOnReadOnlyAndEditableDocuments) {
  TempFolder folder;
  std::string path = folder.Path("ro.bin");
  test::WriteFile(path, Pattern(10));
  DocumentRef doc = CreateDocument(OpenFileStorage(path, false));
  EXPECT_EQ(MessageOf([&] { doc->WriteDirect(0, "x", 1); }), "The file is readonly.");
  EXPECT_EQ(MessageOf([&] { doc->FillDirect(0, 1, 1); }), "The file is readonly.");
}

// A seeded random mix of page reads, direct writes and invalidations against
// a plain vector.
TEST(DirectWrites, RandomSequenceMatchesAnOracle) {
  auto owned = std::make_unique<MemoryStorage>(Pattern(5 * 4096 + 123, 8));
  MemoryStorage* storage = owned.get();
  std::vector<uint8_t> oracle = storage->bytes_;
  DocumentRef doc = CreateDocument(std::move(owned));
  std::mt19937 random(1234);
  for (int i = 0; i < 5000; ++i) {
    switch (random() % 4) {
      case 0: {
        uint64_t p = random() % (oracle.size() + 1);
        uint32_t n = random() % 9000 + 1;
        auto data = Pattern(n, static_cast<uint32_t>(i));
        doc->WriteDirect(p, data.data(), n);
        if (p + n > oracle.size()) oracle.resize(p + n);
        std::memcpy(&oracle[p], data.data(), n);
        break;
      }
      case 1: {
        uint64_t p = random() % (oracle.size() + 4096);
        PageSpan span = doc->PageAt(p);
        uint32_t expect =
            p < oracle.size()
                ? static_cast<uint32_t>(std::min<uint64_t>(4096 - p % 4096, oracle.size() - p))
                : 0;
        ASSERT_EQ(span.valid, expect) << i;
        ASSERT_EQ(std::memcmp(span.data, oracle.data() + p, expect), 0) << i;
        break;
      }
      case 2:
        doc->Flush();
        ASSERT_EQ(storage->bytes_, oracle);
        doc->EmptyCache();
        break;
      default:
        ASSERT_EQ(doc->GetSize(), oracle.size());
        break;
    }
  }
  doc->Flush();
  EXPECT_EQ(storage->bytes_, oracle);
}

TEST(CopyToStorage, AppendsInChunks) {
  auto bytes = Pattern(300000, 4);
  DocumentRef doc = CreateDocument(std::make_unique<MemoryStorage>(bytes));
  MemoryStorage target({});
  doc->CopyToStorage(1000, 290000, target);
  EXPECT_EQ(target.current_size(), 290000u);
  ASSERT_EQ(target.writes.size(), 3u);
  EXPECT_EQ(target.writes[0].second, 131072u);
  EXPECT_EQ(target.writes[1].second, 131072u);
  EXPECT_EQ(target.writes[2].second, 290000u - 2 * 131072u);
  EXPECT_TRUE(std::equal(target.bytes_.begin(), target.bytes_.end(), bytes.begin() + 1000));
}

class CountedAttachment : public Attachment {
 public:
  explicit CountedAttachment(int* alive) : alive_(alive) { ++*alive_; }
  ~CountedAttachment() override { --*alive_; }

 private:
  int* alive_;
};

TEST(WorkingCopy, SharesStorageAndLockAndHandsBackAttachments) {
  int alive = 0;
  DocumentRef doc = CreateDocument(std::make_unique<MemoryStorage>(Pattern(9000)));
  auto* first = new CountedAttachment(&alive);
  doc->SetAttachment(0, first);
  first->Release();  // the document holds the only reference
  EXPECT_EQ(first->ref_count(), 1u);
  {
    DocumentRef copy = doc->MakeWorkingCopy();
    EXPECT_TRUE(copy->IsWorkingCopy());
    EXPECT_EQ(copy->parent(), doc.get());
    EXPECT_EQ(doc->copy(), copy.get());
    EXPECT_EQ(&copy->storage(), &doc->storage());
    EXPECT_EQ(&copy->mutex(), &doc->mutex());
    EXPECT_EQ(first->ref_count(), 2u);
    // Asking again, from either side, gives the same copy.
    DocumentRef again = doc->MakeWorkingCopy();
    DocumentRef self = copy->MakeWorkingCopy();
    EXPECT_EQ(again.get(), copy.get());
    EXPECT_EQ(self.get(), copy.get());
    EXPECT_EQ(copy->ref_count(), 3u);
    EXPECT_FALSE(again.Reset());
    EXPECT_FALSE(self.Reset());
    // The document cannot go while its copy lives.
    EXPECT_EQ(MessageOf([&] { doc.get()->Release(); }), "IO has a copy");
    EXPECT_EQ(doc->ref_count(), 1u);
    // The copy replaces an attachment; releasing it hands it to the parent.
    auto* second = new CountedAttachment(&alive);
    copy->SetAttachment(0, second);
    second->Release();
    EXPECT_EQ(alive, 2);
    EXPECT_TRUE(copy.Reset());
    EXPECT_EQ(alive, 1);  // the first one is gone
    EXPECT_EQ(doc->attachment(0), second);
    EXPECT_EQ(second->ref_count(), 1u);
    EXPECT_EQ(doc->copy(), nullptr);
  }
  {
    DocumentRef copy = doc->MakeWorkingCopy();
    EXPECT_FALSE(copy.Reset());  // nothing changed
  }
  doc.Reset();
  EXPECT_EQ(alive, 0);
}

TEST(WorkingCopy, ParentSeesTheCopysDirectWrites) {
  DocumentRef doc = CreateDocument(std::make_unique<MemoryStorage>(Pattern(9000)));
  EXPECT_NE(*doc->PageAt(0).data, 'Q');
  DocumentRef copy = doc->MakeWorkingCopy();
  copy->WriteDirect(0, "Q", 1);
  copy.Reset();
  EXPECT_EQ(*doc->PageAt(0).data, 'Q');
}

class FakeLayer : public EditLayer {
 public:
  explicit FakeLayer(Storage** seen) : seen_(seen) {}
  void ReadContent(uint64_t position, uint8_t* data, uint8_t* attrs, uint32_t count) override {
    for (uint32_t i = 0; i < count; ++i) {
      data[i] = static_cast<uint8_t>(position + i);
      if (attrs) attrs[i] = 0x08;
    }
  }
  void SetStorage(Storage* storage) override { *seen_ = storage; }

 private:
  Storage** seen_;
};

TEST(EditLayerHook, ReadsGoThroughTheLayerAndStorageCanBeReplaced) {
  DocumentRef doc = CreateDocument(std::make_unique<MemoryStorage>(std::vector<uint8_t>(300, 0)));
  doc->PageAt(0);
  Storage* seen = nullptr;
  doc->SetEditLayer(std::make_unique<FakeLayer>(&seen));
  EXPECT_FALSE(doc->IsReadOnly());
  PageSpan span = doc->PageAt(10);
  EXPECT_EQ(span.data[0], 10);
  EXPECT_EQ(span.attrs[0], 0x08);
  EXPECT_EQ(MessageOf([&] { doc->WriteDirect(0, "x", 1); }), "The file is readonly.");
  DocumentRef copy = doc->MakeWorkingCopy();
  EXPECT_EQ(copy->edit_layer(), doc->edit_layer());
  auto replacement = std::make_unique<MemoryStorage>(std::vector<uint8_t>(5, 1));
  Storage* fresh = replacement.get();
  std::unique_ptr<Storage> old = doc->ReplaceStorage(std::move(replacement));
  EXPECT_EQ(old->current_size(), 300u);
  EXPECT_EQ(&doc->storage(), fresh);
  EXPECT_EQ(&copy->storage(), fresh);
  EXPECT_EQ(seen, fresh);
  EXPECT_EQ(doc->cache().Find(0), nullptr);
}

// A layer whose whole content is one repeated byte, changed by "edits".
class UniformLayer : public EditLayer {
 public:
  void ReadContent(uint64_t, uint8_t* data, uint8_t* attrs, uint32_t count) override {
    for (uint32_t i = 0; i < count; ++i) {
      data[i] = value;
      if (i % 512 == 0) std::this_thread::yield();  // a long read
      if (attrs) attrs[i] = 0;
    }
  }
  void SetStorage(Storage*) override {}
  uint8_t value = 0;
};

// A worker reading through the working copy never sees a half-made edit:
// every read holds the lock the document shares with its copy.
TEST(WorkingCopy, ReadsOnAWorkerHoldTheSharedLock) {
  DocumentRef doc = CreateDocument(std::make_unique<MemoryStorage>(std::vector<uint8_t>(1 << 16)));
  auto owned = std::make_unique<UniformLayer>();
  UniformLayer* layer = owned.get();
  doc->SetEditLayer(std::move(owned));
  DocumentRef copy = doc->MakeWorkingCopy();
  std::atomic<bool> done{false};
  std::atomic<int> torn{0};
  std::thread worker([&] {
    std::vector<uint8_t> buffer(8192);
    while (!done) {
      copy->Read(0, buffer.data(), nullptr, 8192);
      for (uint8_t b : buffer) {
        if (b != buffer[0]) {
          ++torn;
          break;
        }
      }
    }
  });
  for (int i = 0; i < 2000; ++i) {
    auto lock = doc->Lock();  // an edit: the value changes in two steps
    layer->value = static_cast<uint8_t>(i);
    std::this_thread::yield();
    layer->value = static_cast<uint8_t>(i + 1);
  }
  done = true;
  worker.join();
  EXPECT_EQ(torn, 0);
  copy.Reset();
}

TEST(Tail, BytesPastTheStorageComeFromTheTail) {
  DocumentRef doc = CreateDocument(std::make_unique<MemoryStorage>(std::vector<uint8_t>(4090, 7)));
  EXPECT_EQ(doc->PageAt(0).valid, 4090u);
  doc->SetTailBlock("ABCDEFGHIJ", 10);
  EXPECT_EQ(doc->tail_length(), 10u);
  PageSpan span = doc->PageAt(4088);
  EXPECT_EQ(span.valid, 8u);
  EXPECT_EQ(std::memcmp(span.data, "\7\7ABCDEF", 8), 0);
  span = doc->PageAt(4096);
  EXPECT_EQ(span.valid, 4u);
  EXPECT_EQ(std::memcmp(span.data, "GHIJ", 4), 0);
  doc->SetTailBlock(nullptr, 3);
  span = doc->PageAt(4090);
  EXPECT_EQ(span.valid, 3u);
  EXPECT_EQ(span.data[0], 0);
  EXPECT_NE(doc->staging(), nullptr);
}

TEST(NullAndUntitled, Documents) {
  DocumentRef null = CreateNullDocument();
  EXPECT_TRUE(null->IsNull());
  EXPECT_EQ(null->GetSize(), 0u);
  uint8_t b = 3;
  null->Read(0, &b, nullptr, 1);
  EXPECT_EQ(b, 3);
  DocumentRef untitled = CreateDocument(CreateUntitledStorage("Untitled"));
  EXPECT_TRUE(untitled->IsUntitled());
  EXPECT_EQ(untitled->PageAt(0).valid, 0u);
}

TEST(Partners, ReleaseEndsTheComparison) {
  DocumentRef a = CreateDocument(std::make_unique<MemoryStorage>(Pattern(10)));
  DocumentRef b = CreateDocument(std::make_unique<MemoryStorage>(Pattern(10)));
  int ended = 0;
  Document::LinkPartners(*a, *b, [&] { ++ended; });
  EXPECT_EQ(a->partner(), b.get());
  EXPECT_EQ(b->partner(), a.get());
  DocumentRef copy = a->MakeWorkingCopy();
  EXPECT_EQ(copy->partner(), b.get());
  copy.Reset();
  EXPECT_EQ(ended, 0);
  b.Reset();
  EXPECT_EQ(ended, 1);
  EXPECT_EQ(a->partner(), nullptr);
}

TEST(ChangedRangeListener, IsCalled) {
  DocumentRef doc = CreateDocument(std::make_unique<MemoryStorage>(Pattern(10)));
  std::vector<std::pair<uint64_t, uint64_t>> seen;
  doc->SetChangedRangeListener([&](uint64_t s, uint64_t e) { seen.push_back({s, e}); });
  doc->NotifyChangedRange(2, 5);
  doc->NotifyChangedRange(0, 0);
  EXPECT_EQ(seen, (std::vector<std::pair<uint64_t, uint64_t>>{{2, 5}, {0, 0}}));
}

}  // namespace
}  // namespace bl
