/* The window's one stream service: built from the chosen course's push URL
 * (or the cloud push service for link-mic courses), read by the output
 * handlers, replaced by the live room and the settings dialog. The stream
 * key and the push URL are never logged and never written in clear text.
 * GUI thread. */

#include "window-basic-main.hpp"

#include "credential-store.hpp"
#include "platform-settings.hpp"
#include "push-url.hpp"
#include "ziz-app.hpp"

#include <util/base.h>
#include <util/profiler.h>

#include <cstring>

/* A new "default_service" of the type holding the two settings, or null
 * when the engine has no such service type. */
static ziz_service_t *CreateService(const char *type, const QString &server, const QString &key)
{
	ZIZData settings = ZIZDataTake(ziz_data_create());
	ziz_data_set_string(settings, "server", server.toUtf8().constData());
	ziz_data_set_string(settings, "key", key.toUtf8().constData());
	return ziz_service_create(type, "default_service", settings, nullptr);
}

/* The one builder of a push URL's service, for the course's own URL and
 * for the course check's. Any URL is taken as it splits: the stream output
 * refuses an address that is not RTMP when it starts, and says so. */
static ziz_service_t *CreatePushService(const QString &pushUrl, bool cloud)
{
	PushTarget target = SplitPushUrl(pushUrl);
	return CreateService(cloud ? "tx264_push_service" : "rtmp_custom", target.server, target.key);
}

bool ZIZBasic::LoadService()
{
	const bool linkMic = userInfo && userInfo->class_info.type == ClassTypeLinkMic;
	const QString pushUrl = userInfo ? userInfo->class_info.push_url : QString();

	/* A failed creation leaves the window without a service: the next
	 * start reports it. */
	streamService = ZIZServiceTake(linkMic ? CreateService("tx264_push_service", CloudPushServerUrl(),
							       CloudPushStreamKey())
					       : CreatePushService(pushUrl, false));
	if (streamService)
		blog(LOG_INFO, "ZIZBasic::LoadService ziz_service_create Success");
	else
		blog(LOG_WARNING, "ZIZBasic::LoadService ziz_service_create failure");
	return streamService != nullptr;
}

void ZIZBasic::ReLoadService(const std::string &pushUrl, bool cloud)
{
	if (pushUrl.empty())
		return;
	streamService = ZIZServiceTake(CreatePushService(QString::fromStdString(pushUrl), cloud));
}

bool ZIZBasic::InitService()
{
	profile_start("ZIZBasic::InitService");
	struct ScopeEnd {
		~ScopeEnd() { profile_end("ZIZBasic::InitService"); }
	} scopeEnd;

	if (LoadService())
		return true;
	streamService = ZIZServiceTake(ziz_service_create("rtmp_custom", "default_service", nullptr, nullptr));
	return streamService != nullptr;
}

ziz_service_t *ZIZBasic::GetService()
{
	if (!streamService) {
		const bool linkMic = userInfo && userInfo->class_info.type == ClassTypeLinkMic;
		streamService = ZIZServiceTake(
			ziz_service_create(linkMic ? "tx264_push_service" : "rtmp_custom", nullptr, nullptr, nullptr));
	}
	return streamService;
}

void ZIZBasic::SetService(ziz_service_t *service)
{
	if (service)
		streamService = service;
}

/* The secrets of "service.json" live in the credential store, one entry per
 * profile folder and settings key. */
static QString SecretName(const char *profileDir, const char *key)
{
	return QString("mivora/profiles/%1/service/%2").arg(QString::fromUtf8(profileDir), QString::fromUtf8(key));
}

void ZIZBasic::SaveService()
{
	if (!streamService)
		return;
	char path[512];
	if (GetProfilePath(path, sizeof(path), "service.json") <= 0)
		return;

	ZIZData settings = ZIZDataTake(ziz_service_get_settings(streamService));
	const char *profileDir = config_get_string(AppGlobalConfig(), "Basic", "ProfileDir");

	for (const char *secretKey : {"key", "password"}) {
		if (!ziz_data_has_user_value(settings, secretKey))
			continue;
		QString secret = QString::fromUtf8(ziz_data_get_string(settings, secretKey));
		if (!CredentialStore::Write(SecretName(profileDir, secretKey), secret))
			blog(LOG_WARNING, "The stream service's %s is not saved: no credential store answered",
			     secretKey);
	}

	/* The file gets every other setting as it is. */
	ZIZData written = ZIZDataTake(ziz_data_create());
	ziz_data_apply(written, settings);
	ziz_data_erase(written, "key");
	ziz_data_erase(written, "password");

	ZIZData data = ZIZDataTake(ziz_data_create());
	ziz_data_set_string(data, "type", ziz_service_get_id(streamService));
	ziz_data_set_obj(data, "settings", written);

	if (!ziz_data_save_json_safe(data, path, "tmp", "bak"))
		blog(LOG_WARNING, "Failed to save service");
}
