#include "app/bookmarks.h"

#include <algorithm>
#include <numeric>

#include "app/byte_io.h"
#include "platform/atomic_file.h"

namespace bl {
namespace {

constexpr size_t kMaxStateFile = size_t{256} << 20;

bool ReadName(ByteReader& in, std::optional<std::u16string>* name, bool* end_mark) {
  uint32_t size;
  if (!in.U32(&size)) return false;
  *end_mark = size == 0;
  if (size == 0) return true;
  const uint8_t* bytes;
  if (!in.Span(size - 1, &bytes)) return false;
  if (size == 1) {
    name->reset();
    return true;
  }
  size_t units = (size - 1) / 2;
  std::u16string text(units, u'\0');
  for (size_t i = 0; i < units; ++i) {
    text[i] = static_cast<char16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
  }
  // The terminating zero (and anything after a zero) is not part of the name.
  if (size_t zero = text.find(u'\0'); zero != std::u16string::npos) text.resize(zero);
  *name = std::move(text);
  return true;
}

void WriteName(ByteWriter& out, const std::optional<std::u16string>& name) {
  if (!name) {
    out.U32(1);
    return;
  }
  out.U32(static_cast<uint32_t>((name->size() + 1) * 2 + 1));
  for (char16_t c : *name) out.U16(c);
  out.U16(0);
}

bool SameIdentity(const BookmarkGroup& g, const DocumentIdentity& id) {
  return g.kind == id.kind && (id.kind != kProcessKind || g.process_id == id.process_id) &&
         g.name.value_or(u"") == id.name;
}

}  // namespace

void BookmarkGroup::RecomputeBounds() {
  low = ~uint64_t{0};
  high = 0;
  for (const Bookmark& b : bookmarks) {
    low = std::min(low, b.start);
    high = std::max(high, b.end);
  }
}

BookmarkGroup* BookmarkList::FindGroup(const DocumentIdentity& identity) {
  for (auto& g : groups_) {
    if (SameIdentity(*g, identity)) return g.get();
  }
  return nullptr;
}

BookmarkGroup* BookmarkList::AddGroup(const DocumentIdentity& identity) {
  auto g = std::make_unique<BookmarkGroup>();
  g->kind = identity.kind;
  g->process_id = identity.kind == kProcessKind ? identity.process_id : 0;
  g->name = identity.name;
  groups_.push_back(std::move(g));
  return groups_.back().get();
}

int BookmarkList::FindAtPosition(const BookmarkGroup& group, uint64_t position) {
  if (position < group.low || position >= group.high) return -1;
  for (size_t i = 0; i < group.bookmarks.size(); ++i) {
    const Bookmark& b = group.bookmarks[i];
    if (b.start <= position && position < b.end) return static_cast<int>(i);
  }
  return -1;
}

int BookmarkList::FindRange(const BookmarkGroup& group, uint64_t start, uint64_t end) {
  for (size_t i = 0; i < group.bookmarks.size(); ++i) {
    const Bookmark& b = group.bookmarks[i];
    if (b.start == start && b.end == end) return static_cast<int>(i);
  }
  return -1;
}

namespace {
void Append(BookmarkGroup& group, Bookmark bookmark) {
  group.low = std::min(group.low, bookmark.start);
  group.high = std::max(group.high, bookmark.end);
  group.bookmarks.push_back(std::move(bookmark));
}
}  // namespace

void BookmarkList::AddBookmark(BookmarkGroup& group, Bookmark bookmark) {
  Append(group, std::move(bookmark));
  Changed(&group);
}

void BookmarkList::Clear() {
  groups_.clear();
  Changed(nullptr);
}

void BookmarkList::RemoveBookmark(BookmarkGroup* group, size_t index) {
  if (!group || index >= group->bookmarks.size()) return;
  Bookmark removed = group->bookmarks[index];
  group->bookmarks.erase(group->bookmarks.begin() + static_cast<std::ptrdiff_t>(index));
  if (group->bookmarks.empty()) {
    RemoveGroup(group);
    return;
  }
  if (removed.start == group->low || removed.end == group->high) group->RecomputeBounds();
  Changed(group);
}

void BookmarkList::Rename(BookmarkGroup& group, size_t index, const std::u16string& name) {
  if (index >= group.bookmarks.size()) return;
  std::optional<std::u16string>& slot = group.bookmarks[index].name;
  if (name.empty())
    slot.reset();
  else
    slot = name;
  Changed(&group);
}

void BookmarkList::RemoveGroup(BookmarkGroup* group) {
  std::erase_if(groups_, [&](const auto& g) { return g.get() == group; });
  Changed(nullptr);
}

BookmarkList::ToggleResult BookmarkList::Toggle(const DocumentIdentity& identity, uint64_t caret,
                                                uint64_t selection_start, uint64_t selection_end) {
  BookmarkGroup* group = FindGroup(identity);
  bool empty = selection_start == selection_end;
  if (group) {
    int found =
        empty ? FindAtPosition(*group, caret) : FindRange(*group, selection_start, selection_end);
    if (found >= 0) {
      RemoveBookmark(group, static_cast<size_t>(found));
      return ToggleResult::kRemoved;
    }
  } else {
    group = AddGroup(identity);
  }
  Bookmark b;
  if (empty) {
    b.start = caret;
    b.end = caret == ~uint64_t{0} ? caret : caret + 1;
  } else {
    b.start = std::min(selection_start, selection_end);
    b.end = std::max(selection_start, selection_end);
  }
  AddBookmark(*group, std::move(b));
  return ToggleResult::kAdded;
}

std::optional<Bookmark> BookmarkList::Step(const DocumentIdentity& identity, uint64_t caret,
                                           uint64_t selection_start, uint64_t selection_end,
                                           bool forward) {
  BookmarkGroup* group = FindGroup(identity);
  if (!group || group->bookmarks.empty()) return std::nullopt;
  const auto& marks = group->bookmarks;
  std::vector<size_t> order(marks.size());
  std::iota(order.begin(), order.end(), size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    if (marks[a].start != marks[b].start) return marks[a].start < marks[b].start;
    return marks[a].end < marks[b].end;
  });
  size_t n = order.size();
  if (selection_start != selection_end) {
    uint64_t s = std::min(selection_start, selection_end);
    uint64_t e = std::max(selection_start, selection_end);
    for (size_t k = 0; k < n; ++k) {
      const Bookmark& b = marks[order[k]];
      if (b.start == s && b.end == e) return marks[order[forward ? (k + 1) % n : (k + n - 1) % n]];
    }
  }
  if (forward) {
    for (size_t k = 0; k < n; ++k) {
      if (marks[order[k]].start > caret) return marks[order[k]];
    }
    return marks[order[0]];
  }
  for (size_t k = n; k-- > 0;) {
    if (marks[order[k]].start < caret) return marks[order[k]];
  }
  return marks[order[n - 1]];
}

