// The regular-expression engine: patterns over bytes compiled into a compact
// byte code and matched greedily, without backtracking into repetitions.
//
// Byte code: each operation starts with its opcode; lengths are 16-bit
// big-endian; a sub-program (the body of a repetition or an alternative)
// ends with a 0 byte.  "^" and "$" compile to operations that match the
// empty string wherever they stand (they do not anchor).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace bl {

// X(constant, opcode, operand bytes after the opcode)
// clang-format off
#define BL_REGEX_OPS(X)                                                     \
  X(kReEnd, 0, 0)           /* end of the (sub-)program: success        */ \
  X(kReBegin, 1, 0)         /* "^" at the very start                    */ \
  X(kReFinish, 2, 0)        /* "$" at the very end                      */ \
  X(kReByte, 3, 1)          /* that byte                                */ \
  X(kReFoldByte, 4, 1)      /* upper-case letter, subject folded        */ \
  X(kReSet, 5, 32)          /* 256-bit set, bit n of byte n / 8         */ \
  X(kReAny, 6, 0)           /* any byte                                 */ \
  X(kReDigit, 7, 0)         /* "0".."9"                                 */ \
  X(kReNotDigit, 8, 0)                                                     \
  X(kReSpace, 9, 0)         /* HT LF VT FF CR space                     */ \
  X(kReNotSpace, 10, 0)                                                    \
  X(kReWord, 11, 0)         /* "A".."Z", "a".."z"                       */ \
  X(kReNotWord, 12, 0)                                                     \
  X(kReAlternation, 13, 4)  /* length, link; alternatives follow        */ \
  X(kReOptional, 14, 2)     /* length; body                             */ \
  X(kReStar, 15, 2)         /* length; body                             */ \
  X(kRePlus, 16, 2)         /* length; body                             */ \
  X(kReCounted, 17, 4)      /* length, min, max (255: unbounded); body  */
// clang-format on

enum RegexOp : uint8_t {
#define BL_REGEX_ENUM(name, code, operands) name = code,
  BL_REGEX_OPS(BL_REGEX_ENUM)
#undef BL_REGEX_ENUM
};

class RegexProgram {
 public:
  static constexpr size_t kMaxCode = 65535;
  static constexpr uint8_t kUnbounded = 255;

  // A program whose match attempts never look at more than
  // max_match_length bytes.
  explicit RegexProgram(uint32_t max_match_length);

  // Compiles the pattern (any bytes, zeros included); raises the compile
  // messages through bl::Raise.
  void Compile(const void* pattern, size_t length, bool case_sensitive);

  // The position of the first match in the subject, scanning start
  // positions forward, and its length; -1 when there is none.
  int64_t Search(const void* subject, size_t length, size_t* match_length) const;

  // The length of a match starting at subject[0] looking at no more than
  // length bytes (and the window), or -1.
  int64_t MatchAt(const uint8_t* subject, size_t length) const;

  // Makes every match attempt use the remembering mode that pathological
  // patterns switch to, so that tests can compare the two modes.
  static void ForceRememberingForTests(bool on);
  // Turns the vector prefilter of Search off (tests compare both roads).
  static void DisablePrefilterForTests(bool off);
  // The offsets that the prefilter tests (tests).
  uint32_t prefilter_offsets() const { return prefilter_.count; }

  const std::vector<uint8_t>& code() const { return code_; }
  uint32_t max_match_length() const { return max_match_length_; }
  uint32_t header() const { return header_; }

  // Bytes that every match must have at two offsets from its start, as
  // nibble tables: byte b fits when low[b & 15] & high[b >> 4] is not 0.
  // The search tests them for 32 start positions at once and tries a
  // match only where both fit.
  struct Prefilter {
    uint32_t count = 0;  // 0: no prefilter; else 1 or 2 offsets
    uint32_t offset[2] = {};
    alignas(16) uint8_t low[2][16] = {};
    alignas(16) uint8_t high[2][16] = {};
  };

 private:
  class Compiler;

  void BuildPrefilter();

  uint32_t header_ = 1;
  std::vector<uint8_t> code_;
  uint32_t max_match_length_;
  size_t first_op_ = 0;  // the operation that the first byte of a match must fit
  Prefilter prefilter_;
};

}  // namespace bl
