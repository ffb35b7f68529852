/* The service core: service types and service objects. A service only
 * holds settings and answers questions about them; the output reads it
 * when it starts. */
#include "ziz-service.h"
#include "ziz-output.h"
#include "ziz-internal.hpp"
#include "ziz-obj-internal.hpp"
#include "ziz-output-internal.hpp"
#include "ziz-hotkey-internal.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>
#include <vector>

namespace {

struct service_type {
	ziz_service_info info{};
	std::string id;
};

std::mutex types_mutex;
std::vector<service_type *> *types;

const service_type *find_type(const char *id)
{
	if (!id)
		return nullptr;
	std::lock_guard<std::mutex> lock(types_mutex);
	if (!types)
		return nullptr;
	for (service_type *t : *types)
		if (t->id == id)
			return t;
	return nullptr;
}

} // namespace

void ziz_register_service_s(const struct ziz_service_info *info, size_t size)
{
	if (!info || !info->id || !*info->id) {
		blog(LOG_ERROR, "ziz_register_service: a service type needs an id");
		return;
	}
	if (find_type(info->id)) {
		blog(LOG_WARNING, "ziz_register_service: service id '%s' already exists", info->id);
		return;
	}
	if (!info->create || !info->destroy) {
		blog(LOG_ERROR, "ziz_register_service: service '%s' lacks a required callback", info->id);
		return;
	}
	service_type *t = new service_type();
	memcpy(&t->info, info, std::min(size, sizeof(ziz_service_info)));
	t->id = info->id;
	t->info.id = t->id.c_str();
	std::lock_guard<std::mutex> lock(types_mutex);
	if (!types)
		types = new std::vector<service_type *>();
	types->push_back(t);
}

void ziz_service_types_free()
{
	std::vector<service_type *> *old;
	{
		std::lock_guard<std::mutex> lock(types_mutex);
		old = types;
		types = nullptr;
	}
	if (!old)
		return;
	for (service_type *t : *old) {
		if (t->info.free_type_data)
			t->info.free_type_data(t->info.type_data);
		delete t;
	}
	delete old;
}

bool ziz_enum_service_types(size_t idx, const char **id)
{
	std::lock_guard<std::mutex> lock(types_mutex);
	if (!types || idx >= types->size())
		return false;
	if (id)
		*id = (*types)[idx]->id.c_str();
	return true;
}

const char *ziz_service_get_display_name(const char *id)
{
	const service_type *t = find_type(id);
	if (!t)
		return nullptr;
	return t->info.get_name ? t->info.get_name(t->info.type_data) : t->id.c_str();
}

ziz_properties_t *ziz_get_service_properties(const char *id)
{
	const service_type *t = find_type(id);
	if (!t || !t->info.get_properties)
		return nullptr;
	ziz_properties_t *props = t->info.get_properties(nullptr);
	if (props && t->info.get_defaults) {
		ziz_data_t *defaults = ziz_data_create();
		t->info.get_defaults(defaults);
		ziz_properties_apply_settings(props, defaults);
		ziz_data_release(defaults);
	}
	return props;
}

ziz_data_t *ziz_service_defaults(const char *id)
{
	const service_type *t = find_type(id);
	if (!t)
		return nullptr;
	ziz_data_t *d = ziz_data_create();
	if (t->info.get_defaults)
		t->info.get_defaults(d);
	return d;
}

/* ---- Objects ------------------------------------------------------------- */

struct ziz_weak_service {
	std::atomic<long> refs{1};
	std::atomic<long> weak{1};
	ziz_service *service = nullptr;
};

struct ziz_service {
	ziz_service_info info{};
	std::string id;
	std::string name;
	void *context = nullptr;
	ziz_weak_service *control = nullptr;
	ziz_data_t *settings = nullptr;
	ziz_data_t *hotkey_data = nullptr;
	signal_handler_t *signals = nullptr;

	std::mutex hotkey_mutex;
	std::vector<ziz_hotkey_id> hotkeys;
};

static const char *service_signals[] = {
	"void update(ptr service)",
	NULL,
};

static const char *service_obj_id(void *obj)
{
	return static_cast<ziz_service *>(obj)->id.c_str();
}

static void service_destroy(ziz_service *s)
{
	std::vector<ziz_hotkey_id> hotkeys;
	{
		std::lock_guard<std::mutex> lock(s->hotkey_mutex);
		hotkeys.swap(s->hotkeys);
	}
	for (ziz_hotkey_id id : hotkeys)
		ziz_hotkey_unregister(id);
	if (s->context)
		s->info.destroy(s->context);
	ziz_obj_unregister(s);
	ziz_data_release(s->settings);
	ziz_data_release(s->hotkey_data);
	signal_handler_destroy(s->signals);
	ziz_weak_service *control = s->control;
	ziz_bdelete(s);
	if (control && --control->weak == 0)
		ziz_bdelete(control);
}

