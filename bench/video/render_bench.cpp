/* Canvas render cost against its floor, in the same process run, on one
 * core at 30 fps: the lecture canvas (full-size backdrop, scaled camera,
 * rotated picture-in-picture, cropped slides, translucent banner, a
 * whiteboard of 200 shapes) composed by the engine for a reader of its
 * pixels, alternating with a bare pixman program that composites the same
 * six layers from the same pixels (the ink as one canvas image), each by
 * the fastest path for it: copies and plain scales on pixman's fast paths,
 * the turned picture (for which pixman has none) row by row over only the
 * span it covers, sampled bilinearly, as the engine's own span code draws
 * it (without edge coverage). Each round
 * prints the engine's (its render thread and row helpers) and the floor's
 * CPU ms per frame and their ratio, for the whole frame and for each
 * layer alone (a canvas with that one layer, the floor clearing the canvas
 * first where the layer does not cover it); the end prints the medians of
 * the per-round ratios and their ranges (target: at most 1.10). Then the
 * multiview projector, eight scenes drawn at cell size into a 1920 × 1080
 * display under a private X server. Reported, never asserted.
 *
 * BENCH_ROUNDS (default 5) and BENCH_ROUND_MS (default 2000) change the
 * length; BENCH_ENGINE_ONLY=1 runs only the engine's whole canvas for that
 * long, BENCH_MULTIVIEW_ONLY only the multiview, for a profiler. */
#include <ziz.h>
#include <ziz-display.h>
#include <graphics/graphics.h>
#include <ziz-fixtures/util.hpp>
#include <ziz-fixtures/xvfb.hpp>

#include "bench-machine.hpp"
#include "engine-helpers.hpp"
#include "lecture-scene.hpp"
#include "x-window.hpp"

#include <dirent.h>
#include <pixman.h>
#include <sched.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int CX = 1920, CY = 1080, FPS = 30;


double clock_ms(clockid_t id)
{
	timespec ts;
	clock_gettime(id, &ts);
	return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}


/* ---- The floor: the six layers in bare pixman ---- */

constexpr int LAYERS = 6;
const char *const LAYER_NAMES[LAYERS] = {"backdrop", "camera", "turned", "slides", "banner", "ink"};

struct Floor {
	pixman_image_t *canvas = nullptr;
	std::vector<pixman_image_t *> pictures; /* as lecture::picture_layers() */
	pixman_image_t *ink = nullptr;
	pixman_image_t *banner = nullptr;
	std::vector<uint32_t *> memory;

	/* A picture's pixels as the engine's files hold them: opaque. */
	pixman_image_t *picture(int cx, int cy)
	{
		uint32_t *bits = (uint32_t *)malloc((size_t)cx * cy * 4);
		memory.push_back(bits);
		for (int y = 0; y < cy; y++) {
			for (int x = 0; x < cx; x++) {
				uint8_t bgr[3];
				lecture::picture_texel(x, y, cx, cy, bgr);
				bits[(size_t)y * cx + x] = 0xFF000000u | (uint32_t)bgr[2] << 16 | (uint32_t)bgr[1] << 8 | bgr[0];
			}
		}
		return pixman_image_create_bits(PIXMAN_x8r8g8b8, cx, cy, bits, cx * 4);
	}

	/* `ink`: the whiteboard as the engine drew it, premultiplied BGRA. */
	Floor(const uint8_t *ink_pixels, uint32_t ink_linesize)
	{
		canvas = pixman_image_create_bits(PIXMAN_a8r8g8b8, CX, CY, nullptr, 0);
		for (const lecture::placement &p : lecture::picture_layers())
			pictures.push_back(picture(p.cx, p.cy));
		uint32_t *bits = (uint32_t *)malloc((size_t)CX * CY * 4);
		memory.push_back(bits);
		for (int y = 0; y < CY; y++)
			memcpy(bits + (size_t)y * CX, ink_pixels + (size_t)y * ink_linesize, (size_t)CX * 4);
		ink = pixman_image_create_bits(PIXMAN_a8r8g8b8, CX, CY, bits, CX * 4);
		/* 0xAABBGGRR as the engine's colour source takes it, premultiplied. */
		const uint32_t c = lecture::BANNER_ABGR;
		const double a = (c >> 24) / 255.0;
		pixman_color_t pc;
		pc.alpha = (uint16_t)((c >> 24) * 0x101);
		pc.red = (uint16_t)((c & 0xFF) * 0x101 * a);
		pc.green = (uint16_t)(((c >> 8) & 0xFF) * 0x101 * a);
		pc.blue = (uint16_t)(((c >> 16) & 0xFF) * 0x101 * a);
		banner = pixman_image_create_solid_fill(&pc);
	}
	~Floor()
	{
		for (pixman_image_t *i : pictures)
			pixman_image_unref(i);
		pixman_image_unref(ink);
		pixman_image_unref(banner);
		pixman_image_unref(canvas);
		for (uint32_t *m : memory)
			free(m);
	}

