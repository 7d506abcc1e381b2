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

namespace bl {

// Lexes the zero-terminated text (raising the lexer's messages) and answers
// its token-stream form.
std::string WriteTokenStream(const char* text, uint32_t flags = 0);

class ScriptLexer;
// The same from a lexer opened on a text; on an error the lexer's line is
// the line of the token that failed.
std::string WriteTokenStream(ScriptLexer& lexer);

// The name that the identifier number n reads back as.
std::string StreamIdentifierName(uint64_t n);

}  // namespace bl
