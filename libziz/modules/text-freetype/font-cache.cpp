/*
 * Resolves font requests to open FreeType faces and remembers each answer, including failed
 * lookups. primary() starts both libraries on first use and picks the main face; fallback() then
 * walks fontconfig's sorted list for a character that face lacks, so it relies on an earlier
 * successful primary() call. Both get their faces from open(), which keeps one per file and index
 * and owns it until shutdown(). Callers hold the lock around lookups and face use, whereas
 * shutdown() takes it itself.
 */
#include "font-cache.hpp"

#include <util/base.h>

#include <fontconfig/fontconfig.h>

#include <tuple>
#include <vector>

namespace text_ft2 {

// Orders the map keys over all four fields. A field added to font_request has to be added here
// too, or requests differing only in it would share cached faces.
bool font_request::operator<(const font_request &o) const
{
	return std::tie(face, style, bold, italic) < std::tie(o.face, o.style, o.bold, o.italic);
}

struct font_cache::sorted_fonts {
	FcFontSet *set = nullptr;
	~sorted_fonts()
	{
		if (set)
			FcFontSetDestroy(set);
	}
};

namespace {

// The caller destroys the returned pattern. An empty face name adds no family and leaves the
// choice to the configuration.
FcPattern *make_pattern(FcConfig *config, const font_request &req)
{
	FcPattern *pat = FcPatternCreate();
	if (!req.face.empty())
		FcPatternAddString(pat, FC_FAMILY, (const FcChar8 *)req.face.c_str());
	/* The style names the face's own variant; the flags come on top. */
	if (!req.style.empty() && !req.bold && !req.italic)
		FcPatternAddString(pat, FC_STYLE, (const FcChar8 *)req.style.c_str());
	if (req.bold)
		FcPatternAddInteger(pat, FC_WEIGHT, FC_WEIGHT_BOLD);
	if (req.italic)
		FcPatternAddInteger(pat, FC_SLANT, FC_SLANT_ITALIC);
	FcPatternAddBool(pat, FC_SCALABLE, FcTrue);
	// Matching and sorting both expect a pattern that has been through these two substitutions, in
	// this order.
	FcConfigSubstitute(config, pat, FcMatchPattern);
	FcDefaultSubstitute(pat);
	return pat;
}

} // namespace

font_cache &font_cache::get()
{
	static font_cache cache;
	return cache;
}

FT_Face font_cache::open(const std::string &file, int index)
{
	// The index tells apart the faces of one collection file, so "a.ttc#0" and "a.ttc#1" are
	// separate entries.
	std::string key = file + "#" + std::to_string(index);
	auto it = faces_.find(key);
	if (it != faces_.end())
		return it->second;
	FT_Face face = nullptr;
	if (FT_New_Face(library_, file.c_str(), index, &face) != 0) {
		blog(LOG_WARNING, "Cannot open font file '%s'", file.c_str());
		face = nullptr;
	} else {
		FT_Select_Charmap(face, FT_ENCODING_UNICODE);
	}
	faces_[key] = face; /* a failure is remembered too: the file stays broken */
	return face;
}

face_choice font_cache::primary(const font_request &req)
{
	auto it = primaries_.find(req);
	if (it != primaries_.end())
		return it->second;

	face_choice choice;
	if (!library_ && FT_Init_FreeType(&library_) != 0) {
		blog(LOG_ERROR, "FreeType cannot start");
		library_ = nullptr;
		// Start-up failures return without being cached, so the next request tries again; a
		// request that finds no font is cached below.
		return choice;
	}
	/* A configuration of our own: the process's default one may belong to
	 * the toolkit, and ours is freed again at unload. */
	if (!config_)
		config_ = FcInitLoadConfigAndFonts();
	if (!config_) {
		blog(LOG_ERROR, "fontconfig cannot load its configuration");
		return choice;
	}

	FcPattern *pat = make_pattern(config_, req);
	FcResult result;
	FcPattern *match = FcFontMatch(config_, pat, &result);
	FcPatternDestroy(pat);
	if (match) {
		FcChar8 *file = nullptr;
		int index = 0, weight = FC_WEIGHT_REGULAR, slant = FC_SLANT_ROMAN;
		FcPatternGetInteger(match, FC_INDEX, 0, &index);
		FcPatternGetInteger(match, FC_WEIGHT, 0, &weight);
		FcPatternGetInteger(match, FC_SLANT, 0, &slant);
		// The file string belongs to the match, so the face is opened before the match is
		// destroyed.
		if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch)
			choice.face = open((const char *)file, index);
		// fontconfig returns the nearest font, not necessarily a bold one. If bold was asked and
		// the match is regular, its weight is below demibold and the renderer has to thicken it.
		choice.embolden = req.bold && weight < FC_WEIGHT_DEMIBOLD;
		choice.slant = req.italic && slant == FC_SLANT_ROMAN;
		FcPatternDestroy(match);
	}
	if (!choice.face)
		blog(LOG_WARNING, "No font found for face '%s'", req.face.c_str());
	primaries_[req] = choice;
	return choice;
}

font_cache::sorted_fonts *font_cache::sorted_for(const font_request &req)
{
	auto it = sorted_.find(req);
	if (it != sorted_.end())
		return it->second;
	auto *sorted = new sorted_fonts();
	FcPattern *pat = make_pattern(config_, req);
	FcResult result;
	// FcTrue trims fonts that add no characters beyond those earlier in the list, which shortens
	// the search in fallback().
	sorted->set = FcFontSort(config_, pat, FcTrue, nullptr, &result);
	FcPatternDestroy(pat);
	sorted_[req] = sorted;
	return sorted;
}

FT_Face font_cache::fallback(const font_request &req, uint32_t cp)
{
	auto key = std::make_pair(req, cp);
	auto it = fallbacks_.find(key);
	if (it != fallbacks_.end())
		return it->second;
	FT_Face found = nullptr;
	sorted_fonts *sorted = sorted_for(req);
	for (int i = 0; sorted->set && i < sorted->set->nfont && !found; i++) {
		FcPattern *font = sorted->set->fonts[i];
		FcCharSet *chars = nullptr;
		// The charset is checked first, so font files are opened only when they claim to have the
		// character; FT_Get_Char_Index() then confirms it.
		if (FcPatternGetCharSet(font, FC_CHARSET, 0, &chars) != FcResultMatch || !FcCharSetHasChar(chars, cp))
			continue;
		FcChar8 *file = nullptr;
		int index = 0;
		if (FcPatternGetString(font, FC_FILE, 0, &file) != FcResultMatch)
			continue;
		FcPatternGetInteger(font, FC_INDEX, 0, &index);
		FT_Face face = open((const char *)file, index);
		if (face && FT_Get_Char_Index(face, cp))
			found = face;
	}
	fallbacks_[key] = found;
	return found;
}

void font_cache::shutdown()
{
	std::lock_guard<std::mutex> guard(mutex_);
	// Faces close before the library that made them, and font sets go before their configuration.
	// The null resets let primary() start afresh.
	fallbacks_.clear();
	primaries_.clear();
	for (auto &s : sorted_)
		delete s.second;
	sorted_.clear();
	for (auto &f : faces_)
		if (f.second)
			FT_Done_Face(f.second);
	faces_.clear();
	if (library_)
		FT_Done_FreeType(library_);
	library_ = nullptr;
	if (config_)
		FcConfigDestroy(config_);
	config_ = nullptr;
}

} // namespace text_ft2
