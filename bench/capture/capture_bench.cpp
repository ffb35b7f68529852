/* "display_capture" filling a 1920×1080 canvas at 30 fps: the whole frame
 * the engine spends on it (its render thread's mean frame time: tick,
 * grab, composition and the hand-over to the canvas's readers), against a
 * bare MIT-SHM GetImage loop of the same screen and against that grab plus
 * one full-frame copy (pixman's SRC x8r8g8b8 → a8r8g8b8, the copy a
 * canvas makes of an opaque picture), in alternating rounds of one run on
 * a private X server (or $DISPLAY when set).
 *
 * The canvas has a reader, as a client's has: a receiver that takes the
 * frame's picture as an encoder does (and converts nothing, that being
 * the encoder's work); that frame is set against the bare grab (target: at
 * most 1.25). A second round has a reader of the canvas's pixels instead,
 * set against the grab plus one copy. Each round prints both, the end
 * the medians of the per-round ratios and their ranges. Reported, never
 * asserted.
 *
 * BENCH_ROUNDS (default 5) changes the length. */
#include <ziz.h>
#include <ziz-fixtures/util.hpp>
#include <ziz-fixtures/xvfb.hpp>

#include "bench-machine.hpp"
#include "engine-helpers.hpp"

#include <pixman.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

namespace {

constexpr int CX = 1920, CY = 1080, FPS = 30;


/* The bare grab: one shared segment, GetImage of the root window into it;
 * with `copy`, the grab then copied as a canvas copies an opaque picture. */
struct Floor {
	xcb_connection_t *conn = nullptr;
	xcb_window_t root = 0;
	xcb_shm_seg_t seg = 0;
	int shmid = -1;
	void *mem = nullptr;
	bool ok = false;
	pixman_image_t *grabbed = nullptr, *canvas = nullptr;

	Floor()
	{
		conn = xcb_connect(nullptr, nullptr);
		if (xcb_connection_has_error(conn))
			return;
		root = xcb_setup_roots_iterator(xcb_get_setup(conn)).data->root;
		shmid = shmget(IPC_PRIVATE, (size_t)CX * CY * 4, IPC_CREAT | 0600);
		if (shmid < 0)
			return;
		mem = shmat(shmid, nullptr, 0);
		seg = xcb_generate_id(conn);
		xcb_generic_error_t *err = xcb_request_check(conn, xcb_shm_attach_checked(conn, seg, (uint32_t)shmid, 0));
		ok = !err && mem != (void *)-1;
		free(err);
		if (ok) {
			grabbed = pixman_image_create_bits(PIXMAN_x8r8g8b8, CX, CY, (uint32_t *)mem, CX * 4);
			canvas = pixman_image_create_bits(PIXMAN_a8r8g8b8, CX, CY, nullptr, 0);
			ok = grabbed && canvas;
		}
	}
	~Floor()
	{
		if (grabbed)
			pixman_image_unref(grabbed);
		if (canvas)
			pixman_image_unref(canvas);
		if (ok)
			xcb_shm_detach(conn, seg);
		if (mem && mem != (void *)-1)
			shmdt(mem);
		if (shmid >= 0)
			shmctl(shmid, IPC_RMID, nullptr);
		if (conn) {
			free(xcb_get_input_focus_reply(conn, xcb_get_input_focus(conn), nullptr));
			xcb_disconnect(conn);
		}
	}

	/* Mean ms of one GetImage (and copy) over `frames`, paced at the frame
	 * rate. */
	double round(int frames, bool copy)
	{
		double total = 0;
		auto next = std::chrono::steady_clock::now();
		for (int i = 0; i < frames; i++) {
			auto t0 = std::chrono::steady_clock::now();
			xcb_shm_get_image_reply_t *r = xcb_shm_get_image_reply(
				conn, xcb_shm_get_image(conn, root, 0, 0, CX, CY, ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP, seg, 0),
				nullptr);
			if (copy)
				pixman_image_composite32(PIXMAN_OP_SRC, grabbed, nullptr, canvas, 0, 0, 0, 0, 0, 0, CX, CY);
			total += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
			free(r);
			next += std::chrono::nanoseconds(1000000000 / FPS);
			std::this_thread::sleep_until(next);
		}
		return total / frames;
	}
};

/* The canvas's reader: takes the picture as an encoder does, or reads the
 * pixels as a raw-frame receiver does; either way does nothing with them. */
struct Reader {
	bool takes;
	static bool take(void *, const struct AVFrame *) { return true; }
	static void on_frame(void *, struct video_data *) {}
	bool connect()
	{
		return video_output_connect_decoded(ziz_get_video(), on_frame, takes ? take : nullptr, this);
	}
	void disconnect() { video_output_disconnect(ziz_get_video(), on_frame, this); }
};

struct Engine {
	ziz_source_t *capture_src = nullptr;
	ziz_scene_t *capture = nullptr;
	ziz_source_t *fade = nullptr;
	bool ok = false;

