/* The local-video bar's time text. */

#include "video-control.hpp"

#include <gtest/gtest.h>

namespace {

TEST(VideoTimeText, HoursMinutesSecondsUnwrapped)
{
	// Input is in milliseconds and fractions are dropped: 3725000 is 3725 s, that is 3600 + 2 * 60
	// + 5, and the last row is INT_MAX.
	const std::pair<int, const char *> rows[] = {
		{0, "00:00:00"},          {999, "00:00:00"},        {59999, "00:00:59"},
		{60000, "00:01:00"},      {3725000, "01:02:05"},    {86399000, "23:59:59"},
		{360000000, "100:00:00"}, {2147483647, "596:31:23"},
	};
	for (const auto &row : rows)
		EXPECT_EQ(VideoTimeText(row.first).toStdString(), row.second) << row.first;
}

} // namespace
