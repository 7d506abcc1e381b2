// The instruction set: one row per opcode, X(code, name, length in bytes,
// operand layout, pops, fall, jump).  The dispatch table of the machine, the
// length table, the validator (with its stack-depth check), the assembler and
// the disassembler are all generated from this list.
//
// An instruction is a run of 32-bit little-endian words.  Word 0: byte 0 the
// opcode, byte 1 the small operand b1, bytes 2..3 the source line (not read
// by the machine).  Words 1..3 are w1, w2, w3; a word that holds two 16-bit
// operands has the low half first (h4 / h8) and the high half second
// (h6 / h10), both signed.
//
// Operand layout letters, in operand order:
//   b1 forms (no word):  b number, y value type of the immediate that follows,
//                        t storage type, a attribute number
//   whole words:         T jump target (word index), C constant/global cell,
//                        L local displacement (signed bytes below the frame
//                        pointer), U unary table, B binary table, S switch
//                        table, P proc descriptor, N name, K handle class,
//                        D struct declaration, I immediate payload, W number
//   half words:          l local displacement, v static levels, c argument
//                        count, n name, i built-in index, h number
//   records:             R node declaration record (rest of the instruction),
//                        s the node instruction also pops a stack operand
//
// Stack effect, in cells of the value stack (depth 0 is the frame's floor,
// just below its locals, where every proc body starts):
//   pops   the cells the instruction takes from the top, on every way out;
//          the depth must be at least this before it runs.
//   fall   the cells it leaves there when it goes on to the next instruction,
//          "-" when it never does (jumps, returns, HALT, RERAISE), "?" when
//          it goes on at a place only the machine knows (RESUME_*: the depth
//          there is unknown to the validator).
//   jump   the cells it leaves when it goes to one of its targets (T
//          operands, the switch table's targets, TRY's handler), "=" when
//          that is the same as fall (and in every row without targets), "-"
//          when it has no target at all.
// A count is a digit, or digits and operand letters joined by "+" ("c+1"):
//   c   the argument count half word (calls leave their arguments on the
//       stack: CALL pops c and pushes the same c cells back, the caller drops
//       them with DROP_N after the call)
//   b   the b1 value (dimension counts of the multi-array instructions)
//   f   1 when b1 is not 0 (CALL_BUILTIN: the built-in index on the top)
//   d   DROP_N's byte count in cells (its W word / 8)
//   w   WRITE's value count: b1, or 1 when b1 is 0
// A row whose layout has s pops 1 (the stack operand); the list below is
// checked for that and for well-formed columns when it compiles.
//
// To fill the columns for a new opcode, read its handler: NEED(n) and the
// vsp moves on each way out give pops and what is left; a handler that
// takes one cell and writes its result in place pops 1 and leaves 1, one
// that only touches locals, globals or R is "0", "0", "=".  A conditional
// jump whose two ways leave different counts (the KEEP forms) gives both; a
// count read from an operand uses its letter (for a new letter: a row of
// kStackOperandLetters, its value in CountAt of unit.cpp and a line above).
// Use "?" only where the depth afterwards truly cannot be known from the
// instruction.  The runtime tests run every instruction (the table of
// opcodes_test.cpp: give the new opcode a row there) and the script corpus
// with the depth checked before every step, so a wrong column shows there.
#pragma once

#include <cstdint>
#include <string_view>

