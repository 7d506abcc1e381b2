// Where the tools write their results: the output panel (or, on the command
// line, standard output).  One operation: append a line with an emphasis.
#pragma once

#include <string_view>

namespace bl {

enum class Emphasis { kNormal, kStrong, kMatch, kMismatch };

class OutputSink {
 public:
  virtual ~OutputSink() = default;
  // text holds one line without its line feed.
  virtual void AppendLine(std::string_view text, Emphasis emphasis) = 0;
};

}  // namespace bl
