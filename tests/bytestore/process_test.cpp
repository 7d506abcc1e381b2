// Process memory: a real child process with a known layout (see
// memory_child.cpp), opened as a process storage.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>

#include "base/error.h"
#include "bytestore/document.h"
#include "bytestore/edit_buffer.h"
#include "bytestore/saving.h"
#include "bytestore/storage.h"
#include "platform/file.h"
#include "platform/process.h"
#include "tests/support/memory_child.h"

namespace bl {
namespace {

using ::testing::HasSubstr;

std::string MessageOf(const std::function<void()>& fn) {
  std::string message;
  EXPECT_FALSE(Guard(fn, &message)) << "no error raised";
  return message;
}

class ProcessStorageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    int error = 0;
    child_ = platform::SpawnChild({BYTELOOM_BINARY_DIR "/bin/memory_child"}, &error);
    ASSERT_TRUE(child_.running()) << platform::ErrorText(error);
    std::string line;
    ASSERT_TRUE(child_.ReadLine(&line));
    std::istringstream words(line);
    std::string word;
    words >> word >> std::hex >> base_ >> page_ >> entry_;
    ASSERT_EQ(word, "layout");
    ASSERT_GT(base_, 0u);
    int open_error = 0;
    if (!platform::OpenProcessAccess(child_.pid(), &open_error)) {
      GTEST_SKIP() << "this system does not let a process read its child's memory: "
                   << platform::ErrorText(open_error);
    }
  }

  std::vector<uint8_t> Show(uint64_t address, size_t count) {
    std::vector<uint8_t> bytes;
    EXPECT_TRUE(test::ShowChildBytes(child_, address, count, &bytes));
    return bytes;
  }

  platform::ChildProcess child_;
  uint64_t base_ = 0;
  uint64_t page_ = 0;
  uint64_t entry_ = 0;
};

TEST_F(ProcessStorageTest, ReadsTheLayoutWithAttributes) {
  auto storage = OpenProcessStorage(child_.pid(), "memory_child");
  EXPECT_EQ(storage->kind(), StorageKind::kProcess);
  EXPECT_EQ(storage->name(), "memory_child");
  EXPECT_EQ(storage->caller_value(), child_.pid());
  EXPECT_EQ(storage->flags(), Storage::kFixedSize);
  EXPECT_EQ(storage->sector_size(), 4096u);
  EXPECT_TRUE(storage->HasAttributes());
  EXPECT_TRUE(storage->HasWritableCheck());
  EXPECT_GT(storage->current_size(), base_ + 4 * page_);

  // The regions cover [0, size) without gaps.
  const auto& regions = ProcessRegions(*storage);
  ASSERT_FALSE(regions.empty());
  EXPECT_EQ(regions.front().base, 0u);
  for (size_t i = 1; i < regions.size(); ++i) {
    ASSERT_EQ(regions[i].base, regions[i - 1].base + regions[i - 1].size);
  }
  EXPECT_EQ(regions.back().base + regions.back().size, storage->current_size());

  // Across page 0 (data), page 1 (gap), page 2 (read-only data), page 3 (no access).
  const uint32_t count = static_cast<uint32_t>(2 * page_ + 32);
  const uint64_t start = base_ + page_ - 16;
  std::vector<uint8_t> data(count, 0xEE), attrs(count, 0xEE);
  ASSERT_TRUE(storage->ReadWithAttributes(start, data.data(), attrs.data(), count));
  for (uint32_t i = 0; i < count; ++i) {
    uint64_t at = start + i;
    uint8_t want = 0, want_attr = 0;
    if (at < base_ + page_) {
      want = 0x11;
    } else if (at < base_ + 2 * page_) {
      want_attr = 0x80;
    } else if (at < base_ + 3 * page_) {
      want = 0x33;
    } else {
      want_attr = 0x80;
    }
    ASSERT_EQ(data[i], want) << i;
    ASSERT_EQ(attrs[i], want_attr) << i;
  }

  // Through a document: the same bytes and attributes, and through the cache.
  DocumentRef doc = CreateDocument(std::move(storage));
  std::vector<uint8_t> again(count), again_attrs(count);
  doc->Read(start, again.data(), again_attrs.data(), count);
  EXPECT_EQ(again, data);
  EXPECT_EQ(again_attrs, attrs);
  PageSpan span = doc->PageAt(base_ + page_);
  EXPECT_EQ(span.valid, 4096u);
  EXPECT_EQ(span.attrs[0], 0x80);
  EXPECT_EQ(doc->PageAt(base_).data[5], 0x11);
  EXPECT_TRUE(doc->IsFixedSize());

  // A read past the last region fails.
  uint8_t b;
  EXPECT_THAT(MessageOf([&] { doc->storage().ReadChecked(doc->GetSize(), &b, 1); }),
              HasSubstr("Read error \"memory_child\"."));
}

