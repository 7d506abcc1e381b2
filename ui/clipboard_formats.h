// The clipboard forms of a byte range, without Qt's clipboard: the names of
// the custom formats, the hex text form and the reading of text back into
// bytes.  The document window puts these on the clipboard.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace bl::ui {

// The custom formats, named as the registered clipboard formats of the
// program on every platform (Qt maps this form to the named format).
inline constexpr const char* kBinaryDataMime = "application/x-qt-windows-mime;value=\"ZB Binary Data\"";
inline constexpr const char* kFileDataMime = "application/x-qt-windows-mime;value=\"ZB File Data\"";
// The bare name, as other programs may offer the bytes.
inline constexpr const char* kBinaryDataName = "ZB Binary Data";
inline constexpr const char* kHexTextMime = "application/x-qt-windows-mime;value=\"ZB Hex Text\"";

// Bytes per line of the hex text form that Copy puts on the clipboard.
inline constexpr uint32_t kHexTextBytesPerLine = 16;
// The largest selection the clipboard takes (the bytes are held in memory).
inline constexpr uint64_t kClipboardLimit = uint64_t{32} << 20;

// Each byte as two upper-case digits and a space; a line feed in place of the
// last space of every line of bytes_per_line bytes and after the last byte.
std::string HexTextForm(std::span<const uint8_t> bytes, uint32_t bytes_per_line);
// Hex digit pairs separated by any white space ("0A 1b\n2C", "0A1B2C") back
// into bytes; none when anything else is found or a digit is unpaired.
std::optional<std::vector<uint8_t>> ParseHexText(std::string_view text);
// The bytes as text for "Copy as Text": printable ASCII, tab, line feed and
// carriage return stay, every other byte becomes '.'.
std::string PrintableText(std::span<const uint8_t> bytes);

}  // namespace bl::ui
