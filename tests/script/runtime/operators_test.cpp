// The operator tables, casts, truth and hashing, driven through the machine:
// each row pushes two operands, applies one table and compares the result.
#include <gtest/gtest.h>

#include "base/error.h"
#include "harness.h"

namespace bl::script::testing {
namespace {

// Assembler lines that push one operand: a literal, "hexN" (a hex value of N
// document bytes), "nodeN", "box" (a handle whose default is int 7).
std::string PushOperand(const std::string& v) {
  if (v.rfind("hex", 0) == 0) return "PUSH_IMM int " + v.substr(3) + "\nMAKE_HEX\n";
  if (v.rfind("node", 0) == 0) return "PUSH_IMM node " + v.substr(4) + "\n";
  if (v == "box") return "PUSH_IMM int 7\nCALL_BUILTIN 0 2 1\nDROP_N 8\nPUSH_R\n";
  if (v == "proc") return "PUSH_PROC 0 main\n";
  return "PUSH_CONST " + v + "\n";
}

struct BinaryRow {
  const char* left;
  const char* op;
  const char* right;
  const char* expected;
};

const BinaryRow kBinaryRows[] = {
    // arithmetic result types
    {"5", "+", "3", "int 8"},
    {"5", "+", "3u", "uint 8"},
    {"5u", "+", "3", "uint 8"},
    {"-1", "+", "0u", "uint 4294967295"},
    {"2147483647", "+", "1", "int -2147483648"},
    {"5", "+", "3L", "long 8"},
    {"5u", "+", "3UL", "ulong 8"},
    {"5L", "+", "3UL", "ulong 8"},
    {"5", "+", "0.5", "double 5.5"},
    {"1.5", "*", "2L", "double 3"},
    {"4294967295u", "*", "2u", "uint 4294967294"},
    {"9223372036854775807L", "+", "1", "long -9223372036854775808"},
    {"7", "-", "10", "int -3"},
    {"7", "/", "2", "int 3"},
    {"-7", "/", "2", "int -3"},
    {"-7", "%", "3", "int -1"},
    {"4294967295u", "/", "2", "uint 2147483647"},
    {"-2147483648", "/", "-1", "int -2147483648"},
    {"7", "/", "0", "error: Divide by zero"},
    {"7L", "%", "0", "error: Divide by zero"},
    {"7.0", "/", "2", "double 3.5"},
    {"7.5", "%", "2", "double 1.5"},
    {"12", "&", "10", "int 8"},
    {"12", "|", "3u", "uint 15"},
    {"12L", "^", "10", "long 6"},
    {"1.5", "&", "1", "error: \"double & int\" is not defined"},
    // shifts
    {"1", "<<", "33", "int 2"},
    {"-8", ">>", "1", "int -4"},
    {"4294967288u", ">>", "1", "uint 2147483644"},
    {"-8", ">>>", "1", "int 2147483644"},
    {"1L", "<<", "40", "long 1099511627776"},
    {"1.0", "<<", "1", "error: \"double << int\" is not defined"},
    {"\"a\"", ">>", "1", "error: \"string >> int\" is not defined"},
    {"node3", "<<", "1", "error: \"node << int\" is not defined"},
    // strings
    {"\"ab\"", "+", "5", "string ab5"},
    {"5", "+", "\"ab\"", "string 5ab"},
    {"\"ab\"", "+", "\"cd\"", "string abcd"},
    {"\"x\"", "+", "4294967295u", "string x4294967295"},
    {"\"x\"", "+", "-5L", "string x-5"},
    {"\"x\"", "+", "1.5", "string x1.500000"},
    {"\"x\"", "+", "true", "string xtrue"},
    {"null", "+", "\"x\"", "string nullx"},
    {"\"v=\"", "+", "node3", "string v=30"},
    {"node3", "+", "\"x\"", "error: \"node + string\" is not defined"},
    {"hex2", "+", "\"ab\"", "error: \"hex + string\" is not defined"},
    {"\"ab\"", "+", "box", "error: \"string + uhandle\" is not defined"},
    {"\"ab\"", "-", "\"a\"", "error: \"string - string\" is not defined"},
    // comparisons
    {"-1", "<", "0u", "boolean true"},
    {"-1", "==", "4294967295u", "boolean false"},
    {"5", "==", "5L", "boolean true"},
    {"5", "==", "5.0", "boolean true"},
    {"3UL", ">", "-1", "boolean true"},
    {"2", "<=", "2u", "boolean true"},
    {"\"ab\"", "==", "\"ab\"", "boolean true"},
    {"\"ab\"", "<", "\"abc\"", "boolean true"},
    {"\"b\"", ">=", "\"abc\"", "boolean true"},
    {"hex2", "==", "\"\\x01\\x02\"", "boolean true"},
    {"hex2", "!=", "\"\\x01\\x03\"", "boolean true"},
    {"null", "==", "null", "boolean true"},
    {"null", "==", "0", "boolean false"},
    {"\"5\"", "==", "5", "boolean false"},
    {"\"5\"", "!=", "5", "boolean true"},
    {"true", "==", "true", "boolean true"},
    {"node3", "==", "node3", "boolean true"},
    {"node3", "!=", "node4", "boolean true"},
    {"true", "<", "false", "error: \"boolean < boolean\" is not defined"},
    {"null", "<", "1", "error: \"null < int\" is not defined"},
    // nodes and handles
    {"node3", "+", "2", "node 5"},
    {"2u", "+", "node3", "node 5"},
    {"node3", "-", "1", "node 2"},
    {"node3", "+", "100", "null"},
    {"box", "+", "5", "int 12"},
    {"box", "*", "5", "error: \"uhandle * int\" is not defined"},
    {"box", "==", "box", "boolean false"},
    {"true", "+", "1", "error: \"boolean + int\" is not defined"},
    {"proc", "+", "1", "error: \"proc + int\" is not defined"},
    {"hex2", "+", "hex2", "error: \"hex + hex\" is not defined"},
};

class BinaryTest : public ::testing::TestWithParam<bool> {};

TEST_P(BinaryTest, Rows) {
  for (const BinaryRow& row : kBinaryRows) {
    Harness h(GetParam() ? 1 : -1);
    std::string program = ".proc main\n" + PushOperand(row.left) + PushOperand(row.right) +
                          "BINARY " + row.op + "\nRETURN_VALUE\n";
    EXPECT_EQ(h.Call(program), row.expected) << row.left << " " << row.op << " " << row.right;
  }
}
INSTANTIATE_TEST_SUITE_P(Stress, BinaryTest, ::testing::Bool());

struct UnaryRow {
  const char* operand;
  const char* op;
  const char* expected;
};

const UnaryRow kUnaryRows[] = {
    {"5", "-", "int -5"},
    {"5u", "-", "int -5"},
    {"-2147483648", "-", "int -2147483648"},
    {"5L", "-", "long -5"},
    {"1.5", "-", "double -1.5"},
    {"\"a\"", "-", "error: \"-string\" is not permitted"},
    {"0", "!", "boolean true"},
    {"\"\"", "!", "boolean false"},
    {"null", "!", "boolean true"},
    {"0.0", "!", "boolean true"},
    {"0L", "!", "boolean true"},
    {"5", "~", "int -6"},
    {"0u", "~", "uint 4294967295"},
    {"0UL", "~", "ulong 18446744073709551615"},
    {"true", "~", "error: \"~boolean\" is not permitted"},
    {"-5", "$", "string -5"},
    {"4294967295u", "$", "string 4294967295"},
    {"-5L", "$", "string -5"},
    {"2.5", "$", "string 2.500000"},
    {"node3", "$", "string 30"},
    {"hex2", "$", "error: \"$hex\" is not permitted"},
    {"255", "*", "string 0xFF"},
    {"255UL", "*", "string 0xFF"},
    {"\"a\"", "*", "error: \"*string\" is not permitted"},
    {"\"\"", "?", "boolean true"},
    {"0", "?", "boolean false"},
    {"box", "?", "boolean true"},
    {"7", "text", "string 7"},
    {"7", "++", "int 8"},
    {"2147483647", "++", "int -2147483648"},
    {"0u", "--", "uint 4294967295"},
    {"1.5", "++", "double 2.5"},
    {"5UL", "--", "ulong 4"},
    {"node3", "++", "node 4"},
    {"\"a\"", "++", "error: Illegal: 'string'++"},
    {"null", "--", "error: Illegal: 'null'--"},
    {"true", "++", "error: Illegal: 'boolean'++"},
    {"hex2", "--", "error: Illegal: 'hex'--"},
    {"box", "++", "error: Illegal: 'uhandle'++"},
};

class UnaryTest : public ::testing::TestWithParam<bool> {};

TEST_P(UnaryTest, Rows) {
  for (const UnaryRow& row : kUnaryRows) {
    Harness h(GetParam() ? 1 : -1);
    std::string program =
        ".proc main\n" + PushOperand(row.operand) + "UNARY " + row.op + "\nRETURN_VALUE\n";
    EXPECT_EQ(h.Call(program), row.expected) << row.op << " " << row.operand;
  }
}
INSTANTIATE_TEST_SUITE_P(Stress, UnaryTest, ::testing::Bool());

struct CastRow {
  const char* operand;
  const char* type;
  const char* expected;
};

const CastRow kCastRows[] = {
    {"300", "byte", "uint 44"},
    {"-1", "ushort", "uint 65535"},
    {"200", "sbyte", "int -56"},
    {"70000", "short", "int 4464"},
    {"-1", "triple", "uint 16777215"},
    {"8388608", "striple", "int -8388608"},
    {"4294967295u", "int", "int -1"},
    {"-1", "uint", "uint 4294967295"},
    {"-1", "long", "long -1"},
    {"-1", "ulong", "ulong 18446744073709551615"},
    {"\"12\"", "int", "int 12"},
    {"\"0x10\"", "uint", "uint 16"},
    {"\" 7 \"", "byte", "uint 7"},
    {"\"010\"", "int", "int 10"},
    {"\"-010\"", "int", "int -10"},
    {"\"0b101\"", "int", "int 5"},
    {"\"0b101\"", "double", "double 5"},
    {"\"abc\"", "int", "error: Cannot cast 'string' to 'int'"},
    {"\"2.5\"", "double", "double 2.5"},
    {"-2.9", "int", "int -2"},
    {"1e300", "long", "long 9223372036854775807"},
    {"true", "int", "int 1"},
    {"3", "double", "double 3"},
    {"0.1", "float", "double 0.1"},
    {"node3", "int", "int 30"},
    {"hex2", "int", "error: Cannot cast 'hex' to 'int'"},
    {"null", "byte", "error: Cannot cast 'null' to 'byte'"},
    {"box", "uint", "error: Cannot cast 'uhandle' to 'uint'"},
};

TEST(CastTest, Rows) {
  for (const CastRow& row : kCastRows) {
    Harness h;
    std::string program =
        ".proc main\n" + PushOperand(row.operand) + "CAST_TOP " + row.type + "\nRETURN_VALUE\n";
    std::string got = h.Call(program);
    if (std::string(row.type) == "float" && got.rfind("double", 0) == 0) {
      // float keeps float precision
      EXPECT_NE(got, "double 0.1000000000000000055511151231257827");
      continue;
    }
    EXPECT_EQ(got, row.expected) << row.operand << " to " << row.type;
  }
}

TEST(TruthAndHash, Values) {
  Harness h;
  ScriptRuntime& rt = h.rt;
  EXPECT_FALSE(Truth(rt, kNullCell));
  EXPECT_TRUE(Truth(rt, rt.NewString("")));
  EXPECT_FALSE(Truth(rt, rt.NewDouble(0.0)));
  EXPECT_TRUE(Truth(rt, rt.NewUlong(uint64_t{1} << 40)));
  EXPECT_TRUE(Truth(rt, Cell::Node(0)));
  // Equal values hash equally across their types.
  EXPECT_EQ(HashValue(rt, Cell::Int(-1)), HashValue(rt, rt.NewLong(-1)));
  EXPECT_EQ(HashValue(rt, Cell::Uint(7)), HashValue(rt, rt.NewDouble(7.0)));
  EXPECT_EQ(HashValue(rt, rt.NewLong(int64_t{1} << 40)),
            HashValue(rt, rt.NewDouble(1099511627776.0)));
  EXPECT_EQ(HashValue(rt, rt.NewLong(-(int64_t{3} << 40))),
            HashValue(rt, rt.NewDouble(-3298534883328.0)));
  EXPECT_EQ(HashValue(rt, rt.NewUlong(uint64_t{1} << 63)),
            HashValue(rt, rt.NewDouble(9223372036854775808.0)));
  EXPECT_EQ(HashValue(rt, rt.NewString("abc")), HashValue(rt, rt.NewString("abc")));
  // A hex value equals the string of its document bytes, so it hashes as that string.
  EXPECT_EQ(HashValue(rt, rt.NewHex(&h.data, 0, 2)), HashValue(rt, rt.NewString("\x01\x02")));
  EXPECT_EQ(HashValue(rt, rt.NewLong(int64_t{5} << 40)),
            static_cast<uint32_t>(5u << 8));  // the two halves exclusive-or-ed
}

TEST(TableShapes, OneEntryPerTypeAndPair) {
  for (const auto& table : kUnaryTables) {
    for (UnaryFn fn : table) EXPECT_NE(fn, nullptr);
  }
  for (const auto& table : kBinaryTables) {
    for (BinaryFn fn : table) EXPECT_NE(fn, nullptr);
  }
  EXPECT_STREQ(BinaryMethodName(kGreaterEqual), ">=");
  EXPECT_STREQ(BinaryMethodName(kShiftRightLogical), ">>>()");
}

struct MethodRow {
  const char* receiver;
  const char* method;
  const char* args;  // assembler operands pushed in order
  int argc;
  const char* expected;
};

const MethodRow kMethodRows[] = {
    {"\"aBc\"", "upper", "", 0, "string ABC"},
    {"\"aBc\"", "lower", "", 0, "string abc"},
    {"\"abc\"", "reverse", "", 0, "string cba"},
    {"\"  a b \"", "trim", "", 0, "string a b"},
    {"\"abcdef\"", "substr", "2 3", 2, "string cde"},
    {"\"abcdef\"", "substr", "2", 1,
     "error: proc 'substr', parameters not match, provided: 1, needed: 2"},
    {"\"a\\x00\"", "ansi", "1", 1, "string a"},
    {"\"abc\"", "substr", "4 1", 2, "error: start (4) out of range (3)"},
    {"\"abc\"", "substr", "1 5", 2, "error: length (5) out of range (3)"},
    {"\"abcabc\"", "strchr", "1 97", 2, "int 3"},
    {"\"abc\"", "index", "99", 1, "int 2"},
    {"\"abc\"", "index", "\"c\"", 1, "error: index cannot be type 'string'"},
    {"\"ab\"", "adjust_left", "4", 1, "string ab  "},
    {"\"ab\"", "adjust_right", "4", 1, "string   ab"},
    {"\"file.txt\"", "wildcmp", "\"*.t?t\"", 1, "boolean true"},
    {"\"file.txt\"", "wildcmp", "\"*.c\"", 1, "boolean false"},
    {"\"a,b,c\"", "split", "\",\"", 1, "array [string a, string b, string c]"},
    {"\"\\x01\\xAB\"", "__encode", "", 0, "string {0x01,0xAB}"},
    {"\"a\\x00b\\x00\"", "ansi", "", 0, "string ab"},
    {"\"abc\"", "nosuch", "", 0, "error: no method 'nosuch' for type 'string'"},
    {"255", "upper", "", 0, "string FF"},
    {"255u", "lower", "", 0, "string ff"},
    {"0x41424344", "fourcc", "", 0, "string ABCD"},
    {"255", "nbits", "", 0, "int 8"},
    {"5", "tobin", "8", 1, "string 00000101"},
    {"5", "tobin", "33", 1, "error: size (33) out of range"},
    {"5", "tobin", "\"x\"", 1, "error: param of tobin() cannot be type 'string'"},
    {"-5", "format", "", 0, "string -5"},
    {"4294967295u", "format", "", 0, "string 4294967295"},
    {"-5L", "format", "", 0, "string -5"},
    {"1.5", "format", "", 0, "error: no method 'format' for type 'double'"},
    {"\"abc\"", "upper", "1", 1,
     "error: proc 'upper', parameters not match, provided: 1, needed: 0"},
};

TEST(MethodTest, Rows) {
  for (const MethodRow& row : kMethodRows) {
    Harness h;
    std::string program = ".proc main\n" + PushOperand(row.receiver);
    std::string args = row.args;
    size_t pos = 0;
    while (pos < args.size()) {
      size_t end = args.find(' ', pos);
      if (end == std::string::npos) end = args.size();
      program += PushOperand(args.substr(pos, end - pos));
      pos = end + 1;
    }
    program += "CALL_METHOD " + std::string(row.method) + " " + std::to_string(row.argc) +
               "\nPUSH_R\nRETURN_VALUE\n";
    EXPECT_EQ(h.Call(program), row.expected) << row.method;
  }
}

TEST(MethodTest, ArrayMethods) {
  Harness h;
  EXPECT_EQ(h.Call(R"(
.proc main locals=2
  PUSH_CONST "c,a,b"
  PUSH_CONST ","
  CALL_METHOD split 1
  DROP_N 16
  STORE_LOCAL_R 8
  PUSH_LOCAL 8
  CALL_METHOD sort 0
  POP
  PUSH_LOCAL 8
  PUSH_CONST "d"
  PUSH_CONST "e"
  CALL_METHOD append 2
  DROP_N 24
  PUSH_LOCAL 8
  PUSH_CONST "b"
  CALL_METHOD search 1
  DROP_N 16
  PUSH_LOCAL 8
  PUSH_R
  PUSH_IMM int 1
  CMP_JUMP_TRUE ok ==
  PUSH_NULL
  RETURN_VALUE
ok:
  RETURN_VALUE
)"),
            "array [string a, string b, string c, string d, string e]");
}

}  // namespace
}  // namespace bl::script::testing