	Engine()
	{
		if (!ziz_startup("en-US", nullptr, nullptr))
			return;
		ziz_load_all_modules();
		ziz_post_load_modules();
		ziz_video_info ovi = make_video_info(CX, CY, FPS);
		if (ziz_reset_video(&ovi) != ZIZ_VIDEO_SUCCESS)
			return;
		ziz_data_t *s = ziz_data_create();
		ziz_data_set_int(s, "display", 0);
		ziz_data_set_bool(s, "show_cursor", false);
		capture_src = ziz_source_create("display_capture", "screen", s, nullptr);
		ziz_data_release(s);
		if (!capture_src)
			return;
		capture = ziz_scene_create("capture");
		ziz_scene_add(capture, capture_src);
		fade = ziz_source_create_private("fade_transition", "Fade capture", nullptr);
		ziz_transition_set(fade, ziz_scene_get_source(capture));
		ok = true;
	}
	~Engine()
	{
		ziz_set_output_source(0, nullptr);
		ziz_source_release(fade);
		ziz_scene_release(capture);
		ziz_source_release(capture_src);
		ziz_shutdown();
	}

	/* The mean frame time (ms) of a full one-second statistics window
	 * with the capture on the program and `reader` on the canvas. */
	double frame_ms(Reader &reader)
	{
		reader.connect();
		ziz_set_output_source(0, fade);
		double ms = frame_ms_after(2200);
		ziz_set_output_source(0, nullptr);
		reader.disconnect();
		return ms;
	}
};

} // namespace

int main()
{
	bench::print_machine("capture_bench");
	ziz::fixtures::Xvfb xvfb;
	if (!getenv("DISPLAY") || !*getenv("DISPLAY")) {
		if (!xvfb.start()) {
			fprintf(stderr, "%s\n", xvfb.error().c_str());
			return 1;
		}
	}
	Engine e;
	Floor f;
	if (!e.ok || !f.ok) {
		std::printf("capture bench: %s could not start\n", e.ok ? "the bare grab" : "the engine");
		return 1;
	}
	std::printf("compares: the engine's whole frame of a full-canvas screen capture (render thread, mean frame "
		    "time), with a reader taking the frame's picture, against a bare MIT-SHM GetImage of the screen; "
		    "with a reader of the canvas's pixels, against that grab plus one full-frame copy\n");
	const int rounds = bench::env_int("BENCH_ROUNDS", 5);
	std::vector<double> taken, read;
	uint32_t lagged = 0;
	Reader taker{true}, pixels{false};
	for (int r = 0; r < rounds; r++) {
		uint32_t l0 = ziz_get_lagged_frames();
		const double with_taker = e.frame_ms(taker);
		lagged += ziz_get_lagged_frames() - l0;
		const double grab_ms = f.round(2 * FPS, false);
		const double with_pixels = e.frame_ms(pixels);
		const double grab_copy_ms = f.round(2 * FPS, true);
		taken.push_back(grab_ms > 0 ? with_taker / grab_ms : 0);
		read.push_back(grab_copy_ms > 0 ? with_pixels / grab_copy_ms : 0);
		std::printf("round %d: frame with a picture reader %.2f ms, bare GetImage %.2f ms, ratio %.2f; frame with a "
			    "pixel reader %.2f ms, GetImage and one copy %.2f ms, ratio %.2f\n",
			    r + 1, with_taker, grab_ms, taken.back(), with_pixels, grab_copy_ms, read.back());
		std::fflush(stdout);
	}
	std::printf("display capture 1080p30, picture reader against the bare grab: ratio median %.2f, range "
		    "%.2f..%.2f (target <= 1.25); %u lagged frames\n",
		    bench::median(taken), *std::min_element(taken.begin(), taken.end()),
		    *std::max_element(taken.begin(), taken.end()), lagged);
	std::printf("display capture 1080p30, pixel reader against the grab plus one copy: ratio median %.2f, range "
		    "%.2f..%.2f\n",
		    bench::median(read), *std::min_element(read.begin(), read.end()),
		    *std::max_element(read.begin(), read.end()));
	return 0;
}
