#include "base/trace.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "base/format.h"

namespace bl {
namespace {
std::mutex g_trace_mutex;
TraceSink g_sink;
}  // namespace

TraceSink SetTraceSink(TraceSink sink) {
  std::lock_guard lock(g_trace_mutex);
  TraceSink old = std::move(g_sink);
  g_sink = std::move(sink);
  return old;
}

void Trace(const char* fmt, ...) {
  char line[1024];
  va_list args;
  va_start(args, fmt);
  size_t n = VFormatTo(line, sizeof line, fmt, args);
  va_end(args);
  std::lock_guard lock(g_trace_mutex);
  if (g_sink) {
    g_sink(std::string_view(line, n));
  } else if (std::getenv("BYTELOOM_TRACE")) {
    std::fwrite(line, 1, n, stderr);
  }
}

}  // namespace bl
