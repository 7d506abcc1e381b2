#include "script/runtime/operators.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <utility>

#include "base/error.h"
#include "base/format.h"
#include "base/hash.h"
#include "base/pool.h"
#include "script/runtime/node_builder.h"
#include "script/runtime/run.h"
#include "script/runtime/runtime.h"

namespace bl::script {
namespace {

constexpr const char* kBinarySymbols[] = {
#define BL_SYM(e, sym, method, rule, expr) sym,
    BL_BINARY_OPERATORS(BL_SYM)
#undef BL_SYM
};
constexpr const char* kBinaryMethods[] = {
#define BL_SYM(e, sym, method, rule, expr) method,
    BL_BINARY_OPERATORS(BL_SYM)
#undef BL_SYM
};
constexpr const char* kUnarySymbols[] = {
#define BL_SYM(e, sym, method, rule) sym,
    BL_UNARY_OPERATORS(BL_SYM)
#undef BL_SYM
};
constexpr const char* kUnaryMethods[] = {
#define BL_SYM(e, sym, method, rule) method,
    BL_UNARY_OPERATORS(BL_SYM)
#undef BL_SYM
};

constexpr bool IsInteger(uint32_t t) {
  return t == kInt || t == kUint || t == kLong || t == kUlong;
}
constexpr bool IsSmallInteger(uint32_t t) {
  return t == kInt || t == kUint;
}
constexpr bool IsNumber(uint32_t t) {
  return IsInteger(t) || t == kDouble;
}
constexpr bool IsSigned(uint32_t t) {
  return t == kInt || t == kLong;
}
constexpr bool Is64(uint32_t t) {
  return t == kLong || t == kUlong;
}
constexpr bool IsTextable(uint32_t t) {
  return t == kNull || t == kBoolean || IsNumber(t) || t == kString;
}

// The result type of arithmetic on two numbers.
constexpr uint32_t ArithType(uint32_t l, uint32_t r) {
  if (l == kDouble || r == kDouble) return kDouble;
  if (Is64(l) && Is64(r)) return (l == kUlong || r == kUlong) ? kUlong : kLong;
  if (Is64(l)) return l;
  if (Is64(r)) return r;
  return (l == kUint || r == kUint) ? kUint : kInt;
}

// The value of a number as 64 bits (two's complement for signed types).
uint64_t Bits(const ScriptRuntime& rt, Cell c) {
  switch (c.type) {
    case kInt:
      return static_cast<uint64_t>(static_cast<int64_t>(c.as_int()));
    case kUint:
      return c.payload;
    case kBoolean:
      return c.payload;
    case kLong:
    case kUlong:
      return rt.box(c)->u;
    default:
      return 0;
  }
}
double AsDouble(const ScriptRuntime& rt, Cell c) {
  switch (c.type) {
    case kInt:
      return c.as_int();
    case kUint:
      return c.payload;
    case kLong:
      return static_cast<double>(rt.box(c)->i);
    case kUlong:
      return static_cast<double>(rt.box(c)->u);
    case kDouble:
      return rt.box(c)->d;
    default:
      return 0;
  }
}

// The same for a type known when the entry is generated.
template <uint32_t T>
inline uint64_t BitsOf(const ScriptRuntime& rt, Cell c) {
  if constexpr (T == kInt) {
    return static_cast<uint64_t>(static_cast<int64_t>(c.as_int()));
  } else if constexpr (T == kUint || T == kBoolean) {
    return c.payload;
  } else {
    return rt.box(c)->u;
  }
}
template <uint32_t T>
inline double DoubleOf(const ScriptRuntime& rt, Cell c) {
  if constexpr (T == kInt) {
    return c.as_int();
  } else if constexpr (T == kUint) {
    return c.payload;
  } else if constexpr (T == kLong) {
    return static_cast<double>(rt.box(c)->i);
  } else if constexpr (T == kUlong) {
    return static_cast<double>(rt.box(c)->u);
  } else {
    return rt.box(c)->d;
  }
}

Cell MakeNumber(ScriptRuntime& rt, uint32_t type, uint64_t bits) {
  switch (type) {
    case kInt:
      return Cell::Int(static_cast<int32_t>(static_cast<uint32_t>(bits)));
    case kUint:
      return Cell::Uint(static_cast<uint32_t>(bits));
    case kLong:
      return rt.NewLong(static_cast<int64_t>(bits));
    default:
      return rt.NewUlong(bits);
  }
}

template <uint32_t T>
inline Cell MakeNumberOf(ScriptRuntime& rt, uint64_t bits) {
  if constexpr (T == kInt) {
    return Cell::Int(static_cast<int32_t>(static_cast<uint32_t>(bits)));
  } else if constexpr (T == kUint) {
    return Cell::Uint(static_cast<uint32_t>(bits));
  } else if constexpr (T == kLong) {
    return rt.NewLong(static_cast<int64_t>(bits));
  } else {
    return rt.NewUlong(bits);
  }
}

// Narrows a 64-bit result to the width of its type (so that int results wrap).
constexpr uint64_t Narrow(uint32_t type, uint64_t v) {
  if (type == kInt) return static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(v)));
  if (type == kUint) return static_cast<uint32_t>(v);
  return v;
}

