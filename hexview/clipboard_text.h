// The hex text form of a byte range, as the clipboard and "copy as text" use it.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace bl::hexview {

// Each byte as two upper-case digits and a space, with a line feed in place of
// the last space of every line of bytes_per_line bytes (and of the last line):
// three characters per byte.
std::string HexText(std::span<const uint8_t> bytes, int bytes_per_line);

}  // namespace bl::hexview
