#include "script/lexer/lexer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/hash.h"

namespace bl {
namespace {

// A token as one word: "i:16#x", "s\"a\x5Cb\"", "id:name", or the kind's
// display name for keywords and punctuators.
std::string Describe(const Token& t) {
  std::string out;
  char buffer[64];
  auto form = [&] {
    static const char* kForms[] = {"", "#x", "#b", "#c"};
    out += kForms[t.form & 3];
  };
  switch (t.kind) {
    case tok::kIntConst:
      std::snprintf(buffer, sizeof buffer, "i:%d", t.int_value());
      out = buffer;
      form();
      break;
    case tok::kUintConst:
      std::snprintf(buffer, sizeof buffer, "u:%u", t.uint_value());
      out = buffer;
      form();
      break;
    case tok::kLongConst:
      std::snprintf(buffer, sizeof buffer, "l:%lld", static_cast<long long>(t.long_value()));
      out = buffer;
      form();
      break;
    case tok::kUlongConst:
      std::snprintf(buffer, sizeof buffer, "ul:%llu",
                    static_cast<unsigned long long>(t.ulong_value()));
      out = buffer;
      form();
      break;
    case tok::kDoubleConst:
      std::snprintf(buffer, sizeof buffer, "d:%.17g", t.double_value());
      out = buffer;
      break;
    case tok::kStringConst:
    case tok::kIdentifier:
      out = t.kind == tok::kStringConst ? "s\"" : "id:";
      for (unsigned char c : t.text.view()) {
        if (c < 0x20 || c > 0x7E || c == '"' || c == '\\') {
          std::snprintf(buffer, sizeof buffer, "\\x%02X", c);
          out += buffer;
        } else {
          out += static_cast<char>(c);
        }
      }
      if (t.kind == tok::kStringConst) out += '"';
      EXPECT_EQ(t.text.hash(), TextHash(t.text.view())) << out;
      break;
    default:
      out = TokenKindName(t.kind);
  }
  return out;
}

// Lexes the whole text; the tokens joined by blanks, or "error: message".
std::string Lex(const std::string& text, uint32_t flags = 0) {
  ScriptLexer lexer(nullptr, nullptr, flags);
  lexer.OpenOwnedText(text);
  std::string out;
  std::string message;
  bool ok = Guard(
      [&] {
        while (lexer.Next() != tok::kEnd) {
          if (!out.empty()) out += ' ';
          out += Describe(lexer.token());
        }
      },
      &message);
  if (!ok) return "error: " + message;
  EXPECT_EQ(lexer.Next(), tok::kEnd);
  return out;
}

struct LexCase {
  const char* name;
  const char* source;
  uint32_t flags;
  const char* expected;
};

const LexCase kLexCases[] = {
    // Numbers
    {"hex with separators", "0x_1_0 0XfF", 0, "i:16#x i:255#x"},
    {"decimal separators", "1_000 007", 0, "i:1000 i:7"},
    {"binary then decimal", "0b1012 0B_1_1", 0, "i:5#b i:2 i:3#b"},
    {"int keeps the low bits", "4294967296 4294967297 0xFFFFFFFF", 0, "i:0 i:1 i:-1#x"},
    {"long-literal mode", "4294967296 0x1_0000_0000", ScriptLexer::kLongLiterals,
     "l:4294967296 l:4294967296#x"},
    {"long suffix", "4294967296L 5l", 0, "l:4294967296 l:5"},
    {"suffixes", "1u 2UI 3ul 4Ul 5i 0x10L 0b1u", 0, "u:1 u:2 ul:3 ul:4 i:5 l:16#x u:1#b"},
    {"int suffix cuts", "4294967297I", ScriptLexer::kLongLiterals, "i:1"},
    {"wrapping 64 bits", "0x1_0000_0000_0000_0001L", 0, "l:1#x"},
    {"float letters", "10f 10D 7d", 0, "d:10 d:10 d:7"},
    {"reals", "1.5e3F 2.5 1e3 3E-2 4e+1 1_0.2_5", 0,
     "d:1500 d:2.5 d:1000 d:0.029999999999999999 d:40 d:10.25"},
    {"dot then letter", "1.e5", 0, "i:1 . id:e5"},
    {"ranges", "1..3 a..b", 0, "i:1 .. i:3 id:a .. id:b"},
    {"leading dot real", ".5 .5f", 0, "d:0.5 d:0.5"},
    {"exponent without digits", "1e", 0, "d:1"},
    {"overflow", "1e999", 0, "error: floating-point overflow: '1e999'"},
    {"underflow is a range error too", "1e-400", 0, "error: floating-point overflow: '1e-400'"},
    {"a subnormal result is a range error", "1e-310 4.9e-324", 0,
     "error: floating-point overflow: '1e-310'"},
    {"the least normal double", "2.2250738585072014e-308", 0, "d:2.2250738585072014e-308"},
    {"overflow cleaned text", "1_0e9_99", 0, "error: floating-point overflow: '10e999'"},
    {"number then name", "123abc 0x1g", 0, "i:123 id:abc i:1#x id:g"},
    // Character constants
    {"two characters", "'AB'", 0, "u:16706#c"},
    {"decimal escape", "'\\65' '\\300'", 0, "u:65#c u:44#c"},
    {"hex escape", "'\\x4' '\\x414' '\\x'", 0, "u:4#c u:16692#c u:0#c"},
    {"last four survive", "'ABCDE'", 0, "u:1111704645#c"},
    {"char escapes", "'\\'' '\\\\' '\\a\\b' '\\f' '\\n' '\\r' '\\t' '\\v' ''", 0,
     "u:39#c u:92#c u:1800#c u:12#c u:10#c u:13#c u:9#c u:11#c u:0#c"},
    {"bad char escape", "'\\q'", 0, "error: bad escape code 'q'"},
    {"quote escape in char", "'\\\"'", 0, "error: bad escape code '\"'"},
    {"unterminated char", "'ab", 0, "error: get_char_int: unterminated"},
    {"unterminated char escape", "'\\", 0, "error: get_char_int: unterminated"},
    // Strings
    {"kept escapes", "\"a\\*b\" \"\\?\"", 0, "s\"a\\x5C*b\\x5C?\""},
    {"joined strings", "\"ab\" /* c */ \"cd\"", 0, "s\"abcd\""},
    {"joined over lines", "\"ab\"\n// x\n  \"cd\" \"e\"", 0, "s\"abcde\""},
    {"string escapes", "\"\\\"\\\\\\a\\b\\f\\n\\r\\t\\v\"", 0,
     "s\"\\x22\\x5C\\x07\\x08\\x0C\\x0A\\x0D\\x09\\x0B\""},
    {"hex and decimal escapes", "\"\\x41\\x4g\\65\\0\\x\"", 0, "s\"A\\x04gA\\x00\\x00\""},
    {"line feed kept", "\"a\nb\"", 0, "s\"a\\x0Ab\""},
    {"high bytes", "\"\xE4\xFF\"", 0, "s\"\\xE4\\xFF\""},
    {"bad string escape", "\"\\q\"", 0, "error: bad escape sequence 'q'"},
    {"quote escape only in chars", "\"\\'\"", 0, "error: bad escape sequence '''"},
    {"unterminated string", "\"ab", 0, "error: untermnated string"},
    {"unterminated after backslash", "\"ab\\", 0, "error: untermnated string"},
    {"unterminated join", "\"ab\" \"cd", 0, "error: untermnated string"},
    {"string then byte string", "\"a\" x\"41\"", 0, "s\"a\" s\"A\""},
    // Byte strings
    {"hex bytes joined", "x\"01 02\" \"03\"", 0, "s\"\\x01\\x02\\x03\""},
    {"hex separators", "X\"41,42_43 44\"", 0, "s\"ABCD\""},
    {"hex separator then space", "x\"41,\n   /* c */ 42\"", 0, "s\"AB\""},
    {"hex continues with comment", "x\"41\" /*c*/ \"42\"", 0, "s\"AB\""},
    {"hex odd digit", "x\"0g\"", 0, "error: unexpected char: 'g'"},
    {"hex bad char", "x\"g\"", 0, "error: unexpected char: 'g'"},
    {"hex needs separator", "x\"41\t42\"", 0, "error: unexpected char: '\t'"},
    {"hex unterminated", "x\"41", 0, "error: untermnated string"},
    {"hex half pair at end", "x\"4", 0, "error: untermnated string"},
    {"decimal bytes", "d\"1,2,300\"", 0, "s\"\\x01\\x02,\""},
    {"decimal joined", "D\"65 66\" \"67\"", 0, "s\"ABC\""},
    {"decimal bad char", "d\"1;\"", 0, "error: unexpected char: ';'"},
    {"empty byte strings", "x\"\" d\"\"", 0, "s\"\" s\"\""},
    // Raw strings and names
    {"raw string", "r\"say \"\"hi\"\"\"", 0, "s\"say \\x22hi\\x22\""},
    {"raw keeps backslashes", "R\"a\\n\"", 0, "s\"a\\x5Cn\""},
    {"raw does not join", "r\"a\" \"b\"", 0, "s\"a\" s\"b\""},
    {"raw unterminated", "r\"ab", 0, "error: unterminated raw string"},
    {"name", "n\"my field\"", 0, "id:my field"},
    {"name is never a keyword", "N\"int\" n\"\"", 0, "id:int id:"},
    {"name unterminated", "n\"ab", 0, "error: unterminated raw string"},
    {"other letter before quote", "q\"a\" x y\"b\"", 0, "id:q s\"a\" id:x id:y s\"b\""},
    // Identifiers and keywords
    {"identifiers", "_a1 \xE4x \xFDz", 0, "id:_a1 id:\\xE4x id:\\xFDz"},
    {"keywords are case-sensitive", "int Int INT", 0, "int id:Int id:INT"},
    {"keyword prefix", "integer in", 0, "id:integer in"},
    // Comments
    {"nested comment", "/* /* */ */ a", 0, "id:a"},
    {"unclosed comment", "a /* /* */", 0, "id:a"},
    {"source end", "a //! b c\n d", 0, "id:a"},
    {"line comment", "a // x\nb", 0, "id:a id:b"},
    {"line comment at end", "a // x", 0, "id:a"},
    {"slash is division", "a / b /= c", 0, "id:a / id:b /= id:c"},
    // Punctuators
    {"shifts", ">>>= >>= >>> >> >= > <<= << <= <", 0, ">>>= >>= >>> >> >= > <<= << <= <"},
    {"dots", "... .. . .@ @ .x", 0, "... .. . @ @ . id:x"},
    {"doubles", "$$ $ %% %= % && &= & || |= | == = != !", 0,
     "$$ $ %% %= % && &= & || |= | == = != !"},
    {"arithmetic", "++ += + -- -= - *= * ^= ^", 0, "++ += + -- -= - *= * ^= ^"},
    {"singles", "( ) [ ] { } : ; , ? ~", 0, "( ) [ ] { } : ; , ? ~"},
    {"no space needed", "a+++b", 0, "id:a ++ + id:b"},
    // Unknown characters
    {"hash", "a # b", 0, "error: unknown char '#'"},
    {"backslash", "\\", 0, "error: unknown char '\\'"},
    {"backquote", "`", 0, "error: unknown char '`'"},
    {"delete", "\x7F", 0, "error: unknown char '\x7F'"},
    {"0xFE", "\xFE", 0, "error: unknown char '\xFE'"},
    {"0xFF", "a\xFF", 0, "error: unknown char '\xFF'"},
    {"control", "\x01", 0, "error: unknown char '\x01'"},
    // Empty
    {"empty", "", 0, ""},
    {"only space", " \t\r\n\v\f", 0, ""},
};

TEST(ScriptLexer, Table) {
  for (const LexCase& c : kLexCases) EXPECT_EQ(Lex(c.source, c.flags), c.expected) << c.name;
}

TEST(ScriptLexer, KindNames) {
  EXPECT_STREQ(TokenKindName(0), "end of file");
  EXPECT_STREQ(TokenKindName(59), "in");
  EXPECT_STREQ(TokenKindName(60), "...");
  EXPECT_STREQ(TokenKindName(87), "|");
  EXPECT_STREQ(TokenKindName(96), "||");
  EXPECT_STREQ(TokenKindName(103), "|=");
  EXPECT_STREQ(TokenKindName(107), ">>>=");
  EXPECT_STREQ(TokenKindName(111), "..");
  EXPECT_STREQ(TokenKindName(116), "double");
  EXPECT_STREQ(TokenKindName(117), "string");
  EXPECT_STREQ(TokenKindName(118), "ID");
  EXPECT_STREQ(TokenKindName(119), "???");
  EXPECT_STREQ(TokenKindName(-1), "???");
}

// Every keyword lexes to its own kind, and the published list holds exactly
// the keywords in alphabetical order.
TEST(ScriptLexer, Keywords) {
  std::vector<std::string> names;
  for (int32_t kind = tok::kFirstKeyword; kind <= tok::kLastKeyword; ++kind) {
    ScriptLexer lexer(nullptr, nullptr, 0);
    std::string text = std::string(TokenKindName(kind)) + "(";
    lexer.OpenOwnedText(text);
    EXPECT_EQ(lexer.Next(), kind) << text;
    EXPECT_TRUE(lexer.NextIsOpenParen());
    names.push_back(TokenKindName(kind));
  }
  std::sort(names.begin(), names.end());
  std::string joined;
  for (const std::string& n : names) joined += (joined.empty() ? "" : " ") + n;
  EXPECT_EQ(joined, kScriptKeywordList);
  EXPECT_EQ(names.size(), 59u);
  // Near misses are identifiers: prefixes, extensions and other cases.
  for (const char* text : {"i", "ints", "vars", "Var", "VAR", "whilst", "pr", "_if", "in_"}) {
    ScriptLexer lexer(nullptr, nullptr, 0);
    lexer.OpenOwnedText(text);
    EXPECT_EQ(lexer.Next(), tok::kIdentifier) << text;
  }
}

TEST(ScriptLexer, Lines) {
  ScriptLexer lexer(nullptr, nullptr, 0);
  lexer.OpenText("\n a /* \n */ b // c\n\"x\ny\" d\nr\"1\n2\" e x\"41 \n 42\" f 'a\nb' g");
  struct Expect {
    const char* text;
    int line;
    int previous;
  };
  const Expect expected[] = {{"id:a", 2, 1},    {"id:b", 3, 2},         {"s\"x\\x0Ay\"", 4, 3},
                             {"id:d", 5, 4},    {"s\"1\\x0A2\"", 6, 5}, {"id:e", 7, 6},
                             {"s\"AB\"", 7, 7}, {"id:f", 8, 7},         {"u:6359650#c", 8, 8},
                             {"id:g", 9, 8}};
  for (const Expect& e : expected) {
    ASSERT_NE(lexer.Next(), tok::kEnd) << e.text;
    EXPECT_EQ(Describe(lexer.token()), e.text);
    EXPECT_EQ(lexer.line(), e.line) << e.text;
    EXPECT_EQ(lexer.token().previous_line, e.previous) << e.text;
  }
  EXPECT_EQ(lexer.Next(), tok::kEnd);
  EXPECT_EQ(lexer.line_counter(), 9);
}

TEST(ScriptLexer, FirstLineOfAText) {
  ScriptLexer lexer(nullptr, nullptr, 0);
  lexer.OpenText("a\nb", 9);
  lexer.Next();
  EXPECT_EQ(lexer.line(), 10);
  lexer.Next();
  EXPECT_EQ(lexer.line(), 11);
  EXPECT_TRUE(lexer.file_name().empty());
  EXPECT_FALSE(lexer.owns_text());
}

TEST(ScriptLexer, MarkAndReset) {
  ScriptLexer lexer(nullptr, nullptr, 0);
  lexer.OpenText("a\n(b) c");
  EXPECT_EQ(lexer.Next(), tok::kIdentifier);
  EXPECT_TRUE(lexer.NextIsOpenParen());
  LexerMark mark = lexer.Mark();
  EXPECT_EQ(lexer.Next(), tok::kLParen);
  EXPECT_EQ(lexer.Next(), tok::kIdentifier);
  EXPECT_EQ(lexer.line(), 2);
  lexer.Reset(mark);
  EXPECT_EQ(lexer.kind(), tok::kIdentifier);
  EXPECT_EQ(lexer.line(), 1);
  EXPECT_EQ(lexer.Next(), tok::kLParen);
  EXPECT_EQ(lexer.line(), 2);
  EXPECT_EQ(lexer.token().previous_line, 1);
  EXPECT_EQ(lexer.Next(), tok::kIdentifier);
  EXPECT_EQ(lexer.token().text.view(), "b");
  EXPECT_FALSE(lexer.NextIsOpenParen());
}

TEST(ScriptLexer, DisplayText) {
  ScriptLexer lexer(nullptr, nullptr, 0);
  lexer.OpenText("foo \"bar\" >>= 12");
  lexer.Next();
  EXPECT_EQ(lexer.DisplayText(), "foo");
  lexer.Next();
  EXPECT_EQ(lexer.DisplayText(), "bar");
  lexer.Next();
  EXPECT_EQ(lexer.DisplayText(), ">>=");
  lexer.Next();
  EXPECT_EQ(lexer.DisplayText(), "int");
  lexer.Next();
  EXPECT_EQ(lexer.DisplayText(), "end of file");
}

// Long literals move the text to the heap; the token keeps every byte.
TEST(ScriptLexer, LongLiterals) {
  std::string body;
  for (int i = 0; i < 100000; ++i) body += static_cast<char>('a' + i % 26);
  std::string text = "\"" + body + "\" " + body + " x\"";
  for (int i = 0; i < 5000; ++i) text += "4142 ";
  text += "\"";
  ScriptLexer lexer(nullptr, nullptr, 0);
  lexer.OpenOwnedText(text);
  ASSERT_EQ(lexer.Next(), tok::kStringConst);
  EXPECT_EQ(lexer.token().text.view(), body);
  ASSERT_EQ(lexer.Next(), tok::kIdentifier);
  EXPECT_EQ(lexer.token().text.view(), body);
  EXPECT_EQ(lexer.token().text.hash(), TextHash(body));
  ASSERT_EQ(lexer.Next(), tok::kStringConst);
  EXPECT_EQ(lexer.token().text.length(), 10000u);
  EXPECT_EQ(lexer.Next(), tok::kEnd);
}

std::string TempFolder() {
  const char* home = std::getenv("BYTELOOM_HOME");
  std::filesystem::path folder = std::filesystem::path(home ? home : "/tmp") / "lexer";
  std::filesystem::create_directories(folder);
  return folder.string() + "/";
}

TEST(ScriptLexer, OpenFile) {
  std::string path = TempFolder() + "open.ds";
  {
    std::ofstream out(path, std::ios::binary);
    out << "  // first\nint x;";
  }
  ScriptLexer lexer(nullptr, nullptr, 0);
  lexer.OpenFile(path);
  EXPECT_EQ(lexer.file_name(), path);
  EXPECT_EQ(lexer.Next(), tok::kInt);
  EXPECT_EQ(lexer.line(), 2);
  EXPECT_EQ(lexer.Next(), tok::kIdentifier);
  EXPECT_EQ(lexer.Next(), tok::kSemicolon);
  EXPECT_EQ(lexer.Next(), tok::kEnd);

  std::string message;
  EXPECT_FALSE(Guard([&] { lexer.OpenFile(TempFolder() + "missing.ds"); }, &message));
  EXPECT_EQ(message.rfind("Open failed \"", 0), 0u) << message;
  EXPECT_NE(message.find("missing.ds\".\n"), std::string::npos) << message;
}

// An error leaves the line of the token that failed for the reporter.
TEST(ScriptLexer, ErrorLine) {
  ScriptLexer lexer(nullptr, nullptr, 0);
  lexer.OpenText("a\n\n  \"abc\n");
  lexer.Next();
  std::string message;
  EXPECT_FALSE(Guard([&] { lexer.Next(); }, &message));
  EXPECT_EQ(message, "untermnated string");
  EXPECT_EQ(lexer.line(), 3);
}

}  // namespace
}  // namespace bl
