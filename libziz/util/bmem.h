#pragma once
/* Engine memory: every allocation is counted, so shut-down can report leaks. */
#include "c99defs.h"
#include <string.h>

#ifdef __cplusplus
extern "C" {
#endif

/* 16-byte aligned; never returns NULL (aborts when memory is exhausted). */
EXPORT void *bmalloc(size_t size);
EXPORT void *brealloc(void *ptr, size_t size);
EXPORT void bfree(void *ptr);
/* Number of live allocations made through these functions. */
EXPORT long bnum_allocs(void);

static inline void *bzalloc(size_t size)
{
	void *mem = bmalloc(size);
	memset(mem, 0, size);
	return mem;
}

static inline void *bmemdup(const void *ptr, size_t size)
{
	void *out = bmalloc(size);
	if (size)
		memcpy(out, ptr, size);
	return out;
}

/* Returns a new string (bfree it), or NULL for NULL. */
static inline char *bstrdup_n(const char *str, size_t n)
{
	char *dup;
	if (!str)
		return NULL;
	dup = (char *)bmemdup(str, n + 1);
	dup[n] = 0;
	return dup;
}

static inline char *bstrdup(const char *str)
{
	return str ? bstrdup_n(str, strlen(str)) : NULL;
}

#ifdef __cplusplus
}
#endif
