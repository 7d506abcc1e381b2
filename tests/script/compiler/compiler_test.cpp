#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "base/format.h"
#include "script/compiler/calculator.h"
#include "script/compiler/compilation.h"
#include "script/runtime/assembler.h"
#include "script/runtime/vm.h"

namespace bl::script {
namespace {

struct MessageCase {
  const char* source;
  bool statement_mode;
  const char* message;
  int line;
};

const MessageCase kMessages[] = {
    {"x = 1;", true, "undefined value: x", 1},
    {"1 +", true, "unexpected end of file.", 1},
    {"if [found] x;", true, "Unknown condition: found", 1},
    {"if x;", true, "'(' or [' expected after 'if'", 1},
    {"while x;", true, "'(' or [' expected after 'while'", 1},
    {"do ; x", true, "'while' expected, got 'x'", 1},
    {"switch (1) { case 1: case 3: ; case 1..5: ; }", true, "duplicated case", 1},
    {"switch (1) { default: ; default: ; }", true, "'default' already defined", 1},
    {"switch (1) { break; }", true, "bad statement before 'break'", 1},
    {"var a = 1; switch (a) { case a: ; }", true, "expression is not constant", 1},
    {"break;", true, "'break' is not allowed here", 1},
    {"while (1) { le { break; } }", true, "'break' is not allowed here", 1},
    {"proc f() { try { return; } except {} }", true, "'return' is not allowed here", 1},
    {"read x;", true, "'read' is not implemented.", 1},
    {"sbits 3 x;", false, "'sbits' is not implemented.", 1},
    {"proc f() {\n {\n proc g(a) {}\n }\n}", true, "proc+ cannot have any parameters", 3},
    {"proc f(a);\nproc f(a, b) {}", true,
     "proc 'f' mismatch with definition at calculator, line 1 (args = 1)", 2},
    {"proc f() {}\nproc f() {}", true, "proc 'f' has been already defined at calculator, line 1",
     2},
    {"const c = 1;\nconst c = 2;", true, "'c' already defined at calculator, line 1", 2},
    {"const c;", true, "'=' expected", 1},
    {"var a = 1; const c = a;", true, "expression is not constant", 1},
    {"var a b;", true, "',' or ';' expected", 1},
    {"f(1);", true, "'f' is not defined.", 1},
    {"proc b();\nproc a();\na();\nb();", true, "'b' is not defined.", 4},
    {"proc f(a) {}\nf(1, 2);", true,
     "proc 'f' mismatch with definition at calculator, line 1 (args = 1)", 2},
    {"1 = 2;", true, "bad l-value", 1},
    {"var v = true.x;", true, "bad member", 1},
    {"const k = 1;\nk = 2;", true,
     "cannot modify 'k', which is a const defined at calculator, line 1", 2},
    {"enum { A }\nA++;", true, "cannot modify 'A', which is a const defined at calculator, line 1",
     2},
    {"proc f() {\n const c = 3;\n c += 1;\n}", true,
     "cannot modify 'c', which is a const defined at calculator, line 2", 3},
    {"@type = 1;", true, "type is readonly", 1},
    {"@name += \"x\";", true, "'+=' cannot be used in compound assignment statement", 1},
    {"var x = [guid]\"0011\";", true, "bad GUID length 2", 1},
    {"var g = [guid]\"00112233-4455-6677-8899-aabbccddeeff00\";", true, "bad GUID: too long", 1},
    {"var g = [guid]\"0011x2\";", true, "bad char 120", 1},
    {"var g = [guid]\"00112233-4455-6677-8899-aabbccddee\";", true, "bad GUID length 15", 1},
    {"var g = [foo]\"1\";", true, "unknown internal function: foo", 1},
    {"var g = [1]\"1\";", true, "type name required", 1},
    {"var a = uint:xx[0];", true, "expect 'le', 'be', or 'abs' after ':'.", 1},
    {"uint:xx a;", false, "expect 'le' or 'be' after ':'.", 1},
    {"root: xx r {}", false, "expect 'le' or 'be' after ':'.", 1},
    {"uint[1][2][3][4][5] a;", false, "dimension of array should be less than 4", 1},
    {"bits x a;", false, "':', '(' or number expected after bits", 1},
    {"bits [width 3] a;", false, "'size' needed, got 'width'", 1},
    {"bits : nothing a;", false, "no such bits proc 'nothing'", 1},
    {"const c = 1;\nbits : c a;", false, "'c' is not a bits proc", 2},
    {"proc f(n) = n;\nbits : f a;", false, "'f' is not a bits proc", 2},
    {"uint a [color = 1];", false, "Set 'color' is forbidden here", 1},
    {"uint a [nothing = 1];", false, "undefined value: nothing", 1},
    {"uint a [note 1];", false, "'=' expected", 1},
    {"uint a [icon = \"x\"];", false, "icon cannot be type 'string'", 1},
    {"struct [size = \"x\"] s;", false, "size cannot be type 'string'", 1},
    {"struct [size = 4 s;", false, "']' expected, got 's'", 1},
    {"uint a [1 = one 2 = two];", false, "',' or ';' expected", 1},
    {"x = 1;", false, "bad expression before 'x'", 1},
    {"typedef;", false, "ID needed", 1},
    {"typedef nothing b;", false, "'nothing' undefined", 1},
    {"const c = 1; typedef c b;", false, "'c' is not a typedef", 1},
    {"proc p(1) {}", true, "argument name expected, but found 'int'", 1},
    {"if (1) var a;", true, "'var' is not allowed here", 1},
    {"var a = 1; var x = (1 + (2 + (3 + (4 + (5 + (6 + (7 + (8 + (9 + (10 + (11 + (12 + "
     "a))))))))))));",
     true, "expression is too complicated", 1},
    {"var s = \"a\nb\";\n\n  y;", true, "undefined value: y", 4},
    {"root r {\n uint a [note = \"x\"", false, "unexpected end of file.", 2},
    {"root r {\n uint a;\n", false, "unexpected end of file.", 3},
    {"proc eof() {}", true, "'eof' already defined at [system], line 0", 1},
    {"const FileSize = 1;", true, "'FileSize' already defined at [system], line 0", 1},
    {"root r { struct a { struct b { struct c { struct d { struct e { struct f { struct g {} } } } "
     "} } } }",
     false, "too many nested procs", 1},
    {"var a = 1;\nconst t = table { 1: a };", true, "expression is not constant", 2},
    {"const t = table { 1: 2 3: 4 };", true, "',' or ';' expected", 1},
    {"const t = table { 1 2 };", true, "'=' expected", 1},
    {"const t = table {\n 1: 2;", true, "unexpected end of file.", 2},
    {"proc f() {\n var n = 1;\n var g = proc { return n; };\n}", true, "undefined value: n", 3},
    {"var g = proc (1) {};", true, "argument name expected, but found 'int'", 1},
    {"var v = .?x;", true, "illegal '?'", 1},
    {"init { }\nroot r {\n init();\n}", false,
     "Cannot call proc 'init' directly, file: calculator, line: 1", 3},
    {"final { }\nproc f() { final(); }", false,
     "Cannot call proc 'final' directly, file: calculator, line: 1", 2},
    {"proc f() { init(); }", true, "bad expression before 'init'", 1},
    {"var a = 1;\nelse a = 2;", true, "unexpected 'else'", 2},
    {"switch (1) { case 1: if (1) case 2: ; }", true, "unexpected 'case'", 1},
    {"try {} finally {}\nfinally {}", true, "unexpected 'finally'", 2},
    {"while (0) default: ;", true, "unexpected 'default'", 1},
    {"except {}", true, "unexpected 'except'", 1},
    {"proc f() {\n}\n}", true, "unexpected: '}'", 3},
    {"if (1) ) ;", true, "unexpected: ')'", 1},
    {"root r {\n ]\n}", false, "unexpected: ']'", 2},
    {"root r { }\n}", false, "bad expression before '}'", 2},
    {"var a = 1;\nvar v = a.?;", true, "illegal '?'", 2},
    {"var v = ?: 1;", true, "illegal '?'", 1},
    {"var v = ?:(1 2);", true, "',' expected, got 'int'", 1},
    {"var v = ?(1, 2, 3;", true, "')' expected, got ';'", 1},
    {"switch (1) { case 1: continue; }", true, "illegal break", 1},
    {"while (1) switch (1) { case 1: le { continue; } }", true, "'continue' is not allowed here",
     1},
    {"enum { A = 1.5 }", true, "'int' type needed, got 'double'", 1},
    {"do ; while x;", true, "'(' or [' expected after 'while'", 1},
    {"if not [found] ;", true, "Unknown condition: found", 1},
    {"root r {\n uint a var x = 1;\n}", false, "'var' is not allowed here", 2},
    {"root r {\n uint a const c = 1;\n}", false, "'const' is not allowed here", 2},
    {"var v = root.while;", true, "'while' cannot be used as a member", 1},
    {"var v = .default;", true, "illegal 'default'", 1},
    {"var v = % 1;", true, "illegal '.'", 1},
    {"var v = %% x;", true, "illegal '.'", 1},
    {"@name++;", true, "'++' cannot be used in compound assignment statement", 1},
    {"@name--;", true, "'--' cannot be used in compound assignment statement", 1},
    {"hex \"x\" a;", false, "hex size cannot be type 'string'", 1},
    {"var x = [ps]\"dx\";", true, "'\"' expected.", 1},
    {"proc p(a b) {}", true, "',' expected", 1},
    {"proc f() {\n for (break; ; ) ;\n}", true, "'break' is not allowed here", 2},
    {"proc f() {\n continue;\n}", true, "'continue' is not allowed here", 2},
    {"proc f() {\n le { return; }\n}", true, "'return' is not allowed here", 2},
    {"proc f() {\n for (return; ; ) ;\n}", true, "'return' is not allowed here", 2},
    {"while (1) try { break; } except {}", true, "'break' is not allowed here", 1},
    {"while (1) le var a;", true, "'var' is not allowed here", 1},
    {"while (1) const c = 1;", true, "'const' is not allowed here", 1},
    {"if (1) static s = 1;", true, "'static' is not allowed here", 1},
    {"if (1) enum { A }", true, "'enum' is not allowed here", 1},
    {"static s = f();", true, "expression is not constant", 1},
    {"foreach a, b x ;", true, "'in' expected, got 'x'", 1},
    {"for (;;\n", true, "unexpected end of file.", 2},
    {"var x = 0; for (;; x++ y) ;", true, "')' expected, got 'y'", 1},
    {"for (var i = 0 i < 1;) ;", true, "',' or ';' expected", 1},
    {"var v = hex:le[0, 1];", true, "'abs' expected, got 'le'", 1},
    {"bits 3, x a;", false, "'int' expected, got 'x'", 1},
    {"bits (3 a;", false, "')' expected, got 'a'", 1},
    {"uint[2 a;", false, "']' expected, got 'a'", 1},
    {"array:xx a {}", false, "expect 'le' or 'be' after ':'.", 1},
    {"struct:xx a {}", false, "expect 'le' or 'be' after ':'.", 1},
    {"array[2 a {}", false, "']' expected, got 'a'", 1},
    {"proc f {\n", true, "unexpected end of file.", 2},
    {"proc f() x", true, "'{' expected, got 'x'", 1},
    {"proc s() {}\ntypedef s 3;", false, "'ID' expected, got 'int'", 2},
    {"proc s() {}\nproc t() {}\ntypedef s t;", false, "'t' already defined at calculator, line 2",
     3},
    {"proc s(a) {}\nroot r { s(1, 2) x; }", false,
     "proc 's' mismatch with definition at calculator, line 1 (args = 1)", 2},
    {"if (1) var a = 1; else a = 2;", true, "'var' is not allowed here", 1},
    {"uint a [icon = 1.5];", false, "icon cannot be type 'double'", 1},
    {"uint a [1 = ];", false, "'ID' expected, got ']'", 1},
};

TEST(CompilerMessages, EachMessageWithItsLine) {
  ScriptRuntime rt;
  for (const MessageCase& c : kMessages) {
    CompileOptions options;
    options.statement_mode = c.statement_mode;
    try {
      CompileScriptText(rt, c.source, "calculator", options);
      ADD_FAILURE() << "compiled: " << c.source;
    } catch (const CompileError& e) {
      EXPECT_EQ(e.text(), c.message) << c.source;
      EXPECT_EQ(e.line(), c.line) << c.source;
      EXPECT_EQ(e.file(), "calculator");
    }
  }
}

TEST(CompilerMessages, UndefinedProcWithItsPosition) {
  ScriptRuntime rt;
  CompileOptions options;
  options.statement_mode = true;
  try {
    CompileScriptText(rt, "proc g();\n\ng();", "calculator", options);
    ADD_FAILURE();
  } catch (const CompileError& e) {
    EXPECT_EQ(e.text(), "'g' is not defined.");
    EXPECT_EQ(std::string(e.message()), "Error at calculator, line 3\n'g' is not defined");
  }
}

TEST(CompilerEntryPoints, MustBeGlobalProcsWithoutParameters) {
  ScriptRuntime rt;
  CompileOptions options;
  options.statement_mode = true;
  options.entry_points = {"start"};
  EXPECT_NO_THROW(CompileScriptText(rt, "proc start() {}", "t", options));
  try {
    CompileScriptText(rt, "proc start(a) {}", "t", options);
    ADD_FAILURE();
  } catch (const CompileError& e) {
    EXPECT_EQ(e.text(), "t, line 1: start must be a global proc with no parameters");
  }
}

TEST(CompilerLimits, NestingArgumentsAndOperands) {
  ScriptRuntime rt;
  CompileOptions options;
  options.statement_mode = true;
  auto nest = [](int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += "{";
    for (int i = 0; i < n; ++i) s += "}";
    return s;
  };
  EXPECT_NO_THROW(CompileScriptText(rt, nest(31), "t", options));
  try {
    CompileScriptText(rt, nest(32), "t", options);
    ADD_FAILURE();
  } catch (const CompileError& e) {
    EXPECT_EQ(e.text(), "too many syntax levels");
  }
  auto params = [](int n) {
    std::string s = "proc f(";
    for (int i = 0; i < n; ++i) s += (i ? ",a" : "a") + std::to_string(i);
    return s + ") {}";
  };
  EXPECT_NO_THROW(CompileScriptText(rt, params(64), "t", options));
  try {
    CompileScriptText(rt, params(65), "t", options);
    ADD_FAILURE();
  } catch (const CompileError& e) {
    EXPECT_EQ(e.text(), "proc f has too many arguments");
  }
  EXPECT_NO_THROW(CompileScriptText(rt, "uint[1][2][3][4] a;", "t", CompileOptions{}));
  // A procedure body is a level of its own: 30 blocks fit inside it, 31 do not.
  EXPECT_NO_THROW(CompileScriptText(rt, "proc f() " + nest(31), "t", options));
  EXPECT_THROW(CompileScriptText(rt, "proc f() " + nest(32), "t", options), CompileError);
  EXPECT_NO_THROW(CompileScriptText(rt, "proc f() { while (1) " + nest(29) + " }", "t", options));
  EXPECT_THROW(CompileScriptText(rt, "proc f() { while (1) " + nest(30) + " }", "t", options),
               CompileError);
  // Twelve pending operands are the most an expression may hold.
  EXPECT_NO_THROW(CompileScriptText(
      rt,
      "var a = 1; var x = (1 + (2 + (3 + (4 + (5 + (6 + (7 + (8 + (9 + (10 + (11 + a)))))))))));",
      "t", options));
  // Deep nesting without operands or braces ends in a message, not a crash.
  for (const char* unit : {"(", "-", "if (1) ", "!"}) {
    std::string deep;
    for (int i = 0; i < 100000; ++i) deep += unit;
    EXPECT_THROW(CompileScriptText(rt, deep + "1;", "t", options), CompileError) << unit;
  }
  std::string chain = "var a = 3; var r = 0; ";
  for (int i = 0; i < 300; ++i)
    chain += "if (a == " + std::to_string(i) + ") r = " + std::to_string(i) + "; else ";
  EXPECT_NO_THROW(CompileScriptText(rt, chain + "r = -1;", "t", options));
}

struct EvalCase {
  const char* source;
  const char* result;
};

const EvalCase kEvaluations[] = {
    {"255", ">>> 255 (0xFF)\r\n"},
    {"1 + 2 * 3", ">>> 7 (0x7)\r\n"},
    {"-2147483648", ">>> -2147483648 (0x80000000)\r\n"},
    {"0xFFFFFFFFu", ">>> 4294967295 (0xFFFFFFFF)\r\n"},
    {"5L * 3", ">>> 15 (0xF)\r\n"},
    {"0xFFFFFFFFFFFFFFFFUL", ">>> 18446744073709551615 (0xFFFFFFFFFFFFFFFF)\r\n"},
    {"\"ab\" + 5", ">>> ab5\r\n"},
    {"-1L", ">>> -1 (0xFFFFFFFFFFFFFFFF)\r\n"},
    {"1.5", ">>> 1.5\r\n"},
    {"2147483647 + 1", ">>> -2147483648 (0x80000000)\r\n"},
    {"1 + 2u", ">>> 3 (0x3)\r\n"},
    {"1 < 2 == true", ">>> \r\n"},
    {"(1 | 6 ^ 3 & 5)", ">>> 7 (0x7)\r\n"},
    {"var a = 2; a + 2 * 3", ">>> 8 (0x8)\r\n"},
    {"var s = 0; for (var i = 0; i < 10; i++) s += i; s", ">>> 45 (0x2D)\r\n"},
    {"var s = 0; var i = 0; while (i < 5) { i++; if (i == 3) continue; s += i; } s",
     ">>> 12 (0xC)\r\n"},
    {"var s = 0; do { s += 2; } while (s < 9); s", ">>> 10 (0xA)\r\n"},
    {"var s = 0; repeat 4 s += 3; s", ">>> 12 (0xC)\r\n"},
    {"var s = 0; foreach i < 5 do s += i; s", ">>> 10 (0xA)\r\n"},
    {"var r = 0; switch (7) { case 1: r = 1; break; case 5..9: r = 2; break; default: r = 3; } r",
     ">>> 2 (0x2)\r\n"},
    {"var r = 0; switch (\"b\") { case \"a\": r = 1; break; case \"b\": r = 5; break; } r",
     ">>> 5 (0x5)\r\n"},
    {"proc sq(x) = x * x; sq(9)", ">>> 81 (0x51)\r\n"},
    {"proc fact(n) { if (n < 2) return 1; return n * fact(n - 1); } fact(10)",
     ">>> 3628800 (0x375F00)\r\n"},
    {"proc later(); proc use() = later() + 1; proc later() = 41; use()", ">>> 42 (0x2A)\r\n"},
    {"var a = 0; { proc inner { a = 7; } } a", ">>> 7 (0x7)\r\n"},
    {"const k = 3 << 4; k", ">>> 48 (0x30)\r\n"},
    {"enum { A, B, C = 10, D } D", ">>> 11 (0xB)\r\n"},
    {"var x = 0 && 1/0; x", ">>> 0 (0x0)\r\n"},
    {"var t = 1 ? 10 : 20; t", ">>> 10 (0xA)\r\n"},
    {"var a = 0; var b = a ? 10 : 20; b", ">>> 20 (0x14)\r\n"},
    {"byte(300)", ">>> 44 (0x2C)\r\n"},
    {"ushort(-1)", ">>> 65535 (0xFFFF)\r\n"},
    {"int(\"12\")", ">>> 12 (0xC)\r\n"},
    {"[ps]\"dn2\"", ">>> 12290 (0x3002)\r\n"},
    {"var r = 0; try { r = 1 / r; } except { r = 9; } r", ">>> 9 (0x9)\r\n"},
    {"10 / 0", ">>> Error at line 1\n>>> Divide by zero\r\n"},
    {"x", ">>> Error at line 1\n>>> undefined value: x\r\n"},
    {"var a = {1, 2, 3}; a[1] + a[2]", ">>> 5 (0x5)\r\n"},
    {"var n = 0; var arr = {4, 5, 6}; foreach v in arr n += v; n", ">>> 15 (0xF)\r\n"},
    {"\"abc\".upper()", ">>> ABC\r\n"},
    {"255.upper()", ">>> FF\r\n"},
    {"var count = 0; proc bump() { count++; } bump(); bump(); count", ">>> 2 (0x2)\r\n"},
    {"var k = 5; { var k = 6; } k", ">>> 5 (0x5)\r\n"},
    {"proc sum(first, ...more) { var t = first; foreach v in more t += v; return t; } sum(1, 2, 3, "
     "4)",
     ">>> 10 (0xA)\r\n"},
    {"proc count(...) = args@size; count(7, 8, 9)", ">>> 3 (0x3)\r\n"},
    {"var a = 1; var b = 0; var r = 0; if (a && !b) r = 5; r", ">>> 5 (0x5)\r\n"},
    {"var a = 0; var b = 0; var r = 0; if (a || !b) r = 6; r", ">>> 6 (0x6)\r\n"},
    {"var b = 1; var r = 0; while (!b) r = 9; if (!b) r = 1; else r = 2; r", ">>> 2 (0x2)\r\n"},
    {"proc f() = 4; f() * 2", ">>> 8 (0x8)\r\n"},
    {"proc g(a, b) = a - b; g(9, 2) + g(1, 1)", ">>> 7 (0x7)\r\n"},
    {"var t = table { \"a\" = 1, 7 = 2 }; t[\"a\"] + t[7]", ">>> 3 (0x3)\r\n"},
    {"var p = struct { x = 4, y = 5 }; p.x * p.y", ">>> 20 (0x14)\r\n"},
    {"var a = array(3); a[1] = 9; a[1] + a@size", ">>> 12 (0xC)\r\n"},
    {"var m = array(2, 3); m[1, 2] = 6; m[1, 2]", ">>> 6 (0x6)\r\n"},
    // Int arithmetic computed in a run: results, wrapping, and the operand or
    // step that ends the run (a string, a division by zero).
    {"var a = 7; var b = (a * 3 + a - 2) % 5 / 1; b", ">>> 1 (0x1)\r\n"},
    {"var a = 2147483647; var b = a + 1 - 1 + a; b", ">>> -2 (0xFFFFFFFE)\r\n"},
    {"var s = \"x\"; var a = 1; a + 2 + s", ">>> 3x\r\n"},
    {"var z = 0; var a = 5; (a + 1) / z", ">>> Error at line 1\n>>> Divide by zero\r\n"},
    {"var a = 1; var b = 0; b = a * 2 + 3; b", ">>> 5 (0x5)\r\n"},
    // Counted loops with a constant count, also where the body moves the counter.
    {"var s = 0; foreach i < 10 { if (i == 3) i = 8; s += i; } foreach j < 0 s += 100; "
     "foreach k < 5 { if (k == 2) continue; if (k == 4) break; s += k * 1000; } s",
     ">>> 4020 (0xFB4)\r\n"},
    {"var s = 0; foreach i < 5 { { proc p { i = 7; } } s += 1; } s", ">>> 1 (0x1)\r\n"},
    {"var s = 0; foreach i < 3 foreach j < 4 s += i * j; s", ">>> 18 (0x12)\r\n"},
    {"var a = {1, 2, 3}; a[-1]", ">>> Error at line 1\n>>> array index (-1) out of range (3)\r\n"},
    {"var a = {1, 2, 3}; a[3] = 0",
     ">>> Error at line 1\n>>> array index (3) out of range (3)\r\n"},
    {"var a = {1, 2}; a[4294967295u]",
     ">>> Error at line 1\n>>> array index (4294967295) out of range (2)\r\n"},
    {"var a = const({1, 2}); a[0] = 1", ">>> Error at line 1\n>>> Cannot modify const array\r\n"},
    {"var a = {1, 2, 3}; a[2u] = 7; a[1L] + a[2]", ">>> 9 (0x9)\r\n"},
};

// Programs with many top-level variables: each reads the one before it, and
// a block shadows one of them for a while.
TEST(CompilerLimits, ManyTopLevelVariables) {
  for (int n : {100, 20000}) {
    SCOPED_TRACE(n);
    std::string source = "var v0 = 1;\n";
    for (int i = 1; i < n; ++i) {
      source += "var v" + std::to_string(i) + " = v" + std::to_string(i - 1) + " + 1;\n";
    }
    source += "{ var v7 = 100; v0 = v7; }\nv" + std::to_string(n - 1) + " + v0";
    ScriptRuntime rt;
    std::string got;
    ASSERT_NO_THROW(got = EvaluateCalculatorLine(rt, source, nullptr));
    EXPECT_EQ(got, ">>> " + std::to_string(n + 100) + " (0x" + Format("%X", n + 100) + ")\r\n");
  }
}

TEST(Calculator, ResultsFormattedByType) {
  ScriptRuntime rt;
  for (const EvalCase& c : kEvaluations) {
    std::string got;
    ASSERT_NO_THROW(got = EvaluateCalculatorLine(rt, c.source, nullptr)) << c.source;
    EXPECT_EQ(got, c.result) << c.source;
  }
}

// The instruction listing of a script compiled in statement mode.
std::string StatementListing(ScriptRuntime& rt, const char* text) {
  CompileOptions options;
  options.statement_mode = true;
  auto s = CompileScriptText(rt, text, "t", options);
  return Disassemble(*s->unit);
}

TEST(Compiler, ConstantsFoldIntoOneOperand) {
  ScriptRuntime rt;
  auto listing = [&](const char* text) { return StatementListing(rt, text); };
  auto count = [](const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
    return n;
  };
  std::string folded = listing("1 + 2 * 3");
  EXPECT_EQ(count(folded, "BINARY"), 0u) << folded;
  EXPECT_EQ(count(folded, "PUSH_IMM"), 1u) << folded;
  std::string partly = listing("var a = 1; a + 2 * 3");
  EXPECT_EQ(count(partly, "BINARY_IMM"), 1u) << partly;
  std::string division = listing("1 / 0");
  EXPECT_EQ(count(division, "BINARY_IMM"), 1u) << division;  // never folded
  std::string negate = listing("var x = 1; -x");
  EXPECT_EQ(count(negate, "UNARY"), 1u) << negate;
}

// A local with an immediate, a call whose result is used and a return of a
// local compile to the instructions that do both; where a jump lands between
// the parts or the parts lie on different lines they stay apart.
TEST(Compiler, CommonPairsCompileToOneInstruction) {
  ScriptRuntime rt;
  auto listing = [&](const char* text) { return StatementListing(rt, text); };
  struct Case {
    const char* source;
    const char* present;  // in the listing
    const char* absent;
  };
  const Case kCases[] = {
      {"proc fib(n) { if (n < 2) return n; return fib(n - 1) + fib(n - 2); }",
       "CMP_LOCAL_IMM_JUMP_FALSE 10, ->", "PUSH_IMM"},
      {"proc fib(n) { if (n < 2) return n; return fib(n - 1) + fib(n - 2); }",
       "LOCAL_BINARY_IMM       binary -, local -24, int, 1", "DROP_N"},
      {"proc fib(n) { if (n < 2) return n; return fib(n - 1) + fib(n - 2); }",
       "CALL_PUSH              1, argc 1, fib()", "  CALL "},
      {"proc fib(n) { if (n < 2) return n; return fib(n - 1) + fib(n - 2); }",
       "CALL_BINARY            1, argc 1, fib(), binary +", "BINARY_R"},
      {"proc fib(n) { if (n < 2) return n; return fib(n - 1) + fib(n - 2); }",
       "RETURN_LOCAL           local -24", "PUSH_LOCAL"},
      {"var s = 0; foreach i < 9 { s = (s * 31 + i) % 7; }",
       "BINARY_IMM_POP_LOCAL   binary %, int, 7, local 8", "  POP_LOCAL"},
      // A proc called before its declaration.
      {"proc a(n) { return b(n) + b(n + 1); } proc b(n) { return n; }",
       "CALL_BINARY            1, argc 1, b(), binary +", "BINARY_R"},
      {"var i = 0; do { i++; } while (i < 3);", "CMP_LOCAL_IMM_JUMP_TRUE 10, ->", "CMP_JUMP"},
      // Operands on two lines keep the line of each.
      {"var a = 1; var b = a\n * 2;", "PUSH_LOCAL", "LOCAL_BINARY_IMM"},
      {"var a = 1; if (a\n < 2) a = 0;", "CMP_JUMP_FALSE", "CMP_LOCAL_IMM"},
      // Only ints compare in place; a uint immediate is pushed.
      {"var a = 1; if (a < 2u) a = 0;", "CMP_JUMP_FALSE", "CMP_LOCAL_IMM"},
      // Both arms of the choice end at one jump target.
      {"proc f(x) { return x; } var c = 0; var v = (c ? f(1) : f(2)) + 1;", "PUSH_R",
       "CALL_BINARY"},
      {"var a = 1; var c = 0; a = c ? a : a % 3;", "  POP_LOCAL", "BINARY_IMM_POP_LOCAL"},
  };
  for (const Case& c : kCases) {
    const std::string text = listing(c.source);
    EXPECT_NE(text.find(c.present), std::string::npos) << c.source << "\n" << text;
    EXPECT_EQ(text.find(c.absent), std::string::npos) << c.source << "\n" << text;
  }
}

// Random token soups compile or stop with one message; never a crash.
TEST(Compiler, RandomScriptsCompileOrGiveOneMessage) {
  static const char* kTokens[] = {
      "if",      "(",      ")",     "{",    "}",       "[",      "]",      "while",    "x",
      "y",       "=",      "+",     "-",    "*",       "/",      ";",      ",",        "1",
      "2.5",     "\"s\"",  "proc",  "var",  "const",   "switch", "case",   ":",        "..",
      "default", "uint",   "hex",   "bits", "struct",  "array",  "root",   "le",       "be",
      "print",   "return", "break", "for",  "foreach", "in",     "<",      "try",      "except",
      "finally", "@",      "size",  ".",    "%",       "?",      "[guid]", "\"0011\"", "enum",
      "typedef", "repeat", "do",    "!",    "~",       "$",      "&&",     "||"};
  std::mt19937 rng(1234);
  ScriptRuntime rt;
  int compiled = 0;
  for (int round = 0; round < 3000; ++round) {
    std::string text;
    int n = 1 + static_cast<int>(rng() % 40);
    for (int i = 0; i < n; ++i) {
      text += kTokens[rng() % (sizeof(kTokens) / sizeof(kTokens[0]))];
      text += ' ';
    }
    CompileOptions options;
    options.statement_mode = rng() % 2;
    try {
      CompileScriptText(rt, text, "fuzz", options);
      ++compiled;
    } catch (const CompileError& e) {
      EXPECT_FALSE(e.text().empty()) << text;
    }
  }
  EXPECT_GT(compiled, 0);
}

}  // namespace
}  // namespace bl::script

