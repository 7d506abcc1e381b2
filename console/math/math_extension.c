/* The mathematical functions of the calculator console: an extension
 * library that the console's prelude loads with  import "math.dll"  (the
 * file is math.so).  Every function takes numbers and answers a double;
 * an argument outside a function's domain, or a finite argument whose
 * result does not fit a double, stops the script with a message. */
#include <math.h>
#include <stdio.h>

#include "script/extension.h"

static const BlHostServices* g_host;

/* Takes argument i as a number; anything else stops the call. */
static int NumberArg(BlCall* call, const char* name, uint32_t i, double* out) {
  int type = g_host->arg_type(call, i);
  if (type < BL_VALUE_BOOL || type > BL_VALUE_DOUBLE) {
    char message[96];
    snprintf(message, sizeof message, "%s: argument %u is not a number", name, i + 1);
    g_host->raise_error(call, message);
    return 0;
  }
  *out = g_host->arg_double(call, i);
  return 1;
}

static int TakeArgs(BlCall* call, const char* name, uint32_t want, double* args) {
  uint32_t count = g_host->arg_count(call);
  if (count != want) {
    char message[96];
    snprintf(message, sizeof message, "%s: %u argument%s expected, got %u", name, want,
             want == 1 ? "" : "s", count);
    g_host->raise_error(call, message);
    return 0;
  }
  for (uint32_t i = 0; i < want; ++i) {
    if (!NumberArg(call, name, i, &args[i])) return 0;
  }
  return 1;
}

static void Fail(BlCall* call, const char* name, const char* what) {
  char message[96];
  snprintf(message, sizeof message, "%s: %s", name, what);
  g_host->raise_error(call, message);
}

/* Returns the result, or stops the call when finite arguments gave a NaN
 * (a domain error) or an infinity (a pole or an overflow). */
static void Answer(BlCall* call, const char* name, const double* args, uint32_t n, double r) {
  int finite = 1;
  for (uint32_t i = 0; i < n; ++i) finite = finite && isfinite(args[i]);
  if (finite && isnan(r)) {
    Fail(call, name, "argument out of domain");
    return;
  }
  if (finite && isinf(r)) {
    Fail(call, name, "result out of range");
    return;
  }
  g_host->return_double(call, r);
}

/* One row per function: the name, its argument count and the C function. */
#define BL_MATH_FUNCTIONS(X)     \
  X(sin, 1, sin(a[0]))           \
  X(cos, 1, cos(a[0]))           \
  X(tan, 1, tan(a[0]))           \
  X(asin, 1, asin(a[0]))         \
  X(acos, 1, acos(a[0]))         \
  X(atan, 1, atan(a[0]))         \
  X(atan2, 2, atan2(a[0], a[1])) \
  X(sinh, 1, sinh(a[0]))         \
  X(cosh, 1, cosh(a[0]))         \
  X(tanh, 1, tanh(a[0]))         \
  X(exp, 1, exp(a[0]))           \
  X(pow, 2, pow(a[0], a[1]))     \
  X(sqrt, 1, sqrt(a[0]))         \
  X(log, 1, log(a[0]))           \
  X(log10, 1, log10(a[0]))       \
  X(ceil, 1, ceil(a[0]))         \
  X(floor, 1, floor(a[0]))       \
  X(fabs, 1, fabs(a[0]))

#define BL_MATH_CODE(name, argc, expr)           \
  static void Math_##name(BlCall* call) {        \
    double a[2];                                 \
    if (!TakeArgs(call, #name, argc, a)) return; \
    Answer(call, #name, a, argc, expr);          \
  }
BL_MATH_FUNCTIONS(BL_MATH_CODE)
#undef BL_MATH_CODE

#define BL_MATH_ENTRY(name, argc, expr) {Math_##name, #name, argc, 0},
static const BlExtensionFunction kFunctions[] = {
    BL_MATH_FUNCTIONS(BL_MATH_ENTRY){NULL, NULL, 0, 0}};
#undef BL_MATH_ENTRY

__attribute__((visibility("default"))) int mopen(BlExtensionOpen* open) {
  if (!open || !open->host || open->host->version != BL_EXTENSION_VERSION ||
      open->host->size < sizeof(BlHostServices)) {
    return 1;
  }
  g_host = open->host;
  open->functions = kFunctions;
  return 0;
}
