/* The update check's rule and the update layer's choices without a window:
 * the platform's reply, the feeds the platform double serves, the item
 * choice with and without deltas, and the version comparison. */

#include "update-check.hpp"
#include "update-delegate.hpp"

#include <PlatformDouble.h>
#include <gtest/gtest.h>

#include <QFile>

// A reply counts as newer by its code alone, with ten as the threshold: version "9.9.9" with code
// 9 is not newer, while "0.1" with code 10 is. A code sent as text counts too, even with spaces
// around it. A fraction, a missing code, HTML or an array at the top gives 0, so a damaged answer
// never offers an update.
TEST(UpdateCheckReply, VersionCodeTenOrMoreIsNewer)
{
	struct Case {
		const char *body;
		int code;
		bool newer;
	} cases[] = {
		{R"({"version_code":9,"version":"9.9.9"})", 9, false},
		{R"({"version_code":10,"version":"0.1"})", 10, true},
		{R"({"version_code":"12"})", 12, true},
		{R"({"version_code":12.5})", 0, false},
		{R"({"version_code":" 11 "})", 11, true},
		{R"({"version":"2.0"})", 0, false},
		{"<html>error</html>", 0, false},
		{R"([{"version_code":12}])", 0, false},
	};
	for (const Case &c : cases) {
		UpdateCheckReply reply = ParseUpdateCheckReply(c.body);
		EXPECT_EQ(reply.versionCode, c.code) << c.body;
		EXPECT_EQ(OffersNewerClient(reply), c.newer) << c.body;
	}
	// The numeric force comes back as the text "0".
	UpdateCheckReply full = ParseUpdateCheckReply(
		R"({"update_notice_text":"修复","force":0,"version":"1.2.0","version_code":120,"url":"http://h/d.html"})");
	EXPECT_EQ(full.noticeText, QString::fromUtf8("修复"));
	EXPECT_EQ(full.force, "0");
	EXPECT_EQ(full.version, "1.2.0");
	EXPECT_EQ(full.url, "http://h/d.html");
}

TEST(UpdateCheckReply, AnEmptyBodyIsNoAnswer)
{
	// The preset value tells a link left alone from one that was cleared.
	QString link = "kept";
	EXPECT_EQ(HandleUpdateCheckBody(QByteArray(), &link), UpdateCheckOutcome::NoAnswer);
	EXPECT_EQ(link, "kept");
	// Code 9 is below ten, so there is nothing newer, yet the link is still handed over.
	EXPECT_EQ(HandleUpdateCheckBody(R"({"version_code":9,"url":"u"})", &link), UpdateCheckOutcome::Latest);
	EXPECT_EQ(link, "u");
}

/* A feed of the platform double, its listener placeholder filled in. */
static QList<UpdateItem> Feed(const char *name, bool *parsed = nullptr)
{
	QFile file(QString::fromStdString(PlatformDouble::dataDir()) + "/feeds/" + name + ".xml");
	// An ASSERT cannot be used here because it returns without a value, and this function returns
	// a list.
	EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
	QByteArray text = file.readAll().replace("{H}", "h");
	QList<UpdateItem> items;
	bool ok = ParseUpdateFeed(text, &items);
	// A caller that passes `parsed` judges the result itself; for the others a failed parse fails
	// the test.
	if (parsed)
		*parsed = ok;
	else
		EXPECT_TRUE(ok) << name;
	return items;
}

// The default build 119 is the one the default feed has a delta from, and it is also the "#119"
// expected on the notes links.
static UpdateHost Host(const char *root, const char *build = "119")
{
	return UpdateHost{root, "/opt/mivora", build};
}

TEST(UpdateFeed, ReadsThePlatformsFeeds)
{
	QList<UpdateItem> items = Feed("default");
	// Stops here on a wrong count, since the lines below index the first item.
	ASSERT_EQ(items.size(), 1);
	EXPECT_EQ(items[0].version, "120");
	EXPECT_EQ(items[0].shortVersion, "1.2.0");
	EXPECT_EQ(items[0].releaseNotesLink, "http://h/update/notes/1.2.0.html");
	EXPECT_EQ(items[0].link, "http://h/update/download/1.2.0.html");
	EXPECT_TRUE(items[0].hasDeployed && items[0].deployed);
	EXPECT_TRUE(items[0].hasPackageType);
	EXPECT_EQ(items[0].packageType, "app");
	ASSERT_EQ(items[0].deltas.size(), 1);
	EXPECT_EQ(items[0].deltas[0].from, "119");

	EXPECT_TRUE(Feed("empty").isEmpty());
	// Starts true so that the false checked below must come from the parse.
	bool parsed = true;
	EXPECT_TRUE(Feed("broken", &parsed).isEmpty());
	EXPECT_FALSE(parsed);
}

// The root decides between archive and package. "/OPT/Mivora/" matches the host's "/opt/mivora"
// despite its case and trailing slash and gets the package; a root under /home gets the archive.
TEST(UpdateDelegate, ItemChoiceOverTheFeeds)
{
	struct Case {
		const char *feed;
		const char *root;
		bool undeployed;
		const char *link; /* nullptr: no item */
	} cases[] = {
		/* An item without a type is the package; "APP" the archive. */
		{"two-items", "/home/t/mivora", false, "http://h/update/download/1.2.0-app.html"},
		{"two-items", "/OPT/Mivora/", false, "http://h/update/download/1.2.0-any.html"},
		{"default", "/home/t/mivora", false, "http://h/update/download/1.2.0.html"},
		/* Nothing takes part: the first item all the same. */
		{"undeployed", "/home/t/mivora", false, "http://h/update/download/1.2.0.html"},
		{"undeployed", "/home/t/mivora", true, "http://h/update/download/1.2.0.html"},
		{"empty", "/home/t/mivora", false, nullptr},
	};
	for (const Case &c : cases) {
		std::optional<UpdateItem> item = ZIZUpdateDelegate::BestItem(Feed(c.feed), c.undeployed, Host(c.root));
		if (!c.link) {
			EXPECT_FALSE(item) << c.feed;
			// The checks below dereference the item, which is empty here.
			continue;
		}
		ASSERT_TRUE(item) << c.feed;
		EXPECT_EQ(item->link, QString(c.link)) << c.feed << " " << c.root;
		// The running build is appended to the notes link as a fragment.
		EXPECT_TRUE(item->releaseNotesLink.endsWith(".html#119")) << c.feed;
	}
}

// Both items fit the host, so only the deployed state separates them. Without the flag the
// undeployed one is passed over and "d" wins; with it the first in feed order wins, "u".
TEST(UpdateDelegate, UndeployedTakePartOnlyWithTheFlag)
{
	UpdateItem undeployed, deployed, other;
	undeployed.hasDeployed = true;
	undeployed.deployed = false;
	undeployed.hasPackageType = deployed.hasPackageType = other.hasPackageType = true;
	undeployed.packageType = deployed.packageType = "app";
	undeployed.link = "u";
	deployed.link = "d";
	other.packageType = "zip";
	other.link = "z";
	const QList<UpdateItem> feed{undeployed, deployed};
	EXPECT_EQ(ZIZUpdateDelegate::BestItem(feed, false, Host("/x"))->link, "d");
	EXPECT_EQ(ZIZUpdateDelegate::BestItem(feed, true, Host("/x"))->link, "u");
	/* Neither a package nor an archive: the first item. */
	EXPECT_EQ(ZIZUpdateDelegate::BestItem({other, undeployed}, false, Host("/x"))->link, "z");
	/* No release notes, nothing appended. */
	EXPECT_TRUE(ZIZUpdateDelegate::BestItem({other}, false, Host("/x"))->releaseNotesLink.isEmpty());
}

// Build 119 equals the delta's `from`, so the delta's link replaces the item's. Build 118 has no
// delta and gets the whole item. The notes link ends in the running build both ways.
TEST(UpdateDelegate, TheDeltaFromTheRunningBuild)
{
	std::optional<UpdateItem> delta = ZIZUpdateDelegate::BestItemWithDeltas(Feed("default"), false, Host("/x"));
	ASSERT_TRUE(delta);
	EXPECT_TRUE(delta->isDelta);
	EXPECT_EQ(delta->link, "http://h/update/download/1.2.0-from-119.html");
	EXPECT_EQ(delta->releaseNotesLink, "http://h/update/notes/1.2.0.html#119");

	std::optional<UpdateItem> whole = ZIZUpdateDelegate::BestItemWithDeltas(Feed("default"), false, Host("/x", "118"));
	ASSERT_TRUE(whole);
	EXPECT_FALSE(whole->isDelta);
	EXPECT_EQ(whole->link, "http://h/update/download/1.2.0.html");
	EXPECT_EQ(whole->releaseNotesLink, "http://h/update/notes/1.2.0.html#118");
	EXPECT_FALSE(ZIZUpdateDelegate::BestItemWithDeltas({}, false, Host("/x")));
}

// The result is 0 for equal versions and -1 for different ones, in either direction, so a feed
// that goes back from 119 to 118 is still offered. It is no ordering and cannot serve for sorting.
TEST(UpdateDelegate, AnyOtherVersionIsNewer)
{
	EXPECT_EQ(ZIZUpdateDelegate::CompareVersions("119", "119"), 0);
	EXPECT_EQ(ZIZUpdateDelegate::CompareVersions("119", "120"), -1);
	EXPECT_EQ(ZIZUpdateDelegate::CompareVersions("120", "119"), -1);
	EXPECT_EQ(ZIZUpdateDelegate::CompareVersions("119", "118"), -1);
}
