#include "app/text_table.h"

#include <new>

#include "app/utf.h"
#include "base/trace.h"
#include "platform/atomic_file.h"

namespace bl {
namespace {

// Text files above this size are not read (they cannot be texts of the program).
constexpr size_t kMaxTextFile = size_t{64} << 20;

inline bool IsBreak(char c) {
  return c == '\n' || c == '\r';
}

// Skips one line break at data[i] (one break character, or two in a row).
size_t SkipBreak(std::string_view data, size_t i) {
  if (i < data.size() && IsBreak(data[i])) {
    ++i;
    if (i < data.size() && IsBreak(data[i])) ++i;
  }
  return i;
}

char EscapeValue(char c) {
  switch (c) {
    case 'a':
      return 7;
    case 'b':
      return 8;
    case 'f':
      return 12;
    case 'n':
      return 10;
    case 't':
      return 9;
    case 'v':
      return 11;
    default:
      return c;
  }
}

TextTable g_default;
TextTable g_language;
TextTable* g_last = &g_default;

}  // namespace

void TextTable::Parse(std::string_view data) {
  if (size_t nul = data.find('\0'); nul != std::string_view::npos) data = data.substr(0, nul);
  int line = 1;
  size_t i = 0;
  std::string text;
  while (i < data.size()) {
    char c = data[i];
    if (c == ';') {
      while (i < data.size() && !IsBreak(data[i])) ++i;
      i = SkipBreak(data, i);
      ++line;
      continue;
    }
    if (IsBreak(c)) {
      i = SkipBreak(data, i);
      ++line;
      continue;
    }
    int entry_line = line;
    size_t key_start = i;
    while (i < data.size() && data[i] != ',' && !IsBreak(data[i])) ++i;
    if (i >= data.size() || data[i] != ',') {
      // No separator: the line defines nothing.
      if (i < data.size()) {
        i = SkipBreak(data, i);
        ++line;
      }
      continue;
    }
    std::string_view key = data.substr(key_start, i - key_start);
    ++i;  // the separator
    text.clear();
    while (i < data.size() && !IsBreak(data[i])) {
      char t = data[i++];
      if (t != '\\') {
        text.push_back(t);
        continue;
      }
      if (i >= data.size()) {
        text.push_back('\\');  // a backslash as the last byte stays
        break;
      }
      if (IsBreak(data[i])) {
        i = SkipBreak(data, i);  // continuation: backslash and break dropped
        ++line;
        continue;
      }
      text.push_back(EscapeValue(data[i++]));
    }
    if (i < data.size()) {
      i = SkipBreak(data, i);
      ++line;
    }
    Define(key, text, entry_line);
  }
}

bool TextTable::LoadFile(const std::string& path) {
  std::string data;
  if (!platform::ReadWholeFile(path, &data, kMaxTextFile)) return false;
  try {
    Parse(data);
  } catch (const std::bad_alloc&) {
    // A failed allocation ends the reading with the entries read so far.
  }
  return true;
}

void TextTable::Define(std::string_view key, std::string_view text, int line) {
  uint32_t hash = TextKeyHash(key);
  auto it = entries_.find(std::pair<uint32_t, std::string_view>(hash, key));
  if (it != entries_.end()) {
    TextEntry& e = it->second;
    Trace("%s: line %d, line %d\n", e.key.c_str(), line, e.line);
    if (e.text != text) {
      e.text.assign(text);
      e.wide = Utf8ToUtf16(text);
      e.line = line;
    }
    return;
  }
  TextEntry e;
  e.hash = hash;
  e.key.assign(key);
  e.text.assign(text);
  e.wide = Utf8ToUtf16(text);
  e.line = line;
  entries_.emplace(std::pair<uint32_t, std::string>(hash, std::string(key)), std::move(e));
}

const TextEntry* TextTable::Find(std::string_view key) const {
  auto it = entries_.find(std::pair<uint32_t, std::string_view>(TextKeyHash(key), key));
  return it == entries_.end() ? nullptr : &it->second;
}

TextTable& DefaultTexts() {
  return g_default;
}
TextTable& LanguageTexts() {
  return g_language;
}

bool LoadDefaultTexts(const std::string& path) {
  g_default.Clear();
  g_language.Clear();
  g_last = &g_default;
  return g_default.LoadFile(path);
}

bool LoadLanguageTexts(const std::string& path) {
  g_language.Clear();
  g_last = &g_language;
  return g_language.LoadFile(path);
}

void ClearTexts() {
  g_default.Clear();
  g_language.Clear();
  g_last = &g_default;
}

void DefineText(std::string_view key, std::string_view text) {
  g_last->Define(key, text);
}

namespace {
const TextEntry* Lookup(const char* key) {
  if (const TextEntry* e = g_language.Find(key)) return e;
  if (const TextEntry* e = g_default.Find(key)) return e;
  Trace("%s: not found\n", key);
  return nullptr;
}
}  // namespace

const char16_t* TextOf(const char* key) {
  if (!key) return u"";
  const TextEntry* e = Lookup(key);
  return e ? e->wide.c_str() : u"[Not found]";
}

const char* TextOf8(const char* key) {
  if (!key) return "";
  const TextEntry* e = Lookup(key);
  return e ? e->text.c_str() : "[Not found]";
}

const char* AppName() {
  return TextOf8("_g_app_name");
}

}  // namespace bl
