#include "script/regex/regex.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>
#include <unordered_map>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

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

inline uint32_t Get16(const uint8_t* p) {
  return (uint32_t{p[0]} << 8) | p[1];
}
inline void Put16(uint8_t* p, size_t value) {
  p[0] = static_cast<uint8_t>(value >> 8);
  p[1] = static_cast<uint8_t>(value);
}

inline bool IsAsciiLetter(uint8_t c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Tests a subject byte against a consuming operation.
inline bool ByteFits(const uint8_t* pc, uint8_t c) {
  switch (pc[0]) {
    case kReByte:
      return c == pc[1];
    case kReFoldByte:
      return FoldUpper(c) == pc[1];
    case kReSet:
      return (pc[1 + (c >> 3)] >> (c & 7)) & 1;
    case kReAny:
      return true;
    case kReDigit:
      return IsDigit(c);
    case kReNotDigit:
      return !IsDigit(c);
    case kReSpace:
      return IsSpace(c);
    case kReNotSpace:
      return !IsSpace(c);
    case kReWord:
      return IsAsciiLetter(c);
    case kReNotWord:
      return !IsAsciiLetter(c);
    default:
      return false;
  }
}

inline bool IsConsuming(uint8_t op) {
  return op >= kReByte && op <= kReNotWord;
}

std::atomic<bool> g_force_remembering{false};

// Runs match attempts of one program over one subject.  Each attempt first
// runs plainly, with a step budget; a pattern that exceeds it (nested
// repetitions whose bodies can fail late) is matched from then on with a
// table that remembers, for every sub-program and every repetition, its
// result at each position, so that no (operation, position) pair is worked
// out twice while the attempts share the same end.  The results are the
// same either way: matching is a pure function of the operation and the
// position.
class Matcher {
 public:
  Matcher(const uint8_t* code, size_t code_size, const uint8_t* subject, size_t length,
          size_t window)
      : code_(code), code_size_(code_size), subject_(subject), length_(length), window_(window) {}

  // The length of the match at subject[pos], or -1.
  int64_t Attempt(size_t pos) {
    const uint8_t* s = subject_ + pos;
    end_ = s + std::min(length_ - pos, window_);
    if (!memo_mode_) {
      steps_ = 0;
      budget_ = g_force_remembering.load(std::memory_order_relaxed)
                    ? 0
                    : 4 * code_size_ + 32 * static_cast<size_t>(end_ - s) + 256;
      over_ = false;
      int64_t r = Run(code_, s);
      if (!over_) return r;
      over_ = false;
      if (!StartMemo()) {
        budget_ = SIZE_MAX;
        return Run(code_, s);
      }
    }
    if (end_ != memo_end_) {
      // Results hold only for the end they were found with.
      memo_end_ = end_;
      base_ = end_ - width_;
      if (++generation_ == 0) {
        for (Entry& e : table_) e.generation = 0;
        generation_ = 1;
      }
    }
    return Run(code_, s);
  }

 private:
  struct Entry {
    uint32_t generation;
    int32_t end;  // result end relative to base_, or -1 for no match
  };

  // Numbers every repetition, repetition body and alternative of the
  // sub-program at pc.
  void Number(const uint8_t* pc, int32_t* count) {
    for (;;) {
      uint8_t op = *pc;
      if (op == kReEnd) return;
      size_t at = static_cast<size_t>(pc - code_);
      if (op >= kReOptional && op <= kReCounted) {
        const uint8_t* body = pc + (op == kReCounted ? 5 : 3);
        loop_ids_[at] = (*count)++;
        sub_ids_[static_cast<size_t>(body - code_)] = (*count)++;
        Number(body, count);
        pc += Get16(pc + 1);
      } else if (op == kReAlternation) {
        const uint8_t* region = pc + 5;
        uint32_t size = Get16(pc + 3);
        for (;;) {
          sub_ids_[static_cast<size_t>(region - code_)] = (*count)++;
          Number(region, count);
          uint32_t link = Get16(region + size - 2);
          if (link == 0) break;
          region += size;
          size = link;
        }
        pc += Get16(pc + 1);
      } else {
        pc += 1 + kOperandBytes[op];
      }
    }
  }

  bool StartMemo() {
    // A body may start with a repetition: the two get separate rows.
    sub_ids_.assign(code_size_, -1);
    loop_ids_.assign(code_size_, -1);
    int32_t count = 0;
    Number(code_, &count);
    width_ = std::min(window_, length_);
    size_t entries = static_cast<size_t>(count) * (width_ + 1);
    if (count == 0 || width_ >= INT32_MAX || entries > (size_t{1} << 22))
      return false;  // at most 32 MB
    table_.assign(entries, Entry{0, 0});
    memo_mode_ = true;
    memo_end_ = nullptr;
    return true;
  }

  Entry& Slot(const std::vector<int32_t>& ids, const uint8_t* pc, const uint8_t* p) {
    size_t id = static_cast<size_t>(ids[static_cast<size_t>(pc - code_)]);
    return table_[id * (width_ + 1) + static_cast<size_t>(p - base_)];
  }

  // A sub-program at p: the number of bytes it consumes, or -1.
  int64_t Sub(const uint8_t* pc, const uint8_t* p) {
    if (!memo_mode_) return Run(pc, p);
    Entry& slot = Slot(sub_ids_, pc, p);
    if (slot.generation == generation_)
      return slot.end < 0 ? -1 : static_cast<int64_t>(base_ + slot.end - p);
    int64_t r = Run(pc, p);  // the table never moves, so the slot stays valid
    slot.generation = generation_;
    slot.end = r < 0 ? -1 : static_cast<int32_t>(p + r - base_);
    return r;
  }

  // The greedy loop of the repetition at op from p: where it stops.
  const uint8_t* Loop(const uint8_t* op, const uint8_t* p) {
    const uint8_t* body = op + 3;
    if (!memo_mode_) {
      for (;;) {
        int64_t r = Run(body, p);
        if (r <= 0) return p;
        p += r;
      }
    }
    // Nested loops push above this mark and take their entries off again.
    size_t mark = visited_.size();
    const uint8_t* stop;
    for (;;) {
      Entry& slot = Slot(loop_ids_, op, p);
      if (slot.generation == generation_) {
        stop = base_ + slot.end;
        break;
      }
      visited_.push_back(static_cast<size_t>(p - base_));
      int64_t r = Sub(body, p);
      if (r <= 0) {
        stop = p;
        break;
      }
      p += r;
    }
    size_t row = static_cast<size_t>(loop_ids_[static_cast<size_t>(op - code_)]) * (width_ + 1);
    for (size_t i = mark; i < visited_.size(); ++i) {
      Entry& slot = table_[row + visited_[i]];
      slot.generation = generation_;
      slot.end = static_cast<int32_t>(stop - base_);
    }
    visited_.resize(mark);
    return stop;
  }

  // Matches the (sub-)program at p, looking no further than end_.  Answers
  // the number of bytes consumed, or -1.  Repetitions are greedy and never
  // give back what they took.
  int64_t Run(const uint8_t* pc, const uint8_t* p) {
    const uint8_t* start = p;
    for (;;) {
      if (!memo_mode_ && ++steps_ > budget_) {
        over_ = true;
        return -1;
      }
      if (over_) return -1;
      uint8_t op = *pc;
      if (IsConsuming(op)) {
        if (p >= end_ || !ByteFits(pc, *p)) return -1;
        ++p;
        pc += 1 + kOperandBytes[op];
        continue;
      }
      switch (op) {
        case kReEnd:
          return p - start;
        case kReBegin:
        case kReFinish:
          ++pc;
          break;
        case kReOptional: {
          int64_t r = Sub(pc + 3, p);
          if (r > 0) p += r;
          pc += Get16(pc + 1);
          break;
        }
        case kReStar:
          p = Loop(pc, p);
          pc += Get16(pc + 1);
          break;
        case kRePlus: {
          int64_t r = Sub(pc + 3, p);
          if (r < 0) return -1;
          if (r > 0) p = Loop(pc, p + r);
          pc += Get16(pc + 1);
          break;
        }
        case kReCounted: {
          uint32_t min = pc[3], max = pc[4];
          uint32_t count = 0;
          while (max == RegexProgram::kUnbounded || count < max) {
            int64_t r = Sub(pc + 5, p);
            if (r < 0) break;
            ++count;
            if (r == 0) {
              // An empty match repeats without end: every further round
              // would match empty as well.
              count = std::max(count, min);
              break;
            }
            p += r;
          }
          if (count < min) return -1;
          pc += Get16(pc + 1);
          break;
        }
        case kReAlternation: {
          const uint8_t* region = pc + 5;
          uint32_t size = Get16(pc + 3);
          for (;;) {
            int64_t r = Sub(region, p);
            if (r >= 0) {
              p += r;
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

  const uint8_t* code_;
  size_t code_size_;
  const uint8_t* subject_;
  size_t length_;
  size_t window_;
  const uint8_t* end_ = nullptr;

  size_t steps_ = 0;
  size_t budget_ = 0;
  bool over_ = false;

  bool memo_mode_ = false;
  std::vector<int32_t> sub_ids_;   // sub-program starts
  std::vector<int32_t> loop_ids_;  // repetition operations
  std::vector<Entry> table_;
  std::vector<size_t> visited_;
  size_t width_ = 0;
  const uint8_t* base_ = nullptr;
  const uint8_t* memo_end_ = nullptr;
  uint32_t generation_ = 0;
};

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
      case '?':
        header[0] = kReOptional;
        break;
      case '*':
        header[0] = kReStar;
        break;
      case '+':
        header[0] = kRePlus;
        break;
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
      case 'a':
        *byte = 7;
        return 0;
      case 'b':
        *byte = 8;
        return 0;
      case 'f':
        *byte = 12;
        return 0;
      case 'n':
        *byte = 10;
        return 0;
      case 'r':
        *byte = 13;
        return 0;
      case 't':
        *byte = 9;
        return 0;
      case 'v':
        *byte = 11;
        return 0;
      case 'd':
        return kReDigit;
      case 'D':
        return kReNotDigit;
      case 's':
        return kReSpace;
      case 'S':
        return kReNotSpace;
      case 'w':
        return kReWord;
      case 'W':
        return kReNotWord;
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
        if (op)
          Emit(op);
        else
          EmitByte(byte);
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
    uint8_t op;  // a class opcode, or 0 for a byte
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
    if (m.op)
      AddClass(set, m.op);
    else
      AddRange(set, m.byte, m.byte);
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
// Prefix analysis: the bytes that can stand at each of the first offsets of
// a match, over every string of the pattern's language (the greedy matches
// are among them), and the shortest match.

namespace {

constexpr uint32_t kPrefixDepth = 16;
constexpr uint32_t kSaturated = 1u << kPrefixDepth;  // "kPrefixDepth or more bytes in"
constexpr uint32_t kAllOffsets = (kSaturated << 1) - 1;

class PrefixAnalysis {
 public:
  explicit PrefixAnalysis(const std::vector<uint8_t>& code) : code_(code) {}

  // The offsets at which a match can end (bit n: n bytes; kSaturated: more),
  // or 0 when the analysis gave up.
  uint32_t Run() {
    const uint32_t ends = Walk(code_.data(), 1);
    return failed_ ? 0 : ends;
  }
  const uint8_t* set(uint32_t offset) const { return sets_[offset]; }

 private:
  static uint32_t Shift(uint32_t in) { return ((in << 1) | (in & kSaturated)) & kAllOffsets; }

  // The sub-program at pc entered at the offsets in: where it can end.
  uint32_t Walk(const uint8_t* pc, uint32_t in) {
    if (in == 0 || failed_) return 0;
    const uint64_t key = (static_cast<uint64_t>(pc - code_.data()) << 32) | in;
    if (auto hit = memo_.find(key); hit != memo_.end()) return hit->second;
    if (++steps_ > 200000) {
      failed_ = true;
      return 0;
    }
    uint32_t cur = in;
    for (;;) {
      const uint8_t op = *pc;
      if (IsConsuming(op)) {
        for (uint32_t o = 0; o < kPrefixDepth; ++o) {
          if ((cur >> o) & 1) AddOp(o, pc);
        }
        cur = Shift(cur);
        pc += 1 + kOperandBytes[op];
        continue;
      }
      switch (op) {
        case kReEnd:
          memo_[key] = cur;
          return cur;
        case kReBegin:
        case kReFinish:
          ++pc;
          break;
        case kReOptional:
          cur |= Walk(pc + 3, cur);
          pc += Get16(pc + 1);
          break;
        case kReStar:
          cur = Repeat(pc + 3, cur);
          pc += Get16(pc + 1);
          break;
        case kRePlus:
          cur = Repeat(pc + 3, Walk(pc + 3, cur));
          pc += Get16(pc + 1);
          break;
        case kReCounted: {
          const uint32_t min = pc[3], max = pc[4];
          const uint8_t* body = pc + 5;
          for (uint32_t i = 0; i < min && cur; ++i) {
            const uint32_t next = Walk(body, cur);
            if (next == cur) break;  // the same from here on
            cur = next;
          }
          if (max == RegexProgram::kUnbounded) {
            cur = Repeat(body, cur);
          } else {
            for (uint32_t i = min; i < max; ++i) {
              const uint32_t next = cur | Walk(body, cur);
              if (next == cur) break;
              cur = next;
            }
          }
          pc += Get16(pc + 1);
          break;
        }
        case kReAlternation: {
          const uint8_t* region = pc + 5;
          uint32_t size = Get16(pc + 3);
          uint32_t out = 0;
          for (;;) {
            out |= Walk(region, cur);
            const uint32_t link = Get16(region + size - 2);
            if (link == 0) break;
            region += size;
            size = link;
          }
          cur = out;
          pc += Get16(pc + 1);
          break;
        }
        default:
          failed_ = true;
          return 0;
      }
    }
  }

  // Any number of rounds of the body from the offsets in.
  uint32_t Repeat(const uint8_t* body, uint32_t in) {
    uint32_t cur = in;
    for (;;) {
      const uint32_t next = cur | Walk(body, cur);
      if (next == cur || failed_) return cur;
      cur = next;
    }
  }

  void AddOp(uint32_t offset, const uint8_t* pc) {
    uint8_t* set = sets_[offset];
    switch (pc[0]) {
      case kReByte:
        set[pc[1] >> 3] |= static_cast<uint8_t>(1u << (pc[1] & 7));
        return;
      case kReFoldByte:
        for (uint32_t c : {uint32_t{pc[1]}, uint32_t{pc[1]} | 0x20}) {
          if (FoldUpper(static_cast<uint8_t>(c)) == pc[1])
            set[c >> 3] |= static_cast<uint8_t>(1u << (c & 7));
        }
        return;
      case kReSet:
        for (uint32_t i = 0; i < 32; ++i) set[i] |= pc[1 + i];
        return;
      default: {
        // The classes: one table each, made on first use.
        uint8_t(&table)[32] = class_sets_[pc[0] - kReAny];
        if (!class_ready_[pc[0] - kReAny]) {
          for (uint32_t c = 0; c < 256; ++c) {
            if (ByteFits(pc, static_cast<uint8_t>(c)))
              table[c >> 3] |= static_cast<uint8_t>(1u << (c & 7));
          }
          class_ready_[pc[0] - kReAny] = true;
        }
        for (uint32_t i = 0; i < 32; ++i) set[i] |= table[i];
      }
    }
  }

  const std::vector<uint8_t>& code_;
  uint8_t sets_[kPrefixDepth][32] = {};
  static constexpr uint32_t kClassOps = kReNotWord - kReAny + 1;
  uint8_t class_sets_[kClassOps][32] = {};
  bool class_ready_[kClassOps] = {};
  std::unordered_map<uint64_t, uint32_t> memo_;
  uint32_t steps_ = 0;
  bool failed_ = false;
};

// A byte set as nibble tables (at most 8 distinct low-nibble rows); false
// when it needs more.
bool NibbleTables(const uint8_t* set, uint8_t* low, uint8_t* high) {
  uint16_t rows[16];
  uint16_t buckets[8];
  uint32_t count = 0;
  std::memset(low, 0, 16);
  std::memset(high, 0, 16);
  for (uint32_t h = 0; h < 16; ++h) {
    rows[h] = static_cast<uint16_t>(set[2 * h] | (set[2 * h + 1] << 8));
    if (rows[h] == 0) continue;
    uint32_t b = 0;
    while (b < count && buckets[b] != rows[h]) ++b;
    if (b == count) {
      if (count == 8) return false;
      buckets[count++] = rows[h];
    }
    high[h] |= static_cast<uint8_t>(1u << b);
  }
  for (uint32_t b = 0; b < count; ++b) {
    for (uint32_t l = 0; l < 16; ++l) {
      if ((buckets[b] >> l) & 1) low[l] |= static_cast<uint8_t>(1u << b);
    }
  }
  return true;
}

// How many start positions a set lets through, bytes that are common in
// data counted more.
uint32_t SetWeight(const uint8_t* set) {
  uint32_t weight = 0;
  for (uint32_t c = 0; c < 256; ++c) {
    if (!((set[c >> 3] >> (c & 7)) & 1)) continue;
    const bool common = c == 0 || c == ' ' || c == 0xFF || (c >= 'a' && c <= 'z');
    weight += common ? 4 : 1;
  }
  return weight;
}

std::atomic<bool> g_no_prefilter{false};

}  // namespace

void RegexProgram::DisablePrefilterForTests(bool off) {
  g_no_prefilter = off;
}

void RegexProgram::BuildPrefilter() {
  prefilter_ = Prefilter{};
  PrefixAnalysis analysis(code_);
  const uint32_t ends = analysis.Run();
  if (ends == 0) return;
  // Offsets below the shortest match are in every match.
  const uint32_t required =
      std::min<uint32_t>(static_cast<uint32_t>(std::countr_zero(ends)), kPrefixDepth);
  uint32_t best[2] = {UINT32_MAX, UINT32_MAX};
  uint32_t where[2] = {0, 0};
  for (uint32_t o = 0; o < required; ++o) {
    uint8_t low[16], high[16];
    const uint32_t weight = SetWeight(analysis.set(o));
    if (weight >= 200 || !NibbleTables(analysis.set(o), low, high)) continue;
    if (weight < best[0]) {
      best[1] = best[0];
      where[1] = where[0];
      best[0] = weight;
      where[0] = o;
    } else if (weight < best[1]) {
      best[1] = weight;
      where[1] = o;
    }
  }
  if (best[0] == UINT32_MAX) return;
  prefilter_.count = best[1] == UINT32_MAX ? 1 : 2;
  for (uint32_t k = 0; k < prefilter_.count; ++k) {
    prefilter_.offset[k] = where[k];
    NibbleTables(analysis.set(where[k]), prefilter_.low[k], prefilter_.high[k]);
  }
  if (prefilter_.count == 1) {
    prefilter_.offset[1] = prefilter_.offset[0];
    std::memcpy(prefilter_.low[1], prefilter_.low[0], 16);
    std::memcpy(prefilter_.high[1], prefilter_.high[0], 16);
  }
}

// ---------------------------------------------------------------------------
// Program

void RegexProgram::ForceRememberingForTests(bool on) {
  g_force_remembering = on;
}

RegexProgram::RegexProgram(uint32_t max_match_length) : max_match_length_(max_match_length) {}

void RegexProgram::Compile(const void* pattern, size_t length, bool case_sensitive) {
  first_op_ = 0;
  try {
    Compiler(code_, static_cast<const uint8_t*>(pattern), length, case_sensitive).Run();
  } catch (...) {
    code_.clear();
    throw;
  }
  // The operation that must match the first byte of every match: past the
  // anchors, and into the body of a repetition that needs at least one
  // round.  The search skips positions where it cannot match.
  for (;;) {
    uint8_t op = code_[first_op_];
    if (op == kReBegin || op == kReFinish) {
      ++first_op_;
    } else if (op == kRePlus) {
      first_op_ += 3;
    } else if (op == kReCounted && code_[first_op_ + 3] >= 1) {
      first_op_ += 5;
    } else {
      break;
    }
  }
  BuildPrefilter();
}

int64_t RegexProgram::MatchAt(const uint8_t* subject, size_t length) const {
  if (code_.empty()) return -1;
  Matcher matcher(code_.data(), code_.size(), subject, length, max_match_length_);
  return matcher.Attempt(0);
}

namespace {

inline bool FitsNibbles(const uint8_t* low, const uint8_t* high, uint8_t c) {
  return (low[c & 15] & high[c >> 4]) != 0;
}

#if defined(__x86_64__)
const bool kHasAvx2 = __builtin_cpu_supports("avx2");

// Start positions in [pos, end) whose bytes at both prefilter offsets fit,
// 32 at a time; tries a match at each.  Answers the match, or -1 - the
// position where the scalar search goes on.
__attribute__((target("avx2"))) int64_t FilterAvx2(const RegexProgram::Prefilter& f,
                                                   Matcher& matcher, const uint8_t* s, size_t pos,
                                                   size_t end, size_t* match_length) {
  const __m256i nibble = _mm256_set1_epi8(0x0F);
  const __m256i low0 =
      _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(f.low[0])));
  const __m256i high0 =
      _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(f.high[0])));
  const __m256i low1 =
      _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(f.low[1])));
  const __m256i high1 =
      _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(f.high[1])));
  const __m256i zero = _mm256_setzero_si256();
  // The 32 bytes at p that fit no row of the tables.
#define BL_REGEX_MISSES(p, low, high)                                                             \
  _mm256_cmpeq_epi8(                                                                              \
      _mm256_and_si256(                                                                           \
          _mm256_shuffle_epi8(                                                                    \
              low,                                                                                \
              _mm256_and_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)), nibble)), \
          _mm256_shuffle_epi8(                                                                    \
              high,                                                                               \
              _mm256_and_si256(                                                                   \
                  _mm256_srli_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)), 4),  \
                  nibble))),                                                                      \
      zero)
  for (; pos + 32 <= end; pos += 32) {
    const __m256i miss = _mm256_or_si256(BL_REGEX_MISSES(s + pos + f.offset[0], low0, high0),
                                         BL_REGEX_MISSES(s + pos + f.offset[1], low1, high1));
    auto bits = ~static_cast<uint32_t>(_mm256_movemask_epi8(miss));
    while (bits) {
      const size_t at = pos + static_cast<size_t>(__builtin_ctz(bits));
      const int64_t r = matcher.Attempt(at);
      if (r >= 0) {
        if (match_length) *match_length = static_cast<size_t>(r);
        return static_cast<int64_t>(at);
      }
      bits &= bits - 1;
    }
  }
