/* Canvas render time: a 1920×1080 canvas at 20 fps with six sources (two
 * scaled, one rotated, one cropped) shown in a 1280×720 preview display,
 * and a multiview projector drawing eight scenes at cell size. Runs under
 * a private X server. Reports ziz_get_average_frame_time_ns (one render
 * thread frame: ticks, canvas, every display); asserts nothing. */
#include <ziz.h>
#include <ziz-display.h>
#include <ziz-fixtures/util.hpp>
#include <ziz-fixtures/xvfb.hpp>

#include "engine-helpers.hpp"
#include "x-window.hpp"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

ziz::fixtures::TempDir *pictures = nullptr;

/* A 24-bit BMP of cx × cy with gradients and fine detail, so that filtered
 * sampling does real work (no flat areas for a fast path). */
std::string write_picture(const std::string &name, int cx, int cy)
{
	std::string path = pictures->file(name + ".bmp");
	FILE *f = fopen(path.c_str(), "wb");
	if (!f)
		return path;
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
	fwrite(header, 1, sizeof(header), f);
	std::vector<uint8_t> line(row, 0);
	for (int y = cy - 1; y >= 0; y--) {
		for (int x = 0; x < cx; x++) {
			line[x * 3 + 0] = (uint8_t)(x * 255 / cx);
			line[x * 3 + 1] = (uint8_t)(y * 255 / cy);
			line[x * 3 + 2] = (uint8_t)(((x / 8) ^ (y / 8)) * 37);
		}
		fwrite(line.data(), 1, row, f);
	}
	fclose(f);
	return path;
}

ziz_source_t *picture(const std::string &name, int cx, int cy)
{
	ziz_data_t *s = ziz_data_create();
	ziz_data_set_string(s, "file", write_picture(name, cx, cy).c_str());
	ziz_source_t *src = ziz_source_create("image_source", name.c_str(), s, nullptr);
	ziz_data_release(s);
	return src;
}

struct Display {
	std::unique_ptr<TestWindow> window;
	ziz_display_t *display = nullptr;
	Display(uint32_t cx, uint32_t cy, ziz_display_draw_callback_t draw, void *param)
	{
		window = std::make_unique<TestWindow>((uint16_t)cx, (uint16_t)cy);
		gs_init_data info = {};
		info.window.id = window->id();
		info.cx = cx;
		info.cy = cy;
		info.format = GS_BGRA;
		display = ziz_display_create(&info, 0xFF303030);
		if (display)
			ziz_display_add_draw_callback(display, draw, param);
	}
	~Display() { ziz_display_destroy(display); }
};

/* The main window's preview: the canvas fitted into the display. */
void draw_preview(void *, uint32_t cx, uint32_t cy)
{
	ziz_video_info ovi;
	if (!ziz_get_video_info(&ovi))
		return;
	float scale = std::min((float)cx / ovi.base_width, (float)cy / ovi.base_height);
	int w = (int)(ovi.base_width * scale), h = (int)(ovi.base_height * scale);
	gs_viewport_push();
	gs_projection_push();
	gs_ortho(0.0f, (float)ovi.base_width, 0.0f, (float)ovi.base_height, -100.0f, 100.0f);
	gs_set_viewport(((int)cx - w) / 2, ((int)cy - h) / 2, w, h);
	ziz_render_main_texture();
	gs_projection_pop();
	gs_viewport_pop();
}

struct Engine {
	std::vector<ziz_source_t *> sources;
	std::vector<ziz_scene_t *> scenes;
	ziz_source_t *fade = nullptr;
	bool ok = false;

	Engine()
	{
		if (!ziz_startup("en-US", nullptr, nullptr))
			return;
		ziz_load_all_modules();
		ziz_post_load_modules();
		ziz_video_info ovi = make_video_info(1920, 1080, 20);
		ok = ziz_reset_video(&ovi) == ZIZ_VIDEO_SUCCESS;

		/* The six sources, shared by every scene as a collection does. */
		sources.push_back(picture("backdrop", 1920, 1080));
		sources.push_back(picture("camera", 1280, 720));
		sources.push_back(picture("logo", 640, 360));
		sources.push_back(picture("tilted", 1280, 720));
		sources.push_back(picture("slides", 1280, 720));
		sources.push_back(make_color("banner", 0xC0FF8000, 1920, 120));
	}
	~Engine()
	{
		ziz_set_output_source(0, nullptr);
		ziz_source_release(fade);
		for (ziz_source_t *s : sources)
			ziz_source_release(s);
		for (ziz_scene_t *s : scenes)
			ziz_scene_release(s);
		ziz_shutdown();
	}

