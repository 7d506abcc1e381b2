// The parameterised CRC model: width, polynomial, initial value (direct or
// not), output XOR, reflect in and reflect out, as the published catalogue
// of CRC parameter sets defines them.  Every width from 1 to 64 runs in one
// 64-bit register (narrow CRCs scaled to the top, or the bottom when
// reflected); long inputs are folded 64 bytes at a time with carry-less
// multiplication where the processor has it, so any polynomial runs at the
// same speed.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace bl::checksum {

struct CrcParams {
  uint32_t width = 32;
  uint64_t polynomial = 0x04C11DB7;
  bool init_direct = true;
  uint64_t init = 0xFFFFFFFF;
  uint64_t xor_out = 0xFFFFFFFF;
  bool reflect_in = true;
  bool reflect_out = true;
};

// The mask of the low width bits.
constexpr uint64_t WidthMask(uint32_t width) {
  return width >= 64 ? ~uint64_t{0} : (uint64_t{1} << width) - 1;
}

// Whether the parameters make a CRC of width 1 to 64 whose polynomial,
// initial value and output XOR fit the width.
bool FitsWidth(const CrcParams& params);

// The direct form of an initial value that is not direct: the value run
// through width rounds of shift-and-XOR with zero input.
uint64_t DirectInit(const CrcParams& params);

class Crc {
 public:
  // Nothing when the parameters do not fit (FitsWidth).
  static std::optional<Crc> Create(const CrcParams& params);

  void Reset() { reg_ = start_; }
  void Update(const uint8_t* data, size_t size);
  // The CRC of everything fed since the last Reset (Update may go on).
  uint64_t Value() const;
  const CrcParams& params() const { return params_; }

  // Whether long inputs use carry-less multiplication.
  static bool HasFolding();

 private:
  Crc() = default;
  void UpdateTable(const uint8_t* data, size_t size);
  size_t Fold(const uint8_t* data, size_t size);

  CrcParams params_;
  bool reflected_ = false;
  uint64_t start_ = 0;  // the register's starting value in the working form
  uint64_t reg_ = 0;
  // Folding constants: lo/hi for 16-byte and 64-byte strides.
  uint64_t fold16_[2] = {};
  uint64_t fold64_[2] = {};
  std::array<uint64_t, 256> table_{};
};

}  // namespace bl::checksum
