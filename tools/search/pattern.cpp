#include "tools/search/pattern.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "base/chars.h"

namespace bl::search {
namespace {

constexpr SearchTypeInfo kTypes[] = {
#define BL_SEARCH_TYPE_ROW(name, code, key, cli, size) {SearchType::name, key, cli, size},
    BL_SEARCH_TYPES(BL_SEARCH_TYPE_ROW)
#undef BL_SEARCH_TYPE_ROW
};
static_assert(std::size(kTypes) == kSearchTypeCount);

inline bool IsSeparator(char c) {
  return c == ' ' || c == ',' || c == '_';
}

// Appends the UTF-8 text up to limit bytes, never cutting a character.
void PutText8(std::string_view text, uint32_t limit, SearchPattern& p) {
  size_t n = std::min<size_t>(text.size(), limit);
  if (n < text.size()) {
    while (n > 0 && (static_cast<uint8_t>(text[n]) & 0xC0) == 0x80) --n;
  }
  std::memcpy(p.bytes, text.data(), n);
  p.length = static_cast<uint32_t>(n);
}

// Decodes one UTF-8 character at text[i]; malformed bytes become U+FFFD.
char32_t NextChar(std::string_view text, size_t& i) {
  const auto b = [&](size_t k) { return static_cast<uint8_t>(text[k]); };
  const uint8_t c = b(i);
  int extra = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
  if (extra < 0 || i + extra >= text.size() + (extra == 0)) {
    ++i;
    return extra == 0 ? c : 0xFFFD;
  }
  char32_t value = extra == 0 ? c : c & (0x3F >> extra);
  for (int k = 1; k <= extra; ++k) {
    if ((b(i + k) & 0xC0) != 0x80) {
      ++i;
      return 0xFFFD;
    }
    value = (value << 6) | (b(i + k) & 0x3F);
  }
  i += extra + 1;
  return value;
}

void PutText16(std::string_view text, uint32_t capacity, bool little_endian, SearchPattern& p) {
  uint32_t n = 0;
  auto put = [&](char16_t unit) {
    p.bytes[n + (little_endian ? 0 : 1)] = static_cast<uint8_t>(unit);
    p.bytes[n + (little_endian ? 1 : 0)] = static_cast<uint8_t>(unit >> 8);
    n += 2;
  };
  for (size_t i = 0; i < text.size();) {
    const char32_t c = NextChar(text, i);
    if (c >= 0x10000) {
      if (n + 4 > capacity) break;
      put(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
      put(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
    } else {
      if (n + 2 > capacity) break;
      put(static_cast<char16_t>(c));
    }
  }
  p.length = n;
}

void PutHex(std::string_view text, uint32_t capacity, SearchPattern& p) {
  bool half = false;  // the next nibble is the low one
  uint32_t n = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (IsSeparator(c)) continue;
    if (n == capacity) break;  // cut at the capacity; the rest is not read
    const bool wild = c == '*';
    if (!wild && !IsHexDigit(static_cast<unsigned char>(c))) {
      p.error = true;
      return;
    }
    const uint8_t digit = wild ? 0 : HexValue(static_cast<unsigned char>(c));
    if (!half) {
      p.bytes[n] = static_cast<uint8_t>(digit << 4);
      p.mask[n] = wild ? 0x00 : 0xF0;
    } else {
      p.bytes[n] |= digit;
      if (!wild) p.mask[n] |= 0x0F;
      ++n;
    }
    if (wild) p.has_wildcards = true;
    half = !half;
  }
  // An odd last digit is the high nibble of a byte whose low nibble is 0,
  // or free when the pattern has a mask.
  if (half) ++n;
  p.length = n;
}

void PutNumber(uint64_t value, uint32_t size, bool little_endian, SearchPattern& p) {
  for (uint32_t k = 0; k < size; ++k) {
    const uint8_t b = static_cast<uint8_t>(value >> (8 * k));
    p.bytes[little_endian ? k : size - 1 - k] = b;
  }
  p.length = size;
}

std::string_view TrimBlank(std::string_view s) {
  while (!s.empty() && IsSpace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && IsSpace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

// A decimal floating-point number, independent of the locale.
std::optional<double> ReadReal(std::string_view text) {
  std::string_view s = TrimBlank(text);
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  double value = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return value;
}

std::optional<uint64_t> ReadDigits(std::string_view s, uint32_t base) {
  uint64_t value = 0;
  bool any = false;
  for (char c : s) {
    if (IsSeparator(c)) {
      if (!any) return std::nullopt;
      continue;
    }
    const auto u = static_cast<unsigned char>(c);
    uint32_t d;
    if (base == 16 && IsHexDigit(u)) {
      d = HexValue(u);
    } else if (c >= '0' && c < static_cast<char>('0' + std::min<uint32_t>(base, 10))) {
      d = static_cast<uint32_t>(c - '0');
    } else {
      return std::nullopt;
    }
    value = value * base + d;
    any = true;
  }
  if (!any) return std::nullopt;
  return value;
}

}  // namespace

const SearchTypeInfo& TypeInfo(SearchType type) {
  const auto i = static_cast<uint32_t>(type);
  return kTypes[i < kSearchTypeCount ? i : 1];
}

std::optional<SearchType> TypeByName(std::string_view name) {
  for (const SearchTypeInfo& info : kTypes) {
    if (name == info.cli_name) return info.type;
  }
  return std::nullopt;
}

SearchType TypeOfListPosition(uint32_t position) {
  const uint32_t code = position >= 2 ? position + 1 : position;
  return static_cast<SearchType>(std::min<uint32_t>(code, kSearchTypeCount - 1));
}

uint32_t ListPositionOfType(SearchType type) {
  const auto code = static_cast<uint32_t>(type);
  return code > 2 ? code - 1 : code == 2 ? 0 : code;
}

std::optional<uint64_t> ReadInteger(std::string_view text) {
  std::string_view s = text;
  while (!s.empty() && IsSpace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  bool negative = false;
  while (!s.empty() && s.front() == '-') {
    negative = !negative;
    s.remove_prefix(1);
  }
  uint32_t base = 10;
  if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    base = 16;
    s.remove_prefix(2);
  } else if (s.size() >= 2 && s[0] == '0' && (s[1] == 'b' || s[1] == 'B')) {
    base = 2;
    s.remove_prefix(2);
  }
  auto value = ReadDigits(s, base);
  if (!value) return std::nullopt;
  return negative ? uint64_t{0} - *value : *value;
}

std::optional<uint64_t> ReadHexInteger(std::string_view text) {
  std::string_view s = text;
  while (!s.empty() && IsSpace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  bool negative = false;
  if (!s.empty() && s.front() == '-') {
    negative = true;
    s.remove_prefix(1);
  }
  if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) s.remove_prefix(2);
  auto value = ReadDigits(s, 16);
  if (!value) return std::nullopt;
  return negative ? uint64_t{0} - *value : *value;
}

SearchPattern BuildPattern(std::string_view text, const SearchSettings& settings,
                           uint32_t capacity) {
  capacity = std::min<uint32_t>(capacity, SearchPattern::kFillCapacity);
  SearchPattern p;
  p.type = settings.type;
  p.match_case = settings.match_case;
  const uint32_t size = TypeInfo(settings.type).number_size;
  switch (settings.type) {
    case SearchType::kText:
      if (settings.unicode) {
        PutText16(text, capacity, settings.little_endian, p);
      } else {
        PutText8(text, capacity - 1, p);
      }
      break;
    case SearchType::kRegex:
      PutText8(text, capacity, p);
      break;
    case SearchType::kHex:
      PutHex(text, capacity, p);
      break;
    case SearchType::kFloat:
    case SearchType::kDouble: {
      const auto real = ReadReal(text);
      if (!real) {
        p.error = true;
        break;
      }
      if (size == 4) {
        const float f = static_cast<float>(*real);
        if (std::isinf(f) && !std::isinf(*real)) {
          p.error = true;
          break;
        }
        uint32_t bits;
        std::memcpy(&bits, &f, 4);
        PutNumber(bits, 4, settings.little_endian, p);
      } else {
        uint64_t bits;
        std::memcpy(&bits, &*real, 8);
        PutNumber(bits, 8, settings.little_endian, p);
      }
      break;
    }
    default: {
      const auto value = ReadInteger(text);
      if (!value) {
        p.error = true;
        break;
      }
      PutNumber(*value, size, settings.little_endian, p);
      break;
    }
  }
  if (p.error) p.length = 0;
  return p;
}

std::string HexPreview(const SearchPattern& pattern) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (uint32_t i = 0; i < pattern.length; ++i) {
    if (i) out += ' ';
    const uint8_t b = pattern.bytes[i];
    const uint8_t m = pattern.has_wildcards ? pattern.mask[i] : 0xFF;
    out += (m & 0xF0) ? kDigits[b >> 4] : '*';
    out += (m & 0x0F) ? kDigits[b & 15] : '*';
  }
  return out;
}

}  // namespace bl::search
