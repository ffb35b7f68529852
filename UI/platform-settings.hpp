#pragma once

/* The platform's addresses and the other deployment settings. Shipped values
 * come from "platform.ini" among the data files; the same key in section
 * "Platform" of global.ini wins. Read on the GUI thread (the global
 * configuration must be open). */

#include <QString>

/* The setting, or an empty text when neither file has it. */
QString PlatformSetting(const char *key);

/* Lets the shipped file go; the next read opens it again. The application
 * calls it at its end, so nothing of it is left when the program counts
 * what it still holds. */
void ClosePlatformSettings();

/* One getter per key, named after it. */
#define ZIZ_PLATFORM_SETTING(key) \
	inline QString key() { return PlatformSetting(#key); }
ZIZ_PLATFORM_SETTING(ApiBaseUrl)
ZIZ_PLATFORM_SETTING(SiteBaseUrl)
ZIZ_PLATFORM_SETTING(TeacherWebUrl)
ZIZ_PLATFORM_SETTING(HtmlPagesUrl)
ZIZ_PLATFORM_SETTING(DocServiceUrl)
ZIZ_PLATFORM_SETTING(QrServiceUrl)
ZIZ_PLATFORM_SETTING(BayeuxServerUrl)
ZIZ_PLATFORM_SETTING(UpdateFeedUrl)
ZIZ_PLATFORM_SETTING(ProbeHost)
ZIZ_PLATFORM_SETTING(CloudPushServerUrl)
ZIZ_PLATFORM_SETTING(CloudPushStreamKey)
/* The engine project's web site (home page, "/help", "/discord"). */
ZIZ_PLATFORM_SETTING(ProjectSiteUrl)
/* Hosts of the two streaming services whose stream-key pages the settings
 * dialog links to. */
ZIZ_PLATFORM_SETTING(TwitchSiteHost)
ZIZ_PLATFORM_SETTING(YouTubeSiteHost)
#undef ZIZ_PLATFORM_SETTING
