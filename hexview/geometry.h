// Column geometry and the text of rows: where each column and each byte's
// cells lie, and how addresses, hex and binary digits are written.
#pragma once

#include <cstdint>
#include <string>

#include "hexview/view_settings.h"

namespace bl::hexview {

// Character cell sizes in pixels; 1 x 1 gives the geometry in cells.
struct CellMetrics {
  int hex_cell = 1;   // width of one cell of the address/binary/hex font
  int text_cell = 1;  // width of one cell of the character column's font
  int row_height = 1;
  int header_height = 1;  // the header row
  int band_height = 0;    // the thin band under the header
  int rows_top() const { return header_height + band_height; }
};

struct ColumnBounds {
  int left = 0, right = 0;
  bool Contains(int x) const { return x >= left && x < right; }
  int width() const { return right - left; }
};

// The columns of one layout.  Each column has a margin of one cell on both
// sides; within the hex column a one-cell gap follows every group, within the
// binary column a one-cell gap follows every byte.
struct Geometry {
  CellMetrics cells;
  int bytes_per_row = 16;
  int bytes_per_group = 4;
  bool binary_shown = false;
  int address_digits = 8;
  ColumnBounds address, binary, hex, chars;
  int total_width = 0;

  int HexByteX(int i) const {
    return hex.left + cells.hex_cell * (1 + 2 * i + i / bytes_per_group);
  }
  int BinaryByteX(int i) const { return binary.left + cells.hex_cell * (1 + 9 * i); }
  int CharByteX(int i) const { return chars.left + cells.text_cell * (1 + i); }
};

// Digits of the address column for a document: hexadecimal at least 8,
// decimal at least 10, line numbers at least 6 digits, more when the last
// row's address needs them.
int AddressDigits(AddressFormat format, uint64_t base_offset, uint64_t size, int bytes_per_row);

Geometry ComputeGeometry(const ViewSettings& settings, int address_digits,
                         const CellMetrics& cells);

// The address cell of a row: hexadecimal (zero-padded), decimal or the line
// number (row + 1), both right-aligned in the column's digits.
std::string FormatAddress(AddressFormat format, bool lower_case, int digits, uint64_t base_offset,
                          uint64_t row, int bytes_per_row);

inline const char* HexDigitSet(bool lower_case) {
  return lower_case ? "0123456789abcdef" : "0123456789ABCDEF";
}
// Writes two hex digits into out[0..1].
inline void HexByte(uint8_t value, bool lower_case, char* out) {
  const char* d = HexDigitSet(lower_case);
  out[0] = d[value >> 4];
  out[1] = d[value & 15];
}
// Writes eight binary digits into out[0..7], most significant bit first.
inline void BinaryByte(uint8_t value, char* out) {
  for (int i = 0; i < 8; ++i) out[i] = (value & (0x80 >> i)) ? '1' : '0';
}

// The header label of byte position i of a row: two digits over the hex
// and binary columns, one over the character column; decimal digits when the
// address format is decimal.
std::string HeaderLabel(int i, AddressFormat format, bool lower_case, bool one_digit);

}  // namespace bl::hexview
