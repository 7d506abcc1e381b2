#include "tools/convert/type_converter.h"

#include <bit>
#include <charconv>
#include <cmath>

#include "base/chars.h"
#include "base/format.h"

namespace bl::tools {
namespace {

constexpr std::string_view kNames[] = {
#define BL_NOTATION_NAME(id, name) name,
    BL_CONVERTER_NOTATIONS(BL_NOTATION_NAME)
#undef BL_NOTATION_NAME
};
static_assert(std::size(kNames) == kNotationCount);

uint64_t Mask(unsigned width) {
  return width >= 64 ? UINT64_MAX : (uint64_t{1} << width) - 1;
}

bool ValidWidth(unsigned width) {
  for (unsigned w : kConverterWidths) {
    if (w == width) return true;
  }
  return false;
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsSpace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && IsSpace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

// Digits of a base with blanks and "_" allowed between them.
std::optional<uint64_t> ReadDigits(std::string_view s, unsigned base, unsigned width) {
  uint64_t v = 0;
  bool any = false;
  for (char c : s) {
    if (c == '_' || c == ' ') {
      if (!any) return std::nullopt;
      continue;
    }
    unsigned char u = static_cast<unsigned char>(c);
    if (!IsHexDigit(u) || HexValue(u) >= base) return std::nullopt;
    if (v > (UINT64_MAX - HexValue(u)) / base) return std::nullopt;
    v = v * base + HexValue(u);
    any = true;
  }
  if (!any || v > Mask(width)) return std::nullopt;
  return v;
}

std::string Group(std::string digits, size_t group, char separator) {
  std::string out;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i && (digits.size() - i) % group == 0) out += separator;
    out += digits[i];
  }
  return out;
}

}  // namespace

std::string_view NotationName(Notation n) {
  return kNames[static_cast<int>(n)];
}

std::optional<ConverterValue> ParseConverterValue(std::string_view text, Notation notation,
                                                  unsigned width, ByteOrder order) {
  if (!ValidWidth(width)) return std::nullopt;
  std::string_view s = Trim(text);
  auto prefixed = [&s](char letter) {
    if (s.size() > 2 && s[0] == '0' && (s[1] | 0x20) == letter) s.remove_prefix(2);
  };
  switch (notation) {
    case Notation::kSignedDecimal:
    case Notation::kUnsignedDecimal: {
      auto typed = ParseTypedInteger(s);
      if (!typed || (typed->negative && s.find('-') == std::string_view::npos)) return std::nullopt;
      // Hex and binary prefixes belong to their own notations.
      if (s.find_first_of("xXbB") != std::string_view::npos) return std::nullopt;
      const uint64_t magnitude = typed->magnitude;
      if (notation == Notation::kUnsignedDecimal) {
        if (typed->negative && magnitude) return std::nullopt;
        if (magnitude > Mask(width)) return std::nullopt;
        return ConverterValue{magnitude, width};
      }
      const uint64_t limit = uint64_t{1} << (width - 1);
      if (typed->negative ? magnitude > limit : magnitude >= limit) return std::nullopt;
      return ConverterValue{(typed->negative ? 0 - magnitude : magnitude) & Mask(width), width};
    }
    case Notation::kHexadecimal:
      prefixed('x');
      if (auto v = ReadDigits(s, 16, width)) return ConverterValue{*v, width};
      return std::nullopt;
    case Notation::kOctal:
      prefixed('o');
      if (auto v = ReadDigits(s, 8, width)) return ConverterValue{*v, width};
      return std::nullopt;
    case Notation::kBinary:
      prefixed('b');
      if (auto v = ReadDigits(s, 2, width)) return ConverterValue{*v, width};
      return std::nullopt;
    case Notation::kFloat:
    case Notation::kDouble: {
      const bool single = notation == Notation::kFloat;
      if (width != (single ? 32u : 64u) || s.empty()) return std::nullopt;
      double d;
      const char* begin = s.data() + (s.front() == '+');
      auto [end, error] = std::from_chars(begin, s.data() + s.size(), d);
      if (error != std::errc() || end != s.data() + s.size()) return std::nullopt;
      if (!single) return ConverterValue{std::bit_cast<uint64_t>(d), 64};
      float f = static_cast<float>(d);
      if (std::isfinite(d) && !std::isfinite(f)) return std::nullopt;
      return ConverterValue{std::bit_cast<uint32_t>(f), 32};
    }
    case Notation::kBytes: {
      std::string digits;
      for (char c : s) {
        if (c == ' ' || c == ',' || c == '-') continue;
        if (!IsHexDigit(static_cast<unsigned char>(c))) return std::nullopt;
        digits += c;
      }
      if (digits.size() != width / 4) return std::nullopt;
      uint64_t v = 0;
      const size_t n = width / 8;
      for (size_t i = 0; i < n; ++i) {
        size_t at = order == ByteOrder::kBig ? i : n - 1 - i;
        auto hi = HexValue(static_cast<unsigned char>(digits[2 * at]));
        auto lo = HexValue(static_cast<unsigned char>(digits[2 * at + 1]));
        v = v << 8 | static_cast<uint64_t>(hi << 4 | lo);
      }
      return ConverterValue{v, width};
    }
  }
  return std::nullopt;
}

std::string FormatConverterValue(const ConverterValue& value, Notation notation, ByteOrder order) {
  const uint64_t v = value.bits & Mask(value.width);
  switch (notation) {
    case Notation::kSignedDecimal: {
      const unsigned shift = 64 - value.width;
      return GroupDigits(static_cast<int64_t>(v << shift) >> shift);
    }
    case Notation::kUnsignedDecimal:
      return GroupDigits(v);
    case Notation::kHexadecimal: {
      char text[32];
      auto r = std::to_chars(text, text + sizeof text, v, 16);
      std::string digits(value.width / 4 - static_cast<size_t>(r.ptr - text), '0');
      for (const char* c = text; c < r.ptr; ++c) digits += static_cast<char>(FoldUpper(*c));
      return Group(digits, 4, ' ');
    }
    case Notation::kOctal: {
      char text[32];
      auto r = std::to_chars(text, text + sizeof text, v, 8);
      return std::string(text, r.ptr);
    }
    case Notation::kBinary: {
      std::string digits;
      for (unsigned bit = value.width; bit-- > 0;) digits += (v >> bit & 1) ? '1' : '0';
      return Group(digits, 4, ' ');
    }
    case Notation::kFloat:
      if (value.width != 32) return {};
      return ShortestFloat(std::bit_cast<float>(static_cast<uint32_t>(v)), true);
    case Notation::kDouble:
      if (value.width != 64) return {};
      return ShortestFloat(std::bit_cast<double>(v), false);
    case Notation::kBytes: {
      std::string out;
      const unsigned n = value.width / 8;
      for (unsigned i = 0; i < n; ++i) {
        unsigned shift = order == ByteOrder::kLittle ? 8 * i : 8 * (n - 1 - i);
        out += Format(i ? " %02X" : "%02X", static_cast<unsigned>(v >> shift & 0xFF));
      }
      return out;
    }
  }
  return {};
}

}  // namespace bl::tools
