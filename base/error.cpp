#include "base/error.h"

#include <cstdarg>
#include <cstring>

#include "base/format.h"

namespace bl {

ErrorContext& ThreadErrors() {
  thread_local ErrorContext context;
  return context;
}

static void Record(const char* text, size_t n) {
  ErrorContext& ctx = ThreadErrors();
  if (n >= kMaxMessage) n = kMaxMessage - 1;
  std::memcpy(ctx.message, text, n);
  ctx.message[n] = 0;
}

void RaiseText(std::string_view message) {
  Record(message.data(), message.size());
  throw Error(ThreadErrors().message);
}

void Raise(const char* fmt, ...) {
  char buffer[kMaxMessage];
  va_list args;
  va_start(args, fmt);
  size_t n = VFormatTo(buffer, sizeof buffer, fmt, args);
  va_end(args);
  Record(buffer, n);
  throw Error(ThreadErrors().message);
}

void RaiseSystemError(const char* operation, std::string_view object,
                      std::string_view system_text) {
  // The system text is cut at 256 characters, as the system's own lookup does.
  if (system_text.size() > 256) system_text = system_text.substr(0, 256);
  char buffer[kMaxMessage];
  size_t n = FormatTo(buffer, sizeof buffer, "%s \"%.*s\".\n%.*s", operation,
                      static_cast<int>(object.size()), object.data(),
                      static_cast<int>(system_text.size()), system_text.data());
  Record(buffer, n);
  if (ThreadErrors().quiet) return;
  throw Error(ThreadErrors().message);
}

}  // namespace bl
