// Scripts as users write them: each case compiles and runs one script and
// checks what it printed and the message it ended with.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "script/compiler/compilation.h"
#include "script/runtime/assembler.h"
#include "script/runtime/data_view.h"
#include "script/runtime/vm.h"
#include "script/tree/node_tree.h"
#include "tests/support/capture_output.h"
#include "tests/support/zero_data_view.h"

namespace bl::script {
namespace {

using test::CaptureOutput;

struct RunResult {
  std::string output;
  std::string error;  // the compile or run message, "" when the script ended well
  uint32_t line = 0;  // the line of the run message
};

// Runs `source` as a program (data null) or as a structure script over data.
RunResult RunSource(const std::string& source, DataView* data) {
  ScriptRuntime rt;
  CompileOptions options;
  options.statement_mode = data == nullptr;
  RunResult r;
  std::unique_ptr<CompiledScript> script;
  try {
    script = CompileScriptText(rt, source, "t.ds", options);
  } catch (const CompileError& e) {
    r.error = e.text();
    return r;
  }
  NodeTree tree;
  tree.SetScript(script->unit.get());
  tree.SetData(data);
  CaptureOutput out;
  ScriptRun run(rt);
  run.output = &out;
  try {
    RunScript(run, data ? &tree : nullptr, *script->unit, data, 0, data ? data->ReadableLimit() : 0,
              RunTarget{}, kRunInit | kRunRoot | kRunFinal);
  } catch (const Error&) {
    r.error = run.error.message;
    r.line = run.error.line;
  }
  r.output = out.text_;
  return r;
}

std::vector<uint8_t> Bytes(std::initializer_list<int> list) {
  std::vector<uint8_t> v;
  for (int b : list) v.push_back(static_cast<uint8_t>(b));
  return v;
}

struct Case {
  const char* source;
  const char* output;
  const char* error;
};

void RunCases(const Case* begin, const Case* end, const std::vector<uint8_t>* bytes,
              uint64_t zeros = 0) {
  for (const Case* c = begin; c != end; ++c) {
    std::unique_ptr<DataView> view;
    if (bytes) view = std::make_unique<MemoryDataView>(*bytes);
    if (zeros) view = std::make_unique<ZeroDataView>(zeros);
    RunResult r = RunSource(c->source, view.get());
    EXPECT_EQ(r.output, c->output) << c->source;
    EXPECT_EQ(r.error, c->error) << c->source;
  }
}

// Counted loops take an int, uint, long or ulong that fits an int.
TEST(Language, CountedLoopsCheckTheirCount) {
  const Case cases[] = {
      {"foreach i < 3 print i;", "0\n1\n2\n", ""},
      {"var n = 0; foreach i < 3 n += i; repeat 4 n += 10; foreach i < 0 n = -99;"
       " repeat -2 n = -99; foreach i < 3u n++; repeat 2L n++; print n;",
       "48\n", ""},
      {"foreach i < 2.5 print i;", "", "'int' type needed, got 'double'"},
      {"repeat 2.5 print 1;", "", "'int' type needed, got 'double'"},
      {"repeat \"x\" print 1;", "", "'int' type needed, got 'string'"},
      {"var n = 0; foreach i < 3000000000L { n++; break; }", "",
       "value 3000000000 is too large for 'foreach'"},
      {"var n = 0; repeat 3000000000L { n++; break; }", "",
       "value 3000000000 is too large for 'foreach'"},
      {"var n = 0; repeat 2147483647 { n++; if (n == 3) break; } print n;", "3\n", ""},
  };
  RunCases(std::begin(cases), std::end(cases), nullptr);
}

// The instructions that do two things at once (a local with an immediate, a
// call whose result is used, a return of a local) take the operators' slow
// paths, raise their errors on the source line, and keep to the stack limit.
TEST(Language, PairedInstructionsKeepTheirSlowPathsAndLines) {
  struct LineCase {
    const char* source;
    const char* output;
    const char* error;
    uint32_t line;
  };
  const LineCase cases[] = {
      {"var a = 2.5; print a * 2;", "5.000000\n", "", 0},
      {"var s = \"x\"; print s + 1;", "x1\n", "", 0},
      {"var a = 2147483647; print a + 1;", "-2147483648\n", "", 0},
      {"var a = -2147483648; print a / -1, \" \", a % -1;", "-2147483648 0\n", "", 0},
      {"var a = 5u; print a - 7;", "4294967294\n", "", 0},
      {"var a = 3L; a = a * 3 % 5; print a;", "4\n", "", 0},
      {"var a = 1.5; a = a * 3 % 2; print a;", "0.500000\n", "", 0},
      {"var a = 7;\n\na = a * 3 % 0;", "", "Divide by zero", 3},
      {"var a = 1.5; if (a < 2) print 1; else print 0;", "1\n", "", 0},
      {"var s = \"b\"; if (s == 1) print 1; else print 0;", "0\n", "", 0},
      {"var n;\nif (n < 2) print 1;", "", "\"null < int\" is not defined", 2},
      {"var i = 0; do { i++; } while (i < 3); print i;", "3\n", "", 0},
      {"proc f(x) { return x; } print f(1.5) + f(2);", "3.500000\n", "", 0},
      {"proc z() { return 4; } print z() + z();", "8\n", "", 0},
      {"proc g() { return \"a\"; }\nproc f(x) { return x; }\nprint f(1) -\n g();", "",
       "\"int - string\" is not defined", 4},
      {"proc g() { return \"a\"; } proc f(x) { return x; }"
       " try { print f(1) - g(); } except { print \"caught\"; }",
       "caught\n", "", 0},
      {"proc f(x) { return x; } var c = 0; print (c ? f(1) : f(2)) + 1;", "3\n", "", 0},
      {"proc f(a) {\n  if (a < 2)\n    return a;\n  return f(a - 1) + f(a - 2);\n}\n"
       "print f(10.0), \" \", f(10u), \" \", f(10L);",
       "55.000000 55 55\n", "", 0},
      {"proc f(n) {\n if (n < 2) return n;\n return f(n - 1) + f(n - 2);\n}\nf(\"x\");", "",
       "\"string < int\" is not defined", 2},
      {"proc r(n) {\n  return r(n + 1) + 1;\n}\nr(0);", "", "Stack overflow", 2},
  };
  for (const LineCase& c : cases) {
    RunResult r = RunSource(c.source, nullptr);
    EXPECT_EQ(r.output, c.output) << c.source;
    EXPECT_EQ(r.error, c.error) << c.source;
    EXPECT_EQ(r.line, c.line) << c.source;
  }
}

// A remainder by an int constant is taken without a division; it equals the
// division's remainder (sign of the dividend) over pseudo-random ints, the
// ends of the range and divisors of both signs.
TEST(Language, RemainderByAConstantMatchesTheDivision) {
  const char* source =
      "var bad = 0;\n"
      "var x = 12345;\n"
      "var d = 0;\n"
      "repeat 3000 {\n"
      "  x = x * 1103515245 + 12345;\n"
      "  foreach k < 3 {\n"
      "    var v = x;\n"
      "    if (k == 1) v = -2147483647 - 1 + k - 1;\n"
      "    if (k == 2) v = 2147483647 - (x & 3);\n"
      "    d = 2; if (v % 2 != v % d) bad++;\n"
      "    d = 3; if (v % 3 != v % d) bad++;\n"
      "    d = 7; if (v % 7 != v % d) bad++;\n"
      "    d = 10; if (v % 10 != v % d) bad++;\n"
      "    d = 65536; if (v % 65536 != v % d) bad++;\n"
      "    d = 1000003; if (v % 1000003 != v % d) bad++;\n"
      "    d = 2147483647; if (v % 2147483647 != v % d) bad++;\n"
      "    d = -3; if (v % -3 != v % d) bad++;\n"
      "    d = -1000003; if (v % -1000003 != v % d) bad++;\n"
      "    d = -1; if (v % -1 != v % d) bad++;\n"
      "    d = 1; if (v % 1 != v % d) bad++;\n"
      "    var s = v;\n"
      "    s = s % 1000003;\n"
      "    d = 1000003; if (s != v % d) bad++;\n"
      "  }\n"
      "}\n"
      "print bad, \" \", x % 1000003;\n";
  RunResult r = RunSource(source, nullptr);
  EXPECT_EQ(r.error, "");
  EXPECT_EQ(r.output, "0 -16956\n");
}

// Seven nested bodies (root, structs, procs) compile; the eighth does not.
TEST(Language, SevenNestedBodies) {
  auto nest = [](int bodies) {
    std::string s = "root r {";
    for (int i = 1; i < bodies; ++i) s += " struct s" + std::to_string(i) + " {";
    s += " byte x; print \"deep\";";
    for (int i = 0; i < bodies; ++i) s += " }";
    return s;
  };
  const std::vector<uint8_t> data(4);
  const std::string seven = nest(7), eight = nest(8);
  const Case cases[] = {
      {seven.c_str(), "deep\n", ""},
      {eight.c_str(), "", "too many nested procs"},
      {"proc a() { { proc b { { proc c { { proc d { { proc e { { proc f { { proc g {"
       " print 7; } } } } } } } } } } } } } root r { a(); }",
       "7\n", ""},
  };
  RunCases(std::begin(cases), std::end(cases), &data);
}

// Counts and sizes: products in 64 bits, negative ones refused, never a wrap.
TEST(Language, CountsAndSizesNeverWrap) {
  const Case cases[] = {
      {"root r { byte[65536][65536] a; print a@count, \" \", a@size; }", "4294967296 4294967296\n",
       ""},
      {"root r { ushort[3][2][2] a; print a@count, \" \", a@size; }", "12 24\n", ""},
      {"root r { byte[65536][65536][65536][65536] a; }", "", "array size is too large"},
      {"root r { byte[-5] a; }", "", "size cannot be negative: -5"},
      {"root r { var n = 2; byte[n][-3] a; }", "", "size cannot be negative: -3"},
      {"root r { byte[2][2.5] a; }", "", "size cannot be type 'double'"},
      {"root r { hex -1 h; }", "", "hex size cannot be negative: -1"},
      {"root r { var n = -2; hex n h; }", "", "hex size cannot be negative: -2"},
      {"root r { bits (-1) b; }", "", "size of bits cannot be negative: -1"},
      {"root r { struct[-2] s { byte x; } }", "", "size cannot be negative: -2"},
      {"root r { struct [size = -1] s { byte x; } }", "", "size cannot be negative: -1"},
  };
  RunCases(std::begin(cases), std::end(cases), nullptr, uint64_t{1} << 33);
}

// Numbers that do not start on a byte boundary are read through the bit
// reader, and so are the bit fields of an integer, whatever its byte order.
TEST(Language, NumbersAndBitFieldsOffTheByteBoundary) {
  const std::vector<uint8_t> data = Bytes({0xb7, 0xff, 0x12, 0x34, 0x56, 0x78, 0x9a, 0xbc});
  const Case cases[] = {
      {"root r { bits 4 a; byte b; ushort c; uint:le d; print b, \" \", c, \" \", d; }",
       "127 61731 2877908805\n", ""},
      {"root r { bits 2 a; sbyte e; print e; }", "-33\n", ""},
      {"root r { ushort:le f { bits 4 a; bits 12 b; } print f.a, \" \", f.b; }", "11 2047\n", ""},
      {"root r { ushort:be f { bits 4 a; bits 12 b; } print f.a, \" \", f.b; }", "11 2047\n", ""},
  };
  RunCases(std::begin(cases), std::end(cases), &data);
}

// A field past the end of the data ends the parse with the data's message;
// the nodes made before it stay.
TEST(Language, FieldsPastTheEndOfTheData) {
  const std::vector<uint8_t> data(16);
  const Case cases[] = {
      {"root r { hex 14 h; print h@size; uint e; print \"never\"; }", "14\n",
       "Read beyond file range: pos = 14, size = 4, filesize = 16"},
      {"root r { hex 0x7FFFFFFF h; }", "",
       "Read beyond file range: pos = 0, size = 2147483647, filesize = 16"},
      {"root r { uint[5] a; }", "", "Read beyond file range: pos = 0, size = 20, filesize = 16"},
      {"root r { hex 15 h; ushort f { bits 4 a; } }", "",
       "Read beyond file range: pos = 15, size = 2, filesize = 16"},
      {"root r { hex 16 h; bits 1 b; }", "",
       "Read beyond file range: pos = 16, size = 1, filesize = 16"},
      {"root r { uint[4] a; ... print \"rest \", data@size; }", "rest 0\n", ""},
  };
  RunCases(std::begin(cases), std::end(cases), &data);
}

// A struct declared in a body is also a type of its own, which runs in a
// frame of its own where it is used again: one that reads the locals around
// its declaration is no such type (it read its own frame's cells instead).
TEST(Language, StructTypesDoNotReachTheLocalsAroundThem) {
  const std::vector<uint8_t> data = Bytes({1, 2, 3});
  const Case cases[] = {
      {"root r { var a = 5; struct s { byte b; var c = a; print \"c \", c; } }", "c 5\n", ""},
      {"root r { var a = 5; struct s { byte b; var c = a; print \"c \", c; } s t; }", "",
       "bad expression before 't'"},
      {"root r { var a = 5; struct s { byte b; print \"b \", b; } s t; print a; }", "b 1\nb 2\n5\n",
       ""},
  };
  RunCases(std::begin(cases), std::end(cases), &data);
}

// Hex values are ranges of the data of any length: comparing two reads them a
// block at a time (a difference past the first block counts; a value reaching
// past the data raises when its block is read, not after allocating it whole).
TEST(Language, HexValuesCompareABlockAtATime) {
  std::vector<uint8_t> data(200000);
  data[150000] = 1;
  const Case cases[] = {
      {"root r { var a = hex(120000); hex 50000 skip; var b = hex(120000);"
       " print a == b, \" \", a < b, \" \", a == a, \" \", b > \"\"; }",
       "false true true true\n", ""},
      {"root r { hex 50000 skip; print hex(5000000000L) == hex(5000000000L); }", "",
       "Read beyond file range: pos = 181072, size = 65536, filesize = 200000"},
  };
  RunCases(std::begin(cases), std::end(cases), &data);
}

// const() copies nesting of any depth; a value that holds itself is refused.
TEST(Language, ConstantCopies) {
  const Case cases[] = {
      {"var p = {1, \"s\"}; repeat 100000 p = {p, 2}; var d = const(p); var n = 0;"
       " while (d[0] != 1) { d = d[0]; n++; } print n, \" \", d[1];",
       "100000 s\n", ""},
      {"var t = table { 1: {1, {2}} }; var u = const(t); print u[1][1][0]; u[1][1][0] = 5; print "
       "t[1][1][0];",
       "2\n2\n", ""},
      {"var a = {1, 2}; a[0] = a; var c = const(a);", "",
       "cannot copy a value that contains itself"},
  };
  RunCases(std::begin(cases), std::end(cases), nullptr);
}

// Comments inside [ps]"...", @size on the root, long else-if chains.
TEST(Language, OptionWordsRootSizeAndElseIfChains) {
  std::string chain = "var a = 998; var r = 0; ";
  for (int i = 0; i < 1000; ++i)
    chain += "if (a == " + std::to_string(i) + ") r = " + std::to_string(i) + "; else ";
  chain += "r = -1; print r;";
  const Case cases[] = {
      {"var w = [ps]\"b /* x /* nested */ */ i // to the end\n 3\"; print w;", "771\n", ""},
      {"var w = [ps]\"b x\";", "", "'\"' expected."},
      {chain.c_str(), "998\n", ""},
  };
  RunCases(std::begin(cases), std::end(cases), nullptr);
  const std::vector<uint8_t> data(16);
  const Case sized[] = {
      {"root r { @size = 8; byte a; print @size; }", "8\n", ""},
  };
  RunCases(std::begin(sized), std::end(sized), &data);
}

// Members of a local struct and elements of a local array indexed by a local
// are read (and elements stored) by one instruction each; every other case
// goes the long way with the same results.  Each script runs twice: with
// "~" removed, and with "~" a line break, which keeps the instructions apart.
TEST(Language, LocalFieldAndElementAccessAsTheLongWay) {
  std::string wide = "var p = struct { ";
  std::string sum = "s = s";
  for (int i = 0; i < 130; ++i) {
    wide += (i ? ", f" : "f") + std::to_string(i) + " = " + std::to_string(i);
    sum += " + p~.f" + std::to_string(i);
  }
  wide += " }; var s = 0; repeat 2 { " + sum + "; } print s;";
  struct Access {
    const char* source;
    const char* fused;  // the instruction the one-line form compiles to
    const char* output;
    const char* error;
  };
  const Access cases[] = {
      {"var p = struct { x = 3, y = 4 }; var q = struct { y = 5, x = 6 }; var s = 0;"
       " foreach i < 4 { var o = p; if (i % 2) o = q; s = s * 10 + o~.x; } print s;",
       "BINARY_MEMBER_VALUE", "3636\n", ""},
      {wide.c_str(), "BINARY_MEMBER_VALUE", "16770\n", ""},
      {"var p = struct { x = 3, y = 4 }; var s = p~.x * 10 - p~.y; print s;", "PUSH_MEMBER_VALUE",
       "26\n", ""},
      {"var p = struct { x = 1 }; var s = 0; s = s + p~.w;", "BINARY_MEMBER_VALUE", "",
       "\"int + null\" is not defined"},
      {"var p = struct { x = 1 }; var s = p~.w + 1;", "PUSH_MEMBER_VALUE", "",
       "\"null + int\" is not defined"},
      {"var p = struct { x = \"a\" }; var s = \"b\"; s = s + p~.x; print s;", "BINARY_MEMBER_VALUE",
       "ba\n", ""},
      {"var p = struct { x = 0 }; var s = 1; s = s / p~.x;", "BINARY_MEMBER_VALUE", "",
       "Divide by zero"},
      {"var t = table { \"x\" = 9 }; var s = 1; s = s + t~.x; print s;", "BINARY_MEMBER_VALUE",
       "10\n", ""},
      {"var n = 5; var s = 0; s = s + n~.x;", "BINARY_MEMBER_VALUE", "",
       "\"int + null\" is not defined"},
      {"var a = {1, 2, 3}; var i = 2; var s = 10; foreach k < 2 { s = s + a~[i]; } print s;",
       "BINARY_ELEMENT_VALUE", "16\n", ""},
      {"var a = {5, 6}; var i = 1; var s = a~[i] * 2; print s;", "PUSH_ELEMENT_VALUE", "12\n", ""},
      {"var a = {1}; var i = 4; var s = a~[i] - 1;", "PUSH_ELEMENT_VALUE", "",
       "array index (4) out of range (1)"},
      {"var a = {1, 2, 3}; var i = 3; var s = 0; s = s + a~[i];", "BINARY_ELEMENT_VALUE", "",
       "array index (3) out of range (3)"},
      {"var a = {1, 2, 3}; var i = -1; var s = 0; s = s + a~[i];", "BINARY_ELEMENT_VALUE", "",
       "array index (-1) out of range (3)"},
      {"var a = {1, 2, 3}; var i = 1L; var s = 0; s = s + a~[i]; print s;", "BINARY_ELEMENT_VALUE",
       "2\n", ""},
      {"var a = {2.5, 1}; var i = 0; var s = 1; s = s + a~[i]; print s;", "BINARY_ELEMENT_VALUE",
       "3.500000\n", ""},
      {"var a = {0}; var i = 0; var s = 1; s = s % a~[i];", "BINARY_ELEMENT_VALUE", "",
       "Divide by zero"},
      {"var w = \"ab\"; var i = 1; var s = 0; s = s + w~[i]; print s;", "BINARY_ELEMENT_VALUE",
       "98\n", ""},
      {"var t = table { \"k\" = 4 }; var k = \"k\"; var s = 0; s = s + t~[k]; print s;",
       "BINARY_ELEMENT_VALUE", "4\n", ""},
      {"var a = array(3); foreach i < 3 { a~[i] = i; } print a[0] + a[1] + a[2];",
       "SET_ELEMENT_LOCALS", "3\n", ""},
      {"var a = array(3); var i = 3; var v = 1; a~[i] = v;", "SET_ELEMENT_LOCALS", "",
       "array index (3) out of range (3)"},
      {"var a = const({1, 2}); var i = 0; var v = 1; a~[i] = v;", "SET_ELEMENT_LOCALS", "",
       "Cannot modify const array"},
      {"var t = table { }; var k = \"k\"; var v = 7; t~[k] = v; print t[\"k\"];",
       "SET_ELEMENT_LOCALS", "7\n", ""},
      {"var n = 1; var i = 0; var v = 1; n~[i] = v;", "SET_ELEMENT_LOCALS", "",
       "Illegal: set int[int]"},
  };
  // Fields of the tree held in locals: their values come through the value
  // built-in.
  const Access nodes[] = {
      {"root r { struct h { byte x; byte y; } var v = h; var s = 1; s = s + v~.y; print s; }",
       "BINARY_MEMBER_VALUE", "256\n", ""},
      {"root r { byte[2] b; var v = b; var i = 0; var s = 0; s = s + v~[i]; print s; }",
       "BINARY_ELEMENT_VALUE", "183\n", ""},
  };
  const std::vector<uint8_t> data = Bytes({0xb7, 0xff, 0x12, 0x34});
  ScriptRuntime rt;
  auto check = [&](const Access& c, bool structure) {
    CompileOptions options;
    options.statement_mode = !structure;
    MemoryDataView view(data);
    std::string one_line = c.source, split = c.source;
    for (size_t at; (at = one_line.find('~')) != std::string::npos;) one_line.erase(at, 1);
    for (size_t at; (at = split.find('~')) != std::string::npos;) split[at] = '\n';
    const RunResult fused = RunSource(one_line, structure ? &view : nullptr);
    const RunResult apart = RunSource(split, structure ? &view : nullptr);
    EXPECT_EQ(fused.output, c.output) << one_line;
    EXPECT_EQ(fused.error, c.error) << one_line;
    EXPECT_EQ(apart.output, fused.output) << split;
    EXPECT_EQ(apart.error, fused.error) << split;
    // The message carries the line of the one-line form (the split form's
    // is one further down).
    if (*c.error) {
      EXPECT_EQ(fused.line, 1u) << one_line;
    }
    const std::string listing = Disassemble(*CompileScriptText(rt, one_line, "t", options)->unit);
    const std::string kept = Disassemble(*CompileScriptText(rt, split, "t", options)->unit);
    EXPECT_NE(listing.find(c.fused), std::string::npos) << listing;
    EXPECT_EQ(kept.find(c.fused), std::string::npos) << kept;
    // They only read their locals: a counted loop still steps in one instruction.
    if (one_line.find("foreach") != std::string::npos) {
      EXPECT_NE(listing.find("FOR_STEP"), std::string::npos) << listing;
    }
  };
  for (const Access& c : cases) check(c, false);
  for (const Access& c : nodes) check(c, true);
  // A jump into the pushes keeps them apart.
  const Case joins[] = {
      {"var a = {1, 2}; var b = {3, 4}; var i = 1; var s = 0; foreach c < 2 {"
       " s = s * 10 + (c ? a : b)[i]; } print s;",
       "42\n", ""},
      {"var a = {1, 2}; var b = {3, 4}; var i = 1; foreach c < 2 { (c ? a : b)[i] = c; }"
       " print a[1], b[1];",
       "10\n", ""},
  };
  RunCases(std::begin(joins), std::end(joins), nullptr);
}

}  // namespace
}  // namespace bl::script
