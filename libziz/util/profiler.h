#pragma once
/* Scope profiler. Code marks scopes with profile_start(name) and
 * profile_end(name); scopes nest per thread, and a scope opened with no open
 * scope on its thread is a root. Equal names under the same parent share one
 * entry (count, total, min, max). Roots also record the time between their
 * calls. All functions are thread-safe; while the profiler is not started
 * they do nothing.
 *
 * Names are kept by pointer: pass string literals or names from a
 * profiler_name_store, which must outlive the profiler (profiler_free). */
#include "c99defs.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct profiler_name_store profiler_name_store_t;
typedef struct profiler_snapshot profiler_snapshot_t;

EXPORT void profiler_start(void);
/* Stops recording; recorded data stays until profiler_free. */
EXPORT void profiler_stop(void);
/* Drops all recorded data. Scopes still open are forgotten. */
EXPORT void profiler_free(void);

/* Returns a new store; free with profiler_name_store_free after
 * profiler_free. */
EXPORT profiler_name_store_t *profiler_name_store_create(void);
EXPORT void profiler_name_store_free(profiler_name_store_t *store);
/* Formats a name and keeps it in the store; the result is owned by the
 * store and lives as long as it. Thread-safe. */
EXPORT const char *profile_store_name(profiler_name_store_t *store, const char *format, ...) PRINTFATTR(2, 3);

/* Declares `name` a root with the expected time between its calls (0: no
 * expectation), shown by profiler_print_time_between_calls. */
EXPORT void profile_register_root(const char *name, uint64_t expected_time_between_calls_ns);
EXPORT void profile_start(const char *name);
/* Closes the innermost open scope of that name on this thread, and any
 * scopes opened inside it. A name that is not open is ignored. */
EXPORT void profile_end(const char *name);

/* Returns a new copy of the recorded data (free with
 * profiler_snapshot_free); the profiler may go on recording meanwhile. */
EXPORT profiler_snapshot_t *profiler_snapshot_create(void);
EXPORT void profiler_snapshot_free(profiler_snapshot_t *snap);
/* Number of entries (scopes) in the snapshot. */
EXPORT size_t profiler_snapshot_num_entries(const profiler_snapshot_t *snap);

/* Log the snapshot at info level: each scope with its average, minimum and
 * maximum time and call count, indented under its parent. */
EXPORT void profiler_print(const profiler_snapshot_t *snap);
EXPORT void profiler_print_time_between_calls(const profiler_snapshot_t *snap);
/* Writes a gzip-compressed CSV file: a header line and one row per scope.
 * Returns false when the file cannot be written. */
EXPORT bool profiler_snapshot_dump_csv_gz(const profiler_snapshot_t *snap, const char *filename);

#ifdef __cplusplus
}
#endif
