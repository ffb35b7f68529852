/* "ffmpeg_source": one local media file, as a dropped file becomes. Plays
 * from the start whenever the source becomes active when
 * "restart_on_activate" (stopping when it goes inactive), and otherwise
 * plays on regardless; "looping" starts the file again at its end.
 *
 * Threads: create, destroy and get_properties on the caller's thread;
 * update, activate and deactivate on the render thread (update on the
 * caller's thread while no canvas runs). */
#include "media-module.hpp"
#include "media-player.hpp"

#include <ziz-properties.h>
#include <ziz-source.h>
#include <util/bmem.h>

#include <atomic>
#include <memory>
#include <new>
#include <string>

namespace {

struct file_source {
	std::unique_ptr<media::Player> player;
	bool configured = false; /* update thread */
	std::string file;
	std::atomic<bool> restart_on_activate{true};
	std::atomic<bool> active{false};
};

void file_update(void *data, ziz_data_t *settings)
{
	auto *s = static_cast<file_source *>(data);
	std::string file = ziz_data_get_string(settings, "local_file");
	bool looping = ziz_data_get_bool(settings, "looping");
	s->restart_on_activate = ziz_data_get_bool(settings, "restart_on_activate");
	if (!s->configured || file != s->file) {
		s->configured = true;
		s->file = file;
		std::vector<std::string> files;
		if (!file.empty())
			files.push_back(file);
		s->player->set_playlist(files, looping, false, !s->restart_on_activate || s->active);
	} else {
		s->player->set_loop(looping, false);
	}
}

const char *file_get_name(void *)
{
	return media_text("MediaSource", "Media Source");
}

void *file_create(ziz_data_t *settings, ziz_source_t *source)
{
	auto *s = new (bmalloc(sizeof(file_source))) file_source();
	s->player = std::make_unique<media::Player>(source, media::PlayerEvents{});
	file_update(s, settings);
	return s;
}

void file_destroy(void *data)
{
	auto *s = static_cast<file_source *>(data);
	s->player.reset();
	s->~file_source();
	bfree(s);
}

void file_activate(void *data)
{
	auto *s = static_cast<file_source *>(data);
	s->active = true;
	if (s->restart_on_activate)
		s->player->restart();
}

void file_deactivate(void *data)
{
	auto *s = static_cast<file_source *>(data);
	s->active = false;
	if (s->restart_on_activate)
		s->player->stop();
}

void file_defaults(ziz_data_t *settings)
{
	ziz_data_set_default_bool(settings, "looping", false);
	ziz_data_set_default_bool(settings, "restart_on_activate", true);
}

ziz_properties_t *file_properties(void *)
{
	ziz_properties_t *props = ziz_properties_create();
	ziz_properties_add_path(props, "local_file", media_text("LocalFile", "Local File"), ZIZ_PATH_FILE,
				media_file_filter(), nullptr);
	ziz_properties_add_bool(props, "looping", media_text("Looping", "Loop"));
	ziz_properties_add_bool(props, "restart_on_activate",
				media_text("RestartOnActivate", "Restart when the source becomes active"));
	return props;
}

} // namespace

void media_register_file_source(void)
{
	struct ziz_source_info info = {};
	info.id = "ffmpeg_source";
	info.type = ZIZ_SOURCE_TYPE_INPUT;
	info.output_flags = ZIZ_SOURCE_ASYNC_VIDEO | ZIZ_SOURCE_AUDIO | ZIZ_SOURCE_DO_NOT_DUPLICATE;
	info.get_name = file_get_name;
	info.create = file_create;
	info.destroy = file_destroy;
	info.update = file_update;
	info.get_defaults = file_defaults;
	info.get_properties = file_properties;
	info.activate = file_activate;
	info.deactivate = file_deactivate;
	ziz_register_source(&info);
}