// clang-format off
#define BL_OPCODES(X) \
  X(0x00, HALT,                    4,  "",    "0",   "-",   "-") \
  X(0x01, CALL_BUILTIN,            8,  "bic", "c+f", "c",   "=") \
  X(0x02, NEW_STRUCT_R,            16, "DWW", "0",   "0",   "=") \
  X(0x03, INIT_STRUCT,             12, "DW",  "2",   "1",   "=") \
  X(0x04, NEW_OBJECT_R,            8,  "K",   "1",   "0",   "=") \
  X(0x05, NEW_OBJECT,              8,  "K",   "1",   "1",   "=") \
  X(0x06, INIT_OBJECT,             4,  "",    "3",   "1",   "=") \
  X(0x07, SET_FIRST_FIELD,         4,  "",    "2",   "1",   "=") \
  X(0x08, NEW_ARRAY,               4,  "",    "1",   "1",   "=") \
  X(0x09, NEW_ARRAY_INIT,          4,  "",    "2",   "1",   "=") \
  X(0x0a, NEW_TABLE_R,             12, "WW",  "0",   "0",   "=") \
  X(0x0b, INIT_TABLE,              8,  "W",   "2",   "1",   "=") \
  X(0x0c, NEW_MULTI_ARRAY,         4,  "b",   "b",   "1",   "=") \
  X(0x0d, NEW_MULTI_ARRAY_INIT,    4,  "b",   "b+1", "1",   "=") \
  X(0x0e, PUSH_CLONE,              8,  "C",   "0",   "1",   "=") \
  X(0x0f, CLONE_TOP,               4,  "",    "1",   "1",   "=") \
  X(0x10, SEAL_TOP,                4,  "",    "1",   "1",   "=") \
  X(0x11, STORE_LOCAL_IMM,         12, "LyI", "0",   "0",   "=") \
  X(0x12, MOVE_LOCAL,              8,  "ll",  "0",   "0",   "=") \
  X(0x13, STORE_LOCAL_CONST,       12, "LC",  "0",   "0",   "=") \
  X(0x14, STORE_LOCAL_R,           8,  "L",   "0",   "0",   "=") \
  X(0x15, PUSH_NULL,               4,  "",    "0",   "1",   "=") \
  X(0x16, PUSH_IMM,                8,  "yI",  "0",   "1",   "=") \
  X(0x17, PUSH_LOCAL,              8,  "L",   "0",   "1",   "=") \
  X(0x18, PUSH_CONST,              8,  "C",   "0",   "1",   "=") \
  X(0x19, PUSH_R,                  4,  "",    "0",   "1",   "=") \
  X(0x1a, PUSH_OUTER,              8,  "L",   "0",   "1",   "=") \
  X(0x1b, PUSH_UP,                 8,  "lv",  "0",   "1",   "=") \
  X(0x1c, PUSH_ROOT_NODE,          4,  "",    "0",   "1",   "=") \
  X(0x1d, PUSH_PROPERTIES_NODE,    4,  "",    "0",   "1",   "=") \
  X(0x1e, POP_GLOBAL,              8,  "C",   "1",   "0",   "=") \
  X(0x1f, POP_LOCAL,               8,  "L",   "1",   "0",   "=") \
  X(0x20, POP,                     4,  "",    "1",   "0",   "=") \
  X(0x21, POP_R,                   4,  "",    "1",   "0",   "=") \
  X(0x22, DROP_N,                  8,  "W",   "d",   "0",   "=") \
  X(0x23, POP_OUTER,               8,  "L",   "1",   "0",   "=") \
  X(0x24, POP_UP,                  8,  "lv",  "1",   "0",   "=") \
  X(0x25, STORE_GLOBAL,            8,  "C",   "1",   "1",   "=") \
  X(0x26, STORE_LOCAL,             8,  "L",   "1",   "1",   "=") \
  X(0x27, STORE_OUTER,             8,  "L",   "1",   "1",   "=") \
  X(0x28, STORE_UP,                8,  "lv",  "1",   "1",   "=") \
  X(0x29, UNARY,                   8,  "U",   "1",   "1",   "=") \
  X(0x2a, BINARY,                  8,  "B",   "2",   "1",   "=") \
  X(0x2b, BINARY_IMM,              12, "ByI", "1",   "1",   "=") \
  X(0x2c, BINARY_R,                8,  "B",   "1",   "1",   "=") \
  X(0x2d, BINARY_CONST,            12, "BC",  "1",   "1",   "=") \
  X(0x2e, BINARY_LOCAL,            12, "BL",  "1",   "1",   "=") \
  X(0x2f, BAD_2F,                  4,  "",    "0",   "-",   "-") \
  X(0x30, OPASSIGN_GLOBAL,         12, "BC",  "1",   "0",   "=") \
  X(0x31, OPASSIGN_LOCAL,          12, "BL",  "1",   "0",   "=") \
  X(0x32, OPASSIGN_OUTER,          12, "BL",  "1",   "0",   "=") \
  X(0x33, OPASSIGN_UP,             12, "Blv", "1",   "0",   "=") \
  X(0x34, OPASSIGN_GLOBAL_K,       12, "BC",  "1",   "1",   "=") \
  X(0x35, OPASSIGN_LOCAL_K,        12, "BL",  "1",   "1",   "=") \
  X(0x36, OPASSIGN_OUTER_K,        12, "BL",  "1",   "1",   "=") \
  X(0x37, OPASSIGN_UP_K,           12, "Blv", "1",   "1",   "=") \
  X(0x38, INC_GLOBAL,              8,  "C",   "0",   "0",   "=") \
  X(0x39, DEC_GLOBAL,              8,  "C",   "0",   "0",   "=") \
  X(0x3a, INC_LOCAL,               8,  "L",   "0",   "0",   "=") \
  X(0x3b, DEC_LOCAL,               8,  "L",   "0",   "0",   "=") \
  X(0x3c, INC_OUTER,               8,  "L",   "0",   "0",   "=") \
  X(0x3d, DEC_OUTER,               8,  "L",   "0",   "0",   "=") \
  X(0x3e, INC_UP,                  8,  "lv",  "0",   "0",   "=") \
  X(0x3f, DEC_UP,                  8,  "lv",  "0",   "0",   "=") \
  X(0x40, JUMP_TRUE_KEEP,          8,  "T",   "1",   "0",   "1") \
  X(0x41, JUMP_FALSE_KEEP,         8,  "T",   "1",   "0",   "1") \
  X(0x42, CMP_JUMP_TRUE_KEEP,      12, "TB",  "2",   "0",   "1") \
  X(0x43, CMP_JUMP_FALSE_KEEP,     12, "TB",  "2",   "0",   "1") \
  X(0x44, JUMP_TRUE,               8,  "T",   "1",   "0",   "=") \
  X(0x45, JUMP_FALSE,              8,  "T",   "1",   "0",   "=") \
  X(0x46, JUMP_TRUE_KEEP2,         8,  "T",   "1",   "0",   "1") \
  X(0x47, CMP_JUMP_TRUE,           12, "TB",  "2",   "0",   "=") \
  X(0x48, CMP_JUMP_FALSE,          12, "TB",  "2",   "0",   "=") \
  X(0x49, BRANCH,                  12, "TT",  "1",   "-",   "0") \
  X(0x4a, JUMP,                    8,  "T",   "0",   "-",   "0") \
  X(0x4b, CMP_BRANCH,              16, "TTB", "2",   "-",   "0") \
  X(0x4c, SWITCH,                  8,  "S",   "1",   "-",   "0") \
  X(0x4d, COUNT_ENTER,             8,  "T",   "1",   "1",   "0") \
  X(0x4e, COUNT_DOWN,              8,  "T",   "1",   "0",   "1") \
  X(0x4f, COUNT_ENTER2,            12, "LT",  "1",   "1",   "0") \
  X(0x50, FOR_STEP,                12, "LT",  "1",   "0",   "1") \
  X(0x51, FOREACH_BEGIN,           12, "LT",  "1",   "1",   "0") \
  X(0x52, FOREACH_NEXT,            12, "LT",  "1",   "0",   "1") \
  X(0x53, FOREACH_PAIR_BEGIN,      12, "llT", "1",   "1",   "0") \
  X(0x54, FOREACH_PAIR_NEXT,       12, "llT", "1",   "0",   "1") \
  X(0x55, DEC_POSITIVE,            4,  "",    "1",   "1",   "=") \
  X(0x56, PUSH_PROC,               8,  "bP",  "0",   "1",   "=") \
  X(0x57, PACK_ARGS,               8,  "W",   "0",   "1",   "=") \
  X(0x58, REGISTER_METHOD,         4,  "",    "1",   "0",   "=") \
  X(0x59, CALL_VALUE,              8,  "hc",  "c+1", "c+1", "=") \
  X(0x5a, CALL,                    12, "hcP", "c",   "c",   "=") \
  X(0x5b, CALL_METHOD,             8,  "nc",  "c+1", "c+1", "=") \
  X(0x5c, RETURN,                  4,  "",    "0",   "-",   "-") \
  X(0x5d, RETURN_VALUE,            4,  "",    "1",   "-",   "-") \
  X(0x5e, RESUME_GET,              4,  "",    "0",   "?",   "-") \
  X(0x5f, RESUME_CAST,             4,  "",    "0",   "?",   "-") \
  X(0x60, RESUME_OPASSIGN,         4,  "",    "0",   "?",   "-") \
  X(0x61, RESUME_SET,              4,  "",    "0",   "?",   "-") \
  X(0x62, RESUME_CALL,             4,  "",    "0",   "?",   "-") \
  X(0x63, RESUME_OPASSIGN_KEEP,    4,  "",    "0",   "?",   "-") \
  X(0x64, TRY,                     8,  "T",   "0",   "1",   "=") \
  X(0x65, END_TRY,                 4,  "",    "0",   "0",   "=") \
  X(0x66, END_TRY_POP,             4,  "",    "1",   "0",   "=") \
  X(0x67, RERAISE,                 4,  "",    "0",   "-",   "-") \
  X(0x68, READ_BYTE,               4,  "b",   "0",   "1",   "=") \
  X(0x69, READ_BYTE_AT,            4,  "b",   "1",   "1",   "=") \
  X(0x6a, READ_SBYTE,              4,  "b",   "0",   "1",   "=") \
  X(0x6b, READ_SBYTE_AT,           4,  "b",   "1",   "1",   "=") \
  X(0x6c, READ_SHORT,              4,  "b",   "0",   "1",   "=") \
  X(0x6d, READ_SHORT_AT,           4,  "b",   "1",   "1",   "=") \
  X(0x6e, READ_USHORT,             4,  "b",   "0",   "1",   "=") \
  X(0x6f, READ_USHORT_AT,          4,  "b",   "1",   "1",   "=") \
  X(0x70, READ_TRIPLE,             4,  "b",   "0",   "1",   "=") \
  X(0x71, READ_TRIPLE_AT,          4,  "b",   "1",   "1",   "=") \
  X(0x72, READ_STRIPLE,            4,  "b",   "0",   "1",   "=") \
  X(0x73, READ_STRIPLE_AT,         4,  "b",   "1",   "1",   "=") \
  X(0x74, READ_INT,                4,  "b",   "0",   "1",   "=") \
  X(0x75, READ_INT_AT,             4,  "b",   "1",   "1",   "=") \
  X(0x76, READ_UINT,               4,  "b",   "0",   "1",   "=") \
  X(0x77, READ_UINT_AT,            4,  "b",   "1",   "1",   "=") \
  X(0x78, READ_LONG,               4,  "b",   "0",   "1",   "=") \
  X(0x79, READ_LONG_AT,            4,  "b",   "1",   "1",   "=") \
  X(0x7a, READ_ULONG,              4,  "b",   "0",   "1",   "=") \
  X(0x7b, READ_ULONG_AT,           4,  "b",   "1",   "1",   "=") \
  X(0x7c, READ_FLOAT,              4,  "b",   "0",   "1",   "=") \
  X(0x7d, READ_FLOAT_AT,           4,  "b",   "1",   "1",   "=") \
  X(0x7e, READ_DOUBLE,             4,  "b",   "0",   "1",   "=") \
  X(0x7f, READ_DOUBLE_AT,          4,  "b",   "1",   "1",   "=") \
  X(0x80, READ_BITS,               4,  "b",   "1",   "1",   "=") \
  X(0x81, READ_BITS_AT,            4,  "b",   "2",   "1",   "=") \
  X(0x82, READ_SBITS,              4,  "b",   "1",   "1",   "=") \
  X(0x83, READ_SBITS_AT,           4,  "b",   "2",   "1",   "=") \
  X(0x84, READ_HEX,                4,  "b",   "1",   "1",   "=") \
  X(0x85, READ_HEX_AT,             4,  "b",   "2",   "1",   "=") \
  X(0x86, MAKE_HEX,                4,  "",    "1",   "1",   "=") \
  X(0x87, FILE_READ_AT,            4,  "t",   "2",   "1",   "=") \
  X(0x88, FILE_READ,               4,  "t",   "1",   "1",   "=") \
  X(0x89, FILE_STORE_AT,           4,  "t",   "3",   "0",   "=") \
  X(0x8a, FILE_STORE,              4,  "t",   "2",   "0",   "=") \
  X(0x8b, FILE_STORE_AT_K,         4,  "t",   "3",   "1",   "=") \
  X(0x8c, FILE_STORE_K,            4,  "t",   "2",   "1",   "=") \
  X(0x8d, FILE_OPASSIGN_AT,        8,  "tB",  "3",   "0",   "=") \
  X(0x8e, FILE_OPASSIGN,           8,  "tB",  "2",   "0",   "=") \
  X(0x8f, FILE_OPASSIGN_AT_K,      8,  "tB",  "3",   "1",   "=") \
  X(0x90, FILE_OPASSIGN_K,         8,  "tB",  "2",   "1",   "=") \
  X(0x91, FILE_UPDATE_AT,          4,  "t",   "3",   "0",   "=") \
  X(0x92, FILE_UPDATE,             4,  "t",   "2",   "0",   "=") \
  X(0x93, FILE_UPDATE_AT_K,        4,  "t",   "3",   "1",   "=") \
  X(0x94, FILE_UPDATE_K,           4,  "t",   "2",   "1",   "=") \
  X(0x95, WRITE,                   12, "bWW", "w",   "0",   "=") \
  X(0x96, NODE_STRUCT,             40, "R",   "0",   "0",   "=") \
  X(0x97, NODE_STRUCT_SIZED,       40, "Rs",  "1",   "0",   "=") \
  X(0x98, NODE_ARRAY,              40, "Rs",  "1",   "0",   "=") \
  X(0x99, NODE_HEX,                40, "R",   "0",   "0",   "=") \
  X(0x9a, NODE_HEX_SIZED,          40, "Rs",  "1",   "0",   "=") \
  X(0x9b, NODE_8,                  40, "R",   "0",   "0",   "=") \
  X(0x9c, NODE_16,                 40, "R",   "0",   "0",   "=") \
  X(0x9d, NODE_24,                 40, "R",   "0",   "0",   "=") \
  X(0x9e, NODE_32,                 40, "R",   "0",   "0",   "=") \
  X(0x9f, NODE_64,                 40, "R",   "0",   "0",   "=") \
  X(0xa0, NODE_FLOAT,              40, "R",   "0",   "0",   "=") \
  X(0xa1, NODE_DOUBLE,             40, "R",   "0",   "0",   "=") \
  X(0xa2, NODE_BITS,               44, "R",   "0",   "0",   "=") \
  X(0xa3, NODE_BITS_SIZED,         44, "Rs",  "1",   "0",   "=") \
  X(0xa4, NODE_BITS_PROC,          48, "R",   "0",   "0",   "=") \
  X(0xa5, NODE_BITSTREAM,          44, "R",   "0",   "0",   "=") \
  X(0xa6, NODE_VSTRUCT,            40, "R",   "0",   "0",   "=") \
  X(0xa7, NODE_PROPERTY,           40, "R",   "0",   "0",   "=") \
  X(0xa8, NODE_PROPERTY_VALUE,     40, "Rs",  "1",   "0",   "=") \
  X(0xa9, NODE_EMPTY,              40, "R",   "0",   "0",   "=") \
  X(0xaa, CLOSE_NODE,              4,  "",    "0",   "0",   "=") \
  X(0xab, CLOSE_NODE_KIND,         4,  "b",   "0",   "0",   "=") \
  X(0xac, LIST_APPEND,             8,  "W",   "1",   "0",   "=") \
  X(0xad, LIST_APPEND2,            8,  "W",   "0",   "0",   "=") \
  X(0xae, DECL_ATTACH,             12, "WW",  "1",   "0",   "=") \
  X(0xaf, DECL_ATTACH2,            12, "WW",  "0",   "0",   "=") \
  X(0xb0, GET_DEFAULT,             4,  "",    "1",   "1",   "=") \
  X(0xb1, SET_DEFAULT,             4,  "",    "2",   "0",   "=") \
  X(0xb2, SET_DEFAULT_K,           4,  "",    "2",   "1",   "=") \
  X(0xb3, INC_DEFAULT,             4,  "",    "1",   "0",   "=") \
  X(0xb4, DEC_DEFAULT,             4,  "",    "1",   "0",   "=") \
  X(0xb5, OPASSIGN_DEFAULT,        8,  "B",   "2",   "0",   "=") \
  X(0xb6, OPASSIGN_DEFAULT_K,      8,  "B",   "2",   "1",   "=") \
  X(0xb7, GET_MEMBER,              12, "NW",  "1",   "1",   "=") \
  X(0xb8, GET_NODE_MEMBER,         12, "NW",  "1",   "1",   "=") \
  X(0xb9, GET_ATTR,                4,  "a",   "1",   "1",   "=") \
  X(0xba, GET_CURRENT_ATTR,        4,  "a",   "0",   "1",   "=") \
  X(0xbb, GET_LAST_NODE,           4,  "",    "0",   "1",   "=") \
  X(0xbc, GET_LAST_NODE_AT,        8,  "W",   "0",   "1",   "=") \
  X(0xbd, GET_ELEMENT,             4,  "",    "2",   "1",   "=") \
  X(0xbe, GET_NODE_ELEMENT,        4,  "",    "2",   "1",   "=") \
  X(0xbf, GET_MULTI_ELEMENT,       4,  "b",   "b+1", "1",   "=") \
  X(0xc0, SET_MULTI_ELEMENT,       4,  "b",   "b+2", "0",   "=") \
  X(0xc1, SET_MULTI_ELEMENT_K,     4,  "b",   "b+2", "1",   "=") \
  X(0xc2, INC_FIELD,               4,  "b",   "1",   "0",   "=") \
  X(0xc3, DEC_FIELD,               4,  "b",   "1",   "0",   "=") \
  X(0xc4, OPASSIGN_FIELD,          8,  "bB",  "2",   "0",   "=") \
  X(0xc5, OPASSIGN_FIELD_K,        8,  "bB",  "2",   "1",   "=") \
  X(0xc6, SET_MEMBER,              12, "NW",  "2",   "0",   "=") \
  X(0xc7, SET_MEMBER_K,            12, "NW",  "2",   "1",   "=") \
  X(0xc8, INC_MEMBER,              12, "NW",  "1",   "0",   "=") \
  X(0xc9, DEC_MEMBER,              12, "NW",  "1",   "0",   "=") \
  X(0xca, OPASSIGN_MEMBER,         16, "NBW", "2",   "0",   "=") \
  X(0xcb, OPASSIGN_MEMBER_K,       16, "NBW", "2",   "1",   "=") \
  X(0xcc, SET_ATTR,                4,  "a",   "2",   "0",   "=") \
  X(0xcd, SET_ATTR_K,              4,  "a",   "2",   "1",   "=") \
  X(0xce, INC_ATTR,                4,  "a",   "1",   "0",   "=") \
  X(0xcf, DEC_ATTR,                4,  "a",   "1",   "0",   "=") \
  X(0xd0, OPASSIGN_ATTR,           8,  "aB",  "2",   "0",   "=") \
  X(0xd1, OPASSIGN_ATTR_K,         8,  "aB",  "2",   "1",   "=") \
  X(0xd2, SET_CURRENT_ATTR,        4,  "a",   "1",   "0",   "=") \
  X(0xd3, SET_CURRENT_ATTR_K,      4,  "a",   "1",   "1",   "=") \
  X(0xd4, INC_CURRENT_ATTR,        4,  "a",   "0",   "0",   "=") \
  X(0xd5, DEC_CURRENT_ATTR,        4,  "a",   "0",   "0",   "=") \
  X(0xd6, OPASSIGN_CURRENT_ATTR,   8,  "aB",  "1",   "0",   "=") \
  X(0xd7, OPASSIGN_CURRENT_ATTR_K, 8,  "aB",  "1",   "1",   "=") \
  X(0xd8, SET_ELEMENT,             4,  "",    "3",   "0",   "=") \
  X(0xd9, SET_ELEMENT_K,           4,  "",    "3",   "1",   "=") \
  X(0xda, INC_ELEMENT,             4,  "",    "2",   "0",   "=") \
  X(0xdb, DEC_ELEMENT,             4,  "",    "2",   "0",   "=") \
  X(0xdc, OPASSIGN_ELEMENT,        8,  "B",   "3",   "0",   "=") \
  X(0xdd, OPASSIGN_ELEMENT_K,      8,  "B",   "3",   "1",   "=") \
  X(0xde, SET_VALUE_LIST,          8,  "W",   "1",   "0",   "=") \
  X(0xdf, LIST_APPEND3,            8,  "W",   "0",   "0",   "=") \
  X(0xe0, CAST_TOP,                4,  "t",   "1",   "1",   "=") \
  X(0xe1, JUMP_BIT_CLEAR,          8,  "T",   "0",   "0",   "=") \
  X(0xe2, JUMP_BIT_SET,            8,  "T",   "0",   "0",   "=") \
  X(0xe3, PUSH_MEMBER_VALUE,       12, "LN",  "0",   "1",   "=") \
  X(0xe4, PUSH_ELEMENT_VALUE,      12, "LL",  "0",   "1",   "=") \
  X(0xe5, SET_ELEMENT_LOCALS,      16, "LLL", "0",   "0",   "=") \
  X(0xe6, BINARY_MEMBER_VALUE,     16, "BLN", "1",   "1",   "=") \
  X(0xe7, BINARY_ELEMENT_VALUE,    16, "BLL", "1",   "1",   "=") \
  X(0xe8, BAD_E8,                  4,  "",    "0",   "-",   "-") \
  X(0xe9, BAD_E9,                  4,  "",    "0",   "-",   "-") \
  X(0xea, BAD_EA,                  4,  "",    "0",   "-",   "-") \
  X(0xeb, BAD_EB,                  4,  "",    "0",   "-",   "-") \
  X(0xec, BAD_EC,                  4,  "",    "0",   "-",   "-") \
  X(0xed, BAD_ED,                  4,  "",    "0",   "-",   "-") \
  X(0xee, BAD_EE,                  4,  "",    "0",   "-",   "-") \
  X(0xef, LOCAL_BINARY_IMM,        16, "BLyI", "0",   "1",   "=") \
  X(0xf0, BINARY_IMM_POP_LOCAL,    16, "ByIL", "1",   "0",   "=") \
  X(0xf1, CMP_LOCAL_IMM_JUMP_TRUE, 16, "bTLI", "0",   "0",   "=") \
  X(0xf2, CMP_LOCAL_IMM_JUMP_FALSE, 16, "bTLI", "0",   "0",   "=") \
  X(0xf3, CALL_PUSH,               12, "hcP", "c",   "1",   "=") \
  X(0xf4, CALL_BINARY,             16, "hcPB", "c+1", "1",   "=") \
  X(0xf5, RETURN_LOCAL,            8,  "L",   "0",   "-",   "-")