TEST_F(ProcessStorageTest, WritesLandOnlyInWritableRegions) {
  auto storage = OpenProcessStorage(child_.pid(), "child");
  WritableAt at = storage->IsWritableAt(base_ + 10);
  EXPECT_TRUE(at.ok);
  EXPECT_EQ(at.end, base_ + page_);  // the gap ends the writable run
  EXPECT_FALSE(storage->IsWritableAt(base_ + page_).ok);
  EXPECT_FALSE(storage->IsWritableAt(base_ + 2 * page_).ok);
  EXPECT_FALSE(storage->IsWritableAt(base_ + 3 * page_).ok);

  const uint32_t count = static_cast<uint32_t>(2 * page_ + 20);
  std::vector<uint8_t> bytes(count, 0x77);
  storage->WriteChecked(base_ + page_ - 6, bytes.data(), count);
  EXPECT_EQ(Show(base_ + page_ - 8, 8),
            (std::vector<uint8_t>{0x11, 0x11, 0x77, 0x77, 0x77, 0x77, 0x77, 0x77}));
  EXPECT_EQ(Show(base_ + 2 * page_, 16), std::vector<uint8_t>(16, 0x33));
  uint8_t b = 0x99;
  EXPECT_THAT(MessageOf([&] { storage->WriteChecked(storage->current_size() + 5, &b, 1); }),
              HasSubstr("Write error \"child\"."));
  EXPECT_EQ(MessageOf([&] { storage->SetSize(10); }), "Cannot change process size");
  storage->Append(&b, 1);  // does nothing
}

TEST_F(ProcessStorageTest, ReadableRunsAndModules) {
  auto storage = OpenProcessStorage(child_.pid(), "child");
  auto next = storage->NextReadable(base_ + page_ + 100);
  ASSERT_TRUE(next.has_value());
  EXPECT_EQ(next->start, base_ + 2 * page_);
  EXPECT_EQ(next->end, base_ + 3 * page_);
  auto previous = storage->PreviousReadable(base_ + 2 * page_);
  ASSERT_TRUE(previous.has_value());
  EXPECT_EQ(previous->end, base_ + page_);
  EXPECT_LE(previous->start, base_);
  EXPECT_FALSE(storage->PreviousReadable(0).has_value());
  EXPECT_FALSE(storage->NextReadable(storage->current_size()).has_value());

  const auto& modules = ProcessModules(*storage);
  const ModuleEntry* exe = nullptr;
  for (size_t i = 0; i < modules.size(); ++i) {
    if (i > 0) {
      EXPECT_LE(modules[i - 1].base, modules[i].base);
    }
    if (modules[i].base_name == "memory_child") exe = &modules[i];
  }
  ASSERT_NE(exe, nullptr);
  EXPECT_EQ(exe->file_name.substr(exe->file_name.rfind('/') + 1), "memory_child");
  EXPECT_EQ(exe->entry_point, entry_);
  EXPECT_GT(exe->size, 0u);
  bool tagged = false;
  for (const RegionEntry& r : ProcessRegions(*storage)) {
    if (r.base == exe->base) tagged = &modules[static_cast<size_t>(r.module)] == exe;
  }
  EXPECT_TRUE(tagged);

  // The process list knows the child and its word size.
  bool listed = false;
  for (const auto& p : platform::ListProcesses()) {
    if (p.process_id == child_.pid()) {
      listed = true;
      EXPECT_EQ(p.name, "memory_child");
      EXPECT_EQ(p.bits, sizeof(void*) == 8 ? "*64" : "*32");
    }
  }
  EXPECT_TRUE(listed);
}

TEST_F(ProcessStorageTest, AnEndedProcessCannotBeOpenedAndReadsAsUnreadable) {
  auto storage = OpenProcessStorage(child_.pid(), "child");
  uint32_t pid = child_.pid();
  child_.Kill();
  int before = platform::CountOpenDescriptors();
  EXPECT_EQ(MessageOf([&] { OpenProcessStorage(pid, "gone"); }),
            "Cannot open process " + std::to_string(pid));
  EXPECT_EQ(platform::CountOpenDescriptors(), before);
  // The storage that was open reads zero bytes marked unreadable.
  uint8_t data[8], attrs[8];
  ASSERT_TRUE(storage->ReadWithAttributes(base_, data, attrs, 8));
  EXPECT_EQ(data[0], 0);
  EXPECT_EQ(attrs[0], 0x40);
}

