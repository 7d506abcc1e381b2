// Fuzzes the /proc/PID/maps parser and the region model built from it.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/process.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  uint64_t last_end = 0;
  for (const auto& m : bl::platform::ParseMaps(text)) {
    if (m.end <= m.start || m.start < last_end) __builtin_trap();
    last_end = m.end;
    bl::platform::MemoryRegion r = bl::platform::RegionOfMapping(m);
    if (r.size != m.end - m.start) __builtin_trap();
  }
  return 0;
}
