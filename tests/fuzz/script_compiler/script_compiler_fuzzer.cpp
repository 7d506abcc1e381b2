#include "tests/fuzz/script_compiler/script_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  bl::script::FuzzOneScript(data, size);
  return 0;
}
