// One exchange of Memgate over an arbitrary area: the service must never
// crash, and a request kind outside 1..9 must leave the area unchanged.
// Every slot names a child process that only sleeps, so that writes land
// there and never in the fuzzer.
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "bridge/memgate.h"
#include "bridge/protocol.h"

namespace {

pid_t Target() {
  static pid_t pid = [] {
    pid_t child = fork();
    if (child == 0) {
      for (;;) pause();
    }
    std::atexit([] { kill(Target(), SIGKILL); });
    return child;
  }();
  return pid;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace bl::bridge;
  static MemgateServer server;
  std::vector<uint8_t> area(kAreaSize, 0);
  std::memcpy(area.data(), data, std::min(size, kAreaSize));
  const uint32_t kind = Get32(area.data(), kKindField);
  if (kind == 1) Put32(area.data(), kTargetField, static_cast<uint32_t>(Target()));
  const std::vector<uint8_t> before = area;
  server.Serve(area.data());
  if ((kind < 1 || kind > 9) && area != before) std::abort();
  return 0;
}
