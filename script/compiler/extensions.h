// Calls of extension-library functions: each function that an import of a
// library entered becomes a built-in of the compiled unit whose code is the
// trampoline below; the host services let the library read its arguments
// and set its result.
#pragma once

#include <cstdint>

#include "script/extension.h"
#include "script/runtime/unit.h"

namespace bl::script {

// The service table given to every library's mopen.
const BlHostServices* ExtensionHostServices();

// A built-in entry that calls `function`.
BuiltinEntry ExtensionBuiltin(const BlExtensionFunction* function);

}  // namespace bl::script