	/* Target pixel to picture texel for `p`: undo the move, the turn, the
	 * scale (u = a x + b y + c, v = d x + e y + f). */
	static void inverse(const lecture::placement &p, double m[6])
	{
		double r = p.rot * M_PI / 180.0, c = cos(r), s = sin(r);
		m[0] = c / p.sx, m[1] = s / p.sx, m[2] = (-c * p.x - s * p.y) / p.sx;
		m[3] = -s / p.sy, m[4] = c / p.sy, m[5] = (s * p.x - c * p.y) / p.sy;
	}

	static void set_transform(pixman_image_t *img, const double m[6])
	{
		pixman_transform_t t;
		pixman_transform_init_identity(&t);
		t.matrix[0][0] = pixman_double_to_fixed(m[0]);
		t.matrix[0][1] = pixman_double_to_fixed(m[1]);
		t.matrix[0][2] = pixman_double_to_fixed(m[2]);
		t.matrix[1][0] = pixman_double_to_fixed(m[3]);
		t.matrix[1][1] = pixman_double_to_fixed(m[4]);
		t.matrix[1][2] = pixman_double_to_fixed(m[5]);
		pixman_image_set_transform(img, &t);
		pixman_image_set_filter(img, PIXMAN_FILTER_BILINEAR, nullptr, 0);
		pixman_image_set_repeat(img, PIXMAN_REPEAT_PAD);
	}

	/* A scaled opaque picture: pixman's bilinear scaling fast path. */
	void scaled(pixman_image_t *img, const lecture::placement &p)
	{
		double m[6];
		inverse(p, m);
		set_transform(img, m);
		int x0 = std::max(0, (int)floor(p.x)), y0 = std::max(0, (int)floor(p.y));
		int x1 = std::min(CX, (int)ceil(p.x + p.cx * p.sx)), y1 = std::min(CY, (int)ceil(p.y + p.cy * p.sy));
		pixman_image_composite32(PIXMAN_OP_SRC, img, nullptr, canvas, x0, y0, 0, 0, x0, y0, x1 - x0, y1 - y0);
	}

