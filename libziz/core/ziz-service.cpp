/* The service core: service types and service objects. A service only
 * holds settings and answers questions about them; the output reads it
 * when it starts. */
#include "ziz-service.h"
#include "ziz-output.h"
#include "ziz-internal.hpp"
#include "ziz-obj-internal.hpp"
#include "ziz-output-internal.hpp"
#include "ziz-hotkey-internal.h"

#include "ziz-type-registry.hpp"

#include <mutex>
#include <string>

namespace {

using service_type = ziz_type_entry<ziz_service_info>;

// The one table of service types in the process. Creating a service and the type queries look ids
// up here; a created service copies what it needs and does not come back to it.
ziz_type_registry<service_type> types;

} // namespace

void ziz_register_service_s(const struct ziz_service_info *info, size_t size)
{
	if (!info || !info->id || !*info->id) {
		blog(LOG_ERROR, "ziz_register_service: a service type needs an id");
		return;
	}
	// Tested before the callbacks, so a repeated id is reported as a duplicate even if the second
	// struct also lacks create or destroy.
	if (types.find(info->id)) {
		blog(LOG_WARNING, "ziz_register_service: service id '%s' already exists", info->id);
		return;
	}
	// Only these two are mandatory for a service object; the code below tests update,
	// get_properties, initialize and the string getters before it calls them.
	if (!info->create || !info->destroy) {
		blog(LOG_ERROR, "ziz_register_service: service '%s' lacks a required callback", info->id);
		return;
	}
	/* Checked again under the registry's lock: another thread may have
	 * registered the id since. */
	if (!types.add(new service_type(info, size)))
		blog(LOG_WARNING, "ziz_register_service: service id '%s' already exists", info->id);
}

void ziz_service_types_free()
{
	types.clear();
}

bool ziz_enum_service_types(size_t idx, const char **id)
{
	return types.enumerate(idx, id);
}

const char *ziz_service_get_display_name(const char *id)
{
	return ziz_type_display_name(types.find(id));
}

ziz_properties_t *ziz_get_service_properties(const char *id)
{
	return ziz_type_properties(types.find(id));
}

ziz_data_t *ziz_service_defaults(const char *id)
{
	return ziz_type_defaults(types.find(id));
}

/* ---- Objects ------------------------------------------------------------- */

struct ziz_weak_service : ziz_ref_control<ziz_service> {};

// The callbacks are held by value in info, so calls on a service go straight to its type without a
// registry lookup. context stays null until the type's create has returned.
struct ziz_service {
	ziz_service_info info{};
	std::string id;
	std::string name;
	void *context = nullptr;
	// Holds the reference counts apart from the service, so weak references can outlive it.
	ziz_weak_service *control = nullptr;
	ziz_data_t *settings = nullptr;
	signal_handler_t *signals = nullptr;
	ziz_hotkey_owner hotkeys;
};

static const char *service_signals[] = {
	"void update(ptr service)",
	NULL,
};

static const char *service_obj_id(void *obj)
{
	return static_cast<ziz_service *>(obj)->id.c_str();
}

// Undoes ziz_service_create, and also serves its failure path. The order matters: hotkeys go first
// because their callbacks may use the type's data, and settings and signals go after the type's
// destroy, which may still use them.
static void service_destroy(ziz_service *s)
{
	s->hotkeys.unregister_all();
	// Null when create failed, so a type whose create returns null must free its own partial data.
	if (s->context)
		s->info.destroy(s->context);
	ziz_obj_unregister(s);
	ziz_data_release(s->settings);
	ziz_data_release(s->hotkeys.saved);
	signal_handler_destroy(s->signals);
	// Read out before the service is freed; the service's own hold on the control block is dropped
	// last.
	ziz_weak_service *control = s->control;
	ziz_bdelete(s);
	ziz_ref_weak_release(control);
}

ziz_service_t *ziz_service_create(const char *id, const char *name, ziz_data_t *settings, ziz_data_t *hotkey_data)
{
	const service_type *t = types.find(id);
	if (!t) {
		blog(LOG_ERROR, "Service ID '%s' not found", id ? id : "(null)");
		return nullptr;
	}
	ziz_service *s = ziz_bnew<ziz_service>();
	s->info = t->info;
	s->id = t->id;
	// A std::string must not be built from a null pointer, so an unnamed service gets "".
	s->name = name ? name : "";
	s->control = ziz_ref_new<ziz_weak_service>(s);
	s->signals = signal_handler_create();
	signal_handler_add_array(s->signals, service_signals);
	s->settings = ziz_type_settings(t, settings);
	s->hotkeys.set_saved(hotkey_data);
	ziz_obj_register(s, service_obj_id);
	// Runs last because the callback receives the service itself: counts, signals, settings and
	// saved hotkeys are ready by then. context is still null during the call, so getters used from
	// inside it would hand the type a null pointer.
	s->context = t->info.create(s->settings, s);
	if (!s->context) {
		blog(LOG_ERROR, "Failed to create service '%s'", s->name.c_str());
		service_destroy(s);
		return nullptr;
	}
	blog(LOG_DEBUG, "service '%s' (%s) created", s->name.c_str(), s->id.c_str());
	return s;
}

