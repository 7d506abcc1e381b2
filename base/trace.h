// The debug trace: one formatted line at a time (at most 1024 characters).
// By default lines go to standard error when BYTELOOM_TRACE is set in the
// environment; tests install a sink to read them.
#pragma once

#include <functional>
#include <string_view>

namespace bl {

void Trace(const char* fmt, ...);
using TraceSink = std::function<void(std::string_view line)>;
// Replaces the sink (an empty function restores the default); answers the old one.
TraceSink SetTraceSink(TraceSink sink);

}  // namespace bl
