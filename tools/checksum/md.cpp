#include "tools/checksum/md.h"

#include <algorithm>
#include <cstring>

namespace bl::checksum {
namespace {

// The permutation of 0..255 built from the digits of pi.
constexpr uint8_t kPiSubst[256] = {
    41,  46,  67,  201, 162, 216, 124, 1,   61,  54,  84,  161, 236, 240, 6,   19,  98,  167, 5,
    243, 192, 199, 115, 140, 152, 147, 43,  217, 188, 76,  130, 202, 30,  155, 87,  60,  253, 212,
    224, 22,  103, 66,  111, 24,  138, 23,  229, 18,  190, 78,  196, 214, 218, 158, 222, 73,  160,
    251, 245, 142, 187, 47,  238, 122, 169, 104, 121, 145, 21,  178, 7,   63,  148, 194, 16,  137,
    11,  34,  95,  33,  128, 127, 93,  154, 90,  144, 50,  39,  53,  62,  204, 231, 191, 247, 151,
    3,   255, 25,  48,  179, 72,  165, 181, 209, 215, 94,  146, 42,  172, 86,  170, 198, 79,  184,
    56,  210, 150, 164, 125, 182, 118, 252, 107, 226, 156, 116, 4,   241, 69,  157, 112, 89,  100,
    113, 135, 32,  134, 91,  207, 101, 230, 45,  168, 2,   27,  96,  37,  173, 174, 176, 185, 246,
    28,  70,  97,  105, 52,  64,  126, 15,  85,  71,  163, 35,  221, 81,  175, 58,  195, 92,  249,
    206, 186, 197, 234, 38,  44,  83,  13,  110, 133, 40,  132, 9,   211, 223, 205, 244, 65,  129,
    77,  82,  106, 220, 55,  200, 108, 193, 171, 250, 36,  225, 123, 8,   12,  189, 177, 74,  120,
    136, 149, 139, 227, 99,  232, 109, 233, 203, 213, 254, 59,  0,   29,  57,  242, 239, 183, 14,
    102, 88,  208, 228, 166, 119, 114, 248, 235, 117, 75,  10,  49,  68,  80,  180, 143, 237, 31,
    26,  219, 153, 141, 51,  159, 17,  131, 20};

inline uint32_t Rotl(uint32_t v, int s) {
  return (v << s) | (v >> (32 - s));
}

}  // namespace

void Md2::Block(const uint8_t* block) {
  for (int j = 0; j < 16; ++j) {
    state_[16 + j] = block[j];
    state_[32 + j] = static_cast<uint8_t>(state_[16 + j] ^ state_[j]);
  }
  uint8_t t = 0;
  for (int j = 0; j < 18; ++j) {
    for (int k = 0; k < 48; ++k) t = state_[k] ^= kPiSubst[t];
    t = static_cast<uint8_t>(t + j);
  }
  uint8_t l = check_[15];
  for (int j = 0; j < 16; ++j) l = check_[j] ^= kPiSubst[block[j] ^ l];
}

void Md2::Update(const uint8_t* data, size_t size) {
  while (size > 0) {
    size_t n = std::min<size_t>(16 - used_, size);
    std::memcpy(buffer_ + used_, data, n);
    used_ += n;
    data += n;
    size -= n;
    if (used_ == 16) {
      Block(buffer_);
      used_ = 0;
    }
  }
}

void Md2::Final(uint8_t out[16]) {
  uint8_t pad = static_cast<uint8_t>(16 - used_);
  std::memset(buffer_ + used_, pad, pad);
  Block(buffer_);
  uint8_t check[16];
  std::memcpy(check, check_, 16);
  Block(check);
  std::memcpy(out, state_, 16);
}

void Md4::Block(const uint8_t* block) {
  uint32_t x[16];
  for (int i = 0; i < 16; ++i) {
    x[i] = uint32_t{block[4 * i]} | uint32_t{block[4 * i + 1]} << 8 |
           uint32_t{block[4 * i + 2]} << 16 | uint32_t{block[4 * i + 3]} << 24;
  }
  uint32_t a = state_[0], b = state_[1], c = state_[2], d = state_[3];
  auto f = [](uint32_t u, uint32_t v, uint32_t w) { return (u & v) | (~u & w); };
  auto g = [](uint32_t u, uint32_t v, uint32_t w) { return (u & v) | (u & w) | (v & w); };
  auto h = [](uint32_t u, uint32_t v, uint32_t w) { return u ^ v ^ w; };
  static constexpr int kS1[4] = {3, 7, 11, 19}, kS2[4] = {3, 5, 9, 13}, kS3[4] = {3, 9, 11, 15};
  static constexpr int kOrder2[16] = {0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15};
  static constexpr int kOrder3[16] = {0, 8, 4, 12, 2, 10, 6, 14, 1, 9, 5, 13, 3, 11, 7, 15};
  uint32_t* r[4] = {&a, &d, &c, &b};  // the register each step writes, in turn
  for (int i = 0; i < 16; ++i) {
    uint32_t& t = *r[i & 3];
    uint32_t& u = *r[(i + 3) & 3];
    uint32_t& v = *r[(i + 2) & 3];
    uint32_t& w = *r[(i + 1) & 3];
    t = Rotl(t + f(u, v, w) + x[i], kS1[i & 3]);
  }
  for (int i = 0; i < 16; ++i) {
    uint32_t& t = *r[i & 3];
    uint32_t& u = *r[(i + 3) & 3];
    uint32_t& v = *r[(i + 2) & 3];
    uint32_t& w = *r[(i + 1) & 3];
    t = Rotl(t + g(u, v, w) + x[kOrder2[i]] + 0x5A827999, kS2[i & 3]);
  }
  for (int i = 0; i < 16; ++i) {
    uint32_t& t = *r[i & 3];
    uint32_t& u = *r[(i + 3) & 3];
    uint32_t& v = *r[(i + 2) & 3];
    uint32_t& w = *r[(i + 1) & 3];
    t = Rotl(t + h(u, v, w) + x[kOrder3[i]] + 0x6ED9EBA1, kS3[i & 3]);
  }
  state_[0] += a;
  state_[1] += b;
  state_[2] += c;
  state_[3] += d;
}

void Md4::Update(const uint8_t* data, size_t size) {
  length_ += size;
  while (size > 0) {
    size_t n = std::min<size_t>(64 - used_, size);
    std::memcpy(buffer_ + used_, data, n);
    used_ += n;
    data += n;
    size -= n;
    if (used_ == 64) {
      Block(buffer_);
      used_ = 0;
    }
  }
}

void Md4::Final(uint8_t out[16]) {
  uint64_t bits = length_ * 8;
  static constexpr uint8_t kPad[64] = {0x80};
  size_t pad = used_ < 56 ? 56 - used_ : 120 - used_;
  Update(kPad, pad);
  uint8_t len[8];
  for (int i = 0; i < 8; ++i) len[i] = static_cast<uint8_t>(bits >> (8 * i));
  Update(len, 8);
  for (int i = 0; i < 4; ++i) {
    for (int k = 0; k < 4; ++k) out[4 * i + k] = static_cast<uint8_t>(state_[i] >> (8 * k));
  }
}

}  // namespace bl::checksum