namespace bl::script {
namespace {

TEST(CompilerExtensions, LibraryFunctionsAreCalled) {
  ScriptRuntime rt;
  CompileOptions options;
  options.statement_mode = true;
  options.folders = ScriptFolders{BL_TEST_EXTENSION_DIR, {""}};
  auto script =
      CompileScriptText(rt, "import \"testext_a.dll\"; ext_add(40, 2) + 0", "calc", options);
  ScriptRun run(rt);
  RunScript(run, nullptr, *script->unit, nullptr, 0, 0, RunTarget{},
            kRunInit | kRunRoot | kRunFinal);
  ASSERT_EQ(run.R.type, kLong);  // the library answers a long
  EXPECT_EQ(rt.box(run.R)->i, 42);
  auto named = CompileScriptText(rt, "import \"testext_a.dll\"; ext_name()", "calc", options);
  RunScript(run, nullptr, *named->unit, nullptr, 0, 0, RunTarget{},
            kRunInit | kRunRoot | kRunFinal);
  ASSERT_EQ(run.R.type, kString);
  EXPECT_EQ(rt.string(run.R)->view(), "testext");
  try {
    CompileScriptText(rt, "proc ext_add() {}\nimport \"testext_a.dll\";", "calc", options);
    ADD_FAILURE();
  } catch (const CompileError& e) {
    EXPECT_NE(e.text().find("ext_add already defined at"), std::string::npos) << e.text();
    EXPECT_EQ(e.line(), 2);
  }
}

}  // namespace
}  // namespace bl::script

