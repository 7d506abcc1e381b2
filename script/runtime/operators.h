// The operator tables, conversions, truth and hashing of script values.
//
// Every operator is one row of BL_UNARY_OPERATORS or BL_BINARY_OPERATORS
// (operator_list.h); the 12- and 144-entry tables are generated from those rows and from the
// result rules of the value types, so no operator has a switch of its own.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "script/runtime/operator_list.h"
#include "script/runtime/runtime.h"
#include "script/runtime/value.h"

namespace bl::script {

// An entry writes its result over *value / *left; the target is unchanged
// when it raises.
using UnaryFn = void (*)(ScriptRun& run, Cell* value);
using BinaryFn = void (*)(ScriptRun& run, Cell* left, const Cell* right);
using UnaryTable = std::array<UnaryFn, kTypeCount>;
using BinaryTable = std::array<BinaryFn, kTypeCount * kTypeCount>;

enum class Rule {
  Arith,
  Divide,
  Remainder,
  Bitwise,
  Equality,
  Order,
  ShiftRight,
  ShiftLogical,
  ShiftLeft,
  Negate,
  LogicalNot,
  BitwiseNot,
  ToDecimal,
  ToText,
  ToHexText,
  ToBoolean,
  Increment,
  Decrement
};

// One functor per operator row: its rule and its expression.
template <uint32_t Op>
struct BinaryRow;
#define BL_BINARY_ROW(e, sym, method, rule, expr)                \
  template <>                                                    \
  struct BinaryRow<e> {                                          \
    static constexpr Rule kRule = Rule::rule;                    \
    template <class T>                                           \
    static auto Do([[maybe_unused]] T a, [[maybe_unused]] T b) { \
      return expr;                                               \
    }                                                            \
  };
BL_BINARY_OPERATORS(BL_BINARY_ROW)
#undef BL_BINARY_ROW

template <uint32_t Op>
struct UnaryRow;
#define BL_UNARY_ROW(e, sym, method, rule)    \
  template <>                                 \
  struct UnaryRow<e> {                        \
    static constexpr Rule kRule = Rule::rule; \
  };
BL_UNARY_OPERATORS(BL_UNARY_ROW)
#undef BL_UNARY_ROW

// The int result of an operator whose result is an int (every rule but the
// comparisons) from two int payloads; false where the tables must decide (a
// division or remainder by zero, which raises there).
template <uint32_t Op>
[[gnu::always_inline]] inline bool IntPayload(uint32_t ua, uint32_t ub, uint32_t* out) {
  using Row = BinaryRow<Op>;
  constexpr Rule rule = Row::kRule;
  static_assert(rule != Rule::Equality && rule != Rule::Order);
  const auto a = static_cast<int32_t>(ua), b = static_cast<int32_t>(ub);
  if constexpr (rule == Rule::Arith || rule == Rule::Bitwise) {
    *out = Row::Do(ua, ub);  // unsigned, so that the result wraps as an int does
  } else if constexpr (rule == Rule::Divide || rule == Rule::Remainder) {
    if (b == 0) return false;
    // The one quotient that does not fit wraps instead of faulting.
    if (b == -1) {
      *out = rule == Rule::Divide ? 0u - ua : 0u;
    } else {
      *out = static_cast<uint32_t>(Row::Do(a, b));
    }
  } else if constexpr (rule == Rule::ShiftLeft) {
    *out = ua << (ub & 31);
  } else if constexpr (rule == Rule::ShiftRight) {
    *out = static_cast<uint32_t>(a >> (ub & 31));
  } else {
    *out = ua >> (ub & 31);
  }
  return true;
}

// Two ints, the common case of every binary instruction, computed in place
// without the tables.  Answers false, the cells untouched, where the tables
// must decide: other types, and a division or remainder by zero (which
// raises there).
template <uint32_t Op>
[[gnu::always_inline]] inline bool IntEntry(Cell* l, const Cell* r) {
  using Row = BinaryRow<Op>;
  if constexpr (Row::kRule == Rule::Equality || Row::kRule == Rule::Order) {
    PutCell(l, Cell::Bool(Row::Do(l->as_int(), r->as_int())));
    return true;
  } else {
    uint32_t v;
    if (!IntPayload<Op>(l->payload, r->payload, &v)) return false;
    PutCell(l, Cell{kInt, v});
    return true;
  }
}

[[gnu::always_inline]] inline bool IntBinary(uint32_t op, Cell* l, const Cell* r) {
  if (l->type != kInt || r->type != kInt) return false;
  // The commonest operators ahead of the switch's table jump.
  if (op == kAdd) return IntEntry<kAdd>(l, r);
  if (op == kMul) return IntEntry<kMul>(l, r);
  switch (op) {
#define BL_INT_CASE(e, sym, method, rule, expr) \
  case e:                                       \
    return IntEntry<e>(l, r);
    BL_BINARY_OPERATORS(BL_INT_CASE)
#undef BL_INT_CASE
    default:
      return false;
  }
}
// Two int payloads by an operator whose result is an int again (arithmetic,
// bitwise, shifts; division and remainder by a divisor other than 0), for
// the machine's int runs; false for comparisons and the divisions the tables
// must raise for.
[[gnu::always_inline]] inline bool IntArith(uint32_t op, int32_t a, int32_t b, int32_t* out) {
  const auto ua = static_cast<uint32_t>(a), ub = static_cast<uint32_t>(b);
  uint32_t v;
  if (op == kAdd) {
    v = ua + ub;
  } else if (op == kMul) {
    v = ua * ub;
  } else {
    switch (op) {
#define BL_INT_ARITH_CASE(e, sym, method, rule, expr)                          \
  case e:                                                                      \
    if constexpr (Rule::rule == Rule::Equality || Rule::rule == Rule::Order) { \
      return false;                                                            \
    } else if (!IntPayload<e>(ua, ub, &v)) {                                   \
      return false;                                                            \
    }                                                                          \
    break;
      BL_BINARY_OPERATORS(BL_INT_ARITH_CASE)
#undef BL_INT_ARITH_CASE
      default:
        return false;
    }
  }
  *out = static_cast<int32_t>(v);
  return true;
}
// ++ and -- of an int in place; false for every other case.
inline bool IntStep(uint32_t op, Cell* v) {
  if (v->type != kInt || (op != kIncrement && op != kDecrement)) return false;
  PutCell(v, Cell{kInt, op == kIncrement ? v->payload + 1 : v->payload - 1});
  return true;
}

extern const UnaryTable kUnaryTables[kUnaryCount];
extern const BinaryTable kBinaryTables[kBinaryCount];

const char* UnarySymbol(uint32_t op);
const char* BinarySymbol(uint32_t op);
const char* BinaryMethodName(uint32_t op);
const char* UnaryMethodName(uint32_t op);

inline void ApplyUnary(ScriptRun& run, uint32_t op, Cell* value) {
  kUnaryTables[op][value->type](run, value);
}
inline void ApplyBinary(ScriptRun& run, uint32_t op, Cell* left, const Cell* right) {
  kBinaryTables[op][left->type * kTypeCount + right->type](run, left, right);
}
// The comparison operators (== to >=) also as tables that answer a truth
// value directly, generated from the same rows (compare-and-jump, SWITCH).
inline constexpr uint32_t kFirstComparison = kEqual;
inline constexpr uint32_t kComparisonCount = 6;
using CompareFn = bool (*)(ScriptRun& run, Cell left, Cell right);
using CompareTable = std::array<CompareFn, kTypeCount * kTypeCount>;
extern const CompareTable kCompareTables[kComparisonCount];

// A comparison through a binary table, as a truth value.
bool Compare(ScriptRun& run, uint32_t op, Cell left, Cell right);

// Truth of a value in conditions.
inline bool Truth(const ScriptRuntime& rt, Cell c) {
  if (c.type == kBoolean) return c.payload != 0;
  if (c.type <= kUint) return c.type != kNull && c.payload != 0;
  switch (c.type) {
    case kLong:
    case kUlong:
      return rt.box(c)->u != 0;
    case kDouble:
      return rt.box(c)->d != 0.0;
    default:
      return true;
  }
}
// Hash for switch tables and dictionaries: equal values hash equally.
uint32_t HashValue(const ScriptRuntime& rt, Cell c);
// Equality as `==` answers it.
bool ValuesEqual(ScriptRun& run, Cell a, Cell b);

// Converts a value to a storage type (casts, typed stores, CAST_TOP).
Cell CastTo(ScriptRun& run, Cell value, uint32_t storage_type);
// The integer value of a number, boolean, node or numeric string (for casts).
// Answers false for values that have none.
bool IntegerValue(ScriptRun& run, Cell value, int64_t* out);

// Decimal text of null, booleans, numbers and strings (the concatenation form).
bool AppendText(ScriptRun& run, Cell value, std::string* out);

// The 64-bit integer value of an int, uint, long or ulong; else raises the
// role message ("offset", "size", ...).
int64_t IntegerArgument(ScriptRun& run, Cell value, const char* role);
// Whether `name` is a method of the runtime's own value types (s.upper(), ...).
bool IsMethodName(std::string_view name);
// The value of an int or uint; else the role message.
int64_t SmallIntegerArgument(ScriptRun& run, Cell value, const char* role);

// The messages of processor exceptions as scripts see them.
inline constexpr const char* kExceptionMessages[] = {
    "Access Violation",
    "One of the operands in a floating-point operation is denormal",
    "A floating-point divisor is zero",
    "The result of a floating-point operation cannot be represented exactly as a decimal fraction",
    "Floating-point overflow",
    "Floating-point underflow",
    "Divide by zero",
    "Unknown exception"};
inline constexpr uint32_t kDivideByZeroMessage = 6;

}  // namespace bl::script
