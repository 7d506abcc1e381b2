#include "tools/checksum/engine.h"

#include <openssl/evp.h>
// xxHash compiled in from its header: one library fewer to map at start,
// and XXH3 runs at about 1.5 times the speed of the shared library's.
#define XXH_INLINE_ALL
#include <xxhash.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/format.h"
#include "platform/dynlib.h"
#include "tools/checksum/md.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace bl::checksum {
namespace {

// Writes value as count big-endian bytes.
void PutBig(uint64_t value, uint8_t* out, size_t count) {
  for (size_t i = 0; i < count; ++i) out[count - 1 - i] = static_cast<uint8_t>(value >> (8 * i));
}

class Sum64Engine final : public Engine {
 public:
  void Update(const uint8_t* data, size_t size) override { sum_ = Sum64(sum_, data, size); }
  void Finish() override { PutBig(sum_, out_, 8); }
  std::span<const uint8_t> Result() const override { return {out_, 8}; }

 private:
  uint64_t sum_ = 0;
  uint8_t out_[8] = {};
};

class CrcEngine final : public Engine {
 public:
  explicit CrcEngine(Crc crc) : crc_(std::move(crc)) {}
  void Update(const uint8_t* data, size_t size) override { crc_.Update(data, size); }
  void Finish() override {
    size_ = (crc_.params().width + 7) / 8;
    PutBig(crc_.Value(), out_, size_);
  }
  std::span<const uint8_t> Result() const override { return {out_, size_}; }

 private:
  Crc crc_;
  uint8_t out_[8] = {};
  size_t size_ = 0;
};

class Adler32Engine final : public Engine {
 public:
  void Update(const uint8_t* data, size_t size) override { adler_ = Adler32(adler_, data, size); }
  void Finish() override { PutBig(adler_, out_, 4); }
  std::span<const uint8_t> Result() const override { return {out_, 4}; }

 private:
  uint32_t adler_ = 1;
  uint8_t out_[4] = {};
};

// The crypto library's functions that the digests use.  The library is
// loaded on the first digest made, once per process: a program that makes
// none never maps it (it costs a run of byteloom-cli more than the rest of
// its start).
// clang-format off
#define BL_CRYPTO_FUNCTIONS(X) \
  X(EVP_MD_fetch) \
  X(EVP_MD_free) \
  X(EVP_MD_CTX_new) \
  X(EVP_MD_CTX_free) \
  X(EVP_DigestInit_ex) \
  X(EVP_DigestUpdate) \
  X(EVP_DigestFinal_ex)
// clang-format on

struct CryptoLibrary {
#define BL_CRYPTO_POINTER(name) decltype(&::name) name = nullptr;
  BL_CRYPTO_FUNCTIONS(BL_CRYPTO_POINTER)
#undef BL_CRYPTO_POINTER
  std::string error;  // why it could not be loaded; the pointers are null then
};

std::string& CryptoFile() {
  static std::string name = BL_CRYPTO_LIBRARY;
  return name;
}

const CryptoLibrary& Crypto() {
  static const CryptoLibrary crypto = [] {
    CryptoLibrary loaded;
    std::string error;
    if (!Guard(
            [&] {
              const auto library = platform::DynamicLibrary::OpenSystem(CryptoFile());
#define BL_CRYPTO_RESOLVE(name) loaded.name = library.Function<decltype(&::name)>(#name);
              BL_CRYPTO_FUNCTIONS(BL_CRYPTO_RESOLVE)
#undef BL_CRYPTO_RESOLVE
            },
            &error)) {
      loaded = {};
      loaded.error = std::move(error);
    }
    return loaded;
  }();
  return crypto;
}

// A digest of the crypto library, fetched by name.
class EvpEngine final : public Engine {
 public:
  static std::unique_ptr<Engine> Create(const char* name, std::string* error) {
    const CryptoLibrary& crypto = Crypto();
    if (!crypto.error.empty()) {
      if (error) *error = crypto.error;
      return nullptr;
    }
    EVP_MD* md = crypto.EVP_MD_fetch(nullptr, name, nullptr);
    if (!md) {
      if (error) *error = Format("The crypto library does not offer %s.", name);
      return nullptr;
    }
    auto engine = std::unique_ptr<EvpEngine>(new EvpEngine(crypto, md));
    if (!engine->ctx_ || crypto.EVP_DigestInit_ex(engine->ctx_, md, nullptr) != 1) {
      if (error) *error = Format("The crypto library cannot start %s.", name);
      return nullptr;
    }
    return engine;
  }
  ~EvpEngine() override {
    crypto_.EVP_MD_CTX_free(ctx_);
    crypto_.EVP_MD_free(md_);
  }
  EvpEngine(const EvpEngine&) = delete;
  EvpEngine& operator=(const EvpEngine&) = delete;
  void Update(const uint8_t* data, size_t size) override {
    crypto_.EVP_DigestUpdate(ctx_, data, size);
  }
  void Finish() override { crypto_.EVP_DigestFinal_ex(ctx_, out_, &size_); }
  std::span<const uint8_t> Result() const override { return {out_, size_}; }

