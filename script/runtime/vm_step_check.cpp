// The interpreter loop once more, with a call to run.step_check before every
// instruction it dispatches.  Only tests set the hook; a copy of its own
// keeps the machine's loop in vm.cpp exactly as fast as without it.  This
// copy checks every local displacement, as the checking loop does.
#define BL_VM_STEP_CHECK 1
#define BL_VM_CHECK_LOCALS 1
#include "script/runtime/vm.cpp"

namespace bl::script::vm_detail {

void LoopCheckingSteps(ScriptRun& run) {
  Loop(run);
}

}  // namespace bl::script::vm_detail
