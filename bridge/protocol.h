// The memory bridge's wire form: one shared area of 16384 bytes, written by
// the client (the request) and then by Memgate (the reply), little-endian.
//
//   +0   u32  request kind 1..9        | status
//   +4   u32  process id or slot 1..256 | slot, count, name length; the reply
//                                         data of kinds 3, 4 and 5 starts here
//   +8   u64  address or module handle  | first result field (kinds 6, 7)
//   +16  u32  byte count (kinds 8, 9)   | result fields (kinds 6, 7)
//   +20  u32  read-ahead count (kind 8): the bytes that follow
//   +48  u64  request tag (kinds 8, 9)  |
//   +56  u64                            | the request tag again (kinds 8, 9)
//   +64  up to 16320 bytes of data (written for kind 9, read for kind 8)
//
// The tags are an addition to the original exchange that either side may
// ignore: Memgate copies the tag of a read or write to +56 once the reply is
// in the area, before it sets the done event, so that a client can take the
// reply as soon as it sees its tag there without reading the event first.
// The done event is still set after every request.
//
// The read-ahead count of a read is the client's word that the requests
// after it read that many more bytes on from where it ends, one chunk after
// the other with the tags that follow (the rest of one transfer).  Memgate
// may read them into buffers of its own meanwhile and answer those requests
// from there; any other request drops them.  A transfer of several chunks
// was never one snapshot of the target: a chunk is only read a little
// earlier than it is asked for.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace bl::bridge {

inline constexpr size_t kAreaSize = 0x4000;
inline constexpr size_t kDataOffset = 64;
inline constexpr uint32_t kMaxChunk = 0x3FC0;  // kAreaSize - kDataOffset
inline constexpr uint32_t kSlotCount = 256;
inline constexpr uint32_t kStatusFailed = 0xFFFFFFFF;
inline constexpr uint32_t kMaxModules = 2047;    // (kAreaSize - 4) / 8
inline constexpr uint32_t kMaxNameUnits = 8190;  // (kAreaSize - 4) / 2, with the terminator
static_assert(kDataOffset + kMaxChunk == kAreaSize);

// Field offsets.
inline constexpr size_t kKindField = 0;
inline constexpr size_t kStatusField = 0;
inline constexpr size_t kTargetField = 4;  // process id, slot, count, name length
inline constexpr size_t kAddressField = 8;
inline constexpr size_t kCountField = 16;
inline constexpr size_t kReadAheadField = 20;
inline constexpr size_t kRequestTagField = 48;
inline constexpr size_t kReplyTagField = 56;
// Kind 6: module base, image size, entry point.
inline constexpr size_t kModuleBaseField = 8;
inline constexpr size_t kModuleSizeField = 16;
inline constexpr size_t kModuleEntryField = 24;
// Kind 7: the 48-byte region record.
inline constexpr size_t kRegionBaseField = 8;
inline constexpr size_t kRegionAllocationBaseField = 16;
inline constexpr size_t kRegionSizeField = 24;
inline constexpr size_t kRegionAllocationProtectField = 32;
inline constexpr size_t kRegionStateField = 36;
inline constexpr size_t kRegionProtectField = 40;
inline constexpr size_t kRegionTypeField = 44;

// The request kinds, one row each: number, name.
// clang-format off
#define BL_MEMGATE_REQUESTS(X) \
  X(1, OpenProcess)            \
  X(2, CloseProcess)           \
  X(3, ListModules)            \
  X(4, ModuleBaseName)         \
  X(5, ModuleFileName)         \
  X(6, ModuleInfo)             \
  X(7, QueryRegion)            \
  X(8, ReadMemory)             \
  X(9, WriteMemory)
// clang-format on

enum class RequestKind : uint32_t {
#define BL_MEMGATE_KIND(number, name) k##name = number,
  BL_MEMGATE_REQUESTS(BL_MEMGATE_KIND)
#undef BL_MEMGATE_KIND
};

inline uint32_t Get32(const uint8_t* area, size_t offset) {
  uint32_t v;
  std::memcpy(&v, area + offset, 4);
  return v;
}
inline uint64_t Get64(const uint8_t* area, size_t offset) {
  uint64_t v;
  std::memcpy(&v, area + offset, 8);
  return v;
}
inline void Put32(uint8_t* area, size_t offset, uint32_t v) {
  std::memcpy(area + offset, &v, 4);
}
inline void Put64(uint8_t* area, size_t offset, uint64_t v) {
  std::memcpy(area + offset, &v, 8);
}
// The reply tag, read and written while the other side runs.
inline std::atomic_ref<uint64_t> TagAt(uint8_t* area, size_t offset) {
  return std::atomic_ref<uint64_t>(*reinterpret_cast<uint64_t*>(area + offset));
}

// Module names travel as UTF-16; bytes that are not UTF-8 become U+FFFD.
std::u16string ToWireName(std::string_view utf8);
std::string FromWireName(std::u16string_view utf16);

// The command line of Memgate: "%x:%x:%x:%x" (request event, done event,
// shared area, the editor's process id), lower-case hexadecimal.
struct CommandLine {
  int request_event = -1;
  int done_event = -1;
  int area = -1;
  uint32_t editor_pid = 0;
};
std::string FormatCommandLine(const CommandLine& line);
// False when the text does not start with four such fields.
bool ParseCommandLine(std::string_view text, CommandLine* line);

}  // namespace bl::bridge
