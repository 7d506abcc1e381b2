// Data of a given size that reads as zeros and is held in no memory: scripts
// can declare fields of gigabytes over it.
#pragma once

#include <cstdint>
#include <cstring>

#include "script/runtime/data_view.h"

namespace bl::script {

class ZeroDataView : public DataView {
 public:
  explicit ZeroDataView(uint64_t size) : size_(size) {}
  void ReadBytes(uint64_t, void* buffer, uint64_t count) override { std::memset(buffer, 0, count); }
  uint64_t ReadBits(uint64_t, uint32_t) override { return 0; }
  int64_t ReadBitsSigned(uint64_t, uint32_t) override { return 0; }
  uint64_t ReadableLimit() override { return size_; }

 private:
  uint64_t size_;
};

}  // namespace bl::script
