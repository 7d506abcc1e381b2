// Runs arbitrary instruction blocks (see runtime_fuzz.h).
#include "tests/fuzz/script_runtime/runtime_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  bl::script::testing::FuzzOneBlock(data, size);
  return 0;
}
