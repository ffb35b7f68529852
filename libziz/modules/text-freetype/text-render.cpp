/*
 * Turns styled text into a 32-bit pixel image with FreeType. render_text() takes code points, such
 * as decode_utf8() produces, loads their glyphs from the requested face or a fallback, wraps
 * paragraphs into lines, and places the glyphs along a pen while measuring their extent. Fill and
 * border collect in separate coverage masks, which are blended row by row into the result. The
 * faces belong to the shared font cache, so its lock is held from the face lookup until the
 * return.
 */
#include "text-render.hpp"
#include "font-cache.hpp"

#include FT_GLYPH_H
#include FT_OUTLINE_H
#include FT_STROKER_H

#include <algorithm>
#include <cmath>

namespace text_ft2 {

// Decodes without failing: each malformed spot becomes U+FFFD. For the bytes E4 B8 AD, the lead
// gives 4, the next byte makes it 0x138, and the last 0x4E2D.
std::u32string decode_utf8(const std::string &text)
{
	std::u32string out;
	out.reserve(text.size());
	const unsigned char *p = (const unsigned char *)text.data();
	size_t n = text.size(), i = 0;
	while (i < n) {
		unsigned char c = p[i];
		uint32_t cp;
		size_t len;
		if (c < 0x80) {
			cp = c;
			len = 1;
		} else if ((c & 0xE0) == 0xC0) {
			cp = c & 0x1F;
			len = 2;
		} else if ((c & 0xF0) == 0xE0) {
			cp = c & 0x0F;
			len = 3;
		} else if ((c & 0xF8) == 0xF0) {
			cp = c & 0x07;
			len = 4;
		} else {
			out.push_back(0xFFFD);
			i++;
			continue;
		}
		bool ok = i + len <= n;
		for (size_t k = 1; ok && k < len; k++) {
			if ((p[i + k] & 0xC0) != 0x80)
				ok = false;
			else
				cp = cp << 6 | (p[i + k] & 0x3F);
		}
		// Smallest code point allowed for each length, which rejects overlong forms: C0 80 decodes
		// to 0, below 0x80.
		static const uint32_t min_for_len[] = {0, 0, 0x80, 0x800, 0x10000};
		if (!ok || cp < min_for_len[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
			out.push_back(0xFFFD);
			// Skips one byte, not the whole sequence, so a valid character right after a broken
			// lead byte is still decoded.
			i++;
			continue;
		}
		out.push_back(cp);
		i += len;
	}
	return out;
}

namespace {

// Copies share the outline pointer, so only one of them may own it; render_text() frees the
// outlines at its end.
struct glyph_item {
	uint32_t cp = 0;
	FT_Glyph outline = nullptr; /* NULL for glyphs that draw nothing */
	FT_Pos advance = 0;         /* 26.6 */
	FT_Face face = nullptr;
	FT_UInt index = 0;
};

// An 8-bit mask. Reads outside it give 0 and writes outside it are dropped, so drawing code need
// not clip.
struct coverage {
	int w = 0, h = 0;
	std::vector<uint8_t> a;

	void init(int cw, int ch)
	{
		w = cw;
		h = ch;
		a.assign((size_t)cw * ch, 0);
	}
	uint8_t at(int x, int y) const { return (x < 0 || y < 0 || x >= w || y >= h) ? 0 : a[(size_t)y * w + x]; }
	void put(int x, int y, uint8_t v)
	{
		if (x < 0 || y < 0 || x >= w || y >= h)
			return;
		uint8_t &d = a[(size_t)y * w + x];
		// Keeps the stronger value, so overlapping glyphs neither add up nor erase each other.
		if (v > d)
			d = v;
	}
	void fill_rect(int x0, int y0, int x1, int y1)
	{
		for (int y = y0; y < y1; y++)
			for (int x = x0; x < x1; x++)
				put(x, y, 255);
	}
};

/* Blits a glyph's bitmap with its top-left at (x, y). */
void blit(coverage &dst, FT_Glyph bitmap_glyph, int x, int y)
{
	FT_BitmapGlyph bg = (FT_BitmapGlyph)bitmap_glyph;
	const FT_Bitmap &bm = bg->bitmap;
	for (unsigned row = 0; row < bm.rows; row++) {
		// Rows are pitch bytes apart, which can differ from the width because of padding.
		const unsigned char *src = bm.buffer + (ptrdiff_t)row * bm.pitch;
		for (unsigned col = 0; col < bm.width; col++) {
			uint8_t v;
			// One bit per pixel, leftmost in the high bit: column 10 is bit 0x20 of byte 1.
			if (bm.pixel_mode == FT_PIXEL_MODE_MONO)
				v = (src[col >> 3] & (0x80 >> (col & 7))) ? 255 : 0;
			else
				v = src[col];
			if (v)
				dst.put(x + (int)col, y + (int)row, v);
		}
	}
}

/* A rendered copy of `outline`, optionally as its outer border only. */
FT_Glyph rasterize(FT_Glyph outline, FT_Stroker stroker, bool antialias)
{
	// Works on a copy because the same outline is used for both fill and border. The final
	// argument 1 in the calls below frees the previous form as the copy is converted.
	FT_Glyph copy = nullptr;
	if (FT_Glyph_Copy(outline, &copy) != 0)
		return nullptr;
	if (stroker && FT_Glyph_StrokeBorder(&copy, stroker, 0, 1) != 0) {
		FT_Done_Glyph(copy);
		return nullptr;
	}
	if (FT_Glyph_To_Bitmap(&copy, antialias ? FT_RENDER_MODE_NORMAL : FT_RENDER_MODE_MONO, nullptr, 1) != 0) {
		FT_Done_Glyph(copy);
		return nullptr;
	}
	return copy;
}

/* 0xAABBGGRR as floats 0..1. */
struct rgba {
	float r, g, b, a;
};
rgba unpack(uint32_t c)
{
	return rgba{(c & 0xFF) / 255.0f, ((c >> 8) & 0xFF) / 255.0f, ((c >> 16) & 0xFF) / 255.0f,
		    ((c >> 24) & 0xFF) / 255.0f};
}

/* Splits one paragraph into lines no wider than `limit` (26.6; 0: no
 * limit), breaking after spaces, or anywhere in a word with no space. */
std::vector<std::vector<glyph_item *>> wrap(std::vector<glyph_item> &para, FT_Pos limit)
{
	// With advances of 20 and a limit of 80, "ab cd" overflows at d: the space is dropped, c moves
	// down, and the lines become "ab" and "cd".
	std::vector<std::vector<glyph_item *>> lines(1);
	FT_Pos width = 0;
	size_t last_space = SIZE_MAX; /* index in the current line */
	for (glyph_item &g : para) {
		auto &line = lines.back();
		// An empty line accepts any glyph, so one wider than the limit cannot loop or vanish.
		// Spaces may overhang, since they draw nothing.
		if (limit > 0 && !line.empty() && width + g.advance > limit && g.cp != ' ') {
			std::vector<glyph_item *> rest;
			if (last_space != SIZE_MAX) {
				rest.assign(line.begin() + (std::ptrdiff_t)last_space + 1, line.end());
				line.resize(last_space); /* the space itself goes */
			}
			lines.push_back(rest);
			width = 0;
			for (glyph_item *r : lines.back())
				width += r->advance;
			last_space = SIZE_MAX;
		}
		// Fetched again because push_back() may have moved the lines and left the earlier
		// reference dangling.
		auto &cur = lines.back();
		if (g.cp == ' ')
			last_space = cur.size();
		cur.push_back(&g);
		width += g.advance;
	}
	return lines;
}

} // namespace

text_image render_text(const text_style &style, const std::u32string &text)
{
	text_image out;
	if (text.empty())
		return out;

	font_cache &cache = font_cache::get();
	std::lock_guard<std::mutex> guard(cache.lock());

	font_request req{style.face, style.style, (style.flags & FONT_BOLD) != 0, (style.flags & FONT_ITALIC) != 0};
	face_choice primary = cache.primary(req);
	if (!primary.face)
		return out;

	const int size = std::clamp(style.size, 1, 1024);
	const bool aa = style.antialiasing;
	FT_Int32 load_flags = FT_LOAD_NO_BITMAP | (aa ? FT_LOAD_TARGET_NORMAL : FT_LOAD_TARGET_MONO);
	// In 26.6 units: size 48 gives 128, or 2 pixels, while size 12 would give 32 and is raised to
	// 64, or 1 pixel.
	const FT_Pos embolden = primary.embolden ? std::max<FT_Pos>(64, (FT_Pos)size * 64 / 24) : 0;
	FT_Matrix shear{0x10000, primary.slant ? 0x3333 : 0, 0, 0x10000}; /* x += 0.2 y */

	// Cached faces are shared between requests and may still carry another text's size, so it is
	// set before use.
	auto set_size = [&](FT_Face f) { FT_Set_Pixel_Sizes(f, 0, (FT_UInt)size); };
	set_size(primary.face);
	const FT_Size_Metrics &m = primary.face->size->metrics;
	const int ascender = (int)((m.ascender + 63) >> 6);
	// FreeType's descender is negative below the baseline, hence the sign change; adding 63 rounds
	// up to whole pixels.
	const int descender = (int)((-m.descender + 63) >> 6);
	const int line_height = std::max((int)((m.height + 63) >> 6), ascender + descender);

	/* Glyphs per paragraph. */
	std::vector<std::vector<glyph_item>> paras(1);
	for (char32_t ch : text) {
		uint32_t cp = (uint32_t)ch;
		if (cp == '\r')
			continue;
		if (cp == '\n') {
			paras.emplace_back();
			continue;
		}
		int repeat = 1;
		if (cp == '\t') {
			cp = ' ';
			repeat = 4;
		} else if (cp < 0x20) {
			continue;
		}
		FT_Face face = primary.face;
		FT_UInt index = FT_Get_Char_Index(face, cp);
		// Index 0 means the face lacks the character. If no fallback has it either, the primary
		// face's missing-glyph shape is used.
		if (!index) {
			FT_Face other = cache.fallback(req, cp);
			if (other) {
				face = other;
				index = FT_Get_Char_Index(face, cp);
			}
		}
		if (face != primary.face)
			set_size(face);
		glyph_item g;
		g.cp = cp;
		g.face = face;
		g.index = index;
		if (FT_Load_Glyph(face, index, load_flags) == 0) {
			FT_GlyphSlot slot = face->glyph;
			if (slot->format == FT_GLYPH_FORMAT_OUTLINE) {
				// Applied in the slot before FT_Get_Glyph() copies it, so fill and border both
				// inherit the change. Fallback glyphs get the primary's treatment too.
				if (embolden)
					FT_Outline_EmboldenXY(&slot->outline, embolden, embolden);
				if (primary.slant)
					FT_Outline_Transform(&slot->outline, &shear);
			}
			g.advance = slot->advance.x + embolden;
			if (slot->format == FT_GLYPH_FORMAT_OUTLINE && slot->outline.n_points > 0)
				FT_Get_Glyph(slot, &g.outline);
		}
		if (face != primary.face)
			set_size(primary.face);
		// A tab becomes four spaces. Only the first may keep the outline, or the cleanup would
		// free it twice.
		for (int r = 0; r < repeat; r++) {
			glyph_item copy = g;
			if (r > 0)
				copy.outline = nullptr;
			paras.back().push_back(copy);
		}
	}

	const FT_Pos limit = (style.word_wrap && style.custom_width) ? (FT_Pos)style.custom_width * 64 : 0;
	std::vector<std::vector<glyph_item *>> lines;
	for (auto &p : paras) {
		// The lines hold pointers into paras, which must not grow or move from here on.
		auto wrapped = wrap(p, limit);
		lines.insert(lines.end(), wrapped.begin(), wrapped.end());
	}

	// Size 64 gives an outline of 3 pixels and a shadow offset of 4; small sizes get at least 1
	// and 2.
	const int outline_px = style.outline ? std::max(1, size / 20) : 0;
	const int shadow_px = style.drop_shadow ? std::max(2, size / 16) : 0;
	FT_Stroker stroker = nullptr;
	if (outline_px) {
		FT_Stroker_New(primary.face->glyph->library, &stroker);
		FT_Stroker_Set(stroker, (FT_Fixed)outline_px * 64, FT_STROKER_LINECAP_ROUND, FT_STROKER_LINEJOIN_ROUND,
			       0);
	}

	/* Places: pen positions per line; the extent covers pens and inks. */
	struct placed {
		FT_Glyph fill = nullptr, border = nullptr;
		int x = 0, y = 0; /* pen on the baseline */
	};
	std::vector<placed> glyphs;
	std::vector<int> line_widths;
	int min_x = 0, max_x = 0, min_y = 0, max_y = (int)lines.size() * line_height;
	for (size_t li = 0; li < lines.size(); li++) {
		FT_Pos pen = 0;
		int baseline = (int)li * line_height + ascender;
		FT_UInt prev = 0;
		FT_Face prev_face = nullptr;
		for (glyph_item *g : lines[li]) {
			// Kerning pairs exist only within one face, and index 0 at either side stands for a
			// missing glyph.
			if (prev_face == g->face && FT_HAS_KERNING(g->face) && prev && g->index) {
				FT_Vector k;
				if (g->face != primary.face)
					set_size(g->face);
				if (FT_Get_Kerning(g->face, prev, g->index, FT_KERNING_DEFAULT, &k) == 0)
					pen += k.x;
				if (g->face != primary.face)
					set_size(primary.face);
			}
			if (g->outline) {
				placed p;
				p.x = (int)((pen + 32) >> 6);
				p.y = baseline;
				p.fill = rasterize(g->outline, nullptr, aa);
				if (stroker)
					p.border = rasterize(g->outline, stroker, aa);
				for (FT_Glyph b : {p.fill, p.border}) {
					if (!b)
						continue;
					FT_BitmapGlyph bg = (FT_BitmapGlyph)b;
					// Bitmap tops are measured upwards from the baseline but image rows run
					// downwards, so top is subtracted from y.
					min_x = std::min(min_x, p.x + bg->left);
					max_x = std::max(max_x, p.x + bg->left + (int)bg->bitmap.width);
					min_y = std::min(min_y, p.y - bg->top);
					max_y = std::max(max_y, p.y - bg->top + (int)bg->bitmap.rows);
				}
				glyphs.push_back(p);
			}
			pen += g->advance;
			prev = g->index;
			prev_face = g->face;
		}
		int w = (int)((pen + 63) >> 6);
		line_widths.push_back(w);
		max_x = std::max(max_x, w);
	}
	if (stroker)
		FT_Stroker_Done(stroker);

	int width = max_x - min_x + 2 * outline_px + shadow_px;
	int height = max_y - min_y + 2 * outline_px + shadow_px;
	// A custom width fixes the image width whatever the text needs; ink beyond it is dropped by
	// the masks.
	if (style.custom_width)
		width = (int)std::min<uint32_t>(style.custom_width, 16384);
	width = std::min(width, 16384);
	height = std::min(height, 16384);
	// Shifts the extent into the image: with min_x of -3 and an outline of 2, ox is 5 and the
	// leftmost ink lands in column 2.
	const int ox = outline_px - min_x, oy = outline_px - min_y;

	if (width > 0 && height > 0) {
		coverage fill, border;
		fill.init(width, height);
		if (outline_px)
			border.init(width, height);
		for (const placed &p : glyphs) {
			if (p.fill) {
				FT_BitmapGlyph bg = (FT_BitmapGlyph)p.fill;
				blit(fill, p.fill, ox + p.x + bg->left, oy + p.y - bg->top);
			}
			if (p.border) {
				FT_BitmapGlyph bg = (FT_BitmapGlyph)p.border;
				blit(border, p.border, ox + p.x + bg->left, oy + p.y - bg->top);
			}
		}

		/* Underline and strikeout span each line's advance. */
		if (style.flags & (FONT_UNDERLINE | FONT_STRIKEOUT)) {
			FT_Face f = primary.face;
			// Underline metrics are in font units; y_scale turns them into 26.6 pixels, and adding
			// 32 rounds to the nearest.
			int thick = std::max(1, (int)((FT_MulFix(f->underline_thickness, m.y_scale) + 32) >> 6));
			int under = (int)((FT_MulFix(-f->underline_position, m.y_scale) + 32) >> 6);
			for (size_t li = 0; li < lines.size(); li++) {
				int baseline = oy + (int)li * line_height + ascender;
				int x0 = ox, x1 = ox + line_widths[li];
				if (style.flags & FONT_UNDERLINE) {
					int y0 = baseline + std::max(1, under) - thick / 2;
					fill.fill_rect(x0, y0, x1, y0 + thick);
					if (outline_px)
						border.fill_rect(x0 - outline_px, y0 - outline_px, x1 + outline_px,
								 y0 + thick + outline_px);
				}
				if (style.flags & FONT_STRIKEOUT) {
					int y0 = baseline - ascender * 3 / 10 - thick / 2;
					fill.fill_rect(x0, y0, x1, y0 + thick);
					if (outline_px)
						border.fill_rect(x0 - outline_px, y0 - outline_px, x1 + outline_px,
								 y0 + thick + outline_px);
				}
			}
		}

		rgba c1 = unpack(style.color1), c2 = unpack(style.color2);
		out.width = (uint32_t)width;
		out.height = (uint32_t)height;
		out.pixels.assign((size_t)width * height, 0);
		for (int y = 0; y < height; y++) {
			// Runs from color1 at the top row to color2 at the bottom; a single row avoids the
			// division by zero and uses color1.
			float t = height > 1 ? (float)y / (float)(height - 1) : 0.0f;
			rgba c{c1.r + (c2.r - c1.r) * t, c1.g + (c2.g - c1.g) * t, c1.b + (c2.b - c1.b) * t,
			       c1.a + (c2.a - c1.a) * t};
			for (int x = 0; x < width; x++) {
				/* Premultiplied "over", bottom layer first. */
				float r = 0, g = 0, b = 0, a = 0;
				if (shadow_px) {
					// The shadow at a pixel is the text found up and left of it, black at 60
					// percent opacity.
					int sx = x - shadow_px, sy = y - shadow_px;
					uint8_t s = std::max(fill.at(sx, sy), outline_px ? border.at(sx, sy) : (uint8_t)0);
					a = 0.6f * s / 255.0f;
				}
				if (outline_px) {
					float k = border.at(x, y) / 255.0f; /* black */
					r *= 1 - k;
					g *= 1 - k;
					b *= 1 - k;
					a = k + a * (1 - k);
				}
				// Half-covered opaque white over a full shadow: k is 0.5, so red is 0.5 and alpha
				// 0.5 + 0.6 * 0.5 = 0.8.
				float k = fill.a[(size_t)y * width + x] / 255.0f * c.a;
				r = c.r * k + r * (1 - k);
				g = c.g * k + g * (1 - k);
				b = c.b * k + b * (1 - k);
				a = k + a * (1 - k);
				if (a <= 0)
					continue;
				// Divides the premultiplied colour by alpha again, as the output is straight alpha
				// in 0xAARRGGBB order: 0.5 / 0.8 gives 159. Zero alpha was skipped above.
				auto byte = [a](float v) { return (uint32_t)std::lround(std::clamp(v / a, 0.0f, 1.0f) * 255.0f); };
				uint32_t A = (uint32_t)std::lround(std::clamp(a, 0.0f, 1.0f) * 255.0f);
				out.pixels[(size_t)y * width + x] = A << 24 | byte(r) << 16 | byte(g) << 8 | byte(b);
			}
		}
	}

	for (placed &p : glyphs) {
		if (p.fill)
			FT_Done_Glyph(p.fill);
		if (p.border)
			FT_Done_Glyph(p.border);
	}
	// Released after wrapping and placing, because the lines refer to these items without owning
	// them.
	for (auto &para : paras)
		for (glyph_item &g : para)
			if (g.outline)
				FT_Done_Glyph(g.outline);
	return out;
}

} // namespace text_ft2
