// The token-stream form of a script: the byte 0xA1, then one kind byte per
// token (XORed with the rolling key) followed by its payload, ended by the
// kind 0.  ScriptLexer reads it (OpenContent/OpenFile); this writes it.
//
// The form keeps no identifier spellings: each identifier is a number and
// reads back as the letters "A" + each decimal digit, least significant
// first.  The writer numbers the distinct identifiers of a text from 1 in
// the order of their first use (an empty name is 0).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace bl {

// Lexes the zero-terminated text (raising the lexer's messages) and answers
// its token-stream form.
std::string WriteTokenStream(const char* text, uint32_t flags = 0);

// An identifier that the stream stores as a number, with the line of its
// first use.
struct StreamName {
  std::string name;
  int line;
};

class ScriptLexer;
// The same from a lexer opened on a text; on an error the lexer's line is
// the line of the token that failed.  `stored` receives the identifiers in
// the order of their numbers.
std::string WriteTokenStream(ScriptLexer& lexer, std::vector<StreamName>* stored = nullptr);

// The name that the identifier number n reads back as.
std::string StreamIdentifierName(uint64_t n);

}  // namespace bl
