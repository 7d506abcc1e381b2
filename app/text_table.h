// The text table: every visible text of the program is named by a key and
// looked up here.  Two tables are kept: the default table, read from
// "strings.csv" in the program folder, and the language table, read from
// "<Language>.csv" when the registry value "Language" names one.  Lookups try
// the language table first.
//
// Use TextOf("mitem_Save") (UTF-16) or TextOf8("mitem_Save") (UTF-8) with a
// literal key, so that the coverage test finds every key the code uses; the
// Qt programs use QtTextOf("mitem_Save") from app/qt/qt_text.h.
//
// File format (UTF-8, one entry per line): "key,text".  A line starting with
// ";" is a comment; empty lines are skipped; a line without "," defines
// nothing.  In the text "\n", "\t", "\a", "\b", "\f", "\v" are control
// characters, a backslash at the end of a line continues the text on the next
// line, and a backslash before any other character takes that character.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>

namespace bl {

struct TextEntry {
  uint32_t hash = 0;
  std::string key;
  std::string text;     // UTF-8
  std::u16string wide;  // the same text in UTF-16
  int line = 0;         // line of the file at which the entry was last defined
};

// One table: entries ordered by the hash of the key, then by the key's bytes.
// Entries are never freed one by one, so pointers into them stay valid until
// the table is cleared.
class TextTable {
 public:
  void Clear() { entries_.clear(); }
  // Reads text in the file format; the data ends at its end or at a NUL byte.
  void Parse(std::string_view data);
  // Reads a file; answers false (and leaves the table as it was) when it
  // cannot be read.
  bool LoadFile(const std::string& path);
  // Defines or redefines a key.  A redefinition writes a trace line; a
  // different text replaces the old one and takes the new line number.
  void Define(std::string_view key, std::string_view text, int line = 0);
  const TextEntry* Find(std::string_view key) const;
  size_t size() const { return entries_.size(); }
  template <class Fn>
  void ForEach(Fn&& fn) const {
    for (const auto& [k, e] : entries_) fn(e);
  }

 private:
  struct Less {
    using is_transparent = void;
    template <class A, class B>
    bool operator()(const A& a, const B& b) const {
      if (a.first != b.first) return a.first < b.first;
      return std::string_view(a.second) < std::string_view(b.second);
    }
  };
  std::map<std::pair<uint32_t, std::string>, TextEntry, Less> entries_;
};

// The hash of a key: h = h * 31 + byte from 0 (the first byte's value first).
inline uint32_t TextKeyHash(std::string_view key) {
  uint32_t h = 0;
  for (unsigned char c : key) h = h * 31 + c;
  return h;
}

// The program's two tables.
TextTable& DefaultTexts();
TextTable& LanguageTexts();

// Empties both tables and reads the default text file.  Answers false when
// the file could not be read (the table then stays empty).
bool LoadDefaultTexts(const std::string& path);
// Empties the language table and reads the language file.
bool LoadLanguageTexts(const std::string& path);
// Empties both tables (tests).
void ClearTexts();
// Defines a key in the table filled last (the program sets "_g_app_name").
void DefineText(std::string_view key, std::string_view text);

// Text of a key: an empty text for a null key; the language table's text,
// else the default table's; else "[Not found]" and the trace line
// "<key>: not found".  The pointers stay valid for the life of the tables.
const char16_t* TextOf(const char* key);
const char* TextOf8(const char* key);

// The application name ("_g_app_name"): window titles and state-file names.
const char* AppName();
inline constexpr const char* kAppName = "Byteloom";

// The file name of a language ("strings" for the default texts).
inline constexpr const char* kDefaultTextName = "strings";

}  // namespace bl
