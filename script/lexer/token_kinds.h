// The token kinds of the structure-script language: one list gives every
// kind its number (its position), its constant name and its display name.
// The numbers are part of the token-stream form and must never change.
#pragma once

#include <cstdint>

namespace bl {

// X(constant, display name).  Kinds 1 to 59 are the keywords; their display
// name is the keyword itself.
// clang-format off
#define BL_TOKEN_KINDS(X)                \
  X(kEnd, "end of file")        /*   0 */ \
  X(kInit, "init")              /*   1 */ \
  X(kFinal, "final")                      \
  X(kRoot, "root")                        \
  X(kByte, "byte")                        \
  X(kSbyte, "sbyte")                      \
  X(kShort, "short")                      \
  X(kUshort, "ushort")                    \
  X(kTriple, "triple")                    \
  X(kStriple, "striple")                  \
  X(kInt, "int")                /*  10 */ \
  X(kUint, "uint")                        \
  X(kLong, "long")                        \
  X(kUlong, "ulong")                      \
  X(kFloat, "float")                      \
  X(kDouble, "double")                    \
  X(kHex, "hex")                          \
  X(kBits, "bits")                        \
  X(kSbits, "sbits")                      \
  X(kStruct, "struct")                    \
  X(kStream, "stream")          /*  20 */ \
  X(kArray, "array")                      \
  X(kProperty, "property")                \
  X(kTable, "table")                      \
  X(kPrint, "print")                      \
  X(kIf, "if")                            \
  X(kElse, "else")                        \
  X(kDo, "do")                            \
  X(kWhile, "while")                      \
  X(kRepeat, "repeat")                    \
  X(kSwitch, "switch")          /*  30 */ \
  X(kCase, "case")                        \
  X(kDefault, "default")                  \
  X(kFor, "for")                          \
  X(kForeach, "foreach")                  \
  X(kBreak, "break")                      \
  X(kContinue, "continue")                \
  X(kReturn, "return")                    \
  X(kLe, "le")                            \
  X(kBe, "be")                            \
  X(kAbs, "abs")                /*  40 */ \
  X(kTry, "try")                          \
  X(kFinally, "finally")                  \
  X(kExcept, "except")                    \
  X(kImport, "import")                    \
  X(kProc, "proc")                        \
  X(kVar, "var")                          \
  X(kConst, "const")                      \
  X(kEnum, "enum")                        \
  X(kStatic, "static")                    \
  X(kTypedef, "typedef")        /*  50 */ \
  X(kRead, "read")                        \
  X(kWrite, "write")                      \
  X(kNull, "null")                        \
  X(kTrue, "true")                        \
  X(kFalse, "false")                      \
  X(kAnd, "and")                          \
  X(kOr, "or")                            \
  X(kNot, "not")                          \
  X(kIn, "in")                  /*  59 */ \
  X(kEllipsis, "...")           /*  60 */ \
  X(kLBrace, "{")                         \
  X(kRBrace, "}")                         \
  X(kLBracket, "[")                       \
  X(kRBracket, "]")                       \
  X(kLParen, "(")                         \
  X(kRParen, ")")                         \
  X(kColon, ":")                          \
  X(kAt, "@")                             \
  X(kDollar, "$")                         \
  X(kSemicolon, ";")            /*  70 */ \
  X(kComma, ",")                          \
  X(kDot, ".")                            \
  X(kQuestion, "?")                       \
  X(kBang, "!")                           \
  X(kTilde, "~")                          \
  X(kLess, "<")                           \
  X(kGreater, ">")                        \
  X(kPlus, "+")                           \
  X(kMinus, "-")                          \
  X(kStar, "*")                 /*  80 */ \
  X(kSlash, "/")                          \
  X(kPercent, "%")                        \
  X(kPercent2, "%%")                      \
  X(kDollar2, "$$")                       \
  X(kCaret, "^")                          \
  X(kAmp, "&")                            \
  X(kBar, "|")                            \
  X(kEqual, "==")                         \
  X(kNotEqual, "!=")                      \
  X(kLessEqual, "<=")           /*  90 */ \
  X(kGreaterEqual, ">=")                  \
  X(kShiftLeft, "<<")                     \
  X(kShiftRight, ">>")                    \
  X(kShiftRightU, ">>>")                  \
  X(kAndAnd, "&&")                        \
  X(kOrOr, "||")                          \
  X(kPlusAssign, "+=")                    \
  X(kMinusAssign, "-=")                   \
  X(kStarAssign, "*=")                    \
  X(kSlashAssign, "/=")         /* 100 */ \
  X(kPercentAssign, "%=")                 \
  X(kAmpAssign, "&=")                     \
  X(kBarAssign, "|=")                     \
  X(kCaretAssign, "^=")                   \
  X(kShiftLeftAssign, "<<=")              \
  X(kShiftRightAssign, ">>=")             \
  X(kShiftRightUAssign, ">>>=")           \
  X(kAssign, "=")                         \
  X(kIncrement, "++")                     \
  X(kDecrement, "--")           /* 110 */ \
  X(kDotDot, "..")                        \
  X(kIntConst, "int")                     \
  X(kUintConst, "uint")                   \
  X(kLongConst, "long")                   \
  X(kUlongConst, "ulong")                 \
  X(kDoubleConst, "double")               \
  X(kStringConst, "string")               \
  X(kIdentifier, "ID")          /* 118 */
// clang-format on

namespace tok {
// clang-format off
enum TokenKind : int32_t {
#define BL_TOKEN_ENUM(name, text) name,
  BL_TOKEN_KINDS(BL_TOKEN_ENUM)
#undef BL_TOKEN_ENUM
  kKindCount
};
// clang-format on

inline constexpr int32_t kFirstKeyword = kInit;
inline constexpr int32_t kLastKeyword = kIn;
}  // namespace tok

static_assert(tok::kIn == 59 && tok::kDotDot == 111 && tok::kIdentifier == 118);

// The display name of a kind; "???" for a number outside 0 to 118.
const char* TokenKindName(int32_t kind);

// True for the kinds of numeric constants (112 to 116).
constexpr bool IsNumberKind(int32_t kind) {
  return kind >= tok::kIntConst && kind <= tok::kDoubleConst;
}

// Number forms of integer constants, kept so that a value can be shown in
// the form it was written in.
enum NumberForm : uint8_t { kDecimalForm = 0, kHexForm = 1, kBinaryForm = 2, kCharForm = 3 };

}  // namespace bl
