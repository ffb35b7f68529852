/* gs_* drawing into a render target: the pixels each primitive covers
 * through the matrix, projection and viewport. */
#include <gtest/gtest.h>

#include <ziz-display.h>
#include <graphics/graphics.h>

#include <math.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace {

// Read as a 32-bit integer on a little-endian machine, 0xAARRGGBB lies in memory as B, G, R, A, so
// the same constants serve as GS_BGRA texture data and as expected target pixels.
constexpr uint32_t kRed = 0xFFFF0000;   /* 0xAARRGGBB as the target stores it */
constexpr uint32_t kGreen = 0xFF00FF00;
constexpr uint32_t kBlue = 0xFF0000FF;
constexpr uint32_t kClear = 0x00000000;

// Steps by the target's own linesize rather than width * 4, since rows may be padded. Nothing
// checks x and y, so a probe must lie inside the target.
uint32_t pixel(gs_render_target_t *rt, int x, int y)
{
	uint32_t linesize = 0;
	const uint8_t *data = gs_render_target_get_data(rt, &linesize);
	return *reinterpret_cast<const uint32_t *>(data + (size_t)y * linesize + (size_t)x * 4);
}

/* A texture of w x h: the left half red, the right half blue. */
gs_texture_t *halves_texture(uint32_t w, uint32_t h)
{
	// Rows are packed tightly, w * 4 bytes each. The split uses integer division: for w = 40,
	// columns 0 to 19 are red and 20 to 39 blue.
	std::vector<uint32_t> px(w * h);
	for (uint32_t y = 0; y < h; y++)
		for (uint32_t x = 0; x < w; x++)
			px[y * w + x] = x < w / 2 ? kRed : kBlue;
	const uint8_t *planes[1] = {reinterpret_cast<const uint8_t *>(px.data())};
	return gs_texture_create(w, h, GS_BGRA, 1, planes, 0);
}

// The colour goes into a parameter of the shared base effect, so a case sets it before it starts
// the pass that draws with it.
void solid_color(uint32_t argb)
{
	gs_effect_t *solid = ziz_get_base_effect(ZIZ_EFFECT_SOLID);
	gs_effect_set_color(gs_effect_get_param_by_name(solid, "color"), argb);
}

// Five points walking round the unit square and back to the start. As a triangle strip, points
// 0-1-2 fill the half where y >= x and points 2-3-4 the half where y <= x; the middle triangle
// overlaps both, which does not show with an opaque colour. The caller destroys the buffer.
gs_vertbuffer_t *unit_box()
{
	gs_render_start(true);
	gs_vertex2f(0.0f, 0.0f);
	gs_vertex2f(0.0f, 1.0f);
	gs_vertex2f(1.0f, 1.0f);
	gs_vertex2f(1.0f, 0.0f);
	gs_vertex2f(0.0f, 0.0f);
	return gs_render_save();
}

// The comparison is exact in all four channels, so probes on turned or scaled shapes keep a little
// away from edges where rounding could decide.
struct Probe {
	int x, y;
	uint32_t expected;
};

// One drawing and the pixels it must leave. The callback runs inside the graphics context with a
// cleared 200x200 target bound. The name becomes part of the test's name, so it must be unique and
// hold only letters, digits and underscores.
struct DrawCase {
	std::string name;
	std::function<void(gs_texture_t *tex, gs_vertbuffer_t *box)> draw;
	std::vector<Probe> probes;
};

/* Names the case in test listings instead of dumping its bytes. */
void PrintTo(const DrawCase &c, std::ostream *os)
{
	*os << c.name;
}

class GsDraw : public ::testing::TestWithParam<DrawCase> {};

TEST_P(GsDraw, CoversExpectedPixels)
{
	const DrawCase &c = GetParam();
	gs_render_target_t *rt = gs_render_target_create(200, 200);
	// Both assertions come before ziz_enter_graphics: a failed ASSERT returns at once, and further
	// down it would leave the graphics context entered.
	ASSERT_NE(rt, nullptr);
	gs_texture_t *tex = halves_texture(40, 20);
	ASSERT_NE(tex, nullptr);

	ziz_enter_graphics();
	gs_vertbuffer_t *box = unit_box();
	gs_set_render_target(rt);
	struct vec4 clear;
	vec4_zero(&clear);
	gs_clear(GS_CLEAR_COLOR, &clear, 0.0f, 0);
	c.draw(tex, box);
	// A case may leave the box loaded, so it is unloaded before it is destroyed.
	gs_load_vertexbuffer(nullptr);
	gs_set_render_target(nullptr);
	gs_vertexbuffer_destroy(box);
	ziz_leave_graphics();

	// Pixels are read only after the target is unbound and the graphics context left, when the
	// drawing must have reached the target's memory.
	for (const Probe &p : c.probes)
		EXPECT_EQ(pixel(rt, p.x, p.y), p.expected) << c.name << " at (" << p.x << ", " << p.y << ")";
	gs_texture_destroy(tex);
	gs_render_target_destroy(rt);
}

