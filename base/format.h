// printf-style formatting that also understands the Windows length prefix
// "I64" ("%I64d", "%I64u", "%I64X"), which the messages of the byte store and
// the runtime use for 64-bit numbers.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <string>

namespace bl {

// Formats into a std::string.  "%I64d" takes a long long, "%I64u"/"%I64X"
// an unsigned long long; every other conversion is the C library's.
std::string Format(const char* fmt, ...);
std::string VFormat(const char* fmt, va_list args);

// Formats into a fixed buffer, always terminated, cut at size - 1 characters.
// Answers the length written.
size_t FormatTo(char* buffer, size_t size, const char* fmt, ...);
size_t VFormatTo(char* buffer, size_t size, const char* fmt, va_list args);

}  // namespace bl
