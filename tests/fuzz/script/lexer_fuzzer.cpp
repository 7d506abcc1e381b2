#include "tests/fuzz/script/fuzz_targets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  bl::fuzz::LexerFuzzOne(data, size);
  return 0;
}
