#include "platform/interrupt.h"

#include <atomic>
#include <csignal>

namespace bl::platform {
namespace {

std::atomic<InterruptHandler> g_handler{nullptr};
static_assert(std::atomic<InterruptHandler>::is_always_lock_free);

extern "C" void OnInterrupt(int) {
  InterruptHandler h = g_handler.exchange(nullptr);
  if (h) {
    h();
    return;
  }
  std::signal(SIGINT, SIG_DFL);
  std::raise(SIGINT);
}

}  // namespace

void SetInterruptHandler(InterruptHandler handler) {
  g_handler.store(handler);
  std::signal(SIGINT, handler ? OnInterrupt : SIG_DFL);
}

}  // namespace bl::platform
