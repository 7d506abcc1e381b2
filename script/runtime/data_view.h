// What the read instructions and hex values read from: a document through
// the data cursor, or bytes in memory (tests, scripts over a text).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace bl::script {

class DataView {
 public:
  virtual ~DataView() = default;
  // Each raises the data cursor's messages when the range is not readable.
  virtual void ReadBytes(uint64_t position, void* buffer, uint64_t count) = 0;
  virtual uint64_t ReadBits(uint64_t bit_position, uint32_t count) = 0;
  virtual int64_t ReadBitsSigned(uint64_t bit_position, uint32_t count) = 0;
  // Bytes that can be read (the storage's size plus the tail).
  virtual uint64_t ReadableLimit() = 0;
};

// Bytes held in memory, with the data cursor's range messages.
class MemoryDataView : public DataView {
 public:
  MemoryDataView() = default;
  explicit MemoryDataView(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
  void ReadBytes(uint64_t position, void* buffer, uint64_t count) override;
  uint64_t ReadBits(uint64_t bit_position, uint32_t count) override;
  int64_t ReadBitsSigned(uint64_t bit_position, uint32_t count) override;
  uint64_t ReadableLimit() override { return bytes_.size() + tail_.size(); }
  std::vector<uint8_t>& bytes() { return bytes_; }
  // Bytes read at and beyond the end (the padding of SetFilePadding).
  void SetTail(std::string tail) { tail_ = std::move(tail); }

 private:
  std::vector<uint8_t> bytes_;
  std::string tail_;
};

}  // namespace bl::script
