/* "rtmp_common": a service chosen from the module's catalogue, with one of
 * its servers. Its limits ("max video bitrate", "max audio bitrate",
 * "keyint") are applied to the encoder settings on request. */
#include "rtmp-services.hpp"

#include <jansson.h>

#include <algorithm>

/* ---- Catalogue ----------------------------------------------------------- */

static std::vector<rtmp_catalogue_service> *catalogue;

// Gives 0 for a missing key and for a value that is not a JSON integer: 6000 is kept, while "6000"
// in quotes or 6000.5 becomes 0, which the limits below treat as not set.
static int json_int(json_t *obj, const char *name)
{
	json_t *v = json_object_get(obj, name);
	return json_is_integer(v) ? (int)json_integer_value(v) : 0;
}

// Builds the whole list before touching the current one, so a file that cannot be parsed leaves
// the previous catalogue in place. A valid file without a "services" array still succeeds, with an
// empty list, because iterating over a null array runs zero times.
bool rtmp_catalogue_load(const char *path)
{
	json_error_t err;
	json_t *root = json_load_file(path, 0, &err);
	if (!root) {
		blog(LOG_WARNING, "rtmp-services: cannot read the catalogue (line %d: %s)", err.line, err.text);
		return false;
	}
	auto *list = new std::vector<rtmp_catalogue_service>();
	json_t *services = json_object_get(root, "services");
	size_t i;
	json_t *entry;
	json_array_foreach(services, i, entry)
	{
		const char *name = json_string_value(json_object_get(entry, "name"));
		if (!name || !*name)
			continue;
		rtmp_catalogue_service s;
		s.name = name;
		// Takes the JSON literal true alone; 1 or "true" counts as false, and the service then
		// appears only when all services are shown.
		s.common = json_is_true(json_object_get(entry, "common"));
		size_t j;
		json_t *srv;
		json_array_foreach(json_object_get(entry, "servers"), j, srv)
		{
			const char *sn = json_string_value(json_object_get(srv, "name"));
			const char *url = json_string_value(json_object_get(srv, "url"));
			// A server needs both strings; an incomplete one is dropped while its service stays,
			// possibly with no servers at all.
			if (sn && url)
				s.servers.push_back({sn, url});
		}
		json_t *rec = json_object_get(entry, "recommended");
		if (json_is_object(rec)) {
			s.keyint = json_int(rec, "keyint");
			s.max_video_bitrate = json_int(rec, "max video bitrate");
			s.max_audio_bitrate = json_int(rec, "max audio bitrate");
		}
		list->push_back(std::move(s));
	}
	// The name and url pointers belong to this tree. They were copied into std::string members
	// above, so the tree can be released here.
	json_decref(root);
	// From here on, pointers and references into the old list are dead.
	rtmp_catalogue_free();
	catalogue = list;
	return true;
}

void rtmp_catalogue_free()
{
	delete catalogue;
	catalogue = nullptr;
}

const std::vector<rtmp_catalogue_service> &rtmp_catalogue()
{
	// Gives callers a valid reference before a load and after a free, so they can iterate without
	// a null check.
	static const std::vector<rtmp_catalogue_service> empty;
	return catalogue ? *catalogue : empty;
}

// Exact, case-sensitive match in file order; the first of two equal names wins. The result points
// into the catalogue and lasts until the next load or free.
const rtmp_catalogue_service *rtmp_catalogue_find(const char *name)
{
	if (!name)
		return nullptr;
	for (const rtmp_catalogue_service &s : rtmp_catalogue())
		if (s.name == name)
			return &s;
	return nullptr;
}

/* ---- Instances ----------------------------------------------------------- */

namespace {

struct common_service {
	std::string service, server, key;
};

} // namespace

static const char *common_name(void *)
{
	return "Streaming Services";
}

// Also run by common_create(), so new and updated instances follow the same path. A null string is
// stored as empty, which keeps the getters from returning null.
static void common_update(void *data, ziz_data_t *settings)
{
	common_service *s = static_cast<common_service *>(data);
	const char *v;
	s->service = (v = ziz_data_get_string(settings, "service")) ? v : "";
	s->server = (v = ziz_data_get_string(settings, "server")) ? v : "";
	s->key = (v = ziz_data_get_string(settings, "key")) ? v : "";
	/* No server chosen yet: the service's first one. */
	if (s->server.empty()) {
		// Needs s->service, so the service has to be read first. The default goes into the
		// instance only; the settings keep their empty "server".
		const rtmp_catalogue_service *c = rtmp_catalogue_find(s->service.c_str());
		if (c && !c->servers.empty())
			s->server = c->servers.front().url;
	}
}

static void *common_create(ziz_data_t *settings, ziz_service_t *)
{
	common_service *s = new common_service();
	common_update(s, settings);
	return s;
}

static void common_destroy(void *data)
{
	delete static_cast<common_service *>(data);
}

