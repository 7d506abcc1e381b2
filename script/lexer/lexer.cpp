#include "script/lexer/lexer.h"

#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "base/chars.h"
#include "base/error.h"
#include "base/hash.h"
#include "platform/atomic_file.h"
#include "platform/file.h"

namespace bl {

// ---------------------------------------------------------------------------
// Token kinds and keywords

namespace {

constexpr const char* kKindNames[] = {
#define BL_TOKEN_NAME(name, text) text,
    BL_TOKEN_KINDS(BL_TOKEN_NAME)
#undef BL_TOKEN_NAME
};
static_assert(sizeof(kKindNames) / sizeof(kKindNames[0]) == tok::kKindCount);

// The keyword table: open addressing over 256 slots keyed by the text hash
// (its high bits after a Fibonacci step pick the slot), filled in kind
// order the first time a lexer is made.  A quarter of the slots are taken,
// so an identifier's search mostly ends at its first slot.
struct KeywordTable {
  static constexpr uint32_t kSlots = 256;
  struct Slot {
    uint32_t hash;
    uint16_t length;
    int16_t kind;  // 0 = empty
  };
  std::array<Slot, kSlots> slots{};

  static_assert(tok::kKindCount <= INT16_MAX);
  static uint32_t Home(uint32_t hash) { return (hash * 0x9E3779B1u) >> 24; }

  KeywordTable() {
    for (int32_t kind = tok::kFirstKeyword; kind <= tok::kLastKeyword; ++kind) {
      uint32_t hash = TextHash(kKindNames[kind]);
      uint32_t i = Home(hash);
      while (slots[i].kind != 0) i = (i + 1) % kSlots;
      slots[i] = Slot{hash, static_cast<uint16_t>(std::strlen(kKindNames[kind])),
                      static_cast<int16_t>(kind)};
    }
  }

