#include "tools/inspector/inspector.h"

#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "base/chars.h"
#include "base/format.h"

namespace bl::tools {
namespace {

constexpr InspectorRow kRows[] = {
#define BL_INSPECTOR_INFO(id, label, kind, size, editable) \
  {label, InspectorKind::kind, size, editable},
    BL_INSPECTOR_ROWS(BL_INSPECTOR_INFO)
#undef BL_INSPECTOR_INFO
};
static_assert(std::size(kRows) == kInspectorRowCount);

// The first n bytes of `bytes` as an unsigned number in the byte order.
uint64_t ReadUnsigned(std::span<const uint8_t> bytes, size_t n, ByteOrder order) {
  uint64_t v = 0;
  for (size_t i = 0; i < n; ++i) {
    size_t at = order == ByteOrder::kLittle ? n - 1 - i : i;
    v = v << 8 | bytes[at];
  }
  return v;
}

int64_t SignExtend(uint64_t v, size_t n) {
  if (n >= 8) return static_cast<int64_t>(v);
  const unsigned shift = static_cast<unsigned>(64 - 8 * n);
  return static_cast<int64_t>(v << shift) >> shift;
}

std::vector<uint8_t> WriteUnsigned(uint64_t v, size_t n, ByteOrder order) {
  std::vector<uint8_t> out(n);
  for (size_t i = 0; i < n; ++i) {
    size_t at = order == ByteOrder::kLittle ? i : n - 1 - i;
    out[at] = static_cast<uint8_t>(v >> (8 * i));
  }
  return out;
}

float HalfToFloat(uint16_t h) {
  const uint32_t sign = (h >> 15) & 1, exponent = (h >> 10) & 0x1F, fraction = h & 0x3FF;
  float magnitude;
  if (exponent == 0) {
    magnitude = std::ldexp(static_cast<float>(fraction), -24);
  } else if (exponent == 31) {
    magnitude =
        fraction ? std::numeric_limits<float>::quiet_NaN() : std::numeric_limits<float>::infinity();
  } else {
    magnitude = std::ldexp(static_cast<float>(fraction | 0x400), static_cast<int>(exponent) - 25);
  }
  return sign ? -magnitude : magnitude;
}

// Round to nearest, ties to even; nothing when a finite value overflows.
std::optional<uint16_t> FloatToHalf(double value) {
  const uint16_t sign = std::signbit(value) ? 0x8000 : 0;
  double a = std::fabs(value);
  if (std::isnan(value)) return static_cast<uint16_t>(sign | 0x7E00);
  if (std::isinf(value)) return static_cast<uint16_t>(sign | 0x7C00);
  if (a == 0) return sign;
  int e;
  std::frexp(a, &e);  // a = m * 2^e, m in [0.5, 1)
  int exponent = e - 1 + 15;
  double scaled;
  if (exponent <= 0) {
    scaled = std::nearbyint(std::ldexp(a, 24));  // subnormal: units of 2^-24
    if (scaled >= 1024) return static_cast<uint16_t>(sign | 0x400);
    return static_cast<uint16_t>(sign | static_cast<uint16_t>(scaled));
  }
  scaled = std::nearbyint(std::ldexp(a, 10 - (e - 1)));  // 1024..2048
  if (scaled >= 2048) {
    scaled /= 2;
    ++exponent;
  }
  if (exponent >= 31) return std::nullopt;
  return static_cast<uint16_t>(sign | exponent << 10 | (static_cast<uint16_t>(scaled) & 0x3FF));
}

std::optional<uint16_t> FloatToBFloat16(double value) {
  float f = static_cast<float>(value);
  if (std::isfinite(value) && !std::isfinite(f)) return std::nullopt;
  uint32_t bits = std::bit_cast<uint32_t>(f);
  if (std::isnan(f)) return static_cast<uint16_t>((bits >> 16) | 0x40);
  bits += 0x7FFF + ((bits >> 16) & 1);  // ties to even
  uint16_t out = static_cast<uint16_t>(bits >> 16);
  if ((out & 0x7F80) == 0x7F80 && std::isfinite(f)) return std::nullopt;
  return out;
}

// A hexadecimal digit's value, or -1.
int Digit(char c) {
  unsigned char u = static_cast<unsigned char>(c);
  return IsHexDigit(u) ? HexValue(u) : -1;
}

// Days since 1970-01-01 of a civil date, and back (proleptic Gregorian).
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

void CivilFromDays(int64_t z, int64_t* y, unsigned* m, unsigned* d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  *d = doy - (153 * mp + 2) / 5 + 1;
  *m = mp < 10 ? mp + 3 : mp - 9;
  *y = static_cast<int64_t>(yoe) + era * 400 + (*m <= 2);
}

unsigned DaysInMonth(int64_t y, unsigned m) {
  static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  return m == 2 && leap ? 29 : kDays[m - 1];
}

// Years 0..9999 are shown; seconds outside them say so.
constexpr int64_t kFirstSecond = -62167219200;  // 0000-01-01 00:00:00
constexpr int64_t kLastSecond = 253402300799;   // 9999-12-31 23:59:59

std::string UnixTimeText(int64_t seconds) {
  if (seconds < kFirstSecond || seconds > kLastSecond) return "out of range";
  int64_t days = seconds >= 0 ? seconds / 86400 : -((-seconds + 86399) / 86400);
  int64_t rest = seconds - days * 86400;
  int64_t y;
  unsigned m, d;
  CivilFromDays(days, &y, &m, &d);
  return Format("%04d-%02u-%02u %02d:%02d:%02d UTC", static_cast<int>(y), m, d,
                static_cast<int>(rest / 3600), static_cast<int>(rest / 60 % 60),
                static_cast<int>(rest % 60));
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Reads "N<sep>N<sep>N" with exactly `count` unsigned decimal fields.
bool ReadFields(std::string_view s, char sep, unsigned count, int64_t* out) {
  for (unsigned i = 0; i < count; ++i) {
    auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), out[i]);
    if (error != std::errc() || end == s.data() || out[i] < 0) return false;
    s.remove_prefix(static_cast<size_t>(end - s.data()));
    if (i + 1 < count) {
      if (s.empty() || s.front() != sep) return false;
      s.remove_prefix(1);
    }
  }
  return s.empty();
}

std::optional<int64_t> ParseDateTime(std::string_view text) {
  text = Trim(text);
  if (text.size() > 4 && text.substr(text.size() - 4) == " UTC") {
    text = Trim(text.substr(0, text.size() - 4));
  }
  size_t space = text.find(' ');
  int64_t date[3], time[3] = {0, 0, 0};
  if (!ReadFields(text.substr(0, space), '-', 3, date)) return std::nullopt;
  if (space != std::string_view::npos && !ReadFields(Trim(text.substr(space)), ':', 3, time)) {
    return std::nullopt;
  }
  if (date[0] > 9999 || date[1] < 1 || date[1] > 12 || date[2] < 1 ||
      date[2] > DaysInMonth(date[0], static_cast<unsigned>(date[1])) || time[0] > 23 ||
      time[1] > 59 || time[2] > 59) {
    return std::nullopt;
  }
  return DaysFromCivil(date[0], static_cast<unsigned>(date[1]), static_cast<unsigned>(date[2])) *
             86400 +
         time[0] * 3600 + time[1] * 60 + time[2];
}

// LEB128 from the peek: nothing when it does not end inside the bytes or
// runs past 10 bytes.
std::optional<std::pair<uint64_t, unsigned>> ReadLeb128(std::span<const uint8_t> bytes) {
  uint64_t v = 0;
  for (unsigned i = 0; i < bytes.size() && i < 10; ++i) {
    v |= static_cast<uint64_t>(bytes[i] & 0x7F) << (7 * i);
    if (!(bytes[i] & 0x80)) return std::make_pair(v, (i + 1) * 7);
  }
  return std::nullopt;
}

std::string Utf8Text(std::span<const uint8_t> b) {
  if (b.empty()) return {};
  uint32_t cp;
  size_t n;
  if (b[0] < 0x80) {
    cp = b[0], n = 1;
  } else if ((b[0] & 0xE0) == 0xC0) {
    cp = b[0] & 0x1F, n = 2;
  } else if ((b[0] & 0xF0) == 0xE0) {
    cp = b[0] & 0x0F, n = 3;
  } else if ((b[0] & 0xF8) == 0xF0) {
    cp = b[0] & 0x07, n = 4;
  } else {
    return "invalid";
  }
  if (b.size() < n) return {};
  for (size_t i = 1; i < n; ++i) {
    if ((b[i] & 0xC0) != 0x80) return "invalid";
    cp = cp << 6 | (b[i] & 0x3F);
  }
  static constexpr uint32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < kLeast[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return "invalid";
  std::string out = Format("U+%04X", cp);
  if (cp >= 0x20 && cp != 0x7F) {
    out += " '";
    out.append(reinterpret_cast<const char*>(b.data()), n);
    out += "'";
  }
  return out;
}

void AppendUtf8(uint32_t cp, std::string* out) {
  if (cp < 0x80) {
    *out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    *out += static_cast<char>(0xC0 | cp >> 6);
    *out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    *out += static_cast<char>(0xE0 | cp >> 12);
    *out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
    *out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    *out += static_cast<char>(0xF0 | cp >> 18);
    *out += static_cast<char>(0x80 | (cp >> 12 & 0x3F));
    *out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
    *out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::string UnicodeText(std::span<const uint8_t> bytes, ByteOrder order) {
  std::string out;
  const size_t units = bytes.size() / 2;
  for (size_t i = 0; i < units; ++i) {
    uint32_t u = static_cast<uint32_t>(ReadUnsigned(bytes.subspan(2 * i), 2, order));
    if (u == 0) break;
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units) {
      uint32_t low = static_cast<uint32_t>(ReadUnsigned(bytes.subspan(2 * i + 2), 2, order));
      if (low >= 0xDC00 && low <= 0xDFFF) {
        AppendUtf8(0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00), &out);
        ++i;
        continue;
      }
    }
    AppendUtf8(u >= 0xD800 && u <= 0xDFFF ? 0xFFFD : u, &out);
  }
  return out;
}

std::string GuidText(std::span<const uint8_t> b, ByteOrder order) {
  uint64_t a = ReadUnsigned(b, 4, order), c = ReadUnsigned(b.subspan(4), 2, order),
           d = ReadUnsigned(b.subspan(6), 2, order);
  std::string out = Format("{%08X-%04X-%04X-%02X%02X-", static_cast<unsigned>(a),
                           static_cast<unsigned>(c), static_cast<unsigned>(d), b[8], b[9]);
  for (size_t i = 10; i < 16; ++i) out += Format("%02X", b[i]);
  return out + "}";
}

std::optional<std::vector<uint8_t>> ParseGuid(std::string_view text, ByteOrder order) {
  text = Trim(text);
  std::vector<uint8_t> digits;
  for (char c : text) {
    if (c == '{' || c == '}' || c == '-') continue;
    int v = Digit(c);
    if (v < 0) return std::nullopt;
    digits.push_back(static_cast<uint8_t>(v));
  }
  if (digits.size() != 32) return std::nullopt;
  std::vector<uint8_t> raw(16);
  for (size_t i = 0; i < 16; ++i)
    raw[i] = static_cast<uint8_t>(digits[2 * i] << 4 | digits[2 * i + 1]);
  if (order == ByteOrder::kLittle) {  // the first three groups are stored little-endian
    std::swap(raw[0], raw[3]);
    std::swap(raw[1], raw[2]);
    std::swap(raw[4], raw[5]);
    std::swap(raw[6], raw[7]);
  }
  return raw;
}

std::optional<double> ParseFloat(std::string_view text) {
  text = Trim(text);
  if (text.empty()) return std::nullopt;
  double v;
  const char* begin = text.data();
  if (*begin == '+') ++begin;
  auto [end, error] = std::from_chars(begin, text.data() + text.size(), v);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return v;
}

// An integer that fits n bytes read as either signed or unsigned.
std::optional<uint64_t> IntegerForWidth(std::string_view text, size_t n) {
  auto typed = ParseTypedInteger(text);
  if (!typed) return std::nullopt;
  const uint64_t max_unsigned = n >= 8 ? UINT64_MAX : (uint64_t{1} << (8 * n)) - 1;
  const uint64_t max_negative = uint64_t{1} << (8 * n - 1);
  if (typed->negative) {
    if (typed->magnitude > max_negative) return std::nullopt;
    return (0 - typed->magnitude) & max_unsigned;
  }
  if (typed->magnitude > max_unsigned) return std::nullopt;
  return typed->magnitude;
}

}  // namespace

const InspectorRow& InspectorRowInfo(int row) {
  return kRows[row];
}

PeekRange InspectionRange(uint64_t caret, uint64_t selection_start, uint64_t selection_size,
                          uint64_t data_size) {
  uint64_t offset = selection_size ? selection_start : caret;
  uint64_t length = selection_size >= 1 && selection_size <= 15 ? selection_size : 16;
  uint64_t left = offset < data_size ? data_size - offset : 0;
  return PeekRange{offset, static_cast<uint32_t>(length < left ? length : left)};
}

std::string GroupDigits(uint64_t value) {
  std::string digits = std::to_string(value), out;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

std::string GroupDigits(int64_t value) {
  if (value >= 0) return GroupDigits(static_cast<uint64_t>(value));
  std::string out(1, '-');
  out += GroupDigits(0 - static_cast<uint64_t>(value));
  return out;
}

std::string ShortestFloat(double value, bool single) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  char text[40];
  auto result = single ? std::to_chars(text, text + sizeof text, static_cast<float>(value))
                       : std::to_chars(text, text + sizeof text, value);
  std::string out(text, result.ptr);
  if (out.find_first_of(".e") == std::string::npos) out += ".0";
  return out;
}

std::string InspectorRowText(int row, const InspectorPeek& peek, ByteOrder order,
                             std::string_view byte_order_text) {
  const InspectorRow& info = kRows[row];
  std::span<const uint8_t> b(peek.bytes);
  if (info.size && b.size() < info.size) return {};
  switch (info.kind) {
    case InspectorKind::kOffset:
      return GroupDigits(peek.offset);
    case InspectorKind::kSize:
      return peek.selection ? GroupDigits(peek.selection) : std::string();
    case InspectorKind::kContent: {
      std::string out;
      for (size_t i = 0; i < b.size(); ++i) out += Format(i ? " %02X" : "%02X", b[i]);
      return out;
    }
    case InspectorKind::kByteOrder:
      return std::string(byte_order_text);
    case InspectorKind::kSeparator:
      return {};
    case InspectorKind::kSigned:
      return GroupDigits(SignExtend(ReadUnsigned(b, info.size, order), info.size));
    case InspectorKind::kUnsigned:
      return GroupDigits(ReadUnsigned(b, info.size, order));
    case InspectorKind::kFloat:
      return ShortestFloat(std::bit_cast<float>(static_cast<uint32_t>(ReadUnsigned(b, 4, order))),
                           true);
    case InspectorKind::kDouble:
      return ShortestFloat(std::bit_cast<double>(ReadUnsigned(b, 8, order)), false);
    case InspectorKind::kString: {
      size_t n = 0;
      while (n < b.size() && b[n]) ++n;
      return std::string(reinterpret_cast<const char*>(b.data()), n);
    }
    case InspectorKind::kUnicode:
      return UnicodeText(b, order);
    case InspectorKind::kHalf:
      return ShortestFloat(HalfToFloat(static_cast<uint16_t>(ReadUnsigned(b, 2, order))), true);
    case InspectorKind::kBFloat16:
      return ShortestFloat(
          std::bit_cast<float>(static_cast<uint32_t>(ReadUnsigned(b, 2, order)) << 16), true);
    case InspectorKind::kSleb128: {
      auto leb = ReadLeb128(b);
      if (!leb) return {};
      if (leb->second >= 64) return GroupDigits(static_cast<int64_t>(leb->first));
      const unsigned shift = 64 - leb->second;
      return GroupDigits(static_cast<int64_t>(leb->first << shift) >> shift);
    }
    case InspectorKind::kUleb128: {
      auto leb = ReadLeb128(b);
      return leb ? GroupDigits(leb->first) : std::string();
    }
    case InspectorKind::kBinary: {
      std::string out;
      for (int bit = 7; bit >= 0; --bit) out += (b[0] >> bit & 1) ? '1' : '0';
      return out;
    }
    case InspectorKind::kGuid:
      return GuidText(b, order);
    case InspectorKind::kDosDate: {
      unsigned v = static_cast<unsigned>(ReadUnsigned(b, 2, order));
      unsigned year = 1980 + (v >> 9), month = v >> 5 & 15, day = v & 31;
      std::string out = Format("%04u-%02u-%02u", year, month, day);
      if (month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month)) out += " (invalid)";
      return out;
    }
    case InspectorKind::kDosTime: {
      unsigned v = static_cast<unsigned>(ReadUnsigned(b, 2, order));
      unsigned hour = v >> 11, minute = v >> 5 & 63, second = (v & 31) * 2;
      std::string out = Format("%02u:%02u:%02u", hour, minute, second);
      if (hour > 23 || minute > 59 || second > 59) out += " (invalid)";
      return out;
    }
    case InspectorKind::kUnixTime:
      return UnixTimeText(SignExtend(ReadUnsigned(b, info.size, order), info.size));
    case InspectorKind::kUtf8:
      return Utf8Text(b);
    case InspectorKind::kRgb565: {
      unsigned v = static_cast<unsigned>(ReadUnsigned(b, 2, order));
      unsigned r = v >> 11, g = v >> 5 & 63, bl = v & 31;
      return Format("#%02X%02X%02X", r << 3 | r >> 2, g << 2 | g >> 4, bl << 3 | bl >> 2);
    }
  }
  return {};
}

