/* Script extension libraries: the interface between Byteloom and a native
 * library that a script loads with  import "name.dll"  (on Linux the file
 * may be "name.so").  Plain C, so that an extension can be written in C.
 *
 * The library exports
 *     int  mopen(BlExtensionOpen* open);   required
 *     void mclose(void);                   optional
 * mopen receives the host's service table in open->host and sets
 * open->functions to its function table; it answers 0 on success.  mclose
 * is called when the compiled script that loaded the library is released,
 * just before the library is unloaded.
 *
 * The function table is an array of BlExtensionFunction entries ended by an
 * entry whose code is null.  Each name becomes an internal function of the
 * script; a name that is already defined stops the compilation. */
#ifndef BYTELOOM_SCRIPT_EXTENSION_H
#define BYTELOOM_SCRIPT_EXTENSION_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define BL_EXTENSION_VERSION 1

/* One call of an extension function, owned by the host. */
typedef struct BlCall BlCall;

/* Value types as the host reports them (BlHostServices.arg_type). */
enum {
  BL_VALUE_NULL = 0,
  BL_VALUE_BOOL = 1,
  BL_VALUE_INT = 2,
  BL_VALUE_UINT = 3,
  BL_VALUE_LONG = 4,
  BL_VALUE_ULONG = 5,
  BL_VALUE_DOUBLE = 6,
  BL_VALUE_STRING = 7,
  BL_VALUE_OTHER = 255
};

/* The functions that extension code may call back.  `size` is the size of
 * the table the host fills, so that a newer extension can tell which
 * entries an older host has; entries the host does not offer are null. */
typedef struct BlHostServices {
  uint32_t size;
  uint32_t version; /* BL_EXTENSION_VERSION */
  void* host;       /* the host's own context, passed back unchanged */

  /* Arguments of the current call, numbered from 0. */
  uint32_t (*arg_count)(BlCall* call);
  int (*arg_type)(BlCall* call, uint32_t index);
  int64_t (*arg_int)(BlCall* call, uint32_t index);   /* integers, bool */
  double (*arg_double)(BlCall* call, uint32_t index); /* any number */
  const char* (*arg_string)(BlCall* call, uint32_t index, uint32_t* length);

  /* The result of the current call (null when none is set). */
  void (*return_int)(BlCall* call, int32_t value);
  void (*return_long)(BlCall* call, int64_t value);
  void (*return_double)(BlCall* call, double value);
  void (*return_string)(BlCall* call, const char* bytes, uint32_t length);

  /* Stops the script with a message (does not return to the caller). */
  void (*raise_error)(BlCall* call, const char* message);
  /* Prints a line to the script's output. */
  void (*print)(void* host, const char* text);
} BlHostServices;

/* The code of an extension function. */
typedef void (*BlExtensionCode)(BlCall* call);

/* One entry of the function table.  On a 64-bit build the two addresses
 * take 8 bytes each, so an entry is 24 bytes. */
typedef struct BlExtensionFunction {
  BlExtensionCode code; /* non-null; null ends the table */
  const char* name;     /* zero-terminated */
  uint32_t word;        /* carried for the runtime: the argument count */
  uint8_t kind;         /* the kind of the function */
} BlExtensionFunction;

/* The record that mopen receives. */
typedef struct BlExtensionOpen {
  const BlHostServices* host;
  const BlExtensionFunction* functions; /* set by mopen */
} BlExtensionOpen;

typedef int (*BlExtensionOpenProc)(BlExtensionOpen* open);
typedef void (*BlExtensionCloseProc)(void);

#ifdef __cplusplus
}
#endif

#endif /* BYTELOOM_SCRIPT_EXTENSION_H */
