// Helpers of the edit buffer, saving and data cursor tests.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "base/error.h"
#include "bytestore/data_cursor.h"
#include "bytestore/document.h"
#include "bytestore/edit_buffer.h"
#include "bytestore/storage.h"
#include "tests/bytestore/test_files.h"

namespace bl::test {

inline std::string MessageOf(const std::function<void()>& fn) {
  std::string message;
  EXPECT_FALSE(Guard(fn, &message)) << "no error raised";
  return message;
}

// A storage over memory that counts its transfers; optionally fixed-size,
// with a writable range, and failing writes after a number of them.
class MemoryStorage : public Storage {
 public:
  explicit MemoryStorage(std::vector<uint8_t> bytes, uint32_t flags = 0)
      : Storage(StorageKind::kFile, "memory", flags, 0), bytes_(std::move(bytes)) {
    set_current_size(bytes_.size());
  }
  bool ReadRaw(uint64_t position, void* buffer, uint32_t count) override {
    ++reads;
    if (read_fail_after >= 0 && reads > read_fail_after) return false;
    if (position + count > bytes_.size()) return false;
    std::memcpy(buffer, bytes_.data() + position, count);
    return true;
  }
  bool WriteRaw(uint64_t position, const void* data, uint32_t count) override {
    if (fail_after >= 0 && static_cast<int>(writes.size()) >= fail_after) return false;
    writes.push_back({position, count});
    written += count;
    if (position + count > bytes_.size()) bytes_.resize(position + count);
    std::memcpy(bytes_.data() + position, data, count);
    return true;
  }
  void SetSize(uint64_t size) override {
    bytes_.resize(size);
    set_current_size(size);
  }
  void Append(const void* data, uint32_t count) override { WriteRaw(bytes_.size(), data, count); }
  void ReportError(const char* operation) override { Raise("%s \"memory\".", operation); }
  bool HasWritableCheck() const override { return writable_end != UINT64_MAX; }
  WritableAt IsWritableAt(uint64_t position) override {
    if (position >= writable_start && position < writable_end) return {true, writable_end};
    return {false, 0};
  }

  std::vector<uint8_t> bytes_;
  int reads = 0;
  int fail_after = -1;       // writes that succeed before they fail
  int read_fail_after = -1;  // reads that succeed before they fail
  uint64_t written = 0;
  uint64_t writable_start = 0;
  uint64_t writable_end = UINT64_MAX;
  std::vector<std::pair<uint64_t, uint32_t>> writes;
};

struct MemoryDoc {
  DocumentRef doc;
  MemoryStorage* storage;
  EditBuffer* buffer;
};

inline MemoryDoc MakeMemoryDoc(std::vector<uint8_t> bytes, uint32_t flags = 0) {
  auto storage = std::make_unique<MemoryStorage>(std::move(bytes), flags);
  MemoryStorage* s = storage.get();
  DocumentRef doc = CreateDocument(std::move(storage));
  EditBuffer* b = &EnableEditing(*doc);
  return {std::move(doc), s, b};
}

inline DocumentRef OpenEditable(const std::string& path) {
  DocumentRef doc = CreateDocument(OpenFileStorage(path, true));
  EnableEditing(*doc);
  return doc;
}

// The whole content, read through the page cache.
inline std::vector<uint8_t> Content(Document& doc) {
  std::vector<uint8_t> out(doc.GetSize());
  if (!out.empty()) ReadBytes(doc, 0, out.data(), out.size());
  return out;
}

inline std::vector<uint8_t> Attrs(Document& doc, uint64_t start, uint32_t count) {
  std::vector<uint8_t> data(count), attrs(count);
  doc.Read(start, data.data(), attrs.data(), count);
  return attrs;
}

inline std::vector<uint8_t> Bytes(std::initializer_list<int> list) {
  std::vector<uint8_t> v;
  for (int b : list) v.push_back(static_cast<uint8_t>(b));
  return v;
}

}  // namespace bl::test
