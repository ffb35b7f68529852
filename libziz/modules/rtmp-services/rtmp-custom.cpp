/* "rtmp_custom": a server address and key typed in (or taken from a push
 * URL), with optional credentials. The settings go to the output as they
 * are; encoder settings are left alone. */
#include "rtmp-services.hpp"

namespace {

// Holds its own copies of the settings. The type is visible in this file alone, so code elsewhere
// handles it as an opaque pointer through the rtmp_direct functions.
struct direct_service {
	std::string server, key, username, password;
	bool use_auth = false;
};

} // namespace

// The instance has to be released with rtmp_direct_destroy(), which knows the real type behind the
// pointer. Filling it through the update function keeps creation and later changes identical.
void *rtmp_direct_create(ziz_data_t *settings, ziz_service_t *)
{
	direct_service *s = new direct_service();
	rtmp_direct_update(s, settings);
	return s;
}

void rtmp_direct_destroy(void *data)
{
	delete static_cast<direct_service *>(data);
}

// Replaces every field, so a setting that yields null clears the old value to an empty string
// instead of keeping it.
void rtmp_direct_update(void *data, ziz_data_t *settings)
{
	direct_service *s = static_cast<direct_service *>(data);
	const char *v;
	s->server = (v = ziz_data_get_string(settings, "server")) ? v : "";
	s->key = (v = ziz_data_get_string(settings, "key")) ? v : "";
	s->use_auth = ziz_data_get_bool(settings, "use_auth");
	s->username = (v = ziz_data_get_string(settings, "username")) ? v : "";
	s->password = (v = ziz_data_get_string(settings, "password")) ? v : "";
}

// Borrowed from the instance: fetch it again after an update, and do not use it after destroy.
const char *rtmp_direct_url(void *data)
{
	return static_cast<direct_service *>(data)->server.c_str();
}

const char *rtmp_direct_key(void *data)
{
	return static_cast<direct_service *>(data)->key.c_str();
}

// Null means no authentication, while an empty string means authentication is on with no name
// entered. The stored name survives switching "use_auth" off, since only the getter hides it.
const char *rtmp_direct_username(void *data)
{
	direct_service *s = static_cast<direct_service *>(data);
	return s->use_auth ? s->username.c_str() : nullptr;
}

const char *rtmp_direct_password(void *data)
{
	direct_service *s = static_cast<direct_service *>(data);
	return s->use_auth ? s->password.c_str() : nullptr;
}

const char *rtmp_services_output_type(void *)
{
	return RTMP_SERVICES_OUTPUT_TYPE;
}

static const char *custom_name(void *)
{
	return "Custom Streaming Server";
}

static void custom_defaults(ziz_data_t *settings)
{
	ziz_data_set_default_bool(settings, "use_auth", false);
	ziz_data_set_default_bool(settings, "bwtest", false);
}

// Changes visibility only; text already entered stays in the settings and returns when the box is
// ticked again.
static bool use_auth_modified(ziz_properties_t *props, ziz_property_t *, ziz_data_t *settings)
{
	bool on = ziz_data_get_bool(settings, "use_auth");
	ziz_property_set_visible(ziz_properties_get(props, "username"), on);
	ziz_property_set_visible(ziz_properties_get(props, "password"), on);
	return true;
}

static ziz_properties_t *custom_properties(void *)
{
	ziz_properties_t *props = ziz_properties_create();
	ziz_properties_add_text(props, "server", "URL", ZIZ_TEXT_DEFAULT);
	ziz_properties_add_text(props, "key", "Stream key", ZIZ_TEXT_PASSWORD);
	ziz_property_t *p = ziz_properties_add_bool(props, "use_auth", "Use authentication");
	ziz_properties_add_text(props, "username", "Username", ZIZ_TEXT_DEFAULT);
	ziz_properties_add_text(props, "password", "Password", ZIZ_TEXT_PASSWORD);
	// The callback finds both credential fields by name, so renaming either one here means
	// changing use_auth_modified() too.
	ziz_property_set_modified_callback(p, use_auth_modified);
	ziz_properties_add_bool(props, "bwtest", "Bandwidth test mode");
	return props;
}

static ziz_service_info make_custom()
{
	// apply_encoder_settings is not assigned and stays null from the value initialisation.
	ziz_service_info info{};
	info.id = "rtmp_custom";
	info.get_name = custom_name;
	info.create = rtmp_direct_create;
	info.destroy = rtmp_direct_destroy;
	info.update = rtmp_direct_update;
	info.get_defaults = custom_defaults;
	info.get_properties = custom_properties;
	info.get_url = rtmp_direct_url;
	info.get_key = rtmp_direct_key;
	info.get_username = rtmp_direct_username;
	info.get_password = rtmp_direct_password;
	info.get_output_type = rtmp_services_output_type;
	return info;
}

const struct ziz_service_info rtmp_custom_service = make_custom();
