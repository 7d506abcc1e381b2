// Conversions from the system's code pages to UTF-16 code units.  This is the
// only place that talks to iconv; a code page that the system lacks reports
// false, and the views show it disabled.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace bl::platform {

// Code page numbers with a meaning of their own.
inline constexpr uint32_t kCodePageUtf8 = 65001;

// The iconv name of a code page number ("CP1252", "IBM037", "MACINTOSH",
// "UTF-8"), or an empty string for a number the table does not know.
std::string CodePageName(uint32_t code_page);

// True when the system can convert from the code page.
bool HasCodePage(uint32_t code_page);

// Fills table[256] with the code unit of each byte value of a single-byte code
// page; a byte without a character gets 0.  With use_glyphs the control bytes
// 01..1F and 7F of the DOS code pages get their glyph characters instead.
// Answers false (and fills zeros) when the system lacks the code page.
bool SingleByteTable(uint32_t code_page, bool use_glyphs, char16_t table[256]);

// Converts a run of bytes to UTF-16.  Answers false, with out empty, when the
// code page is missing or the bytes are not valid in it.
bool ConvertToUtf16(uint32_t code_page, const uint8_t* bytes, size_t count, std::u16string* out);

}  // namespace bl::platform
