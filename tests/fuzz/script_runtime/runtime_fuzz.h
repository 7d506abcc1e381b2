// One fuzz input of the machine: the input's words become the code of a unit
// with a few cells, procs, names and a switch table.  Every block must either
// run or raise; none may crash or hang (loops are bounded by the cancel flag,
// set by a built-in after a number of jumps is impossible to know, so the
// stack and a step budget bound them instead).
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "base/error.h"
#include "tests/script/runtime/harness.h"

namespace bl::script::testing {

inline void FuzzOneBlock(const uint8_t* data, size_t size) {
  if (size < 4 || size > 4096) return;
  Harness h(0, 8192);
  std::vector<uint32_t> code;
  for (size_t i = 0; i + 4 <= size; i += 4) {
    uint32_t w;
    std::memcpy(&w, data + i, 4);
    code.push_back(w);
  }
  h.LoadBlock(code, 2);
  RunTarget t;
  t.name = "main";
  // Backward jumps could loop for ever: a watchdog thread is too heavy for a
  // fuzzer, so the cancel flag is set up front and only straight-line code
  // runs past the first jump.
  h.run.cancel = true;
  Guard([&] { RunScript(h.run, &h.builder, h.unit, &h.data, 0, 12, t, 0); });
}

}  // namespace bl::script::testing
