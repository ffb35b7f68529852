/* "text_ft2_source": faces by name through fontconfig, the style flags,
 * the outline, Chinese through fallback faces, and text from a file. The
 * source is drawn 1:1 into a render target and read back. */
#include "engine-fixture.hpp"

#include <ziz-source.h>
#include <graphics/graphics.h>
#include <ziz-fixtures/util.hpp>

#include <fstream>
#include <string>
#include <vector>

namespace {

// Checks the picture that "text_ft2_source" draws for given settings. make_text() builds a private
// source from settings, draw() renders it into a target of the source's own size and copies the
// pixels into a picture, and draw_text() chains the two and releases the source. The tests then
// compare pictures, either whole with == or by counting pixels by coverage and colour. Most
// expectations are relative (styled against plain, file against direct text) or loose lower
// bounds, so they don't pin exact glyph shapes.
struct picture {
	uint32_t cx = 0, cy = 0;
	std::vector<uint32_t> px; /* premultiplied 0xAARRGGBB */

	bool operator==(const picture &o) const { return cx == o.cx && cy == o.cy && px == o.px; }
	/* Pixels with some coverage. */
	size_t ink() const
	{
		size_t n = 0;
		for (uint32_t p : px)
			n += (p >> 24) > 64;
		return n;
	}
	/* Opaque pixels that are dark: the outline's. */
	size_t dark() const
	{
		// White text has no dark pixels even at its soft edges: premultiplied white at alpha 128
		// is about 128 in each channel, so it fails both the alpha and the colour limits.
		size_t n = 0;
		for (uint32_t p : px) {
			uint32_t a = p >> 24, r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
			n += a > 200 && r < 60 && g < 60 && b < 60;
		}
		return n;
	}
	/* Opaque pixels close to the fill colour (white). */
	size_t light() const
	{
		size_t n = 0;
		for (uint32_t p : px)
			n += (p >> 24) > 200 && ((p >> 16) & 0xFF) > 200 && ((p >> 8) & 0xFF) > 200 && (p & 0xFF) > 200;
		return n;
	}
	/* Ink in the bottom quarter of the picture. */
	size_t ink_below(uint32_t row) const
	{
		// `row` counts from the top and is the caller's choice; a row at or past cy gives 0.
		size_t n = 0;
		for (uint32_t y = row; y < cy; y++)
			for (uint32_t x = 0; x < cx; x++)
				n += (px[(size_t)y * cx + x] >> 24) > 64;
		return n;
	}
};

// Members left out of a braced list keep these defaults, so {"Helvetica", 1, 60} asks for no
// outline.
struct text_case {
	const char *face = "Helvetica";
	int flags = 0;
	int size = 60;
	bool outline = false;
};

class TextSourceTest : public EngineTest {
protected:
	// The caller owns the returned source and has to release it.
	static ziz_source_t *make_text(const std::string &text, const text_case &c = {})
	{
		ziz_data_t *s = ziz_data_create();
		ziz_data_t *font = ziz_data_create();
		ziz_data_set_string(font, "face", c.face);
		ziz_data_set_int(font, "flags", c.flags);
		ziz_data_set_int(font, "size", c.size);
		ziz_data_set_obj(s, "font", font);
		ziz_data_release(font);
		ziz_data_set_string(s, "text", text.c_str());
		ziz_data_set_bool(s, "outline", c.outline);
		ziz_source_t *src = ziz_source_create_private("text_ft2_source", text.c_str(), s);
		ziz_data_release(s);
		return src;
	}

	static picture draw(ziz_source_t *src)
	{
		picture p;
		p.cx = ziz_source_get_width(src);
		p.cy = ziz_source_get_height(src);
		// An empty source gives a picture without pixels, so its counts are 0; the missing-file
		// case relies on this.
		if (!p.cx || !p.cy)
			return p;
		gs_render_target_t *rt = gs_render_target_create(p.cx, p.cy);
		ziz_enter_graphics();
		gs_push_render_target(rt);
		ziz_source_video_render(src);
		gs_pop_render_target();
		ziz_leave_graphics();
		uint32_t linesize = 0;
		const uint8_t *data = gs_render_target_get_data(rt, &linesize);
		// Rows are copied one at a time because linesize may exceed cx * 4; padding must not get
		// into px, which == compares.
		p.px.resize((size_t)p.cx * p.cy);
		for (uint32_t y = 0; y < p.cy; y++)
			memcpy(&p.px[(size_t)y * p.cx], data + (size_t)y * linesize, (size_t)p.cx * 4);
		gs_render_target_destroy(rt);
		return p;
	}

