#pragma once
/* Growable, NUL-terminated byte string. The buffer is allocated with bmalloc
 * and owned by the struct; dstr_free releases it. A zeroed struct (or
 * dstr_init) is a valid empty string whose array is NULL. Not thread-safe: a
 * dstr belongs to one thread at a time. */
#include "c99defs.h"
#include "bmem.h"

#ifdef __cplusplus
extern "C" {
#endif

struct dstr {
	char *array;     /* NULL while empty and never allocated */
	size_t len;      /* bytes before the terminating NUL */
	size_t capacity; /* bytes allocated */
};

#define DSTR_INIT {NULL, 0, 0}

static inline void dstr_init(struct dstr *dst)
{
	dst->array = NULL;
	dst->len = 0;
	dst->capacity = 0;
}

static inline bool dstr_is_empty(const struct dstr *str)
{
	return !str->array || !str->len || !*str->array;
}

/* Borrowed pointer; "" for an empty string, never NULL. */
static inline const char *dstr_str(const struct dstr *str)
{
	return str->array ? str->array : "";
}

EXPORT void dstr_free(struct dstr *dst);
/* Gives up the buffer; the caller owns the result (bfree it, may be NULL). */
EXPORT char *dstr_take(struct dstr *dst);

EXPORT void dstr_reserve(struct dstr *dst, size_t capacity);
EXPORT void dstr_resize(struct dstr *dst, size_t num);

EXPORT void dstr_copy(struct dstr *dst, const char *array);
EXPORT void dstr_copy_dstr(struct dstr *dst, const struct dstr *src);
EXPORT void dstr_ncopy(struct dstr *dst, const char *array, size_t len);
EXPORT void dstr_cat(struct dstr *dst, const char *array);
EXPORT void dstr_cat_dstr(struct dstr *dst, const struct dstr *str);
EXPORT void dstr_ncat(struct dstr *dst, const char *array, size_t len);
EXPORT void dstr_cat_ch(struct dstr *dst, char ch);

EXPORT void dstr_insert(struct dstr *dst, size_t idx, const char *array);
EXPORT void dstr_remove(struct dstr *dst, size_t idx, size_t count);
/* Replaces every occurrence of `find` with `replace`. */
EXPORT void dstr_replace(struct dstr *str, const char *find, const char *replace);
EXPORT void dstr_left(struct dstr *dst, const struct dstr *str, size_t pos);
EXPORT void dstr_mid(struct dstr *dst, const struct dstr *str, size_t start, size_t count);
EXPORT void dstr_right(struct dstr *dst, const struct dstr *str, size_t pos);
EXPORT void dstr_depad(struct dstr *dst); /* strips leading/trailing white space */
EXPORT void dstr_to_upper(struct dstr *str);
EXPORT void dstr_to_lower(struct dstr *str);

EXPORT void dstr_printf(struct dstr *dst, const char *format, ...) PRINTFATTR(2, 3);
EXPORT void dstr_catf(struct dstr *dst, const char *format, ...) PRINTFATTR(2, 3);
EXPORT void dstr_vprintf(struct dstr *dst, const char *format, va_list args);
EXPORT void dstr_vcatf(struct dstr *dst, const char *format, va_list args);

EXPORT int dstr_cmp(const struct dstr *str1, const char *str2);
EXPORT int dstr_cmpi(const struct dstr *str1, const char *str2);
EXPORT bool dstr_find(const struct dstr *str, const char *find);

static inline char dstr_end(const struct dstr *str)
{
	return dstr_is_empty(str) ? 0 : str->array[str->len - 1];
}

/* Plain C-string helpers. */
EXPORT int astrcmpi(const char *str1, const char *str2);
EXPORT int astrcmpi_n(const char *str1, const char *str2, size_t n);
EXPORT const char *astrstri(const char *str, const char *find);
/* Returns a new string (bfree it). */
EXPORT char *bstrdup_printf(const char *format, ...) PRINTFATTR(1, 2);

#ifdef __cplusplus
}
#endif