void ziz_service_addref(ziz_service_t *service)
{
	if (service)
		ziz_ref_addref(service->control);
}

// The caller that drops the last strong reference runs the whole teardown on its own thread.
void ziz_service_release(ziz_service_t *service)
{
	if (service && ziz_ref_release(service->control))
		service_destroy(service);
}

ziz_weak_service_t *ziz_service_get_weak_service(ziz_service_t *service)
{
	return service ? ziz_ref_get_weak(service->control) : nullptr;
}

ziz_service_t *ziz_weak_service_get_service(ziz_weak_service_t *weak)
{
	return ziz_ref_lock(weak);
}

void ziz_weak_service_addref(ziz_weak_service_t *weak)
{
	ziz_ref_weak_addref(weak);
}

void ziz_weak_service_release(ziz_weak_service_t *weak)
{
	ziz_ref_weak_release(weak);
}

bool ziz_weak_service_references_service(ziz_weak_service_t *weak, ziz_service_t *service)
{
	return ziz_ref_references(weak, service);
}

const char *ziz_service_get_name(const ziz_service_t *service)
{
	return service ? service->name.c_str() : nullptr;
}

const char *ziz_service_get_id(const ziz_service_t *service)
{
	return service ? service->id.c_str() : nullptr;
}

ziz_data_t *ziz_service_get_settings(const ziz_service_t *service)
{
	if (!service)
		return nullptr;
	// The caller gets the live object, not a copy: edits to it change the service's settings
	// without the type's update or the signal.
	ziz_data_addref(service->settings);
	return service->settings;
}

// Merges first, then tells the type, then signals, so listeners find the new state. The type
// receives the merged settings, not just the change: with server "a" and key "k1" stored, an
// update holding only key "k2" passes on server "a" and key "k2".
void ziz_service_update(ziz_service_t *service, ziz_data_t *settings)
{
	if (!service || !settings)
		return;
	ziz_data_apply(service->settings, settings);
	if (service->info.update)
		service->info.update(service->context, service->settings);
	// Raised even when the type has no update callback, since the stored settings have been
	// changed either way.
	calldata_t cd;
	calldata_init(&cd);
	calldata_set_ptr(&cd, "service", service);
	signal_handler_signal(service->signals, "update", &cd);
	calldata_free(&cd);
}

ziz_properties_t *ziz_service_properties(const ziz_service_t *service)
{
	if (!service || !service->info.get_properties)
		return nullptr;
	// Asked with the instance's context, unlike the query by type id, so the list can depend on
	// this service; the current settings are then applied to it.
	ziz_properties_t *props = service->info.get_properties(service->context);
	if (props)
		ziz_properties_apply_settings(props, service->settings);
	return props;
}

signal_handler_t *ziz_service_get_signal_handler(const ziz_service_t *service)
{
	return service ? service->signals : nullptr;
}

// Defines a getter that forwards to the info member named by cb: with get_url the body tests and
// calls service->info.get_url. The type's pointer is returned as is, so it stays borrowed.
#define SERVICE_STRING(fn, cb)                                              \
	const char *fn(const ziz_service_t *service)                        \
	{                                                                   \
		if (!service || !service->info.cb)                          \
			return nullptr;                                     \
		return service->info.cb(service->context);                  \
	}

SERVICE_STRING(ziz_service_get_url, get_url)
SERVICE_STRING(ziz_service_get_key, get_key)
SERVICE_STRING(ziz_service_get_username, get_username)
SERVICE_STRING(ziz_service_get_password, get_password)
SERVICE_STRING(ziz_service_get_output_type, get_output_type)

void ziz_service_apply_encoder_settings(ziz_service_t *service, ziz_data_t *video_encoder_settings,
					ziz_data_t *audio_encoder_settings)
{
	if (!service || !service->info.apply_encoder_settings)
		return;
	// With one side null the call still goes through, so the type has to check each pointer
	// itself.
	if (!video_encoder_settings && !audio_encoder_settings)
		return;
	service->info.apply_encoder_settings(service->context, video_encoder_settings, audio_encoder_settings);
}

bool ziz_service_initialize(ziz_service_t *service, ziz_output_t *output)
{
	if (!service || !output)
		return false;
	// A type without the callback has no objection, so the start is allowed; a null service or
	// output is refused above.
	if (!service->info.initialize)
		return true;
	return service->info.initialize(service->context, output);
}

ziz_hotkey_id ziz_hotkey_register_service(ziz_service_t *service, const char *name, const char *description,
					  ziz_hotkey_func func, void *data)
{
	if (!service || !name)
		return ZIZ_INVALID_HOTKEY_ID;
	// The registerer passed on is the control block rather than the service, as that can outlast
	// the service while weak references remain.
	return service->hotkeys.add(ZIZ_HOTKEY_REGISTERER_SERVICE, service->control, name, description, func, data);
}

ziz_data_t *ziz_hotkeys_save_service(ziz_service_t *service)
{
	return service ? service->hotkeys.save() : nullptr;
}
