#pragma once
/* The lecture canvas that the frame checksum test and the render benchmark
 * both compose: a full-size backdrop, a scaled-down camera picture, a
 * rotated picture-in-picture, cropped slides, a translucent banner and a
 * whiteboard holding 200 shapes. Pictures are written as files with
 * gradients and fine detail so filtered sampling does real work. No test
 * framework here: benchmarks include it. */
#include <ziz.h>
#include <ziz-scene.h>

#include "engine-helpers.hpp"

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace lecture {

/* Pixel (x, y) of the pictures, as B, G, R. */
inline void picture_texel(int x, int y, int cx, int cy, uint8_t *bgr)
{
	bgr[0] = (uint8_t)(x * 255 / cx);
	bgr[1] = (uint8_t)(y * 255 / cy);
	bgr[2] = (uint8_t)(((x / 8) ^ (y / 8)) * 37);
}

/* A 24-bit BMP of cx × cy at `path`; false when it cannot be written. */
inline bool write_picture(const std::string &path, int cx, int cy)
{
	FILE *f = fopen(path.c_str(), "wb");
	if (!f)
		return false;
	uint32_t row = ((uint32_t)cx * 3 + 3) & ~3u;
	uint32_t data_size = row * (uint32_t)cy;
	uint8_t header[54] = {'B', 'M'};
	auto put32 = [&](int at, uint32_t v) {
		for (int i = 0; i < 4; i++)
			header[at + i] = (uint8_t)(v >> (8 * i));
	};
	put32(2, 54 + data_size);
	put32(10, 54);
	put32(14, 40);
	put32(18, (uint32_t)cx);
	put32(22, (uint32_t)cy);
	header[26] = 1;
	header[28] = 24;
	put32(34, data_size);
	bool ok = fwrite(header, 1, sizeof(header), f) == sizeof(header);
	std::vector<uint8_t> line(row, 0);
	for (int y = cy - 1; ok && y >= 0; y--) {
		for (int x = 0; x < cx; x++)
			picture_texel(x, y, cx, cy, &line[x * 3]);
		ok = fwrite(line.data(), 1, row, f) == row;
	}
	return fclose(f) == 0 && ok;
}

/* An "image_source" showing a new picture file in `dir`; new reference. */
inline ziz_source_t *picture(const std::string &dir, const std::string &name, int cx, int cy)
{
	std::string path = dir + "/" + name + ".bmp";
	if (!write_picture(path, cx, cy))
		return nullptr;
	ziz_data_t *s = ziz_data_create();
	ziz_data_set_string(s, "file", path.c_str());
	ziz_source_t *src = ziz_source_create("image_source", name.c_str(), s, nullptr);
	ziz_data_release(s);
	return src;
}

/* ---- The whiteboard, written as the program writes its commands ---- */

inline void wait_paint_done(ziz_data_t *s)
{
	while (!ziz_data_get_bool(s, "last_paint_done"))
		std::this_thread::yield();
}

inline void press(ziz_data_t *s, int x, int y, const char *shape)
{
	wait_paint_done(s);
	ziz_data_set_int(s, "mouse_x", x);
	ziz_data_set_int(s, "mouse_y", y);
	ziz_data_set_int(s, "paint_width", 2);
	ziz_data_set_int(s, "red", 250);
	ziz_data_set_int(s, "green", 93);
	ziz_data_set_int(s, "blue", 92);
	ziz_data_set_string(s, "create_shape", shape);
	ziz_data_set_bool(s, "need_update", true);
}

/* Five pointer moves, oldest first. */
inline void pen_batch(ziz_data_t *s, const int (*p)[2])
{
	wait_paint_done(s);
	static const char *const xs[] = {"x5", "x4", "x3", "x2"}, *const ys[] = {"y5", "y4", "y3", "y2"};
	ziz_data_set_int(s, "mouse_x", p[4][0]);
	ziz_data_set_int(s, "mouse_y", p[4][1]);
	for (int i = 0; i < 4; i++) {
		ziz_data_set_int(s, xs[i], p[i][0]);
		ziz_data_set_int(s, ys[i], p[i][1]);
	}
	ziz_data_set_bool(s, "need_update", true);
}

/* Shape i of 200 on a 1920 × 1080 canvas: a 20-point stroke or a rectangle
 * in cell i of 20 × 10. */
inline void draw_shape(ziz_data_t *s, int i)
{
	int cx = 96 * (i % 20) + 10, cy = 108 * (i / 20) + 10;
	if (i % 2) {
		press(s, cx, cy, "rectangle");
		wait_paint_done(s);
		ziz_data_set_int(s, "mouse_x", cx);
		ziz_data_set_int(s, "mouse_y", cy);
		ziz_data_set_int(s, "x2", cx + 70);
		ziz_data_set_int(s, "y2", cy + 80);
		ziz_data_set_bool(s, "need_update", true);
		return;
	}
	press(s, cx, cy, "polyline");
	for (int b = 0; b < 4; b++) {
		int p[5][2];
		for (int k = 0; k < 5; k++) {
			int n = b * 5 + k + 1;
			p[k][0] = cx + n * 3;
			p[k][1] = cy + (n % 2 ? 0 : 40) + n * 2;
		}
		pen_batch(s, p);
	}
}

/* A whiteboard layer ("multiple_image_source" with "layer"); new reference. */
inline ziz_source_t *whiteboard(const char *name)
{
	ziz_data_t *s = ziz_data_create();
	ziz_data_set_bool(s, "layer", true);
	ziz_source_t *src = ziz_source_create("multiple_image_source", name, s, nullptr);
	ziz_data_release(s);
	return src;
}

/* ---- The scene ---- */

/* Where each picture layer sits on the 1920 × 1080 canvas. */
struct placement {
	const char *name;
	int cx, cy;        /* picture size */
	float x, y, sx, sy, rot;
	int crop;          /* left and right; top and bottom get half */
};

inline const std::vector<placement> &picture_layers()
{
	static const std::vector<placement> layers = {
		{"backdrop", 1920, 1080, 0, 0, 1, 1, 0, 0},     /* full size */
		{"camera", 1280, 720, 1200, 60, 0.5f, 0.5f, 0, 0}, /* scaled down */
		{"tilted", 1280, 720, 500, 250, 1, 1, 17.0f, 0},   /* rotated picture-in-picture */
		{"slides", 1280, 720, 200, 500, 1, 1, 0, 100},   /* cropped */
	};
	return layers;
}

constexpr uint32_t BANNER_ABGR = 0xC0FF8000; /* translucent, 1920 × 120 at y 960 */

/* Places `item` as `p` says. */
inline void place(ziz_sceneitem_t *item, const placement &p)
{
	struct vec2 v;
	vec2_set(&v, p.x, p.y);
	ziz_sceneitem_set_pos(item, &v);
	vec2_set(&v, p.sx, p.sy);
	ziz_sceneitem_set_scale(item, &v);
	ziz_sceneitem_set_rot(item, p.rot);
	struct ziz_sceneitem_crop crop = {p.crop, p.crop / 2, p.crop, p.crop / 2};
	ziz_sceneitem_set_crop(item, &crop);
}

/* The six layers' sources, made once and shared by every scene built from
 * them (as a scene collection shares its sources). */
struct sources {
	std::vector<ziz_source_t *> pictures;
	ziz_source_t *banner = nullptr;
	ziz_source_t *board = nullptr;
	ziz_data_t *board_settings = nullptr;

	/* False when a picture could not be written or a source not made. */
	bool make(const std::string &dir)
	{
		for (const placement &p : picture_layers()) {
			pictures.push_back(picture(dir, p.name, p.cx, p.cy));
			if (!pictures.back())
				return false;
		}
		banner = make_color("banner", BANNER_ABGR, 1920, 120);
		board = whiteboard("whiteboard");
		if (!banner || !board)
			return false;
		board_settings = ziz_source_get_settings(board);
		return true;
	}

	/* The 200 shapes; the board must be ticked (shown), or each command
	 * waits for the writer's own thread to apply it. */
	void draw_board()
	{
		for (int i = 0; i < 200; i++)
			draw_shape(board_settings, i);
		wait_paint_done(board_settings);
	}

	void release()
	{
		for (ziz_source_t *s : pictures)
			ziz_source_release(s);
		pictures.clear();
		ziz_source_release(banner);
		ziz_data_release(board_settings);
		ziz_source_release(board);
		banner = board = nullptr;
		board_settings = nullptr;
	}
};

constexpr size_t TURNED_LAYER = 2;

/* A scene of the six layers (without the turned one when `turned` is
 * false); new reference. */
inline ziz_scene_t *make_scene(const sources &src, const char *name, bool turned = true)
{
	ziz_scene_t *scene = ziz_scene_create(name);
	for (size_t i = 0; i < src.pictures.size(); i++)
		if (turned || i != TURNED_LAYER)
			place(ziz_scene_add(scene, src.pictures[i]), picture_layers()[i]);
	struct vec2 v;
	vec2_set(&v, 0, 960);
	ziz_sceneitem_set_pos(ziz_scene_add(scene, src.banner), &v);
	ziz_scene_add(scene, src.board);
	return scene;
}

} // namespace lecture
