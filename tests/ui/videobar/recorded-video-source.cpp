/*
 * Registers a source type that logs the commands written to its settings and plays back scripted
 * status values. The log and the script are shared by the whole process, so a test resets both
 * before it starts and sets the script before the poll that should read it.
 */
#include "recorded-video-source.hpp"

#include <ziz.h>

std::vector<RecordedUpdate> &RecordedUpdates()
{
	static std::vector<RecordedUpdate> updates;
	return updates;
}

RecordedVideoScript &RecordedScript()
{
	static RecordedVideoScript script;
	return script;
}

namespace {

// This order is the order of the keys in a record.
const char *const kCommands[] = {"playback_settings", "pause_paly", "change_position", "update_schedule"};

void Update(void *, ziz_data_t *settings)
{
	RecordedUpdate update;
	for (const char *key : kCommands) {
		if (!ziz_data_get_bool(settings, key))
			continue;
		update.keys << key;
		// Left true, the command would be recorded again at the next update.
		ziz_data_set_bool(settings, key, false);
	}
	if (update.keys.contains("change_position"))
		update.position = ziz_data_get_double(settings, "play_position");
	if (update.keys.contains("update_schedule")) {
		const RecordedVideoScript &script = RecordedScript();
		ziz_data_set_int(settings, "play_time", script.playTime);
		ziz_data_set_int(settings, "play_total_time", script.totalTime);
		ziz_data_set_double(settings, "play_position", script.position);
	}
	// An update with no true command is recorded too, with empty keys.
	RecordedUpdates().push_back(update);
}

} // namespace

void RegisterRecordedVideoSource()
{
	static bool done = false;
	if (done)
		return;
	done = true;
	ziz_source_info info = {};
	info.id = kRecordedVideoId;
	info.type = ZIZ_SOURCE_TYPE_INPUT;
	info.output_flags = 0;
	info.get_name = [](void *) { return "Recorded Video"; };
	info.create = [](ziz_data_t *, ziz_source_t *source) -> void * { return source; };
	info.destroy = [](void *) {};
	info.update = Update;
	ziz_register_source(&info);
}
