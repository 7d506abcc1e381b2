// One or more rows per instruction: a block built with the assembler and the
// value it returns or the message it raises.  The whole table runs twice,
// the second time with the collector running before every allocation.
#include <gtest/gtest.h>

#include <cstring>
#include <set>

#include "base/error.h"
#include "base/format.h"

#include "harness.h"

namespace bl::script::testing {
namespace {

struct Row {
  const char* covers;  // the instructions the row is about
  const char* program;
  const char* expected;
};

// main(local 8 = 40) calls inner (nested one level), then returns main's local.
#define NESTED(body)                                                  \
  ".proc main locals=1\n STORE_LOCAL_IMM 8 int 40\n CALL 1 0 inner\n" \
  " PUSH_LOCAL 8\n RETURN_VALUE\n.proc inner depth=1 locals=1\n" body "\n RETURN\n"

// main(local 8 = 1) -> mid(local 8 = 20) -> inner: up-level access from inner.
#define TWO_LEVELS(body)                                                          \
  ".proc main locals=1\n STORE_LOCAL_IMM 8 int 1\n CALL 1 0 mid\n PUSH_LOCAL 8\n" \
  " RETURN_VALUE\n.proc mid depth=1 locals=1\n STORE_LOCAL_IMM 8 int 20\n"        \
  " CALL 2 0 inner\n RETURN\n.proc inner depth=2\n" body "\n RETURN\n"

const Row kRows[] = {
    {"HALT", ".proc main\n PUSH_IMM int 1\n POP_R\n HALT", "int 1"},
    {"PUSH_IMM RETURN_VALUE", ".proc main\n PUSH_IMM int 5\n RETURN_VALUE", "int 5"},
    {"PUSH_NULL RETURN", ".proc main\n PUSH_IMM int 5\n POP_R\n PUSH_NULL\n RETURN", "null"},
    {"PUSH_CONST", ".proc main\n PUSH_CONST \"ab\"\n RETURN_VALUE", "string ab"},
    {"STORE_LOCAL_IMM PUSH_LOCAL",
     ".proc main locals=1\n STORE_LOCAL_IMM 8 uint 7\n PUSH_LOCAL 8\n RETURN_VALUE", "uint 7"},
    {"MOVE_LOCAL",
     ".proc main locals=2\n STORE_LOCAL_IMM 8 int 3\n MOVE_LOCAL 16 8\n PUSH_LOCAL 16\n "
     "RETURN_VALUE",
     "int 3"},
    {"STORE_LOCAL_CONST",
     ".proc main locals=1\n STORE_LOCAL_CONST 8 \"x\"\n PUSH_LOCAL 8\n RETURN_VALUE", "string x"},
    {"POP_R STORE_LOCAL_R",
     ".proc main locals=1\n PUSH_IMM int 9\n POP_R\n STORE_LOCAL_R 8\n PUSH_LOCAL 8\n RETURN_VALUE",
     "int 9"},
    {"PUSH_R", ".proc main\n PUSH_IMM int 4\n POP_R\n PUSH_R\n RETURN_VALUE", "int 4"},
    {"POP", ".proc main\n PUSH_IMM int 1\n PUSH_IMM int 2\n POP\n RETURN_VALUE", "int 1"},
    {"DROP_N",
     ".proc main\n PUSH_IMM int 1\n PUSH_IMM int 2\n PUSH_IMM int 3\n DROP_N 16\n RETURN_VALUE",
     "int 1"},
    {"STORE_LOCAL POP_LOCAL",
     ".proc main locals=2\n PUSH_IMM int 6\n STORE_LOCAL 8\n POP_LOCAL 16\n PUSH_LOCAL 8\n"
     " PUSH_LOCAL 16\n BINARY +\n RETURN_VALUE",
     "int 12"},
    {"STORE_GLOBAL POP_GLOBAL",
     ".global g 5\n.proc main\n PUSH_CONST g\n BINARY_IMM + int 1\n STORE_GLOBAL g\n POP_GLOBAL g\n"
     " PUSH_CONST g\n RETURN_VALUE",
     "int 6"},
    {"PUSH_OUTER CALL(nested)", NESTED(" PUSH_OUTER 8\n BINARY_IMM + int 2\n RETURN_VALUE"),
     "int 40"},
    {"STORE_OUTER", NESTED(" PUSH_IMM int 3\n STORE_OUTER 8\n POP"), "int 3"},
    {"POP_OUTER", NESTED(" PUSH_IMM int 4\n POP_OUTER 8"), "int 4"},
    {"INC_OUTER", NESTED(" INC_OUTER 8"), "int 41"},
    {"DEC_OUTER", NESTED(" DEC_OUTER 8"), "int 39"},
    {"OPASSIGN_OUTER", NESTED(" PUSH_IMM int 2\n OPASSIGN_OUTER * 8"), "int 80"},
    {"OPASSIGN_OUTER_K", NESTED(" PUSH_IMM int 2\n OPASSIGN_OUTER_K - 8\n POP_LOCAL 8"), "int 38"},
    {"PUSH_UP", TWO_LEVELS(" PUSH_UP 8 1\n PUSH_UP 8 0\n BINARY +\n POP_UP 8 1"), "int 21"},
    {"STORE_UP", TWO_LEVELS(" PUSH_IMM int 9\n STORE_UP 8 1\n POP"), "int 9"},
    {"INC_UP", TWO_LEVELS(" INC_UP 8 1"), "int 2"},
    {"DEC_UP", TWO_LEVELS(" DEC_UP 8 1"), "int 0"},
    {"OPASSIGN_UP", TWO_LEVELS(" PUSH_IMM int 5\n OPASSIGN_UP + 8 1"), "int 6"},
    {"OPASSIGN_UP_K", TWO_LEVELS(" PUSH_IMM int 5\n OPASSIGN_UP_K << 8 1\n POP"), "int 32"},
    {"UNARY", ".proc main\n PUSH_IMM int 5\n UNARY -\n RETURN_VALUE", "int -5"},
    {"BINARY", ".proc main\n PUSH_IMM int 5\n PUSH_IMM uint 3\n BINARY -\n RETURN_VALUE", "uint 2"},
    {"BINARY_IMM", ".proc main\n PUSH_IMM int 5\n BINARY_IMM * int 3\n RETURN_VALUE", "int 15"},
    {"BINARY_R",
     ".proc main\n PUSH_IMM int 2\n POP_R\n PUSH_IMM int 5\n BINARY_R % \n RETURN_VALUE", "int 1"},
    {"BINARY_CONST", ".proc main\n PUSH_CONST \"a\"\n BINARY_CONST + \"b\"\n RETURN_VALUE",
     "string ab"},
    {"BINARY_LOCAL",
     ".proc main locals=1\n STORE_LOCAL_IMM 8 int 4\n PUSH_IMM int 1\n BINARY_LOCAL << 8\n"
     " RETURN_VALUE",
     "int 16"},
    {"LOCAL_BINARY_IMM",
     ".proc main locals=1\n STORE_LOCAL_IMM 8 int 7\n LOCAL_BINARY_IMM * 8 int 3\n RETURN_VALUE",
     "int 21"},
    {"LOCAL_BINARY_IMM (int wraps)",
     ".proc main locals=1\n STORE_LOCAL_IMM 8 int 2147483647\n LOCAL_BINARY_IMM + 8 int 1\n"
     " RETURN_VALUE",
     "int -2147483648"},
    {"LOCAL_BINARY_IMM (uint local, through the tables)",
     ".proc main locals=1\n STORE_LOCAL_IMM 8 uint 7\n LOCAL_BINARY_IMM - 8 int 9\n RETURN_VALUE",
     "uint 4294967294"},
    {"LOCAL_BINARY_IMM (string local)",
     ".proc main locals=1\n STORE_LOCAL_CONST 8 \"a\"\n LOCAL_BINARY_IMM + 8 int 1\n RETURN_VALUE",
     "string a1"},
    {"LOCAL_BINARY_IMM (division by zero)",
     ".proc main locals=1\n STORE_LOCAL_IMM 8 int 7\n LOCAL_BINARY_IMM / 8 int 0\n RETURN_VALUE",
     "error: Divide by zero"},
    {"LOCAL_BINARY_IMM (then a run of int arithmetic)",
     ".proc main locals=2\n STORE_LOCAL_IMM 8 int 7\n STORE_LOCAL_IMM 16 int 5\n"
     " LOCAL_BINARY_IMM * 8 int 3\n BINARY_LOCAL + 16\n BINARY_IMM_POP_LOCAL % int 4 8\n"
     " PUSH_LOCAL 8\n RETURN_VALUE",
     "int 2"},
    {"BINARY_IMM_POP_LOCAL",
     ".proc main locals=1\n PUSH_IMM int -10\n BINARY_IMM_POP_LOCAL % int 4 8\n PUSH_LOCAL 8\n"
     " RETURN_VALUE",
     "int -2"},
    {"BINARY_IMM_POP_LOCAL (string top)",
     ".proc main locals=1\n PUSH_CONST \"b\"\n BINARY_IMM_POP_LOCAL + int 2 8\n PUSH_LOCAL 8\n"
     " RETURN_VALUE",
     "string b2"},
    {"BINARY_IMM_POP_LOCAL (remainder by zero)",
     ".proc main locals=1\n PUSH_IMM int 3\n BINARY_IMM_POP_LOCAL % int 0 8\n RETURN",
     "error: Divide by zero"},
    {"CMP_LOCAL_IMM_JUMP_TRUE",
     ".proc main locals=1\n STORE_LOCAL_IMM 8 int 0\n loop:\n INC_LOCAL 8\n"
     " CMP_LOCAL_IMM_JUMP_TRUE 10 loop 8 5\n PUSH_LOCAL 8\n RETURN_VALUE",
     "int 5"},
    {"CMP_LOCAL_IMM_JUMP_FALSE (uint local)",
     ".proc main locals=1\n STORE_LOCAL_IMM 8 uint 4294967295\n CMP_LOCAL_IMM_JUMP_FALSE 12 no 8 "
     "1\n"
     " PUSH_IMM int 1\n RETURN_VALUE\n no:\n PUSH_IMM int 0\n RETURN_VALUE",
     "int 1"},
    {"CMP_LOCAL_IMM_JUMP_FALSE (string local)",
     ".proc main locals=1\n STORE_LOCAL_CONST 8 \"x\"\n CMP_LOCAL_IMM_JUMP_FALSE 10 no 8 2\n no:\n"
     " RETURN",
     "error: \"string < int\" is not defined"},
    {"CMP_LOCAL_IMM_JUMP_TRUE (not a comparison)",
     ".proc main locals=1\n CMP_LOCAL_IMM_JUMP_TRUE 0 end 8 2\n end:\n RETURN",
     "error: bad instruction 241"},
    {"0x2f", ".proc main\n 0x2f\n RETURN", "error: bad instruction 47"},
    {"opcode 232", ".proc main\n 0xe8\n RETURN", "error: bad instruction 232"},
    {"opcode 233", ".proc main\n 0xe9\n RETURN", "error: bad instruction 233"},
    {"opcode 234", ".proc main\n 0xea\n RETURN", "error: bad instruction 234"},
    {"opcode 235", ".proc main\n 0xeb\n RETURN", "error: bad instruction 235"},
    {"opcode 236", ".proc main\n 0xec\n RETURN", "error: bad instruction 236"},
    {"opcode 237", ".proc main\n 0xed\n RETURN", "error: bad instruction 237"},
    {"opcode 238", ".proc main\n 0xee\n RETURN", "error: bad instruction 238"},
    {"opcode 255", ".proc main\n 0xff\n RETURN", "error: bad instruction 255"},
    {"OPASSIGN_GLOBAL",
     ".global g 5\n.proc main\n PUSH_IMM int 3\n OPASSIGN_GLOBAL + g\n PUSH_CONST g\n RETURN_VALUE",
     "int 8"},
    {"OPASSIGN_GLOBAL_K",
     ".global g 5\n.proc main\n PUSH_IMM int 3\n OPASSIGN_GLOBAL_K - g\n RETURN_VALUE", "int 2"},
    {"OPASSIGN_LOCAL",
     ".proc main locals=1\n STORE_LOCAL_IMM 8 int 5\n PUSH_IMM int 3\n OPASSIGN_LOCAL ^ 8\n"
     " PUSH_LOCAL 8\n RETURN_VALUE",
     "int 6"},
    {"OPASSIGN_LOCAL_K",
     ".proc main locals=1\n STORE_LOCAL_IMM 8 int 5\n PUSH_IMM int 3\n OPASSIGN_LOCAL_K & 8\n"
     " RETURN_VALUE",
     "int 1"},
    {"OPASSIGN_LOCAL (failure leaves it)",
     ".proc main locals=1\n STORE_LOCAL_IMM 8 int 5\n TRY h\n PUSH_IMM int 0\n"
     " OPASSIGN_LOCAL / 8\n h:\n PUSH_LOCAL 8\n RETURN_VALUE",
     "int 5"},
    {"INC_GLOBAL DEC_GLOBAL",
     ".global g 5\n.proc main\n INC_GLOBAL g\n INC_GLOBAL g\n DEC_GLOBAL g\n PUSH_CONST g\n"
     " RETURN_VALUE",
     "int 6"},
    {"INC_LOCAL DEC_LOCAL",
     ".proc main locals=1\n STORE_LOCAL_IMM 8 uint 0\n DEC_LOCAL 8\n DEC_LOCAL 8\n INC_LOCAL 8\n"
     " PUSH_LOCAL 8\n RETURN_VALUE",
     "uint 4294967295"},
    {"JUMP_TRUE_KEEP",
     ".proc main\n PUSH_IMM boolean 1\n JUMP_TRUE_KEEP l\n PUSH_IMM int 1\n RETURN_VALUE\n l:\n"
     " RETURN_VALUE",
     "boolean true"},
    {"JUMP_TRUE_KEEP (false pops)",
     ".proc main\n PUSH_IMM int 9\n PUSH_IMM int 0\n JUMP_TRUE_KEEP l\n RETURN_VALUE\n l:\n"
     " PUSH_NULL\n RETURN_VALUE",
     "int 9"},
    {"JUMP_FALSE_KEEP",
     ".proc main\n PUSH_NULL\n JUMP_FALSE_KEEP l\n PUSH_IMM int 1\n RETURN_VALUE\n l:\n"
     " PUSH_IMM int 2\n RETURN_VALUE",
     "int 2"},
    {"JUMP_TRUE_KEEP2",
     ".proc main\n PUSH_CONST \"\"\n JUMP_TRUE_KEEP2 l\n PUSH_IMM int 1\n RETURN_VALUE\n l:\n"
     " RETURN_VALUE",
     "string "},
    {"CMP_JUMP_TRUE_KEEP",
     ".proc main\n PUSH_IMM int 1\n PUSH_IMM int 2\n CMP_JUMP_TRUE_KEEP l <\n PUSH_NULL\n"
     " RETURN_VALUE\n l:\n RETURN_VALUE",
     "boolean true"},
    {"CMP_JUMP_FALSE_KEEP",
     ".proc main\n PUSH_IMM int 7\n PUSH_IMM int 1\n PUSH_IMM int 2\n CMP_JUMP_FALSE_KEEP l <\n"
     " RETURN_VALUE\n l:\n PUSH_NULL\n RETURN_VALUE",
     "int 7"},
    {"JUMP_TRUE",
     ".proc main\n PUSH_IMM int 3\n JUMP_TRUE l\n PUSH_IMM int 1\n RETURN_VALUE\n l:\n"
     " PUSH_IMM int 2\n RETURN_VALUE",
     "int 2"},
    {"JUMP_FALSE",
     ".proc main\n PUSH_CONST 0.0\n JUMP_FALSE l\n PUSH_IMM int 1\n RETURN_VALUE\n l:\n"
     " PUSH_IMM int 2\n RETURN_VALUE",
     "int 2"},
    {"CMP_JUMP_TRUE",
     ".proc main\n PUSH_CONST \"a\"\n PUSH_CONST \"a\"\n CMP_JUMP_TRUE l ==\n PUSH_IMM int 1\n"
     " RETURN_VALUE\n l:\n PUSH_IMM int 2\n RETURN_VALUE",
     "int 2"},
    {"CMP_JUMP_FALSE",
     ".proc main\n PUSH_IMM int 1\n PUSH_IMM int 2\n CMP_JUMP_FALSE l >\n PUSH_IMM int 1\n"
     " RETURN_VALUE\n l:\n PUSH_IMM int 2\n RETURN_VALUE",
     "int 2"},
    {"BRANCH",
     ".proc main\n PUSH_IMM int 0\n BRANCH t f\n t:\n PUSH_IMM int 1\n RETURN_VALUE\n f:\n"
     " PUSH_IMM int 2\n RETURN_VALUE",
     "int 2"},
    {"JUMP",
     ".proc main\n JUMP l\n PUSH_IMM int 1\n RETURN_VALUE\n l:\n PUSH_IMM int 2\n RETURN_VALUE",
     "int 2"},
    {"CMP_BRANCH",
     ".proc main\n PUSH_IMM int 2\n PUSH_IMM int 2\n CMP_BRANCH t f <=\n t:\n PUSH_IMM int 1\n"
     " RETURN_VALUE\n f:\n PUSH_IMM int 2\n RETURN_VALUE",
     "int 1"},
    {"COUNT_ENTER COUNT_DOWN",
     ".proc main locals=1\n STORE_LOCAL_IMM 8 int 0\n PUSH_IMM int 5\n COUNT_ENTER done\n body:\n"
     " INC_LOCAL 8\n COUNT_DOWN body\n done:\n PUSH_LOCAL 8\n RETURN_VALUE",
     "int 5"},
    {"COUNT_ENTER (zero)",
     ".proc main locals=1\n STORE_LOCAL_IMM 8 int 0\n PUSH_IMM int 0\n COUNT_ENTER done\n body:\n"
     " INC_LOCAL 8\n COUNT_DOWN body\n done:\n PUSH_LOCAL 8\n RETURN_VALUE",
     "int 0"},
    {"COUNT_ENTER (long)",
     ".proc main\n PUSH_CONST 3000000000L\n COUNT_ENTER done\n POP\n done:\n RETURN",
     "error: value 3000000000 is too large for 'foreach'"},
    {"COUNT_ENTER (string)",
     ".proc main\n PUSH_CONST \"3\"\n COUNT_ENTER done\n POP\n done:\n RETURN",
     "error: 'int' type needed, got 'string'"},
    {"COUNT_ENTER2",
     ".proc main locals=2\n STORE_LOCAL_IMM 8 int 0\n PUSH_CONST 4L\n COUNT_ENTER2 16 done\n "
     "body:\n"
     " INC_LOCAL 16\n PUSH_LOCAL 16\n OPASSIGN_LOCAL + 8\n COUNT_DOWN body\n done:\n PUSH_LOCAL 8\n"
     " RETURN_VALUE",
     "int 10"},
    {"FOR_STEP",
     ".proc main locals=2\n STORE_LOCAL_IMM 16 int 0\n PUSH_IMM int 10\n STORE_LOCAL_IMM 8 int 0\n"
     " body:\n PUSH_LOCAL 8\n OPASSIGN_LOCAL + 16\n FOR_STEP 8 body\n PUSH_LOCAL 16\n RETURN_VALUE",
     "int 45"},
    {"FOREACH_BEGIN FOREACH_NEXT",
     ".proc main locals=2\n STORE_LOCAL_IMM 16 int 0\n PUSH_CONST \"abc\"\n FOREACH_BEGIN 8 done\n"
     " body:\n PUSH_LOCAL 8\n OPASSIGN_LOCAL + 16\n FOREACH_NEXT 8 body\n done:\n PUSH_LOCAL 16\n"
     " RETURN_VALUE",
     "uint 294"},
    {"FOREACH_BEGIN (empty)",
     ".proc main locals=1\n PUSH_CONST \"\"\n FOREACH_BEGIN 8 done\n PUSH_IMM int 1\n "
     "RETURN_VALUE\n"
     " done:\n PUSH_IMM int 2\n RETURN_VALUE",
     "int 2"},
    {"FOREACH_BEGIN (not iterable)",
     ".proc main locals=1\n PUSH_IMM int 3\n FOREACH_BEGIN 8 d\n POP\n d:\n RETURN",
     "error: Cannot iterate 'int'"},
    {"FOREACH_PAIR_BEGIN FOREACH_PAIR_NEXT",
     ".proc main locals=3\n STORE_LOCAL_IMM 24 int 0\n PUSH_CONST \"a,b,c\"\n PUSH_CONST \",\"\n"
     " CALL_METHOD split 1\n DROP_N 16\n PUSH_R\n FOREACH_PAIR_BEGIN 8 16 done\n body:\n"
     " PUSH_LOCAL 8\n OPASSIGN_LOCAL + 24\n FOREACH_PAIR_NEXT 8 16 body\n done:\n PUSH_LOCAL 24\n"
     " PUSH_LOCAL 16\n BINARY +\n RETURN_VALUE",
     "string 3c"},
    {"DEC_POSITIVE", ".proc main\n PUSH_IMM int 3\n DEC_POSITIVE\n RETURN_VALUE", "int 2"},
    {"DEC_POSITIVE (zero)", ".proc main\n PUSH_IMM int 0\n DEC_POSITIVE\n RETURN_VALUE", "error: "},
    {"PUSH_PROC CALL_VALUE",
     ".proc main\n PUSH_PROC 0 add\n PUSH_IMM int 2\n PUSH_IMM int 3\n CALL_VALUE 0 2\n DROP_N 24\n"
     " PUSH_R\n RETURN_VALUE\n.proc add params=2\n PUSH_LOCAL -32\n PUSH_LOCAL -24\n BINARY -\n"
     " RETURN_VALUE",
     "int -1"},
    {"PUSH_PROC (closure over the enclosing frame)",
     ".proc main locals=1\n STORE_LOCAL_IMM 8 int 5\n PUSH_PROC 0 inner\n CALL_VALUE 0 0\n POP\n"
     " PUSH_R\n RETURN_VALUE\n.proc inner depth=1\n PUSH_OUTER 8\n BINARY_IMM * int 3\n"
     " RETURN_VALUE",
     "int 15"},
    {"PUSH_PROC (b1 levels up)",
     ".proc main locals=1\n STORE_LOCAL_IMM 8 int 7\n CALL 1 0 mid\n PUSH_R\n RETURN_VALUE\n"
     ".proc mid depth=1\n PUSH_PROC 1 sibling\n CALL_VALUE 0 0\n POP\n PUSH_R\n RETURN_VALUE\n"
     ".proc sibling depth=1\n PUSH_OUTER 8\n RETURN_VALUE",
     "int 7"},
    {"CALL_VALUE (not a proc)", ".proc main\n PUSH_IMM int 2\n CALL_VALUE 0 0\n RETURN",
     "error: 'proc' type needed, got 'int'"},
    {"CALL_VALUE (count)",
     ".proc main\n PUSH_PROC 0 add\n PUSH_IMM int 2\n CALL_VALUE 0 1\n RETURN\n.proc add params=2\n"
     " RETURN",
     "error: proc 'add', parameters not match, provided: 1, needed: 2"},
    {"PACK_ARGS (variadic, more arguments)",
     ".proc main\n PUSH_PROC 0 v\n PUSH_IMM int 10\n PUSH_IMM int 1\n PUSH_IMM int 2\n"
     " CALL_VALUE 0 3\n DROP_N 32\n PUSH_R\n RETURN_VALUE\n.proc v params=1 variadic locals=1\n"
     " PACK_ARGS 1\n POP_LOCAL 8\n PUSH_LOCAL -24\n PUSH_LOCAL 8\n GET_ATTR size\n BINARY +\n"
     " RETURN_VALUE",
     "int 12"},
    {"PACK_ARGS (fewer arguments)",
     ".proc main\n PUSH_PROC 0 v\n CALL_VALUE 0 0\n RETURN\n.proc v params=1 variadic\n RETURN",
     "error: proc 'v', parameters not match, provided: 0, needed: 1"},
    {"REGISTER_METHOD CALL_METHOD",
     ".proc main\n PUSH_PROC 0 twice\n REGISTER_METHOD\n PUSH_IMM int 5\n CALL_METHOD twice 0\n"
     " POP\n PUSH_R\n RETURN_VALUE\n.proc twice params=1\n PUSH_LOCAL -24\n BINARY_IMM * int 2\n"
     " RETURN_VALUE",
     "int 10"},
    {"REGISTER_METHOD (not a proc)", ".proc main\n PUSH_IMM int 1\n REGISTER_METHOD\n RETURN",
     "error: 'proc' type needed, got 'int'"},
    {"CALL RETURN (arguments stay)",
     ".proc main\n PUSH_IMM int 1\n PUSH_IMM int 2\n CALL 1 2 f\n BINARY +\n RETURN_VALUE\n"
     ".proc f params=2\n RETURN",
     "int 3"},
    {"CALL_PUSH (the result replaces the arguments)",
     ".proc main\n PUSH_IMM int 1\n PUSH_IMM int 5\n PUSH_IMM int 2\n CALL_PUSH 1 2 f\n BINARY +\n"
     " RETURN_VALUE\n.proc f params=2\n PUSH_LOCAL -32\n BINARY_LOCAL * -24\n RETURN_VALUE",
     "int 11"},
    {"CALL_PUSH (no arguments)",
     ".proc main\n PUSH_IMM int 1\n CALL_PUSH 1 0 f\n BINARY -\n RETURN_VALUE\n.proc f\n"
     " PUSH_IMM int 4\n RETURN_VALUE",
     "int -3"},
    {"CALL_BINARY",
     ".proc main\n PUSH_IMM int 100\n PUSH_IMM int 4\n CALL_BINARY 1 1 f -\n RETURN_VALUE\n"
     ".proc f params=1 locals=1\n LOCAL_BINARY_IMM * -24 int 2\n POP_LOCAL 8\n RETURN_LOCAL 8",
     "int 92"},
    {"CALL_BINARY (no arguments, string result)",
     ".proc main\n PUSH_IMM int 1\n CALL_BINARY 1 0 f -\n RETURN_VALUE\n.proc f\n"
     " PUSH_CONST \"a\"\n RETURN_VALUE",
     "error: \"int - string\" is not defined"},
    {"CALL_BINARY (recursion)",
     ".proc main\n PUSH_IMM int 20\n CALL_PUSH 1 1 fib\n RETURN_VALUE\n.proc fib params=1\n"
     " CMP_LOCAL_IMM_JUMP_FALSE 10 more -24 2\n RETURN_LOCAL -24\n more:\n"
     " LOCAL_BINARY_IMM - -24 int 1\n CALL_PUSH 1 1 fib\n LOCAL_BINARY_IMM - -24 int 2\n"
     " CALL_BINARY 1 1 fib +\n RETURN_VALUE",
     "int 6765"},
    {"RETURN_LOCAL", ".proc main locals=1\n STORE_LOCAL_IMM 8 uint 3\n RETURN_LOCAL 8", "uint 3"},
    {"RETURN_LOCAL (outside the frame)", ".proc main locals=1\n RETURN_LOCAL 16",
     "error: bad local 16"},
    {"CALL_BUILTIN",
     ".proc main\n PUSH_IMM int 2\n PUSH_IMM int 5\n CALL_BUILTIN 0 0 2\n DROP_N 16\n"
     " PUSH_R\n RETURN_VALUE",
     "int 7"},
    {"CALL_BUILTIN (dynamic)",
     ".proc main\n PUSH_IMM int 2\n PUSH_IMM int 5\n PUSH_IMM int 0\n CALL_BUILTIN 1 0 2\n"
     " DROP_N 16\n PUSH_R\n RETURN_VALUE",
     "int 7"},
    {"CALL_BUILTIN (unknown)", ".proc main\n CALL_BUILTIN 0 77 0\n RETURN",
     "error: no built-in 77"},
    {"CALL_BUILTIN (too few)", ".proc main\n PUSH_IMM int 1\n CALL_BUILTIN 0 0 1\n RETURN",
     "error: proc 'sum', parameters not match, provided: 1, needed: 2"},
    {"RESUME_GET",
     ".proc main\n PUSH_IMM int 0\n PUSH_NULL\n PUSH_IMM int 8\n CALL_BUILTIN 0 1 3\n RESUME_GET\n"
     " RETURN_VALUE",
     "int 8"},
    {"RESUME_CAST",
     ".proc main\n PUSH_IMM int 0\n PUSH_NULL\n PUSH_IMM int 300\n CALL_BUILTIN 0 1 3\n "
     "RESUME_CAST\n"
     " RETURN_VALUE",
     "uint 44"},
    {"RESUME_OPASSIGN",
     ".proc main\n PUSH_IMM int 0\n PUSH_IMM int 5\n PUSH_IMM int 3\n CALL_BUILTIN 0 1 3\n"
     " RESUME_OPASSIGN\n DROP_N 24\n PUSH_R\n RETURN_VALUE",
     "int 8"},
    {"RESUME_OPASSIGN_KEEP",
     ".proc main\n PUSH_IMM int 2\n PUSH_IMM int 5\n PUSH_IMM int 3\n CALL_BUILTIN 0 1 3\n"
     " RESUME_OPASSIGN_KEEP\n RETURN_VALUE",
     "int 15"},
    {"RESUME_SET",
     ".proc main\n PUSH_IMM int 0\n PUSH_NULL\n PUSH_IMM int 3\n CALL_BUILTIN 0 1 3\n RESUME_SET\n"
     " DROP_N 24\n PUSH_IMM int 1\n RETURN_VALUE",
     "int 1"},
    {"RESUME_CALL",
     ".proc main\n PUSH_IMM int 0\n PUSH_NULL\n PUSH_CONST \"r\"\n CALL_BUILTIN 0 1 3\n "
     "RESUME_CALL\n"
     " RETURN_VALUE",
     "string r"},
    {"RESUME_GET (no record)", ".proc main\n RESUME_GET\n RETURN", "error: bad instruction 94"},
    {"TRY END_TRY", ".proc main\n TRY h\n END_TRY\n h:\n RETURN_VALUE", "int 0"},
    {"TRY (error sets the marker)",
     ".proc main\n TRY h\n PUSH_IMM int 1\n PUSH_IMM int 0\n BINARY /\n POP\n END_TRY\n h:\n "
     "RETURN_VALUE",
     "int 1"},
    {"END_TRY_POP",
     ".proc main\n PUSH_IMM int 7\n TRY h\n END_TRY_POP\n RETURN_VALUE\n h:\n PUSH_NULL\n "
     "RETURN_VALUE",
     "int 7"},
    {"END_TRY (no record)", ".proc main\n END_TRY\n RETURN", "error: bad instruction 101"},
    {"RERAISE",
     ".proc main\n TRY outer\n TRY inner\n PUSH_CONST \"boom\"\n CALL_BUILTIN 0 4 1\n DROP_N 8\n"
     " inner:\n "
     "RERAISE\n"
     " outer:\n RETURN_VALUE",
     "int 1"},
    {"RERAISE (no handler)",
     ".proc main\n TRY inner\n PUSH_CONST \"boom\"\n CALL_BUILTIN 0 4 1\n DROP_N 8\n inner:\n "
     "RERAISE\n",
     "error: boom"},
    {"READ_BYTE", ".proc main\n READ_BYTE 0\n RETURN_VALUE", "uint 1"},
    {"READ_INT_AT (big-endian)", ".proc main\n PUSH_IMM int 0\n READ_INT_AT 6\n RETURN_VALUE",
     "int 16909060"},
    {"READ_USHORT_AT (offset type)", ".proc main\n PUSH_CONST \"0\"\n READ_USHORT_AT 0\n RETURN",
     "error: offset cannot be type 'string'"},
    {"READ_UINT_AT (past the end)", ".proc main\n PUSH_IMM int 10\n READ_UINT_AT 0\n RETURN",
     "error: Read beyond file range: pos = 10, size = 4, filesize = 12"},
    {"READ_BITS", ".proc main\n PUSH_IMM int 12\n READ_BITS 0\n RETURN_VALUE", "uint 16"},
    {"READ_BITS_AT", ".proc main\n PUSH_IMM int 8\n PUSH_IMM int 4\n READ_BITS_AT 0\n RETURN_VALUE",
     "uint 0"},
    {"READ_BITS (too wide)", ".proc main\n PUSH_IMM int 51\n READ_BITS 0\n RETURN_VALUE",
     "error: size 51 > 50 bits"},
    {"READ_BITS (size type)", ".proc main\n PUSH_CONST 5L\n READ_BITS 0\n RETURN_VALUE",
     "error: size of bits cannot be type 'long'"},
    {"READ_SBITS", ".proc main\n PUSH_IMM int 64\n PUSH_IMM int 4\n READ_SBITS_AT 0\n RETURN_VALUE",
     "int -1"},
    {"READ_SBITS (size type)", ".proc main\n PUSH_NULL\n READ_SBITS 0\n RETURN_VALUE",
     "error: size of sbits cannot be type 'null'"},
    {"READ_HEX", ".proc main\n PUSH_IMM int 3\n READ_HEX 0\n RETURN_VALUE", "hex 0+3"},
    {"READ_HEX_AT", ".proc main\n PUSH_IMM int 2\n PUSH_IMM int 3\n READ_HEX_AT 0\n RETURN_VALUE",
     "hex 2+3"},
    {"MAKE_HEX",
     ".proc main\n PUSH_IMM int 2\n MAKE_HEX\n PUSH_CONST \"\\x01\\x02\"\n BINARY ==\n "
     "RETURN_VALUE",
     "boolean true"},
    {"MAKE_HEX (type)", ".proc main\n PUSH_CONST \"a\"\n MAKE_HEX\n RETURN_VALUE",
     "error: 'hex' type needed, got 'string'"},
    {"WRITE",
     ".proc main\n PUSH_IMM int 0x41424344\n PUSH_IMM int 2\n WRITE 2 0 0\n PUSH_IMM int 1\n"
     " RETURN_VALUE",
     "int 1"},
    {"WRITE (hex)", ".proc main\n PUSH_IMM int 2\n MAKE_HEX\n WRITE 1 0 0\n RETURN",
     "error: Cannot write 'hex'."},
    {"WRITE (count)", ".proc main\n PUSH_IMM int 1\n PUSH_CONST \"2\"\n WRITE 2 0 0\n RETURN",
     "error: write count should be int"},
    {"WRITE (width)",
     ".proc main\n PUSH_IMM int 1\n PUSH_IMM int 1\n PUSH_NULL\n WRITE 3 0 0\n RETURN",
     "error: write width should be int"},
    {"WRITE (node)", ".proc main\n PUSH_IMM node 3\n WRITE 1 0 0\n RETURN",
     "error: Cannot write node n3, type int_node"},
    {"WRITE (null)", ".proc main\n PUSH_NULL\n WRITE 1 0 0\n RETURN",
     "error: Cannot write type 'null'"},
    {"NEW_STRUCT_R INIT_STRUCT GET_MEMBER",
     ".struct pt x y\n.proc main locals=1\n NEW_STRUCT_R pt 0 0\n STORE_LOCAL_R 8\n PUSH_LOCAL 8\n"
     " PUSH_CONST \"a,b\"\n PUSH_CONST \",\"\n CALL_METHOD split 1\n DROP_N 16\n PUSH_R\n"
     " INIT_STRUCT pt 0\n GET_MEMBER y 0\n RETURN_VALUE",
     "string b"},
    {"SET_FIRST_FIELD",
     ".struct pt x y\n.proc main locals=1\n NEW_STRUCT_R pt 0 0\n PUSH_R\n PUSH_IMM int 4\n"
     " SET_FIRST_FIELD\n GET_MEMBER x 0\n RETURN_VALUE",
     "int 4"},
    {"NEW_OBJECT_R (array)",
     ".proc main\n PUSH_IMM int 2\n NEW_OBJECT_R array\n PUSH_R\n RETURN_VALUE",
     "array [null, null]"},
    {"NEW_OBJECT INIT_OBJECT (table)",
     ".proc main\n PUSH_NULL\n NEW_OBJECT table\n PUSH_CONST \"k\"\n PUSH_IMM int 3\n INIT_OBJECT\n"
     " PUSH_CONST \"k\"\n GET_ELEMENT\n RETURN_VALUE",
     "int 3"},
    {"table keys of different numeric types (equal values find each other)",
     ".proc main\n PUSH_NULL\n NEW_OBJECT table\n PUSH_IMM int 1\n PUSH_CONST \"one\"\n "
     "INIT_OBJECT\n"
     " PUSH_IMM uint 1\n PUSH_CONST \"uno\"\n INIT_OBJECT\n PUSH_CONST 1L\n GET_ELEMENT\n "
     "RETURN_VALUE",
     "string uno"},
    {"table keys of unrelated types stay apart",
     ".proc main\n PUSH_NULL\n NEW_OBJECT table\n PUSH_IMM int 1\n PUSH_CONST \"one\"\n "
     "INIT_OBJECT\n"
     " PUSH_CONST \"1\"\n GET_ELEMENT\n RETURN_VALUE",
     "null"},
    {"NEW_OBJECT (unavailable class)", ".proc main\n PUSH_NULL\n NEW_OBJECT regex\n RETURN",
     "error: Cannot create object of class 'regex'"},
    {"NEW_ARRAY SET_ELEMENT GET_ELEMENT",
     ".proc main locals=1\n PUSH_IMM int 3\n NEW_ARRAY\n STORE_LOCAL 8\n PUSH_IMM int 1\n"
     " PUSH_CONST \"v\"\n SET_ELEMENT\n PUSH_LOCAL 8\n PUSH_IMM uint 1\n GET_ELEMENT\n "
     "RETURN_VALUE",
     "string v"},
    {"NEW_ARRAY (size type)", ".proc main\n PUSH_CONST 2L\n NEW_ARRAY\n RETURN_VALUE",
     "error: array size cannot be type 'long'"},
    {"GET_ELEMENT (out of range)",
     ".proc main\n PUSH_IMM int 1\n NEW_ARRAY\n PUSH_IMM int 1\n GET_ELEMENT\n RETURN_VALUE",
     "error: array index (1) out of range (1)"},
    {"GET_ELEMENT (string)",
     ".proc main\n PUSH_CONST \"ab\"\n PUSH_IMM int 1\n GET_ELEMENT\n RETURN_VALUE", "uint 98"},
    {"GET_ELEMENT (string range)",
     ".proc main\n PUSH_CONST \"ab\"\n PUSH_IMM int -1\n GET_ELEMENT\n RETURN_VALUE",
     "error: string index (-1) out of range (2)"},
    {"GET_ELEMENT (int)",
     ".proc main\n PUSH_IMM int 1\n PUSH_CONST \"x\"\n GET_ELEMENT\n RETURN_VALUE",
     "error: Illegal: get int[string]"},
    {"SET_ELEMENT (int)",
     ".proc main\n PUSH_IMM int 1\n PUSH_IMM int 0\n PUSH_NULL\n SET_ELEMENT\n RETURN",
     "error: Illegal: set int[int]"},
    {"SET_ELEMENT_K",
     ".proc main\n PUSH_IMM int 1\n NEW_ARRAY\n PUSH_IMM int 0\n PUSH_IMM int 6\n SET_ELEMENT_K\n"
     " RETURN_VALUE",
     "int 6"},
    {"NEW_ARRAY_INIT INC_ELEMENT DEC_ELEMENT",
     ".proc main locals=1\n PUSH_IMM int 2\n PUSH_IMM int 5\n NEW_ARRAY_INIT\n STORE_LOCAL 8\n"
     " PUSH_IMM int 0\n INC_ELEMENT\n PUSH_LOCAL 8\n PUSH_IMM int 1\n DEC_ELEMENT\n PUSH_LOCAL 8\n"
     " RETURN_VALUE",
     "array [int 6, int 4]"},
    {"OPASSIGN_ELEMENT OPASSIGN_ELEMENT_K",
     ".proc main locals=1\n PUSH_IMM int 1\n PUSH_IMM int 5\n NEW_ARRAY_INIT\n STORE_LOCAL 8\n"
     " PUSH_IMM int 0\n PUSH_IMM int 3\n OPASSIGN_ELEMENT *\n PUSH_LOCAL 8\n PUSH_IMM int 0\n"
     " PUSH_IMM int 1\n OPASSIGN_ELEMENT_K +\n RETURN_VALUE",
     "int 16"},
    {"NEW_TABLE_R INIT_TABLE",
     ".proc main locals=1\n NEW_TABLE_R 0 0\n STORE_LOCAL_R 8\n PUSH_LOCAL 8\n PUSH_CONST "
     "\"a,1,b,2\"\n"
     " PUSH_CONST \",\"\n CALL_METHOD split 1\n DROP_N 16\n PUSH_R\n INIT_TABLE 0\n PUSH_LOCAL 8\n"
     " PUSH_CONST \"b\"\n GET_ELEMENT\n RETURN_VALUE",
     "string 2"},
    {"NEW_MULTI_ARRAY SET_MULTI_ELEMENT GET_MULTI_ELEMENT",
     ".proc main locals=1\n PUSH_IMM int 2\n PUSH_IMM int 3\n NEW_MULTI_ARRAY 2\n STORE_LOCAL 8\n"
     " PUSH_IMM int 1\n PUSH_IMM int 2\n PUSH_IMM int 9\n SET_MULTI_ELEMENT 2\n PUSH_LOCAL 8\n"
     " PUSH_IMM int 1\n PUSH_IMM int 2\n GET_MULTI_ELEMENT 2\n RETURN_VALUE",
     "int 9"},
    {"NEW_MULTI_ARRAY_INIT SET_MULTI_ELEMENT_K",
     ".proc main locals=1\n PUSH_IMM int 2\n PUSH_IMM int 2\n PUSH_IMM int 7\n "
     "NEW_MULTI_ARRAY_INIT 2\n"
     " STORE_LOCAL 8\n PUSH_IMM int 0\n PUSH_IMM int 1\n PUSH_IMM int 3\n SET_MULTI_ELEMENT_K 2\n"
     " PUSH_LOCAL 8\n PUSH_IMM int 1\n PUSH_IMM int 1\n GET_MULTI_ELEMENT 2\n BINARY +\n "
     "RETURN_VALUE",
     "int 10"},
    {"GET_MULTI_ELEMENT (not a multi-array)",
     ".proc main\n PUSH_IMM int 1\n PUSH_IMM int 0\n GET_MULTI_ELEMENT 1\n RETURN_VALUE",
     "error: 'multi-array' type needed, got 'int'"},
    {"PUSH_CLONE",
     ".proc main\n PUSH_CLONE \"abc\"\n PUSH_CONST \"abc\"\n BINARY ==\n RETURN_VALUE",
     "boolean true"},
    {"SEAL_TOP (table)",
     ".proc main\n PUSH_NULL\n NEW_OBJECT table\n SEAL_TOP\n PUSH_IMM int 1\n PUSH_NULL\n"
     " SET_ELEMENT\n RETURN",
     "error: Cannot modify const table"},
    {"CLONE_TOP (table)",
     ".proc main locals=1\n PUSH_NULL\n NEW_OBJECT table\n PUSH_IMM int 1\n PUSH_IMM int 10\n"
     " INIT_OBJECT\n STORE_LOCAL 8\n CLONE_TOP\n PUSH_IMM int 2\n PUSH_IMM int 20\n SET_ELEMENT\n"
     " PUSH_LOCAL 8\n GET_ATTR size\n RETURN_VALUE",
     "int 1"},
    {"SEAL_TOP (multi-array)",
     ".proc main\n PUSH_IMM int 2\n PUSH_IMM int 2\n NEW_MULTI_ARRAY 2\n SEAL_TOP\n PUSH_IMM int "
     "1\n"
     " PUSH_IMM int 1\n PUSH_NULL\n SET_MULTI_ELEMENT 2\n RETURN",
     "error: Cannot modify const multi-array"},
    {"CLONE_TOP SEAL_TOP",
     ".proc main\n PUSH_IMM int 1\n NEW_ARRAY\n CLONE_TOP\n SEAL_TOP\n PUSH_IMM int 0\n PUSH_NULL\n"
     " SET_ELEMENT\n RETURN",
     "error: Cannot modify const array"},
    {"INC_FIELD DEC_FIELD",
     ".struct pt x y\n.proc main locals=1\n NEW_STRUCT_R pt 0 0\n STORE_LOCAL_R 8\n PUSH_LOCAL 8\n"
     " PUSH_IMM int 1\n SET_FIRST_FIELD\n PUSH_LOCAL 8\n INC_FIELD 0\n PUSH_LOCAL 8\n INC_FIELD 0\n"
     " PUSH_LOCAL 8\n DEC_FIELD 0\n PUSH_LOCAL 8\n GET_MEMBER x 0\n RETURN_VALUE",
     "int 2"},
    {"INC_FIELD (const)",
     ".struct pt x y\n.proc main\n NEW_STRUCT_R pt 1 0\n PUSH_R\n INC_FIELD 0\n RETURN",
     "error: Cannot modify const pt"},
    {"OPASSIGN_FIELD OPASSIGN_FIELD_K",
     ".struct pt x y\n.proc main locals=1\n NEW_STRUCT_R pt 0 0\n STORE_LOCAL_R 8\n PUSH_LOCAL 8\n"
     " PUSH_IMM int 3\n SET_FIRST_FIELD\n PUSH_LOCAL 8\n PUSH_IMM int 4\n OPASSIGN_FIELD 0 *\n"
     " PUSH_LOCAL 8\n PUSH_IMM int 1\n OPASSIGN_FIELD_K 0 -\n RETURN_VALUE",
     "int 11"},
    {"SET_MEMBER SET_MEMBER_K INC_MEMBER DEC_MEMBER",
     ".struct pt x y\n.proc main locals=1\n NEW_STRUCT_R pt 0 0\n STORE_LOCAL_R 8\n PUSH_LOCAL 8\n"
     " PUSH_IMM int 5\n SET_MEMBER y 0\n PUSH_LOCAL 8\n INC_MEMBER y 0\n PUSH_LOCAL 8\n INC_MEMBER "
     "y 0\n"
     " PUSH_LOCAL 8\n DEC_MEMBER y 0\n PUSH_LOCAL 8\n GET_MEMBER y 0\n PUSH_LOCAL 8\n PUSH_IMM int "
     "1\n"
     " SET_MEMBER_K x 0\n BINARY +\n RETURN_VALUE",
     "int 7"},
    {"SET_MEMBER (int)", ".proc main\n PUSH_IMM int 1\n PUSH_IMM int 2\n SET_MEMBER m 0\n RETURN",
     "error: Cannot set 'int'.m"},
    {"OPASSIGN_MEMBER OPASSIGN_MEMBER_K",
     ".proc main locals=1\n PUSH_IMM int 5\n CALL_BUILTIN 0 2 1\n POP\n STORE_LOCAL_R 8\n "
     "PUSH_LOCAL 8\n"
     " PUSH_IMM int 2\n OPASSIGN_MEMBER value * 0\n PUSH_LOCAL 8\n PUSH_IMM int 1\n"
     " OPASSIGN_MEMBER_K value + 0\n RETURN_VALUE",
     "int 11"},
    {"GET_DEFAULT SET_DEFAULT INC_DEFAULT DEC_DEFAULT",
     ".proc main locals=1\n PUSH_IMM int 5\n CALL_BUILTIN 0 2 1\n POP\n STORE_LOCAL_R 8\n "
     "PUSH_LOCAL 8\n"
     " PUSH_IMM int 9\n SET_DEFAULT\n PUSH_LOCAL 8\n INC_DEFAULT\n PUSH_LOCAL 8\n INC_DEFAULT\n"
     " PUSH_LOCAL 8\n DEC_DEFAULT\n PUSH_LOCAL 8\n GET_DEFAULT\n RETURN_VALUE",
     "int 10"},
    {"SET_DEFAULT_K OPASSIGN_DEFAULT OPASSIGN_DEFAULT_K",
     ".proc main locals=1\n PUSH_IMM int 5\n CALL_BUILTIN 0 2 1\n POP\n STORE_LOCAL_R 8\n "
     "PUSH_LOCAL 8\n"
     " PUSH_IMM int 2\n SET_DEFAULT_K\n POP\n PUSH_LOCAL 8\n PUSH_IMM int 3\n OPASSIGN_DEFAULT *\n"
     " PUSH_LOCAL 8\n PUSH_IMM int 1\n OPASSIGN_DEFAULT_K +\n RETURN_VALUE",
     "int 7"},
    {"GET_DEFAULT (int)", ".proc main\n PUSH_IMM int 1\n GET_DEFAULT\n RETURN_VALUE",
     "error: No default value for type 'int'"},
    {"SET_DEFAULT (string)",
     ".proc main\n PUSH_CONST \"a\"\n PUSH_IMM int 1\n SET_DEFAULT\n RETURN",
     "error: Cannot set default value of type 'string'"},
    {"GET_DEFAULT (node)", ".proc main\n PUSH_IMM node 4\n GET_DEFAULT\n RETURN_VALUE", "int 40"},
    {"GET_ATTR (type)", ".proc main\n PUSH_CONST 1.5\n GET_ATTR type\n RETURN_VALUE",
     "string double"},
    {"GET_ATTR (string size)", ".proc main\n PUSH_CONST \"abc\"\n GET_ATTR size\n RETURN_VALUE",
     "int 3"},
    {"GET_ATTR (int)", ".proc main\n PUSH_IMM int 1\n GET_ATTR name\n RETURN_VALUE",
     "error: Cannot get int.@name"},
    {"GET_ATTR (proc name)", ".proc main\n PUSH_PROC 0 main\n GET_ATTR name\n RETURN_VALUE",
     "string main"},
    {"GET_ATTR (node)", ".proc main\n PUSH_IMM node 2\n GET_ATTR offset\n RETURN_VALUE", "int 231"},
    {"SET_ATTR SET_ATTR_K (node)",
     ".proc main\n PUSH_IMM node 2\n PUSH_CONST \"n\"\n SET_ATTR name\n PUSH_IMM node 2\n"
     " PUSH_IMM int 4\n SET_ATTR_K color\n RETURN_VALUE",
     "int 4"},
    {"SET_ATTR (int)", ".proc main\n PUSH_IMM int 1\n PUSH_IMM int 2\n SET_ATTR size\n RETURN",
     "error: Cannot set 'int'.size"},
    {"INC_ATTR DEC_ATTR OPASSIGN_ATTR OPASSIGN_ATTR_K (node)",
     ".proc main\n PUSH_IMM node 2\n INC_ATTR tag\n PUSH_IMM node 2\n DEC_ATTR tag\n PUSH_IMM node "
     "2\n"
     " PUSH_IMM int 2\n OPASSIGN_ATTR tag *\n PUSH_IMM node 2\n PUSH_IMM int 1\n"
     " OPASSIGN_ATTR_K tag +\n RETURN_VALUE",
     "int 210"},
    {"GET_CURRENT_ATTR SET_CURRENT_ATTR SET_CURRENT_ATTR_K",
     ".proc main\n PUSH_IMM int 5\n SET_CURRENT_ATTR pos\n PUSH_IMM int 6\n SET_CURRENT_ATTR_K "
     "pos\n"
     " POP\n GET_CURRENT_ATTR pos\n RETURN_VALUE",
     "int 6"},
    {"INC_CURRENT_ATTR DEC_CURRENT_ATTR OPASSIGN_CURRENT_ATTR(_K)",
     ".proc main\n INC_CURRENT_ATTR pos\n INC_CURRENT_ATTR pos\n DEC_CURRENT_ATTR pos\n"
     " PUSH_IMM int 10\n OPASSIGN_CURRENT_ATTR pos +\n PUSH_IMM int 2\n OPASSIGN_CURRENT_ATTR_K "
     "pos *\n"
     " RETURN_VALUE",
     "int 22"},
    {"GET_NODE_MEMBER", ".proc main\n PUSH_IMM node 3\n GET_NODE_MEMBER f 0\n RETURN_VALUE",
     "node 103"},
    {"GET_NODE_MEMBER (type)", ".proc main\n PUSH_IMM int 3\n GET_NODE_MEMBER f 0\n RETURN_VALUE",
     "error: 'node' type needed, got 'int'"},
    {"GET_NODE_ELEMENT (index)",
     ".proc main\n PUSH_IMM node 3\n PUSH_IMM int 0\n GET_NODE_ELEMENT\n RETURN_VALUE", "node 4"},
    {"GET_NODE_ELEMENT (name)",
     ".proc main\n PUSH_IMM node 3\n PUSH_CONST \"f\"\n GET_NODE_ELEMENT\n RETURN_VALUE",
     "node 103"},
    {"GET_MEMBER (node)", ".proc main\n PUSH_IMM node 3\n GET_MEMBER g 0\n RETURN_VALUE",
     "node 103"},
    {"GET_MEMBER (int)", ".proc main\n PUSH_IMM int 3\n GET_MEMBER g 0\n RETURN_VALUE", "null"},
    {"PUSH_ROOT_NODE", ".proc main\n PUSH_ROOT_NODE\n RETURN_VALUE", "node 1000"},
    {"PUSH_PROPERTIES_NODE", ".proc main\n PUSH_PROPERTIES_NODE\n RETURN_VALUE", "node 1001"},
    {"GET_LAST_NODE (none)", ".proc main\n GET_LAST_NODE\n RETURN_VALUE", "error: No last node"},
    {"NODE_32 GET_LAST_NODE GET_LAST_NODE_AT",
     ".proc main\n NODE_32 kind=12 leaf=1 name=x\n GET_LAST_NODE\n GET_LAST_NODE_AT 1\n BINARY ==\n"
     " RETURN_VALUE",
     "boolean false"},
    {"CLOSE_NODE CLOSE_NODE_KIND",
     ".proc main\n NODE_STRUCT kind=2 leaf=0 name=s\n NODE_STRUCT kind=2 leaf=0 name=t\n "
     "CLOSE_NODE\n"
     " CLOSE_NODE_KIND 2\n PUSH_IMM int 1\n RETURN_VALUE",
     "int 1"},
    {"LIST_APPEND", ".proc main\n PUSH_IMM node 3\n LIST_APPEND 7\n PUSH_IMM int 1\n RETURN_VALUE",
     "int 1"},
    {"LIST_APPEND (type)", ".proc main\n PUSH_IMM int 3\n LIST_APPEND 7\n RETURN",
     "error: 'node' type needed, got 'int'"},
    {"LIST_APPEND2 LIST_APPEND3",
     ".proc main\n LIST_APPEND2 1\n LIST_APPEND3 2\n PUSH_IMM int 1\n RETURN_VALUE", "int 1"},
    {"DECL_ATTACH DECL_ATTACH2",
     ".proc main\n PUSH_IMM int 1\n NEW_ARRAY\n DECL_ATTACH 4 5\n DECL_ATTACH2 4 6\n PUSH_IMM int "
     "1\n"
     " RETURN_VALUE",
     "int 1"},
    {"DECL_ATTACH (type)", ".proc main\n PUSH_IMM int 1\n DECL_ATTACH 4 5\n RETURN",
     "error: 'handle' type needed, got 'int'"},
    {"SET_VALUE_LIST",
     ".proc main\n PUSH_IMM node 3\n SET_VALUE_LIST 9\n PUSH_IMM int 1\n RETURN_VALUE", "int 1"},
    {"SET_VALUE_LIST (not a node)", ".proc main\n PUSH_IMM int 3\n SET_VALUE_LIST 9\n RETURN",
     "error: cannot set vlist for node 'n3', type 'int'"},
    {"CAST_TOP", ".proc main\n PUSH_IMM int 300\n CAST_TOP byte\n RETURN_VALUE", "uint 44"},
    {"PUSH_MEMBER_VALUE",
     ".struct pt x y\n.proc main locals=1\n NEW_STRUCT_R pt 0 0\n STORE_LOCAL_R 8\n PUSH_LOCAL 8\n"
     " PUSH_IMM int 4\n SET_MEMBER y 0\n PUSH_MEMBER_VALUE 8 y\n BINARY_MEMBER_VALUE + 8 y\n"
     " RETURN_VALUE",
     "int 8"},
    {"BINARY_MEMBER_VALUE (uint left)",
     ".struct pt x y\n.proc main locals=1\n NEW_STRUCT_R pt 0 0\n STORE_LOCAL_R 8\n PUSH_LOCAL 8\n"
     " PUSH_IMM int 4\n SET_MEMBER y 0\n PUSH_IMM uint 1\n BINARY_MEMBER_VALUE + 8 y\n"
     " RETURN_VALUE",
     "uint 5"},
    {"PUSH_ELEMENT_VALUE SET_ELEMENT_LOCALS",
     ".proc main locals=3\n PUSH_IMM int 2\n NEW_ARRAY\n POP_LOCAL 8\n STORE_LOCAL_IMM 16 int 1\n"
     " STORE_LOCAL_IMM 24 int 6\n SET_ELEMENT_LOCALS 8 16 24\n PUSH_ELEMENT_VALUE 8 16\n"
     " RETURN_VALUE",
     "int 6"},
    {"BINARY_ELEMENT_VALUE",
     ".proc main locals=2\n PUSH_IMM int 2\n NEW_ARRAY\n POP_LOCAL 8\n STORE_LOCAL_IMM 16 int 1\n"
     " SET_ELEMENT_LOCALS 8 16 16\n PUSH_IMM int 5\n BINARY_ELEMENT_VALUE - 8 16\n RETURN_VALUE",
     "int 4"},
    {"PUSH_ELEMENT_VALUE (string)",
     ".proc main locals=2\n PUSH_CONST \"ab\"\n POP_LOCAL 8\n STORE_LOCAL_IMM 16 int 1\n"
     " PUSH_ELEMENT_VALUE 8 16\n RETURN_VALUE",
     "uint 98"},
    {"SET_ELEMENT_LOCALS (int)",
     ".proc main locals=1\n STORE_LOCAL_IMM 8 int 1\n SET_ELEMENT_LOCALS 8 8 8\n RETURN",
     "error: Illegal: set int[int]"},
    {"JUMP_BIT_CLEAR JUMP_BIT_SET (exhausted)", ".proc main\n JUMP_BIT_SET l\n l:\n RETURN",
     "error: read out of range"},
    {"FILE_READ (type)", ".proc main\n PUSH_IMM int 1\n FILE_READ int\n RETURN",
     "error: 'file' type needed, got 'int'"},
};

class OpcodeRows : public ::testing::TestWithParam<bool> {};

// Each row runs in the machine's loop and again in the loop that holds every
// step against the stack columns: both give the row's result.
TEST_P(OpcodeRows, Table) {
  for (const Row& row : kRows) {
    Harness h(GetParam() ? 1 : -1);
    EXPECT_EQ(h.Call(row.program), row.expected) << row.covers << "\n" << row.program;
    Harness checked(GetParam() ? 1 : -1);
    checked.CheckStack();
    EXPECT_EQ(checked.Call(row.program), row.expected) << row.covers << " (checked)";
  }
}
INSTANTIATE_TEST_SUITE_P(Stress, OpcodeRows, ::testing::Bool());

// A checking harness holds the stack depth before every instruction against
// the opcode list's stack columns.  The rows, with a row made here
// for each read and node instruction, reach every opcode at a depth the
// columns know (the file instructions on a test object that answers typed
// access).
TEST(OpcodeRows, EveryOpcodeRunsAtAKnownDepth) {
  std::vector<std::pair<std::string, std::vector<int>>> programs;
  for (const Row& row : kRows) programs.push_back({row.program, {}});
  for (uint32_t op = OP_READ_BYTE; op <= OP_READ_DOUBLE_AT; ++op) {
    const bool at = ((op - OP_READ_BYTE) & 1) != 0;
    programs.push_back({std::string(".proc main\n") + (at ? " PUSH_IMM int 0\n " : " ") +
                            kOpInfo[op].name + " 0\n RETURN_VALUE",
                        {}});
  }
  for (uint32_t op = OP_NODE_STRUCT; op <= OP_NODE_EMPTY; ++op) {
    const bool takes = kOpInfo[op].layout[1] == 's';
    programs.push_back({std::string(".proc main\n") + (takes ? " PUSH_IMM int 4\n " : " ") +
                            kOpInfo[op].name + " kind=6 leaf=1 name=f size=8" +
                            (op == OP_NODE_BITS_PROC ? " x1=1" : "") + "\n RETURN\n" +
                            ".proc width\n PUSH_IMM int 4\n RETURN_VALUE\n",
                        {}});
  }
  for (uint32_t op = OP_FILE_READ_AT; op <= OP_FILE_UPDATE_K; ++op) {
    // The file, then the offset and value cells its row pops.
    std::string program = ".proc main\n CALL_BUILTIN 0 5 0\n PUSH_R\n";
    for (uint32_t i = 1; i < kOpInfo[op].stack.pops.fixed; ++i) program += " PUSH_IMM int 0\n";
    program += std::string(" ") + kOpInfo[op].name + " int" +
               (std::string(kOpInfo[op].layout).find('B') != std::string::npos ? " +" : "") +
               "\n RETURN\n";
    programs.push_back({program, {}});
  }
  programs.push_back(
      {".switch s\n default d\n.end\n.proc main\n PUSH_IMM int 1\n SWITCH s\n d:\n"
       " RETURN",
       {}});
  programs.push_back(
      {".proc main\n JUMP_BIT_SET a\n RETURN\n a:\n JUMP_BIT_CLEAR b\n b:\n RETURN", {1, 0}});
  std::vector<bool> seen(kOpcodeCount, false);
  for (size_t i = 0; i < programs.size(); ++i) {
    const auto& [program, bits] = programs[i];
    Harness h(0);
    h.CheckStack();
    h.builder.bits = bits;
    const std::string result = h.Call(program);
    // The rows made here run to their end, so each instruction's effect is checked.
    if (i >= std::size(kRows)) {
      EXPECT_EQ(result.rfind("error:", 0), std::string::npos) << program << "\n" << result;
    }
    for (uint32_t op = 0; op < kOpcodeCount; ++op) seen[op] = seen[op] || h.stack_check->seen[op];
  }
  std::string missing;
  for (uint32_t op = 0; op < kOpcodeCount; ++op) {
    if (!seen[op]) missing += std::string(kOpInfo[op].name) + " ";
  }
  EXPECT_EQ(missing, "");
}

TEST(OpcodeRows, Switch) {
  const char* program = R"(
.switch s buckets=3
  case 1 one
  case "ab" two
  case 7L three
  range 10 20 four
  range "x" "z" five
  default other
.end
.proc main params=1
  PUSH_LOCAL -24
  SWITCH s
one:
  PUSH_IMM int 1
  RETURN_VALUE
two:
  PUSH_IMM int 2
  RETURN_VALUE
three:
  PUSH_IMM int 3
  RETURN_VALUE
four:
  PUSH_IMM int 4
  RETURN_VALUE
five:
  PUSH_IMM int 5
  RETURN_VALUE
other:
  PUSH_IMM int 0
  RETURN_VALUE
.proc go0
  PUSH_IMM int 1
  CALL 0 1 main
  DROP_N 8
  PUSH_R
  RETURN_VALUE
)";
  const std::pair<const char*, const char*> cases[] = {
      {"1u", "int 1"}, {"\"ab\"", "int 2"}, {"7", "int 3"},
      {"15", "int 4"}, {"20L", "int 4"},    {"\"y\"", "int 5"},
      {"21", "int 0"}, {"null", "int 0"},   {"\"abc\"", "int 0"}};
  for (const auto& [value, expected] : cases) {
    Harness h;
    std::string text = program;
    text += ".proc go\n PUSH_CONST ";
    text += value;
    text += "\n CALL 0 1 main\n DROP_N 8\n PUSH_R\n RETURN_VALUE\n";
    EXPECT_EQ(h.Call(text, "go"), expected) << value;
  }
}

TEST(OpcodeRows, Reads) {
  // Every typed read, at the current position and at an offset, in both orders.
  static constexpr int kWidth[12] = {1, 1, 2, 2, 3, 3, 4, 4, 8, 8, 4, 8};
  const uint8_t bytes[] = {0x81, 0x92, 0xA3, 0xB4, 0xC5, 0xD6, 0xE7, 0xF8, 0x09};
  for (uint32_t op = OP_READ_BYTE; op <= OP_READ_DOUBLE_AT; ++op) {
    for (bool big : {false, true}) {
      Harness h;
      h.data.bytes().assign(bytes, bytes + sizeof bytes);
      bool at = ((op - OP_READ_BYTE) & 1) != 0;
      uint32_t kind = (op - OP_READ_BYTE) / 2;
      uint64_t pos = at ? 1 : 0;
      if (!at) h.builder.bit_position = 0;
      h.builder.big_endian = big;  // the current container's order (no explicit b1)
      std::string program = ".proc main\n";
      if (at) program += " PUSH_IMM int 1\n";
      program += std::string(" ") + kOpInfo[op].name + " 0\n RETURN_VALUE\n";
      uint64_t v = 0;
      int w = kWidth[kind];
      for (int i = 0; i < w; ++i) {
        v = big ? (v << 8) | bytes[pos + i] : v | (uint64_t{bytes[pos + i]} << (8 * i));
      }
      std::string expected;
      switch (kind) {
        case 0:
          expected = "uint " + std::to_string(static_cast<uint8_t>(v));
          break;
        case 1:
          expected = "int " + std::to_string(static_cast<int8_t>(v));
          break;
        case 2:
          expected = "int " + std::to_string(static_cast<int16_t>(v));
          break;
        case 3:
          expected = "uint " + std::to_string(static_cast<uint16_t>(v));
          break;
        case 4:
          expected = "uint " + std::to_string(v);
          break;
        case 5:
          expected =
              "int " + std::to_string(static_cast<int32_t>(static_cast<uint32_t>(v) << 8) >> 8);
          break;
        case 6:
          expected = "int " + std::to_string(static_cast<int32_t>(v));
          break;
        case 7:
          expected = "uint " + std::to_string(static_cast<uint32_t>(v));
          break;
        case 8:
          expected = "long " + std::to_string(static_cast<int64_t>(v));
          break;
        case 9:
          expected = "ulong " + std::to_string(v);
          break;
        case 10: {
          float f;
          uint32_t u = static_cast<uint32_t>(v);
          std::memcpy(&f, &u, 4);
          expected = Format("double %g", static_cast<double>(f));
          break;
        }
        default: {
          double d;
          std::memcpy(&d, &v, 8);
          expected = Format("double %g", d);
          break;
        }
      }
      EXPECT_EQ(h.Call(program), expected) << kOpInfo[op].name << (big ? " be" : " le");
    }
  }
}

TEST(OpcodeRows, ExplicitOrderAndRange) {
  Harness h;
  h.builder.big_endian = true;
  // b1 0x4: explicit little-endian overrides the container; 0x8: absolute offset.
  EXPECT_EQ(h.Call(".proc main\n PUSH_IMM int 0\n READ_USHORT_AT 4\n RETURN_VALUE"), "uint 513");
  Harness h2;
  h2.data.bytes() = {1, 2, 3, 4, 5, 6};
  std::string r;
  Guard([&] {
    Assemble(h2.unit,
             ".proc main\n PUSH_IMM int 0\n READ_BYTE_AT 0\n PUSH_IMM int 0\n READ_BYTE_AT 8\n"
             " BINARY_IMM * int 100\n BINARY +\n RETURN_VALUE");
    RunTarget t;
    t.name = "main";
    RunScript(h2.run, &h2.builder, h2.unit, &h2.data, 2, 4, t, 0);
    r = Describe(h2.run, h2.run.R);
  });
  EXPECT_EQ(r, "uint 103");  // relative offset 0 is byte 2 of the document; absolute 0 is byte 0
}

TEST(OpcodeRows, NodeInstructions) {
  for (uint32_t op = OP_NODE_STRUCT; op <= OP_NODE_EMPTY; ++op) {
    Harness h;
    bool takes = kOpInfo[op].layout[1] == 's';
    std::string program = ".proc main\n";
    if (takes) program += " PUSH_IMM int 4\n";
    // NODE_BITS_PROC calls the proc of word 11 (x1) and passes its result.
    const bool calls = op == OP_NODE_BITS_PROC;
    program += std::string(" ") + kOpInfo[op].name + " kind=6 leaf=1 name=f size=8" +
               (calls ? " x1=1" : "") + "\n PUSH_IMM int 1\n RETURN_VALUE\n";
    if (calls) program += ".proc width\n PUSH_IMM int 4\n RETURN_VALUE\n";
    EXPECT_EQ(h.Call(program), "int 1") << kOpInfo[op].name;
    ASSERT_EQ(h.builder.log.size(), 1u) << kOpInfo[op].name;
    std::string expected = std::string("create ") + kOpInfo[op].name + " kind=6 name=f" +
                           (takes || calls ? " operand=int 4" : "") + " size=8";
    EXPECT_EQ(h.builder.log[0], expected);
  }
  Harness none;
  none.builder.log.clear();
  std::string message;
  Guard(
      [&] {
        Assemble(none.unit, ".proc main\n NODE_8 kind=6 leaf=1 name=f\n RETURN");
        RunTarget t;
        t.name = "main";
        RunScript(none.run, nullptr, none.unit, &none.data, 0, 12, t, 0);
      },
      &message);
  EXPECT_EQ(message, "Cannot create node here.");
  Harness bad;
  EXPECT_EQ(bad.Call(".proc main\n NODE_BITS_PROC kind=19 leaf=1 name=f x1=7\n RETURN\n"),
            "error: bad instruction 164");  // no proc 7
}

TEST(OpcodeRows, BitstreamJumps) {
  Harness h;
  h.builder.bits = {1, 0};
  EXPECT_EQ(
      h.Call(".proc main\n JUMP_BIT_SET a\n PUSH_IMM int 1\n RETURN_VALUE\n a:\n JUMP_BIT_CLEAR b\n"
             " PUSH_IMM int 2\n RETURN_VALUE\n b:\n PUSH_IMM int 3\n RETURN_VALUE"),
      "int 3");
}

TEST(OpcodeRows, FileInstructionsCheckTheObject) {
  for (uint32_t op = OP_FILE_READ_AT; op <= OP_FILE_UPDATE_K; ++op) {
    Harness h;
    std::string program = ".proc main\n PUSH_CONST \"f\"\n PUSH_IMM int 0\n PUSH_IMM int 0\n";
    program += std::string(" ") + kOpInfo[op].name + " int" +
               (std::string(kOpInfo[op].layout).find('B') != std::string::npos ? " +" : "") +
               "\n RETURN\n";
    std::string got = h.Call(program);
    EXPECT_NE(got.find("error: 'file' type needed, got '"), std::string::npos)
        << kOpInfo[op].name << ": " << got;
  }
}

TEST(OpcodeRows, WriteSendsBytes) {
  Harness h;
  EXPECT_EQ(h.Call(".proc main\n PUSH_IMM int 0x41424344\n PUSH_IMM int 2\n WRITE 2 0 0\n"
                   " PUSH_CONST \"xy\"\n WRITE 1 0 0\n PUSH_IMM int 0x41\n PUSH_IMM int 1\n"
                   " PUSH_IMM int 1\n WRITE 3 0 0\n RETURN"),
            "null");
  EXPECT_EQ(h.written, "DCBADCBAxyA");
}

}  // namespace
}  // namespace bl::script::testing
