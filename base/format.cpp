#include "base/format.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace bl {
namespace {

// Rewrites "%[flags][width][.prec]I64<conv>" to "...ll<conv>" so that the C
// library formats it.  Every other byte is copied unchanged.
void TranslateFormat(const char* fmt, std::string& out) {
  out.clear();
  for (const char* p = fmt; *p;) {
    if (*p != '%') {
      out.push_back(*p++);
      continue;
    }
    out.push_back(*p++);
    if (*p == '%') {
      out.push_back(*p++);
      continue;
    }
    while (*p && std::strchr("-+ #0123456789.*", *p)) out.push_back(*p++);
    if (p[0] == 'I' && p[1] == '6' && p[2] == '4') {
      out.append("ll");
      p += 3;
    } else if (p[0] == 'I' && p[1] == '3' && p[2] == '2') {
      p += 3;
    }
  }
}

bool NeedsTranslation(const char* fmt) {
  return std::strstr(fmt, "I64") || std::strstr(fmt, "I32");
}

}  // namespace

size_t VFormatTo(char* buffer, size_t size, const char* fmt, va_list args) {
  if (size == 0) return 0;
  int n;
  if (NeedsTranslation(fmt)) {
    thread_local std::string translated;
    TranslateFormat(fmt, translated);
    n = std::vsnprintf(buffer, size, translated.c_str(), args);
  } else {
    n = std::vsnprintf(buffer, size, fmt, args);
  }
  if (n < 0) {
    buffer[0] = 0;
    return 0;
  }
  return static_cast<size_t>(n) < size ? static_cast<size_t>(n) : size - 1;
}

size_t FormatTo(char* buffer, size_t size, const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  size_t n = VFormatTo(buffer, size, fmt, args);
  va_end(args);
  return n;
}

std::string VFormat(const char* fmt, va_list args) {
  char small[512];
  va_list copy;
  va_copy(copy, args);
  std::string translated;
  const char* f = fmt;
  if (NeedsTranslation(fmt)) {
    TranslateFormat(fmt, translated);
    f = translated.c_str();
  }
  int n = std::vsnprintf(small, sizeof small, f, args);
  if (n < 0) {
    va_end(copy);
    return {};
  }
  if (static_cast<size_t>(n) < sizeof small) {
    va_end(copy);
    return std::string(small, static_cast<size_t>(n));
  }
  std::string out(static_cast<size_t>(n) + 1, '\0');
  std::vsnprintf(out.data(), out.size(), f, copy);
  va_end(copy);
  out.resize(static_cast<size_t>(n));
  return out;
}

std::string Format(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  std::string s = VFormat(fmt, args);
  va_end(args);
  return s;
}

}  // namespace bl