std::optional<Bookmark> BookmarkList::Next(const DocumentIdentity& identity, uint64_t caret,
                                           uint64_t selection_start, uint64_t selection_end) {
  return Step(identity, caret, selection_start, selection_end, true);
}

std::optional<Bookmark> BookmarkList::Previous(const DocumentIdentity& identity, uint64_t caret,
                                               uint64_t selection_start, uint64_t selection_end) {
  return Step(identity, caret, selection_start, selection_end, false);
}

void BookmarkList::LoadFromBytes(const void* data, size_t size) {
  groups_.clear();
  ByteReader in(data, size);
  try {
    for (;;) {
      auto g = std::make_unique<BookmarkGroup>();
      bool end_mark = false;
      if (!ReadName(in, &g->name, &end_mark) || end_mark) break;
      if (!in.U32(&g->kind)) break;
      if (g->kind == kProcessKind && !in.U32(&g->process_id)) break;
      bool whole = true;
      for (;;) {
        Bookmark b;
        bool group_end = false;
        if (!ReadName(in, &b.name, &group_end)) {
          whole = false;
          break;
        }
        if (group_end) break;
        if (!in.U64(&b.start) || !in.U64(&b.end)) {
          whole = false;
          break;
        }
        if (b.end < b.start) std::swap(b.start, b.end);
        Append(*g, std::move(b));
      }
      // A group cut inside keeps its complete bookmarks; an empty one is dropped.
      if (!g->bookmarks.empty()) groups_.push_back(std::move(g));
      if (!whole) break;
    }
  } catch (const std::bad_alloc&) {
    // Keep what was read.
  }
}

std::vector<uint8_t> BookmarkList::SaveToBytes() const {
  ByteWriter out;
  for (const auto& g : groups_) {
    if (g->bookmarks.empty()) continue;
    WriteName(out, g->name);
    out.U32(g->kind);
    if (g->kind == kProcessKind) out.U32(g->process_id);
    for (const Bookmark& b : g->bookmarks) {
      WriteName(out, b.name);
      out.U64(b.start);
      out.U64(b.end);
    }
    out.U32(0);
  }
  out.U32(0);
  return std::move(out.data());
}

bool BookmarkList::Load(const std::string& path) {
  groups_.clear();
  std::string data;
  if (!platform::ReadWholeFile(path, &data, kMaxStateFile)) return false;
  LoadFromBytes(data.data(), data.size());
  return true;
}

bool BookmarkList::Save(const std::string& path, std::string* error) const {
  std::vector<uint8_t> bytes = SaveToBytes();
  return platform::WriteFileAtomically(path, bytes.data(), bytes.size(), error);
}

}  // namespace bl
