// The bundled format scripts over arbitrary data: the first byte picks the
// script, the rest is the file.  A script may stop with its message (a read
// beyond the end, a check of its own) but must not crash, hang or leak.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/document_open.h"
#include "app/script_runner.h"
#include "base/error.h"
#include "platform/dir.h"
#include "platform/file.h"
#include "platform/tempfile.h"

namespace {

class NullOutput : public bl::script::ScriptOutput {
 public:
  void Write(std::string_view, bl::script::OutputColour) override {}
};

std::vector<std::string> Scripts() {
  const std::string folder = std::string(BYTELOOM_SOURCE_DIR) + "/scripts/formats";
  std::vector<bl::platform::DirEntry> entries;
  int error = 0;
  std::vector<std::string> out;
  if (!bl::platform::ListFolder(folder, &entries, &error)) return out;
  for (const auto& e : entries) {
    if (e.name.ends_with(".ds") && e.name != "common.ds") out.push_back(folder + "/" + e.name);
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::vector<std::string> scripts = Scripts();
  static bl::platform::TempFile file = [] {
    int error = 0;
    return bl::platform::CreateTempFile(&error);
  }();
  if (scripts.empty() || size == 0 || !file.handle.valid()) return 0;
  const std::string& script = scripts[data[0] % scripts.size()];
  int error = 0;
  if (!bl::platform::Truncate(file.handle.get(), 0, &error) ||
      !bl::platform::WriteAt(file.handle.get(), 0, data + 1, size - 1, &error)) {
    return 0;
  }
  try {
    NullOutput out;
    bl::ScriptRunner runner(out);
    bl::ScriptRunOptions run;
    run.script = script;
    run.timeout_seconds = 2;
    runner.Compile(run);
    runner.Run(bl::OpenDocument(bl::OpenRequest::View(file.path)).document);
  } catch (const bl::Error&) {
    // A bad file may be refused; it may not crash.
  }
  return 0;
}
