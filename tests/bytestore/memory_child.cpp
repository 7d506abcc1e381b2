// A child process with a known memory layout for the process storage tests.
// It maps four pages: page 0 read-write filled with 0x11, page 1 unmapped
// (a gap), page 2 read-only filled with 0x33, page 3 without any access.
// It prints "layout <base> <page size> <entry>" (hexadecimal) and then answers
// "show <hex address> <count>" with the bytes in hexadecimal, until "quit".
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>

#include "platform/file.h"
#include "platform/process.h"
#include "tests/support/memory_child.h"

extern "C" void _start();

int main() {
  using namespace bl::platform;
  const size_t page = PageSize();
  auto* base = static_cast<uint8_t*>(MapPages(4));
  if (!base) return 2;
  std::memset(base, 0x11, page);
  std::memset(base + 2 * page, 0x33, page);
  if (!UnmapPages(base + page, 1) || !ProtectPages(base + 2 * page, 1, "r") ||
      !ProtectPages(base + 3 * page, 1, "")) {
    return 3;
  }
  std::printf("layout %llx %zx %llx\n",
              static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(base)), page,
              static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(&_start)));
  std::fflush(stdout);
  bl::test::ServeShowRequests();
  return 0;
}