	/* A turned opaque picture, row by row over only the pixels whose
	 * centres it covers, sampled bilinearly in fixed point: pixman has no
	 * fast path for a turned picture (its affine fetch costs as much as the
	 * engine's whole span code), so the floor is the least code that draws
	 * one. No edge coverage. */
	void turned(const uint32_t *bits, const lecture::placement &p)
	{
		double m[6];
		inverse(p, m);
		uint32_t *dst = pixman_image_get_data(canvas);
		const int w = p.cx, h = p.cy;
		/* Taps are half a texel up and left of the sample point. */
		const int64_t du = (int64_t)llround(m[0] * 65536), dv = (int64_t)llround(m[3] * 65536);
		auto lerp = [](uint32_t a, uint32_t b, uint32_t f) {
			uint32_t rb = ((a & 0xFF00FF) * (256 - f) + (b & 0xFF00FF) * f) >> 8 & 0xFF00FF;
			uint32_t g = ((a & 0xFF00) * (256 - f) + (b & 0xFF00) * f) >> 8 & 0xFF00;
			return rb | g;
		};
		for (int y = 0; y < CY; y++) {
			const double yc = y + 0.5;
			double lo = 0, hi = CX;
			/* 0 <= k x + q < size, for u and for v. */
			auto keep = [&](double k, double q, double size) {
				if (fabs(k) < 1e-12) {
					if (q < 0 || q >= size)
						hi = lo;
					return;
				}
				double a = (0 - q) / k, b = (size - q) / k;
				lo = std::max(lo, std::min(a, b));
				hi = std::min(hi, std::max(a, b));
			};
			keep(m[0], m[0] * 0.5 + m[1] * yc + m[2], w);
			keep(m[3], m[3] * 0.5 + m[4] * yc + m[5], h);
			const int x0 = (int)ceil(lo), x1 = (int)floor(hi);
			if (x1 <= x0)
				continue;
			int64_t u = (int64_t)llround((m[0] * (x0 + 0.5) + m[1] * yc + m[2] - 0.5) * 65536);
			int64_t v = (int64_t)llround((m[3] * (x0 + 0.5) + m[4] * yc + m[5] - 0.5) * 65536);
			uint32_t *row = dst + (size_t)y * CX;
			for (int x = x0; x < x1; x++, u += du, v += dv) {
				const int iu = std::clamp((int)(u >> 16), 0, w - 2), iv = std::clamp((int)(v >> 16), 0, h - 2);
				const uint32_t fu = (uint32_t)(u >> 8) & 0xFF, fv = (uint32_t)(v >> 8) & 0xFF;
				const uint32_t *t = bits + (size_t)iv * w + iu;
				row[x] = 0xFF000000u | lerp(lerp(t[0], t[1], fu), lerp(t[w], t[w + 1], fu), fv);
			}
		}
	}

	void clear()
	{
		pixman_color_t black{0, 0, 0, 0xFFFF};
		pixman_box32_t box{0, 0, CX, CY};
		pixman_image_fill_boxes(PIXMAN_OP_SRC, canvas, &black, 1, &box);
	}

	void layer(int i)
	{
		const std::vector<lecture::placement> &layers = lecture::picture_layers();
		switch (i) {
		case 0:
			pixman_image_composite32(PIXMAN_OP_SRC, pictures[0], nullptr, canvas, 0, 0, 0, 0, 0, 0, CX, CY);
			break;
		case 1:
			scaled(pictures[1], layers[1]);
			break;
		case 2:
			turned(pixman_image_get_data(pictures[2]), layers[2]);
			break;
		case 3: {
			const lecture::placement &sl = layers[3];
			int w = sl.cx - 2 * sl.crop, h = sl.cy - sl.crop;
			pixman_image_composite32(PIXMAN_OP_SRC, pictures[3], nullptr, canvas, sl.crop, sl.crop / 2, 0, 0,
						 (int)sl.x, (int)sl.y, w, h);
			break;
		}
		case 4:
			pixman_image_composite32(PIXMAN_OP_OVER, banner, nullptr, canvas, 0, 0, 0, 0, 0, 960, CX, 120);
			break;
		case 5:
			pixman_image_composite32(PIXMAN_OP_OVER, ink, nullptr, canvas, 0, 0, 0, 0, 0, 0, CX, CY);
			break;
		}
	}

	/* The whole frame (`only` < 0) or one layer alone on a cleared canvas
	 * (the backdrop covers it: no clear). */
	void frame(int only)
	{
		if (only < 0) {
			for (int i = 0; i < LAYERS; i++)
				layer(i);
			return;
		}
		if (only != 0)
			clear();
		layer(only);
	}
};

/* ---- The engine ---- */

struct Engine {
	ziz::fixtures::TempDir dir{"render-bench"};
	lecture::sources src;
	ziz_scene_t *scene = nullptr;
	ziz_scene_t *alone[LAYERS] = {};
	ziz_source_t *fade = nullptr, *fade_alone[LAYERS] = {};
	bool ok = false;

	/* The canvas's reader, as a client has one: the canvas is written out. */
	static void on_frame(void *, struct video_data *) {}