[[noreturn]] void NotDefined(ScriptRun& run, uint32_t op, Cell l, Cell r) {
  Raise("\"%s %s %s\" is not defined", run.rt.NameOf(l), kBinarySymbols[op], run.rt.NameOf(r));
}
[[noreturn]] void NotPermitted(ScriptRun& run, uint32_t op, Cell v) {
  Raise("\"%s%s\" is not permitted", kUnarySymbols[op], run.rt.NameOf(v));
}

template <uint32_t L, uint32_t R>
inline int CompareNumbersOf(const ScriptRuntime& rt, Cell l, Cell r, bool* unordered) {
  *unordered = false;
  if constexpr (L == kDouble || R == kDouble) {
    double a = DoubleOf<L>(rt, l), b = DoubleOf<R>(rt, r);
    if (std::isnan(a) || std::isnan(b)) {
      *unordered = true;
      return 0;
    }
    return a < b ? -1 : (a > b ? 1 : 0);
  } else {
    uint64_t a = BitsOf<L>(rt, l), b = BitsOf<R>(rt, r);
    bool an = IsSigned(L) && static_cast<int64_t>(a) < 0;
    bool bn = IsSigned(R) && static_cast<int64_t>(b) < 0;
    if (an != bn) return an ? -1 : 1;
    if (an) {
      int64_t sa = static_cast<int64_t>(a), sb = static_cast<int64_t>(b);
      return sa < sb ? -1 : (sa > sb ? 1 : 0);
    }
    return a < b ? -1 : (a > b ? 1 : 0);
  }
}

// The bytes of a string or hex value.
// `count` bytes of a string or hex value from byte `from` (within its length).
void BytesOf(ScriptRun& run, Cell c, uint64_t from, uint64_t count, std::string* out) {
  out->resize(static_cast<size_t>(count));
  if (count == 0) return;
  if (c.type == kString) {
    std::memcpy(out->data(), run.rt.string(c)->view().data() + from, static_cast<size_t>(count));
    return;
  }
  HexObject* h = run.rt.hex(c);
  if (!h->view) RaiseText("No file to read. This script file cannot be run directly.");
  h->view->ReadBytes(h->offset + from, out->data(), count);
}
uint64_t ByteLength(ScriptRun& run, Cell c) {
  return c.type == kString ? run.rt.string(c)->length : run.rt.hex(c)->length;
}
// A hex value is a range of the data of any length: the two are compared a
// block at a time, never read whole (a cancel request stops it; the run ends
// at its next jump).
int CompareByteValues(ScriptRun& run, Cell l, Cell r) {
  constexpr uint64_t kBlock = 65536;
  const uint64_t ln = ByteLength(run, l), rn = ByteLength(run, r);
  const uint64_t n = std::min(ln, rn);
  std::string a, b;
  for (uint64_t at = 0; at < n && !run.cancel.load(std::memory_order_relaxed); at += kBlock) {
    const uint64_t k = std::min(kBlock, n - at);
    BytesOf(run, l, at, k, &a);
    BytesOf(run, r, at, k, &b);
    if (const int c = std::memcmp(a.data(), b.data(), static_cast<size_t>(k)))
      return c < 0 ? -1 : 1;
  }
  return ln < rn ? -1 : (ln > rn ? 1 : 0);
}

