/* The media module: text table and registration. */
#include "media-module.hpp"

#include <ziz.h>
#include <ziz-module.h>
#include <util/bmem.h>
#include <util/text-lookup.h>

#include <string>

namespace {

lookup_t *texts = nullptr;
std::string filter;

/* English first with the start-up locale laid over it, so names stay fixed
 * for the run and a missing translation still reads as a word. */
void load_texts()
{
	ziz_module_t *module = ziz_current_module();
	if (!module)
		return;
	char *base = ziz_find_module_file(module, "locale/en-US.ini");
	if (base) {
		texts = text_lookup_create(base);
		bfree(base);
	}
	const char *locale = ziz_get_locale();
	std::string local_file = std::string("locale/") + (locale ? locale : "") + ".ini";
	char *local = ziz_find_module_file(module, local_file.c_str());
	if (local) {
		if (texts)
			text_lookup_add(texts, local);
		else
			texts = text_lookup_create(local);
		bfree(local);
	}
}

bool module_load()
{
	load_texts();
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
	text_lookup_destroy(texts);
	texts = nullptr;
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
	const char *out = nullptr;
	if (texts && text_lookup_getstr(texts, key, &out))
		return out;
	return fallback;
}

const char *media_file_filter(void)
{
	return filter.c_str();
}

extern "C" const struct ziz_module_info *ziz_builtin_module_media(void)
{
	return &module_info;
}
