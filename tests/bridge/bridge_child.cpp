// The target process of the memory bridge tests: PAGES read-write pages
// (argument, default 16) where byte i holds i % 251, followed by a gap of
// one page that nothing may read and a page without any access.  It prints "layout <base> <page
// size>" (hexadecimal) and answers "show <hex address> <count>" with the bytes in hexadecimal,
// until "quit" or the end of its input.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>

#include "platform/file.h"
#include "platform/helper_process.h"
#include "platform/process.h"
#include "tests/support/memory_child.h"

int main(int argc, char** argv) {
  using namespace bl::platform;
  const size_t page = PageSize();
  const size_t pages = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 16;
  if (argc > 2 && std::string(argv[2]) == "private" && !bl::platform::MakeUndumpable()) return 4;
  auto* base = static_cast<uint8_t*>(MapPages(pages + 2));
  if (!base || !UnmapPages(base + pages * page, 1) ||
      !ProtectPages(base + (pages + 1) * page, 1, "")) {
    return 2;
  }
  for (size_t i = 0; i < pages * page; ++i) base[i] = static_cast<uint8_t>(i % 251);
  std::printf("layout %llx %zx\n",
              static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(base)), page);
  std::fflush(stdout);
  bl::test::ServeShowRequests();
  return 0;
}
