#pragma once
/* Procedure handlers: named calls with call data for arguments and results.
 * A procedure runs synchronously on the caller's thread with no lock held. */
#include "../util/c99defs.h"
#include "calldata.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct proc_handler proc_handler_t;

/* Reads its arguments from `cd` and writes its results into it. */
typedef void (*proc_handler_proc_t)(void *data, calldata_t *cd);

/* Returns a new handler; destroy with proc_handler_destroy. */
EXPORT proc_handler_t *proc_handler_create(void);
/* NULL is ignored. No call may be running. */
EXPORT void proc_handler_destroy(proc_handler_t *handler);

/* Declares and installs a procedure, e.g. "void get_size(out int cx, out int cy)".
 * A name added again replaces the earlier procedure. Returns false for a
 * declaration that cannot be parsed. */
EXPORT bool proc_handler_add(proc_handler_t *handler, const char *decl, proc_handler_proc_t proc, void *data);

/* Returns false when no procedure of that name exists. */
EXPORT bool proc_handler_call(proc_handler_t *handler, const char *name, calldata_t *params);

#ifdef __cplusplus
}
#endif
