#include "tools/checksum/crc.h"

#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define BL_CRC_FOLDING 1
#endif

namespace bl::checksum {
namespace {

uint64_t Reverse(uint64_t value, uint32_t width) {
  uint64_t out = 0;
  for (uint32_t i = 0; i < width; ++i) {
    out = (out << 1) | (value & 1);
    value >>= 1;
  }
  return out;
}

// x^power mod P, where P = x^64 + p (p: the polynomial scaled to 64 bits).
uint64_t PowerMod(uint32_t power, uint64_t p) {
  uint64_t r = 1;
  for (uint32_t i = 0; i < power; ++i) {
    bool top = (r >> 63) != 0;
    r <<= 1;
    if (top) r ^= p;
  }
  return r;
}

}  // namespace

bool FitsWidth(const CrcParams& params) {
  if (params.width < 1 || params.width > 64) return false;
  uint64_t mask = WidthMask(params.width);
  return (params.polynomial & ~mask) == 0 && (params.init & ~mask) == 0 &&
         (params.xor_out & ~mask) == 0;
}

uint64_t DirectInit(const CrcParams& params) {
  uint64_t mask = WidthMask(params.width);
  uint64_t top = uint64_t{1} << (params.width - 1);
  uint64_t value = params.init;
  for (uint32_t i = 0; i < params.width; ++i) {
    bool carry = (value & top) != 0;
    value = (value << 1) & mask;
    if (carry) value ^= params.polynomial;
  }
  return value;
}

std::optional<Crc> Crc::Create(const CrcParams& params) {
  if (!FitsWidth(params)) return std::nullopt;
  Crc crc;
  crc.params_ = params;
  crc.reflected_ = params.reflect_in;
  const uint32_t shift = 64 - params.width;
  const uint64_t p64 = params.polynomial << shift;
  const uint64_t init = params.init_direct ? params.init : DirectInit(params);
  if (crc.reflected_) {
    const uint64_t r = Reverse(p64, 64);
    for (uint32_t b = 0; b < 256; ++b) {
      uint64_t v = b;
      for (int k = 0; k < 8; ++k) v = (v >> 1) ^ ((v & 1) ? r : 0);
      crc.table_[b] = v;
    }
    crc.start_ = Reverse(init, params.width);
    // Reflected operands multiply one bit short: the constants carry x^(T-1).
    crc.fold16_[0] = Reverse(PowerMod(191, p64), 64);
    crc.fold16_[1] = Reverse(PowerMod(127, p64), 64);
    crc.fold64_[0] = Reverse(PowerMod(575, p64), 64);
    crc.fold64_[1] = Reverse(PowerMod(511, p64), 64);
  } else {
    for (uint32_t b = 0; b < 256; ++b) {
      uint64_t v = uint64_t{b} << 56;
      for (int k = 0; k < 8; ++k) v = (v << 1) ^ ((v >> 63) ? p64 : 0);
      crc.table_[b] = v;
    }
    crc.start_ = init << shift;
    crc.fold16_[0] = PowerMod(128, p64);
    crc.fold16_[1] = PowerMod(192, p64);
    crc.fold64_[0] = PowerMod(512, p64);
    crc.fold64_[1] = PowerMod(576, p64);
  }
  crc.reg_ = crc.start_;
  return crc;
}

void Crc::UpdateTable(const uint8_t* data, size_t size) {
  uint64_t reg = reg_;
  if (reflected_) {
    for (size_t i = 0; i < size; ++i) reg = (reg >> 8) ^ table_[(reg ^ data[i]) & 0xFF];
  } else {
    for (size_t i = 0; i < size; ++i) reg = (reg << 8) ^ table_[(reg >> 56) ^ data[i]];
  }
  reg_ = reg;
}

uint64_t Crc::Value() const {
  const uint32_t w = params_.width;
  uint64_t normal = reflected_ ? reg_ : reg_ >> (64 - w);  // bits in the working form
  // The working register of a reflected CRC holds the CRC bit-reversed.
  uint64_t value;
  if (reflected_) {
    value = params_.reflect_out ? normal : Reverse(normal, w);
  } else {
    value = params_.reflect_out ? Reverse(normal, w) : normal;
  }
  return (value ^ params_.xor_out) & WidthMask(w);
}

#ifdef BL_CRC_FOLDING

bool Crc::HasFolding() {
  static const bool has = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("ssse3");
  return has;
}

namespace {

// One fold: the 128-bit remainder a moved 16 (or 64) bytes on, plus the next block.
__attribute__((target("pclmul,ssse3"))) inline __m128i FoldStep(__m128i a, __m128i k,
                                                                __m128i next) {
  __m128i lo = _mm_clmulepi64_si128(a, k, 0x00);
  __m128i hi = _mm_clmulepi64_si128(a, k, 0x11);
  return _mm_xor_si128(_mm_xor_si128(lo, hi), next);
}

// 16 message bytes as a 128-bit polynomial: as they stand when reflected,
// byte-swapped otherwise.
__attribute__((target("pclmul,ssse3"))) inline __m128i Load(const uint8_t* p, bool reflected,
                                                            __m128i swap) {
  __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  return reflected ? v : _mm_shuffle_epi8(v, swap);
}

}  // namespace

// Folds the longest multiple of 16 bytes (at least 64) into the register and
// answers how many bytes it took.  The remainder polynomial A of the prefix
// satisfies prefix * x^64 = A * x^64 (mod P), so the 16 bytes of A run
// through the table from a zero register give the CRC register.
__attribute__((target("pclmul,ssse3"))) size_t Crc::Fold(const uint8_t* data, size_t size) {
  const size_t blocks = size / 16;
  if (blocks < 4) return 0;
  const __m128i swap = _mm_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  const bool refl = reflected_;
  auto load = [refl, swap](const uint8_t* p) { return Load(p, refl, swap); };
  // Non-reflected constants pair (lo: x^128 for the low half, hi: x^192 for
  // the high half); reflected ones (lo: for the low, high-order, half).
  const __m128i k16 =
      _mm_set_epi64x(static_cast<long long>(fold16_[1]), static_cast<long long>(fold16_[0]));
  const __m128i k64 =
      _mm_set_epi64x(static_cast<long long>(fold64_[1]), static_cast<long long>(fold64_[0]));
  // The register goes into the first 8 message bytes.
  const __m128i start = refl ? _mm_set_epi64x(0, static_cast<long long>(reg_))
                             : _mm_set_epi64x(static_cast<long long>(reg_), 0);
  __m128i a0 = _mm_xor_si128(load(data), start);
  __m128i a1 = load(data + 16);
  __m128i a2 = load(data + 32);
  __m128i a3 = load(data + 48);
  size_t i = 4;
  for (; i + 4 <= blocks; i += 4) {
    const uint8_t* p = data + i * 16;
    a0 = FoldStep(a0, k64, load(p));
    a1 = FoldStep(a1, k64, load(p + 16));
    a2 = FoldStep(a2, k64, load(p + 32));
    a3 = FoldStep(a3, k64, load(p + 48));
  }
  a1 = FoldStep(a0, k16, a1);
  a2 = FoldStep(a1, k16, a2);
  __m128i a = FoldStep(a2, k16, a3);
  for (; i < blocks; ++i) a = FoldStep(a, k16, load(data + i * 16));
  alignas(16) uint8_t bytes[16];
  _mm_store_si128(reinterpret_cast<__m128i*>(bytes), refl ? a : _mm_shuffle_epi8(a, swap));
  reg_ = 0;
  UpdateTable(bytes, 16);
  return blocks * 16;
}

#else

bool Crc::HasFolding() {
  return false;
}
size_t Crc::Fold(const uint8_t*, size_t) {
  return 0;
}

#endif

void Crc::Update(const uint8_t* data, size_t size) {
  if (size >= 128 && HasFolding()) {
    size_t done = Fold(data, size);
    data += done;
    size -= done;
  }
  UpdateTable(data, size);
}

}  // namespace bl::checksum
