#pragma once
/* Faces for the text source: a face name (and style) resolved through
 * fontconfig, and for characters the face lacks, the best installed face
 * that has them, so Chinese text renders whatever face was asked for.
 *
 * Threads: one process-wide cache; hold its lock (font_cache::lock()) for
 * as long as any face it returned is used, since FreeType faces are not
 * shared between threads. */
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

struct _FcConfig;

namespace text_ft2 {

struct font_request {
	std::string face;  /* family name, e.g. "Helvetica" */
	std::string style; /* e.g. "Regular", "Bold Italic"; may be empty */
	bool bold = false;
	bool italic = false;

	bool operator<(const font_request &o) const;
};

struct face_choice {
	FT_Face face = nullptr;
	/* The matched face lacks the asked weight or slant: draw it so. */
	bool embolden = false;
	bool slant = false;
};

class font_cache {
public:
	static font_cache &get();
	/* Held while faces are used. */
	std::mutex &lock() { return mutex_; }

	/* Lock held. A face for the request, or no face when nothing is
	 * installed at all. */
	face_choice primary(const font_request &req);
	/* Lock held. A face that has `cp`, chosen in the order fontconfig
	 * prefers for the request; NULL when no installed face has it. */
	FT_Face fallback(const font_request &req, uint32_t cp);

	/* At module unload: closes every face. */
	void shutdown();

private:
	struct sorted_fonts;
	FT_Face open(const std::string &file, int index);
	sorted_fonts *sorted_for(const font_request &req);

	std::mutex mutex_;
	FT_Library library_ = nullptr;
	::_FcConfig *config_ = nullptr;
	std::map<std::string, FT_Face> faces_;          /* "file#index" */
	std::map<font_request, face_choice> primaries_;
	std::map<font_request, sorted_fonts *> sorted_;
	std::map<std::pair<font_request, uint32_t>, FT_Face> fallbacks_;
};

} // namespace text_ft2