// The lambdas capture nothing and get the texture and box as arguments, because this table is
// built during static initialisation, before a test has created either.
const DrawCase kCases[] = {
	{"sprite_translated",
	 [](gs_texture_t *tex, gs_vertbuffer_t *) {
		 // The 40x20 sprite lands on x 10 to 49 and y 20 to 39, with the colours meeting at x =
		 // 30. The probes sit on both sides of these edges.
		 gs_matrix_translate3f(10.0f, 20.0f, 0.0f);
		 gs_draw_sprite(tex, 0, 0, 0);
	 },
	 {{10, 20, kRed}, {29, 39, kRed}, {30, 20, kBlue}, {49, 39, kBlue}, {50, 20, kClear}, {9, 20, kClear},
	  {10, 40, kClear}, {10, 19, kClear}}},
	{"sprite_scaled_by_size_and_matrix",
	 [](gs_texture_t *tex, gs_vertbuffer_t *) {
		 /* 40x20 drawn at 80x20, then the matrix doubles y: 80x40. */
		 gs_matrix_translate3f(5.0f, 5.0f, 0.0f);
		 // The later call acts on the sprite first, so the offset stays 5 and is not doubled. The
		 // result covers x 5 to 84 and y 5 to 44, and blue starts at x = 45.
		 gs_matrix_scale3f(1.0f, 2.0f, 1.0f);
		 gs_draw_sprite(tex, 0, 80, 20);
	 },
	 {{6, 6, kRed}, {43, 43, kRed}, {46, 6, kBlue}, {84, 44, kBlue}, {86, 20, kClear}, {40, 46, kClear}}},
	{"sprite_rotated_quarter_turn",
	 [](gs_texture_t *tex, gs_vertbuffer_t *) {
		 /* (x, y) -> (100 - y, 50 + x): the red half ends up on top. */
		 gs_matrix_translate3f(100.0f, 50.0f, 0.0f);
		 gs_matrix_rotaa4f(0.0f, 0.0f, 1.0f, (float)(M_PI / 2.0));
		 gs_draw_sprite(tex, 0, 0, 0);
	 },
	 {{82, 52, kRed}, {97, 67, kRed}, {82, 72, kBlue}, {97, 87, kBlue}, {90, 92, kClear}, {102, 60, kClear},
	  {78, 60, kClear}}},
	{"sprite_flipped",
	 [](gs_texture_t *tex, gs_vertbuffer_t *) { gs_draw_sprite(tex, GS_FLIP_U, 0, 0); },
	 {{1, 1, kBlue}, {38, 18, kRed}}},
	{"sprite_subregion",
	 [](gs_texture_t *tex, gs_vertbuffer_t *) { gs_draw_sprite_subregion(tex, 0, 15, 0, 10, 20); },
	 {{1, 1, kRed}, {8, 1, kBlue}, {10, 1, kClear}}},
	{"viewport_and_ortho_scale_and_clip",
	 [](gs_texture_t *tex, gs_vertbuffer_t *) {
		 /* Canvas 0..80 x 0..40 onto a 40x20 viewport at (100, 100). */
		 gs_set_viewport(100, 100, 40, 20);
		 // 80 units across 40 pixels make each unit half a pixel. Scaled by 3, the sprite is
		 // 120x60 units or 60x30 pixels, of which the viewport keeps 40x20. The colours meet at 60
		 // units, which is pixel 100 + 30 = 130.
		 gs_ortho(0.0f, 80.0f, 0.0f, 40.0f, -100.0f, 100.0f);
		 gs_matrix_scale3f(3.0f, 3.0f, 1.0f); /* reaches past the viewport */
		 gs_draw_sprite(tex, 0, 0, 0);
	 },
	 {{100, 100, kRed}, {127, 119, kRed}, {131, 100, kBlue}, {139, 119, kBlue}, {140, 100, kClear},
	  {100, 120, kClear}, {99, 100, kClear}}},
	{"solid_sprite",
	 [](gs_texture_t *, gs_vertbuffer_t *) {
		 solid_color(kGreen);
		 gs_matrix_translate3f(50.0f, 60.0f, 0.0f);
		 // Without a texture the sprite takes its size from the arguments, 30x10. Here
		 // gs_effect_loop drives the passes; solid_tristrip begins and ends them by hand.
		 while (gs_effect_loop(ziz_get_base_effect(ZIZ_EFFECT_SOLID), "Solid"))
			 gs_draw_sprite(nullptr, 0, 30, 10);
	 },
	 {{50, 60, kGreen}, {79, 69, kGreen}, {80, 60, kClear}, {50, 70, kClear}}},
	{"solid_tristrip",
	 [](gs_texture_t *, gs_vertbuffer_t *box) {
		 solid_color(kRed);
		 gs_technique_t *tech = gs_effect_get_technique(ziz_get_base_effect(ZIZ_EFFECT_SOLID), "Solid");
		 gs_technique_begin(tech);
		 gs_technique_begin_pass(tech, 0);
		 // Push and identity make the box's place depend on the next two calls alone, and the pop
		 // puts the earlier matrix back.
		 gs_matrix_push();
		 gs_matrix_identity();
		 gs_matrix_translate3f(20.0f, 30.0f, 0.0f);
		 gs_matrix_scale3f(40.0f, 50.0f, 1.0f);
		 gs_load_vertexbuffer(box);
		 // A count of 0 draws the whole loaded buffer. The probes at (30, 42), (40, 55) and (45,
		 // 61) follow the box's diagonal, where a gap between its triangles would show.
		 gs_draw(GS_TRISTRIP, 0, 0);
		 gs_matrix_pop();
		 gs_technique_end_pass(tech);
		 gs_technique_end(tech);
	 },
	 {{20, 30, kRed}, {59, 30, kRed}, {20, 79, kRed}, {59, 79, kRed}, {40, 55, kRed}, {30, 42, kRed}, {45, 61, kRed}, {60, 50, kClear},
	  {40, 80, kClear}, {19, 50, kClear}}},
	{"rotated_tristrip",
	 [](gs_texture_t *, gs_vertbuffer_t *box) {
		 solid_color(kBlue);
		 gs_matrix_translate3f(100.0f, 100.0f, 0.0f);
		 // The turn must stand between the move and the scale: the unit box grows to 40x40, turns
		 // about its own corner, and that corner then goes to (100, 100). Row 128 is close to the
		 // widest part, about x 71.7 to 128.3.
		 gs_matrix_rotaa4f(0.0f, 0.0f, 1.0f, (float)(M_PI / 4.0));
		 gs_matrix_scale3f(40.0f, 40.0f, 1.0f);
		 gs_load_vertexbuffer(box);
		 while (gs_effect_loop(ziz_get_base_effect(ZIZ_EFFECT_SOLID), "Solid"))
			 gs_draw(GS_TRISTRIP, 0, 0);
	 },
	 /* A diamond: top (100, 100), bottom (100, 156.6), half width 28.3. */
	 {{100, 128, kBlue}, {80, 128, kBlue}, {119, 128, kBlue}, {130, 128, kClear}, {100, 96, kClear},
	  {100, 160, kClear}, {80, 105, kClear}}},
	{"linestrip_one_pixel",
	 [](gs_texture_t *, gs_vertbuffer_t *) {
		 solid_color(kGreen);
		 gs_render_start(true);
		 // Half coordinates are pixel centres, so the line covers exactly row 150 and then column
		 // 60, and the neighbouring rows and columns must stay clear.
		 gs_vertex2f(10.5f, 150.5f);
		 gs_vertex2f(60.5f, 150.5f);
		 gs_vertex2f(60.5f, 180.5f);
		 gs_vertbuffer_t *vb = gs_render_save();
		 gs_load_vertexbuffer(vb);
		 while (gs_effect_loop(ziz_get_base_effect(ZIZ_EFFECT_SOLID), "Solid"))
			 gs_draw(GS_LINESTRIP, 0, 0);
		 // This buffer belongs to the case, so it is unloaded here; the test body unloads only
		 // after the callback has returned, when the buffer is already gone.
		 gs_load_vertexbuffer(nullptr);
		 gs_vertexbuffer_destroy(vb);
	 },
	 {{10, 150, kGreen}, {35, 150, kGreen}, {60, 150, kGreen}, {60, 165, kGreen}, {60, 180, kGreen},
	  {35, 149, kClear}, {35, 151, kClear}, {59, 165, kClear}, {61, 165, kClear}, {60, 181, kClear}}},
	{"repeat_effect_tiles",
	 [](gs_texture_t *tex, gs_vertbuffer_t *) {
		 /* Four tiles across 160 pixels: each 40 wide, red then blue. */
		 gs_effect_t *repeat = ziz_get_base_effect(ZIZ_EFFECT_REPEAT);
		 struct vec2 scale;
		 // Texture coordinates run to 4 across the 160 pixels and to 1 down the 20 rows, so the
		 // pattern repeats sideways only.
		 vec2_set(&scale, 4.0f, 1.0f);
		 gs_effect_set_vec2(gs_effect_get_param_by_name(repeat, "scale"), &scale);
		 gs_effect_set_texture(gs_effect_get_param_by_name(repeat, "image"), tex);
		 while (gs_effect_loop(repeat, "Draw"))
			 gs_draw_sprite(nullptr, 0, 160, 20);
		 // The effect is shared and the test destroys the texture after the case, so the parameter
		 // must not go on pointing at it.
		 gs_effect_set_texture(gs_effect_get_param_by_name(repeat, "image"), nullptr);
	 },
	 {{5, 10, kRed}, {25, 10, kBlue}, {45, 10, kRed}, {65, 10, kBlue}, {125, 10, kRed}, {155, 10, kBlue},
	  {165, 10, kClear}, {5, 25, kClear}}},
	{"copy_with_opacity_replaces",
	 [](gs_texture_t *tex, gs_vertbuffer_t *) {
		 gs_draw_sprite(tex, 0, 0, 0);
		 gs_blend_state_push();
		 gs_set_blend_op(GS_BLEND_COPY);
		 gs_set_opacity(0.5f);
		 gs_draw_sprite(tex, GS_FLIP_U, 0, 0);
		 gs_blend_state_pop();
		 // Shows that the pop restored both the blend op and the opacity: with the copy at 0.5
		 // still in force, (1, 1) would read 0x80800000 instead of opaque red.
		 gs_draw_sprite(tex, 0, 0, 0); /* over again, blend popped */
	 },
	 {{1, 1, kRed}, {38, 1, kBlue}}},
	{"copy_with_opacity_halves",
	 [](gs_texture_t *tex, gs_vertbuffer_t *) {
		 gs_draw_sprite(tex, 0, 0, 0);
		 gs_set_blend_op(GS_BLEND_COPY);
		 // 255 * 0.5 = 127.5 rounds to 0x80, in alpha as well as in the colour. Copy discards what
		 // lies below, so no red is left under the flipped blue half.
		 gs_set_opacity(0.5f);
		 gs_draw_sprite(tex, GS_FLIP_U, 0, 0);
	 },
	 /* Premultiplied half blue where red was. */
	 {{1, 1, 0x80000080}, {38, 1, 0x80800000}}},
};