#undef BL_REGEX_MISSES
  return -1 - static_cast<int64_t>(pos);
}
#endif

// Every match has the prefilter's bytes at its offsets, so a start whose
// bytes there do not fit (or lie past the end) cannot match.
int64_t SearchFiltered(const RegexProgram::Prefilter& f, Matcher& matcher, const uint8_t* s,
                       size_t length, size_t* match_length) {
  size_t pos = 0;
  const size_t reach = std::max(f.offset[0], f.offset[1]) + 32;
#if defined(__x86_64__)
  if (kHasAvx2 && length >= reach) {
    const int64_t r = FilterAvx2(f, matcher, s, 0, length - reach + 32, match_length);
    if (r >= 0) return r;
    pos = static_cast<size_t>(-1 - r);
  }
#endif
  for (; pos < length; ++pos) {
    if (pos + f.offset[0] >= length || pos + f.offset[1] >= length) return -1;
    if (!FitsNibbles(f.low[0], f.high[0], s[pos + f.offset[0]]) ||
        !FitsNibbles(f.low[1], f.high[1], s[pos + f.offset[1]])) {
      continue;
    }
    const int64_t r = matcher.Attempt(pos);
    if (r >= 0) {
      if (match_length) *match_length = static_cast<size_t>(r);
      return static_cast<int64_t>(pos);
    }
  }
  return -1;
}

