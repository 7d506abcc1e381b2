// The text-file reader over arbitrary bytes: no crash, every entry's key
// ends where the reader says, and lookups work afterwards.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "app/text_table.h"
#include "base/trace.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool quiet = [] {
    bl::SetTraceSink([](std::string_view) {});
    return true;
  }();
  (void)quiet;
  bl::TextTable table;
  table.Parse(std::string_view(reinterpret_cast<const char*>(data), size));
  table.ForEach([&](const bl::TextEntry& e) {
    if (e.key.find(',') != std::string::npos || e.key.find('\n') != std::string::npos ||
        e.key.find('\r') != std::string::npos || e.hash != bl::TextKeyHash(e.key) ||
        table.Find(e.key) != &e) {
      std::abort();
    }
  });
  return 0;
}
