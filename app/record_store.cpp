#include "app/record_store.h"

#include <cstring>

#include "app/byte_io.h"
#include "platform/atomic_file.h"

namespace bl {
namespace {
// A record file above this size is not a settings file of this program.
constexpr size_t kMaxStateFile = size_t{256} << 20;
}  // namespace

RecordStore::Record* RecordStore::FindRecord(const RecordId& id, uint32_t sub_key) {
  for (auto& r : records_) {
    if (r->id == id && r->sub_key == sub_key) return r.get();
  }
  return nullptr;
}

void RecordStore::Assign(Record& r, const void* data, uint32_t size) {
  if (size == 0) {
    r.data.reset();
    r.size = 0;
    return;
  }
  if (!r.data || r.size != size) {
    r.data = std::make_unique<uint8_t[]>(size);  // zeroed
    r.size = size;
  }
  if (data) {
    std::memcpy(r.data.get(), data, size);
  } else {
    std::memset(r.data.get(), 0, size);
  }
}

void* RecordStore::GetOrAdd(const RecordId& id, uint32_t sub_key, const void* default_data,
                            uint32_t size) {
  Record* r = FindRecord(id, sub_key);
  if (!r) {
    records_.push_back(std::make_unique<Record>());
    r = records_.back().get();
    r->id = id;
    r->sub_key = sub_key;
    Assign(*r, default_data, size);
  } else if (r->size != size || !r->data) {
    Assign(*r, default_data, size);
  }
  r->used = true;
  if (!r->data) {
    // A record of size 0 still hands out a valid pointer.
    r->data = std::make_unique<uint8_t[]>(1);
  }
  return r->data.get();
}

void RecordStore::Set(const RecordId& id, uint32_t sub_key, const void* data, uint32_t size) {
  Record* r = FindRecord(id, sub_key);
  if (!r) {
    if (size == 0) return;
    records_.push_back(std::make_unique<Record>());
    r = records_.back().get();
    r->id = id;
    r->sub_key = sub_key;
  }
  Assign(*r, data, size);
}

void* RecordStore::Find(const RecordId& id, uint32_t sub_key, uint32_t expected_size) {
  Record* r = FindRecord(id, sub_key);
  if (!r || !r->data || r->size != expected_size) return nullptr;
  return r->data.get();
}

std::optional<std::span<uint8_t>> RecordStore::Find(const RecordId& id, uint32_t sub_key) {
  Record* r = FindRecord(id, sub_key);
  if (!r || !r->data || r->size == 0) return std::nullopt;
  return std::span<uint8_t>(r->data.get(), r->size);
}

void RecordStore::LoadFromBytes(const void* data, size_t size) {
  records_.clear();
  ByteReader in(data, size);
  try {
    while (!in.at_end()) {
      RecordId id;
      uint32_t sub_key, length;
      const uint8_t* bytes;
      if (!in.Bytes(id.bytes.data(), 16) || !in.U32(&sub_key) || !in.U32(&length) ||
          !in.Span(length, &bytes)) {
        break;  // a cut record: keep the ones before it
      }
      auto r = std::make_unique<Record>();
      r->id = id;
      r->sub_key = sub_key;
      Assign(*r, bytes, length);
      records_.push_back(std::move(r));
    }
  } catch (const std::bad_alloc&) {
    // Keep what was read.
  }
}

std::vector<uint8_t> RecordStore::SaveToBytes() const {
  ByteWriter out;
  for (const auto& r : records_) {
    if (!r->data || r->size == 0) continue;
    out.Bytes(r->id.bytes.data(), 16);
    out.U32(r->sub_key);
    out.U32(r->size);
    out.Bytes(r->data.get(), r->size);
  }
  return std::move(out.data());
}

bool RecordStore::Load(const std::string& path) {
  records_.clear();
  std::string data;
  if (!platform::ReadWholeFile(path, &data, kMaxStateFile)) return false;
  LoadFromBytes(data.data(), data.size());
  return true;
}

bool RecordStore::Save(const std::string& path, std::string* error) const {
  std::vector<uint8_t> bytes = SaveToBytes();
  return platform::WriteFileAtomically(path, bytes.data(), bytes.size(), error);
}

}  // namespace bl
