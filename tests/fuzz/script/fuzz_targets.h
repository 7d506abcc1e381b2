// The bodies of the lexer and regex fuzzers.  The libFuzzer programs call
// them on generated inputs; the normal tests replay the seed and regression
// corpora through them.  A broken invariant aborts.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/error.h"
#include "script/lexer/lexer.h"
#include "script/lexer/token_stream.h"
#include "script/regex/regex.h"
#include "tests/script/regex/reference_matcher.h"

namespace bl::fuzz {

[[noreturn]] inline void Fail(const char* what) {
  std::fprintf(stderr, "fuzz invariant broken: %s\n", what);
  std::abort();
}

struct LexedToken {
  int32_t kind;
  uint64_t value;
  std::string text;
  uint32_t hash;
  bool operator==(const LexedToken&) const = default;
};

// Lexes to the end (or the first error); answers false on an error.  Every
// token consumes at least one byte, so more tokens than bytes is a hang.
inline bool LexAll(ScriptLexer& lexer, size_t size, std::vector<LexedToken>* out) {
  return Guard([&] {
    for (size_t n = 0;; ++n) {
      if (n > size + 2) Fail("lexer does not advance");
      int32_t kind = lexer.Next();
      if (kind < 0 || kind >= tok::kKindCount) Fail("kind out of range");
      const Token& t = lexer.token();
      LexedToken token{kind, 0, {}, 0};
      if (IsNumberKind(kind)) token.value = t.value;
      if (kind == tok::kStringConst || kind == tok::kIdentifier) {
        token.text.assign(t.text.data(), t.text.length());
        token.hash = t.text.hash();
        if (t.text.data()[t.text.length()] != 0) Fail("token text not terminated");
      }
      out->push_back(std::move(token));
      if (kind == tok::kEnd) break;
    }
    if (lexer.Next() != tok::kEnd) Fail("end of file is not sticky");
  });
}

// Compares a text's tokens with those read back from its token stream;
// identifiers must correspond one to one.
inline bool SameTokens(const std::vector<LexedToken>& text, const std::vector<LexedToken>& stream) {
  if (text.size() != stream.size()) return false;
  std::unordered_map<std::string, std::string> forward, backward;
  for (size_t i = 0; i < text.size(); ++i) {
    const LexedToken& a = text[i];
    const LexedToken& b = stream[i];
    if (a.kind != b.kind) return false;
    if (a.kind == tok::kIdentifier) {
      auto [f, fa] = forward.emplace(a.text, b.text);
      auto [r, ra] = backward.emplace(b.text, a.text);
      if (f->second != b.text || r->second != a.text) return false;
      (void)fa;
      (void)ra;
      continue;
    }
    if (!(a == b)) return false;
  }
  return true;
}

inline void LexerFuzzOne(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  uint32_t flags = (size && (data[0] & 0x80)) ? ScriptLexer::kLongLiterals : 0;

  // The text form, and its token stream read back.
  std::vector<LexedToken> tokens;
  ScriptLexer lexer(nullptr, nullptr, flags);
  lexer.OpenOwnedText(text);
  if (LexAll(lexer, size, &tokens)) {
    std::string stream = WriteTokenStream(text.c_str(), flags);
    ScriptLexer reader(nullptr, nullptr, flags);
    reader.OpenContent(stream, "stream");
    std::vector<LexedToken> again;
    if (!LexAll(reader, stream.size(), &again)) Fail("token stream does not read back");
    if (!SameTokens(tokens, again)) Fail("token stream differs from the text");

    // Mark and reset come back to the same tokens.
    ScriptLexer marked(nullptr, nullptr, flags);
    marked.OpenOwnedText(text);
    if (marked.Next() != tok::kEnd) {
      LexerMark mark = marked.Mark();
      std::vector<LexedToken> first, second;
      LexAll(marked, size, &first);
      marked.Reset(mark);
      LexAll(marked, size, &second);
      if (!SameTokens(first, second)) Fail("reset does not come back");
    }
  }

  // Any bytes as a token stream.
  std::string content(1, static_cast<char>(ScriptLexer::kStreamMark));
  content += text;
  ScriptLexer stream(nullptr, nullptr, 0);
  stream.OpenContent(std::move(content), "fuzz");
  std::vector<LexedToken> ignored;
  Guard([&] {
    for (size_t n = 0;; ++n) {
      if (n > size + 2) Fail("token stream does not advance");
      stream.NextIsOpenParen();
      if (stream.Next() == tok::kEnd) break;
    }
  });
}

// Input: a flag byte (bit 0 case-sensitive, bits 1-6 the window), the
// pattern length, the pattern, then the subject.
inline void RegexFuzzOne(const uint8_t* data, size_t size) {
  if (size < 2) return;
  uint8_t flags = data[0];
  size_t pattern_length = std::min<size_t>(data[1], size - 2);
  const uint8_t* pattern = data + 2;
  const uint8_t* subject = pattern + pattern_length;
  size_t subject_length = std::min<size_t>(size - 2 - pattern_length, 512);
  bool case_sensitive = flags & 1;
  uint32_t window = 1 + ((flags >> 1) & 63);

  RegexProgram program(window);
  if (!Guard([&] { program.Compile(pattern, pattern_length, case_sensitive); })) return;
  const std::vector<uint8_t>& code = program.code();
  if (code.empty() || code.size() > RegexProgram::kMaxCode || code.back() != 0) Fail("bad program");
  size_t length = 0;
  int64_t position = program.Search(subject, subject_length, &length);
  // The remembering mode of pathological patterns gives the same answer.
  RegexProgram::ForceRememberingForTests(true);
  size_t remembered_length = 0;
  int64_t remembered = program.Search(subject, subject_length, &remembered_length);
  RegexProgram::ForceRememberingForTests(false);
  if (remembered != position || (position >= 0 && remembered_length != length))
    Fail("remembering mode differs");
  if (position >= 0 && (static_cast<size_t>(position) >= subject_length || length > window ||
                        static_cast<size_t>(position) + length > subject_length))
    Fail("match out of range");

  std::string_view text(reinterpret_cast<const char*>(pattern), pattern_length);
  auto tree = test::RefParser(text, case_sensitive).Parse();
  if (!tree) Fail("reference refuses a pattern that compiled");
  test::g_ref_budget.steps = 2000000;
  test::RefResult expected = test::RefSearch(*tree, subject, subject_length, window);
  bool trusted = !test::g_ref_budget.exhausted();
  test::g_ref_budget.steps = SIZE_MAX;
  if (trusted && (expected.position != position || (position >= 0 && expected.length != length)))
    Fail("engine and reference differ");
}

}  // namespace bl::fuzz