// clang-format on

namespace bl::script {

enum Opcode : uint8_t {
#define BL_OP_ENUM(code, name, len, layout, pops, fall, jump) OP_##name = code,
  BL_OPCODES(BL_OP_ENUM)
#undef BL_OP_ENUM
};

inline constexpr uint32_t kOpcodeCount = 246;

// A stack count of the list, parsed: a number plus the operand letters it
// names (each at most once; their values are read by the validator).
enum StackOperand : uint8_t {
  kStackArgCount = 1,    // c
  kStackB1 = 2,          // b
  kStackB1Set = 4,       // f
  kStackDropCells = 8,   // d
  kStackWriteCount = 16  // w
};
struct StackOperandLetter {
  char letter;
  StackOperand bit;
};
inline constexpr StackOperandLetter kStackOperandLetters[] = {
    {'c', kStackArgCount},  {'b', kStackB1},         {'f', kStackB1Set},
    {'d', kStackDropCells}, {'w', kStackWriteCount},
};
struct StackCount {
  uint8_t fixed = 0;
  uint8_t operands = 0;  // StackOperand bits
};
enum class StackEdge : uint8_t { kCount, kNone, kUnknown };
struct StackWay {
  StackEdge edge = StackEdge::kNone;
  StackCount pushes;
};
struct StackEffect {
  StackCount pops;
  StackWay fall, jump;
  bool targets = false;  // the layout has T or S operands
  bool well_formed = true;
};

namespace detail {
// Terms are single digits or operand letters joined by '+'.
constexpr bool ParseStackCount(const char* text, StackCount* out) {
  *out = StackCount{};
  for (const char* p = text;; p += 2) {
    if (*p >= '0' && *p <= '9') {
      out->fixed = static_cast<uint8_t>(out->fixed + (*p - '0'));
    } else {
      uint8_t bit = 0;
      for (const StackOperandLetter& l : kStackOperandLetters) {
        if (l.letter == *p) bit = l.bit;
      }
      if (!bit || (out->operands & bit)) return false;
      out->operands |= bit;
    }
    if (!p[1]) return true;
    if (p[1] != '+') return false;
  }
}
constexpr bool ParseStackWay(const char* text, StackWay* out) {
  if (text[0] && !text[1] && (text[0] == '-' || text[0] == '?')) {
    *out = StackWay{text[0] == '-' ? StackEdge::kNone : StackEdge::kUnknown, {}};
    return true;
  }
  out->edge = StackEdge::kCount;
  return ParseStackCount(text, &out->pushes);
}
constexpr bool HasTarget(const char* layout) {
  for (const char* l = layout; *l; ++l) {
    if (*l == 'T' || *l == 'S') return true;
  }
  return false;
}
constexpr StackEffect ParseStackEffect(const char* layout, const char* pops, const char* fall,
                                       const char* jump) {
  StackEffect e;
  bool ok = ParseStackCount(pops, &e.pops) && ParseStackWay(fall, &e.fall);
  const bool same = jump[0] == '=' && !jump[1];
  if (same) {
    e.jump = e.fall;
  } else {
    ok = ok && ParseStackWay(jump, &e.jump);
  }
  // Rows without targets say "=" (or "-"); a row with targets has a jump way.
  e.targets = HasTarget(layout);
  if (e.targets) {
    ok = ok && e.jump.edge != StackEdge::kNone;
  } else {
    ok = ok && (same || e.jump.edge == StackEdge::kNone);
  }
  // A node record with a stack operand pops exactly that one cell.
  if (layout[0] == 'R' && layout[1] == 's') ok = ok && e.pops.fixed == 1 && e.pops.operands == 0;
  e.well_formed = ok;
  return e;
}
}  // namespace detail

struct OpInfo {
  const char* name;
  uint8_t length;      // bytes
  const char* layout;  // operand layout letters (see above)
  StackEffect stack;   // pops, fall and jump (see above)
};

inline constexpr OpInfo kOpInfo[kOpcodeCount] = {
#define BL_OP_INFO(code, name, len, layout, pops, fall, jump) \
  {#name, len, layout, detail::ParseStackEffect(layout, pops, fall, jump)},
    BL_OPCODES(BL_OP_INFO)
#undef BL_OP_INFO
};

// Whether the local operands (L, l) of an opcode name a cell of an outer
// proc's frame (the OUTER forms, through the static links, and the UP forms,
// with a level count) rather than of the running proc's own frame.
constexpr bool LocalsOfOuterFrame(const OpInfo& info) {
  const std::string_view name = info.name;
  return name.find("OUTER") != std::string_view::npos || name.ends_with("_UP") ||
         name.find("_UP_") != std::string_view::npos;
}

namespace detail {
constexpr uint32_t FirstMalformedStackRow() {
  for (uint32_t op = 0; op < kOpcodeCount; ++op) {
    if (!kOpInfo[op].stack.well_formed) return op;
  }
  return kOpcodeCount;
}
}  // namespace detail
static_assert(detail::FirstMalformedStackRow() == kOpcodeCount,
              "an opcode row has malformed stack columns");

// The list is in opcode order and complete.
namespace detail {
constexpr bool OpcodesInOrder() {
  uint32_t expected = 0;
  bool ok = true;
#define BL_OP_CHECK(code, name, len, layout, pops, fall, jump) ok = ok && (code == expected++);
  BL_OPCODES(BL_OP_CHECK)
#undef BL_OP_CHECK
  return ok && expected == kOpcodeCount;
}
}  // namespace detail
static_assert(detail::OpcodesInOrder(), "opcode rows must be in order, 0x00 to 0xf5");

inline constexpr uint32_t kWordOpcode(uint32_t word) {
  return word & 0xFF;
}
inline constexpr uint32_t WordB1(uint32_t word) {
  return (word >> 8) & 0xFF;
}
inline constexpr uint32_t WordLine(uint32_t word) {
  return word >> 16;
}
inline constexpr uint32_t MakeWord0(uint32_t op, uint32_t b1, uint32_t line) {
  return (op & 0xFF) | ((b1 & 0xFF) << 8) | ((line & 0xFFFF) << 16);
}

// Reads the operands of an instruction in layout order: whole words, and
// half words low half first (a whole word after a half word starts at the
// next word).  The validator and the disassembler share it.
class OperandReader {
 public:
  explicit OperandReader(const uint32_t* instruction) : words_(instruction) {}
  uint32_t Word() {
    if (half_) {
      half_ = false;
      ++w_;
    }
    return words_[w_++];
  }
  uint16_t Half() {
    const uint16_t v = static_cast<uint16_t>(half_ ? words_[w_] >> 16 : words_[w_] & 0xFFFF);
    if (half_) ++w_;
    half_ = !half_;
    return v;
  }

 private:
  const uint32_t* words_;
  uint32_t w_ = 1;
  bool half_ = false;
};

// Where an operand letter's value is: in b1 or the record (no word of its
// own), in a half word, or in a whole word.
enum class OperandSize : uint8_t { kNone, kHalf, kWord };
constexpr OperandSize OperandSizeOf(char letter) {
  constexpr std::string_view kNoWord = "bytaRs", kHalfWord = "lvcnih";
  if (kNoWord.find(letter) != std::string_view::npos) return OperandSize::kNone;
  if (kHalfWord.find(letter) != std::string_view::npos) return OperandSize::kHalf;
  return OperandSize::kWord;
}

// b1 bits of the read instructions.
inline constexpr uint32_t kReadExplicitOrder = 0x4;
inline constexpr uint32_t kReadBigEndian = 0x2;
inline constexpr uint32_t kReadAbsolute = 0x8;

}  // namespace bl::script
