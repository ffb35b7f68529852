/* Canvas render cost against its floor, in the same process run, on one
 * core at 30 fps: the lecture canvas (full-size backdrop, scaled camera,
 * rotated picture-in-picture, cropped slides, translucent banner, a
 * whiteboard of 200 shapes) composed by the engine, alternating with a bare
 * pixman program that composites the same six layers from the same pixels
 * (the ink as one canvas image). Each round prints the engine's (its render
 * thread and drawing helpers) and the floor's CPU ms per frame and their
 * ratio, and the same without the turned layer; the end prints the median ratio
 * and its range (target: at most 1.10). Then the multiview projector, eight
 * scenes drawn at cell size into a 1920 × 1080 display under a private X
 * server. Reported, never asserted.
 *
 * BENCH_ROUNDS (default 7) and BENCH_ROUND_MS (default 2000) change the
 * length; BENCH_ENGINE_ONLY=1 (2: without the turned layer) runs only the
 * engine's canvas for that long, BENCH_MULTIVIEW_ONLY only the multiview,
 * for a profiler. */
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

struct Floor {
	pixman_image_t *canvas = nullptr;
	std::vector<pixman_image_t *> pictures; /* as lecture::picture_layers() */
	pixman_image_t *ink = nullptr;
	pixman_image_t *banner = nullptr;
	std::vector<uint32_t *> memory;

	/* A picture's pixels as the engine's files hold them; opaque ones
	 * x8r8g8b8, the turned one with alpha so its outside is empty. */
	pixman_image_t *picture(int cx, int cy, bool alpha)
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
		return pixman_image_create_bits(alpha ? PIXMAN_a8r8g8b8 : PIXMAN_x8r8g8b8, cx, cy, bits, cx * 4);
	}

	/* `ink`: the whiteboard as the engine drew it, premultiplied BGRA. */
	Floor(const uint8_t *ink_pixels, uint32_t ink_linesize)
	{
		canvas = pixman_image_create_bits(PIXMAN_a8r8g8b8, CX, CY, nullptr, 0);
		for (const lecture::placement &p : lecture::picture_layers())
			pictures.push_back(picture(p.cx, p.cy, p.rot != 0.0f));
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

	/* Draws `p` with `img` scaled and turned about its top-left corner. */
	void transformed(pixman_image_t *img, const lecture::placement &p, pixman_op_t op)
	{
		double r = p.rot * M_PI / 180.0, c = cos(r), s = sin(r);
		/* Target pixel to picture texel: undo the move, the turn, the scale. */
		pixman_transform_t t;
		pixman_transform_init_identity(&t);
		t.matrix[0][0] = pixman_double_to_fixed(c / p.sx);
		t.matrix[0][1] = pixman_double_to_fixed(s / p.sx);
		t.matrix[0][2] = pixman_double_to_fixed((-c * p.x - s * p.y) / p.sx);
		t.matrix[1][0] = pixman_double_to_fixed(-s / p.sy);
		t.matrix[1][1] = pixman_double_to_fixed(c / p.sy);
		t.matrix[1][2] = pixman_double_to_fixed((s * p.x - c * p.y) / p.sy);
		pixman_image_set_transform(img, &t);
		pixman_image_set_filter(img, PIXMAN_FILTER_BILINEAR, nullptr, 0);
		pixman_image_set_repeat(img, op == PIXMAN_OP_SRC ? PIXMAN_REPEAT_PAD : PIXMAN_REPEAT_NONE);
		double w = p.cx * p.sx, h = p.cy * p.sy;
		double xs[4] = {0, w * c, w * c - h * s, -h * s}, ys[4] = {0, w * s, w * s + h * c, h * c};
		int x0 = (int)floor(p.x + *std::min_element(xs, xs + 4)), x1 = (int)ceil(p.x + *std::max_element(xs, xs + 4));
		int y0 = (int)floor(p.y + *std::min_element(ys, ys + 4)), y1 = (int)ceil(p.y + *std::max_element(ys, ys + 4));
		x0 = std::max(x0, 0);
		y0 = std::max(y0, 0);
		x1 = std::min(x1, CX);
		y1 = std::min(y1, CY);
		pixman_image_composite32(op, img, nullptr, canvas, x0, y0, 0, 0, x0, y0, x1 - x0, y1 - y0);
	}

	/* CPU ms spent in each layer, over all frames. */
	double layer_ms[6] = {};
	int frames = 0, turned_frames = 0;

	void frame(bool turned)
	{
		const std::vector<lecture::placement> &layers = lecture::picture_layers();
		double t = clock_ms(CLOCK_THREAD_CPUTIME_ID);
		auto lap = [&](int i) {
			double now = clock_ms(CLOCK_THREAD_CPUTIME_ID);
			layer_ms[i] += now - t;
			t = now;
		};
		/* Full size, scaled, turned, cropped: as a hand-written program would. */
		pixman_image_composite32(PIXMAN_OP_SRC, pictures[0], nullptr, canvas, 0, 0, 0, 0, 0, 0, CX, CY);
		lap(0);
		transformed(pictures[1], layers[1], PIXMAN_OP_SRC);
		lap(1);
		if (turned)
			transformed(pictures[2], layers[2], PIXMAN_OP_OVER);
		lap(2);
		const lecture::placement &sl = layers[3];
		int w = sl.cx - 2 * sl.crop, h = sl.cy - sl.crop;
		pixman_image_composite32(PIXMAN_OP_SRC, pictures[3], nullptr, canvas, sl.crop, sl.crop / 2, 0, 0,
					 (int)sl.x, (int)sl.y, w, h);
		lap(3);
		pixman_image_composite32(PIXMAN_OP_OVER, banner, nullptr, canvas, 0, 0, 0, 0, 0, 960, CX, 120);
		lap(4);
		pixman_image_composite32(PIXMAN_OP_OVER, ink, nullptr, canvas, 0, 0, 0, 0, 0, 0, CX, CY);
		lap(5);
		frames++;
		turned_frames += turned;
	}
};