	static picture draw_text(const std::string &text, const text_case &c = {})
	{
		ziz_source_t *src = make_text(text, c);
		EXPECT_NE(src, nullptr) << text;
		// EXPECT_NE doesn't end the test, so a failed create goes on as an empty picture.
		picture p = src ? draw(src) : picture();
		ziz_source_release(src);
		return p;
	}
};

TEST_F(TextSourceTest, LabelInHelveticaBoldHasSizeAndGlyphPixels)
{
	/* As the multiview and the transition preview make their labels. */
	picture label = draw_text(" A ", {"Helvetica", 1, 60});
	ASSERT_GT(label.cx, 0u);
	ASSERT_GT(label.cy, 0u);
	EXPECT_GE(label.cy, 55u) << "a 60 px face";
	EXPECT_GT(label.light(), 200u) << "white glyph pixels";
	EXPECT_EQ(label.dark(), 0u) << "no outline asked";

	picture outlined = draw_text(" A ", {"Helvetica", 1, 60, true});
	EXPECT_GT(outlined.dark(), 100u) << "the outline's dark border";
	EXPECT_GT(outlined.light(), 100u) << "the fill inside it";
}

TEST_F(TextSourceTest, StyleFlagsChangeTheDrawing)
{
	const std::string text = "Hxg";
	picture plain = draw_text(text, {"Helvetica", 0, 48});
	// Without ink in the reference, the comparisons below would prove little.
	ASSERT_GT(plain.ink(), 0u);
	struct flag_case {
		// A single bit per case, so each style is drawn alone.
		int flags;
		const char *what;
	} cases[] = {{1, "bold"}, {2, "italic"}, {4, "underline"}, {8, "strikeout"}};
	for (const flag_case &c : cases) {
		picture styled = draw_text(text, {"Helvetica", c.flags, 48});
		EXPECT_FALSE(styled == plain) << c.what;
		// Italic only slants the glyphs, which need not cover more pixels, so it just has to
		// differ.
		if (c.flags != 2)
			EXPECT_GT(styled.ink(), plain.ink()) << c.what << " adds ink";
	}
	/* The underline sits under the baseline, where only the g's tail is. */
	picture under = draw_text(text, {"Helvetica", 4, 48});
	// Each start row comes from that picture's own height, as the underline may change it: a
	// height of 60 counts from row 45.
	EXPECT_GT(under.ink_below(under.cy * 3 / 4), plain.ink_below(plain.cy * 3 / 4));
}

TEST_F(TextSourceTest, ChineseDrawsRealGlyphsThroughAFallbackFace)
{
	/* The region-share notice, in a face that has no Chinese glyphs. */
	const std::u32string chars = U"正在区域分享";
	picture missing = draw_text("\u0378", {"Helvetica", 1, 60}); /* an unassigned code point */
	std::vector<picture> glyphs;
	for (char32_t c : chars) {
		std::string utf8;
		// Three-byte UTF-8, right for U+0800 to U+FFFF, where these characters lie: U+6B63 becomes
		// E6 AD A3.
		utf8 += (char)(0xE0 | (c >> 12));
		utf8 += (char)(0x80 | ((c >> 6) & 0x3F));
		utf8 += (char)(0x80 | (c & 0x3F));
		picture p = draw_text(utf8, {"Helvetica", 1, 60});
		EXPECT_GT(p.ink(), 200u) << "glyph " << glyphs.size() << " has ink";
		EXPECT_FALSE(p == missing) << "glyph " << glyphs.size() << " is the missing-glyph box";
		glyphs.push_back(p);
	}
	// Also catches a fallback that draws one same box for different characters, even if it isn't
	// the box in `missing`.
	for (size_t i = 0; i < glyphs.size(); i++)
		for (size_t j = i + 1; j < glyphs.size(); j++)
			EXPECT_FALSE(glyphs[i] == glyphs[j]) << "glyphs " << i << " and " << j << " are the same";

	picture line = draw_text("正在区域分享", {"Helvetica", 1, 60});
	EXPECT_GE(line.cx, 6u * 50u) << "six full-width glyphs side by side";
}

TEST_F(TextSourceTest, FromFileShowsTheFilesText)
{
	ziz::fixtures::TempDir dir;
	std::string path = dir.file("notice.txt");
	// The temporary stream closes at the end of the statement, so the text is on disk before a
	// source reads it. The final newline must not alter the picture, since the direct text has
	// none.
	std::ofstream(path) << "正在区域分享 A\n";
	/* The same text as UTF-16 with a byte-order mark. */
	std::string utf16_path = dir.file("notice-utf16.txt");
	{
		std::ofstream out(utf16_path, std::ios::binary);
		const char16_t text[] = u"\uFEFF正在区域分享 A";
		// Leaves out the terminating zero: ten units of two bytes less one make 18 bytes.
		out.write(reinterpret_cast<const char *>(text), sizeof(text) - sizeof(char16_t));
	}

	struct file_case {
		const char *what;
		std::string file;
		bool expect_text;
	} cases[] = {
		{"a UTF-8 file", path, true},
		{"a UTF-16 file", utf16_path, true},
		{"a missing file", dir.file("none.txt"), false},
	};
	// Has to match the face and size set in the loop, where flags and outline are left at the
	// source's defaults.
	picture direct = draw_text("正在区域分享 A", {"Helvetica", 0, 40});
	ASSERT_GT(direct.ink(), 0u);
	for (const file_case &c : cases) {
		ziz_data_t *s = ziz_data_create();
		ziz_data_t *font = ziz_data_create();
		ziz_data_set_string(font, "face", "Helvetica");
		ziz_data_set_int(font, "size", 40);
		ziz_data_set_obj(s, "font", font);
		ziz_data_release(font);
		// Differs from the file's text, so a source that drew this instead would fail the
		// comparison.
		ziz_data_set_string(s, "text", "ignored while reading from the file");
		ziz_data_set_bool(s, "from_file", true);
		ziz_data_set_string(s, "text_file", c.file.c_str());
		ziz_source_t *src = ziz_source_create_private("text_ft2_source", "file", s);
		ziz_data_release(s);
		ASSERT_NE(src, nullptr);
		picture p = draw(src);
		if (c.expect_text)
			EXPECT_TRUE(p == direct) << c.what << ": " << p.cx << "x" << p.cy << " against " << direct.cx << "x"
						 << direct.cy;
		else
			EXPECT_EQ(p.cx * p.cy, 0u) << c.what;
		ziz_source_release(src);
	}
}

TEST_F(TextSourceTest, WordWrapBreaksLinesAtTheCustomWidth)
{
	// The two sources differ only in "word_wrap"; the caller releases them.
	auto make = [](bool wrap) {
		ziz_data_t *s = ziz_data_create();
		ziz_data_t *font = ziz_data_create();
		ziz_data_set_string(font, "face", "Helvetica");
		ziz_data_set_int(font, "size", 30);
		ziz_data_set_obj(s, "font", font);
		ziz_data_release(font);
		ziz_data_set_string(s, "text", "one two three four five six");
		ziz_data_set_int(s, "custom_width", 120);
		ziz_data_set_bool(s, "word_wrap", wrap);
		ziz_source_t *src = ziz_source_create_private("text_ft2_source", "wrap", s);
		ziz_data_release(s);
		return src;
	};
	ziz_source_t *plain = make(false), *wrapped = make(true);
	ASSERT_TRUE(plain && wrapped);
	EXPECT_EQ(ziz_source_get_width(plain), 120u) << "the custom width, text cut";
	EXPECT_EQ(ziz_source_get_width(wrapped), 120u);
	// The unwrapped source serves as the height of one line, which keeps font metrics out of the
	// test.
	EXPECT_GE(ziz_source_get_height(wrapped), 3 * ziz_source_get_height(plain)) << "three lines or more";
	picture p = draw(wrapped);
	// Height alone could be blank space; ink in the lower half shows that the wrapped words are
	// drawn there.
	EXPECT_GT(p.ink_below(p.cy / 2), 100u) << "text on the lower lines";
	ziz_source_release(plain);
	ziz_source_release(wrapped);
}

} // namespace
