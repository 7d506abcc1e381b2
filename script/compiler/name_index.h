// The compiler's name index: names to numbers, kept as a stack.  A program
// may define tens of thousands of global names or top-level variables; a
// look-up here hashes the name once and reads one slot of a flat table (the
// name's bytes only when the hashes agree).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace bl::script {

class NameIndex {
 public:
  static constexpr uint32_t kAbsent = UINT32_MAX;

  // The entry of a name, or kAbsent.  Entries are numbered 0, 1, ... in
  // the order their names were added.
  uint32_t Find(std::string_view name) const;
  // Adds a name that is not in the index yet with its number; answers its entry.
  uint32_t Add(std::string_view name, uint32_t value);
  // The entry of a name, added with `value` when the name is not in yet
  // (*added tells which): one search for both.
  uint32_t FindOrAdd(std::string_view name, uint32_t value, bool* added);
  // Drops the entry added last (a scope or an attempt given back).
  void RemoveLast();

  uint32_t& value(uint32_t entry) { return entries_[entry].value; }
  uint32_t value(uint32_t entry) const { return entries_[entry].value; }
  // The name of an entry (valid until the next Add).
  std::string_view name(uint32_t entry) const {
    return {text_.data() + entries_[entry].offset, entries_[entry].length};
  }
  uint32_t size() const { return static_cast<uint32_t>(entries_.size()); }

 private:
  struct Entry {
    uint32_t offset;  // of the name in text_
    uint32_t length;
    uint32_t hash;
    uint32_t value;
  };
  // A slot holds an entry's hash (low half) and its number plus one (high
  // half; 0: empty).  At most three quarters of the slots are taken, so a
  // search (linear probing) ends at an empty slot within a cache line or two;
  // a table for 100,000 names stays within 1 MiB.
  static uint64_t SlotOf(uint32_t hash, uint32_t entry) {
    return hash | (static_cast<uint64_t>(entry + 1) << 32);
  }
  // Fibonacci hashing: the high bits of the product pick the slot.
  size_t Home(uint32_t hash) const { return (hash * 0x9E3779B97F4A7C15ull) >> shift_; }
  // The slot of a name, or of the empty slot where its search ends.
  size_t Search(std::string_view name, uint32_t hash) const;
  uint32_t Push(std::string_view name, uint32_t hash, uint32_t value);
  void Place(uint64_t slot);
  void Grow();

  std::vector<Entry> entries_;
  std::string text_;  // the names, one after the other
  std::vector<uint64_t> slots_;
  int shift_ = 63;  // 64 - log2 of the slot count
};

}  // namespace bl::script
