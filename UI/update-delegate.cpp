/*
 * Chooses the feed item to offer to the running client. RunningHost gathers the install root, the
 * system folder and the build number; BestItem uses the two folders to decide between package and
 * archive, and BestItemWithDeltas then looks in the chosen item for a delta from the same build.
 * Results are copies, so the feed list stays unchanged.
 */
#include "update-delegate.hpp"

#include "platform-settings.hpp"

#include <QCoreApplication>
#include <QDir>

QString ZIZUpdateDelegate::feedURLString() const
{
	return UpdateFeedUrl();
}

std::optional<UpdateItem> ZIZUpdateDelegate::bestValidUpdate(const QList<UpdateItem> &feed) const
{
	return BestItem(feed, updateToUndeployed, RunningHost());
}

std::optional<UpdateItem> ZIZUpdateDelegate::bestValidUpdateWithDeltas(const QList<UpdateItem> &feed) const
{
	return BestItemWithDeltas(feed, updateToUndeployed, RunningHost());
}

int ZIZUpdateDelegate::CompareVersions(const QString &a, const QString &b)
{
	return a == b ? 0 : -1;
}

static QString ComparablePath(const QString &path)
{
	QString clean = QDir::cleanPath(path.trimmed());
	// The length test keeps the root "/" from being cut down to an empty text.
	while (clean.size() > 1 && clean.endsWith('/'))
		clean.chop(1);
	return clean;
}

std::optional<UpdateItem> ZIZUpdateDelegate::BestItem(const QList<UpdateItem> &feed, bool undeployed,
						      const UpdateHost &host)
{
	if (feed.isEmpty())
		return std::nullopt;

	const UpdateItem *package = nullptr;
	const UpdateItem *archive = nullptr;
	for (const UpdateItem &item : feed) {
		// Only an item that explicitly says it is not deployed is passed over; one without the
		// property takes part.
		if (item.hasDeployed && !item.deployed && !undeployed)
			continue;
		// The first item of each kind in feed order fills its slot. An item whose type is neither
		// "mpkg" nor "app" fills none.
		const bool mpkg = !item.hasPackageType || item.packageType.compare("mpkg", Qt::CaseInsensitive) == 0;
		if (!package && mpkg)
			package = &item;
		else if (!archive && item.hasPackageType && item.packageType.compare("app", Qt::CaseInsensitive) == 0)
			archive = &item;
		if (package && archive)
			break;
	}

	const UpdateItem *chosen = &feed.first();
	if (package && archive) {
		// An empty setting is ruled out before the paths are compared. With "/Opt/Client/" as the
		// setting and "/opt/client" as the install root both sides match, so the package is
		// chosen.
		const bool systemInstall = !host.systemInstallDir.trimmed().isEmpty() &&
					   ComparablePath(host.installRoot)
							   .compare(ComparablePath(host.systemInstallDir),
								    Qt::CaseInsensitive) == 0;
		chosen = systemInstall ? package : archive;
	} else if (package || archive) {
		chosen = package ? package : archive;
	}

	UpdateItem copy = *chosen;
	// Without this test an item that has no notes would get the bare link "#119".
	if (!copy.releaseNotesLink.isEmpty())
		copy.releaseNotesLink += "#" + host.bundleVersion;
	return copy;
}

std::optional<UpdateItem> ZIZUpdateDelegate::BestItemWithDeltas(const QList<UpdateItem> &feed, bool undeployed,
								const UpdateHost &host)
{
	std::optional<UpdateItem> item = BestItem(feed, undeployed, host);
	if (!item)
		return item;
	for (const UpdateDelta &delta : item->deltas) {
		// Builds are matched as exact texts: for build "119" a delta from "118" is passed over,
		// and the first match wins.
		if (delta.from != host.bundleVersion)
			continue;
		UpdateItem patch = *item;
		patch.link = delta.link;
		// The patch keeps its parent's title and version; only the link differs, and it carries no
		// deltas of its own.
		patch.deltas.clear();
		patch.isDelta = true;
		return patch;
	}
	return item;
}

UpdateHost ZIZUpdateDelegate::RunningHost()
{
	UpdateHost host;
	// absolutePath may leave the ".." in the text. cleanPath then resolves it, so
	// "/opt/client/bin/.." becomes "/opt/client" and can be compared with the setting.
	host.installRoot = QDir(QCoreApplication::applicationDirPath() + "/..").absolutePath();
	host.installRoot = QDir::cleanPath(host.installRoot);
	host.systemInstallDir = PlatformSetting("SystemInstallDir");
	host.bundleVersion = QString::fromLatin1(ClientBuildVersion);
	return host;
}
