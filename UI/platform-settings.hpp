#pragma once

/* The platform's addresses and the other deployment settings. Shipped values
 * come from "platform.ini" among the data files; the same key in section
 * "Platform" of global.ini wins. Read on the GUI thread (the global
 * configuration must be open). */

#include <QString>

/* The setting, or an empty text when neither file has it. */
QString PlatformSetting(const char *key);

inline QString ApiBaseUrl()
{
	return PlatformSetting("ApiBaseUrl");
}
inline QString SiteBaseUrl()
{
	return PlatformSetting("SiteBaseUrl");
}
inline QString TeacherWebUrl()
{
	return PlatformSetting("TeacherWebUrl");
}
inline QString HtmlPagesUrl()
{
	return PlatformSetting("HtmlPagesUrl");
}
inline QString DocServiceUrl()
{
	return PlatformSetting("DocServiceUrl");
}
inline QString QrServiceUrl()
{
	return PlatformSetting("QrServiceUrl");
}
inline QString BayeuxServerUrl()
{
	return PlatformSetting("BayeuxServerUrl");
}
inline QString UpdateFeedUrl()
{
	return PlatformSetting("UpdateFeedUrl");
}
inline QString ProbeHost()
{
	return PlatformSetting("ProbeHost");
}
inline QString CloudPushServerUrl()
{
	return PlatformSetting("CloudPushServerUrl");
}
inline QString CloudPushStreamKey()
{
	return PlatformSetting("CloudPushStreamKey");
}