bool SameIdentity(const ScriptRuntime& rt, Cell l, Cell r) {
  if (l.type != r.type) return false;
  if (l.type == kProc) {
    const ProcObject* a = rt.proc(l);
    const ProcObject* b = rt.proc(r);
    return a->unit == b->unit && a->proc == b->proc && a->static_link == b->static_link;
  }
  return l.payload == r.payload;
}

// Calls an operator method of a handle object; answers false when its class has none.
bool CallHandleOperator(ScriptRun& run, Cell self, const char* method, const Cell* arg,
                        Cell* result) {
  HandleObject* h = run.rt.handle(self);
  if (!h->cls->call || !method[0]) return false;
  Cell args[1] = {arg ? *arg : kNullCell};
  run.R = kNullCell;
  if (!h->cls->call(run, h, method, args, arg ? 1 : 0)) return false;
  *result = run.R;
  return true;
}

void Concat(ScriptRun& run, Cell* l, const Cell* r) {
  std::string left_text, right_text;
  std::string_view a, b;
  if (l->type == kString) {
    a = run.rt.string(*l)->view();
  } else {
    AppendText(run, *l, &left_text);
    a = left_text;
  }
  if (r->type == kString) {
    b = run.rt.string(*r)->view();
  } else {
    AppendText(run, *r, &right_text);
    b = right_text;
  }
  if (a.size() + b.size() > pool::kMaxRequest) RaiseText("Cannot allocate more than 32 MB.");
  char* data;
  size_t an = a.size(), bn = b.size();
  // The operands stay reachable (they sit in cells of the stack or the
  // unit), so their bytes are still there after the allocation.
  Cell out = run.rt.NewStringBuffer(an + bn, &data);
  a = l->type == kString ? run.rt.string(*l)->view() : std::string_view(left_text);
  b = r->type == kString ? run.rt.string(*r)->view() : std::string_view(right_text);
  if (an) std::memcpy(data, a.data(), an);
  if (bn) std::memcpy(data + an, b.data(), bn);
  *l = out;
}

template <uint32_t Op, uint32_t L, uint32_t R>
void NumericArith(ScriptRun& run, Cell* l, const Cell* r) {
  using Row = BinaryRow<Op>;
  constexpr uint32_t T = ArithType(L, R);
  ScriptRuntime& rt = run.rt;
  if constexpr (T == kDouble) {
    double a = DoubleOf<L>(rt, *l), b = DoubleOf<R>(rt, *r);
    if constexpr (Row::kRule == Rule::Remainder) {
      PutCell(l, rt.NewDouble(std::fmod(a, b)));
    } else {
      PutCell(l, rt.NewDouble(Row::Do(a, b)));
    }
  } else {
    uint64_t a = Narrow(T, BitsOf<L>(rt, *l)), b = Narrow(T, BitsOf<R>(rt, *r));
    uint64_t v;
    if constexpr (Row::kRule == Rule::Divide || Row::kRule == Rule::Remainder) {
      if (b == 0) RaiseText(kExceptionMessages[kDivideByZeroMessage]);
      if constexpr (IsSigned(T)) {
        int64_t sa = static_cast<int64_t>(a), sb = static_cast<int64_t>(b);
        if (sb == -1) {
          // The one quotient that does not fit wraps instead of faulting.
          v = Row::kRule == Rule::Divide ? 0 - a : 0;
        } else {
          v = static_cast<uint64_t>(Row::Do(sa, sb));
        }
      } else {
        v = Row::Do(a, b);
      }
    } else {
      v = Row::Do(a, b);
    }
    PutCell(l, MakeNumberOf<T>(rt, Narrow(T, v)));
  }
}

template <uint32_t Op, uint32_t L, uint32_t R>
void Shift(ScriptRun& run, Cell* l, const Cell* r) {
  constexpr Rule rule = BinaryRow<Op>::kRule;
  uint64_t a = Bits(run.rt, *l);
  uint32_t n = static_cast<uint32_t>(Bits(run.rt, *r)) & (Is64(L) ? 63 : 31);
  uint64_t v;
  if constexpr (rule == Rule::ShiftLeft) {
    v = a << n;
  } else if constexpr (rule == Rule::ShiftRight && IsSigned(L)) {
    v = static_cast<uint64_t>(static_cast<int64_t>(Narrow(L, a)) >> n);
  } else {
    uint64_t u = Is64(L) ? a : static_cast<uint32_t>(a);
    v = u >> n;
  }
  PutCell(l, MakeNumber(run.rt, L, Narrow(L, v)));
}

