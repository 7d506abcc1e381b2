#include "app/list_store.h"

#include <algorithm>

#include "app/byte_io.h"
#include "app/utf.h"
#include "platform/atomic_file.h"

namespace bl {
namespace {
constexpr size_t kMaxStateFile = size_t{256} << 20;
constexpr size_t kGrowth = 8;
}  // namespace

StringList& StringList::operator=(StringList&& other) noexcept {
  if (this != &other) {
    Clear();
    entries_ = std::move(other.entries_);
    release_ = std::move(other.release_);
  }
  return *this;
}

StringList::~StringList() {
  if (release_) {
    for (auto& e : entries_) Release(e);
  }
}

void StringList::Release(const StringEntryRef& entry) {
  if (release_ && entry) release_(*entry);
}

void StringList::Insert(StringEntryRef entry, bool at_front) {
  // The capacity starts at 8 and at least doubles, so that a long list
  // (a history file of many entries) loads in linear time.
  if (entries_.size() == entries_.capacity())
    entries_.reserve(std::max(entries_.capacity() * 2, entries_.capacity() + kGrowth));
  entries_.push_back(std::move(entry));
  if (at_front) std::rotate(entries_.begin(), entries_.end() - 1, entries_.end());
}

void StringList::AddMostRecent(std::u16string_view text, uint32_t value, size_t limit) {
  int found = Find(text);
  if (found >= 0) {
    MoveToFront(static_cast<size_t>(found));
    if (StringEntry* e = entries_.front().get()) e->value = value;
    return;
  }
  if (limit == 0) return;
  while (entries_.size() >= limit) Remove(entries_.size() - 1);
  Add(text, value, true);
}

void StringList::AddMostRecent(std::string_view utf8, uint32_t value, size_t limit) {
  AddMostRecent(Utf8ToUtf16(utf8), value, limit);
}

void StringList::Add(std::u16string_view text, uint32_t value, bool at_front) {
  auto entry = std::make_shared<StringEntry>();
  entry->text.assign(text);
  entry->value = value;
  Insert(std::move(entry), at_front);
}

void StringList::Add(std::string_view utf8, uint32_t value, bool at_front) {
  Add(Utf8ToUtf16(utf8), value, at_front);
}

void StringList::Add(StringEntryRef entry, bool at_front) {
  if (entry) Insert(std::move(entry), at_front);
}

void StringList::Remove(size_t index) {
  if (index >= entries_.size()) return;
  StringEntryRef e = std::move(entries_[index]);
  entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(index));
  Release(e);
}

void StringList::MoveToFront(size_t index) {
  if (index == 0 || index >= entries_.size()) return;
  auto at = entries_.begin() + static_cast<std::ptrdiff_t>(index);
  std::rotate(entries_.begin(), at, at + 1);
}

int StringList::Find(std::u16string_view text) const {
  for (size_t i = 0; i < entries_.size(); ++i) {
    const StringEntry* e = entries_[i].get();
    if (e && e->text == text) return static_cast<int>(i);
  }
  return -1;
}

void StringList::Truncate(size_t count) {
  while (entries_.size() > count) Remove(entries_.size() - 1);
}

std::vector<std::string> StringList::Texts8() const {
  std::vector<std::string> out;
  for (const auto& e : entries_) out.push_back(e ? Utf16ToUtf8(e->text) : std::string());
  return out;
}

ListStore::NamedList* ListStore::FindList(const RecordId& id, uint32_t sub_key) {
  for (auto& l : lists_) {
    if (l->id == id && l->sub_key == sub_key) return l.get();
  }
  return nullptr;
}

StringList& ListStore::GetList(const RecordId& id, uint32_t sub_key) {
  NamedList* l = FindList(id, sub_key);
  if (!l) {
    lists_.push_back(std::make_unique<NamedList>());
    l = lists_.back().get();
    l->id = id;
    l->sub_key = sub_key;
  }
  l->used = 1;
  return l->list;
}

void ListStore::ReplaceList(const RecordId& id, uint32_t sub_key, StringList list) {
  StringList& target = GetList(id, sub_key);
  target = std::move(list);
}

void ListStore::LoadFromBytes(const void* data, size_t size) {
  lists_.clear();
  ByteReader in(data, size);
  try {
    while (!in.at_end()) {
      auto l = std::make_unique<NamedList>();
      uint8_t reserved[8];
      if (!in.Bytes(l->id.bytes.data(), 16) || !in.U32(&l->sub_key) || !in.U32(&l->used) ||
          !in.Bytes(reserved, 8)) {
        break;
      }
      bool whole = true;
      for (;;) {
        uint32_t count_plus_one, value;
        if (!in.U32(&count_plus_one)) {
          whole = false;
          break;
        }
        if (count_plus_one == 0) break;
        const uint8_t* chars;
        uint64_t bytes = (uint64_t{count_plus_one} - 1) * 2;
        if (!in.U32(&value) || bytes > in.left() || !in.Span(static_cast<size_t>(bytes), &chars)) {
          whole = false;
          break;
        }
        std::u16string text(count_plus_one - 1, u'\0');
        for (size_t i = 0; i < text.size(); ++i) {
          text[i] = static_cast<char16_t>(chars[2 * i] | chars[2 * i + 1] << 8);
        }
        l->list.Add(std::u16string_view(text), value, false);
      }
      lists_.push_back(std::move(l));  // a cut block keeps the entries read
      if (!whole) break;
    }
  } catch (const std::bad_alloc&) {
    // Keep what was read.
  }
}

std::vector<uint8_t> ListStore::SaveToBytes() const {
  ByteWriter out;
  const uint8_t reserved[8] = {};
  for (const auto& l : lists_) {
    out.Bytes(l->id.bytes.data(), 16);
    out.U32(l->sub_key);
    out.U32(l->used);
    out.Bytes(reserved, 8);
    for (size_t i = 0; i < l->list.size(); ++i) {
      const StringEntry* e = l->list.Entry(i);
      out.U32(static_cast<uint32_t>(e->text.size()) + 1);
      out.U32(e->value);
      for (char16_t c : e->text) out.U16(c);
    }
    out.U32(0);
  }
  return std::move(out.data());
}

bool ListStore::Load(const std::string& path) {
  lists_.clear();
  std::string data;
  if (!platform::ReadWholeFile(path, &data, kMaxStateFile)) return false;
  LoadFromBytes(data.data(), data.size());
  return true;
}

bool ListStore::Save(const std::string& path, std::string* error) const {
  std::vector<uint8_t> bytes = SaveToBytes();
  return platform::WriteFileAtomically(path, bytes.data(), bytes.size(), error);
}

}  // namespace bl
