#include "script/lexer/token_stream.h"

#include <unordered_map>

#include "script/lexer/lexer.h"

namespace bl {
namespace {

void PutNumber(std::string& out, uint64_t value) {
  uint8_t groups[10];
  int n = 0;
  do {
    groups[n++] = static_cast<uint8_t>(value & 0x7F);
    value >>= 7;
  } while (value);
  while (n > 1) out.push_back(static_cast<char>(groups[--n] | 0x80));
  out.push_back(static_cast<char>(groups[0]));
}

}  // namespace

std::string StreamIdentifierName(uint64_t n) {
  std::string name;
  for (; n; n /= 10) name.push_back(static_cast<char>('A' + n % 10));
  return name;
}

std::string WriteTokenStream(const char* text, uint32_t flags) {
  ScriptLexer lexer(nullptr, nullptr, flags);
  lexer.OpenText(text, 0);
  return WriteTokenStream(lexer);
}

std::string WriteTokenStream(ScriptLexer& lexer, std::vector<StreamName>* stored) {
  std::string out(1, static_cast<char>(ScriptLexer::kStreamMark));
  std::unordered_map<std::string, uint64_t> names;
  uint8_t key = ScriptLexer::kKeySeed;
  for (;;) {
    int32_t kind = lexer.Next();
    out.push_back(static_cast<char>(kind ^ key));
    if (kind == tok::kEnd) break;
    const Token& token = lexer.token();
    switch (kind) {
      case tok::kIntConst:
      case tok::kUintConst:
        PutNumber(out, token.value & 0xFFFFFFFFu);
        break;
      case tok::kLongConst:
      case tok::kUlongConst:
      case tok::kDoubleConst:
        PutNumber(out, token.value & 0xFFFFFFFFu);
        PutNumber(out, token.value >> 32);
        break;
      case tok::kStringConst:
        PutNumber(out, token.text.length());
        for (uint8_t b : token.text.view()) out.push_back(static_cast<char>((b << 4) | (b >> 4)));
        break;
      case tok::kIdentifier: {
        uint64_t number = 0;
        if (token.text.length()) {
          auto [it, added] = names.emplace(std::string(token.text.view()), names.size() + 1);
          number = it->second;
          if (added && stored) stored->push_back(StreamName{it->first, lexer.line()});
        }
        PutNumber(out, number);
        break;
      }
      default:
        break;
    }
    key = ScriptLexer::AdvanceKey(key, kind);
  }
  return out;
}

}  // namespace bl
