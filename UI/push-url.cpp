/*
 * Splits a push URL into server and key, then fills in the key's missing query fields.
 */
#include "push-url.hpp"

PushTarget SplitPushUrl(const QString &url)
{
	int query = url.indexOf('?');
	QString base = query < 0 ? url : url.left(query);
	// For "h/app/k?u=a/b" the server is "h/app/", because the slash inside the query is not
	// searched.
	int slash = base.lastIndexOf('/');

	PushTarget target;
	target.server = slash < 0 ? QString() : base.left(slash + 1);
	target.key = PushQueryDefaults(url.mid(target.server.size()));
	return target;
}

QString PushQueryDefaults(QString key)
{
	if (!key.contains("isPortrait"))
		key += "&isPortrait=0";
	if (!key.contains("apptype"))
		key += "&apptype=mac1_1_9";
	return key;
}