	Engine()
	{
		if (!ziz_startup("en-US", nullptr, nullptr))
			return;
		ziz_load_all_modules();
		ziz_post_load_modules();
		ziz_video_info ovi = make_video_info(CX, CY, FPS);
		if (ziz_reset_video(&ovi) != ZIZ_VIDEO_SUCCESS || !dir.ok() || !src.make(dir.path()))
			return;
		scene = lecture::make_scene(src, "lecture");
		for (int i = 0; i < LAYERS; i++) {
			alone[i] = ziz_scene_create(LAYER_NAMES[i]);
			if (i < (int)src.pictures.size()) {
				lecture::place(ziz_scene_add(alone[i], src.pictures[(size_t)i]),
					       lecture::picture_layers()[(size_t)i]);
			} else if (i == 4) {
				struct vec2 v;
				vec2_set(&v, 0, 960);
				ziz_sceneitem_set_pos(ziz_scene_add(alone[i], src.banner), &v);
			} else {
				ziz_scene_add(alone[i], src.board);
			}
			fade_alone[i] = ziz_source_create_private("fade_transition", LAYER_NAMES[i], nullptr);
			ziz_transition_set(fade_alone[i], ziz_scene_get_source(alone[i]));
		}
		fade = show_on_program(ziz_scene_get_source(scene));
		src.draw_board();
		ok = ziz_add_raw_video(on_frame, nullptr);
	}
	~Engine()
	{
		ziz_remove_raw_video(on_frame, nullptr);
		ziz_set_output_source(0, nullptr);
		ziz_source_release(fade);
		ziz_scene_release(scene);
		for (int i = 0; i < LAYERS; i++) {
			ziz_source_release(fade_alone[i]);
			ziz_scene_release(alone[i]);
		}
		src.release();
		ziz_shutdown();
	}

	/* -2: nothing, -1: the whole canvas, i: layer i alone. */
	void show(int what) { ziz_set_output_source(0, what == -1 ? fade : what >= 0 ? fade_alone[what] : nullptr); }
};

/* CPU ms used so far by the threads that compose frames: the render
 * thread and the helpers that draw turned pictures in bands. (Idle engine
 * threads are not the compositor's.) Linux: a thread's CPU clock from its
 * id, as pthread_getcpuclockid makes it. */
double compositor_cpu_ms()
{
	double total = 0;
	DIR *d = opendir("/proc/self/task");
	if (!d)
		return clock_ms(CLOCK_PROCESS_CPUTIME_ID);
	while (struct dirent *e = readdir(d)) {
		pid_t tid = (pid_t)atoi(e->d_name);
		if (tid <= 0)
			continue;
		char path[64], name[32] = {};
		snprintf(path, sizeof(path), "/proc/self/task/%d/comm", tid);
		FILE *f = fopen(path, "r");
		if (!f)
			continue;
		bool ours = fgets(name, sizeof(name), f) &&
			    (strncmp(name, "ziz-render", 10) == 0 || strncmp(name, "ziz-rows", 8) == 0);
		fclose(f);
		if (ours)
			total += clock_ms((clockid_t)((~(clockid_t)tid << 3) | 6));
	}
	closedir(d);
	return total;
}

/* The compositor's CPU per rendered frame over `ms` (the bench thread only
 * sleeps meanwhile). */
double engine_round(int ms)
{
	std::this_thread::sleep_for(std::chrono::milliseconds(300));
	uint32_t frames = ziz_get_total_frames();
	double cpu = compositor_cpu_ms();
	std::this_thread::sleep_for(std::chrono::milliseconds(ms));
	frames = ziz_get_total_frames() - frames;
	return frames ? (compositor_cpu_ms() - cpu) / frames : 0.0;
}

/* The floor's thread CPU per frame, paced at the same rate for `ms`. */
double floor_round(Floor &f, int ms, int only)
{
	const auto interval = std::chrono::nanoseconds(1000000000 / FPS);
	auto next = std::chrono::steady_clock::now();
	const auto end = next + std::chrono::milliseconds(ms);
	double cpu = 0;
	int frames = 0;
	while (std::chrono::steady_clock::now() < end) {
		double t0 = clock_ms(CLOCK_THREAD_CPUTIME_ID);
		f.frame(only);
		cpu += clock_ms(CLOCK_THREAD_CPUTIME_ID) - t0;
		frames++;
		next += interval;
		std::this_thread::sleep_until(next);
	}
	return frames ? cpu / frames : 0.0;
}

