#pragma once
/* Text table: keys to UTF-8 texts, read from files of lines
 *
 *   Key="Text with \"escapes\"\n"
 *
 * (blank lines and lines starting with '#' or ';' are ignored; escapes \n,
 * \t, \r, \", \\ and \' are decoded; a value without quotes is taken to the
 * end of its line, blanks trimmed). Later lines and later added files win.
 *
 * Build the table on one thread; once built, any number of threads may look
 * texts up at once. */
#include "c99defs.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct text_lookup lookup_t;

/* Returns a new table loaded from `path` (free with text_lookup_destroy),
 * or NULL when the file cannot be read. */
EXPORT lookup_t *text_lookup_create(const char *path);
/* Overlays the texts of `path` on the table: its keys replace the table's,
 * other keys keep their texts. False (table unchanged) when the file cannot
 * be read. */
EXPORT bool text_lookup_add(lookup_t *lookup, const char *path);
/* NULL does nothing. */
EXPORT void text_lookup_destroy(lookup_t *lookup);
/* True and the text in *out (owned by the table, valid while it lives and no
 * file is added) when the key exists; false and *out untouched otherwise. */
EXPORT bool text_lookup_getstr(lookup_t *lookup, const char *lookup_val, const char **out);

#ifdef __cplusplus
}
#endif
