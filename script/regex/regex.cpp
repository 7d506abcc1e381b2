#include "script/regex/regex.h"

#include <algorithm>
#include <cstring>

#include "base/chars.h"
#include "base/error.h"

namespace bl {
namespace {

constexpr uint8_t kOperandBytes[] = {
#define BL_REGEX_SIZE(name, code, operands) operands,
    BL_REGEX_OPS(BL_REGEX_SIZE)
#undef BL_REGEX_SIZE
};

// Groups nest at most this deep, so that neither the compiler nor the
// matcher recurses without bound.
constexpr int kMaxNesting = 200;

inline uint32_t Get16(const uint8_t* p) { return (uint32_t{p[0]} << 8) | p[1]; }
inline void Put16(uint8_t* p, size_t value) {
  p[0] = static_cast<uint8_t>(value >> 8);
  p[1] = static_cast<uint8_t>(value);
}

inline bool IsAsciiLetter(uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Tests a subject byte against a consuming operation.
inline bool ByteFits(const uint8_t* pc, uint8_t c) {
  switch (pc[0]) {
    case kReByte: return c == pc[1];
    case kReFoldByte: return FoldUpper(c) == pc[1];
    case kReSet: return (pc[1 + (c >> 3)] >> (c & 7)) & 1;
    case kReAny: return true;
    case kReDigit: return IsDigit(c);
    case kReNotDigit: return !IsDigit(c);
    case kReSpace: return IsSpace(c);
    case kReNotSpace: return !IsSpace(c);
    case kReWord: return IsAsciiLetter(c);
    case kReNotWord: return !IsAsciiLetter(c);
    default: return false;
  }
}

inline bool IsConsuming(uint8_t op) { return op >= kReByte && op <= kReNotWord; }

// Matches a (sub-)program at s, looking at no more than n bytes.  Answers
// the number of bytes consumed, or -1.  Repetitions are greedy and never
// give back what they took.
int64_t MatchProgram(const uint8_t* pc, const uint8_t* s, size_t n) {
  size_t i = 0;
  for (;;) {
    uint8_t op = *pc;
    if (IsConsuming(op)) {
      if (i >= n || !ByteFits(pc, s[i])) return -1;
      ++i;
      pc += 1 + kOperandBytes[op];
      continue;
    }
    switch (op) {
      case kReEnd:
        return static_cast<int64_t>(i);
      case kReBegin:
      case kReFinish:
        ++pc;
        break;
      case kReOptional: {
        int64_t r = MatchProgram(pc + 3, s + i, n - i);
        if (r > 0) i += static_cast<size_t>(r);
        pc += Get16(pc + 1);
        break;
      }
      case kReStar:
      case kRePlus: {
        int64_t r = MatchProgram(pc + 3, s + i, n - i);
        if (r < 0 && op == kRePlus) return -1;
        while (r > 0) {
          i += static_cast<size_t>(r);
          r = MatchProgram(pc + 3, s + i, n - i);
        }
        pc += Get16(pc + 1);
        break;
      }
      case kReCounted: {
        uint32_t min = pc[3], max = pc[4];
        uint32_t count = 0;
        while (max == RegexProgram::kUnbounded || count < max) {
          int64_t r = MatchProgram(pc + 5, s + i, n - i);
          if (r < 0) break;
          ++count;
          if (r == 0) {
            // An empty match repeats without end: every further round
            // would match empty as well.
            count = std::max(count, min);
            break;
          }
          i += static_cast<size_t>(r);
        }
        if (count < min) return -1;
        pc += Get16(pc + 1);
        break;
      }
      case kReAlternation: {
        const uint8_t* region = pc + 5;
        uint32_t size = Get16(pc + 3);
        for (;;) {
          int64_t r = MatchProgram(region, s + i, n - i);
          if (r >= 0) {
            i += static_cast<size_t>(r);
            break;
          }
          uint32_t link = Get16(region + size - 2);
          if (link == 0) return -1;
          region += size;
          size = link;
        }
        pc += Get16(pc + 1);
        break;
      }
      default:
        return -1;
    }
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// Compiler

class RegexProgram::Compiler {
 public:
  Compiler(std::vector<uint8_t>& code, const uint8_t* pattern, size_t length, bool case_sensitive)
      : code_(code), pattern_(pattern), length_(length), case_sensitive_(case_sensitive) {}

  void Run() {
    code_.clear();
    if (length_ == 0) Raise("Expression is empty");
    ParseAlternatives(0);
    if (pos_ < length_) Raise(") mismatches");
    Emit(kReEnd);
  }

 private:
  bool At(uint8_t c) const { return pos_ < length_ && pattern_[pos_] == c; }

  void CheckSize(size_t more) {
    if (code_.size() + more > kMaxCode) Raise("regex too complex");
    if (code_.size() + more > code_.capacity()) code_.reserve(code_.capacity() + 128 + more);
  }
  void Emit(uint8_t byte) {
    CheckSize(1);
    code_.push_back(byte);
  }
  void Insert(size_t at, const uint8_t* bytes, size_t count) {
    CheckSize(count);
    code_.insert(code_.begin() + static_cast<std::ptrdiff_t>(at), bytes, bytes + count);
  }

  // alternative { "|" alternative }
  void ParseAlternatives(int depth) {
    if (depth > kMaxNesting) Raise("regex too complex");
    size_t start = code_.size();
    ParseSequence(depth);
    if (!At('|')) return;
    const uint8_t header[5] = {kReAlternation, 0, 0, 0, 0};
    Insert(start, header, sizeof header);
    size_t previous_link = start + 3;
    size_t region = start + 5;
    for (;;) {
      Emit(kReEnd);
      size_t link = code_.size();
      Emit(0);
      Emit(0);
      Put16(&code_[previous_link], code_.size() - region);
      previous_link = link;
      if (!At('|')) break;
      ++pos_;
      region = code_.size();
      ParseSequence(depth);
    }
    Put16(&code_[start + 1], code_.size() - start);
  }

  // A sequence of atoms, each optionally followed by one quantifier.
  void ParseSequence(int depth) {
    if (pos_ >= length_ || pattern_[pos_] == '|' || pattern_[pos_] == ')') {
      if (pos_ == 0) Raise("Expression is empty");
      Raise("Expression is empty after '%c'.", pattern_[pos_ - 1]);
    }
    constexpr size_t kNone = SIZE_MAX;
    size_t last_atom = kNone;
    while (pos_ < length_) {
      uint8_t c = pattern_[pos_];
      if (c == '|' || c == ')') break;
      if (last_atom != kNone && (c == '?' || c == '*' || c == '+' || c == '{')) {
        ParseQuantifier(last_atom);
        last_atom = kNone;  // a second quantifier is an ordinary byte
        continue;
      }
      size_t atom = code_.size();
      last_atom = ParseAtom(depth) ? atom : kNone;
    }
  }

  uint32_t ParseNumber() {
    if (pos_ >= length_ || !IsDigit(pattern_[pos_])) Raise("expect digit");
    uint32_t value = 0;
    while (pos_ < length_ && IsDigit(pattern_[pos_])) {
      value = std::min<uint32_t>(value * 10 + (pattern_[pos_] - '0'), 1000);
      ++pos_;
    }
    if (value >= 255) Raise("number too large");
    return value;
  }

  void ParseQuantifier(size_t atom) {
    uint8_t c = pattern_[pos_++];
    uint8_t header[5];
    size_t header_size = 3;
    switch (c) {
      case '?': header[0] = kReOptional; break;
      case '*': header[0] = kReStar; break;
      case '+': header[0] = kRePlus; break;
      default: {
        uint32_t min = ParseNumber();
        uint32_t max = min;
        if (At(',')) {
          ++pos_;
          if (At('}')) {
            max = kUnbounded;
          } else {
            if (pos_ >= length_ || !IsDigit(pattern_[pos_])) Raise("expect digit");
            max = ParseNumber();
            if (max < min) Raise("bad range: %d-%d", static_cast<int>(min), static_cast<int>(max));
          }
        }
        if (!At('}')) Raise("expect }");
        ++pos_;
        header[0] = kReCounted;
        header[3] = static_cast<uint8_t>(min);
        header[4] = static_cast<uint8_t>(max);
        header_size = 5;
        break;
      }
    }
    Emit(kReEnd);
    size_t total = code_.size() - atom + header_size;
    if (total > kMaxCode) Raise("regex too complex");
    Put16(header + 1, total);
    Insert(atom, header, header_size);
  }

  // Reads an escape after "\" (pos_ at the byte after the backslash, which
  // exists).  Answers the class opcode for \d \D \s \S \w \W, else 0 and
  // the literal byte.
  uint8_t ParseEscape(uint8_t* byte) {
    uint8_t c = pattern_[pos_++];
    switch (c) {
      case 'a': *byte = 7; return 0;
      case 'b': *byte = 8; return 0;
      case 'f': *byte = 12; return 0;
      case 'n': *byte = 10; return 0;
      case 'r': *byte = 13; return 0;
      case 't': *byte = 9; return 0;
      case 'v': *byte = 11; return 0;
      case 'd': return kReDigit;
      case 'D': return kReNotDigit;
      case 's': return kReSpace;
      case 'S': return kReNotSpace;
      case 'w': return kReWord;
      case 'W': return kReNotWord;
      case 'x': {
        uint32_t value = 0;
        for (int i = 0; i < 2; ++i) {
          if (pos_ >= length_) Raise("bad hex char %s after \\x", "");
          uint8_t h = pattern_[pos_];
          if (!IsHexDigit(h)) Raise("bad hex char %c after \\x", h);
          value = value * 16 + HexValue(h);
          ++pos_;
        }
        *byte = static_cast<uint8_t>(value);
        return 0;
      }
      default:
        *byte = c;
        return 0;
    }
  }

  void EmitByte(uint8_t c) {
    if (!case_sensitive_ && IsAsciiLetter(c)) {
      Emit(kReFoldByte);
      Emit(FoldUpper(c));
    } else {
      Emit(kReByte);
      Emit(c);
    }
  }

  // Answers false for what is not an atom (the anchors), which a
  // quantifier cannot follow.
  bool ParseAtom(int depth) {
    uint8_t c = pattern_[pos_];
    switch (c) {
      case '(':
        ++pos_;
        ParseAlternatives(depth + 1);
        if (!At(')')) Raise("missing )");
        ++pos_;
        return true;
      case '[':
        ++pos_;
        ParseSet();
        return true;
      case '.':
        ++pos_;
        Emit(kReAny);
        return true;
      case '\\': {
        ++pos_;
        if (pos_ >= length_) {
          EmitByte('\\');
          return true;
        }
        uint8_t byte = 0;
        uint8_t op = ParseEscape(&byte);
        if (op) Emit(op);
        else EmitByte(byte);
        return true;
      }
      case '^':
        if (pos_ == 0) {
          ++pos_;
          Emit(kReBegin);
          return false;
        }
        break;
      case '$':
        if (pos_ == length_ - 1) {
          ++pos_;
          Emit(kReFinish);
          return false;
        }
        break;
      default:
        break;
    }
    ++pos_;
    EmitByte(c);
    return true;
  }

  struct SetMember {
    uint8_t op;    // a class opcode, or 0 for a byte
    uint8_t byte;
  };

  SetMember ReadSetMember() {
    uint8_t c = pattern_[pos_++];
    if (c == '\\' && pos_ < length_) {
      SetMember m{0, 0};
      m.op = ParseEscape(&m.byte);
      return m;
    }
    return SetMember{0, c};
  }

  static void AddRange(uint8_t* set, uint32_t lo, uint32_t hi) {
    if (lo > hi) std::swap(lo, hi);
    for (uint32_t c = lo; c <= hi; ++c) set[c >> 3] |= static_cast<uint8_t>(1u << (c & 7));
  }

  static void AddClass(uint8_t* set, uint8_t op) {
    const uint8_t test[2] = {op, 0};
    for (uint32_t c = 0; c < 256; ++c)
      if (ByteFits(test, static_cast<uint8_t>(c))) AddRange(set, c, c);
  }

  static void AddMember(uint8_t* set, const SetMember& m) {
    if (m.op) AddClass(set, m.op);
    else AddRange(set, m.byte, m.byte);
  }

  // "[" already read: members, ranges and class escapes up to "]".
  void ParseSet() {
    uint8_t set[32] = {};
    bool negate = false;
    if (At('^')) {
      negate = true;
      ++pos_;
    }
    bool first = true;
    for (;;) {
      if (pos_ >= length_) Raise("missing ]");
      if (pattern_[pos_] == ']' && !first) {
        ++pos_;
        break;
      }
      first = false;
      SetMember m = ReadSetMember();
      if (m.op == 0 && pos_ + 1 < length_ && pattern_[pos_] == '-' && pattern_[pos_ + 1] != ']') {
        ++pos_;
        SetMember end = ReadSetMember();
        if (end.op) {
          AddMember(set, m);
          AddRange(set, '-', '-');
          AddMember(set, end);
        } else {
          AddRange(set, m.byte, end.byte);
        }
      } else {
        AddMember(set, m);
      }
    }
    if (!case_sensitive_) {
      for (uint32_t c = 'A'; c <= 'Z'; ++c) {
        uint32_t lower = c + 32;
        bool either = ((set[c >> 3] >> (c & 7)) & 1) || ((set[lower >> 3] >> (lower & 7)) & 1);
        if (either) {
          AddRange(set, c, c);
          AddRange(set, lower, lower);
        }
      }
    }
    if (negate)
      for (uint8_t& b : set) b = static_cast<uint8_t>(~b);
    Emit(kReSet);
    for (uint8_t b : set) Emit(b);
  }

  std::vector<uint8_t>& code_;
  const uint8_t* pattern_;
  size_t length_;
  bool case_sensitive_;
  size_t pos_ = 0;
};

// ---------------------------------------------------------------------------
// Program

RegexProgram::RegexProgram(uint32_t max_match_length) : max_match_length_(max_match_length) {}

void RegexProgram::Compile(const void* pattern, size_t length, bool case_sensitive) {
  first_op_ = 0;
  try {
    Compiler(code_, static_cast<const uint8_t*>(pattern), length, case_sensitive).Run();
  } catch (...) {
    code_.clear();
    throw;
  }
  while (code_[first_op_] == kReBegin || code_[first_op_] == kReFinish) ++first_op_;
}

int64_t RegexProgram::MatchAt(const uint8_t* subject, size_t length) const {
  if (code_.empty()) return -1;
  return MatchProgram(code_.data(), subject, std::min<size_t>(length, max_match_length_));
}

namespace {

// Tries the match at every position whose first byte passes `fits`.
template <class Fits>
int64_t SearchWith(const uint8_t* code, const uint8_t* s, size_t length, size_t window,
                   size_t* match_length, Fits fits) {
  for (size_t pos = 0; pos < length; ++pos) {
    if (!fits(s[pos])) continue;
    int64_t r = MatchProgram(code, s + pos, std::min(length - pos, window));
    if (r >= 0) {
      if (match_length) *match_length = static_cast<size_t>(r);
      return static_cast<int64_t>(pos);
    }
  }
  return -1;
}

}  // namespace

int64_t RegexProgram::Search(const void* subject, size_t length, size_t* match_length) const {
  if (code_.empty()) return -1;
  const uint8_t* s = static_cast<const uint8_t*>(subject);
  const uint8_t* code = code_.data();
  const uint8_t* first = code + first_op_;
  size_t window = max_match_length_;
  switch (first[0]) {
    case kReByte: {
      // The first byte is known: let memchr find the candidates.
      uint8_t b = first[1];
      for (size_t pos = 0; pos < length;) {
        const void* hit = std::memchr(s + pos, b, length - pos);
        if (!hit) return -1;
        pos = static_cast<size_t>(static_cast<const uint8_t*>(hit) - s);
        int64_t r = MatchProgram(code, s + pos, std::min(length - pos, window));
        if (r >= 0) {
          if (match_length) *match_length = static_cast<size_t>(r);
          return static_cast<int64_t>(pos);
        }
        ++pos;
      }
      return -1;
    }
    case kReFoldByte: {
      uint8_t b = first[1];
      return SearchWith(code, s, length, window, match_length,
                        [b](uint8_t c) { return FoldUpper(c) == b; });
    }
    case kReSet: {
      uint8_t set[32];
      std::memcpy(set, first + 1, 32);
      return SearchWith(code, s, length, window, match_length,
                        [&set](uint8_t c) { return (set[c >> 3] >> (c & 7)) & 1; });
    }
    case kReDigit:
    case kReNotDigit:
    case kReSpace:
    case kReNotSpace:
    case kReWord:
    case kReNotWord: {
      // One lookup table for the class.
      bool table[256];
      for (int c = 0; c < 256; ++c) table[c] = ByteFits(first, static_cast<uint8_t>(c));
      return SearchWith(code, s, length, window, match_length,
                        [&table](uint8_t c) { return table[c]; });
    }
    default:
      return SearchWith(code, s, length, window, match_length, [](uint8_t) { return true; });
  }
}

}  // namespace bl