	/* Plain backdrop and banner, two scaled, one rotated, one cropped. */
	ziz_scene_t *six_source_scene(const std::string &name)
	{
		ziz_scene_t *scene = ziz_scene_create(name.c_str());
		const struct {
			float x, y, sx, sy, rot;
			int crop;
		} items[] = {
			{0, 0, 1, 1, 0, 0},         /* backdrop */
			{1200, 60, 0.5f, 0.5f, 0, 0}, /* camera, scaled down */
			{40, 40, 1.5f, 1.5f, 0, 0},   /* logo, scaled up */
			{500, 250, 1, 1, 17.0f, 0},   /* tilted */
			{200, 500, 1, 1, 0, 100},     /* slides, cropped */
			{0, 960, 1, 1, 0, 0},         /* banner */
		};
		for (size_t i = 0; i < 6; i++) {
			ziz_sceneitem_t *item = ziz_scene_add(scene, sources[i]);
			struct vec2 v;
			vec2_set(&v, items[i].x, items[i].y);
			ziz_sceneitem_set_pos(item, &v);
			vec2_set(&v, items[i].sx, items[i].sy);
			ziz_sceneitem_set_scale(item, &v);
			ziz_sceneitem_set_rot(item, items[i].rot);
			struct ziz_sceneitem_crop crop = {items[i].crop, items[i].crop / 2, items[i].crop,
							  items[i].crop / 2};
			ziz_sceneitem_set_crop(item, &crop);
		}
		scenes.push_back(scene);
		return scene;
	}

	void show(ziz_source_t *source) { fade = show_on_program(source); }
};

double process_cpu_ms()
{
	timespec ts;
	clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
	return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

/* Waits past a full one-second statistics window, then reports it, with
 * the process's CPU time per rendered frame (all cores; the bench thread
 * only sleeps), which a busy machine inflates less than the wall time. */
void report(benchmark::State &state)
{
	std::this_thread::sleep_for(std::chrono::milliseconds(500));
	uint32_t lagged = ziz_get_lagged_frames();
	uint32_t frames = ziz_get_total_frames();
	double cpu = process_cpu_ms();
	std::this_thread::sleep_for(std::chrono::milliseconds(2200));
	frames = ziz_get_total_frames() - frames;
	state.counters["frame_ms"] = (double)ziz_get_average_frame_time_ns() / 1e6;
	state.counters["cpu_ms_per_frame"] = frames ? (process_cpu_ms() - cpu) / frames : 0.0;
	state.counters["fps"] = ziz_get_active_fps();
	state.counters["lagged"] = ziz_get_lagged_frames() - lagged;
}

/* Argument: with (1) or without (0) the 1280×720 preview. */
void BM_Canvas1080pSixSources(benchmark::State &state)
{
	Engine e;
	if (!e.ok) {
		state.SkipWithError("engine did not start");
		return;
	}
	e.show(ziz_scene_get_source(e.six_source_scene("main")));
	std::unique_ptr<Display> preview;
	if (state.range(0))
		preview = std::make_unique<Display>(1280, 720, draw_preview, nullptr);
	for (auto _ : state)
		report(state);
}
BENCHMARK(BM_Canvas1080pSixSources)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

/* The multiview projector: eight scenes, each composed straight into its
 * 480×270 cell of a 1920×1080 display (no full canvas scaled down), while
 * the program canvas shows the first. */
struct Multiview {
	std::vector<ziz_scene_t *> cells;
	static void draw(void *data, uint32_t cx, uint32_t cy)
	{
		auto *mv = static_cast<Multiview *>(data);
		ziz_video_info ovi;
		if (!ziz_get_video_info(&ovi))
			return;
		float cell_w = (float)cx / 4.0f, cell_h = (float)cy / 2.0f;
		for (size_t i = 0; i < mv->cells.size(); i++) {
			gs_viewport_push();
			gs_projection_push();
			gs_ortho(0.0f, (float)ovi.base_width, 0.0f, (float)ovi.base_height, -100.0f, 100.0f);
			gs_set_viewport((int)((i % 4) * cell_w), (int)((i / 4) * cell_h), (int)cell_w, (int)cell_h);
			ziz_source_video_render(ziz_scene_get_source(mv->cells[i]));
			gs_projection_pop();
			gs_viewport_pop();
		}
	}
};

void BM_Multiview8ScenesAtCellSize(benchmark::State &state)
{
	Engine e;
	if (!e.ok) {
		state.SkipWithError("engine did not start");
		return;
	}
	Multiview mv;
	for (int i = 0; i < 8; i++)
		mv.cells.push_back(e.six_source_scene("cell" + std::to_string(i)));
	e.show(ziz_scene_get_source(mv.cells[0]));
	for (ziz_scene_t *s : mv.cells)
		ziz_source_inc_showing(ziz_scene_get_source(s));
	{
		Display projector(1920, 1080, Multiview::draw, &mv);
		for (auto _ : state)
			report(state);
	}
	for (ziz_scene_t *s : mv.cells)
		ziz_source_dec_showing(ziz_scene_get_source(s));
}
BENCHMARK(BM_Multiview8ScenesAtCellSize)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
	/* A private server of our own: displays present into its windows. */
	ziz::fixtures::Xvfb xvfb;
	if (!xvfb.start()) {
		fprintf(stderr, "Xvfb: %s\n", xvfb.error().c_str());
		return 1;
	}
	ziz::fixtures::TempDir dir("render-bench");
	pictures = &dir;
	benchmark::Initialize(&argc, argv);
	benchmark::RunSpecifiedBenchmarks();
	benchmark::Shutdown();
	pictures = nullptr;
	return 0;
}
