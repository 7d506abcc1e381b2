#include "script/compiler/extensions.h"

#include <mutex>
#include <string>
#include <vector>

#include "base/error.h"
#include "script/runtime/opcodes.h"
#include "script/runtime/operators.h"
#include "script/runtime/vm.h"

struct BlCall {
  bl::script::ScriptRun* run;
  bl::script::Args args;
  bool failed;
  std::string message;
};

namespace bl::script {
namespace {

// Every extension function ever entered, so that a built-in entry can name
// one by number (entries of released libraries are never called again).
std::mutex g_lock;
std::vector<const BlExtensionFunction*>& Registry() {
  static std::vector<const BlExtensionFunction*> functions;
  return functions;
}

Cell Arg(BlCall* c, uint32_t i) {
  return i < c->args.count ? c->args[i] : kNullCell;
}

uint32_t ArgCount(BlCall* c) {
  return c->args.count;
}

int ArgType(BlCall* c, uint32_t i) {
  Cell v = Arg(c, i);
  switch (v.type) {
    case kNull:
      return BL_VALUE_NULL;
    case kBoolean:
      return BL_VALUE_BOOL;
    case kInt:
      return BL_VALUE_INT;
    case kUint:
      return BL_VALUE_UINT;
    case kLong:
      return BL_VALUE_LONG;
    case kUlong:
      return BL_VALUE_ULONG;
    case kDouble:
      return BL_VALUE_DOUBLE;
    case kString:
      return BL_VALUE_STRING;
    default:
      return BL_VALUE_OTHER;
  }
}

int64_t ArgInt(BlCall* c, uint32_t i) {
  Cell v = Arg(c, i);
  ScriptRuntime& rt = c->run->rt;
  switch (v.type) {
    case kBoolean:
    case kUint:
      return v.payload;
    case kInt:
      return v.as_int();
    case kLong:
    case kUlong:
      return rt.box(v)->i;
    case kDouble:
      return static_cast<int64_t>(rt.box(v)->d);
    default:
      return 0;
  }
}

double ArgDouble(BlCall* c, uint32_t i) {
  Cell v = Arg(c, i);
  ScriptRuntime& rt = c->run->rt;
  switch (v.type) {
    case kDouble:
      return rt.box(v)->d;
    case kUlong:
      return static_cast<double>(rt.box(v)->u);
    default:
      return static_cast<double>(ArgInt(c, i));
  }
}

const char* ArgString(BlCall* c, uint32_t i, uint32_t* length) {
  Cell v = Arg(c, i);
  if (v.type != kString) {
    if (length) *length = 0;
    return nullptr;
  }
  StringObject* s = c->run->rt.string(v);
  if (length) *length = s->length;
  return s->data();
}

void ReturnInt(BlCall* c, int32_t v) {
  c->run->R = Cell::Int(v);
}
void ReturnLong(BlCall* c, int64_t v) {
  c->run->R = c->run->rt.NewLong(v);
}
void ReturnDouble(BlCall* c, double v) {
  c->run->R = c->run->rt.NewDouble(v);
}
void ReturnString(BlCall* c, const char* bytes, uint32_t length) {
  c->run->R = c->run->rt.NewString(std::string_view(bytes ? bytes : "", bytes ? length : 0));
}

// The error is raised when the function has returned: an exception must not
// travel through the library's frames.
void RaiseError(BlCall* c, const char* message) {
  if (c->failed) return;
  c->failed = true;
  c->message = message ? message : "";
}

thread_local ScriptRun* t_current = nullptr;

void Print(void*, const char* text) {
  if (t_current && t_current->output && text) {
    std::string line(text);
    line += "\n";
    t_current->output->Write(line, OutputColour::kNormal);
  }
}

const BlHostServices kServices = {sizeof(BlHostServices),
                                  BL_EXTENSION_VERSION,
                                  nullptr,
                                  ArgCount,
                                  ArgType,
                                  ArgInt,
                                  ArgDouble,
                                  ArgString,
                                  ReturnInt,
                                  ReturnLong,
                                  ReturnDouble,
                                  ReturnString,
                                  RaiseError,
                                  Print};

void CallExtension(ScriptRun& run, Args args) {
  const uint32_t index = run.pc[1] & 0xFFFF;  // CALL_BUILTIN's h4
  const BlExtensionFunction* f = nullptr;
  {
    std::lock_guard<std::mutex> lock(g_lock);
    uint32_t n = run.unit->builtins[index].reserved;
    if (n < Registry().size()) f = Registry()[n];
  }
  if (!f || !f->code) RaiseText("Not a function");
  BlCall call{&run, args, false, {}};
  ScriptRun* saved = t_current;
  t_current = &run;
  f->code(&call);
  t_current = saved;
  if (call.failed) RaiseText(call.message);
}

}  // namespace

const BlHostServices* ExtensionHostServices() {
  return &kServices;
}

BuiltinEntry ExtensionBuiltin(const BlExtensionFunction* function) {
  std::lock_guard<std::mutex> lock(g_lock);
  auto& r = Registry();
  uint32_t n = 0;
  while (n < r.size() && r[n] != function) ++n;
  if (n == r.size()) r.push_back(function);
  // Any number of arguments: the library checks them itself.
  return BuiltinEntry{function->name, CallExtension, n, 0};
}

}  // namespace bl::script