void canvas_against_floor()
{
	Engine e;
	if (!e.ok) {
		std::printf("canvas: the engine did not start\n");
		return;
	}
	/* The ink exactly as the engine holds it. */
	std::vector<uint8_t> ink((size_t)CX * CY * 4);
	ziz_enter_graphics();
	gs_render_target_t *rt = gs_render_target_create(CX, CY);
	gs_push_render_target(rt);
	ziz_source_video_render(e.src.board);
	gs_pop_render_target();
	uint32_t linesize = 0;
	const uint8_t *px = gs_render_target_get_data(rt, &linesize);
	for (int y = 0; y < CY; y++)
		memcpy(ink.data() + (size_t)y * CX * 4, px + (size_t)y * linesize, (size_t)CX * 4);
	gs_render_target_destroy(rt);
	ziz_leave_graphics();
	Floor f(ink.data(), CX * 4);

	const int rounds = bench::env_int("BENCH_ROUNDS", 5), ms = bench::env_int("BENCH_ROUND_MS", 2000);
	if (getenv("BENCH_ENGINE_ONLY")) {
		e.show(-1);
		std::printf("engine only: %.2f ms\n", engine_round(ms * rounds));
		return;
	}
	std::printf("compares: the engine's compositor CPU per frame (one core, a reader of the canvas) against bare "
		    "pixman drawing the same layers from the same pixels by its fastest path for each (the turned "
		    "picture in covered row spans, bilinear), whole frame and each layer alone\n");
	std::fflush(stdout);
	/* [0]: the whole frame, [1 + i]: layer i alone. */
	std::vector<double> ratios[1 + LAYERS], engine_ms[1 + LAYERS], floor_ms[1 + LAYERS];
	uint32_t lagged = ziz_get_lagged_frames();
	for (int r = 0; r < rounds; r++) {
		for (int what = -1; what < LAYERS; what++) {
			e.show(what);
			double em = engine_round(ms);
			e.show(-2);
			double fm = floor_round(f, ms, what);
			const size_t k = (size_t)(what + 1);
			engine_ms[k].push_back(em);
			floor_ms[k].push_back(fm);
			ratios[k].push_back(fm > 0 ? em / fm : 0);
		}
		std::printf("canvas round %d: engine %.2f ms, floor %.2f ms, ratio %.2f; alone:", r + 1, engine_ms[0].back(),
			    floor_ms[0].back(), ratios[0].back());
		for (int i = 0; i < LAYERS; i++)
			std::printf(" %s %.2f/%.2f ms %.2f", LAYER_NAMES[i], engine_ms[1 + i].back(), floor_ms[1 + i].back(),
				    ratios[1 + i].back());
		std::printf("\n");
		std::fflush(stdout);
	}
	lagged = ziz_get_lagged_frames() - lagged;
	auto range = [](const std::vector<double> &v) {
		char buf[64];
		std::snprintf(buf, sizeof(buf), "%.2f..%.2f", *std::min_element(v.begin(), v.end()),
			      *std::max_element(v.begin(), v.end()));
		return std::string(buf);
	};
	std::printf("canvas 1080p30, one core: engine median %.2f ms, floor median %.2f ms; ratio median %.2f, range "
		    "%s (target <= 1.10); %u lagged frames\n",
		    bench::median(engine_ms[0]), bench::median(floor_ms[0]), bench::median(ratios[0]),
		    range(ratios[0]).c_str(), lagged);
	for (int i = 0; i < LAYERS; i++)
		std::printf("  %s alone: engine median %.2f ms, floor median %.2f ms; ratio median %.2f, range %s\n",
			    LAYER_NAMES[i], bench::median(engine_ms[1 + i]), bench::median(floor_ms[1 + i]),
			    bench::median(ratios[1 + i]), range(ratios[1 + i]).c_str());
	std::fflush(stdout);
}

/* ---- Multiview ---- */

