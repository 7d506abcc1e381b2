// The "show" protocol of the test programs that serve their own memory
// (tests/bridge/bridge_child, tests/bytestore/memory_child): the child
// answers "show <hex address> <count>" with the bytes in hexadecimal, one
// line, until "quit" or the end of its input; the test asks through Show.
#pragma once

#include <cstdint>
#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/process.h"

namespace bl::test {

// The child's side: answers the requests on the standard input.
inline void ServeShowRequests() {
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream words(line);
    std::string command;
    words >> command;
    if (command == "quit") break;
    if (command == "show") {
      unsigned long long address = 0;
      size_t count = 0;
      words >> std::hex >> address >> count;
      const auto* p = reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(address));
      for (size_t i = 0; i < count; ++i) std::printf("%02x", p[i]);
      std::printf("\n");
      std::fflush(stdout);
    }
  }
}

// The test's side: the bytes at address in the child; false when it did
// not answer.
inline bool ShowChildBytes(platform::ChildProcess& child, uint64_t address, size_t count,
                           std::vector<uint8_t>* bytes) {
  std::ostringstream request;
  request << "show " << std::hex << address << " " << count;
  std::string line;
  const bool ok = child.WriteLine(request.str()) && child.ReadLine(&line);
  bytes->clear();
  for (size_t i = 0; i + 1 < line.size(); i += 2) {
    bytes->push_back(static_cast<uint8_t>(std::stoi(line.substr(i, 2), nullptr, 16)));
  }
  return ok;
}

}  // namespace bl::test