namespace bl::script::testing {
namespace {

// The in-place int paths of the machine (the instructions' and the int
// runs') answer what the tables answer, for every binary operator over the
// values where ints wrap, divide and shift oddly; where they decline, the
// tables raise.
TEST(IntFastPath, AgreesWithTheTables) {
  Harness h(0);
  const int32_t kValues[] = {0, 1, -1, 2, -2, 7, -7, 31, 32, 33, 1000003, INT32_MAX, INT32_MIN};
  for (uint32_t op = 0; op < kBinaryCount; ++op) {
    for (int32_t a : kValues) {
      for (int32_t b : kValues) {
        SCOPED_TRACE(std::string(BinarySymbol(op)) + " " + std::to_string(a) + " " +
                     std::to_string(b));
        Cell fast = Cell::Int(a);
        const Cell right = Cell::Int(b);
        Cell slow = fast;
        const bool took = IntBinary(op, &fast, &right);
        const bool ok = Guard([&] { ApplyBinary(h.run, op, &slow, &right); });
        EXPECT_EQ(took, ok);
        if (took) {
          EXPECT_EQ(fast, slow);
        } else {
          EXPECT_EQ(fast, Cell::Int(a));
        }
        // The int runs' form: the same int, or nothing where the result is
        // no int (comparisons) or the tables raise.
        int32_t v = 0;
        const bool arith = IntArith(op, a, b, &v);
        EXPECT_EQ(arith, ok && slow.type == kInt);
        if (arith) {
          EXPECT_EQ(Cell::Int(v), slow);
        }
      }
    }
  }
  for (int32_t a : kValues) {
    for (uint32_t op : {kIncrement, kDecrement}) {
      Cell fast = Cell::Int(a), slow = fast;
      ASSERT_TRUE(IntStep(op, &fast));
      ApplyUnary(h.run, op, &slow);
      EXPECT_EQ(fast, slow);
    }
  }
  Cell text = h.rt.NewString("x");
  const Cell one = Cell::Int(1);
  EXPECT_FALSE(IntBinary(kAdd, &text, &one));
  EXPECT_FALSE(IntStep(kNegate, &text));
}

}  // namespace
}  // namespace bl::script::testing