TEST_F(ProcessStorageTest, SavingIntoAnEndedProcessFailsAndStaysModified) {
  DocumentRef doc = CreateDocument(OpenProcessStorage(child_.pid(), "child"));
  EnableEditing(*doc);
  ChangeNotice n;
  const uint8_t b = 0x5A;
  ASSERT_TRUE(ReplaceRange(*doc, base_ + 10, 1, &b, 1, n));
  child_.Kill();
  std::string message;
  EXPECT_FALSE(SaveDocument(*doc, "", SaveMode::kSave, &message));
  EXPECT_EQ(message.rfind("Write error \"child\".", 0), 0u) << message;
  EXPECT_TRUE(IsModified(*doc));
}

TEST(ProcessStorage, BadProcessIds) {
  for (uint32_t pid : {0u, 0x7FFFFFFFu}) {
    EXPECT_EQ(MessageOf([&] { OpenProcessStorage(pid, "x"); }),
              "Cannot open process " + std::to_string(static_cast<int>(pid)));
  }
}

// The region model of a few mapping lines.
TEST(ProcessMaps, ParsingAndProtections) {
  struct Row {
    const char* line;
    uint32_t state, protect, type;
  };
  const Row rows[] = {
      {"55d0c0000000-55d0c0001000 r--p 00000000 fd:01 123 /usr/bin/cat", 0x1000, 0x02, 0x1000000},
      {"55d0c0001000-55d0c0005000 r-xp 00001000 fd:01 123 /usr/bin/cat", 0x1000, 0x20, 0x1000000},
      {"55d0c0009000-55d0c000a000 rw-p 00009000 fd:01 123 /usr/bin/cat", 0x1000, 0x08, 0x1000000},
      {"55d0c000a000-55d0c000b000 rw-p 00000000 00:00 0 [heap]", 0x1000, 0x04, 0x20000},
      {"7f0000000000-7f0000001000 ---p 00000000 00:00 0", 0x2000, 0x00, 0x20000},
      {"7f0000001000-7f0000002000 rwxs 00000000 00:05 9 /dev/zero (deleted)", 0x1000, 0x40,
       0x1000000},
      {"7f0000002000-7f0000003000 rw-s 00000000 00:01 9 ", 0x1000, 0x04, 0x40000},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.line);
    platform::MemoryMapping m;
    ASSERT_TRUE(platform::ParseMapsLine(row.line, &m));
    platform::MemoryRegion r = platform::RegionOfMapping(m);
    EXPECT_EQ(r.state, row.state);
    EXPECT_EQ(r.protect, row.protect);
    EXPECT_EQ(r.type, row.type);
    EXPECT_EQ(r.size, m.end - m.start);
  }
  for (const char* bad : {"", "zzzz", "1000-0500 rw-p 0 0 0", "1000-2000", "1000-2000 rw-p"}) {
    platform::MemoryMapping m;
    EXPECT_FALSE(platform::ParseMapsLine(bad, &m)) << bad;
  }
  auto maps = platform::ParseMaps(
      "1000-2000 r--p 0 fd:01 1 /a\n3000-4000 rw-p 0 00:00 0\n"
      "ffffffffff600000-ffffffffff601000 --xp 00000000 00:00 0 [vsyscall]\n");
  ASSERT_EQ(maps.size(), 2u);
  EXPECT_EQ(maps[1].end, 0x4000u);
}

TEST(ElfHeader, TruncatedAndHostileHeadersAreRefused) {
  std::vector<uint8_t> header(64, 0);
  platform::ElfSummary summary;
  EXPECT_FALSE(platform::ParseElfHeader(header.data(), header.size(), &summary));
  std::memcpy(header.data(),
              "\x7f"
              "ELF\x02\x01",
              6);
  header[16] = 3;     // ET_DYN
  header[24] = 0x40;  // entry
  // Program headers far outside the data.
  header[32] = 0xFF;
  header[33] = 0xFF;
  header[54] = 56;
  header[56] = 0xFF;
  header[57] = 0xFF;
  ASSERT_TRUE(platform::ParseElfHeader(header.data(), header.size(), &summary));
  EXPECT_TRUE(summary.is_64);
  EXPECT_TRUE(summary.is_dynamic);
  EXPECT_EQ(summary.entry, 0x40u);
  EXPECT_EQ(summary.first_load, 0u);
  EXPECT_FALSE(platform::ParseElfHeader(header.data(), 20, &summary));
}

}  // namespace
}  // namespace bl