template <uint32_t Op, uint32_t L, uint32_t R>
void BinaryEntry(ScriptRun& run, Cell* l, const Cell* r) {
  using Row = BinaryRow<Op>;
  constexpr Rule rule = Row::kRule;
  if constexpr (L == kHandle) {
    Cell result;
    if (CallHandleOperator(run, *l, kBinaryMethods[Op], r, &result)) {
      PutCell(l, result);
    } else if constexpr (rule == Rule::Equality) {
      PutCell(l, Cell::Bool(Row::Do(SameIdentity(run.rt, *l, *r) ? 0 : 1, 0)));
    } else {
      NotDefined(run, Op, *l, *r);
    }
  } else if constexpr (rule == Rule::Arith) {
    if constexpr (IsNumber(L) && IsNumber(R)) {
      NumericArith<Op, L, R>(run, l, r);
    } else if constexpr (Op == kAdd && (L == kString || R == kString) && IsTextable(L) &&
                         IsTextable(R)) {
      Concat(run, l, r);
    } else if constexpr (Op == kAdd && L == kString && R == kNode) {
      // A node on the right of a string joins as the text of its value.
      if (!run.builder) NotDefined(run, Op, *l, *r);
      Cell value = run.builder->Value(run, r->payload);
      if (!IsTextable(value.type)) NotDefined(run, Op, *l, *r);
      TempRoot keep(run.rt, value);
      Concat(run, l, &value);
    } else if constexpr ((Op == kAdd || Op == kSub) && L == kNode && IsSmallInteger(R)) {
      int64_t n = R == kInt ? r->as_int() : static_cast<int64_t>(r->payload);
      PutCell(l,
              run.builder ? run.builder->Offset(run, l->payload, Op == kSub ? -n : n) : kNullCell);
    } else if constexpr (Op == kAdd && R == kNode && IsSmallInteger(L)) {
      int64_t n = L == kInt ? l->as_int() : static_cast<int64_t>(l->payload);
      PutCell(l, run.builder ? run.builder->Offset(run, r->payload, n) : kNullCell);
    } else {
      NotDefined(run, Op, *l, *r);
    }
  } else if constexpr (rule == Rule::Divide || rule == Rule::Remainder) {
    if constexpr (IsNumber(L) && IsNumber(R)) {
      NumericArith<Op, L, R>(run, l, r);
    } else {
      NotDefined(run, Op, *l, *r);
    }
  } else if constexpr (rule == Rule::Bitwise) {
    if constexpr (IsInteger(L) && IsInteger(R)) {
      NumericArith<Op, L, R>(run, l, r);
    } else {
      NotDefined(run, Op, *l, *r);
    }
  } else if constexpr (rule == Rule::ShiftLeft || rule == Rule::ShiftRight ||
                       rule == Rule::ShiftLogical) {
    if constexpr (IsInteger(L) && IsInteger(R)) {
      Shift<Op, L, R>(run, l, r);
    } else {
      NotDefined(run, Op, *l, *r);
    }
  } else if constexpr (rule == Rule::Equality || rule == Rule::Order) {
    constexpr bool kBytes = (L == kString || L == kHex) && (R == kString || R == kHex);
    if constexpr (IsNumber(L) && IsNumber(R)) {
      bool unordered;
      int c = CompareNumbersOf<L, R>(run.rt, *l, *r, &unordered);
      PutCell(l, Cell::Bool(unordered ? Op == kNotEqual : Row::Do(c, 0)));
    } else if constexpr (kBytes) {
      PutCell(l, Cell::Bool(Row::Do(CompareByteValues(run, *l, *r), 0)));
    } else if constexpr (rule == Rule::Equality) {
      if constexpr (L == R && (L == kNull || L == kBoolean || L == kNode || L == kProc)) {
        PutCell(l, Cell::Bool(Row::Do(SameIdentity(run.rt, *l, *r) ? 0 : 1, 0)));
      } else {
        // Values of unrelated types are unequal.
        PutCell(l, Cell::Bool(Op == kNotEqual));
      }
    } else {
      NotDefined(run, Op, *l, *r);
    }
  }
}

