// Ctrl+C (SIGINT) for programs that stop a long job on it rather than end:
// while a handler is set, the first interrupt calls it; a second one ends
// the program as usual, so that a job that does not stop can still be left.
#pragma once

namespace bl::platform {

// `handler` runs in the signal context: it may only store to lock-free
// atomics.  Null restores the default behaviour.
using InterruptHandler = void (*)();
void SetInterruptHandler(InterruptHandler handler);

}  // namespace bl::platform
