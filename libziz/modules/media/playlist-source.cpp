/* "vlc_source": the local video of the live room. A playlist of local files
 * with "loop" and "shuffle"; driven by the local-video bar through command
 * keys that it writes true into the settings, and read back through status
 * keys that this source writes into the same settings object.
 *
 * Commands ("pause_paly", "change_position" with "play_position",
 * "update_schedule", and the marker "playback_settings") are acted on once
 * in the update that sees them true and then set false here: the bar never
 * clears them, and its 1000 ms poll would otherwise repeat every one. An
 * update marked "playback_settings" leaves the playlist alone.
 *
 * Threads: create, destroy and get_properties on the caller's thread;
 * update, show and hide on the render thread (update on the caller's
 * thread while no canvas runs); the player's events on its own thread. The
 * settings object has its own lock, so each write is safe from any of them. */
#include "media-module.hpp"
#include "media-player.hpp"

#include <ziz-properties.h>
#include <ziz-source.h>
#include <util/bmem.h>

#include <atomic>
#include <memory>
#include <new>
#include <string>
#include <strings.h>
#include <vector>

namespace {

enum class Behavior { StopRestart, PauseUnpause, AlwaysPlay };

Behavior behavior_of(const char *s)
{
	if (strcasecmp(s, "pause_unpause") == 0)
		return Behavior::PauseUnpause;
	if (strcasecmp(s, "always_play") == 0)
		return Behavior::AlwaysPlay;
	return Behavior::StopRestart;
}

struct playlist_source {
	ziz_source_t *source;
	ziz_data_t *settings; /* the source's own; a reference of ours */
	std::unique_ptr<media::Player> player;

	/* Update thread only. */
	bool configured = false;
	std::vector<std::string> files;

