#pragma once

/* The update layer's delegate: the feed address, the best item of a feed
 * (with and without deltas) and the version comparison. The choice and the
 * comparison are pure functions of their arguments, so they can be judged
 * without an installed client; the members bind them to the running one.
 * GUI thread only. */

#include "update-feed.hpp"

#include <optional>

/* The running client as the update layer sees it. */
struct UpdateHost {
	QString installRoot;      /* the folder holding bin/ and data/ */
	QString systemInstallDir; /* the setting SystemInstallDir */
	QString bundleVersion;    /* the build number, "119" */
};

/* The build number of this client. */
inline constexpr const char *ClientBuildVersion = "119";

class ZIZUpdateDelegate {
public:
	bool updateToUndeployed = false;

	/* The setting UpdateFeedUrl. */
	QString feedURLString() const;
	std::optional<UpdateItem> bestValidUpdate(const QList<UpdateItem> &feed) const;
	std::optional<UpdateItem> bestValidUpdateWithDeltas(const QList<UpdateItem> &feed) const;

	/* 0 when both texts are equal, else -1: any other version counts as
	 * newer, since the platform may roll a release back. */
	static int CompareVersions(const QString &a, const QString &b);

	/* Feed order; an undeployed item takes part only with `undeployed`. Of a
	 * system package (type absent or "mpkg") and a portable archive ("app"),
	 * the package is offered when the client runs from the system install
	 * folder (compared without regard to case), the archive otherwise; with
	 * neither, the first item. The release notes link gets "#" and the build
	 * number appended. Nothing when the feed is empty. */
	static std::optional<UpdateItem> BestItem(const QList<UpdateItem> &feed, bool undeployed,
						  const UpdateHost &host);
	/* The best item's delta from the running build when it has one (as an item
	 * of its own with the delta's link), else the item itself. */
	static std::optional<UpdateItem> BestItemWithDeltas(const QList<UpdateItem> &feed, bool undeployed,
							    const UpdateHost &host);

	/* The running client: the install root above the executable's folder. */
	static UpdateHost RunningHost();
};