// A comparison answering a truth value: numbers compare in registers, every
// other pair goes through the binary entry.
template <uint32_t Op, uint32_t L, uint32_t R>
bool CompareEntry(ScriptRun& run, Cell l, Cell r) {
  if constexpr (IsNumber(L) && IsNumber(R)) {
    bool unordered;
    int c = CompareNumbersOf<L, R>(run.rt, l, r, &unordered);
    return unordered ? Op == kNotEqual : BinaryRow<Op>::Do(c, 0);
  } else {
    Cell t = l;
    BinaryEntry<Op, L, R>(run, &t, &r);
    return Truth(run.rt, t);
  }
}

template <uint32_t Op, size_t... I>
constexpr CompareTable MakeCompareTable(std::index_sequence<I...>) {
  return CompareTable{&CompareEntry<Op, static_cast<uint32_t>(I / kTypeCount),
                                    static_cast<uint32_t>(I % kTypeCount)>...};
}

template <uint32_t Op, size_t... I>
constexpr BinaryTable MakeBinaryTable(std::index_sequence<I...>) {
  return BinaryTable{&BinaryEntry<Op, static_cast<uint32_t>(I / kTypeCount),
                                  static_cast<uint32_t>(I % kTypeCount)>...};
}

Cell TextCell(ScriptRun& run, Cell v, bool hex) {
  std::string text;
  if (hex) {
    if (IsSmallInteger(v.type)) {
      text = Format("0x%X", v.payload);
    } else if (Is64(v.type)) {
      text = Format("0x%I64X", static_cast<unsigned long long>(run.rt.box(v)->u));
    } else {
      text = Format("%f", run.rt.box(v)->d);
    }
  } else {
    AppendText(run, v, &text);
  }
  return run.rt.NewString(text);
}

template <uint32_t Op, uint32_t T>
void UnaryEntry(ScriptRun& run, Cell* v) {
  constexpr Rule rule = UnaryRow<Op>::kRule;
  ScriptRuntime& rt = run.rt;
  if constexpr (rule == Rule::Increment || rule == Rule::Decrement) {
    constexpr int64_t d = rule == Rule::Increment ? 1 : -1;
    if constexpr (IsInteger(T)) {
      PutCell(v, MakeNumberOf<T>(rt, Narrow(T, BitsOf<T>(rt, *v) + static_cast<uint64_t>(d))));
    } else if constexpr (T == kDouble) {
      PutCell(v, rt.NewDouble(rt.box(*v)->d + static_cast<double>(d)));
    } else if constexpr (T == kNode) {
      PutCell(v, run.builder ? run.builder->Offset(run, v->payload, d) : kNullCell);
    } else {
      Raise(rule == Rule::Increment ? "Illegal: '%s'++" : "Illegal: '%s'--", rt.NameOf(*v));
    }
  } else if constexpr (T == kHandle) {
    Cell result;
    if (CallHandleOperator(run, *v, kUnaryMethods[Op], nullptr, &result)) {
      PutCell(v, result);
    } else if constexpr (rule == Rule::LogicalNot || rule == Rule::ToBoolean) {
      PutCell(v, Cell::Bool(rule == Rule::ToBoolean));
    } else {
      NotPermitted(run, Op, *v);
    }
  } else if constexpr (rule == Rule::LogicalNot) {
    PutCell(v, Cell::Bool(!Truth(rt, *v)));
  } else if constexpr (rule == Rule::ToBoolean) {
    PutCell(v, Cell::Bool(Truth(rt, *v)));
  } else if constexpr (rule == Rule::Negate) {
    if constexpr (IsSmallInteger(T)) {
      PutCell(v, Cell::Int(static_cast<int32_t>(0u - v->payload)));
    } else if constexpr (Is64(T)) {
      PutCell(v, rt.NewLong(static_cast<int64_t>(0 - rt.box(*v)->u)));
    } else if constexpr (T == kDouble) {
      PutCell(v, rt.NewDouble(-rt.box(*v)->d));
    } else {
      NotPermitted(run, Op, *v);
    }
  } else if constexpr (rule == Rule::BitwiseNot) {
    if constexpr (IsInteger(T)) {
      PutCell(v, MakeNumber(rt, T, Narrow(T, ~Bits(rt, *v))));
    } else {
      NotPermitted(run, Op, *v);
    }
  } else if constexpr (rule == Rule::ToDecimal || rule == Rule::ToText) {
    if constexpr (T == kString) {
      // already text
    } else if constexpr (IsTextable(T)) {
      PutCell(v, TextCell(run, *v, false));
    } else if constexpr (T == kNode) {
      Cell value = run.builder ? run.builder->Value(run, v->payload) : kNullCell;
      if (!IsTextable(value.type) || value.type == kNode) NotPermitted(run, Op, *v);
      TempRoot keep(rt, value);
      PutCell(v, value.type == kString ? value : TextCell(run, value, false));
    } else {
      NotPermitted(run, Op, *v);
    }
  } else if constexpr (rule == Rule::ToHexText) {
    if constexpr (IsNumber(T)) {
      PutCell(v, TextCell(run, *v, true));
    } else if constexpr (T == kNode) {
      Cell value = run.builder ? run.builder->Value(run, v->payload) : kNullCell;
      if (!IsNumber(value.type)) NotPermitted(run, Op, *v);
      TempRoot keep(rt, value);
      PutCell(v, TextCell(run, value, true));
    } else {
      NotPermitted(run, Op, *v);
    }
  }
}

