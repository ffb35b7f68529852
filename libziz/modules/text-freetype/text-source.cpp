/* "text_ft2_source": a text drawn with FreeType, from its settings or from
 * a UTF-8 (or UTF-16 with a byte-order mark) file, which is read again
 * when it changes.
 *
 * Threads: create and get_properties on the caller's thread; update (a
 * video source's) and tick on the render thread, where the texture is
 * replaced. Size reads come from any thread. */
#include "text-freetype.hpp"
#include "text-render.hpp"

#include <ziz.h>
#include <ziz-source.h>
#include <ziz-properties.h>
#include <ziz-display.h>
#include <util/base.h>
#include <util/bmem.h>

#include <sys/stat.h>

#include <atomic>
#include <fstream>
#include <new>
#include <sstream>
#include <string>

namespace text_ft2 {

namespace {

/* Bigger text files are shown only up to here. */
constexpr size_t MAX_FILE_BYTES = 1 << 20;

// Built with placement new in bmalloc memory, so text_destroy runs the destructor by hand. The
// style, text and file fields are rewritten together by read_settings; the texture and its size
// are replaced together by redraw.
struct text_source {
	ziz_source_t *source = nullptr;
	text_style style;
	std::string text;
	bool from_file = false;
	std::string file;
	// Modification time of the file as last noticed; zero while the file could not be examined, so
	// its later appearance counts as a change.
	struct timespec file_mtime {};
	bool file_logged = false;
	float since_check = 0;

