// A tiny reference matcher for the regular-expression tests: the pattern is
// parsed into a tree whose leaves are plain 256-bit byte sets, and the tree
// is matched with the same greedy, never-give-back rules as the engine.  It
// is slow and simple on purpose.
#pragma once

#include <algorithm>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace bl::test {

struct RefNode {
  enum Kind { kSet, kEmpty, kSequence, kAlternatives, kRepeat } kind = kEmpty;
  std::bitset<256> set;
  std::vector<RefNode> children;
  int min = 0;
  int max = -1;  // -1: no upper bound
};

class RefParser {
 public:
  RefParser(std::string_view pattern, bool case_sensitive) : p_(pattern), fold_(!case_sensitive) {}

  // The tree, or nothing when the pattern is not valid.
  std::optional<RefNode> Parse() {
    if (p_.empty()) return std::nullopt;
    auto node = Alternatives(0);
    if (!node || i_ != p_.size()) return std::nullopt;
    return node;
  }

 private:
  static bool Letter(int c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
  static bool Digit(int c) { return c >= '0' && c <= '9'; }
  static bool Space(int c) { return c == 9 || c == 10 || c == 11 || c == 12 || c == 13 || c == 32; }
  static int Hex(int c) {
    if (Digit(c)) return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }
  bool More() const { return i_ < p_.size(); }
  int Peek() const { return static_cast<unsigned char>(p_[i_]); }

  std::bitset<256> Byte(int c) const {
    std::bitset<256> s;
    s.set(static_cast<size_t>(c));
    if (fold_ && Letter(c)) s.set(static_cast<size_t>(c ^ 32));
    return s;
  }
  static std::bitset<256> Class(int letter) {
    std::bitset<256> s;
    for (int c = 0; c < 256; ++c) {
      bool in = (letter == 'd' || letter == 'D')   ? Digit(c)
                : (letter == 's' || letter == 'S') ? Space(c)
                                                   : Letter(c);
      if (in) s.set(static_cast<size_t>(c));
    }
    if (letter == 'D' || letter == 'S' || letter == 'W') s.flip();
    return s;
  }

  // After "\": a class (is_class) or one byte.  False when invalid.
  bool Escape(std::bitset<256>* set, int* byte, bool* is_class) {
    int c = Peek();
    ++i_;
    *is_class = false;
    const char* classes = "dDsSwW";
    for (const char* k = classes; *k; ++k)
      if (c == *k) {
        *set = Class(c);
        *is_class = true;
        return true;
      }
    switch (c) {
      case 'a':
        *byte = 7;
        return true;
      case 'b':
        *byte = 8;
        return true;
      case 'f':
        *byte = 12;
        return true;
      case 'n':
        *byte = 10;
        return true;
      case 'r':
        *byte = 13;
        return true;
      case 't':
        *byte = 9;
        return true;
      case 'v':
        *byte = 11;
        return true;
      case 'x': {
        if (i_ + 2 > p_.size()) return false;
        int h = Hex(static_cast<unsigned char>(p_[i_])),
            l = Hex(static_cast<unsigned char>(p_[i_ + 1]));
        if (h < 0 || l < 0) return false;
        i_ += 2;
        *byte = h * 16 + l;
        return true;
      }
      default:
        *byte = c;
        return true;
    }
  }

  std::optional<RefNode> Alternatives(int depth) {
    if (depth > 200) return std::nullopt;
    RefNode alt;
    alt.kind = RefNode::kAlternatives;
    for (;;) {
      auto seq = Sequence(depth);
      if (!seq) return std::nullopt;
      alt.children.push_back(std::move(*seq));
      if (!More() || Peek() != '|') break;
      ++i_;
    }
    return alt;
  }

  std::optional<RefNode> Sequence(int depth) {
    if (!More() || Peek() == '|' || Peek() == ')') return std::nullopt;  // empty
    RefNode seq;
    seq.kind = RefNode::kSequence;
    bool can_quantify = false;
    while (More() && Peek() != '|' && Peek() != ')') {
      int c = Peek();
      if (can_quantify && (c == '?' || c == '*' || c == '+' || c == '{')) {
        RefNode rep;
        rep.kind = RefNode::kRepeat;
        ++i_;
        if (c == '?') rep.max = 1;
        if (c == '+') rep.min = 1;
        if (c == '{') {
          if (!Number(&rep.min)) return std::nullopt;
          rep.max = rep.min;
          if (More() && Peek() == ',') {
            ++i_;
            if (More() && Peek() == '}')
              rep.max = -1;
            else if (!Number(&rep.max) || rep.max < rep.min)
              return std::nullopt;
          }
          if (!More() || Peek() != '}') return std::nullopt;
          ++i_;
        }
        rep.children.push_back(std::move(seq.children.back()));
        seq.children.back() = std::move(rep);
        can_quantify = false;
        continue;
      }
      auto atom = Atom(depth, &can_quantify);
      if (!atom) return std::nullopt;
      seq.children.push_back(std::move(*atom));
    }
    return seq;
  }

  bool Number(int* value) {
    if (!More() || !Digit(Peek())) return false;
    long v = 0;
    while (More() && Digit(Peek())) {
      v = v * 10 + (Peek() - '0');
      if (v > 1000) v = 1000;
      ++i_;
    }
    if (v > 254) return false;
    *value = static_cast<int>(v);
    return true;
  }

  std::optional<RefNode> Atom(int depth, bool* is_atom) {
    int c = Peek();
    *is_atom = true;
    RefNode leaf;
    leaf.kind = RefNode::kSet;
    if (c == '(') {
      ++i_;
      auto inner = Alternatives(depth + 1);
      if (!inner || !More() || Peek() != ')') return std::nullopt;
      ++i_;
      return inner;
    }
    if (c == '[') {
      ++i_;
      return Set();
    }
    if ((c == '^' && i_ == 0) || (c == '$' && i_ == p_.size() - 1)) {
      ++i_;
      *is_atom = false;
      return RefNode{};
    }
    ++i_;
    if (c == '.') {
      leaf.set.set();
      return leaf;
    }
    if (c == '\\' && More()) {
      int byte = 0;
      bool is_class = false;
      if (!Escape(&leaf.set, &byte, &is_class)) return std::nullopt;
      if (!is_class) leaf.set = Byte(byte);
      return leaf;
    }
    leaf.set = Byte(c);
    return leaf;
  }

  std::optional<RefNode> Set() {
    RefNode leaf;
    leaf.kind = RefNode::kSet;
    bool negate = false;
    if (More() && Peek() == '^') {
      negate = true;
      ++i_;
    }
    // One member: a class or one byte.
    auto member = [&](std::bitset<256>* cls, int* byte, bool* is_class) {
      int c = Peek();
      ++i_;
      *is_class = false;
      if (c == '\\' && More()) return Escape(cls, byte, is_class);
      *byte = c;
      return true;
    };
    bool first = true;
    for (;;) {
      if (!More()) return std::nullopt;
      if (Peek() == ']' && !first) {
        ++i_;
        break;
      }
      first = false;
      std::bitset<256> cls;
      int lo = 0;
      bool lo_class = false;
      if (!member(&cls, &lo, &lo_class)) return std::nullopt;
      if (lo_class) {
        leaf.set |= cls;
        continue;
      }
      if (i_ + 1 < p_.size() && p_[i_] == '-' && p_[i_ + 1] != ']') {
        ++i_;
        std::bitset<256> cls2;
        int hi = 0;
        bool hi_class = false;
        if (!member(&cls2, &hi, &hi_class)) return std::nullopt;
        if (hi_class) {
          leaf.set.set(static_cast<size_t>(lo));
          leaf.set.set('-');
          leaf.set |= cls2;
        } else {
          for (int b = std::min(lo, hi); b <= std::max(lo, hi); ++b)
            leaf.set.set(static_cast<size_t>(b));
        }
      } else {
        leaf.set.set(static_cast<size_t>(lo));
      }
    }
    if (fold_)
      for (int c = 'A'; c <= 'Z'; ++c)
        if (leaf.set[static_cast<size_t>(c)] || leaf.set[static_cast<size_t>(c + 32)]) {
          leaf.set.set(static_cast<size_t>(c));
          leaf.set.set(static_cast<size_t>(c + 32));
        }
    if (negate) leaf.set.flip();
    return leaf;
  }

  std::string_view p_;
  bool fold_;
  size_t i_ = 0;
};

// A step budget, so that a fuzzer can give up on a pathological pattern
// instead of waiting; exhausted() tells that a result is not to be trusted.
struct RefBudget {
  size_t steps = SIZE_MAX;
  bool exhausted() const { return steps == 0; }
};
inline thread_local RefBudget g_ref_budget;

// The end position of a match of node at s[pos] within s[0, n), or nothing.
inline std::optional<size_t> RefMatch(const RefNode& node, const uint8_t* s, size_t n, size_t pos) {
  if (g_ref_budget.steps == 0) return std::nullopt;
  --g_ref_budget.steps;
  switch (node.kind) {
    case RefNode::kEmpty:
      return pos;
    case RefNode::kSet:
      if (pos < n && node.set[s[pos]]) return pos + 1;
      return std::nullopt;
    case RefNode::kSequence:
      for (const RefNode& child : node.children) {
        auto next = RefMatch(child, s, n, pos);
        if (!next) return std::nullopt;
        pos = *next;
      }
      return pos;
    case RefNode::kAlternatives:
      for (const RefNode& child : node.children)
        if (auto next = RefMatch(child, s, n, pos)) return next;
      return std::nullopt;
    case RefNode::kRepeat: {
      int count = 0;
      while (node.max < 0 || count < node.max) {
        auto next = RefMatch(node.children[0], s, n, pos);
        if (!next) break;
        ++count;
        if (*next == pos) {
          count = std::max(count, node.min);  // an empty round repeats for ever
          break;
        }
        pos = *next;
      }
      if (count < node.min) return std::nullopt;
      return pos;
    }
  }
  return std::nullopt;
}

struct RefResult {
  int64_t position = -1;
  size_t length = 0;
};

inline RefResult RefSearch(const RefNode& node, const uint8_t* s, size_t length, size_t window) {
  for (size_t pos = 0; pos < length; ++pos) {
    size_t n = std::min(length - pos, window);
    if (auto end = RefMatch(node, s + pos, n, 0)) return RefResult{static_cast<int64_t>(pos), *end};
  }
  return {};
}

}  // namespace bl::test
