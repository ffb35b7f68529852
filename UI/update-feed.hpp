#pragma once

/* The update feed the platform serves (an RSS channel of items, with the
 * properties "ce:deployed" and "ce:packageType" of namespace
 * "urn:mivora:update"). Plain values and a pure parser; any thread. */

#include <QByteArray>
#include <QList>
#include <QString>

struct UpdateDelta {
	QString from; /* the build this delta updates */
	QString link;
};

struct UpdateItem {
	QString title;
	QString version; /* the build number compared with the running build */
	QString shortVersion;
	QString releaseNotesLink;
	QString link;
	bool hasDeployed = false;
	bool deployed = true;
	bool hasPackageType = false;
	QString packageType; /* "mpkg" system package, "app" portable archive */
	QList<UpdateDelta> deltas;
	bool isDelta = false; /* the item stands for one of its parent's deltas */

	/* The version to show: the short version, else the build number. */
	QString DisplayVersion() const { return shortVersion.isEmpty() ? version : shortVersion; }
};

/* False when the text is not a feed; `items` then stays empty. A feed
 * without items is a feed. */
bool ParseUpdateFeed(const QByteArray &xml, QList<UpdateItem> *items);