	/* Render thread (or creation, before any frame draws it). */
	gs_texture_t *texture = nullptr;
	// Both are 0 whenever there is no texture. Atomic because the size may be asked for while
	// redraw stores a new one.
	std::atomic<uint32_t> cx{0}, cy{0};
};

// Appends one code point as one to four bytes: the lead byte holds the length and the top bits,
// each following byte six more bits. U+20AC becomes E2 82 AC. Surrogates are not checked here;
// file_text replaces unpaired ones before calling.
void append_utf8(std::string &out, uint32_t cp)
{
	if (cp < 0x80) {
		out += (char)cp;
	} else if (cp < 0x800) {
		out += (char)(0xC0 | cp >> 6);
		out += (char)(0x80 | (cp & 0x3F));
	} else if (cp < 0x10000) {
		out += (char)(0xE0 | cp >> 12);
		out += (char)(0x80 | ((cp >> 6) & 0x3F));
		out += (char)(0x80 | (cp & 0x3F));
	} else {
		out += (char)(0xF0 | cp >> 18);
		out += (char)(0x80 | ((cp >> 12) & 0x3F));
		out += (char)(0x80 | ((cp >> 6) & 0x3F));
		out += (char)(0x80 | (cp & 0x3F));
	}
}

/* The file's text as UTF-8: UTF-8 with or without a byte-order mark, or
 * UTF-16 with one. */
std::string file_text(const std::string &bytes)
{
	// Compared as unsigned bytes: where plain char is signed, 0xEF would read as a negative number
	// and no mark would match.
	const unsigned char *b = (const unsigned char *)bytes.data();
	size_t n = bytes.size();
	if (n >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF)
		return bytes.substr(3);
	bool le = n >= 2 && b[0] == 0xFF && b[1] == 0xFE, be = n >= 2 && b[0] == 0xFE && b[1] == 0xFF;
	if (!le && !be)
		return bytes;
	std::string out;
	// Starts behind the two-byte mark; an odd last byte is dropped.
	for (size_t i = 2; i + 1 < n; i += 2) {
		uint32_t u = le ? (uint32_t)(b[i] | b[i + 1] << 8) : (uint32_t)(b[i] << 8 | b[i + 1]);
		// A high surrogate needs the next unit as well. D83D DE00 gives 0x10000 + (0x3D << 10) +
		// 0x200 = U+1F600.
		if (u >= 0xD800 && u < 0xDC00 && i + 3 < n) {
			uint32_t lo = le ? (uint32_t)(b[i + 2] | b[i + 3] << 8) : (uint32_t)(b[i + 2] << 8 | b[i + 3]);
			if (lo >= 0xDC00 && lo < 0xE000) {
				u = 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00);
				// Skips the low half; the loop's own step skips the high one.
				i += 2;
			} else {
				// Only the high half is replaced. The unit after it is not consumed and is decoded
				// by itself in the next round.
				u = 0xFFFD;
			}
		} else if (u >= 0xD800 && u < 0xE000) {
			// A low surrogate with no high one before it, or a high one at the very end of the
			// bytes.
			u = 0xFFFD;
		}
		append_utf8(out, u);
	}
	return out;
}

// Accepts regular files only, so a directory or a pipe counts as missing. `mtime` is written only
// on success; callers rely on their own start value otherwise.
bool stat_file(const std::string &path, struct timespec *mtime)
{
	struct stat st;
	if (path.empty() || stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
		return false;
	*mtime = st.st_mtim;
	return true;
}

/* Reads the text file; a missing file is logged once until it reads. */
std::string read_text_file(text_source *t)
{
	std::ifstream in(t->file, std::ios::binary);
	if (!in) {
		if (!t->file_logged) {
			t->file_logged = true;
			blog(LOG_WARNING, "Text file '%s' cannot be read", t->file.c_str());
		}
		return std::string();
	}
	t->file_logged = false;
	// Reads into a buffer of the largest size, then cuts it to what arrived. A shorter file puts
	// the stream in a failed state, which is expected here; gcount still tells the bytes read.
	std::string bytes(MAX_FILE_BYTES, '\0');
	in.read(&bytes[0], (std::streamsize)bytes.size());
	bytes.resize((size_t)in.gcount());
	std::string text = file_text(bytes);
	/* A trailing line break would add an empty line. */
	while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
		text.pop_back();
	return text;
}

/* Draws the text and swaps the texture in. `drawn`: a frame may be drawing
 * the old one, so the swap happens under the graphics context. */
void redraw(text_source *t, bool drawn)
{
	std::string utf8 = t->text;
	if (t->from_file)
		utf8 = read_text_file(t);
	// Layout and drawing finish before the graphics context is entered, which is then held only
	// for the swap.
	text_image img = render_text(t->style, decode_utf8(utf8));

	// Stays null for a 0 × 0 image; the source then reports no size and text_render draws nothing.
	gs_texture_t *tex = nullptr;
	if (img.width && img.height) {
		const uint8_t *data = (const uint8_t *)img.pixels.data();
		tex = gs_texture_create(img.width, img.height, GS_BGRA, 1, &data, 0);
	}
	if (drawn)
		ziz_enter_graphics();
	// The new texture is in place before the old one is destroyed, so `texture` does not point at
	// a destroyed one.
	gs_texture_t *old = t->texture;
	t->texture = tex;
	t->cx = tex ? img.width : 0;
	t->cy = tex ? img.height : 0;
	gs_texture_destroy(old);
	if (drawn)
		ziz_leave_graphics();
}

// Replaces every setting but draws nothing: the caller must call redraw afterwards, as text_create
// and text_update do.
void read_settings(text_source *t, ziz_data_t *settings)
{
	// This reference is released below, once face and style have been copied into the style's own
	// strings.
	ziz_data_t *font = ziz_data_get_obj(settings, "font");
	text_style &s = t->style;
	s.face = ziz_data_get_string(font, "face");
	if (s.face.empty())
		s.face = "Sans Serif";
	s.style = ziz_data_get_string(font, "style");
	s.flags = (uint32_t)ziz_data_get_int(font, "flags");
	// Without a size set by the user it is 32. The range is applied before narrowing to int: 0
	// becomes 1, 5000 becomes 1024.
	long long size = font && ziz_data_has_user_value(font, "size") ? ziz_data_get_int(font, "size") : 32;
	s.size = (int)(size < 1 ? 1 : size > 1024 ? 1024 : size);
	ziz_data_release(font);

	s.color1 = (uint32_t)ziz_data_get_int(settings, "color1");
	s.color2 = (uint32_t)ziz_data_get_int(settings, "color2");
	s.outline = ziz_data_get_bool(settings, "outline");
	s.drop_shadow = ziz_data_get_bool(settings, "drop_shadow");
	s.antialiasing = ziz_data_get_bool(settings, "antialiasing");
	s.word_wrap = ziz_data_get_bool(settings, "word_wrap");
	// Clamped while still signed and wide; cast first, -5 would turn into a huge width instead of
	// 0. 20000 becomes 16384.
	long long w = ziz_data_get_int(settings, "custom_width");
	s.custom_width = (uint32_t)(w < 0 ? 0 : w > 16384 ? 16384 : w);

	t->text = ziz_data_get_string(settings, "text");
	t->from_file = ziz_data_get_bool(settings, "from_file");
	t->file = ziz_data_get_string(settings, "text_file");
	// Cleared first because stat_file leaves it alone on failure. The time is taken before redraw
	// reads the file, so a write in between shows as a newer time and text_tick reads again.
	t->file_mtime = {};
	if (t->from_file)
		stat_file(t->file, &t->file_mtime);
}

const char *text_get_name(void *)
{
	return module_text("TextFreetype2", "Text (FreeType 2)");
}

void text_defaults(ziz_data_t *settings)
{
	ziz_data_t *font = ziz_data_create();
	ziz_data_set_default_string(font, "face", "Sans Serif");
	ziz_data_set_default_string(font, "style", "Regular");
	ziz_data_set_default_int(font, "size", 32);
	ziz_data_set_default_int(font, "flags", 0);
	ziz_data_set_default_obj(settings, "font", font);
	ziz_data_release(font);
	// Opaque white at both ends, so the gradient shows as one plain colour.
	ziz_data_set_default_int(settings, "color1", 0xFFFFFFFF);
	ziz_data_set_default_int(settings, "color2", 0xFFFFFFFF);
	ziz_data_set_default_bool(settings, "antialiasing", true);
	ziz_data_set_default_int(settings, "custom_width", 0);
}

// The first drawing is done here, so the size is known as soon as the source exists. No frame can
// be using a texture yet, hence `false`.
void *text_create(ziz_data_t *settings, ziz_source_t *source)
{
	text_source *t = new (bmalloc(sizeof(text_source))) text_source();
	t->source = source;
	read_settings(t, settings);
	redraw(t, false);
	return t;
}

// The texture is a raw pointer that the destructor does not free, so it goes first; the memory
// goes back with bfree to match bmalloc.
void text_destroy(void *data)
{
	text_source *t = static_cast<text_source *>(data);
	gs_texture_destroy(t->texture);
	t->~text_source();
	bfree(t);
}

void text_update(void *data, ziz_data_t *settings)
{
	text_source *t = static_cast<text_source *>(data);
	read_settings(t, settings);
	redraw(t, true);
}

// Redraws when the file's time differs in either direction, so replacing it with an older file
// counts too. A file that disappears keeps its last picture.
void text_tick(void *data, float seconds)
{
	text_source *t = static_cast<text_source *>(data);
	if (!t->from_file)
		return;
	/* A file written by another program: look once a second. */
	t->since_check += seconds;
	if (t->since_check < 1.0f)
		return;
	t->since_check = 0;
	struct timespec mtime {};
	bool exists = stat_file(t->file, &mtime);
	if (exists && (mtime.tv_sec != t->file_mtime.tv_sec || mtime.tv_nsec != t->file_mtime.tv_nsec)) {
		// Stored before the read: a write that lands during it gives yet another time and so
		// another redraw at a later check.
		t->file_mtime = mtime;
		redraw(t, true);
	}
}

uint32_t text_get_width(void *data)
{
	return static_cast<text_source *>(data)->cx;
}

uint32_t text_get_height(void *data)
{
	return static_cast<text_source *>(data)->cy;
}

// Draws with the engine's default effect and ignores the one passed in.
void text_render(void *data, gs_effect_t *)
{
	text_source *t = static_cast<text_source *>(data);
	if (!t->texture)
		return;
	gs_effect_t *effect = ziz_get_base_effect(ZIZ_EFFECT_DEFAULT);
	while (gs_effect_loop(effect, "Draw"))
		gs_draw_sprite(t->texture, 0, 0, 0);
}

// Shows exactly one of the two inputs, the typed text or the file path, to match the checkbox.
bool from_file_modified(ziz_properties_t *props, ziz_property_t *, ziz_data_t *settings)
{
	bool from_file = ziz_data_get_bool(settings, "from_file");
	ziz_property_set_visible(ziz_properties_get(props, "text"), !from_file);
	ziz_property_set_visible(ziz_properties_get(props, "text_file"), from_file);
	return true;
}

ziz_properties_t *text_properties(void *)
{
	ziz_properties_t *props = ziz_properties_create();
	ziz_properties_add_font(props, "font", module_text("Font", "Font"));
	ziz_property_t *p = ziz_properties_add_bool(props, "from_file", module_text("ReadFromFile", "Read from file"));
	ziz_property_set_modified_callback(p, from_file_modified);
	ziz_properties_add_text(props, "text", module_text("Text", "Text"), ZIZ_TEXT_MULTILINE);
	std::string filter = std::string(module_text("TextFileFilter", "Text Files")) + " (*.txt);;* (*.*)";
	ziz_properties_add_path(props, "text_file", module_text("TextFile", "Text File (UTF-8 or UTF-16)"),
				ZIZ_PATH_FILE, filter.c_str(), nullptr);
	ziz_properties_add_color(props, "color1", module_text("Color1", "Color 1"));
	ziz_properties_add_color(props, "color2", module_text("Color2", "Color 2"));
	ziz_properties_add_bool(props, "outline", module_text("Outline", "Outline"));
	ziz_properties_add_bool(props, "drop_shadow", module_text("DropShadow", "Drop Shadow"));
	// The same limits as the clamp in read_settings; change both together.
	ziz_properties_add_int(props, "custom_width", module_text("CustomWidth", "Custom text width"), 0, 16384, 1);
	ziz_properties_add_bool(props, "word_wrap", module_text("WordWrap", "Word Wrap"));
	ziz_properties_add_bool(props, "antialiasing", module_text("Antialiasing", "Enable Antialiasing"));
	return props;
}

} // namespace

// The struct starts zeroed, so callbacks not set here stay null.
void register_text_source()
{
	struct ziz_source_info info = {};
	info.id = "text_ft2_source";
	info.type = ZIZ_SOURCE_TYPE_INPUT;
	info.output_flags = ZIZ_SOURCE_VIDEO;
	info.get_name = text_get_name;
	info.create = text_create;
	info.destroy = text_destroy;
	info.update = text_update;
	info.get_defaults = text_defaults;
	info.get_properties = text_properties;
	info.get_width = text_get_width;
	info.get_height = text_get_height;
	info.video_tick = text_tick;
	info.video_render = text_render;
	ziz_register_source(&info);
}

} // namespace text_ft2
