/* The module entry: registers the three stream-service types. */
#include "rtmp-services.hpp"

static bool rtmp_services_load(void)
{
	char *path = ziz_find_module_file(ziz_current_module(), "services.json");
	// The load still succeeds without a catalogue, because the custom and push types do not use
	// it; rtmp_catalogue() then returns its empty list.
	if (!path || !rtmp_catalogue_load(path))
		blog(LOG_WARNING, "rtmp-services: no service catalogue; \"rtmp_common\" lists no services");
	bfree(path);

	ziz_register_service(&rtmp_custom_service);
	ziz_register_service(&rtmp_common_service);
	ziz_register_service(&tx264_push_service);
	return true;
}

static void rtmp_services_unload(void)
{
	// Pointers obtained from rtmp_catalogue_find() must not be used after this.
	rtmp_catalogue_free();
}

static const struct ziz_module_info rtmp_services_module = {
	"rtmp-services",
	"Stream services: custom server, common services and the cloud push service",
	rtmp_services_load,
	nullptr,
	rtmp_services_unload,
};

extern "C" const struct ziz_module_info *ziz_builtin_module_rtmp_services(void)
{
	return &rtmp_services_module;
}
