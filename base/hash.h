// The text hash shared by the compiler's name tables and the text table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace bl {

constexpr uint32_t TextHash(std::string_view text) {
  uint32_t h = 0;
  for (unsigned char c : text) h = h * 31 + c;
  return h;
}

inline uint32_t TextHash(const void* data, size_t length) {
  uint32_t h = 0;
  const unsigned char* p = static_cast<const unsigned char*>(data);
  for (size_t i = 0; i < length; ++i) h = h * 31 + p[i];
  return h;
}

}  // namespace bl
