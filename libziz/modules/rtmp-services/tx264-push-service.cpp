/* "tx264_push_service": the cloud push service of link-mic courses. It has
 * no key of its own; the frontend passes the server and the key in the
 * settings, and they go to the output as they are. */
#include "rtmp-services.hpp"

static const char *push_name(void *)
{
	return "Cloud Push Service";
}

static ziz_properties_t *push_properties(void *)
{
	ziz_properties_t *props = ziz_properties_create();
	ziz_properties_add_text(props, "server", "URL", ZIZ_TEXT_DEFAULT);
	ziz_properties_add_text(props, "key", "Stream key", ZIZ_TEXT_PASSWORD);
	return props;
}

static ziz_service_info make_push()
{
	ziz_service_info info{};
	info.id = "tx264_push_service";
	info.get_name = push_name;
	info.create = rtmp_direct_create;
	info.destroy = rtmp_direct_destroy;
	info.update = rtmp_direct_update;
	info.get_properties = push_properties;
	info.get_url = rtmp_direct_url;
	info.get_key = rtmp_direct_key;
	info.get_output_type = rtmp_services_output_type;
	return info;
}

const struct ziz_service_info tx264_push_service = make_push();