template <uint32_t Op, size_t... I>
constexpr UnaryTable MakeUnaryTable(std::index_sequence<I...>) {
  return UnaryTable{&UnaryEntry<Op, static_cast<uint32_t>(I)>...};
}

bool ParseInteger(std::string_view text, int64_t* out) {
  std::string s(text);
  size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return false;
  const char* p = s.c_str() + b;
  char* end = nullptr;
  errno = 0;
  bool negative = *p == '-';
  // Numbers read as the language writes them: 0x hexadecimal, 0b binary,
  // otherwise decimal (a leading zero is not octal).
  const char* digits = p + (negative || *p == '+' ? 1 : 0);
  int base = 10;
  if (digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
    base = 16;
  } else if (digits[0] == '0' && (digits[1] == 'b' || digits[1] == 'B')) {
    base = 2;
    digits += 2;
    if (*digits == '-' || *digits == '+' || *digits == ' ') return false;
  }
  if (negative) {
    long long v = std::strtoll(base == 2 ? digits : p, &end, base);
    *out = base == 2 ? -v : v;
  } else {
    unsigned long long v = std::strtoull(base == 2 ? digits : p, &end, base);
    *out = static_cast<int64_t>(v);
  }
  if (end == p || end == digits || errno == ERANGE) return false;
  while (*end == ' ' || *end == '\t' || *end == '\r' || *end == '\n') ++end;
  return *end == '\0';
}

bool ParseDouble(std::string_view text, double* out) {
  std::string s(text);
  char* end = nullptr;
  *out = std::strtod(s.c_str(), &end);
  if (end == s.c_str()) return false;
  while (*end == ' ' || *end == '\t' || *end == '\r' || *end == '\n') ++end;
  return *end == '\0';
}

int64_t TruncateDouble(double d) {
  if (std::isnan(d)) return 0;
  if (d >= 9223372036854775807.0) return std::numeric_limits<int64_t>::max();
  if (d <= -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(d);
}

}  // namespace

const UnaryTable kUnaryTables[kUnaryCount] = {
#define BL_ROW(e, sym, method, rule) MakeUnaryTable<e>(std::make_index_sequence<kTypeCount>{}),
    BL_UNARY_OPERATORS(BL_ROW)
#undef BL_ROW
};

const BinaryTable kBinaryTables[kBinaryCount] = {
#define BL_ROW(e, sym, method, rule, expr) \
  MakeBinaryTable<e>(std::make_index_sequence<kTypeCount * kTypeCount>{}),
    BL_BINARY_OPERATORS(BL_ROW)
#undef BL_ROW
};