// Tries the match at every position whose first byte passes `fits`.
template <class Fits>
int64_t SearchWith(Matcher& matcher, const uint8_t* s, size_t length, size_t* match_length,
                   Fits fits) {
  for (size_t pos = 0; pos < length; ++pos) {
    if (!fits(s[pos])) continue;
    int64_t r = matcher.Attempt(pos);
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
  const uint8_t* first = code_.data() + first_op_;
  Matcher matcher(code_.data(), code_.size(), s, length, max_match_length_);
  if (prefilter_.count && !g_no_prefilter.load(std::memory_order_relaxed)) {
    return SearchFiltered(prefilter_, matcher, s, length, match_length);
  }
  switch (first[0]) {
    case kReByte: {
      // The first byte is known: let memchr find the candidates.
      uint8_t b = first[1];
      for (size_t pos = 0; pos < length;) {
        const void* hit = std::memchr(s + pos, b, length - pos);
        if (!hit) return -1;
        pos = static_cast<size_t>(static_cast<const uint8_t*>(hit) - s);
        int64_t r = matcher.Attempt(pos);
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
      return SearchWith(matcher, s, length, match_length,
                        [b](uint8_t c) { return FoldUpper(c) == b; });
    }
    case kReSet: {
      uint8_t set[32];
      std::memcpy(set, first + 1, 32);
      return SearchWith(matcher, s, length, match_length,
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
      return SearchWith(matcher, s, length, match_length, [&table](uint8_t c) { return table[c]; });
    }
    default:
      return SearchWith(matcher, s, length, match_length, [](uint8_t) { return true; });
  }
}

}  // namespace bl
