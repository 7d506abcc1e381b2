// Makes a stack-column fault of any harness run a failure of the test that
// ran it (the fuzzer, which has no test framework, links the harness alone).
#include <gtest/gtest.h>

#include "harness.h"

namespace bl::script::testing {
namespace {

void FailTest(const std::string& fault) {
  ADD_FAILURE() << "stack columns: " << fault;
}

const bool kInstalled = (stack_fault_sink = FailTest, true);

}  // namespace
}  // namespace bl::script::testing