INSTANTIATE_TEST_SUITE_P(Primitives, GsDraw, ::testing::ValuesIn(kCases),
			 [](const ::testing::TestParamInfo<DrawCase> &info) { return info.param.name; });

/* A clear that a draw replaces entirely is never seen, one that it does not
 * shows around it; textures over someone else's pixels (a capture's memory
 * with junk in the fourth byte, a view into a bigger texture) draw what
 * those pixels hold now. */
TEST(GsPictures, ClearsViewsAndWrappedPixels)
{
	const uint32_t kGrey = 0xFF404040;
	/* 40 x 20, BGRX with 0x00 where alpha would be; the right half blue. */
	std::vector<uint32_t> shared(40 * 20);
	// i % 40 is the column. The fourth byte is 0, so a draw that took it for alpha would show
	// nothing; the cases expect 0xFF there.
	for (uint32_t i = 0; i < shared.size(); i++)
		shared[i] = (i % 40) < 20 ? 0x00FF0000 : 0x000000FF;
	gs_texture_t *parent = halves_texture(40, 20);
	// The texture reads the vector's memory, 160 bytes (40 * 4) a row, so the vector must outlive
	// it and must not reallocate.
	gs_texture_t *wrapped = gs_texture_create_wrapped(40, 20, reinterpret_cast<uint8_t *>(shared.data()), 160);
	gs_texture_t *view = gs_texture_create_view(parent, 20, 0, 20, 20); /* the blue half */
	ASSERT_TRUE(parent && wrapped && view);
	// 30 + 20 = 50 is beyond the parent's width of 40, and the view is refused, not cut to fit.
	EXPECT_EQ(gs_texture_create_view(parent, 30, 0, 20, 20), nullptr) << "a view past the parent's edge";

	const struct {
		const char *what;
		uint32_t cx, cy;
		std::function<void()> draw;
		std::vector<Probe> probes;
	} cases[] = {
		{"nothing drawn: the clear", 40, 20, [] {}, {{0, 0, kGrey}, {39, 19, kGrey}}},
		{"an opaque picture over all of it", 40, 20, [&] { gs_draw_sprite(wrapped, 0, 0, 0); },
		 {{0, 0, kRed}, {39, 19, kBlue}}},
		{"part of it covered", 60, 20, [&] { gs_draw_sprite(wrapped, 0, 0, 0); },
		 {{0, 0, kRed}, {39, 0, kBlue}, {40, 0, kGrey}, {59, 19, kGrey}}},
		{"junk alpha is opaque when turned", 80, 80,
		 [&] {
			 // The centre of pixel (40, 14) is (0.5, 4.5) from the corner, which turns back to
			 // about (3.5, 2.8) in the picture: red. Pixel (0, 79) turns back to a row near 77,
			 // far below the 20 rows, so it keeps the clear.
			 gs_matrix_translate3f(40.0f, 10.0f, 0.0f);
			 gs_matrix_rotaa4f(0.0f, 0.0f, 1.0f, (float)(M_PI / 4.0));
			 gs_draw_sprite(wrapped, 0, 0, 0);
		 },
		 {{40, 14, kRed}, {0, 79, kGrey}}},
		{"a view draws its region", 40, 20, [&] { gs_draw_sprite(view, 0, 0, 0); },
		 {{0, 0, kBlue}, {19, 19, kBlue}, {20, 0, kGrey}}},
	};
	for (const auto &c : cases) {
		gs_render_target_t *rt = gs_render_target_create(c.cx, c.cy);
		ziz_enter_graphics();
		gs_set_render_target(rt);
		struct vec4 grey;
		vec4_set(&grey, 0x40 / 255.0f, 0x40 / 255.0f, 0x40 / 255.0f, 1.0f);
		gs_clear(GS_CLEAR_COLOR, &grey, 0.0f, 0);
		// The first case draws nothing here, so the clear alone has to reach the pixels once the
		// target is unbound.
		c.draw();
		gs_set_render_target(nullptr);
		ziz_leave_graphics();
		for (const Probe &p : c.probes)
			EXPECT_EQ(pixel(rt, p.x, p.y), p.expected) << c.what << " at (" << p.x << ", " << p.y << ")";
		gs_render_target_destroy(rt);
	}

	/* What the owner writes later shows; set_image cannot write into it. */
	shared.assign(shared.size(), 0x0000FF00);
	// The assign above kept the element count, so the vector's storage did not move and the
	// texture still points at it. The new pixels again have 0 in the fourth byte and must read
	// back as opaque green.
	gs_texture_set_image(wrapped, reinterpret_cast<const uint8_t *>(shared.data()), 160, false);
	gs_render_target_t *rt = gs_render_target_create(40, 20);
	ziz_enter_graphics();
	gs_set_render_target(rt);
	gs_draw_sprite(wrapped, 0, 0, 0);
	gs_set_render_target(nullptr);
	ziz_leave_graphics();
	EXPECT_EQ(pixel(rt, 5, 5), kGreen);
	gs_render_target_destroy(rt);

	// The view goes before the parent it looks into, and the wrapped texture before the vector
	// under it.
	gs_texture_destroy(view);
	gs_texture_destroy(wrapped);
	gs_texture_destroy(parent);
}

