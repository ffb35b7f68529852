#pragma once

/* "test_recorded_video": a source the local-video bar drives as it drives
 * the local video. Tests create it under the display name of "vlc_source".
 * It has no picture or sound, so the engine applies its updates at once,
 * on the caller's thread. Each update is recorded: the command keys it
 * found true (then set false, as the local video does) and the seek
 * position. On "update_schedule" it writes the scripted status keys.
 * GUI thread only. */

#include <QString>
#include <QStringList>

#include <vector>

struct RecordedUpdate {
	QStringList keys; /* the true command keys, in a fixed order */
	double position = -1; /* "play_position" of a seek, else -1 */
};

struct RecordedVideoScript {
	long long playTime = 0;
	long long totalTime = 0;
	double position = 0;
};

void RegisterRecordedVideoSource();
std::vector<RecordedUpdate> &RecordedUpdates();
RecordedVideoScript &RecordedScript();

inline constexpr const char *kRecordedVideoId = "test_recorded_video";