static void common_defaults(ziz_data_t *settings)
{
	ziz_data_set_default_bool(settings, "show_all", false);
	ziz_data_set_default_bool(settings, "bwtest", false);
	const auto &cat = rtmp_catalogue();
	// An empty catalogue sets no default service.
	if (!cat.empty())
		ziz_data_set_default_string(settings, "service", cat.front().name.c_str());
}

// The pointer is borrowed from the instance: an update may invalidate it, and destroying the
// instance does.
static const char *common_url(void *data)
{
	return static_cast<common_service *>(data)->server.c_str();
}

static const char *common_key(void *data)
{
	return static_cast<common_service *>(data)->key.c_str();
}

// Only ever lowers a value. With a max of 6000, 8000 becomes 6000 and 4000 stays; a max of 0
// changes nothing. Null settings are skipped, so a caller may pass just video or just audio.
static void lower_int(ziz_data_t *settings, const char *name, int max)
{
	if (!settings || max <= 0)
		return;
	if (ziz_data_get_int(settings, name) > max)
		ziz_data_set_int(settings, name, max);
}

static void common_apply_encoder_settings(void *data, ziz_data_t *video, ziz_data_t *audio)
{
	common_service *s = static_cast<common_service *>(data);
	const rtmp_catalogue_service *c = rtmp_catalogue_find(s->service.c_str());
	if (!c)
		return;
	lower_int(video, "bitrate", c->max_video_bitrate);
	// Unlike the bitrates, this is not a ceiling: advice of 2 replaces a user's 1 as well as a
	// user's 10.
	if (video && c->keyint > 0)
		ziz_data_set_int(video, "keyint_sec", c->keyint);
	lower_int(audio, "bitrate", c->max_audio_bitrate);
}

/* ---- Properties ---------------------------------------------------------- */

static void fill_services(ziz_property_t *list, bool show_all)
{
	ziz_property_list_clear(list);
	std::vector<std::string> names;
	for (const rtmp_catalogue_service &s : rtmp_catalogue())
		if (show_all || s.common)
			names.push_back(s.name);
	// The full list is sorted by name, by byte value, so capitals come before small letters. The
	// short list keeps the catalogue's order.
	if (show_all)
		std::sort(names.begin(), names.end());
	for (const std::string &n : names)
		ziz_property_list_add_string(list, n.c_str(), n.c_str());
}

// The label is the server's name but the stored value is its URL, which is why common_update() can
// use the "server" setting directly as the address. An unknown service leaves the list empty.
static void fill_servers(ziz_property_t *list, const char *service)
{
	ziz_property_list_clear(list);
	const rtmp_catalogue_service *c = rtmp_catalogue_find(service);
	if (!c)
		return;
	for (const rtmp_catalogue_server &srv : c->servers)
		ziz_property_list_add_string(list, srv.name.c_str(), srv.url.c_str());
}

static bool show_all_modified(ziz_properties_t *props, ziz_property_t *, ziz_data_t *settings)
{
	fill_services(ziz_properties_get(props, "service"), ziz_data_get_bool(settings, "show_all"));
	return true;
}

static bool service_modified(ziz_properties_t *props, ziz_property_t *, ziz_data_t *settings)
{
	fill_servers(ziz_properties_get(props, "server"), ziz_data_get_string(settings, "service"));
	return true;
}

static ziz_properties_t *common_properties(void *)
{
	ziz_properties_t *props = ziz_properties_create();
	ziz_property_t *show_all = ziz_properties_add_bool(props, "show_all", "Show all services");
	ziz_property_set_modified_callback(show_all, show_all_modified);
	ziz_property_t *service = ziz_properties_add_list(props, "service", "Service", ZIZ_COMBO_TYPE_LIST,
							  ZIZ_COMBO_FORMAT_STRING);
	ziz_property_set_modified_callback(service, service_modified);
	// False matches the default of "show_all"; show_all_modified() refills the list when the box
	// changes.
	fill_services(service, false);
	ziz_properties_add_list(props, "server", "Server", ZIZ_COMBO_TYPE_LIST, ZIZ_COMBO_FORMAT_STRING);
	ziz_properties_add_text(props, "key", "Stream key", ZIZ_TEXT_PASSWORD);
	ziz_properties_add_bool(props, "bwtest", "Bandwidth test mode");
	return props;
}

static ziz_service_info make_common()
{
	// Value initialisation leaves the callbacks not assigned below null, here those for username
	// and password.
	ziz_service_info info{};
	info.id = "rtmp_common";
	info.get_name = common_name;
	info.create = common_create;
	info.destroy = common_destroy;
	info.update = common_update;
	info.get_defaults = common_defaults;
	info.get_properties = common_properties;
	info.get_url = common_url;
	info.get_key = common_key;
	info.apply_encoder_settings = common_apply_encoder_settings;
	info.get_output_type = rtmp_services_output_type;
	return info;
}

const struct ziz_service_info rtmp_common_service = make_common();
