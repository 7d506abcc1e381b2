#include "script/compiler/name_index.h"

#include <bit>

#include "base/hash.h"

namespace bl::script {

size_t NameIndex::Search(std::string_view name, uint32_t hash) const {
  const size_t mask = slots_.size() - 1;
  for (size_t i = Home(hash);; i = (i + 1) & mask) {
    const uint64_t slot = slots_[i];
    if (slot == 0) return i;
    if (static_cast<uint32_t>(slot) == hash &&
        this->name(static_cast<uint32_t>(slot >> 32) - 1) == name) {
      return i;
    }
  }
}

uint32_t NameIndex::Find(std::string_view name) const {
  if (slots_.empty()) return kAbsent;
  const uint64_t slot = slots_[Search(name, TextHash(name))];
  return slot == 0 ? kAbsent : static_cast<uint32_t>(slot >> 32) - 1;
}

uint32_t NameIndex::Add(std::string_view name, uint32_t value) {
  if (4 * (entries_.size() + 1) > 3 * slots_.size()) Grow();
  const uint32_t hash = TextHash(name);
  const uint32_t entry = Push(name, hash, value);
  Place(SlotOf(hash, entry));
  return entry;
}

uint32_t NameIndex::FindOrAdd(std::string_view name, uint32_t value, bool* added) {
  if (4 * (entries_.size() + 1) > 3 * slots_.size()) {
    // Adding would fill more than three quarters of the table: grow only for a new name.
    const uint32_t entry = Find(name);
    *added = entry == kAbsent;
    if (!*added) return entry;
    Grow();
  }
  const uint32_t hash = TextHash(name);
  const size_t i = Search(name, hash);
  *added = slots_[i] == 0;
  if (!*added) return static_cast<uint32_t>(slots_[i] >> 32) - 1;
  const uint32_t entry = Push(name, hash, value);
  slots_[i] = SlotOf(hash, entry);
  return entry;
}

void NameIndex::RemoveLast() {
  // Every name whose search passes the last entry's slot came after it (see
  // Grow), so the slot simply empties.
  const uint32_t entry = size() - 1;
  const Entry& e = entries_[entry];
  const size_t mask = slots_.size() - 1;
  const uint64_t wanted = SlotOf(e.hash, entry);
  size_t i = Home(e.hash);
  while (slots_[i] != wanted) i = (i + 1) & mask;
  slots_[i] = 0;
  text_.resize(e.offset);
  entries_.pop_back();
}

uint32_t NameIndex::Push(std::string_view name, uint32_t hash, uint32_t value) {
  const uint32_t entry = size();
  entries_.push_back(
      Entry{static_cast<uint32_t>(text_.size()), static_cast<uint32_t>(name.size()), hash, value});
  text_.append(name);
  return entry;
}

void NameIndex::Place(uint64_t slot) {
  const size_t mask = slots_.size() - 1;
  size_t i = Home(static_cast<uint32_t>(slot));
  while (slots_[i] != 0) i = (i + 1) & mask;
  slots_[i] = slot;
}

void NameIndex::Grow() {
  // The names go in again in the order they were added: a name's search
  // then passes only slots of names added before it.
  slots_.assign(slots_.empty() ? 16 : 2 * slots_.size(), 0);
  shift_ = 64 - std::countr_zero(slots_.size());
  for (uint32_t entry = 0; entry < size(); ++entry) Place(SlotOf(entries_[entry].hash, entry));
}

}  // namespace bl::script
