#include "platform/codepage.h"

#include <iconv.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <unordered_map>

namespace bl::platform {
namespace {

// The glyphs that the DOS code pages show for the control bytes 00..1F and 7F.
constexpr char16_t kDosGlyphs[32] = {
    0x0000, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8, 0x25CB, 0x25D9,
    0x2642, 0x2640, 0x266A, 0x266B, 0x263C, 0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7,
    0x25AC, 0x21A8, 0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC};
constexpr char16_t kDosGlyph7F = 0x2302;

bool IsDosCodePage(uint32_t cp) {
  return cp == 437 || (cp >= 737 && cp <= 869);
}

// One iconv descriptor to UTF-16LE per code page, opened on first use and kept.
// iconv descriptors carry shift state, so use is serialised.
class Converters {
 public:
  ~Converters() {
    for (auto& [cp, cd] : open_)
      if (cd != reinterpret_cast<iconv_t>(-1)) iconv_close(cd);
  }

  template <class Fn>
  bool With(uint32_t code_page, Fn&& fn) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = open_.find(code_page);
    if (it == open_.end()) {
      std::string name = CodePageName(code_page);
      iconv_t cd =
          name.empty() ? reinterpret_cast<iconv_t>(-1) : iconv_open("UTF-16LE", name.c_str());
      it = open_.emplace(code_page, cd).first;
    }
    if (it->second == reinterpret_cast<iconv_t>(-1)) return false;
    iconv(it->second, nullptr, nullptr, nullptr, nullptr);  // reset the shift state
    return fn(it->second);
  }

 private:
  std::mutex mutex_;
  std::unordered_map<uint32_t, iconv_t> open_;
};

Converters& TheConverters() {
  static Converters converters;
  return converters;
}

// Converts into units; answers false when iconv refuses the input.
bool Convert(iconv_t cd, const uint8_t* bytes, size_t count, std::u16string* out) {
  out->clear();
  char buffer[1024];
  char* in = const_cast<char*>(reinterpret_cast<const char*>(bytes));
  size_t in_left = count;
  while (in_left > 0) {
    char* dst = buffer;
    size_t dst_left = sizeof buffer;
    size_t rc = iconv(cd, &in, &in_left, &dst, &dst_left);
    size_t produced = (sizeof buffer - dst_left) / 2;
    for (size_t i = 0; i < produced; ++i) {
      out->push_back(static_cast<char16_t>(static_cast<uint8_t>(buffer[2 * i]) |
                                           static_cast<uint8_t>(buffer[2 * i + 1]) << 8));
    }
    if (rc == static_cast<size_t>(-1) && errno != E2BIG) {
      out->clear();
      return false;
    }
  }
  return true;
}

}  // namespace

std::string CodePageName(uint32_t code_page) {
  switch (code_page) {
    case 37:
      return "IBM037";
    case 10000:
      return "MACINTOSH";
    case kCodePageUtf8:
      return "UTF-8";
    default:
      break;
  }
  if (code_page == 437 || (code_page >= 737 && code_page <= 869) ||
      (code_page >= 1250 && code_page <= 1258))
    return "CP" + std::to_string(code_page);
  return {};
}

bool HasCodePage(uint32_t code_page) {
  return TheConverters().With(code_page, [](iconv_t) { return true; });
}

bool SingleByteTable(uint32_t code_page, bool use_glyphs, char16_t table[256]) {
  std::memset(table, 0, 256 * sizeof(char16_t));
  bool ok = TheConverters().With(code_page, [&](iconv_t cd) {
    std::u16string units;
    for (int b = 0; b < 256; ++b) {
      uint8_t byte = static_cast<uint8_t>(b);
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
      if (Convert(cd, &byte, 1, &units) && units.size() == 1) table[b] = units[0];
    }
    return true;
  });
  if (ok && use_glyphs && IsDosCodePage(code_page)) {
    for (int b = 1; b < 32; ++b)
      if (table[b] == b) table[b] = kDosGlyphs[b];
    if (table[0x7F] == 0x7F) table[0x7F] = kDosGlyph7F;
  }
  return ok;
}

bool ConvertToUtf16(uint32_t code_page, const uint8_t* bytes, size_t count, std::u16string* out) {
  out->clear();
  return TheConverters().With(code_page,
                              [&](iconv_t cd) { return Convert(cd, bytes, count, out); });
}

}  // namespace bl::platform
