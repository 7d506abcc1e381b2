#include "hexview/geometry.h"

#include <algorithm>

#include "base/format.h"

namespace bl::hexview {
namespace {

int DigitCount(uint64_t v, unsigned radix) {
  int n = 1;
  while (v >= radix) {
    v /= radix;
    ++n;
  }
  return n;
}

}  // namespace

int AddressDigits(AddressFormat format, uint64_t base_offset, uint64_t size, int bytes_per_row) {
  uint64_t bpr = static_cast<uint64_t>(std::max(bytes_per_row, 1));
  uint64_t rows = size / bpr + 1;  // the caret may sit on the row after the last byte
  switch (format) {
    case AddressFormat::kDecimal:
      return std::max(10, DigitCount(base_offset + (rows - 1) * bpr, 10));
    case AddressFormat::kLineNumber:
      return std::max(6, DigitCount(rows, 10));
    case AddressFormat::kHex:
    default:
      return std::max(8, DigitCount(base_offset + (rows - 1) * bpr, 16));
  }
}

Geometry ComputeGeometry(const ViewSettings& settings, int address_digits, const CellMetrics& c) {
  Geometry g;
  g.cells = c;
  g.bytes_per_row = settings.EffectiveBytesPerRow();
  g.bytes_per_group = std::max<int>(settings.Clamped().bytes_per_group, 1);
  g.binary_shown = settings.binary_column;
  g.address_digits = address_digits;
  int n = g.bytes_per_row;
  g.address = {0, c.hex_cell * (address_digits + 2)};
  int x = g.address.right;
  if (g.binary_shown) {
    g.binary = {x, x + c.hex_cell * (1 + 9 * n)};
    x = g.binary.right;
  } else {
    g.binary = {x, x};
  }
  int groups = (n + g.bytes_per_group - 1) / g.bytes_per_group;
  g.hex = {x, x + c.hex_cell * (1 + 2 * n + groups)};
  x = g.hex.right;
  g.chars = {x, x + c.text_cell * (n + 2)};
  g.total_width = g.chars.right;
  return g;
}

std::string FormatAddress(AddressFormat format, bool lower_case, int digits, uint64_t base_offset,
                          uint64_t row, int bytes_per_row) {
  uint64_t offset = base_offset + row * static_cast<uint64_t>(bytes_per_row);
  switch (format) {
    case AddressFormat::kDecimal:
      return Format("%*llu", digits, static_cast<unsigned long long>(offset));
    case AddressFormat::kLineNumber:
      return Format("%*llu", digits, static_cast<unsigned long long>(row + 1));
    case AddressFormat::kHex:
    default:
      return Format(lower_case ? "%0*llx" : "%0*llX", digits,
                    static_cast<unsigned long long>(offset));
  }
}

std::string HeaderLabel(int i, AddressFormat format, bool lower_case, bool one_digit) {
  if (format == AddressFormat::kDecimal)
    return one_digit ? Format("%d", i % 10) : Format("%02d", i % 100);
  const char* d = HexDigitSet(lower_case);
  if (one_digit) return std::string(1, d[i & 15]);
  return {d[(i >> 4) & 15], d[i & 15]};
}

}  // namespace bl::hexview
