// The interpreter loop once more, checking the range of every local
// displacement as it is used: it runs the blocks in which Validate could not
// place every local inside its proc's frame (hand-assembled code), where an
// access outside the frame raises "bad local %d".
#define BL_VM_CHECK_LOCALS 1
#include "script/runtime/vm.cpp"

namespace bl::script::vm_detail {

void LoopCheckingLocals(ScriptRun& run) {
  Loop(run);
}

}  // namespace bl::script::vm_detail
