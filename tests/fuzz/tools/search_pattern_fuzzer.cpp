#include "tests/fuzz/tools/search_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  bl::fuzz::SearchPatternFuzzOne(data, size);
  return 0;
}
