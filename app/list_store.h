// String lists (recent files, recent scripts, input histories) and the list
// store that keeps them in the ".history" state file.
//
// File format (little-endian): repeated to the end of the file, one block
// per named list: 16-byte identifier, u32 sub-key, u32 used flag, 8 reserved
// bytes, then entries (u32 character count + 1, u32 value, the characters as
// UTF-16LE without a terminator), ended by a u32 of 0 in place of a count.
// Reading stops at the first block or entry that cannot be read whole.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/record_id.h"

namespace bl {

// One remembered string; shared between lists by reference count.
struct StringEntry {
  std::u16string text;
  uint32_t value = 0;  // free for the owner: an index, a flag word or a type
};
using StringEntryRef = std::shared_ptr<StringEntry>;

class StringList {
 public:
  // Called for every entry the list lets go of (removed, dropped, cleared).
  using ReleaseFn = std::function<void(const StringEntry&)>;

  StringList() = default;
  StringList(StringList&&) noexcept = default;
  StringList& operator=(StringList&& other) noexcept;
  StringList(const StringList&) = default;  // shares the entries
  StringList& operator=(const StringList&) = default;
  ~StringList();

  void SetReleaseCallback(ReleaseFn fn) { release_ = std::move(fn); }

  // The most-recent rule: an entry with exactly this text (case-sensitive)
  // moves to the front and takes the value; otherwise, when the list already
  // holds limit entries, the last one is dropped, and the new entry goes to
  // the front.
  void AddMostRecent(std::u16string_view text, uint32_t value, size_t limit);
  void AddMostRecent(std::string_view utf8, uint32_t value, size_t limit);
  void Add(std::u16string_view text, uint32_t value, bool at_front);
  void Add(std::string_view utf8, uint32_t value, bool at_front);
  void Add(StringEntryRef entry, bool at_front);
  void Remove(size_t index);
  void MoveToFront(size_t index);
  int Find(std::u16string_view text) const;  // -1 when absent
  void Truncate(size_t count);
  void Clear() { Truncate(0); }
  const StringEntry* Entry(size_t index) const {
    return index < entries_.size() ? entries_[index].get() : nullptr;
  }
  StringEntry* Entry(size_t index) {
    return index < entries_.size() ? entries_[index].get() : nullptr;
  }
  StringEntryRef EntryRef(size_t index) const {
    return index < entries_.size() ? entries_[index] : nullptr;
  }
  size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  // The texts in order, as UTF-8 (convenience for dialogs and tests).
  std::vector<std::string> Texts8() const;

 private:
  void Insert(StringEntryRef entry, bool at_front);
  void Release(const StringEntryRef& entry);

  std::vector<StringEntryRef> entries_;  // capacity grows by 8
  ReleaseFn release_;
};

class ListStore {
 public:
  // The list, created empty when absent; marks it used.  The reference stays
  // valid for the life of the store.
  StringList& GetList(const RecordId& id, uint32_t sub_key);
  // Frees the old list and stores the new one.
  void ReplaceList(const RecordId& id, uint32_t sub_key, StringList list);

  bool Load(const std::string& path);
  bool Save(const std::string& path, std::string* error = nullptr) const;
  void LoadFromBytes(const void* data, size_t size);
  std::vector<uint8_t> SaveToBytes() const;
  void Clear() { lists_.clear(); }
  size_t size() const { return lists_.size(); }
  // fn(id, sub_key, list) for every list, in file order.
  template <class Fn>
  void ForEach(Fn&& fn) const {
    for (const auto& l : lists_) fn(l->id, l->sub_key, l->list);
  }

 private:
  struct NamedList {
    RecordId id;
    uint32_t sub_key = 0;
    uint32_t used = 0;
    StringList list;
  };
  NamedList* FindList(const RecordId& id, uint32_t sub_key);

  std::vector<std::unique_ptr<NamedList>> lists_;
};

}  // namespace bl
