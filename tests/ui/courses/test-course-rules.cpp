/* The course list's rules without a window: query building, reply
 * judgement, course records, the choice's course type and start time, and
 * the delete reply. */

#include "activity-list-dialog.hpp"
#include "course-list-query.hpp"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QUrl>

/* A course record holds a picture, and pictures need an application. */
static QGuiApplication *MakeApplication()
{
	// Qt keeps a reference to argc and uses argv for as long as the application lives, so these
	// are static and outlast this function.
	static int argc = 1;
	static char name[] = "test-course-rules";
	static char *argv[] = {name, nullptr};
	// Has to come before the constructor, which picks the platform plugin. The final 1 replaces a
	// value already set, so the tests run the same with or without a display.
	setenv("QT_QPA_PLATFORM", "offscreen", 1);
	return new QGuiApplication(argc, argv);
}
// Built during static initialisation, so it exists before the test runner starts the first test.
static QGuiApplication *application = MakeApplication();

// The value is replaced up to the next & or the end of the text, and a missing parameter is
// appended. An empty value keeps the name: b in "/p?a=1&b=2&c=3" becomes "b=".
TEST(StringReplacement, SetsOrAppendsOneParameter)
{
	struct Case {
		const char *query, *key, *value, *result;
	} cases[] = {
		{"/p?a=1&b=2", "b", "9", "/p?a=1&b=9"},
		{"/p?a=1&b=2&c=3", "b", "", "/p?a=1&b=&c=3"},
		{"/p?a=1", "b", "2", "/p?a=1&b=2"},
		{"/p?status=1", "status", "x", "/p?status=x"},
		/* Only a whole parameter name counts, not the end of another one. */
		{"/p?xstatus=1", "status", "2", "/p?xstatus=1&status=2"},
		{"/p?a=1&keyword=status%3D1", "status", "2", "/p?a=1&keyword=status%3D1&status=2"},
	};
	for (const Case &c : cases) {
		// A fresh copy for each row, because the replacement edits its argument in place.
		QString q = c.query;
		StringReplacement(q, c.key, c.value);
		EXPECT_EQ(q, QString(c.result)) << c.query;
	}
}

/* The query as it goes out: parsed leniently, so the status words leave
 * percent-encoded in UTF-8. */
static QString Sent(const QString &text)
{
	// QUrl::query leaves out the question mark, which is why the expected texts below start at
	// "from=".
	return QString::fromLatin1(QUrl(text, QUrl::TolerantMode).query(QUrl::FullyEncoded).toLatin1());
}

TEST(CourseListQuery, PiecesInThePlatformsOrder)
{
	const QString site = "http://h";
	// An empty keyword adds no keyword parameter at all, rather than an empty one.
	EXPECT_EQ(CourseListBaseQuery(site, 1001, ""), "http://h/api/v3/activities/mine_with_stream?from=mac1_1_9&u=1001");

	// The keyword must be encoded before it joins the query: a raw & would start a new parameter
	// and a raw # would end the query. Optional pieces are left out when unset, and page comes
	// last.
	struct Case {
		const char *keyword;
		ClassStatus status;
		quint64 start, end;
		int page;
		const char *query;
	} cases[] = {
		{"", ClassStatusAll, 0, 0, 1, "from=mac1_1_9&u=1001&page=1"},
		{"a&b #=c status=1", ClassStatusAll, 0, 0, 1,
		 "from=mac1_1_9&u=1001&keyword=a%26b%20%23%3Dc%20status%3D1&page=1"},
		{"", ClassStatusOngoing, 0, 0, 2, "from=mac1_1_9&u=1001&status=%E8%BF%9B%E8%A1%8C%E4%B8%AD&page=2"},
		{"", ClassStatusPreset, 0, 0, 1, "from=mac1_1_9&u=1001&status=%E9%A2%84%E8%AE%BE&page=1"},
		{"x", ClassStatusEnded, 1000, 86401000, 3,
		 "from=mac1_1_9&u=1001&keyword=x&status=%E7%BB%93%E6%9D%9F&start_time=1000&end_time=86401000&page=3"},
		/* An end of 0 is no date filter, whatever the start says. */
		{"", ClassStatusAll, 5000, 0, 1, "from=mac1_1_9&u=1001&page=1"},
	};
	for (const Case &c : cases) {
		QString base = CourseListBaseQuery(site, 1001, QString::fromUtf8(c.keyword));
		EXPECT_EQ(Sent(CourseListPageQuery(base, c.status, c.start, c.end, c.page)), QString(c.query)) << c.query;
	}
}

