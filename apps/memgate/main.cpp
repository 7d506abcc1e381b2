// memgate: the helper of the editor's memory bridge.  The editor starts it
// with the command line "%x:%x:%x:%x": the request event, the done event
// and the shared area (descriptors inherited from the editor) and the
// editor's process id.  It serves one request at a time until the editor
// ends.  It may hold rights that the editor lacks (the cap_sys_ptrace file
// capability), so it serves only its own parent and refuses to run
// set-user-id.
#include <cstdio>
#include <string>

#include "bridge/memgate.h"
#include "bridge/protocol.h"
#include "platform/file.h"
#include "platform/helper_process.h"

namespace {

// The messages of a wrong start; they end the program with status 1.
int Fail(const char* message, const std::string& detail = std::string()) {
  std::fprintf(stderr, "Memgate: %s\n", message);
  if (!detail.empty()) std::fprintf(stderr, "Memgate: %s\n", detail.c_str());
  return 1;
}

constexpr const char* kRunAlone = "This program cannot be run alone.";
constexpr const char* kInitializeFailed = "Initialize failed.";
constexpr const char* kUnknownEvent = "Unknown event";

}  // namespace

int main(int argc, char** argv) {
  using namespace bl;
  if (platform::RunsSetId()) {
    return Fail(kInitializeFailed,
                "it must not run set-user-id; give it the cap_sys_ptrace capability instead");
  }
  bridge::CommandLine line;
  if (argc < 2 || !bridge::ParseCommandLine(argv[1], &line)) return Fail(kRunAlone);
  if (line.editor_pid != platform::ParentProcessId()) {
    return Fail(kInitializeFailed, "it serves only the program that started it");
  }
  int error = 0;
  platform::FileHandle editor = platform::OpenProcessDescriptor(line.editor_pid, &error);
  if (!editor.valid()) return Fail(kInitializeFailed, platform::ErrorText(error));
  if (!platform::IsEventDescriptor(line.request_event) ||
      !platform::IsEventDescriptor(line.done_event)) {
    return Fail(kInitializeFailed, "the request and done events are not event descriptors");
  }
  if (!platform::IsSharedMemory(line.area, bridge::kAreaSize)) {
    return Fail(kInitializeFailed, "the area is not a shared memory file of 16384 bytes");
  }
  platform::SharedMapping area;
  if (!area.Map(line.area, bridge::kAreaSize, &error)) {
    return Fail(kInitializeFailed, platform::ErrorText(error));
  }
  // Started by another user than root, it opens only that user's processes.
  bridge::MemgateServer server(platform::RealUserId() != 0);
  // After each request it polls briefly for the next one (a read of many
  // chunks comes as one request after another) before it sleeps again.
  constexpr int kSpinMicroseconds = 200;
  int spin = 0;
  for (;;) {
    switch (platform::WaitForEvent(line.request_event, editor.get(), spin)) {
      case platform::WaitResult::kEnded:
        return 0;  // the editor has ended
      case platform::WaitResult::kEvent:
        server.Serve(area.data());
        if (!platform::SignalEvent(line.done_event)) {
          return Fail(kUnknownEvent, platform::ErrorText(platform::LastError()));
        }
        spin = kSpinMicroseconds;
        break;
      case platform::WaitResult::kFailed:
        return Fail(kUnknownEvent, platform::ErrorText(platform::LastError()));
    }
  }
}
