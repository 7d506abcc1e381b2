// The checksum algorithms: the table of 16 rows that the checksum dialog
// lists (in this order, names as they stand; rows 3 and 6 take their
// parameters from the custom CRC settings), and apart from it the further
// algorithms shown under "more algorithms": digests and fast hashes, and
// the published catalogue of CRC parameter sets by name.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tools/checksum/crc.h"
#include "tools/checksum/engine.h"

namespace bl::checksum {

struct Algorithm {
  const char* name;        // as the dialog and the output show it
  const char* short_name;  // also accepted on the command line
  EngineKind kind;
  CrcParams crc;  // CRC rows only
};

inline constexpr size_t kTableRows = 16;
inline constexpr size_t kCustomCrc16Row = 3;
inline constexpr size_t kCustomCrc32Row = 6;

// The 16 rows.
std::span<const Algorithm> TableAlgorithms();
// Digests and hashes beyond the table.
std::span<const Algorithm> MoreDigests();

// One parameter set of the CRC catalogue with its check value (the CRC of
// the nine ASCII digits "123456789").
struct CatalogueCrc {
  const char* name;
  uint32_t width;
  uint64_t polynomial;
  uint64_t init;
  bool reflect_in;
  bool reflect_out;
  uint64_t xor_out;
  uint64_t check;
  const char* aliases;  // other names, separated by ","; may be empty
};
std::span<const CatalogueCrc> CrcCatalogue();
CrcParams ParamsOf(const CatalogueCrc& entry);

// The custom CRC settings: one record each for CRC-16 and CRC-32, kept
// together as one 32-byte settings record.
struct CustomCrc {
  uint32_t polynomial = 0;
  uint32_t init = 0;
  uint32_t xor_out = 0;
  uint8_t init_direct = 1;
  uint8_t reflect_in = 0;
  uint8_t reflect_out = 0;
  uint8_t reserved = 0;
};
struct CustomCrcSettings {
  static constexpr size_t kRecordSize = 32;
  CustomCrc crc16;
  CustomCrc crc32;
  // The defaults: CRC-16/DNP and CRC-32/JAMCRC.
  static CustomCrc Default16();
  static CustomCrc Default32();
  static CustomCrcSettings Defaults() { return {Default16(), Default32()}; }
  void ToRecord(uint8_t out[kRecordSize]) const;
  // Answers the defaults for a record of another size.
  static CustomCrcSettings FromRecord(std::span<const uint8_t> record);
};
CrcParams ParamsOf(const CustomCrc& custom, uint32_t width);

// A chosen algorithm, ready to create its engine.
struct Chosen {
  std::string name;
  EngineKind kind;
  CrcParams crc;
};
// The chosen row of the table (custom rows with the settings' parameters).
Chosen ChooseRow(size_t row, const CustomCrcSettings& custom);
// Finds an algorithm by name: a table name exactly, a short form, a further
// digest or a catalogue name or alias, letters in any case, with or without
// "-", "/", "_" and spaces.  Nothing when no algorithm has the name.
std::optional<Chosen> FindAlgorithm(std::string_view name, const CustomCrcSettings& custom);

// Reads the compare value: pairs of hex digits, either case, no separators.
// Nothing when the text has an odd number of characters or a character that
// is not a hex digit; an empty text gives no bytes (no comparison).
std::optional<std::vector<uint8_t>> ParseHexValue(std::string_view text);
// The bytes as upper-case hex digits, two per byte.
std::string HexDigits(std::span<const uint8_t> bytes);

}  // namespace bl::checksum
