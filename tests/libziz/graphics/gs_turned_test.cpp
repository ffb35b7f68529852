/* Turned sprites (neither upright nor a quarter turn): large pictures are
 * drawn in row bands on several threads; every band must follow the same
 * geometry, with smooth borders and the blend state applied. */
#include <gtest/gtest.h>

#include <ziz-display.h>
#include <graphics/graphics.h>

#include <math.h>

#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kRed = 0xFFFF0000; /* 0xAARRGGBB as the target stores it */
constexpr uint32_t kBlue = 0xFF0000FF;

/* w x h: the left half red, the right half blue. */
gs_texture_t *halves(uint32_t w, uint32_t h)
{
	std::vector<uint32_t> px(w * h);
	for (uint32_t y = 0; y < h; y++)
		for (uint32_t x = 0; x < w; x++)
			px[y * w + x] = x < w / 2 ? kRed : kBlue;
	const uint8_t *planes[1] = {reinterpret_cast<const uint8_t *>(px.data())};
	return gs_texture_create(w, h, GS_BGRA, 1, planes, 0);
}

bool channels_near(uint32_t a, uint32_t b, int tolerance)
{
	for (int shift = 0; shift < 32; shift += 8)
		if (abs((int)((a >> shift) & 0xFF) - (int)((b >> shift) & 0xFF)) > tolerance)
			return false;
	return true;
}

struct TurnCase {
	const char *name;
	uint32_t tex_w, tex_h;
	float degrees, opacity;
	enum gs_blend_op op;
};

void PrintTo(const TurnCase &c, std::ostream *os)
{
	*os << c.name;
}

class GsTurned : public ::testing::TestWithParam<TurnCase> {};

TEST_P(GsTurned, FollowsGeometryInEveryBand)
{
	const TurnCase &c = GetParam();
	const int size = 1000;
	const float tx = 500.0f, ty = 20.0f;
	gs_render_target_t *rt = gs_render_target_create(size, size);
	gs_texture_t *tex = halves(c.tex_w, c.tex_h);
	ASSERT_NE(rt, nullptr);
	ASSERT_NE(tex, nullptr);

	ziz_enter_graphics();
	gs_set_render_target(rt);
	struct vec4 clear;
	vec4_zero(&clear);
	gs_clear(GS_CLEAR_COLOR, &clear, 0.0f, 0);
	gs_matrix_push();
	gs_matrix_identity();
	gs_matrix_translate3f(tx, ty, 0.0f);
	gs_matrix_rotaa4f(0.0f, 0.0f, 1.0f, c.degrees * (float)M_PI / 180.0f);
	gs_blend_state_push();
	gs_set_blend_op(c.op);
	gs_set_opacity(c.opacity);
	gs_draw_sprite(tex, 0, 0, 0);
	gs_blend_state_pop();
	gs_matrix_pop();
	gs_set_render_target(nullptr);
	ziz_leave_graphics();

	uint32_t linesize = 0;
	const uint8_t *data = gs_render_target_get_data(rt, &linesize);
	auto pixel = [&](int x, int y) { return *reinterpret_cast<const uint32_t *>(data + (size_t)y * linesize + x * 4); };
	/* Premultiplied colours at the opacity. */
	auto faded = [&](uint32_t argb) {
		uint32_t out = 0;
		for (int shift = 0; shift < 32; shift += 8)
			out |= (uint32_t)(((argb >> shift) & 0xFF) * c.opacity + 0.5f) << shift;
		return out;
	};

	double a = c.degrees * M_PI / 180.0, cs = cos(a), sn = sin(a);
	double w = c.tex_w, h = c.tex_h;
	int inside = 0, outside = 0, border = 0, wrong = 0;
	for (int y = 0; y < size; y++) {
		for (int x = 0; x < size; x++) {
			/* The pixel centre in picture coordinates. */
			double dx = x + 0.5 - tx, dy = y + 0.5 - ty;
			double u = cs * dx + sn * dy, v = -sn * dx + cs * dy;
			uint32_t got = pixel(x, y);
			bool ok = true;
			if (u > 1.5 && u < w - 1.5 && v > 1.5 && v < h - 1.5 && fabs(u - w / 2) > 1.5) {
				ok = channels_near(got, faded(u < w / 2 ? kRed : kBlue), 1);
				inside++;
			} else if (u < -1.0 || u > w + 1.0 || v < -1.0 || v > h + 1.0) {
				ok = got == 0;
				outside++;
			} else if (fabs(u) < 0.1 && v > 2 && v < h - 2) {
				/* On the left side: about half covered, not a hard step. */
				uint32_t alpha = got >> 24;
				ok = alpha > 96 * c.opacity && alpha < 160 * c.opacity;
				border++;
			}
			if (!ok && wrong++ < 5)
				ADD_FAILURE() << c.name << ": pixel (" << x << ", " << y << ") = " << std::hex << got
					      << " at picture (" << u << ", " << v << ")";
		}
	}
	EXPECT_EQ(wrong, 0) << c.name;
	EXPECT_GT(inside, 100) << c.name;
	EXPECT_GT(outside, 100) << c.name;
	EXPECT_GT(border, 0) << c.name;

	gs_texture_destroy(tex);
	gs_render_target_destroy(rt);
}

INSTANTIATE_TEST_SUITE_P(Turns, GsTurned,
			 ::testing::Values(
				 /* Large enough for the row bands (a third of a megapixel). */
				 TurnCase{"large_17deg", 640, 480, 17.0f, 1.0f, GS_BLEND_OVER},
				 TurnCase{"large_30deg_half_opacity", 640, 480, 30.0f, 0.5f, GS_BLEND_OVER},
				 TurnCase{"large_60deg_copy", 480, 640, 60.0f, 1.0f, GS_BLEND_COPY},
				 /* Small: drawn on the calling thread alone. */
				 TurnCase{"small_45deg", 60, 40, 45.0f, 1.0f, GS_BLEND_OVER}),
			 [](const ::testing::TestParamInfo<TurnCase> &info) { return std::string(info.param.name); });

} // namespace