	std::atomic<Behavior> behavior{Behavior::StopRestart};
	std::atomic<bool> showing{false};
	/* -1 until the player reported the probed playlist. */
	std::atomic<long long> playable{-1};
};

void on_playlist_ready(void *param, size_t playable)
{
	auto *s = static_cast<playlist_source *>(param);
	s->playable = (long long)playable;
	ziz_data_set_int(s->settings, "playcount", (long long)playable);
}

void on_playing_changed(void *param, bool playing)
{
	auto *s = static_cast<playlist_source *>(param);
	ziz_data_set_bool(s->settings, "is_paly", playing);
}

std::vector<std::string> read_playlist(ziz_data_t *settings)
{
	std::vector<std::string> out;
	ziz_data_array_t *array = ziz_data_get_array(settings, "playlist");
	size_t n = ziz_data_array_count(array);
	for (size_t i = 0; i < n; i++) {
		ziz_data_t *item = ziz_data_array_item(array, i);
		const char *value = ziz_data_get_string(item, "value");
		if (*value)
			out.emplace_back(value);
		ziz_data_release(item);
	}
	ziz_data_array_release(array);
	return out;
}

/* Reads a command flag and clears it, so it acts once. */
bool take_flag(ziz_data_t *settings, const char *name)
{
	if (!ziz_data_get_bool(settings, name))
		return false;
	ziz_data_set_bool(settings, name, false);
	return true;
}

void write_status(playlist_source *s)
{
	media::PlayerStatus st = s->player->status();
	ziz_data_set_int(s->settings, "play_time", st.position_ms);
	ziz_data_set_int(s->settings, "play_total_time", st.duration_ms);
	ziz_data_set_double(s->settings, "play_position",
			    st.duration_ms > 0 ? (double)st.position_ms / (double)st.duration_ms : 0.0);
	ziz_data_set_bool(s->settings, "is_paly", st.playing);
}

/* "playlist", "loop", "shuffle", "playback_behavior": the playlist is
 * reloaded only when its files changed. */
void apply_config(playlist_source *s, ziz_data_t *settings)
{
	bool loop = ziz_data_get_bool(settings, "loop");
	bool shuffle = ziz_data_get_bool(settings, "shuffle");
	Behavior behavior = behavior_of(ziz_data_get_string(settings, "playback_behavior"));
	s->behavior = behavior;
	std::vector<std::string> files = read_playlist(settings);
	if (!s->configured || files != s->files) {
		s->configured = true;
		s->files = files;
		s->playable = -1;
		bool start = behavior == Behavior::AlwaysPlay || s->showing;
		s->player->set_playlist(files, loop, shuffle, start);
	} else {
		s->player->set_loop(loop, shuffle);
		/* Applied: the count stands as probed. */
		long long n = s->playable;
		if (n >= 0)
			ziz_data_set_int(settings, "playcount", n);
	}
}

void playlist_update(void *data, ziz_data_t *settings)
{
	auto *s = static_cast<playlist_source *>(data);
	if (!take_flag(settings, "playback_settings"))
		apply_config(s, settings);
	if (take_flag(settings, "pause_paly"))
		s->player->toggle_pause();
	if (take_flag(settings, "change_position"))
		s->player->seek(ziz_data_get_double(settings, "play_position"));
	if (take_flag(settings, "update_schedule"))
		write_status(s);
}

const char *playlist_get_name(void *)
{
	return media_text("LocalVideo", "Local Video");
}

void *playlist_create(ziz_data_t *settings, ziz_source_t *source)
{
	auto *s = new (bmalloc(sizeof(playlist_source))) playlist_source();
	s->source = source;
	s->settings = settings;
	ziz_data_addref(settings);
	media::PlayerEvents ev;
	ev.param = s;
	ev.playlist_ready = on_playlist_ready;
	ev.playing_changed = on_playing_changed;
	s->player = std::make_unique<media::Player>(source, ev);
	/* Flags saved true by an earlier run are not commands of this one. */
	for (const char *flag : {"playback_settings", "pause_paly", "change_position", "update_schedule"})
		if (ziz_data_has_user_value(settings, flag))
			ziz_data_set_bool(settings, flag, false);
	apply_config(s, settings);
	return s;
}

void playlist_destroy(void *data)
{
	auto *s = static_cast<playlist_source *>(data);
	s->player.reset();
	ziz_data_release(s->settings);
	s->~playlist_source();
	bfree(s);
}

void playlist_show(void *data)
{
	auto *s = static_cast<playlist_source *>(data);
	s->showing = true;
	switch (s->behavior.load()) {
	case Behavior::StopRestart: s->player->restart(); break;
	case Behavior::PauseUnpause: s->player->play(); break;
	case Behavior::AlwaysPlay: break;
	}
}

void playlist_hide(void *data)
{
	auto *s = static_cast<playlist_source *>(data);
	s->showing = false;
	switch (s->behavior.load()) {
	case Behavior::StopRestart: s->player->stop(); break;
	case Behavior::PauseUnpause: s->player->pause(); break;
	case Behavior::AlwaysPlay: break;
	}
}

void playlist_defaults(ziz_data_t *settings)
{
	ziz_data_set_default_bool(settings, "loop", true);
	ziz_data_set_default_bool(settings, "shuffle", false);
	ziz_data_set_default_string(settings, "playback_behavior", "stop_restart");
}

ziz_properties_t *playlist_properties(void *)
{
	ziz_properties_t *props = ziz_properties_create();
	ziz_properties_add_editable_list(props, "playlist", media_text("Playlist", "Playlist"),
					 ZIZ_EDITABLE_LIST_TYPE_FILES, media_file_filter(), nullptr);
	ziz_properties_add_bool(props, "loop", media_text("Loop", "Loop Playlist"));
	ziz_properties_add_bool(props, "shuffle", media_text("Shuffle", "Shuffle"));
	ziz_property_t *b = ziz_properties_add_list(props, "playback_behavior",
						    media_text("PlaybackBehavior", "When Not Visible"),
						    ZIZ_COMBO_TYPE_LIST, ZIZ_COMBO_FORMAT_STRING);
	ziz_property_list_add_string(b, media_text("PlaybackBehavior.StopRestart", "Stop, restart when visible"),
				     "stop_restart");
	ziz_property_list_add_string(b, media_text("PlaybackBehavior.PauseUnpause", "Pause, resume when visible"),
				     "pause_unpause");
	ziz_property_list_add_string(b, media_text("PlaybackBehavior.AlwaysPlay", "Keep playing"), "always_play");
	return props;
}

} // namespace

void media_register_playlist_source(void)
{
	struct ziz_source_info info = {};
	info.id = "vlc_source";
	info.type = ZIZ_SOURCE_TYPE_INPUT;
	info.output_flags = ZIZ_SOURCE_ASYNC_VIDEO | ZIZ_SOURCE_AUDIO | ZIZ_SOURCE_DO_NOT_DUPLICATE;
	info.get_name = playlist_get_name;
	info.create = playlist_create;
	info.destroy = playlist_destroy;
	info.update = playlist_update;
	info.get_defaults = playlist_defaults;
	info.get_properties = playlist_properties;
	info.show = playlist_show;
	info.hide = playlist_hide;
	ziz_register_source(&info);
}
