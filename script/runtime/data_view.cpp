#include "script/runtime/data_view.h"

#include <cstring>

#include "base/error.h"

namespace bl::script {

void MemoryDataView::ReadBytes(uint64_t position, void* buffer, uint64_t count) {
  if (count == 0) return;
  const uint64_t limit = ReadableLimit();
  if (position >= bytes_.size() && position < limit && count <= limit - position) {
    std::memcpy(buffer, tail_.data() + (position - bytes_.size()), count);
    return;
  }
  if (position < bytes_.size() && count > bytes_.size() - position && count <= limit - position) {
    const uint64_t head = bytes_.size() - position;
    std::memcpy(buffer, bytes_.data() + position, head);
    std::memcpy(static_cast<char*>(buffer) + head, tail_.data(), count - head);
    return;
  }
  if (position >= bytes_.size() || count > bytes_.size() - position) {
    Raise("Read beyond file range: pos = %I64d, size = %d, filesize = %I64d",
          static_cast<long long>(position), static_cast<int>(count),
          static_cast<long long>(bytes_.size()));
  }
  std::memcpy(buffer, bytes_.data() + position, count);
}

// Bits are numbered from the most significant bit of each byte, and a field
// is read most significant bit first.
uint64_t MemoryDataView::ReadBits(uint64_t bit_position, uint32_t count) {
  if (count > 50) Raise("size %d > 50 bits", static_cast<int>(count));
  uint64_t value = 0;
  for (uint32_t i = 0; i < count; ++i) {
    uint64_t bit = bit_position + i;
    uint8_t byte;
    ReadBytes(bit >> 3, &byte, 1);
    value = (value << 1) | ((byte >> (7 - (bit & 7))) & 1);
  }
  return value;
}

int64_t MemoryDataView::ReadBitsSigned(uint64_t bit_position, uint32_t count) {
  uint64_t v = ReadBits(bit_position, count);
  if (count == 0) return 0;
  if (v & (uint64_t{1} << (count - 1))) v |= ~uint64_t{0} << count;
  return static_cast<int64_t>(v);
}

}  // namespace bl::script