/* ---- The engine ---- */

struct Engine {
	ziz::fixtures::TempDir dir{"render-bench"};
	lecture::sources src;
	ziz_scene_t *scene = nullptr, *unturned = nullptr;
	ziz_source_t *fade = nullptr, *fade_unturned = nullptr;
	bool ok = false;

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
		unturned = lecture::make_scene(src, "lecture, not turned", false);
		fade_unturned = ziz_source_create_private("fade_transition", "Fade 2", nullptr);
		ziz_transition_set(fade_unturned, ziz_scene_get_source(unturned));
		fade = show_on_program(ziz_scene_get_source(scene));
		src.draw_board();
		ok = true;
	}
	~Engine()
	{
		ziz_set_output_source(0, nullptr);
		ziz_source_release(fade);
		ziz_source_release(fade_unturned);
		ziz_scene_release(scene);
		ziz_scene_release(unturned);
		src.release();
		ziz_shutdown();
	}

	/* 0: nothing, 1: the six layers, 2: all but the turned one. */
	void show(int what) { ziz_set_output_source(0, what == 1 ? fade : what == 2 ? fade_unturned : nullptr); }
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
double floor_round(Floor &f, int ms, bool turned)
{
	const auto interval = std::chrono::nanoseconds(1000000000 / FPS);
	auto next = std::chrono::steady_clock::now();
	const auto end = next + std::chrono::milliseconds(ms);
	double cpu = 0;
	int frames = 0;
	while (std::chrono::steady_clock::now() < end) {
		double t0 = clock_ms(CLOCK_THREAD_CPUTIME_ID);
		f.frame(turned);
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

	const int rounds = bench::env_int("BENCH_ROUNDS", 7), ms = bench::env_int("BENCH_ROUND_MS", 2000);
	std::vector<double> ratios, engine_ms, floor_ms, ratios_unturned;
	uint32_t lagged = ziz_get_lagged_frames();
	if (getenv("BENCH_ENGINE_ONLY")) {
		e.show(atoi(getenv("BENCH_ENGINE_ONLY")) == 2 ? 2 : 1);
		std::printf("engine only: %.2f ms\n", engine_round(ms * rounds));
		return;
	}
	for (int r = 0; r < rounds; r++) {
		e.show(1);
		double em = engine_round(ms);
		e.show(0);
		double fm = floor_round(f, ms, true);
		e.show(2);
		double eu = engine_round(ms);
		e.show(0);
		double fu = floor_round(f, ms, false);
		engine_ms.push_back(em);
		floor_ms.push_back(fm);
		ratios.push_back(fm > 0 ? em / fm : 0);
		ratios_unturned.push_back(fu > 0 ? eu / fu : 0);
		std::printf("canvas round %d: engine %.2f ms, floor %.2f ms, ratio %.2f; without the turned layer: engine "
			    "%.2f ms, floor %.2f ms, ratio %.2f\n",
			    r + 1, em, fm, ratios.back(), eu, fu, ratios_unturned.back());
		std::fflush(stdout);
	}
	lagged = ziz_get_lagged_frames() - lagged;
	static const char *const names[6] = {"backdrop", "camera", "turned", "slides", "banner", "ink"};
	std::printf("floor per layer:");
	for (int i = 0; i < 6; i++)
		std::printf(" %s %.2f ms", names[i],
			    f.layer_ms[i] / std::max(1, i == (int)lecture::TURNED_LAYER ? f.turned_frames : f.frames));
	std::printf("\n");
	std::printf("canvas 1080p30, one core: engine median %.2f ms, floor median %.2f ms; ratio median %.2f, range "
		    "%.2f..%.2f (target <= 1.10); %u lagged frames\n",
		    bench::median(engine_ms), bench::median(floor_ms), bench::median(ratios), *std::min_element(ratios.begin(), ratios.end()),
		    *std::max_element(ratios.begin(), ratios.end()), lagged);
	std::printf("canvas without the turned layer (pixman's own turned path is far slower than the engine's): ratio "
		    "median %.2f, range %.2f..%.2f\n",
		    bench::median(ratios_unturned), *std::min_element(ratios_unturned.begin(), ratios_unturned.end()),
		    *std::max_element(ratios_unturned.begin(), ratios_unturned.end()));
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
