// Checksum engines.  Every algorithm is an engine with five operations:
// create (from the algorithm's parameters; nothing when they are invalid),
// destroy (the destructor), update (a block of bytes), finish, and result
// (the result bytes, most significant first).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "tools/checksum/crc.h"

namespace bl::checksum {

// One row per engine kind: its name and, for the crypto library's digests,
// the name the library knows it by (null: the project's own engine).
// clang-format off
#define BL_ENGINE_KINDS(X) \
  X(kSum64, nullptr) \
  X(kCrc, nullptr) \
  X(kCatalogueCrc, nullptr) \
  X(kAdler32, nullptr) \
  X(kSha1, "SHA1") \
  X(kSha224, "SHA224") \
  X(kSha256, "SHA256") \
  X(kSha384, "SHA384") \
  X(kSha512, "SHA512") \
  X(kMd2, nullptr) \
  X(kMd4, nullptr) \
  X(kMd5, "MD5") \
  X(kSha512_224, "SHA512-224") \
  X(kSha512_256, "SHA512-256") \
  X(kSha3_224, "SHA3-224") \
  X(kSha3_256, "SHA3-256") \
  X(kSha3_384, "SHA3-384") \
  X(kSha3_512, "SHA3-512") \
  X(kBlake2b512, "BLAKE2B-512") \
  X(kBlake2s256, "BLAKE2S-256") \
  X(kRipemd160, "RIPEMD160") \
  X(kSm3, "SM3") \
  X(kXxh32, nullptr) \
  X(kXxh64, nullptr) \
  X(kXxh3_64, nullptr) \
  X(kXxh3_128, nullptr)
// clang-format on

enum class EngineKind : uint8_t {
#define BL_ENGINE_ENUM(name, evp) name,
  BL_ENGINE_KINDS(BL_ENGINE_ENUM)
#undef BL_ENGINE_ENUM
};

class Engine {
 public:
  virtual ~Engine() = default;
  virtual void Update(const uint8_t* data, size_t size) = 0;
  virtual void Finish() = 0;
  // Valid after Finish.
  virtual std::span<const uint8_t> Result() const = 0;
};

// Nothing when the kind is a CRC whose parameters do not fit its width, or a
// digest that the crypto library cannot give; for the digest, error (when
// given) receives the reason (the library could not be loaded, or does not
// offer it).  A kCrc of the table takes the widths 8, 16, 24 and 32; a
// kCatalogueCrc any width from 1 to 64.
std::unique_ptr<Engine> CreateEngine(EngineKind kind, const CrcParams& crc = {},
                                     std::string* error = nullptr);

// The file name of the crypto library, loaded through the system's search
// path on the first digest made (the one the program was built against,
// "libcrypto.so.3").  Tests name another before that.
std::string CryptoLibraryFile();
void SetCryptoLibraryFile(std::string name);

// The engines behind the table's rows, reached directly (tests, benchmarks).
uint32_t Adler32(uint32_t adler, const uint8_t* data, size_t size);
uint64_t Sum64(uint64_t sum, const uint8_t* data, size_t size);

}  // namespace bl::checksum
