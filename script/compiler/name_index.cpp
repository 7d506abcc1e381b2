#include "script/compiler/name_index.h"

#include <bit>

#include "base/hash.h"

namespace bl::script {

uint32_t NameIndex::Find(std::string_view name) const {
  if (slots_.empty()) return kAbsent;
  const uint32_t hash = TextHash(name);
  const size_t mask = slots_.size() - 1;
  for (size_t i = Home(hash);; i = (i + 1) & mask) {
    const uint64_t slot = slots_[i];
    if (slot == 0) return kAbsent;
    if (static_cast<uint32_t>(slot) != hash) continue;
    const uint32_t entry = static_cast<uint32_t>(slot >> 32) - 1;
    if (entries_[entry].name == name) return entry;
  }
}

uint32_t NameIndex::Add(std::string_view name, uint32_t value) {
  const uint32_t entry = size();
  entries_.push_back(Entry{std::string(name), TextHash(name), value});
  if (2 * entries_.size() > slots_.size()) {
    Grow();
  } else {
    Place(entry);
  }
  return entry;
}

void NameIndex::RemoveLast() {
  // Every name whose search passes the last entry's slot came after it, so
  // the slot simply empties.
  const uint32_t entry = size() - 1;
  const size_t mask = slots_.size() - 1;
  const uint64_t wanted = SlotOf(entries_[entry].hash, entry);
  size_t i = Home(entries_[entry].hash);
  while (slots_[i] != wanted) i = (i + 1) & mask;
  slots_[i] = 0;
  entries_.pop_back();
}

void NameIndex::Place(uint32_t entry) {
  const uint32_t hash = entries_[entry].hash;
  const size_t mask = slots_.size() - 1;
  size_t i = Home(hash);
  while (slots_[i] != 0) i = (i + 1) & mask;
  slots_[i] = SlotOf(hash, entry);
}

void NameIndex::Grow() {
  // The entries go in again in the order they were added, which keeps
  // RemoveLast's rule.
  const size_t count = slots_.empty() ? 16 : 2 * slots_.size();
  slots_.assign(count, 0);
  shift_ = 64 - std::countr_zero(count);
  for (uint32_t entry = 0; entry < size(); ++entry) Place(entry);
}

}  // namespace bl::script
