// The operator list: one row per unary and binary operator, and the operator
// numbers that instructions carry.  The unit's validator checks operands
// against the counts without the operator tables.
#pragma once

#include <cstdint>

namespace bl::script {

// X(enumerator, symbol in messages, method name on handle objects, rule)
// clang-format off
#define BL_UNARY_OPERATORS(X)                     \
  X(kNegate, "-", "-()", Negate)                  \
  X(kLogicalNot, "!", "!()", LogicalNot)          \
  X(kBitwiseNot, "~", "~()", BitwiseNot)          \
  X(kToDecimal, "$", "$()", ToDecimal)            \
  X(kToText, "", "$()", ToText)                   \
  X(kToHexText, "*", "*()", ToHexText)            \
  X(kToBoolean, "?", "?()", ToBoolean)            \
  X(kIncrement, "++", "", Increment)              \
  X(kDecrement, "--", "", Decrement)
// clang-format on

// X(enumerator, symbol, method name, rule, expression over a and b)
// clang-format off
#define BL_BINARY_OPERATORS(X)                          \
  X(kAdd, "+", "+()", Arith, a + b)                     \
  X(kSub, "-", "-()", Arith, a - b)                     \
  X(kMul, "*", "*()", Arith, a * b)                     \
  X(kDiv, "/", "/()", Divide, a / b)                    \
  X(kRem, "%", "%()", Remainder, a % b)                 \
  X(kBitAnd, "&", "&()", Bitwise, a & b)                \
  X(kBitOr, "|", "|()", Bitwise, a | b)                 \
  X(kBitXor, "^", "^()", Bitwise, a ^ b)                \
  X(kEqual, "==", "==()", Equality, a == b)             \
  X(kNotEqual, "!=", "!=()", Equality, a != b)          \
  X(kLess, "<", "<()", Order, a < b)                    \
  X(kLessEqual, "<=", "<=()", Order, a <= b)            \
  X(kGreater, ">", ">()", Order, a > b)                 \
  X(kGreaterEqual, ">=", ">=", Order, a >= b)           \
  X(kShiftRight, ">>", ">>()", ShiftRight, 0)           \
  X(kShiftRightLogical, ">>>", ">>>()", ShiftLogical, 0) \
  X(kShiftLeft, "<<", "<<()", ShiftLeft, 0)
// clang-format on

enum UnaryOp : uint32_t {
#define BL_ENUM(e, sym, method, rule) e,
  BL_UNARY_OPERATORS(BL_ENUM)
#undef BL_ENUM
      kUnaryCount
};
enum BinaryOp : uint32_t {
#define BL_ENUM(e, sym, method, rule, expr) e,
  BL_BINARY_OPERATORS(BL_ENUM)
#undef BL_ENUM
      kBinaryCount
};
static_assert(kUnaryCount == 9 && kBinaryCount == 17);

}  // namespace bl::script
