/* How a push URL becomes a service's server and key. */

#include "push-url.hpp"

#include <gtest/gtest.h>

namespace {

struct Row {
	const char *url;
	const char *server;
	const char *key;
};

TEST(PushUrl, SplitsServerAndCompletesTheKey)
{
	const Row rows[] = {
		{"rtmp://h/live/s?t=1", "rtmp://h/live/", "s?t=1&isPortrait=0&apptype=mac1_1_9"},
		{"rtmp://h/live/s", "rtmp://h/live/", "s&isPortrait=0&apptype=mac1_1_9"},
		{"s?x=1", "", "s?x=1&isPortrait=0&apptype=mac1_1_9"},
		/* A repeat of the server inside the query stays in the key. */
		{"rtmp://h/live/s?cb=rtmp://h/live/x", "rtmp://h/live/", "s?cb=rtmp://h/live/x&isPortrait=0&apptype=mac1_1_9"},
		/* Present pairs, even inside other words, are not added again. */
		{"rtmp://h/live/s?xisPortraitx=1&myapptype=2", "rtmp://h/live/", "s?xisPortraitx=1&myapptype=2"},
		{"rtmp://h/live/s?isPortrait=1", "rtmp://h/live/", "s?isPortrait=1&apptype=mac1_1_9"},
		/* The "/" after the query is not the server's end. */
		{"rtmp://h/app?next=/x", "rtmp://h/", "app?next=/x&isPortrait=0&apptype=mac1_1_9"},
		{"", "", "&isPortrait=0&apptype=mac1_1_9"},
		{"rtmp://h/live/ISPORTRAIT", "rtmp://h/live/", "ISPORTRAIT&isPortrait=0&apptype=mac1_1_9"},
	};
	for (const Row &row : rows) {
		PushTarget target = SplitPushUrl(QString::fromUtf8(row.url));
		EXPECT_EQ(target.server.toStdString(), row.server) << row.url;
		EXPECT_EQ(target.key.toStdString(), row.key) << row.url;
	}
}

} // namespace
