// Fuzzes the ELF header reader that module entry points and "*32"/"*64" use.
#include <cstddef>
#include <cstdint>

#include "platform/process.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  bl::platform::ElfSummary summary;
  bl::platform::ParseElfHeader(data, size, &summary);
  return 0;
}
