/*
 * Reads the feed as a stream, descending from rss through channel and item to the item's own
 * children. Each loop takes start elements until its parent closes, so a branch has to consume the
 * element it was given, by reading its text or by skipping it. Items gather in a local list and
 * reach the caller only when the reader met no error.
 */
#include "update-feed.hpp"

#include <QXmlStreamReader>

static bool ReadBool(const QString &text)
{
	QString t = text.trimmed().toLower();
	// " Yes " counts as true; other words, such as "on", and an empty text count as false.
	return t == "true" || t == "yes" || t == "1";
}

static void ReadItem(QXmlStreamReader &xml, UpdateItem &item)
{
	while (xml.readNextStartElement()) {
		// This is the local name without its prefix, so "ce:deployed" arrives here as "deployed".
		const QStringRef name = xml.name();
		if (name == QLatin1String("title")) {
			// readElementText raises a reader error when it meets a child element, so markup
			// inside a text field makes ParseUpdateFeed reject the whole feed.
			item.title = xml.readElementText().trimmed();
		} else if (name == QLatin1String("version")) {
			item.version = xml.readElementText().trimmed();
		} else if (name == QLatin1String("shortVersion")) {
			item.shortVersion = xml.readElementText().trimmed();
		} else if (name == QLatin1String("releaseNotesLink")) {
			item.releaseNotesLink = xml.readElementText().trimmed();
		} else if (name == QLatin1String("link")) {
			item.link = xml.readElementText().trimmed();
		} else if (name == QLatin1String("deployed")) {
			// Records that the property was present, which lets the delegate tell a missing value
			// from a false one.
			item.hasDeployed = true;
			item.deployed = ReadBool(xml.readElementText());
		} else if (name == QLatin1String("packageType")) {
			item.hasPackageType = true;
			item.packageType = xml.readElementText().trimmed();
		} else if (name == QLatin1String("deltas")) {
			while (xml.readNextStartElement()) {
				if (xml.name() == QLatin1String("delta")) {
					UpdateDelta delta;
					delta.from = xml.attributes().value("from").toString().trimmed();
					delta.link = xml.attributes().value("link").toString().trimmed();
					item.deltas.append(delta);
				}
				// Moves to the delta's end tag. Otherwise the next readNextStartElement would stop
				// at that tag and end the loop after the first delta.
				xml.skipCurrentElement();
			}
		} else {
			xml.skipCurrentElement();
		}
	}
}

bool ParseUpdateFeed(const QByteArray &text, QList<UpdateItem> *items)
{
	items->clear();
	QXmlStreamReader xml(text);
	if (!xml.readNextStartElement() || xml.name() != QLatin1String("rss"))
		return false;
	QList<UpdateItem> found;
	while (xml.readNextStartElement()) {
		if (xml.name() != QLatin1String("channel")) {
			xml.skipCurrentElement();
			continue;
		}
		while (xml.readNextStartElement()) {
			if (xml.name() == QLatin1String("item")) {
				UpdateItem item;
				ReadItem(xml, item);
				found.append(item);
			} else {
				xml.skipCurrentElement();
			}
		}
	}
	if (xml.hasError())
		return false;
	*items = found;
	return true;
}
