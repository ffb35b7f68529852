#pragma once
/* Lays out and draws a text into a picture: lines, word wrap, glyphs from
 * the asked face or a fallback face, synthetic bold and italic, underline
 * and strikeout, a dark outline, a drop shadow and a top-to-bottom colour
 * gradient. Any thread; takes the font cache's lock while it draws. */
#include <cstdint>
#include <string>
#include <vector>

namespace text_ft2 {

enum font_flags : uint32_t {
	FONT_BOLD = 1,
	FONT_ITALIC = 2,
	FONT_UNDERLINE = 4,
	FONT_STRIKEOUT = 8,
};

struct text_style {
	std::string face = "Sans Serif";
	std::string style;
	uint32_t flags = 0;
	int size = 32; /* pixels per em */
	uint32_t color1 = 0xFFFFFFFF; /* 0xAABBGGRR, top */
	uint32_t color2 = 0xFFFFFFFF; /* bottom */
	bool outline = false;
	bool drop_shadow = false;
	bool antialiasing = true;
	bool word_wrap = false;
	uint32_t custom_width = 0; /* 0: as wide as the text */
};

struct text_image {
	uint32_t width = 0, height = 0;
	std::vector<uint32_t> pixels; /* straight-alpha BGRA (0xAARRGGBB words) */
};

/* UTF-8 to code points; malformed bytes become U+FFFD. */
std::u32string decode_utf8(const std::string &text);

/* Draws `text`; an empty text (or no usable face) gives a 0 × 0 image. */
text_image render_text(const text_style &style, const std::u32string &text);

} // namespace text_ft2