// A non-empty activities array settles the answer, so "fail" inside the title "failover" does no
// harm. The word counts only where the structure decides nothing, as in the HTML replies. A
// total_page without activities still counts as courses.
TEST(CourseListReply, StructureBeforeTheTextTests)
{
	struct Case {
		const char *body;
		CourseListReply judged;
	} cases[] = {
		{R"({"result":"fail"})", CourseListReply::Empty},
		{R"({"total_page":1,"activities":[]})", CourseListReply::Empty},
		{R"({"total_page":1,"activities": [ ]})", CourseListReply::Empty},
		{R"({"total_page":1,"activities":[{"id":1,"title":"failover 课程"}]})", CourseListReply::Courses},
		{"<html>fail</html>", CourseListReply::Empty},
		{"<html>error</html>", CourseListReply::Unreadable},
		{"", CourseListReply::Unreadable},
		{"[1,2]", CourseListReply::Unreadable},
		{R"({"total_page":2})", CourseListReply::Courses},
		{R"({"message":"fail","activities":"none"})", CourseListReply::Empty},
	};
	for (const Case &c : cases)
		EXPECT_EQ(JudgeCourseListReply(QByteArray(c.body)), c.judged) << c.body;
}

TEST(CourseDelete, AddressAndReply)
{
	EXPECT_EQ(CourseDeleteAddress("http://h", "5001", 1001), "http://h/api/v2/activities/5001/delete?from=pc&u=1001");
	EXPECT_TRUE(IsCourseDeleted(R"({"result":"ok"})"));
	// Spacing and extra members make no difference, which a comparison of the raw text would not
	// allow.
	EXPECT_TRUE(IsCourseDeleted(R"({ "result" : "ok", "id": 5001 })"));
	EXPECT_FALSE(IsCourseDeleted(R"({"result":"fail"})"));
	EXPECT_FALSE(IsCourseDeleted(R"({"result":"OK"})"));
	// Both words are present, but an array has no result member.
	EXPECT_FALSE(IsCourseDeleted(R"(["result","ok"])"));
	EXPECT_FALSE(IsCourseDeleted(""));
}

static ClassItemData Read(const char *json)
{
	// Text that is not a JSON object yields an empty object here. The lecturer is passed in
	// separately, not taken from the record.
	return ReadClassItem(QJsonDocument::fromJson(json).object(), QString::fromUtf8("王老师"));
}

