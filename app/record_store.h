// The record store: every module's settings record, kept in the ".config"
// state file.  A module asks for its record once (GetOrAdd) and keeps the
// pointer for the whole run, reading and changing the data in place; the
// store writes all records back at exit.
//
// File format (little-endian, no header): repeated to the end of the file,
//   16-byte identifier, u32 sub-key, u32 size, size data bytes.
// Reading stops at the first record that cannot be read whole; the records
// before it stay.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

#include "app/record_id.h"

namespace bl {

class RecordStore {
 public:
  // The record's data.  An existing record of the same size is returned
  // unchanged; one of another size (the module's layout changed) is reset to
  // a copy of the default with the new size; a missing one is appended with
  // a copy of the default (zeros when default_data is null).  The record is
  // marked used.  The pointer stays valid until the record is resized or
  // removed.
  void* GetOrAdd(const RecordId& id, uint32_t sub_key, const void* default_data, uint32_t size);
  template <class T>
  T* GetOrAdd(const RecordId& id, uint32_t sub_key, const T& default_value) {
    static_assert(std::is_trivially_copyable_v<T>);
    return static_cast<T*>(GetOrAdd(id, sub_key, &default_value, sizeof(T)));
  }
  // Copies data into the record (appending it when absent); a size of 0
  // removes the record's data, so that it is dropped from the file.
  void Set(const RecordId& id, uint32_t sub_key, const void* data, uint32_t size);
  // The data when the record exists with exactly that size, else null.
  void* Find(const RecordId& id, uint32_t sub_key, uint32_t expected_size);
  // The data and its size, or none.
  std::optional<std::span<uint8_t>> Find(const RecordId& id, uint32_t sub_key);

  // Replaces the store's contents with a file's.  A missing or unreadable
  // file leaves the store empty and answers false.
  bool Load(const std::string& path);
  // Writes the whole store (atomically); answers false when it failed.
  bool Save(const std::string& path, std::string* error = nullptr) const;
  void LoadFromBytes(const void* data, size_t size);
  std::vector<uint8_t> SaveToBytes() const;

  void Clear() { records_.clear(); }
  size_t size() const { return records_.size(); }
  // fn(id, sub_key, size) for every record, in file order.
  template <class Fn>
  void ForEach(Fn&& fn) const {
    for (const auto& r : records_) fn(r->id, r->sub_key, r->size);
  }

 private:
  struct Record {
    RecordId id;
    uint32_t sub_key = 0;
    uint32_t size = 0;
    std::unique_ptr<uint8_t[]> data;
    bool used = false;
  };
  Record* FindRecord(const RecordId& id, uint32_t sub_key);
  static void Assign(Record& r, const void* data, uint32_t size);

  std::vector<std::unique_ptr<Record>> records_;  // file order, new ones at the end
};

}  // namespace bl