  int32_t Find(const char* text, size_t length, uint32_t hash) const {
    for (uint32_t i = Home(hash); slots[i].kind != 0; i = (i + 1) % kSlots) {
      if (slots[i].hash != hash || slots[i].length != length) continue;
      if (std::memcmp(kKindNames[slots[i].kind], text, length) == 0) return slots[i].kind;
    }
    return tok::kIdentifier;
  }
};

const KeywordTable& Keywords() {
  static const KeywordTable table;
  return table;
}

// The rolling key of the token-stream form advances by a fixed step plus an
// extra amount for the constant kinds.
constexpr uint8_t kKeyStep = 0x3B;
constexpr uint8_t KeyExtra(int32_t kind) {
  switch (kind) {
    case tok::kIntConst:
    case tok::kUintConst:
      return 0x11;
    case tok::kLongConst:
    case tok::kUlongConst:
      return 0x25;
    case tok::kDoubleConst:
      return 0x47;
    case tok::kStringConst:
      return 0x63;
    default:
      return 0;
  }
}

}  // namespace

const char* TokenKindName(int32_t kind) {
  if (kind < 0 || kind >= tok::kKindCount) return "???";
  return kKindNames[kind];
}

int32_t LookupKeyword(const char* text, size_t length, uint32_t hash) {
  return Keywords().Find(text, length, hash);
}

const char kScriptKeywordList[] =
    "abs and array be bits break byte case const continue default do double else enum except "
    "false final finally float for foreach hex if import in init int le long not null or print "
    "proc property read repeat return root sbits sbyte short static stream striple struct "
    "switch table triple true try typedef uint ulong ushort var while write";

uint8_t ScriptLexer::AdvanceKey(uint8_t key, int32_t kind) {
  return static_cast<uint8_t>(key + kKeyStep + KeyExtra(kind));
}

// ---------------------------------------------------------------------------
// Token text

void TokenText::Grow(size_t needed) {
  if (needed > UINT32_MAX - 64) Raise("Cannot allocate more than 32 MB.");
  // Grows in steps of 32 bytes, or by half when the text is already long, so
  // that a long literal is not copied over and over.
  size_t capacity = capacity_ + 32;
  if (capacity < capacity_ + capacity_ / 2) capacity = capacity_ + capacity_ / 2;
  if (capacity < needed) capacity = needed;
  auto heap = std::make_unique<char[]>(capacity);
  std::memcpy(heap.get(), data_, length_ + 1);
  heap_ = std::move(heap);
  data_ = heap_.get();
  capacity_ = static_cast<uint32_t>(capacity);
}

void TokenText::Assign(const void* bytes, size_t length) {
  if (length + 1 > capacity_) {
    if (length > UINT32_MAX - 64) Raise("Cannot allocate more than 32 MB.");
    heap_ = std::make_unique<char[]>(length + 1);
    data_ = heap_.get();
    capacity_ = static_cast<uint32_t>(length + 1);
  }
  if (length) std::memmove(data_, bytes, length);
  data_[length] = 0;
  length_ = static_cast<uint32_t>(length);
}

void TokenText::ComputeHash() {
  hash_ = TextHash(data_, length_);
}

// ---------------------------------------------------------------------------
// Opening

namespace {
const uint8_t kEmptyText[1] = {0};
}

ScriptLexer::ScriptLexer(SourceUnits* units, ScriptLexer* previous, uint32_t flags)
    : flags_(flags), units_(units), previous_(previous) {
  Keywords();
  cursor_ = start_ = end_ = kEmptyText;
}

ScriptLexer::~ScriptLexer() = default;

void ScriptLexer::Start(const uint8_t* text, const uint8_t* end, int line) {
  start_ = cursor_ = text;
  end_ = end;
  key_ = kKeySeed;
  first_line_ = line_counter_ = token_.line = token_.previous_line = line;
  token_.kind = tok::kEnd;
  token_.value = 0;
  token_.form = kDecimalForm;
  token_.text.Clear();
  next_ = &ScriptLexer::NextText;
  next_is_paren_ = &ScriptLexer::NextIsParenText;
}

void ScriptLexer::OpenText(const char* text, int first_line) {
  content_.clear();
  owns_text_ = false;
  file_name_.clear();
  const uint8_t* p = reinterpret_cast<const uint8_t*>(text ? text : "");
  Start(p, p + std::strlen(reinterpret_cast<const char*>(p)), first_line + 1);
  SkipSpace();
}

void ScriptLexer::OpenOwnedText(std::string_view text, int first_line) {
  content_.assign(text.data(), text.size());
  owns_text_ = true;
  file_name_.clear();
  const uint8_t* p = reinterpret_cast<const uint8_t*>(content_.c_str());
  Start(p, p + std::strlen(content_.c_str()), first_line + 1);
  SkipSpace();
}

void ScriptLexer::OpenContent(std::string content, std::string file_name) {
  content_ = std::move(content);
  owns_text_ = true;
  file_name_ = std::move(file_name);
  const uint8_t* p = reinterpret_cast<const uint8_t*>(content_.c_str());
  if (!content_.empty() && p[0] == kStreamMark) {
    Start(p + 1, p + content_.size(), 1);
    next_ = &ScriptLexer::NextStream;
    next_is_paren_ = &ScriptLexer::NextIsParenStream;
    return;
  }
  Start(p, p + std::strlen(content_.c_str()), 1);
  SkipSpace();
}

void ScriptLexer::OpenFile(const std::string& path) {
  // Only regular files, and at most kMaxSourceFile bytes: a device or a
  // named pipe would read without end or wait for a writer.
  std::string content;
  int error = 0;
  if (!platform::ReadWholeFile(path, &content, kMaxSourceFile, &error)) {
    RaiseSystemError("Open failed", path, platform::ErrorText(error));
    Raise("Open failed");
  }
  OpenContent(std::move(content), path);
}

LexerMark ScriptLexer::Mark() const {
  return LexerMark{token_.kind, key_, token_.line, token_.previous_line, line_counter_, cursor_};
}

void ScriptLexer::Reset(const LexerMark& mark) {
  token_.kind = mark.kind;
  key_ = mark.key;
  token_.line = mark.line;
  token_.previous_line = mark.previous_line;
  line_counter_ = mark.line_counter;
  cursor_ = mark.cursor;
}

std::string ScriptLexer::DisplayText() const {
  if (token_.kind == tok::kStringConst || token_.kind == tok::kIdentifier)
    return std::string(token_.text.view());
  return TokenKindName(token_.kind);
}

// ---------------------------------------------------------------------------
// Text form

// Skips white space and comments, counting lines.  "//!" ends the source.
void ScriptLexer::SkipSpace() {
  const uint8_t* p = cursor_;
  int lines = line_counter_;
  for (;;) {
    while (IsSpace(*p)) {
      if (*p == '\n') ++lines;
      ++p;
    }
    if (p[0] != '/') break;
    if (p[1] == '/') {
      if (p[2] == '!') {
        p += std::strlen(reinterpret_cast<const char*>(p));
        break;
      }
      p += 2;
      while (*p && *p != '\n') ++p;
      if (*p) {
        ++p;
        ++lines;
      }
    } else if (p[1] == '*') {
      p += 2;
      size_t depth = 1;
      while (*p) {
        if (p[0] == '/' && p[1] == '*') {
          ++depth;
          p += 2;
        } else if (p[0] == '*' && p[1] == '/') {
          p += 2;
          if (--depth == 0) break;
        } else {
          if (*p == '\n') ++lines;
          ++p;
        }
      }
    } else {
      break;
    }
  }
  cursor_ = p;
  line_counter_ = lines;
}

bool ScriptLexer::NextIsParenText() const {
  return *cursor_ == '(';
}

int32_t ScriptLexer::NextText() {
  token_.previous_line = token_.line;
  token_.line = line_counter_;
  const uint8_t* p = cursor_;
  int32_t kind;
  switch (*p) {
    case 0:
      token_.kind = tok::kEnd;
      return tok::kEnd;
    case '(':
      kind = tok::kLParen;
      ++p;
      break;
    case ')':
      kind = tok::kRParen;
      ++p;
      break;
    case '[':
      kind = tok::kLBracket;
      ++p;
      break;
    case ']':
      kind = tok::kRBracket;
      ++p;
      break;
    case '{':
      kind = tok::kLBrace;
      ++p;
      break;
    case '}':
      kind = tok::kRBrace;
      ++p;
      break;
    case ':':
      kind = tok::kColon;
      ++p;
      break;
    case ';':
      kind = tok::kSemicolon;
      ++p;
      break;
    case ',':
      kind = tok::kComma;
      ++p;
      break;
    case '?':
      kind = tok::kQuestion;
      ++p;
      break;
    case '~':
      kind = tok::kTilde;
      ++p;
      break;
    case '@':
      kind = tok::kAt;
      ++p;
      break;
    case '!':
      if (p[1] == '=')
        kind = tok::kNotEqual, p += 2;
      else
        kind = tok::kBang, ++p;
      break;
    case '$':
      if (p[1] == '$')
        kind = tok::kDollar2, p += 2;
      else
        kind = tok::kDollar, ++p;
      break;
    case '%':
      if (p[1] == '%')
        kind = tok::kPercent2, p += 2;
      else if (p[1] == '=')
        kind = tok::kPercentAssign, p += 2;
      else
        kind = tok::kPercent, ++p;
      break;
    case '&':
      if (p[1] == '&')
        kind = tok::kAndAnd, p += 2;
      else if (p[1] == '=')
        kind = tok::kAmpAssign, p += 2;
      else
        kind = tok::kAmp, ++p;
      break;
    case '*':
      if (p[1] == '=')
        kind = tok::kStarAssign, p += 2;
      else
        kind = tok::kStar, ++p;
      break;
    case '+':
      if (p[1] == '+')
        kind = tok::kIncrement, p += 2;
      else if (p[1] == '=')
        kind = tok::kPlusAssign, p += 2;
      else
        kind = tok::kPlus, ++p;
      break;
    case '-':
      if (p[1] == '-')
        kind = tok::kDecrement, p += 2;
      else if (p[1] == '=')
        kind = tok::kMinusAssign, p += 2;
      else
        kind = tok::kMinus, ++p;
      break;
    case '/':
      if (p[1] == '=')
        kind = tok::kSlashAssign, p += 2;
      else
        kind = tok::kSlash, ++p;
      break;
    case '<':
      if (p[1] == '<') {
        if (p[2] == '=')
          kind = tok::kShiftLeftAssign, p += 3;
        else
          kind = tok::kShiftLeft, p += 2;
      } else if (p[1] == '=') {
        kind = tok::kLessEqual, p += 2;
      } else {
        kind = tok::kLess, ++p;
      }
      break;
    case '=':
      if (p[1] == '=')
        kind = tok::kEqual, p += 2;
      else
        kind = tok::kAssign, ++p;
      break;
    case '>':
      if (p[1] == '>') {
        if (p[2] == '>') {
          if (p[3] == '=')
            kind = tok::kShiftRightUAssign, p += 4;
          else
            kind = tok::kShiftRightU, p += 3;
        } else if (p[2] == '=') {
          kind = tok::kShiftRightAssign, p += 3;
        } else {
          kind = tok::kShiftRight, p += 2;
        }
      } else if (p[1] == '=') {
        kind = tok::kGreaterEqual, p += 2;
      } else {
        kind = tok::kGreater, ++p;
      }
      break;
    case '^':
      if (p[1] == '=')
        kind = tok::kCaretAssign, p += 2;
      else
        kind = tok::kCaret, ++p;
      break;
    case '|':
      if (p[1] == '|')
        kind = tok::kOrOr, p += 2;
      else if (p[1] == '=')
        kind = tok::kBarAssign, p += 2;
      else
        kind = tok::kBar, ++p;
      break;
    case '.':
      if (p[1] == '.') {
        if (p[2] == '.')
          kind = tok::kEllipsis, p += 3;
        else
          kind = tok::kDotDot, p += 2;
      } else if (p[1] == '@') {
        kind = tok::kAt, p += 2;
      } else if (IsDigit(p[1])) {
        p = ReadReal(p);
        kind = tok::kDoubleConst;
      } else {
        kind = tok::kDot, ++p;
      }
      break;
    case '\'':
      p = ReadCharConstant(p);
      kind = tok::kUintConst;
      break;
    case '"':
      p = ReadString(p);
      kind = tok::kStringConst;
      break;
    case '0':
    case '1':
    case '2':
    case '3':
    case '4':
    case '5':
    case '6':
    case '7':
    case '8':
    case '9':
      p = ReadNumber(p);
      kind = token_.kind;
      break;
    default:
      if (!IsLetter(*p)) Raise("unknown char '%c'", *p);
      switch (p[1] == '"' ? FoldUpper(*p) : 0) {
        case 'X':  // x"41 42": bytes in hexadecimal
          p = ReadByteString(p + 2, true);
          kind = tok::kStringConst;
          break;
        case 'D':  // d"65 66": bytes in decimal
          p = ReadByteString(p + 2, false);
          kind = tok::kStringConst;
          break;
        case 'R':  // r"...": a raw string
          p = ReadRawString(p + 2);
          kind = tok::kStringConst;
          break;
        case 'N':  // n"...": a name of any characters
          p = ReadRawString(p + 2);
          kind = tok::kIdentifier;
          break;
        default:
          p = ReadIdentifier(p);
          kind = token_.kind;
          break;
      }
      break;
  }
  token_.kind = kind;
  cursor_ = p;
  SkipSpace();
  return kind;
}

// Integer constants in decimal, hexadecimal ("0x") and binary ("0b") with
// "_" between digits and the suffixes I, L, U, UI and UL.
const uint8_t* ScriptLexer::ReadNumber(const uint8_t* p) {
  uint64_t value = 0;
  uint8_t form;
  if (p[0] == '0' && FoldUpper(p[1]) == 'X') {
    form = kHexForm;
    for (p += 2; IsHexDigit(*p) || *p == '_'; ++p)
      if (*p != '_') value = value * 16 + HexValue(*p);
  } else if (p[0] == '0' && FoldUpper(p[1]) == 'B') {
    form = kBinaryForm;
    for (p += 2; *p == '0' || *p == '1' || *p == '_'; ++p)
      if (*p != '_') value = value * 2 + (*p - '0');
  } else {
    form = kDecimalForm;
    const uint8_t* start = p;
    for (; IsDigit(*p) || *p == '_'; ++p)
      if (*p != '_') value = value * 10 + (*p - '0');
    if ((*p == '.' && IsDigit(p[1])) || FoldUpper(*p) == 'E') {
      p = ReadReal(start);
      token_.kind = tok::kDoubleConst;
      return p;
    }
    if (FoldUpper(*p) == 'F' || FoldUpper(*p) == 'D') {
      token_.value = std::bit_cast<uint64_t>(static_cast<double>(value));
      token_.form = kDecimalForm;
      token_.kind = tok::kDoubleConst;
      return p + 1;
    }
  }
  token_.form = form;
  switch (FoldUpper(*p)) {
    case 'I':
      ++p;
      token_.kind = tok::kIntConst;
      value = static_cast<uint32_t>(value);
      break;
    case 'L':
      ++p;
      token_.kind = tok::kLongConst;
      break;
    case 'U':
      ++p;
      if (FoldUpper(*p) == 'L') {
        ++p;
        token_.kind = tok::kUlongConst;
      } else {
        if (FoldUpper(*p) == 'I') ++p;
        token_.kind = tok::kUintConst;
        value = static_cast<uint32_t>(value);
      }
      break;
    default:
      if (flags_ & kLongLiterals) {
        token_.kind = tok::kLongConst;
      } else {
        token_.kind = tok::kIntConst;
        value = static_cast<uint32_t>(value);
      }
      break;
  }
  token_.value = value;
  return p;
}

// Real numbers: digits, an optional fraction and an optional exponent, with
// every "_" removed before the conversion; a trailing "f" is consumed.
const uint8_t* ScriptLexer::ReadReal(const uint8_t* start) {
  TokenText& text = token_.text;
  text.Clear();
  const uint8_t* p = start;
  auto digits = [&] {
    for (; IsDigit(*p) || *p == '_'; ++p)
      if (*p != '_') text.Append(*p);
  };
  digits();
  if (*p == '.') {
    text.Append('.');
    ++p;
    digits();
  }
  if (FoldUpper(*p) == 'E') {
    text.Append('e');
    ++p;
    if (*p == '+' || *p == '-') text.Append(*p++);
    digits();
  }
  double value = 0;
  const char* first = text.data();
  auto result = std::from_chars(first, first + text.length(), value);
  // As the C library's conversion does, a result too small for a normal
  // double (subnormal or zero from non-zero digits) is a range error too.
  if (result.ec == std::errc::result_out_of_range ||
      (result.ec == std::errc() && std::fpclassify(value) == FP_SUBNORMAL))
    Raise("floating-point overflow: '%s'", text.data());
  if (FoldUpper(*p) == 'F') ++p;
  token_.value = std::bit_cast<uint64_t>(value);
  token_.form = kDecimalForm;
  token_.text.Clear();
  return p;
}

namespace {

// The escapes that character constants and strings share.  p stands after
// the backslash at a byte that is not zero; answers false for an escape
// that is not one of these.
bool ReadCommonEscape(const uint8_t*& p, uint8_t* byte) {
  uint8_t c = *p;
  switch (c) {
    case '\\':
      *byte = '\\';
      break;
    case 'a':
      *byte = 7;
      break;
    case 'b':
      *byte = 8;
      break;
    case 'f':
      *byte = 12;
      break;
    case 'n':
      *byte = 10;
      break;
    case 'r':
      *byte = 13;
      break;
    case 't':
      *byte = 9;
      break;
    case 'v':
      *byte = 11;
      break;
    case 'x': {
      ++p;
      uint32_t value = 0;
      for (int i = 0; i < 2 && IsHexDigit(*p); ++i, ++p) value = value * 16 + HexValue(*p);
      *byte = static_cast<uint8_t>(value);
      return true;
    }
    default:
      if (!IsDigit(c)) return false;
      {
        uint32_t value = 0;
        for (; IsDigit(*p); ++p) value = value * 10 + (*p - '0');
        *byte = static_cast<uint8_t>(value);
      }
      return true;
  }
  ++p;
  return true;
}

}  // namespace

// 'c...': each character shifts the 32-bit value left by 8 bits.
const uint8_t* ScriptLexer::ReadCharConstant(const uint8_t* p) {
  uint32_t value = 0;
  ++p;
  for (;;) {
    uint8_t c = *p;
    if (c == 0) Raise("get_char_int: unterminated");
    if (c == '\'') {
      ++p;
      break;
    }
    uint8_t byte = c;
    if (c == '\\') {
      ++p;
      if (*p == 0) Raise("get_char_int: unterminated");
      if (*p == '\'') {
        byte = '\'';
        ++p;
      } else if (!ReadCommonEscape(p, &byte)) {
        Raise("bad escape code '%c'", *p);
      }
    } else {
      if (c == '\n') ++line_counter_;
      ++p;
    }
    value = (value << 8) + byte;
  }
  token_.value = value;
  token_.form = kCharForm;
  return p;
}

// "...": escapes, LFs kept and counted; adjacent strings join.
const uint8_t* ScriptLexer::ReadString(const uint8_t* p) {
  TokenText& text = token_.text;
  text.Clear();
  for (;;) {
    ++p;  // the opening quote
    for (;;) {
      uint8_t c = *p;
      if (c == '"') {
        ++p;
        break;
      }
      if (c == 0) Raise("untermnated string");
      if (c != '\\') {
        if (c == '\n') ++line_counter_;
        text.Append(c);
        ++p;
        continue;
      }
      ++p;
      c = *p;
      if (c == 0) Raise("untermnated string");
      uint8_t byte;
      if (c == '"') {
        text.Append('"');
        ++p;
      } else if (c == '*' || c == '?') {
        // Kept as written, so that the pair reaches a regular expression.
        text.Append('\\');
      } else if (ReadCommonEscape(p, &byte)) {
        text.Append(byte);
      } else {
        Raise("bad escape sequence '%c'", c);
      }
    }
    cursor_ = p;
    SkipSpace();
    p = cursor_;
    if (*p != '"') break;
  }
  text.ComputeHash();
  return p;
}

// x"..." and d"...": bytes written as hex pairs or decimal numbers, with
// separators (space, ",", "_") and, after a separator, white space and
// comments between them.  A closing quote followed by another quote goes on
// with the same rules.
const uint8_t* ScriptLexer::ReadByteString(const uint8_t* p, bool hex) {
  TokenText& text = token_.text;
  text.Clear();
  for (;;) {
    uint8_t c = *p;
    if (c == '"') {
      cursor_ = p + 1;
      SkipSpace();
      p = cursor_;
      if (*p != '"') break;
      ++p;
      continue;
    }
    if (IsClass(c, kByteSeparator)) {
      cursor_ = p + 1;
      SkipSpace();
      p = cursor_;
      continue;
    }
    if (c == 0) Raise("untermnated string");
    if (hex) {
      if (!IsHexDigit(c)) Raise("unexpected char: '%c'", c);
      if (!IsHexDigit(p[1])) {
        if (p[1] == 0) Raise("untermnated string");
        Raise("unexpected char: '%c'", p[1]);
      }
      text.Append(static_cast<uint8_t>(HexValue(c) * 16 + HexValue(p[1])));
      p += 2;
    } else {
      if (!IsDigit(c)) Raise("unexpected char: '%c'", c);
      uint32_t value = 0;
      for (; IsDigit(*p); ++p) value = (value * 10 + (*p - '0')) & 0xFF;
      text.Append(static_cast<uint8_t>(value));
    }
  }
  text.ComputeHash();
  return p;
}

// r"..." and n"...": bytes as written up to a quote; "" stands for one quote.
const uint8_t* ScriptLexer::ReadRawString(const uint8_t* p) {
  TokenText& text = token_.text;
  text.Clear();
  for (;;) {
    uint8_t c = *p;
    if (c == 0) Raise("unterminated raw string");
    if (c == '"') {
      if (p[1] != '"') {
        ++p;
        break;
      }
      ++p;
    } else if (c == '\n') {
      ++line_counter_;
    }
    text.Append(c);
    ++p;
  }
  text.ComputeHash();
  return p;
}

const uint8_t* ScriptLexer::ReadIdentifier(const uint8_t* p) {
  const uint8_t* start = p;
  uint32_t hash = 0;
  for (; IsClass(*p, kLetter | kDigit); ++p) hash = hash * 31 + *p;
  size_t length = static_cast<size_t>(p - start);
  const char* text = reinterpret_cast<const char*>(start);
  int32_t kind = LookupKeyword(text, length, hash);
  if (kind == tok::kIdentifier) {
    token_.text.Assign(text, length);
    token_.text.set_hash(hash);
  }
  token_.kind = kind;
  return p;
}

// ---------------------------------------------------------------------------
// Token-stream form

bool ScriptLexer::NextIsParenStream() const {
  return cursor_ < end_ && static_cast<uint8_t>(*cursor_ ^ key_) == tok::kLParen;
}

int32_t ScriptLexer::EndOfStream() {
  token_.kind = tok::kEnd;
  return tok::kEnd;
}

uint64_t ScriptLexer::ReadStreamNumber() {
  uint64_t value = 0;
  for (int i = 0;; ++i) {
    if (cursor_ >= end_ || i == 10) Raise("damaged token stream");
    uint8_t b = *cursor_++;
    value = (value << 7) | (b & 0x7F);
    if (!(b & 0x80)) return value;
  }
}

int32_t ScriptLexer::NextStream() {
  token_.previous_line = token_.line;
  if (cursor_ >= end_) return EndOfStream();
  int32_t kind = static_cast<uint8_t>(*cursor_ ^ key_);
  if (kind == tok::kEnd) return EndOfStream();
  if (kind >= tok::kKindCount) Raise("damaged token stream");
  ++cursor_;
  switch (kind) {
    case tok::kIntConst:
    case tok::kUintConst:
      token_.value = static_cast<uint32_t>(ReadStreamNumber());
      token_.form = kDecimalForm;
      break;
    case tok::kLongConst:
    case tok::kUlongConst:
    case tok::kDoubleConst: {
      uint64_t low = static_cast<uint32_t>(ReadStreamNumber());
      uint64_t high = static_cast<uint32_t>(ReadStreamNumber());
      token_.value = low | (high << 32);
      token_.form = kDecimalForm;
      break;
    }
    case tok::kStringConst: {
      uint64_t length = ReadStreamNumber();
      if (length > static_cast<uint64_t>(end_ - cursor_)) Raise("damaged token stream");
      TokenText& text = token_.text;
      text.Assign(cursor_, static_cast<size_t>(length));
      char* d = const_cast<char*>(text.data());
      for (size_t i = 0; i < length; ++i) {
        uint8_t b = static_cast<uint8_t>(d[i]);
        d[i] = static_cast<char>((b << 4) | (b >> 4));
      }
      text.ComputeHash();
      cursor_ += length;
      break;
    }
    case tok::kIdentifier: {
      uint64_t n = ReadStreamNumber();
      char name[24];
      size_t length = 0;
      for (; n; n /= 10) name[length++] = static_cast<char>('A' + n % 10);
      token_.text.Assign(name, length);
      token_.text.ComputeHash();
      break;
    }
    default:
      break;
  }
  token_.kind = kind;
  key_ = AdvanceKey(key_, kind);
  return kind;
}

}  // namespace bl
