// What every edit, undo and redo reports to the views, and the attribute
// byte that reads return beside each data byte.
#pragma once

#include <cstdint>

namespace bl {

struct ChangeNotice {
  // kind: 0 = bytes changed in place inside [start, end);
  // kSizeChanged = the size changed and everything from start onward moved;
  // kBitRange = start_bit and end_bit name the range the view selects.
  static constexpr uint32_t kInPlace = 0;
  static constexpr uint32_t kSizeChanged = 1;
  static constexpr uint32_t kBitRange = 2;

  uint32_t kind = 0;
  uint64_t start = 0;
  uint64_t end = 0;
  uint64_t start_bit = 0;
  uint64_t end_bit = 0;
  // Where the caret goes after the operation.
  uint64_t caret_bit = 0;
};

// Attribute bytes produced by reads.
namespace ByteAttr {
inline constexpr uint8_t kInserted = 0x08;
inline constexpr uint8_t kOverwritten = 0x10;
inline constexpr uint8_t kTyping = 0x20;  // part of the current typing run
inline constexpr uint8_t kMark0 = 0x08;   // mark colours of kinds 0, 1, 2
inline constexpr uint8_t kMark1 = 0x10;
inline constexpr uint8_t kMark2 = 0x02;
inline constexpr uint8_t kUnreadable = 0x40;    // committed page that cannot be read
inline constexpr uint8_t kNotCommitted = 0x80;  // address that is not committed
}  // namespace ByteAttr

}  // namespace bl
