// The structure-script lexer: turns the 8-bit text of a ".ds" script (or its
// token-stream form) into tokens for the parser.  One lexer reads one source
// unit; the lexers of one compilation form a stack through their `previous`
// links (see source_units.h).
#pragma once

#include <bit>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "script/lexer/token_kinds.h"

namespace bl {

class SourceUnits;

// The token text: a growable byte buffer with its length and its text hash.
// It starts as 64 bytes inside the token (63 characters and a terminating
// zero) and moves to the heap when a longer token needs it.  The text may
// hold zero bytes; a zero always follows the last byte.
class TokenText {
 public:
  static constexpr uint32_t kInlineSize = 64;

  TokenText() { inline_[0] = 0; }
  TokenText(const TokenText&) = delete;
  TokenText& operator=(const TokenText&) = delete;

  const char* data() const { return data_; }
  uint32_t length() const { return length_; }
  uint32_t hash() const { return hash_; }
  std::string_view view() const { return {data_, length_}; }

  void Clear() {
    length_ = 0;
    data_[0] = 0;
  }
  // Appends one byte while a string literal is read (grows in steps).
  void Append(uint8_t byte) {
    if (length_ + 1 >= capacity_) Grow(length_ + 2);
    data_[length_++] = static_cast<char>(byte);
    data_[length_] = 0;
  }
  // Replaces the text (grows to the exact size needed).
  void Assign(const void* bytes, size_t length);
  void set_hash(uint32_t hash) { hash_ = hash; }
  void ComputeHash();

 private:
  void Grow(size_t needed);

  char inline_[kInlineSize];
  std::unique_ptr<char[]> heap_;
  char* data_ = inline_;
  uint32_t capacity_ = kInlineSize;  // bytes, terminating zero included
  uint32_t length_ = 0;
  uint32_t hash_ = 0;
};

// The current token.
struct Token {
  int32_t kind = tok::kEnd;
  uint64_t value = 0;  // int/uint use the low 32 bits; doubles their bit pattern
  uint8_t form = kDecimalForm;
  TokenText text;         // strings (117) and identifiers (118)
  int line = 0;           // line on which this token began
  int previous_line = 0;  // line of the token before it

  int32_t int_value() const { return static_cast<int32_t>(static_cast<uint32_t>(value)); }
  uint32_t uint_value() const { return static_cast<uint32_t>(value); }
  int64_t long_value() const { return static_cast<int64_t>(value); }
  uint64_t ulong_value() const { return value; }
  double double_value() const { return std::bit_cast<double>(value); }
};

// A saved lexer position (see ScriptLexer::Mark): the token's value and text
// are not part of it.
struct LexerMark {
  int32_t kind;
  uint8_t key;
  int line;
  int previous_line;
  int line_counter;
  const uint8_t* cursor;
};

class ScriptLexer {
 public:
  // Bits of the flag word.
  static constexpr uint32_t kLongLiterals = 1;  // unsuffixed constants are longs

  // The first byte of a token-stream file.
  static constexpr uint8_t kStreamMark = 0xA1;
  // The largest script file that OpenFile reads.
  static constexpr size_t kMaxSourceFile = size_t{64} << 20;

  ScriptLexer(SourceUnits* units, ScriptLexer* previous, uint32_t flags);
  ~ScriptLexer();
  ScriptLexer(const ScriptLexer&) = delete;
  ScriptLexer& operator=(const ScriptLexer&) = delete;

  // Reads the zero-terminated text, which must outlive the lexer.  The
  // lines start at first_line + 1.  Leading white space and comments are
  // skipped; the first Next() returns the first token.
  void OpenText(const char* text, int first_line = 0);
  // The same over a copy of the text that the lexer owns.
  void OpenOwnedText(std::string_view text, int first_line = 0);
  // Reads the whole file (raising the file layer's messages on failure) and
  // opens its content as OpenContent does.
  void OpenFile(const std::string& path);
  // Opens the content of a file: when its first byte is 0xA1 the lexer
  // reads the token-stream form, else text.  Lines start at 1.
  void OpenContent(std::string content, std::string file_name);

  // Advances to the next token and returns its kind; at the end every
  // further call returns 0.  Raises the lexer's messages.
  int32_t Next() { return (this->*next_)(); }
  // True when the next token is "(" (a call rather than a plain name).
  bool NextIsOpenParen() const { return (this->*next_is_paren_)(); }

  LexerMark Mark() const;
  void Reset(const LexerMark& mark);

  const Token& token() const { return token_; }
  int32_t kind() const { return token_.kind; }
  // The token's own text for strings and identifiers, else the kind's name.
  std::string DisplayText() const;

  const std::string& file_name() const { return file_name_; }
  int line() const { return token_.line; }
  int line_counter() const { return line_counter_; }
  int first_line() const { return first_line_; }
  uint32_t flags() const { return flags_; }
  bool is_token_stream() const { return next_ == &ScriptLexer::NextStream; }
  bool owns_text() const { return owns_text_; }
  SourceUnits* units() const { return units_; }
  ScriptLexer* previous() const { return previous_; }

  // The rolling key of the token-stream form.
  static constexpr uint8_t kKeySeed = 0x5A;
  static uint8_t AdvanceKey(uint8_t key, int32_t kind);

 private:
  void Start(const uint8_t* text, const uint8_t* end, int line);
  void SkipSpace();
  int32_t NextText();
  bool NextIsParenText() const;
  int32_t NextStream();
  bool NextIsParenStream() const;
  int32_t EndOfStream();

  const uint8_t* ReadNumber(const uint8_t* p);
  const uint8_t* ReadReal(const uint8_t* start);
  const uint8_t* ReadCharConstant(const uint8_t* p);
  const uint8_t* ReadString(const uint8_t* p);
  const uint8_t* ReadByteString(const uint8_t* p, bool hex);
  const uint8_t* ReadRawString(const uint8_t* p);
  const uint8_t* ReadIdentifier(const uint8_t* p);
  uint64_t ReadStreamNumber();

  Token token_;
  const uint8_t* cursor_ = nullptr;
  const uint8_t* start_ = nullptr;
  const uint8_t* end_ = nullptr;  // the terminating zero (text) or the data end (stream)
  std::string content_;           // the text when the lexer owns it
  std::string file_name_;
  bool owns_text_ = false;
  uint32_t flags_;
  uint8_t key_ = kKeySeed;
  int line_counter_ = 1;
  int first_line_ = 1;
  SourceUnits* units_;
  ScriptLexer* previous_;
  int32_t (ScriptLexer::*next_)() = &ScriptLexer::NextText;
  bool (ScriptLexer::*next_is_paren_)() const = &ScriptLexer::NextIsParenText;
};

// The keywords, space-separated in alphabetical order (for the script
// editor's colouring).
extern const char kScriptKeywordList[];

// The kind of a keyword, or tok::kIdentifier when the text is none.
int32_t LookupKeyword(const char* text, size_t length, uint32_t hash);

}  // namespace bl