TEST(GsState, StacksAndBorrowedObjects)
{
	ziz_enter_graphics();
	ziz_enter_graphics(); /* re-entrant */
	gs_render_target_t *rt = gs_render_target_create(64, 32);
	gs_set_render_target(rt);
	struct gs_rect vp;
	// Binding the target has set the viewport to its full size.
	gs_get_viewport(&vp);
	EXPECT_EQ(vp.cx, 64);
	EXPECT_EQ(vp.cy, 32);

	gs_viewport_push();
	gs_set_viewport(1, 2, 3, 4);
	gs_viewport_pop();
	gs_get_viewport(&vp);
	EXPECT_EQ(vp.x, 0);
	EXPECT_EQ(vp.cx, 64);

	gs_matrix_push();
	gs_matrix_translate3f(5.0f, 6.0f, 0.0f);
	gs_matrix_scale3f(2.0f, 2.0f, 1.0f);
	struct matrix4 m;
	gs_matrix_get(&m);
	struct vec3 p;
	vec3_set(&p, 1.0f, 1.0f, 0.0f);
	// (1, 1) is doubled to (2, 2) and moved to (7, 8). The other order would give (12, 14).
	vec3_transform(&p, &p, &m);
	EXPECT_FLOAT_EQ(p.x, 7.0f); /* scaled first, then moved */
	EXPECT_FLOAT_EQ(p.y, 8.0f);
	gs_matrix_pop();
	gs_matrix_get(&m);
	EXPECT_FLOAT_EQ(m.t.x, 0.0f);

	/* Unknown names, a loaded buffer destroyed, a destroyed target. */
	EXPECT_EQ(gs_effect_get_param_by_name(ziz_get_base_effect(ZIZ_EFFECT_SOLID), "image"), nullptr);
	EXPECT_EQ(gs_effect_get_technique(ziz_get_base_effect(ZIZ_EFFECT_SOLID), "Draw"), nullptr);
	EXPECT_EQ(gs_get_effect(), nullptr);
	gs_render_start(true);
	// Saving without a single vertex gives no buffer.
	EXPECT_EQ(gs_render_save(), nullptr);
	gs_render_start(true);
	gs_vertex2f(0, 0);
	gs_vertex2f(1, 1);
	gs_vertbuffer_t *vb = gs_render_save();
	gs_load_vertexbuffer(vb);
	// The buffer is still loaded, so destroying it must also unload it, or the draw below would
	// read freed vertices.
	gs_vertexbuffer_destroy(vb);
	gs_draw(GS_LINESTRIP, 0, 0); /* nothing loaded any more */
	// The target is still bound here; destroying it must unbind it too.
	gs_render_target_destroy(rt);
	EXPECT_EQ(gs_get_render_target(), nullptr);
	gs_draw_sprite(nullptr, 0, 10, 10); /* nowhere to draw */
	ziz_leave_graphics();
	ziz_leave_graphics();
}

