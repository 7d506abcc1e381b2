#include "bridge/protocol.h"

#include <cstdio>

namespace bl::bridge {

std::u16string ToWireName(std::string_view s) {
  std::u16string out;
  for (size_t i = 0; i < s.size();) {
    auto b = static_cast<uint8_t>(s[i]);
    size_t n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
    uint32_t c = n == 1 ? b : n == 2 ? b & 0x1F : n == 3 ? b & 0x0F : b & 0x07;
    bool ok = n != 0 && i + n <= s.size();
    for (size_t k = 1; ok && k < n; ++k) {
      auto t = static_cast<uint8_t>(s[i + k]);
      ok = (t >> 6) == 2;
      c = (c << 6) | (t & 0x3F);
    }
    constexpr uint32_t kLeast[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (!ok || c < kLeast[n] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
      out.push_back(u'\uFFFD');
      ++i;
      continue;
    }
    if (c >= 0x10000) {
      out.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(c));
    }
    i += n;
  }
  return out;
}

std::string FromWireName(std::u16string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    uint32_t c = s[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 &&
        s[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (s[++i] - 0xDC00u);
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (c >> 12)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (c >> 18)));
      out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

std::string FormatCommandLine(const CommandLine& line) {
  char text[64];
  std::snprintf(text, sizeof text, "%x:%x:%x:%x", static_cast<unsigned>(line.request_event),
                static_cast<unsigned>(line.done_event), static_cast<unsigned>(line.area),
                line.editor_pid);
  return text;
}

bool ParseCommandLine(std::string_view text, CommandLine* line) {
  uint32_t fields[4];
  for (int f = 0; f < 4; ++f) {
    if (f > 0) {
      if (text.empty() || text[0] != ':') return false;
      text.remove_prefix(1);
    }
    // Like %x: optional blanks, an optional "0x", then at least one digit.
    while (!text.empty() && (text[0] == ' ' || text[0] == '\t')) text.remove_prefix(1);
    if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
      text.remove_prefix(2);
    }
    uint64_t v = 0;
    size_t digits = 0;
    while (digits < text.size()) {
      char c = text[digits];
      int d = c >= '0' && c <= '9'   ? c - '0'
              : c >= 'a' && c <= 'f' ? c - 'a' + 10
              : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                     : -1;
      if (d < 0) break;
      v = v * 16 + static_cast<uint64_t>(d);
      if (v > UINT32_MAX) return false;
      ++digits;
    }
    if (digits == 0) return false;
    text.remove_prefix(digits);
    fields[f] = static_cast<uint32_t>(v);
  }
  // Descriptors are small non-negative numbers.
  for (int f = 0; f < 3; ++f) {
    if (fields[f] > 0x7FFFFFFF) return false;
  }
  line->request_event = static_cast<int>(fields[0]);
  line->done_event = static_cast<int>(fields[1]);
  line->area = static_cast<int>(fields[2]);
  line->editor_pid = fields[3];
  return true;
}

}  // namespace bl::bridge
