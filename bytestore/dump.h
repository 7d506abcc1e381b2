// The classic hex dump of a document's bytes: one line per 16 bytes with the
// offset, the bytes in hexadecimal and the characters.
//
//   00000010  48 65 6c 6c 6f 2c 20 77  6f 72 6c 64 0a 00 01 02  |Hello, world....|
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace bl {

class Document;

// One line for up to 16 bytes at offset (shorter rows are padded so that the
// characters stay in their column); no newline.
std::string FormatDumpLine(uint64_t offset, const uint8_t* bytes, uint32_t count);
// Dumps [offset, offset + length) of the document, cut to its size, line by
// line (each with its newline) into sink; reads go through the document.
void DumpDocument(Document& document, uint64_t offset, uint64_t length,
                  const std::function<void(std::string_view)>& sink);

}  // namespace bl