TEST(Matrix4, InverseAndRotation)
{
	struct matrix4 m, inv, id;
	matrix4_identity(&m);
	// Unlike the gs_matrix calls, each matrix4 step acts after the ones before it: scale, centre,
	// turn, then move.
	matrix4_scale3f(&m, &m, 100.0f, 50.0f, 1.0f);
	matrix4_translate3f(&m, &m, -50.0f, -25.0f, 0.0f);
	matrix4_rotate_aa4f(&m, &m, 0.0f, 0.0f, 1.0f, (float)(M_PI / 2.0));
	matrix4_translate3f(&m, &m, 200.0f, 40.0f, 0.0f);
	ASSERT_TRUE(matrix4_inv(&inv, &m));
	matrix4_mul(&id, &m, &inv);
	EXPECT_NEAR(id.x.x, 1.0f, 1e-5);
	EXPECT_NEAR(id.t.x, 0.0f, 1e-4);
	EXPECT_NEAR(id.y.y, 1.0f, 1e-5);

	/* Unit corner (0, 0) -> centre-aligned 100x50 turned 90° about (200, 40). */
	struct vec3 c;
	vec3_set(&c, 0.0f, 0.0f, 0.0f);
	// The corner goes from (0, 0) to (-50, -25), turns to (25, -50) and moves to (225, -10).
	vec3_transform(&c, &c, &m);
	EXPECT_NEAR(c.x, 225.0f, 1e-4);
	EXPECT_NEAR(c.y, -10.0f, 1e-4);

	struct matrix4 singular;
	matrix4_identity(&singular);
	// A zero y scale flattens the plane to a line, which cannot be undone, so there is no inverse.
	singular.y.y = 0.0f;
	EXPECT_FALSE(matrix4_inv(&inv, &singular));

	struct vec4 col;
	vec4_from_rgba(&col, 0xFF4C4C4C);
	EXPECT_NEAR(col.x, 76.0f / 255.0f, 1e-6);
	EXPECT_EQ(vec4_to_rgba(&col), 0xFF4C4C4Cu);
	// Unequal channels show the order: red, 0xD0 = 208, must arrive in x and blue in z. The grey
	// above would pass either way.
	vec4_from_bgra(&col, 0xFFD00000);
	EXPECT_NEAR(col.x, 208.0f / 255.0f, 1e-6);
	EXPECT_EQ(col.z, 0.0f);
}

} // namespace
