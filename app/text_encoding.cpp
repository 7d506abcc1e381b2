#include "app/text_encoding.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>

namespace bl {
namespace {

// The length of the valid UTF-8 sequence at text[i] (0 when it is not one:
// a stray or missing continuation byte, an overlong form, a surrogate or a
// code point above U+10FFFF).
size_t Utf8SequenceAt(std::span<const uint8_t> text, size_t i, uint32_t* code) {
  const uint8_t c = text[i];
  if (c < 0x80) {
    *code = c;
    return 1;
  }
  size_t n;
  uint32_t value, lowest;
  if ((c & 0xE0) == 0xC0) {
    n = 2, value = c & 0x1F, lowest = 0x80;
  } else if ((c & 0xF0) == 0xE0) {
    n = 3, value = c & 0x0F, lowest = 0x800;
  } else if ((c & 0xF8) == 0xF0) {
    n = 4, value = c & 0x07, lowest = 0x10000;
  } else {
    return 0;
  }
  if (text.size() - i < n) return 0;
  for (size_t k = 1; k < n; ++k) {
    if ((text[i + k] & 0xC0) != 0x80) return 0;
    value = value << 6 | (text[i + k] & 0x3F);
  }
  if (value < lowest || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
  *code = value;
  return n;
}

bool IsUtf8(std::span<const uint8_t> text) {
  for (size_t i = 0; i < text.size();) {
    uint32_t code;
    const size_t n = Utf8SequenceAt(text, i, &code);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

void AppendUtf8(std::string& out, uint32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | code >> 6);
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | code >> 12);
    out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | code >> 18);
    out += static_cast<char>(0x80 | (code >> 12 & 0x3F));
    out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

// UTF-16 without its mark; false when a surrogate is unpaired (or a byte is
// left over), so that the text cannot be written back the same.
bool DecodeUtf16(std::span<const uint8_t> bytes, bool big_endian, std::string* out) {
  if (bytes.size() % 2 != 0) return false;
  auto unit = [&](size_t i) -> uint32_t {
    return big_endian ? (bytes[i] << 8 | bytes[i + 1]) : (bytes[i + 1] << 8 | bytes[i]);
  };
  for (size_t i = 0; i < bytes.size(); i += 2) {
    uint32_t code = unit(i);
    if (code >= 0xDC00 && code <= 0xDFFF) return false;
    if (code >= 0xD800 && code <= 0xDBFF) {
      if (i + 3 >= bytes.size()) return false;
      const uint32_t low = unit(i + 2);
      if (low < 0xDC00 || low > 0xDFFF) return false;
      code = 0x10000 + ((code - 0xD800) << 10 | (low - 0xDC00));
      i += 2;
    }
    AppendUtf8(*out, code);
  }
  return true;
}

LineEnd FirstLineEnd(std::string_view text) {
  const size_t at = text.find_first_of("\r\n");
  if (at == std::string_view::npos || text[at] == '\n') return LineEnd::kLf;
  return at + 1 < text.size() && text[at + 1] == '\n' ? LineEnd::kCrLf : LineEnd::kCr;
}

bool StartsWith(std::span<const uint8_t> bytes, std::initializer_list<uint8_t> mark) {
  return bytes.size() >= mark.size() && std::equal(mark.begin(), mark.end(), bytes.begin());
}

}  // namespace

DecodedText DecodeText(std::span<const uint8_t> bytes) {
  DecodedText d;
  bool done = false;
  if (StartsWith(bytes, {0xEF, 0xBB, 0xBF}) && IsUtf8(bytes.subspan(3))) {
    d.encoding = TextEncoding::kUtf8Bom;
    d.utf8.assign(bytes.begin() + 3, bytes.end());
    done = true;
  } else if (StartsWith(bytes, {0xFF, 0xFE}) || StartsWith(bytes, {0xFE, 0xFF})) {
    const bool big = bytes[0] == 0xFE;
    done = DecodeUtf16(bytes.subspan(2), big, &d.utf8);
    if (done) {
      d.encoding = big ? TextEncoding::kUtf16Be : TextEncoding::kUtf16Le;
    } else {
      d.utf8.clear();
    }
  }
  if (!done && IsUtf8(bytes)) {
    d.encoding = TextEncoding::kUtf8;
    d.utf8.assign(bytes.begin(), bytes.end());
    done = true;
  }
  if (!done) {
    d.encoding = TextEncoding::kLatin1;
    for (uint8_t b : bytes) AppendUtf8(d.utf8, b);
  }
  d.line_end = FirstLineEnd(d.utf8);
  return d;
}

std::vector<uint8_t> EncodeText(std::string_view utf8, TextEncoding encoding) {
  const std::span<const uint8_t> text(reinterpret_cast<const uint8_t*>(utf8.data()), utf8.size());
  std::vector<uint8_t> out;
  if (encoding == TextEncoding::kUtf8 || encoding == TextEncoding::kUtf8Bom) {
    const size_t mark = encoding == TextEncoding::kUtf8Bom ? 3 : 0;
    out.resize(mark + text.size());
    if (mark != 0) out[0] = 0xEF, out[1] = 0xBB, out[2] = 0xBF;
    if (!text.empty()) std::memcpy(out.data() + mark, text.data(), text.size());
    return out;
  }
  const bool big = encoding == TextEncoding::kUtf16Be;
  auto put16 = [&](uint32_t unit) {
    out.push_back(static_cast<uint8_t>(big ? unit >> 8 : unit & 0xFF));
    out.push_back(static_cast<uint8_t>(big ? unit & 0xFF : unit >> 8));
  };
  if (encoding != TextEncoding::kLatin1) put16(0xFEFF);
  for (size_t i = 0; i < text.size();) {
    uint32_t code;
    size_t n = Utf8SequenceAt(text, i, &code);
    if (n == 0) n = 1, code = 0xFFFD;  // the editor hands over valid UTF-8
    i += n;
    if (encoding == TextEncoding::kLatin1) {
      out.push_back(code <= 0xFF ? static_cast<uint8_t>(code) : '?');
    } else if (code >= 0x10000) {
      put16(0xD800 + ((code - 0x10000) >> 10));
      put16(0xDC00 + ((code - 0x10000) & 0x3FF));
    } else {
      put16(code);
    }
  }
  return out;
}

}  // namespace bl