TEST(ClassItemData, ReadsEveryFieldAndKeepsWrongTypesAtTheStart)
{
	ClassItemData a = Read(R"({"id":5001,"title":"高等数学","started_at":1735689600,"background":"http://h/c.png",
		"price":9.9,"reservation_count":40,"status":"预设","popularity":7,"share_url":"http://h/s/5001",
		"video_status":1,"video":{"push_url":"rtmp://h/live/k","video_id":77}})");
	EXPECT_EQ(a.id, 5001);
	EXPECT_EQ(a.title, QString::fromUtf8("高等数学"));
	EXPECT_EQ(a.started_at, 1735689600);
	EXPECT_EQ(a.background, "http://h/c.png");
	// 9.9 has no exact binary form, so the comparison allows for float rounding.
	EXPECT_FLOAT_EQ(a.price, 9.9f);
	EXPECT_EQ(a.reservation_count, 40);
	EXPECT_EQ(a.status, QString::fromUtf8("预设"));
	EXPECT_EQ(a.popularity, 7);
	EXPECT_EQ(a.share_url, "http://h/s/5001");
	EXPECT_EQ(a.video_status, 1);
	EXPECT_EQ(a.push_url, "rtmp://h/live/k");
	EXPECT_EQ(a.video_id, 77);
	EXPECT_EQ(a.lecturer, QString::fromUtf8("王老师"));
	// Reading the record leaves these two unset.
	EXPECT_TRUE(a.spare_text.isEmpty() && a.cover.isNull());

	/* An integer price is a price; a course without video has no push address. */
	ClassItemData b = Read(R"({"id":"5002","price":10,"title":7,"reservation_count":1.5,"video":"x"})");
	// A number written as a string is not converted, so the id stays 0.
	EXPECT_EQ(b.id, 0);
	EXPECT_FLOAT_EQ(b.price, 10.0f);
	EXPECT_TRUE(b.title.isEmpty());
	// A fraction is rejected as a whole, not cut down to 1.
	EXPECT_EQ(b.reservation_count, 0);
	EXPECT_TRUE(b.push_url.isEmpty());
	EXPECT_EQ(b.video_id, 0);

	/* Ids past 32 bits survive; values past the field's range do not. */
	EXPECT_EQ(Read(R"({"id":4294967297})").id, 4294967297LL);
	// 4294967297 is 2^32 + 1, which a plain cast to 32 bits would turn into 1.
	EXPECT_EQ(Read(R"({"reservation_count":4294967297})").reservation_count, 0);
}

// Preset and ended courses are standard whatever their address. Otherwise the address decides: one
// containing lower-case "alilive" is standard and the rest, even an empty one, are link-mic.
TEST(CourseChoice, ClassTypeByStatusThenAddress)
{
	struct Case {
		const char *status, *push;
		ClassType type;
	} cases[] = {
		{"预设", "rtmp://h/live/c1", ClassTypeStandard},
		{"预设", "", ClassTypeStandard},
		{"进行中", "rtmp://h/live/alilive5002", ClassTypeStandard},
		{"进行中", "rtmp://h/live/c5003", ClassTypeLinkMic},
		{"进行中", "rtmp://h/live/ALILIVE", ClassTypeLinkMic},
		{"结束", "rtmp://h/alilive", ClassTypeStandard},
		{"", "", ClassTypeLinkMic},
	};
	for (const Case &c : cases) {
		ClassItemData item;
		item.status = QString::fromUtf8(c.status);
		item.push_url = c.push;
		EXPECT_EQ(getClassType(item), c.type) << c.status << " " << c.push;
	}
}

TEST(CourseChoice, StartTimeIsLocal)
{
	// TZ belongs to the whole process, so the change outlasts this test. tzset makes the C library
	// read it again. Shanghai is eight hours ahead of UTC, so second 0 shows as 08:00.
	setenv("TZ", "Asia/Shanghai", 1);
	tzset();
	EXPECT_EQ(tranTime("0"), "1970-01-01 08:00");
	EXPECT_EQ(tranTime("1735689600"), "2025-01-01 08:00");
	EXPECT_EQ(tranTime("4102444800"), "2100-01-01 08:00"); /* past 32 bits */
	// Unusable text gives the same result as "0", not an empty string.
	EXPECT_EQ(tranTime("12a"), "1970-01-01 08:00");
	EXPECT_EQ(tranTime(""), "1970-01-01 08:00");
}

TEST(DisplayScale, StepsOfTheScreensDotsPerInch)
{
	// The neighbouring pairs 105/106, 134/135, 153/154 and 172/173 pin both sides of each step.
	// Below the first step the scale stays 1.0, and from 173 on it stays 2.0.
	const std::pair<double, double> steps[] = {{72, 1.0},   {96, 1.0},    {105, 1.0},  {106, 1.25},
						   {120, 1.25}, {134, 1.25},  {135, 1.5},  {144, 1.5},
						   {153, 1.5},  {154, 1.75},  {172, 1.75}, {173, 2.0}, {288, 2.0}};
	// Multiples of 0.25 are exact in binary, so plain equality is enough.
	for (const auto &step : steps)
		EXPECT_EQ(ScaleForDpi(step.first), step.second) << step.first;
}