#define BL_CMP(op) MakeCompareTable<op>(std::make_index_sequence<kTypeCount * kTypeCount>{})
const CompareTable kCompareTables[kComparisonCount] = {BL_CMP(kEqual),   BL_CMP(kNotEqual),
                                                       BL_CMP(kLess),    BL_CMP(kLessEqual),
                                                       BL_CMP(kGreater), BL_CMP(kGreaterEqual)};
#undef BL_CMP
static_assert(kGreaterEqual - kEqual + 1 == kComparisonCount);

const char* UnarySymbol(uint32_t op) {
  return op < kUnaryCount ? kUnarySymbols[op] : "?";
}
const char* BinarySymbol(uint32_t op) {
  return op < kBinaryCount ? kBinarySymbols[op] : "?";
}
const char* BinaryMethodName(uint32_t op) {
  return op < kBinaryCount ? kBinaryMethods[op] : "";
}
const char* UnaryMethodName(uint32_t op) {
  return op < kUnaryCount ? kUnaryMethods[op] : "";
}

bool Compare(ScriptRun& run, uint32_t op, Cell left, Cell right) {
  if (op - kFirstComparison < kComparisonCount) {
    return kCompareTables[op - kFirstComparison][left.type * kTypeCount + right.type](run, left,
                                                                                      right);
  }
  Cell result = left;
  ApplyBinary(run, op, &result, &right);
  return Truth(run.rt, result);
}

uint32_t HashValue(const ScriptRuntime& rt, Cell c) {
  auto fold = [](uint64_t v) {
    // Values that fit 32 bits hash as the 32-bit numbers they equal.
    int64_t s = static_cast<int64_t>(v);
    if (s >= INT32_MIN && s <= static_cast<int64_t>(UINT32_MAX)) return static_cast<uint32_t>(v);
    return static_cast<uint32_t>(v) ^ static_cast<uint32_t>(v >> 32);
  };
  switch (c.type) {
    case kLong:
    case kUlong:
      return fold(rt.box(c)->u);
    case kDouble: {
      double d = rt.box(c)->d;
      // A whole double hashes as the long or ulong it equals.
      if (d == std::trunc(d) && d >= -9223372036854775808.0 && d < 9223372036854775808.0) {
        return fold(static_cast<uint64_t>(static_cast<int64_t>(d)));
      }
      if (d == std::trunc(d) && d >= 0 && d < 18446744073709551616.0) {
        return fold(static_cast<uint64_t>(d));
      }
      uint64_t bits;
      std::memcpy(&bits, &d, 8);
      return static_cast<uint32_t>(bits) ^ static_cast<uint32_t>(bits >> 32);
    }
    case kString: {
      std::string_view v = rt.string(c)->view();
      return TextHash(v.data(), v.size());
    }
    case kHex: {
      // A hex value equals the string of its bytes, so it hashes as that string.
      const HexObject* h = rt.hex(c);
      if ((!h->view && h->length) || h->length > pool::kMaxRequest) {
        return static_cast<uint32_t>(h->length);
      }
      std::string bytes(static_cast<size_t>(h->length), '\0');
      if (!bytes.empty()) h->view->ReadBytes(h->offset, bytes.data(), h->length);
      return TextHash(bytes.data(), bytes.size());
    }
    default:
      return c.payload;
  }
}

bool ValuesEqual(ScriptRun& run, Cell a, Cell b) {
  return Compare(run, kEqual, a, b);
}

bool AppendText(ScriptRun& run, Cell v, std::string* out) {
  switch (v.type) {
    case kNull:
      *out += "null";
      return true;
    case kBoolean:
      *out += v.payload ? "true" : "false";
      return true;
    case kInt:
      *out += Format("%d", v.as_int());
      return true;
    case kUint:
      *out += Format("%u", v.payload);
      return true;
    case kLong:
      *out += Format("%I64d", static_cast<long long>(run.rt.box(v)->i));
      return true;
    case kUlong:
      *out += Format("%I64u", static_cast<unsigned long long>(run.rt.box(v)->u));
      return true;
    case kDouble:
      *out += Format("%f", run.rt.box(v)->d);
      return true;
    case kString:
      *out += run.rt.string(v)->view();
      return true;
    default:
      return false;
  }
}