struct Multiview {
	std::vector<ziz_scene_t *> cells;
	static void draw(void *data, uint32_t cx, uint32_t cy)
	{
		auto *mv = static_cast<Multiview *>(data);
		float cell_w = (float)cx / 4.0f, cell_h = (float)cy / 4.0f;
		for (size_t i = 0; i < mv->cells.size(); i++) {
			gs_viewport_push();
			gs_projection_push();
			gs_ortho(0.0f, (float)CX, 0.0f, (float)CY, -100.0f, 100.0f);
			gs_set_viewport((int)((i % 4) * cell_w), (int)((i / 4) * cell_h), (int)cell_w, (int)cell_h);
			ziz_source_video_render(ziz_scene_get_source(mv->cells[i]));
			gs_projection_pop();
			gs_viewport_pop();
		}
	}
};

/* Eight lecture scenes at 480 × 270 in a 1920 × 1080 projector, while the
 * program shows the first: the render thread's whole frame (ticks, canvas,
 * projector) in ms, and lagged frames, per round. */
void multiview()
{
	Engine e;
	if (!e.ok) {
		std::printf("multiview: the engine did not start\n");
		return;
	}
	Multiview mv;
	for (int i = 0; i < 8; i++)
		mv.cells.push_back(lecture::make_scene(e.src, ("cell" + std::to_string(i)).c_str()));
	for (ziz_scene_t *s : mv.cells)
		ziz_source_inc_showing(ziz_scene_get_source(s));
	std::vector<double> frame_ms, cpu_ms;
	uint32_t lagged = 0;
	{
		auto window = std::make_unique<TestWindow>((uint16_t)CX, (uint16_t)CY);
		gs_init_data info = {};
		info.window.id = window->id();
		info.cx = CX;
		info.cy = CY;
		info.format = GS_BGRA;
		ziz_display_t *display = ziz_display_create(&info, 0xFF303030);
		ziz_display_add_draw_callback(display, Multiview::draw, &mv);
		const int rounds = bench::env_int("BENCH_ROUNDS", 7), ms = bench::env_int("BENCH_ROUND_MS", 2000);
		std::this_thread::sleep_for(std::chrono::milliseconds(500));
		for (int r = 0; r < rounds; r++) {
			uint32_t l0 = ziz_get_lagged_frames(), f0 = ziz_get_total_frames();
			double c0 = compositor_cpu_ms();
			/* The statistics window is one second. */
			std::this_thread::sleep_for(std::chrono::milliseconds(std::max(ms, 1100)));
			uint32_t frames = ziz_get_total_frames() - f0;
			frame_ms.push_back((double)ziz_get_average_frame_time_ns() / 1e6);
			cpu_ms.push_back(frames ? (compositor_cpu_ms() - c0) / frames : 0.0);
			lagged += ziz_get_lagged_frames() - l0;
			std::printf("multiview round %d: frame %.2f ms, compositor CPU %.2f ms a frame, %u lagged\n", r + 1,
				    frame_ms.back(), cpu_ms.back(), ziz_get_lagged_frames() - l0);
			std::fflush(stdout);
		}
		ziz_display_destroy(display);
	}
	for (ziz_scene_t *s : mv.cells) {
		ziz_source_dec_showing(ziz_scene_get_source(s));
		ziz_scene_release(s);
	}
	std::printf("multiview of 8 scenes, one core: frame median %.2f ms, range %.2f..%.2f (target <= 50); "
		    "compositor CPU median %.2f ms a frame; %u lagged frames\n",
		    bench::median(frame_ms), *std::min_element(frame_ms.begin(), frame_ms.end()),
		    *std::max_element(frame_ms.begin(), frame_ms.end()), bench::median(cpu_ms), lagged);
	std::fflush(stdout);
}

} // namespace

int main()
{
	bench::print_machine("video_bench");
	/* One core for every thread of the process, engine helpers included:
	 * the figure is what a frame costs, not how many cores hide it. */
	cpu_set_t one;
	CPU_ZERO(&one);
	int cpu = sched_getcpu();
	CPU_SET(cpu >= 0 ? cpu : 0, &one);
	sched_setaffinity(0, sizeof(one), &one);

	ziz::fixtures::Xvfb xvfb;
	if (!xvfb.start()) {
		fprintf(stderr, "Xvfb: %s\n", xvfb.error().c_str());
		return 1;
	}
	if (!getenv("BENCH_MULTIVIEW_ONLY"))
		canvas_against_floor();
	if (!getenv("BENCH_ENGINE_ONLY"))
		multiview();
	return 0;
}
