#include "tools/checksum/algorithms.h"

#include <cstring>

namespace bl::checksum {
namespace {

// CRC parameters in the row order: width, polynomial, initial value is
// direct, initial value, output XOR, reflect in, reflect out.
constexpr CrcParams Crc16(uint64_t poly, uint64_t init, uint64_t xor_out, bool refl) {
  return {16, poly, true, init, xor_out, refl, refl};
}
constexpr CrcParams Crc32(uint64_t poly, uint64_t init, uint64_t xor_out, bool refl) {
  return {32, poly, true, init, xor_out, refl, refl};
}

// clang-format off
constexpr Algorithm kTable[kTableRows] = {
    {"Checksum 64-bit", "sum64", EngineKind::kSum64, {}},
    {"CRC-16 (0x8005)", "crc16", EngineKind::kCrc, Crc16(0x8005, 0x0000, 0x0000, true)},
    {"CRC-16 CCITT (0x1021)", "crc16ccitt", EngineKind::kCrc, Crc16(0x1021, 0xFFFF, 0x0000, false)},
    {"Custom CRC-16 *", "custom16", EngineKind::kCrc, {}},
    {"CRC-32 IEEE (0x04C11DB7)", "crc32", EngineKind::kCrc, Crc32(0x04C11DB7, 0xFFFFFFFF, 0xFFFFFFFF, true)},
    {"CRC-32 MPEG2 (0x04C11DB7)", "crc32mpeg2", EngineKind::kCrc, Crc32(0x04C11DB7, 0xFFFFFFFF, 0x00000000, false)},
    {"Custom CRC-32 *", "custom32", EngineKind::kCrc, {}},
    {"Adler-32", "adler32", EngineKind::kAdler32, {}},
    {"SHA-1", "sha1", EngineKind::kSha1, {}},
    {"SHA-2 224", "sha224", EngineKind::kSha224, {}},
    {"SHA-2 256", "sha256", EngineKind::kSha256, {}},
    {"SHA-4 384", "sha384", EngineKind::kSha384, {}},
    {"SHA-4 512", "sha512", EngineKind::kSha512, {}},
    {"MD-2", "md2", EngineKind::kMd2, {}},
    {"MD-4", "md4", EngineKind::kMd4, {}},
    {"MD-5", "md5", EngineKind::kMd5, {}},
};

constexpr Algorithm kMore[] = {
    {"SHA-512/224", "sha512-224", EngineKind::kSha512_224, {}},
    {"SHA-512/256", "sha512-256", EngineKind::kSha512_256, {}},
    {"SHA3-224", "sha3-224", EngineKind::kSha3_224, {}},
    {"SHA3-256", "sha3-256", EngineKind::kSha3_256, {}},
    {"SHA3-384", "sha3-384", EngineKind::kSha3_384, {}},
    {"SHA3-512", "sha3-512", EngineKind::kSha3_512, {}},
    {"BLAKE2b-512", "blake2b", EngineKind::kBlake2b512, {}},
    {"BLAKE2s-256", "blake2s", EngineKind::kBlake2s256, {}},
    {"RIPEMD-160", "ripemd160", EngineKind::kRipemd160, {}},
    {"SM3", "sm3", EngineKind::kSm3, {}},
    {"xxHash32", "xxh32", EngineKind::kXxh32, {}},
    {"xxHash64", "xxh64", EngineKind::kXxh64, {}},
    {"XXH3-64", "xxh3", EngineKind::kXxh3_64, {}},
    {"XXH3-128", "xxh128", EngineKind::kXxh3_128, {}},
};
// clang-format on

// Lower case without "-", "/", "_" and spaces.
std::string Folded(std::string_view name) {
  std::string out;
  for (char c : name) {
    if (c == '-' || c == '/' || c == '_' || c == ' ') continue;
    out += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  return out;
}

bool AliasMatches(const char* aliases, const std::string& folded) {
  std::string_view rest(aliases);
  while (!rest.empty()) {
    size_t comma = rest.find(',');
    if (Folded(rest.substr(0, comma)) == folded) return true;
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  return false;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void Put32(uint8_t* out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(v >> (8 * i));
}
uint32_t Get32(const uint8_t* in) {
  return uint32_t{in[0]} | uint32_t{in[1]} << 8 | uint32_t{in[2]} << 16 | uint32_t{in[3]} << 24;
}

}  // namespace

std::span<const Algorithm> TableAlgorithms() {
  return kTable;
}
std::span<const Algorithm> MoreDigests() {
  return kMore;
}

CustomCrc CustomCrcSettings::Default16() {
  return {0x3D65, 0x0000, 0xFFFF, 1, 1, 1, 0};
}
CustomCrc CustomCrcSettings::Default32() {
  return {0x04C11DB7, 0xFFFFFFFF, 0x00000000, 1, 1, 1, 0};
}

// Each record: polynomial, initial value, output XOR (32-bit, little-endian),
// then the direct, reflect-in and reflect-out bytes and one reserved byte.
void CustomCrcSettings::ToRecord(uint8_t out[kRecordSize]) const {
  const CustomCrc* both[2] = {&crc16, &crc32};
  for (int i = 0; i < 2; ++i) {
    uint8_t* p = out + 16 * i;
    Put32(p, both[i]->polynomial);
    Put32(p + 4, both[i]->init);
    Put32(p + 8, both[i]->xor_out);
    p[12] = both[i]->init_direct;
    p[13] = both[i]->reflect_in;
    p[14] = both[i]->reflect_out;
    p[15] = both[i]->reserved;
  }
}

CustomCrcSettings CustomCrcSettings::FromRecord(std::span<const uint8_t> record) {
  CustomCrcSettings settings = Defaults();
  if (record.size() != kRecordSize) return settings;
  CustomCrc* both[2] = {&settings.crc16, &settings.crc32};
  for (int i = 0; i < 2; ++i) {
    const uint8_t* p = record.data() + 16 * i;
    *both[i] = {Get32(p), Get32(p + 4), Get32(p + 8), p[12], p[13], p[14], p[15]};
  }
  return settings;
}

CrcParams ParamsOf(const CustomCrc& custom, uint32_t width) {
  return {width,          custom.polynomial,      custom.init_direct != 0, custom.init,
          custom.xor_out, custom.reflect_in != 0, custom.reflect_out != 0};
}

Chosen ChooseRow(size_t row, const CustomCrcSettings& custom) {
  const Algorithm& a = kTable[row];
  Chosen chosen{a.name, a.kind, a.crc};
  if (row == kCustomCrc16Row) chosen.crc = ParamsOf(custom.crc16, 16);
  if (row == kCustomCrc32Row) chosen.crc = ParamsOf(custom.crc32, 32);
  return chosen;
}

std::optional<Chosen> FindAlgorithm(std::string_view name, const CustomCrcSettings& custom) {
  for (size_t row = 0; row < kTableRows; ++row) {
    if (name == kTable[row].name) return ChooseRow(row, custom);
  }
  const std::string folded = Folded(name);
  if (folded.empty()) return std::nullopt;
  for (size_t row = 0; row < kTableRows; ++row) {
    if (folded == Folded(kTable[row].short_name)) return ChooseRow(row, custom);
  }
  for (const Algorithm& a : kMore) {
    if (folded == Folded(a.name) || folded == Folded(a.short_name)) {
      return Chosen{a.name, a.kind, a.crc};
    }
  }
  for (const CatalogueCrc& c : CrcCatalogue()) {
    if (folded == Folded(c.name) || AliasMatches(c.aliases, folded)) {
      return Chosen{c.name, EngineKind::kCatalogueCrc, ParamsOf(c)};
    }
  }
  return std::nullopt;
}

std::optional<std::vector<uint8_t>> ParseHexValue(std::string_view text) {
  if (text.size() % 2 != 0) return std::nullopt;
  std::vector<uint8_t> bytes;
  bytes.reserve(text.size() / 2);
  for (size_t i = 0; i < text.size(); i += 2) {
    int hi = HexValue(text[i]);
    int lo = HexValue(text[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    bytes.push_back(static_cast<uint8_t>(hi * 16 + lo));
  }
  return bytes;
}

std::string HexDigits(std::span<const uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (uint8_t b : bytes) {
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

}  // namespace bl::checksum
