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

// The custom formats go on the clipboard under their own names.  A paste also
// takes them in the form Qt gives names registered on Windows
// ("application/x-qt-windows-mime;value=\"ZB Binary Data\"").
inline constexpr const char* kBinaryDataMime = "ZB Binary Data";
inline constexpr const char* kFileDataMime = "ZB File Data";
inline constexpr const char* kHexTextMime = "ZB Hex Text";

// Bytes per line of the hex text form that Copy puts on the clipboard.
inline constexpr uint32_t kHexTextBytesPerLine = 16;
// The largest selection the clipboard takes (the bytes are held in memory).
inline constexpr uint64_t kClipboardLimit = uint64_t{32} << 20;

// Hex digit pairs separated by any white space ("0A 1b\n2C", "0A1B2C") back
// into bytes; none when anything else is found or a digit is unpaired.
std::optional<std::vector<uint8_t>> ParseHexText(std::string_view text);
// The bytes as text for "Copy as Text": printable ASCII, tab, line feed and
// carriage return stay, every other byte becomes '.'.
std::string PrintableText(std::span<const uint8_t> bytes);

}  // namespace bl::ui
