#pragma once
/* Signal handlers: named notifications with call data.
 *
 * Ownership: a handler is reference counted. Its owner (an engine object,
 * or the engine itself for the global handler) creates it and calls
 * signal_handler_destroy when it dies: that disconnects every callback and
 * drops the owner's reference. Anyone who may disconnect after the owner is
 * gone (a connection holder in the frontend) takes its own reference with
 * signal_handler_addref and drops it with signal_handler_release after its
 * disconnect; the handler then stays a valid, empty handler until the last
 * reference goes.
 *
 * Threads: signal_handler_signal runs the callbacks synchronously on the
 * raising thread, in connection order, with no lock held, so a callback may
 * connect, disconnect, or raise signals itself. Connecting during an
 * emission takes effect from the next emission. A callback disconnected
 * during an emission is not called after signal_handler_disconnect has
 * returned; the other callbacks of that emission are each called once.
 * Disconnecting from another thread waits until a running call of that
 * callback has finished, except from inside that very callback. */
#include "../util/c99defs.h"
#include "calldata.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct signal_handler signal_handler_t;

/* Called on the raising thread; `cd` is borrowed for the call. */
typedef void (*signal_callback_t)(void *data, calldata_t *cd);
/* Called for every signal of the handler, with the signal's name. */
typedef void (*global_signal_callback_t)(void *data, const char *signal, calldata_t *cd);

/* Returns a new handler holding the owner's reference. */
EXPORT signal_handler_t *signal_handler_create(void);
/* The owner's end: disconnects everything, then drops the owner's
 * reference. Later connects are ignored; disconnects find nothing. NULL is
 * ignored. */
EXPORT void signal_handler_destroy(signal_handler_t *handler);
/* Extra references for holders that may outlive the owner. NULL is ignored. */
EXPORT void signal_handler_addref(signal_handler_t *handler);
EXPORT void signal_handler_release(signal_handler_t *handler);

/* Declares a signal, e.g. "void item_add(ptr scene, ptr item)". Returns
 * false for a declaration that cannot be parsed; declaring a name twice
 * keeps the first declaration and returns true. */
EXPORT bool signal_handler_add(signal_handler_t *handler, const char *signal_decl);
/* A NULL-terminated array of declarations. */
EXPORT bool signal_handler_add_array(signal_handler_t *handler, const char **signal_decls);

/* Connecting to a signal that was never declared logs a warning and does
 * nothing. The same (callback, data) pair connects once. */
EXPORT void signal_handler_connect(signal_handler_t *handler, const char *signal,
				   signal_callback_t callback, void *data);
EXPORT void signal_handler_disconnect(signal_handler_t *handler, const char *signal,
				      signal_callback_t callback, void *data);

EXPORT void signal_handler_connect_global(signal_handler_t *handler, global_signal_callback_t callback,
					  void *data);
EXPORT void signal_handler_disconnect_global(signal_handler_t *handler, global_signal_callback_t callback,
					     void *data);

/* Raises a signal; `params` may be NULL (callbacks then get an empty call
 * data). Global callbacks run after the signal's own. */
EXPORT void signal_handler_signal(signal_handler_t *handler, const char *signal, calldata_t *params);

#ifdef __cplusplus
}
#endif
