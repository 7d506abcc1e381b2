// MD2 (RFC 1319) and MD4 (RFC 1320): the two digests of the table that the
// crypto library no longer offers by default.
#pragma once

#include <cstddef>
#include <cstdint>

namespace bl::checksum {

class Md2 {
 public:
  void Update(const uint8_t* data, size_t size);
  void Final(uint8_t out[16]);

 private:
  void Block(const uint8_t* block);
  uint8_t state_[48] = {};
  uint8_t check_[16] = {};
  uint8_t buffer_[16] = {};
  size_t used_ = 0;
};

class Md4 {
 public:
  void Update(const uint8_t* data, size_t size);
  void Final(uint8_t out[16]);

 private:
  void Block(const uint8_t* block);
  uint32_t state_[4] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476};
  uint8_t buffer_[64] = {};
  size_t used_ = 0;
  uint64_t length_ = 0;
};

}  // namespace bl::checksum