ziz_service_t *ziz_service_create(const char *id, const char *name, ziz_data_t *settings, ziz_data_t *hotkey_data)
{
	const service_type *t = find_type(id);
	if (!t) {
		blog(LOG_ERROR, "Service ID '%s' not found", id ? id : "(null)");
		return nullptr;
	}
	ziz_service *s = ziz_bnew<ziz_service>();
	s->info = t->info;
	s->id = t->id;
	s->name = name ? name : "";
	s->control = ziz_bnew<ziz_weak_service>();
	s->control->service = s;
	s->signals = signal_handler_create();
	signal_handler_add_array(s->signals, service_signals);
	s->settings = ziz_data_create();
	if (t->info.get_defaults)
		t->info.get_defaults(s->settings);
	if (settings)
		ziz_data_apply(s->settings, settings);
	if (hotkey_data) {
		s->hotkey_data = hotkey_data;
		ziz_data_addref(hotkey_data);
	}
	ziz_obj_register(s, service_obj_id);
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
		++service->control->refs;
}

void ziz_service_release(ziz_service_t *service)
{
	if (service && --service->control->refs == 0)
		service_destroy(service);
}

ziz_weak_service_t *ziz_service_get_weak_service(ziz_service_t *service)
{
	if (!service)
		return nullptr;
	++service->control->weak;
	return service->control;
}

ziz_service_t *ziz_weak_service_get_service(ziz_weak_service_t *weak)
{
	if (!weak)
		return nullptr;
	long refs = weak->refs.load();
	while (refs > 0) {
		if (weak->refs.compare_exchange_weak(refs, refs + 1))
			return weak->service;
	}
	return nullptr;
}

void ziz_weak_service_addref(ziz_weak_service_t *weak)
{
	if (weak)
		++weak->weak;
}

void ziz_weak_service_release(ziz_weak_service_t *weak)
{
	if (weak && --weak->weak == 0)
		ziz_bdelete(weak);
}

bool ziz_weak_service_references_service(ziz_weak_service_t *weak, ziz_service_t *service)
{
	return weak && service && weak->service == service && weak->refs > 0;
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
	ziz_data_addref(service->settings);
	return service->settings;
}

void ziz_service_update(ziz_service_t *service, ziz_data_t *settings)
{
	if (!service || !settings)
		return;
	ziz_data_apply(service->settings, settings);
	if (service->info.update)
		service->info.update(service->context, service->settings);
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
	ziz_properties_t *props = service->info.get_properties(service->context);
	if (props)
		ziz_properties_apply_settings(props, service->settings);
	return props;
}

signal_handler_t *ziz_service_get_signal_handler(const ziz_service_t *service)
{
	return service ? service->signals : nullptr;
}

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
	if (!video_encoder_settings && !audio_encoder_settings)
		return;
	service->info.apply_encoder_settings(service->context, video_encoder_settings, audio_encoder_settings);
}

bool ziz_service_initialize(ziz_service_t *service, ziz_output_t *output)
{
	if (!service || !output)
		return false;
	if (!service->info.initialize)
		return true;
	return service->info.initialize(service->context, output);
}

ziz_hotkey_id ziz_hotkey_register_service(ziz_service_t *service, const char *name, const char *description,
					  ziz_hotkey_func func, void *data)
{
	if (!service || !name)
		return ZIZ_INVALID_HOTKEY_ID;
	ziz_hotkey_id id = ziz_hotkey_register_internal(ZIZ_HOTKEY_REGISTERER_SERVICE, service->control, name,
							 description, func, data);
	if (id == ZIZ_INVALID_HOTKEY_ID)
		return id;
	if (service->hotkey_data) {
		ziz_data_array_t *arr = ziz_data_get_array(service->hotkey_data, name);
		if (arr) {
			ziz_hotkey_load(id, arr);
			ziz_data_array_release(arr);
		}
	}
	std::lock_guard<std::mutex> lock(service->hotkey_mutex);
	service->hotkeys.push_back(id);
	return id;
}

ziz_data_t *ziz_hotkeys_save_service(ziz_service_t *service)
{
	if (!service)
		return nullptr;
	std::vector<ziz_hotkey_id> ids;
	{
		std::lock_guard<std::mutex> lock(service->hotkey_mutex);
		ids = service->hotkeys;
	}
	if (ids.empty())
		return nullptr;
	ziz_data_t *data = ziz_data_create();
	for (ziz_hotkey_id id : ids) {
		struct ctx_t {
			ziz_hotkey_id id;
			std::string name;
		} ctx{id, std::string()};
		ziz_enum_hotkeys(
			[](void *p, ziz_hotkey_id hid, ziz_hotkey_t *key) {
				ctx_t *c = static_cast<ctx_t *>(p);
				if (hid != c->id)
					return true;
				const char *n = ziz_hotkey_get_name(key);
				c->name = n ? n : "";
				return false;
			},
			&ctx);
		ziz_data_array_t *arr = ziz_hotkey_save(id);
		if (arr && !ctx.name.empty())
			ziz_data_set_array(data, ctx.name.c_str(), arr);
		ziz_data_array_release(arr);
	}
	return data;
}
