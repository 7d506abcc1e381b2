// Bookmarks: named byte ranges of documents, grouped by document identity
// (kind, process identifier, name) and kept in the ".bookmark" state file so
// that they outlive the documents.
//
// File format (little-endian), repeated per group and ended by a u32 of 0 in
// place of a group's name size:
//   u32 name size (byte length of the UTF-16LE name with its terminator,
//   plus 1; 1 when there is no name), the name, u32 kind, u32 process
//   identifier (only for kind 4096), then the bookmarks: u32 name size as
//   above, the name, u64 start, u64 end; a u32 of 0 ends the group.
// Reading stops at the first field that cannot be read whole.
//
// Previous/next order: a group's bookmarks are walked sorted by start, then
// end, then creation order.  When the selection is exactly a bookmark's range
// the walk steps to its neighbour in that order; otherwise "next" is the
// first bookmark starting after the caret and "previous" the last one
// starting before it.  Both wrap around at the ends.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace bl {

inline constexpr uint32_t kProcessKind = 4096;

struct DocumentIdentity {
  uint32_t kind = 0;
  uint32_t process_id = 0;  // meaningful for kind 4096 only
  std::u16string name;      // path, or the disk's or process's display name
};

struct Bookmark {
  std::optional<std::u16string> name;
  uint64_t start = 0;
  uint64_t end = 0;  // exclusive
  uint64_t size() const { return end - start; }
};

struct BookmarkGroup {
  uint32_t kind = 0;
  uint32_t process_id = 0;
  std::optional<std::u16string> name;
  std::vector<Bookmark> bookmarks;  // in order of creation
  uint64_t low = ~uint64_t{0};      // lowest start (all ones when empty)
  uint64_t high = 0;                // highest end
  void RecomputeBounds();
};

class BookmarkList {
 public:
  BookmarkGroup* FindGroup(const DocumentIdentity& identity);
  BookmarkGroup* AddGroup(const DocumentIdentity& identity);
  // The first bookmark with start <= position < end; index or -1.
  static int FindAtPosition(const BookmarkGroup& group, uint64_t position);
  // The bookmark with exactly that range; index or -1.
  static int FindRange(const BookmarkGroup& group, uint64_t start, uint64_t end);
  void AddBookmark(BookmarkGroup& group, Bookmark bookmark);
  // Removes the bookmark and recomputes the bounds; the group goes with its
  // last bookmark (the pointer is then invalid).
  void RemoveBookmark(BookmarkGroup* group, size_t index);
  void RemoveGroup(BookmarkGroup* group);
  // Gives the bookmark another name (none when empty).
  void Rename(BookmarkGroup& group, size_t index, const std::u16string& name);
  void Clear();
  // Called after every change made through the operations above (not by
  // Load), so that the views of the document and the bookmarks panel redraw;
  // the group is null when the whole list changed or a group went away.
  void SetChangedCallback(std::function<void(const BookmarkGroup* group)> fn) {
    changed_ = std::move(fn);
  }

  enum class ToggleResult { kAdded, kRemoved };
  // With an empty selection (start == end) removes the bookmark holding the
  // caret, with a selection the one with exactly its range; otherwise adds
  // one for the selection, or for the byte at the caret, to the document's
  // group (creating the group).
  ToggleResult Toggle(const DocumentIdentity& identity, uint64_t caret, uint64_t selection_start,
                      uint64_t selection_end);
  // The bookmark to go to, or none when the document has no bookmarks.
  std::optional<Bookmark> Next(const DocumentIdentity& identity, uint64_t caret,
                               uint64_t selection_start, uint64_t selection_end);
  std::optional<Bookmark> Previous(const DocumentIdentity& identity, uint64_t caret,
                                   uint64_t selection_start, uint64_t selection_end);

  const std::vector<std::unique_ptr<BookmarkGroup>>& groups() const { return groups_; }

  bool Load(const std::string& path);
  bool Save(const std::string& path, std::string* error = nullptr) const;
  void LoadFromBytes(const void* data, size_t size);
  std::vector<uint8_t> SaveToBytes() const;

 private:
  std::optional<Bookmark> Step(const DocumentIdentity& identity, uint64_t caret,
                               uint64_t selection_start, uint64_t selection_end, bool forward);
  void Changed(const BookmarkGroup* group) {
    if (changed_) changed_(group);
  }
  std::vector<std::unique_ptr<BookmarkGroup>> groups_;  // in order of creation
  std::function<void(const BookmarkGroup*)> changed_;
};

}  // namespace bl
