#include "script/lexer/token_stream.h"
#include "tests/support/files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/hash.h"
#include "script/lexer/lexer.h"
#include "tests/fuzz/script/fuzz_targets.h"

namespace bl {
namespace {

// Builds a token stream by hand: kind bytes XORed with the rolling key.
class StreamBuilder {
 public:
  StreamBuilder() : bytes_(1, static_cast<char>(ScriptLexer::kStreamMark)) {}
  StreamBuilder& Kind(int32_t kind) {
    bytes_.push_back(static_cast<char>(kind ^ key_));
    if (kind != tok::kEnd) key_ = ScriptLexer::AdvanceKey(key_, kind);
    return *this;
  }
  StreamBuilder& Raw(std::initializer_list<int> bytes) {
    for (int b : bytes) bytes_.push_back(static_cast<char>(b));
    return *this;
  }
  std::string bytes() const { return bytes_; }
  uint8_t key() const { return key_; }

 private:
  std::string bytes_;
  uint8_t key_ = ScriptLexer::kKeySeed;
};

TEST(TokenStream, ReadsEveryPayload) {
  StreamBuilder b;
  b.Kind(tok::kInt);
  b.Kind(tok::kIntConst).Raw({0x81, 0x00});                             // 128
  b.Kind(tok::kUintConst).Raw({0x8F, 0xFF, 0xFF, 0xFF, 0x7F});          // 0xFFFFFFFF
  b.Kind(tok::kLongConst).Raw({0x01, 0x02});                            // 0x200000001
  b.Kind(tok::kDoubleConst).Raw({0x00, 0x83, 0xFF, 0xE0, 0x80, 0x00});  // 1.5
  b.Kind(tok::kStringConst).Raw({0x03, 0x14, 0x24, 0x00});              // "AB\0"
  b.Kind(tok::kIdentifier).Raw({0x7B});                                 // 123 -> "DCB"
  b.Kind(tok::kIdentifier).Raw({0x00});                                 // 0 -> ""
  b.Kind(tok::kLParen);
  b.Kind(tok::kEnd);
  ScriptLexer lexer(nullptr, nullptr, 0);
  lexer.OpenContent(b.bytes(), "s.ds");
  EXPECT_TRUE(lexer.is_token_stream());
  EXPECT_EQ(lexer.Next(), tok::kInt);
  EXPECT_EQ(lexer.Next(), tok::kIntConst);
  EXPECT_EQ(lexer.token().int_value(), 128);
  EXPECT_EQ(lexer.token().form, kDecimalForm);
  EXPECT_EQ(lexer.Next(), tok::kUintConst);
  EXPECT_EQ(lexer.token().uint_value(), 0xFFFFFFFFu);
  EXPECT_EQ(lexer.Next(), tok::kLongConst);
  EXPECT_EQ(lexer.token().long_value(), 0x200000001LL);
  EXPECT_EQ(lexer.Next(), tok::kDoubleConst);
  EXPECT_EQ(lexer.token().double_value(), 1.5);
  EXPECT_EQ(lexer.Next(), tok::kStringConst);
  EXPECT_EQ(lexer.token().text.view(), std::string_view("AB\0", 3));
  EXPECT_EQ(lexer.token().text.hash(), TextHash(std::string_view("AB\0", 3)));
  EXPECT_EQ(lexer.Next(), tok::kIdentifier);
  EXPECT_EQ(lexer.token().text.view(), "DCB");
  EXPECT_FALSE(lexer.NextIsOpenParen());
  EXPECT_EQ(lexer.Next(), tok::kIdentifier);
  EXPECT_EQ(lexer.token().text.view(), "");
  EXPECT_TRUE(lexer.NextIsOpenParen());
  EXPECT_EQ(lexer.Next(), tok::kLParen);
  EXPECT_EQ(lexer.Next(), tok::kEnd);
  EXPECT_EQ(lexer.Next(), tok::kEnd);
  EXPECT_EQ(lexer.line(), 1);
}

TEST(TokenStream, DamagedStreams) {
  const std::vector<std::string> damaged = {
      StreamBuilder().Kind(tok::kIntConst).bytes(),                       // no number
      StreamBuilder().Kind(tok::kIntConst).Raw({0x80}).bytes(),           // number cut
      StreamBuilder().Kind(tok::kStringConst).Raw({0x05, 0x41}).bytes(),  // text cut
      StreamBuilder()
          .Kind(tok::kIdentifier)
          .Raw({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01})
          .bytes(),
      StreamBuilder().Kind(119).bytes(),
  };
  for (const std::string& bytes : damaged) {
    ScriptLexer lexer(nullptr, nullptr, 0);
    lexer.OpenContent(bytes, "bad.ds");
    std::string message;
    EXPECT_FALSE(Guard([&] { lexer.Next(); }, &message));
    EXPECT_EQ(message, "damaged token stream");
  }
  // A stream without its end mark ends where the bytes end.
  ScriptLexer lexer(nullptr, nullptr, 0);
  lexer.OpenContent(StreamBuilder().Kind(tok::kSemicolon).bytes(), "short.ds");
  EXPECT_EQ(lexer.Next(), tok::kSemicolon);
  EXPECT_EQ(lexer.Next(), tok::kEnd);
}

TEST(TokenStream, IdentifierNames) {
  EXPECT_EQ(StreamIdentifierName(123), "DCB");
  EXPECT_EQ(StreamIdentifierName(0), "");
  EXPECT_EQ(StreamIdentifierName(10), "AB");
}

TEST(TokenStream, WriterKeepsValuesAndNumbersNames) {
  std::string stream = WriteTokenStream("foo bar foo \"a\\x00b\" 1.5 7UL -3 n\"\"");
  ScriptLexer lexer(nullptr, nullptr, 0);
  lexer.OpenContent(stream, "w.ds");
  EXPECT_EQ(lexer.Next(), tok::kIdentifier);
  EXPECT_EQ(lexer.token().text.view(), "B");  // 1
  EXPECT_EQ(lexer.Next(), tok::kIdentifier);
  EXPECT_EQ(lexer.token().text.view(), "C");  // 2
  EXPECT_EQ(lexer.Next(), tok::kIdentifier);
  EXPECT_EQ(lexer.token().text.view(), "B");
  EXPECT_EQ(lexer.Next(), tok::kStringConst);
  EXPECT_EQ(lexer.token().text.view(), std::string_view("a\0b", 3));
  EXPECT_EQ(lexer.Next(), tok::kDoubleConst);
  EXPECT_EQ(lexer.token().double_value(), 1.5);
  EXPECT_EQ(lexer.Next(), tok::kUlongConst);
  EXPECT_EQ(lexer.token().ulong_value(), 7u);
  EXPECT_EQ(lexer.Next(), tok::kMinus);
  EXPECT_EQ(lexer.Next(), tok::kIntConst);
  EXPECT_EQ(lexer.Next(), tok::kIdentifier);
  EXPECT_EQ(lexer.token().text.view(), "");
  EXPECT_EQ(lexer.Next(), tok::kEnd);
}

std::string ReadFile(const std::filesystem::path& path) {
  return bl::test::ReadFileText(path);
}

// The code blocks of a markdown file.
std::vector<std::string> CodeBlocks(const std::string& markdown) {
  std::vector<std::string> blocks;
  std::istringstream in(markdown);
  std::string line, block;
  bool inside = false;
  while (std::getline(in, line)) {
    if (line.rfind("```", 0) == 0) {
      if (inside) blocks.push_back(block);
      block.clear();
      inside = !inside;
      continue;
    }
    if (inside) block += line + "\n";
  }
  return blocks;
}

// Every bundled script, every example of the language guide and every
// input of the lexer's fuzz corpora reads the same from its token stream.
TEST(TokenStream, RoundTrip) {
  namespace fs = std::filesystem;
  std::vector<std::string> texts;
  fs::path root = BYTELOOM_SOURCE_DIR;
  for (const fs::path& folder : {root / "scripts", root / "tests/fuzz/corpus/lexer_fuzzer",
                                 root / "tests/fuzz/regressions/lexer_fuzzer"}) {
    if (!fs::exists(folder)) continue;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
      if (entry.is_regular_file() && entry.path().extension() != ".txt")
        texts.push_back(ReadFile(entry.path()));
  }
  for (const char* doc : {"docs/script-language.md", "docs/regex.md"})
    if (fs::exists(root / doc))
      for (std::string& block : CodeBlocks(ReadFile(root / doc))) texts.push_back(block);
  ASSERT_GT(texts.size(), 10u);
  size_t compared = 0;
  for (const std::string& text : texts) {
    for (uint32_t flags : {0u, ScriptLexer::kLongLiterals}) {
      std::vector<fuzz::LexedToken> from_text, from_stream;
      ScriptLexer lexer(nullptr, nullptr, flags);
      lexer.OpenOwnedText(text);
      if (!fuzz::LexAll(lexer, text.size(), &from_text)) continue;
      ScriptLexer reader(nullptr, nullptr, flags);
      reader.OpenContent(WriteTokenStream(text.c_str(), flags), "rt.ds");
      ASSERT_TRUE(fuzz::LexAll(reader, text.size() * 8 + 16, &from_stream)) << text;
      EXPECT_TRUE(fuzz::SameTokens(from_text, from_stream)) << text;
      ++compared;
    }
  }
  EXPECT_GT(compared, 10u);
}

// byteloom-cli tokenize writes what the writer writes, and reports a bad
// script with its file and line.
TEST(TokenStream, CommandLine) {
  namespace fs = std::filesystem;
  const char* home = std::getenv("BYTELOOM_HOME");
  fs::path folder = fs::path(home ? home : "/tmp") / "tokenize";
  fs::create_directories(folder);
  std::string text = "struct A { int x; hex 4 \"na me\"; } // end\n";
  {
    std::ofstream out(folder / "in.ds", std::ios::binary);
    out << text;
    std::ofstream bad(folder / "bad.ds", std::ios::binary);
    bad << "a\n\n \"open";
  }
  std::string cli = std::string(BYTELOOM_BINARY_DIR) + "/bin/byteloom-cli";
  std::string command =
      cli + " tokenize " + (folder / "in.ds").string() + " " + (folder / "out.ds").string();
  ASSERT_EQ(std::system(command.c_str()), 0);
  EXPECT_EQ(ReadFile(folder / "out.ds"), WriteTokenStream(text.c_str()));
  command = cli + " tokenize " + (folder / "bad.ds").string() + " " +
            (folder / "never.ds").string() + " 2>" + (folder / "err.txt").string();
  EXPECT_NE(std::system(command.c_str()), 0);
  EXPECT_EQ(ReadFile(folder / "err.txt"),
            (folder / "bad.ds").string() + ", line 3: untermnated string\n");
  // Names the stream cannot keep are written with a warning for each.
  {
    std::ofstream warn(folder / "warn.ds", std::ios::binary);
    warn << "var s = \"ab\";\nprint s.upper(), eof();\nroot r { byte x; print x@size; }\n";
  }
  command = cli + " tokenize " + (folder / "warn.ds").string() + " " +
            (folder / "warn.tok").string() + " 2>" + (folder / "err.txt").string();
  ASSERT_EQ(std::system(command.c_str()), 0);
  const std::string tail =
      " name; the token stream stores it as a number and cannot call it by name\n";
  const std::string at = "warning: " + (folder / "warn.ds").string() + ", line ";
  EXPECT_EQ(ReadFile(folder / "err.txt"), at + "2: 'upper' is a method" + tail + at +
                                              "2: 'eof' is a built-in" + tail + at +
                                              "3: 'size' is an attribute" + tail);
}

// Special files are refused at once (a device never fills the memory, a
// named pipe never waits for a writer).
TEST(TokenStream, CommandLineRefusesSpecialFiles) {
  namespace fs = std::filesystem;
  const char* home = std::getenv("BYTELOOM_HOME");
  fs::path folder = fs::path(home ? home : "/tmp") / "tokenize-special";
  fs::create_directories(folder);
  const std::string fifo = (folder / "pipe").string();
  fs::remove(fifo);
  ASSERT_EQ(std::system(("mkfifo " + fifo).c_str()), 0);
  std::string cli = std::string(BYTELOOM_BINARY_DIR) + "/bin/byteloom-cli";
  for (const std::string& input : {std::string("/dev/urandom"), fifo}) {
    SCOPED_TRACE(input);
    std::string command = "timeout 20 " + cli + " tokenize " + input + " " +
                          (folder / "out.ds").string() + " 2>" + (folder / "err.txt").string();
    EXPECT_EQ(WEXITSTATUS(std::system(command.c_str())), 1);
    EXPECT_EQ(ReadFile(folder / "err.txt"), "Open failed \"" + input + "\".\nNo such device\n");
  }
  // Scripts imported from special files are refused the same way.
  ScriptLexer lexer(nullptr, nullptr, 0);
  std::string message;
  EXPECT_FALSE(Guard([&] { lexer.OpenFile("/dev/urandom"); }, &message));
  EXPECT_EQ(message, "Open failed \"/dev/urandom\".\nNo such device");
}

// The fuzzers' seed and regression inputs replayed (any broken invariant
// aborts the program).
TEST(FuzzCorpus, Replay) {
  namespace fs = std::filesystem;
  fs::path root = fs::path(BYTELOOM_SOURCE_DIR) / "tests/fuzz";
  size_t replayed = 0;
  for (const char* name : {"lexer_fuzzer", "regex_fuzzer"}) {
    for (const char* kind : {"corpus", "regressions"}) {
      fs::path folder = root / kind / name;
      if (!fs::exists(folder)) continue;
      for (const auto& entry : fs::directory_iterator(folder)) {
        if (!entry.is_regular_file()) continue;
        std::string bytes = ReadFile(entry.path());
        const uint8_t* data = reinterpret_cast<const uint8_t*>(bytes.data());
        if (std::string_view(name) == "lexer_fuzzer")
          fuzz::LexerFuzzOne(data, bytes.size());
        else
          fuzz::RegexFuzzOne(data, bytes.size());
        ++replayed;
      }
    }
  }
  EXPECT_GT(replayed, 0u);
}

}  // namespace
}  // namespace bl
