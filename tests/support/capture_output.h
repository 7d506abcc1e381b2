// A script output that keeps what the script printed; the error report
// (from its first coloured line on) is left out.
#pragma once

#include <string>
#include <string_view>

#include "script/runtime/run.h"

namespace bl::test {

class CaptureOutput : public script::ScriptOutput {
 public:
  void Write(std::string_view text, script::OutputColour colour) override {
    if (colour != script::OutputColour::kNormal) report_ = true;
    if (!report_) text_ += text;
  }
  std::string text_;
  bool report_ = false;
};

}  // namespace bl::test
