/* The media module: text table and registration. */
#include "media-module.hpp"

#include <ziz-module-texts.hpp>

#include <string>

namespace {

ziz_module_texts texts;
// Backs the pointer that media_file_filter hands out, so it is filled once at load and must not
// change while a caller may still use that pointer.
std::string filter;

bool module_load()
{
	// The table comes first: media_text reads it for the two labels built into the filter below.
	texts.load();
	filter = std::string(media_text("MediaFiles", "Media Files")) +
		 " (*.mp4 *.m4v *.mov *.mkv *.webm *.flv *.ts *.mts *.avi *.wmv *.mpg *.mpeg *.3gp "
		 "*.mp3 *.aac *.m4a *.wav *.flac *.ogg *.opus *.wma);;" +
		 media_text("AllFiles", "All Files") + " (*.*)";
	media_register_playlist_source();
	media_register_file_source();
	return true;
}

void module_unload()
{
	texts.unload();
}

const struct ziz_module_info module_info = {
	"media",
	"Local video and media files (FFmpeg)",
	module_load,
	nullptr,
	module_unload,
};

} // namespace

const char *media_text(const char *key, const char *fallback)
{
	return texts.get(key, fallback);
}

const char *media_file_filter(void)
{
	return filter.c_str();
}

extern "C" const struct ziz_module_info *ziz_builtin_module_media(void)
{
	return &module_info;
}
