#pragma once
/* Call data: the named, typed arguments of a signal or procedure call.
 *
 * A calldata_t lives on the caller's stack: calldata_init, the setters,
 * then signal_handler_signal / proc_handler_call, then calldata_free.
 * Values are copied in (strings too), so the caller's buffers need not
 * outlive the set call. A missing field reads as NULL, 0, false or "". */
#include "../util/c99defs.h"

#ifdef __cplusplus
extern "C" {
#endif

struct calldata_item;

struct calldata {
	struct calldata_item *items; /* engine-owned, see calldata.cpp */
	size_t num;
	size_t capacity;
};
typedef struct calldata calldata_t;

static inline void calldata_init(calldata_t *data)
{
	data->items = NULL;
	data->num = 0;
	data->capacity = 0;
}

/* Frees every field; the calldata_t may be reused after calldata_init. */
EXPORT void calldata_free(calldata_t *data);
/* Drops every field but keeps the storage for reuse. */
EXPORT void calldata_clear(calldata_t *data);

/* Setting a name again replaces its value (and its type). */
EXPORT void calldata_set_int(calldata_t *data, const char *name, long long val);
EXPORT void calldata_set_float(calldata_t *data, const char *name, double val);
EXPORT void calldata_set_bool(calldata_t *data, const char *name, bool val);
EXPORT void calldata_set_ptr(calldata_t *data, const char *name, void *ptr);
/* The text is copied; NULL is stored as NULL. */
EXPORT void calldata_set_string(calldata_t *data, const char *name, const char *str);

/* Getters with out-params: false (out-param untouched) when the field is
 * missing or of another type. */
EXPORT bool calldata_get_int(const calldata_t *data, const char *name, long long *val);
EXPORT bool calldata_get_float(const calldata_t *data, const char *name, double *val);
EXPORT bool calldata_get_bool(const calldata_t *data, const char *name, bool *val);
/* `p_ptr` points at a pointer variable of any type. */
EXPORT bool calldata_get_ptr(const calldata_t *data, const char *name, void *p_ptr);
/* The text is borrowed from the call data (valid until it changes). */
EXPORT bool calldata_get_string(const calldata_t *data, const char *name, const char **str);

/* Direct getters: 0, 0.0, false, NULL for a missing field. */
EXPORT long long calldata_int(const calldata_t *data, const char *name);
EXPORT double calldata_float(const calldata_t *data, const char *name);
EXPORT bool calldata_bool(const calldata_t *data, const char *name);
EXPORT void *calldata_ptr(const calldata_t *data, const char *name);
/* Never NULL: "" for a missing field or a stored NULL. Borrowed. */
EXPORT const char *calldata_string(const calldata_t *data, const char *name);

#ifdef __cplusplus
}
#endif
