#pragma once
/* The stream-service types of this module and the catalogue behind
 * "rtmp_common". */
#include <ziz.h>
#include <ziz-service.h>

#include <string>
#include <vector>

extern const struct ziz_service_info rtmp_custom_service;
extern const struct ziz_service_info rtmp_common_service;
extern const struct ziz_service_info tx264_push_service;

/* Every stream service streams through this output type. */
#define RTMP_SERVICES_OUTPUT_TYPE "rtmp_output"

struct rtmp_catalogue_server {
	std::string name;
	std::string url;
};

struct rtmp_catalogue_service {
	std::string name;
	bool common = false;
	std::vector<rtmp_catalogue_server> servers;
	int keyint = 0;            /* seconds; 0 = no advice */
	int max_video_bitrate = 0; /* kb/s; 0 = no limit */
	int max_audio_bitrate = 0;
};

/* Read once at module load (GUI thread); read-only afterwards. */
bool rtmp_catalogue_load(const char *path);
void rtmp_catalogue_free();
const std::vector<rtmp_catalogue_service> &rtmp_catalogue();
const rtmp_catalogue_service *rtmp_catalogue_find(const char *name);

/* A service that streams to a server and key from its own settings
 * ("rtmp_custom", "tx264_push_service"): shared instance callbacks. */
void *rtmp_direct_create(ziz_data_t *settings, ziz_service_t *service);
void rtmp_direct_destroy(void *data);
void rtmp_direct_update(void *data, ziz_data_t *settings);
const char *rtmp_direct_url(void *data);
const char *rtmp_direct_key(void *data);
const char *rtmp_direct_username(void *data);
const char *rtmp_direct_password(void *data);
const char *rtmp_services_output_type(void *data);
