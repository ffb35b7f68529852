#pragma once
/* Services: reference-counted engine objects that tell a stream output
 * where to go (server, key, credentials) and which output type to use, and
 * that may adjust encoder settings to what the destination accepts.
 *
 * References: ziz_service_create and ziz_weak_service_get_service return a
 * new reference (release with ziz_service_release). Every call accepts NULL
 * and then does nothing and returns 0 / false / NULL. The type id of a
 * service is ziz_obj_get_id(service).
 *
 * Secrets: the key, the password and the URL are handed to the output only;
 * the engine never logs them.
 *
 * Threads: any thread, but not at the same time as an update of the same
 * service (the client uses services on the GUI thread; an output reads the
 * URL and key once when it starts). */
#include "../util/c99defs.h"
#include "../callback/signal.h"
#include "../callback/proc.h"
#include "../data/ziz-data.h"
#include "ziz-properties.h"
#include "ziz-hotkey.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct ziz_service ziz_service_t;
typedef struct ziz_weak_service ziz_weak_service_t;
typedef struct ziz_output ziz_output_t;

/* ==== The service-type module interface ==================================
 * Filled by a module and registered from its load callback; the core copies
 * the struct. All callbacks on the caller's thread. The strings returned by
 * get_url / get_key / ... are borrowed and stay valid until the next update
 * or destroy. */
struct ziz_service_info {
	const char *id; /* required */

	const char *(*get_name)(void *type_data);
	/* `settings` is the service's (borrowed). */
	void *(*create)(ziz_data_t *settings, ziz_service_t *service);
	void (*destroy)(void *data);

	void (*update)(void *data, ziz_data_t *settings);
	void (*get_defaults)(ziz_data_t *settings);
	/* New list; `data` is NULL at type level. */
	ziz_properties_t *(*get_properties)(void *data);

	/* Called when an output starts with this service; false refuses the
	 * start. May be NULL. */
	bool (*initialize)(void *data, ziz_output_t *output);

	const char *(*get_url)(void *data);
	const char *(*get_key)(void *data);
	const char *(*get_username)(void *data);
	const char *(*get_password)(void *data);

	/* May lower "bitrate" and set "keyint_sec" in the video settings, and
	 * lower "bitrate" in the audio settings; either may be NULL. */
	void (*apply_encoder_settings)(void *data, ziz_data_t *video_encoder_settings,
				       ziz_data_t *audio_encoder_settings);

	/* The output type id to stream through; NULL = none named. */
	const char *(*get_output_type)(void *data);

	void *type_data;
	void (*free_type_data)(void *type_data);
};

/* A second type with the same id is refused and logged. */
EXPORT void ziz_register_service_s(const struct ziz_service_info *info, size_t size);
#define ziz_register_service(info) ziz_register_service_s((info), sizeof(struct ziz_service_info))

/* ==== Types ============================================================== */
EXPORT bool ziz_enum_service_types(size_t idx, const char **id);
/* NULL for an unknown id. */
EXPORT const char *ziz_service_get_display_name(const char *id);
/* New list or NULL for an unknown id. */
EXPORT ziz_properties_t *ziz_get_service_properties(const char *id);
/* New object with the type's defaults, or NULL for an unknown id. */
EXPORT ziz_data_t *ziz_service_defaults(const char *id);

/* ==== Objects ============================================================ */
/* New reference, or NULL for an unknown id. `settings` are copied over the
 * type's defaults (NULL: defaults only); `hotkey_data` (borrowed, may be
 * NULL): under each hotkey name the saved bindings array. `name` may be
 * NULL (an unnamed service). */
EXPORT ziz_service_t *ziz_service_create(const char *id, const char *name, ziz_data_t *settings,
					 ziz_data_t *hotkey_data);
EXPORT void ziz_service_addref(ziz_service_t *service);
EXPORT void ziz_service_release(ziz_service_t *service);

EXPORT ziz_weak_service_t *ziz_service_get_weak_service(ziz_service_t *service); /* new weak reference */
EXPORT ziz_service_t *ziz_weak_service_get_service(ziz_weak_service_t *weak);    /* new reference or NULL */
EXPORT void ziz_weak_service_addref(ziz_weak_service_t *weak);
EXPORT void ziz_weak_service_release(ziz_weak_service_t *weak);
EXPORT bool ziz_weak_service_references_service(ziz_weak_service_t *weak, ziz_service_t *service);

/* Borrowed; "" for an unnamed service, NULL for NULL. */
EXPORT const char *ziz_service_get_name(const ziz_service_t *service);
/* The type id (the same as ziz_obj_get_id). Borrowed. */
EXPORT const char *ziz_service_get_id(const ziz_service_t *service);
/* New reference to the service's settings. */
EXPORT ziz_data_t *ziz_service_get_settings(const ziz_service_t *service);
/* Applies `settings` over the current ones and calls the type's update. */
EXPORT void ziz_service_update(ziz_service_t *service, ziz_data_t *settings);
/* New list or NULL. */
EXPORT ziz_properties_t *ziz_service_properties(const ziz_service_t *service);
EXPORT signal_handler_t *ziz_service_get_signal_handler(const ziz_service_t *service);

/* Borrowed; NULL when the type has none. */
EXPORT const char *ziz_service_get_url(const ziz_service_t *service);
EXPORT const char *ziz_service_get_key(const ziz_service_t *service);
EXPORT const char *ziz_service_get_username(const ziz_service_t *service);
EXPORT const char *ziz_service_get_password(const ziz_service_t *service);
/* Borrowed; NULL when the type names none (the caller then uses
 * "rtmp_output"). */
EXPORT const char *ziz_service_get_output_type(const ziz_service_t *service);

/* Lets the service adjust encoder settings (either may be NULL). */
EXPORT void ziz_service_apply_encoder_settings(ziz_service_t *service, ziz_data_t *video_encoder_settings,
					       ziz_data_t *audio_encoder_settings);

/* Called by the output core when an output starts with the service. */
EXPORT bool ziz_service_initialize(ziz_service_t *service, ziz_output_t *output);

/* ---- Hotkeys of a service (as for outputs) ---- */
EXPORT ziz_hotkey_id ziz_hotkey_register_service(ziz_service_t *service, const char *name,
						 const char *description, ziz_hotkey_func func, void *data);
/* New object, or NULL for NULL or a service without hotkeys. */
EXPORT ziz_data_t *ziz_hotkeys_save_service(ziz_service_t *service);

#ifdef __cplusplus
}
#endif