 private:
  EvpEngine(const CryptoLibrary& crypto, EVP_MD* md)
      : crypto_(crypto), md_(md), ctx_(crypto.EVP_MD_CTX_new()) {}
  const CryptoLibrary& crypto_;
  EVP_MD* md_;
  EVP_MD_CTX* ctx_;
  uint8_t out_[EVP_MAX_MD_SIZE] = {};
  unsigned size_ = 0;
};

template <class Md>
class MdEngine final : public Engine {
 public:
  void Update(const uint8_t* data, size_t size) override { md_.Update(data, size); }
  void Finish() override { md_.Final(out_); }
  std::span<const uint8_t> Result() const override { return {out_, 16}; }

 private:
  Md md_;
  uint8_t out_[16] = {};
};

class Xxh32Engine final : public Engine {
 public:
  Xxh32Engine() { XXH32_reset(state_.get(), 0); }
  void Update(const uint8_t* data, size_t size) override { XXH32_update(state_.get(), data, size); }
  void Finish() override { PutBig(XXH32_digest(state_.get()), out_, 4); }
  std::span<const uint8_t> Result() const override { return {out_, 4}; }

 private:
  struct Free {
    void operator()(XXH32_state_t* s) const { XXH32_freeState(s); }
  };
  std::unique_ptr<XXH32_state_t, Free> state_{XXH32_createState()};
  uint8_t out_[4] = {};
};

class Xxh64Engine final : public Engine {
 public:
  Xxh64Engine() { XXH64_reset(state_.get(), 0); }
  void Update(const uint8_t* data, size_t size) override { XXH64_update(state_.get(), data, size); }
  void Finish() override { PutBig(XXH64_digest(state_.get()), out_, 8); }
  std::span<const uint8_t> Result() const override { return {out_, 8}; }

 private:
  struct Free {
    void operator()(XXH64_state_t* s) const { XXH64_freeState(s); }
  };
  std::unique_ptr<XXH64_state_t, Free> state_{XXH64_createState()};
  uint8_t out_[8] = {};
};

class Xxh3Engine final : public Engine {
 public:
  explicit Xxh3Engine(bool wide) : wide_(wide) {
    if (wide_) {
      XXH3_128bits_reset(state_.get());
    } else {
      XXH3_64bits_reset(state_.get());
    }
  }
  void Update(const uint8_t* data, size_t size) override {
    if (wide_) {
      XXH3_128bits_update(state_.get(), data, size);
    } else {
      XXH3_64bits_update(state_.get(), data, size);
    }
  }
  void Finish() override {
    if (wide_) {
      XXH128_hash_t h = XXH3_128bits_digest(state_.get());
      PutBig(h.high64, out_, 8);
      PutBig(h.low64, out_ + 8, 8);
    } else {
      PutBig(XXH3_64bits_digest(state_.get()), out_, 8);
    }
  }
  std::span<const uint8_t> Result() const override { return {out_, wide_ ? 16u : 8u}; }

 private:
  struct Free {
    void operator()(XXH3_state_t* s) const { XXH3_freeState(s); }
  };
  bool wide_;
  std::unique_ptr<XXH3_state_t, Free> state_{XXH3_createState()};
  uint8_t out_[16] = {};
};

// The crypto library's name of a digest engine, or null.
const char* EvpName(EngineKind kind) {
  static constexpr const char* kNames[] = {
#define BL_ENGINE_EVP(name, evp) evp,
      BL_ENGINE_KINDS(BL_ENGINE_EVP)
#undef BL_ENGINE_EVP
  };
  return kNames[static_cast<size_t>(kind)];
}

}  // namespace

std::string CryptoLibraryFile() {
  return CryptoFile();
}

void SetCryptoLibraryFile(std::string name) {
  CryptoFile() = std::move(name);
}

std::unique_ptr<Engine> CreateEngine(EngineKind kind, const CrcParams& crc, std::string* error) {
  if (const char* name = EvpName(kind)) return EvpEngine::Create(name, error);
  switch (kind) {
    case EngineKind::kSum64:
      return std::make_unique<Sum64Engine>();
    case EngineKind::kCrc:
      if (crc.width % 8 != 0 || crc.width > 32) return nullptr;
      [[fallthrough]];
    case EngineKind::kCatalogueCrc: {
      std::optional<Crc> model = Crc::Create(crc);
      if (!model) return nullptr;
      return std::make_unique<CrcEngine>(std::move(*model));
    }
    case EngineKind::kAdler32:
      return std::make_unique<Adler32Engine>();
    case EngineKind::kMd2:
      return std::make_unique<MdEngine<Md2>>();
    case EngineKind::kMd4:
      return std::make_unique<MdEngine<Md4>>();
    case EngineKind::kXxh32:
      return std::make_unique<Xxh32Engine>();
    case EngineKind::kXxh64:
      return std::make_unique<Xxh64Engine>();
    case EngineKind::kXxh3_64:
      return std::make_unique<Xxh3Engine>(false);
    case EngineKind::kXxh3_128:
      return std::make_unique<Xxh3Engine>(true);
    default:
      return nullptr;
  }
}

