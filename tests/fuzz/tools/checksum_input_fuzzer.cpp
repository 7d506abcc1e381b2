// What the checksum tool reads from outside: typed compare values and
// algorithm names, the stored custom CRC record, and CRC parameters of any
// kind.  Nothing may crash; the parsed value prints back the same.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "tools/checksum/algorithms.h"
#include "tools/checksum/engine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace bl::checksum;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto bytes = ParseHexValue(text)) {
    std::string back = HexDigits(*bytes);
    for (size_t i = 0; i < text.size(); ++i) {
      if (std::toupper(static_cast<unsigned char>(text[i])) != back[i]) std::abort();
    }
  }
  CustomCrcSettings settings = CustomCrcSettings::FromRecord({data, size});
  FindAlgorithm(text, settings);
  if (size >= 8 * 4 + 1) {
    auto word = [&](size_t i) {
      uint64_t v = 0;
      for (size_t k = 0; k < 8; ++k) v = v << 8 | data[i * 8 + k];
      return v;
    };
    CrcParams p{static_cast<uint32_t>(data[32] % 70),
                word(0),
                (data[32] & 1) != 0,
                word(1),
                word(2),
                (data[32] & 2) != 0,
                (data[32] & 4) != 0};
    for (EngineKind kind : {EngineKind::kCrc, EngineKind::kCatalogueCrc}) {
      if (auto engine = CreateEngine(kind, p)) {
        engine->Update(data, size);
        engine->Finish();
        if (engine->Result().size() != (p.width + 7) / 8) std::abort();
      }
    }
  }
  return 0;
}