std::optional<TypedInteger> ParseTypedInteger(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool negative = false;
  while (i < text.size() && text[i] == '-') negative = !negative, ++i;
  int base = 10;
  if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
    base = 16, i += 2;
  } else if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'b' || text[i + 1] == 'B')) {
    base = 2, i += 2;
  }
  uint64_t value = 0;
  bool any = false;
  char last = 0;
  for (; i < text.size(); ++i) {
    char c = text[i];
    if (c == ' ' || c == '\t') break;
    if (c == ',' || c == '_') {
      if (!any || last == ',' || last == '_') return std::nullopt;
      last = c;
      continue;
    }
    int d = Digit(c);
    if (d < 0 || d >= base) return std::nullopt;
    if (value > (UINT64_MAX - static_cast<uint64_t>(d)) / static_cast<uint64_t>(base)) {
      return std::nullopt;
    }
    value = value * static_cast<uint64_t>(base) + static_cast<uint64_t>(d);
    any = true;
    last = c;
  }
  if (!any || last == ',' || last == '_') return std::nullopt;
  for (; i < text.size(); ++i) {
    if (text[i] != ' ' && text[i] != '\t') return std::nullopt;
  }
  return TypedInteger{negative, value};
}

std::optional<std::vector<uint8_t>> EncodeInspectorValue(int row, std::string_view text,
                                                         ByteOrder order) {
  if (row < 0 || row >= kInspectorRowCount || !kRows[row].editable) return std::nullopt;
  const InspectorRow& info = kRows[row];
  switch (info.kind) {
    case InspectorKind::kSigned:
    case InspectorKind::kUnsigned: {
      auto v = IntegerForWidth(text, info.size);
      if (!v) return std::nullopt;
      return WriteUnsigned(*v, info.size, order);
    }
    case InspectorKind::kFloat: {
      auto v = ParseFloat(text);
      if (!v) return std::nullopt;
      float f = static_cast<float>(*v);
      if (std::isfinite(*v) && !std::isfinite(f)) return std::nullopt;
      return WriteUnsigned(std::bit_cast<uint32_t>(f), 4, order);
    }
    case InspectorKind::kDouble: {
      auto v = ParseFloat(text);
      if (!v) return std::nullopt;
      return WriteUnsigned(std::bit_cast<uint64_t>(*v), 8, order);
    }
    case InspectorKind::kHalf:
    case InspectorKind::kBFloat16: {
      auto v = ParseFloat(text);
      if (!v) return std::nullopt;
      auto h = info.kind == InspectorKind::kHalf ? FloatToHalf(*v) : FloatToBFloat16(*v);
      if (!h) return std::nullopt;
      return WriteUnsigned(*h, 2, order);
    }
    case InspectorKind::kBinary: {
      std::string_view t = Trim(text);
      if (!t.empty() && t.size() <= 8 && t.find_first_not_of("01") == std::string_view::npos) {
        return std::vector<uint8_t>{static_cast<uint8_t>(std::stoul(std::string(t), nullptr, 2))};
      }
      auto v = IntegerForWidth(text, 1);
      if (!v) return std::nullopt;
      return std::vector<uint8_t>{static_cast<uint8_t>(*v)};
    }
    case InspectorKind::kGuid:
      return ParseGuid(text, order);
    case InspectorKind::kDosDate: {
      auto seconds = ParseDateTime(text);
      if (!seconds || Trim(text).find(' ') != std::string_view::npos) return std::nullopt;
      int64_t y;
      unsigned m, d;
      CivilFromDays(*seconds / 86400, &y, &m, &d);
      if (y < 1980 || y > 2107) return std::nullopt;
      return WriteUnsigned(static_cast<uint64_t>((y - 1980) << 9 | m << 5 | d), 2, order);
    }
    case InspectorKind::kDosTime: {
      int64_t t[3];
      if (!ReadFields(Trim(text), ':', 3, t) || t[0] > 23 || t[1] > 59 || t[2] > 59) {
        return std::nullopt;
      }
      return WriteUnsigned(static_cast<uint64_t>(t[0] << 11 | t[1] << 5 | t[2] / 2), 2, order);
    }
    case InspectorKind::kUnixTime: {
      std::optional<uint64_t> v;
      if (auto seconds = ParseDateTime(text)) {
        const int64_t limit = info.size >= 8 ? INT64_MAX : (int64_t{1} << (8 * info.size - 1)) - 1;
        if (*seconds > limit || *seconds < -limit - 1) return std::nullopt;
        v = static_cast<uint64_t>(*seconds);
      } else {
        v = IntegerForWidth(text, info.size);
      }
      if (!v) return std::nullopt;
      return WriteUnsigned(*v, info.size, order);
    }
    case InspectorKind::kRgb565: {
      std::string_view t = Trim(text);
      if (!t.empty() && t.front() == '#') t.remove_prefix(1);
      if (t.size() != 6) return std::nullopt;
      unsigned rgb[3];
      for (int i = 0; i < 3; ++i) {
        int hi = Digit(t[2 * i]), lo = Digit(t[2 * i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        rgb[i] = static_cast<unsigned>(hi << 4 | lo);
      }
      auto scale = [](unsigned v, unsigned max) { return (v * max + 127) / 255; };
      return WriteUnsigned(scale(rgb[0], 31) << 11 | scale(rgb[1], 63) << 5 | scale(rgb[2], 31), 2,
                           order);
    }
    default:
      return std::nullopt;
  }
}

}  // namespace bl::tools