// --- the 64-bit sum: sixteen bytes at a time through the sum of absolute
// differences against zero

uint64_t Sum64(uint64_t sum, const uint8_t* data, size_t size) {
  size_t i = 0;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  __m128i acc0 = zero, acc1 = zero, acc2 = zero, acc3 = zero;
  for (; i + 64 <= size; i += 64) {
    const __m128i* p = reinterpret_cast<const __m128i*>(data + i);
    acc0 = _mm_add_epi64(acc0, _mm_sad_epu8(_mm_loadu_si128(p), zero));
    acc1 = _mm_add_epi64(acc1, _mm_sad_epu8(_mm_loadu_si128(p + 1), zero));
    acc2 = _mm_add_epi64(acc2, _mm_sad_epu8(_mm_loadu_si128(p + 2), zero));
    acc3 = _mm_add_epi64(acc3, _mm_sad_epu8(_mm_loadu_si128(p + 3), zero));
  }
  __m128i acc = _mm_add_epi64(_mm_add_epi64(acc0, acc1), _mm_add_epi64(acc2, acc3));
  uint64_t lanes[2];
  _mm_storeu_si128(reinterpret_cast<__m128i*>(lanes), acc);
  sum += lanes[0] + lanes[1];
#endif
  for (; i < size; ++i) sum += data[i];
  return sum;
}

// --- Adler-32 (RFC 1950)

namespace {
constexpr uint32_t kAdlerBase = 65521;
constexpr size_t kAdlerMax = 5552;  // bytes before the sums must be reduced

void AdlerScalar(uint32_t& a, uint32_t& b, const uint8_t* data, size_t size) {
  for (size_t i = 0; i < size; ++i) {
    a += data[i];
    b += a;
  }
}

#if defined(__x86_64__)
// 32 bytes per step: a grows by their sum, b by 32 a plus their weighted sum
// (weights 32 down to 1).  The caller keeps size below the reduction limit.
__attribute__((target("ssse3"))) void AdlerBlocks(uint32_t& a, uint32_t& b, const uint8_t* data,
                                                  size_t blocks) {
  const __m128i w_hi =
      _mm_setr_epi8(32, 31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19, 18, 17);
  const __m128i w_lo = _mm_setr_epi8(16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1);
  const __m128i ones = _mm_set1_epi16(1);
  const __m128i zero = _mm_setzero_si128();
  __m128i va = _mm_setr_epi32(static_cast<int>(a), 0, 0, 0);
  __m128i vb = _mm_setr_epi32(static_cast<int>(b), 0, 0, 0);
  __m128i vpa = zero;  // the sum of a before each step (times 32 later)
  for (size_t k = 0; k < blocks; ++k) {
    const __m128i* p = reinterpret_cast<const __m128i*>(data + 32 * k);
    __m128i x = _mm_loadu_si128(p);
    __m128i y = _mm_loadu_si128(p + 1);
    vpa = _mm_add_epi32(vpa, va);
    va = _mm_add_epi32(va, _mm_add_epi32(_mm_sad_epu8(x, zero), _mm_sad_epu8(y, zero)));
    __m128i mx = _mm_madd_epi16(_mm_maddubs_epi16(x, w_hi), ones);
    __m128i my = _mm_madd_epi16(_mm_maddubs_epi16(y, w_lo), ones);
    vb = _mm_add_epi32(vb, _mm_add_epi32(mx, my));
  }
  vb = _mm_add_epi32(vb, _mm_slli_epi32(vpa, 5));
  auto hsum = [](__m128i v) {
    v = _mm_add_epi32(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(1, 0, 3, 2)));
    v = _mm_add_epi32(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(2, 3, 0, 1)));
    return static_cast<uint32_t>(_mm_cvtsi128_si32(v));
  };
  a = hsum(va);
  b = hsum(vb);
}
#endif

}  // namespace

uint32_t Adler32(uint32_t adler, const uint8_t* data, size_t size) {
  uint32_t a = adler & 0xFFFF;
  uint32_t b = adler >> 16;
#if defined(__x86_64__)
  static const bool ssse3 = __builtin_cpu_supports("ssse3");
#endif
  while (size > 0) {
    size_t n = size < kAdlerMax ? size : kAdlerMax;
    size_t done = 0;
#if defined(__x86_64__)
    if (ssse3) {
      // 5536 = 173 blocks of 32 keeps b below 2^32 from a reduced start.
      size_t blocks = std::min<size_t>(n / 32, 173);
      AdlerBlocks(a, b, data, blocks);
      done = blocks * 32;
    }
#endif
    AdlerScalar(a, b, data + done, n - done);
    a %= kAdlerBase;
    b %= kAdlerBase;
    data += n;
    size -= n;
  }
  return (b << 16) | a;
}

}  // namespace bl::checksum