bool IntegerValue(ScriptRun& run, Cell v, int64_t* out) {
  switch (v.type) {
    case kBoolean:
    case kUint:
      *out = v.payload;
      return true;
    case kInt:
      *out = v.as_int();
      return true;
    case kLong:
    case kUlong:
      *out = run.rt.box(v)->i;
      return true;
    case kDouble:
      *out = TruncateDouble(run.rt.box(v)->d);
      return true;
    case kString: {
      std::string_view text = run.rt.string(v)->view();
      if (ParseInteger(text, out)) return true;
      double d;
      if (ParseDouble(text, &d)) {
        *out = TruncateDouble(d);
        return true;
      }
      return false;
    }
    case kNode: {
      if (!run.builder) return false;
      Cell value = run.builder->Value(run, v.payload);
      if (value.type == kNode) return false;
      TempRoot keep(run.rt, value);
      return IntegerValue(run, value, out);
    }
    default:
      return false;
  }
}

Cell CastTo(ScriptRun& run, Cell v, uint32_t st) {
  if (st >= kStorageTypeCount) Raise("bad instruction %d", 0xe0);
  if (v.type == kHandle) {
    Cell result;
    std::string method = std::string(kStorageTypeNames[st]) + "()";
    if (CallHandleOperator(run, v, method.c_str(), nullptr, &result)) return result;
  }
  auto fail = [&]() -> Cell {
    Raise("Cannot cast '%s' to '%s'", run.rt.NameOf(v), kStorageTypeNames[st]);
  };
  if (v.type == kNull || v.type == kHex || v.type == kHandle || v.type == kProc) return fail();
  if (st == kStoreDouble || st == kStoreFloat) {
    double d;
    if (IsNumber(v.type)) {
      d = AsDouble(run.rt, v);
    } else if (v.type == kBoolean) {
      d = v.payload;
    } else if (v.type == kString) {
      std::string_view text = run.rt.string(v)->view();
      int64_t n;
      if (ParseDouble(text, &d)) {
        // parsed as a decimal or hexadecimal number
      } else if (ParseInteger(text, &n)) {
        d = static_cast<double>(n);  // binary digits
      } else {
        return fail();
      }
    } else {
      if (!run.builder) return fail();
      Cell value = run.builder->Value(run, v.payload);
      if (value.type == kNode || value.type == kHex) return fail();
      TempRoot keep(run.rt, value);
      return CastTo(run, value, st);
    }
    if (st == kStoreFloat) d = static_cast<double>(static_cast<float>(d));
    return run.rt.NewDouble(d);
  }
  int64_t n;
  if (!IntegerValue(run, v, &n)) return fail();
  uint64_t u = static_cast<uint64_t>(n);
  switch (st) {
    case kStoreByte:
      return Cell::Uint(static_cast<uint8_t>(u));
    case kStoreSbyte:
      return Cell::Int(static_cast<int8_t>(u));
    case kStoreShort:
      return Cell::Int(static_cast<int16_t>(u));
    case kStoreUshort:
      return Cell::Uint(static_cast<uint16_t>(u));
    case kStoreTriple:
      return Cell::Uint(static_cast<uint32_t>(u & 0xFFFFFF));
    case kStoreStriple: {
      uint32_t t = static_cast<uint32_t>(u & 0xFFFFFF);
      return Cell::Int(static_cast<int32_t>(t << 8) >> 8);
    }
    case kStoreInt:
      return Cell::Int(static_cast<int32_t>(u));
    case kStoreUint:
      return Cell::Uint(static_cast<uint32_t>(u));
    case kStoreLong:
      return run.rt.NewLong(n);
    default:
      return run.rt.NewUlong(u);
  }
}

int64_t IntegerArgument(ScriptRun& run, Cell v, const char* role) {
  if (!IsInteger(v.type)) RaiseRole(role, run.rt, v);
  return static_cast<int64_t>(Bits(run.rt, v));
}

int64_t SmallIntegerArgument(ScriptRun& run, Cell v, const char* role) {
  if (!IsSmallInteger(v.type)) RaiseRole(role, run.rt, v);
  return v.type == kInt ? v.as_int() : static_cast<int64_t>(v.payload);
}

}  // namespace bl::script
