// Go to an offset and select a range: the arithmetic behind the two
// navigation dialogs, apart from their windows.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace bl::search {

enum class NumberBase : uint8_t { kDecimal = 0, kHex = 1 };
enum class GotoOrigin : uint8_t { kStart = 0, kCurrent = 1, kEnd = 2 };
enum class GotoUnit : uint8_t { kByte = 0, kKilobyte = 1, kMegabyte = 2 };

struct GotoChoices {
  NumberBase base = NumberBase::kDecimal;
  GotoOrigin origin = GotoOrigin::kStart;
  GotoUnit unit = GotoUnit::kByte;
};

// A number typed into go to or select range: the integer reader in decimal
// mode, hex digits in hexadecimal mode.
std::optional<uint64_t> ReadNumber(std::string_view text, NumberBase base);

// The byte offset that go to moves the caret to (before the view clamps it
// to the document), or nothing when the text is empty or not a number.
std::optional<uint64_t> GotoTarget(std::string_view text, const GotoChoices& choices,
                                   uint64_t caret, uint64_t document_size);

// The three linked fields of select range: a new start keeps the end, a new
// end keeps the start, a new size moves the end.
struct RangeFields {
  uint64_t start = 0;
  uint64_t end = 0;
  uint64_t size() const { return end - start; }
  void SetStart(uint64_t value) { start = value; }
  void SetEnd(uint64_t value) { end = value; }
  void SetSize(uint64_t value) { end = start + value; }
  // The range to select, [low, high) with the active end at high: when the
  // end lies before the start that is [end, start) with the caret at the start.
  struct Selection {
    uint64_t low, high;
  };
  Selection ToSelection() const {
    return end < start ? Selection{end, start} : Selection{start, end};
  }
};

}  // namespace bl::search
