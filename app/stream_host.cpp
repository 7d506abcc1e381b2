#include "app/stream_host.h"

#include <cctype>

#include "app/app_paths.h"
#include "base/error.h"
#include "platform/dir.h"
#include "platform/file.h"
#include "platform/paths.h"

namespace bl {
namespace {

// The answers that each set of buttons accepts, by the words typed.
struct AnswerWord {
  const char* word;
  int32_t answer;
};
constexpr AnswerWord kAnswerWords[] = {
    {"ok", script::kAnswerOk},         {"cancel", script::kAnswerCancel},
    {"abort", script::kAnswerAbort},   {"retry", script::kAnswerRetry},
    {"ignore", script::kAnswerIgnore}, {"yes", script::kAnswerYes},
    {"no", script::kAnswerNo},
};
// Per button set (the low four bits of the flags): the answers it offers.
constexpr const char* kButtonChoices[] = {
    "ok", "ok/cancel", "abort/retry/ignore", "yes/no/cancel", "yes/no", "retry/cancel"};

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
  size_t b = 0;
  while (b < text.size() && std::isspace(static_cast<unsigned char>(text[b]))) ++b;
  return text.substr(b);
}

}  // namespace

std::string StreamScriptHost::Answer(const char* function, const std::string& prompt) {
  std::fputs(prompt.c_str(), out_);
  std::fflush(out_);
  std::string line;
  int c;
  bool any = false;
  while ((c = std::fgetc(in_)) != EOF) {
    any = true;
    if (c == '\n') break;
    line.push_back(static_cast<char>(c));
  }
  if (!any) Raise("%s: no answer available (the input has ended)", function);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

int32_t StreamScriptHost::MessageBox(const std::string& text, uint32_t flags) {
  const uint32_t buttons = flags & 0xF;
  if (buttons >= std::size(kButtonChoices)) Raise("MessageBox: bad buttons %d", buttons);
  std::fprintf(out_, "%s\n", text.c_str());
  if (buttons == script::kButtonsOk) return script::kAnswerOk;
  const std::string choices = kButtonChoices[buttons];
  const std::string typed = Lower(Answer("MessageBox", "[" + choices + "] "));
  for (const AnswerWord& w : kAnswerWords) {
    const std::string word = w.word;
    const bool offered = ("/" + choices + "/").find("/" + word + "/") != std::string::npos;
    if (offered && (typed == word || (typed.size() == 1 && typed[0] == word[0]))) return w.answer;
  }
  Raise("MessageBox: \"%s\" is none of %s", typed.c_str(), choices.c_str());
}

std::optional<std::string> StreamScriptHost::GetInput(const std::string& prompt,
                                                      const std::string& initial) {
  std::string line =
      Answer("GetInput", initial.empty() ? prompt + " " : prompt + " [" + initial + "] ");
  return line.empty() ? initial : line;
}

void StreamScriptHost::ShowResult(const std::string& title, const std::string& text, uint32_t) {
  if (!title.empty()) std::fprintf(out_, "%s\n", title.c_str());
  std::fprintf(out_, "%s\n", text.c_str());
}

std::optional<std::string> StreamScriptHost::GetOpenFileName(const std::string& filter) {
  return Answer("GetOpenFileName",
                "File to open" + (filter.empty() ? "" : " (" + filter + ")") + ": ");
}

std::optional<std::string> StreamScriptHost::GetSaveFileName(const std::string& filter) {
  return Answer("GetSaveFileName",
                "File to save" + (filter.empty() ? "" : " (" + filter + ")") + ": ");
}

std::optional<std::string> StreamScriptHost::BrowseForFolder(const std::string& title) {
  return Answer("BrowseForFolder", (title.empty() ? std::string("Folder") : title) + ": ");
}

std::string StreamScriptHost::AppName() {
  return "Byteloom";
}

int32_t StreamScriptHost::Run(const std::string& program, const std::vector<std::string>& arguments,
                              bool wait) {
  std::fflush(out_);
  int status = 0, error = 0;
  if (!platform::StartProgram(program, arguments, wait, &status, &error)) {
    RaiseSystemError("Cannot run", program, platform::ErrorText(error));
    Raise("Cannot run \"%s\".", program.c_str());
  }
  return status;
}

// A command line has no document windows to open.
bool StreamScriptHost::Open(const std::string&) {
  return false;
}

std::string StreamScriptHost::AppPath() {
  return AppProgramFolder();
}

std::string StreamScriptHost::TempPath() {
  return platform::TempFolder();
}

}  // namespace bl
