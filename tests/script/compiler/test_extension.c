/* A tiny script extension library for the tests: two functions, "ext_add"
 * and "ext_name".  Built several times: TESTEXT_NO_MOPEN leaves out mopen,
 * TESTEXT_FAIL makes mopen refuse. */
#include <stddef.h>

#include "script/extension.h"

static const BlHostServices* g_host;

static void ExtAdd(BlCall* call) {
  g_host->return_long(call, g_host->arg_int(call, 0) + g_host->arg_int(call, 1));
}

static void ExtName(BlCall* call) { g_host->return_string(call, "testext", 7); }

static const BlExtensionFunction kFunctions[] = {
    {ExtAdd, "ext_add", 2, 1},
    {ExtName, "ext_name", 0, 2},
    {NULL, NULL, 0, 0},
};

#ifndef TESTEXT_NO_MOPEN
__attribute__((visibility("default"))) int mopen(BlExtensionOpen* open) {
  g_host = open->host;
  if (g_host->print) g_host->print(g_host->host, "mopen");
#ifdef TESTEXT_FAIL
  return 1;
#else
  open->functions = kFunctions;
  return 0;
#endif
}
#endif

__attribute__((visibility("default"))) void mclose(void) {
  if (g_host && g_host->print) g_host->print(g_host->host, "mclose");
}