namespace bl::script {
namespace {

std::string WriteScript(const std::string& name, const std::string& text) {
  const std::string dir = std::string(BYTELOOM_BINARY_DIR) + "/test-home";
  std::filesystem::create_directories(dir);
  const std::string path = dir + "/" + name;
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f) {
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
  }
  return path;
}

TEST(CompilerImports, ImportedUnitsAndTheirLines) {
  ScriptRuntime rt;
  WriteScript("lib_ok.ds", "// a library\nproc twice(x) = x * 2;\nconst base = 20;\n");
  const std::string main_ok =
      WriteScript("main_ok.ds", "import \"lib_ok.ds\";\nimport \"lib_ok.ds\";\ntwice(base) + 2\n");
  CompileOptions options;
  options.statement_mode = true;
  auto script = CompileScriptFile(rt, main_ok, options);
  ScriptRun run(rt);
  RunScript(run, nullptr, *script->unit, nullptr, 0, 0, RunTarget{},
            kRunInit | kRunRoot | kRunFinal);
  ASSERT_EQ(run.R.type, kInt);
  EXPECT_EQ(run.R.as_int(), 42);
  EXPECT_EQ(script->files.size(), 2u);

  const std::string lib_bad = WriteScript("lib_bad.ds", "proc ok() {}\n\nproc bad( {}\n");
  const std::string main_bad = WriteScript("main_bad.ds", "\nimport \"lib_bad.ds\";\nok();\n");
  try {
    CompileScriptFile(rt, main_bad, options);
    ADD_FAILURE();
  } catch (const CompileError& e) {
    EXPECT_EQ(e.file(), lib_bad);
    EXPECT_EQ(e.line(), 3);
    EXPECT_EQ(e.text(), "argument name expected, but found '{'");
  }
  const std::string missing = WriteScript("main_missing.ds", "import \"nothing_here.ds\";\n");
  try {
    CompileScriptFile(rt, missing, options);
    ADD_FAILURE();
  } catch (const CompileError& e) {
    EXPECT_EQ(e.text(), "'nothing_here.ds' not found");
    EXPECT_EQ(e.line(), 1);
  }
}

}  // namespace
}  // namespace bl::script
