/* "display_capture" on a 1920×1080 canvas at 30 fps: what grabbing the
 * screen and turning it into the source's texture adds to a frame, against
 * a bare MIT-SHM GetImage loop of the same screen, in alternating rounds of
 * one run on a private X server (or $DISPLAY when set).
 *
 * The capture's cost is the engine's mean frame time with the capture
 * filling the canvas less the same with a same-size opaque picture filling
 * it: both end in one opaque 1920×1080 draw, so the difference is the grab
 * and the upload. Each round prints that, the floor (one GetImage, reply
 * included) and their ratio; the end prints the median ratio and its range
 * (target: at most 1.3). Reported, never asserted.
 *
 * BENCH_ROUNDS (default 5) changes the length. */
#include <ziz.h>
#include <ziz-fixtures/util.hpp>
#include <ziz-fixtures/xvfb.hpp>

#include "bench-machine.hpp"
#include "engine-helpers.hpp"
#include "lecture-scene.hpp"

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


/* The bare grab: one shared segment, GetImage of the root window into it. */
struct Floor {
	xcb_connection_t *conn = nullptr;
	xcb_window_t root = 0;
	xcb_shm_seg_t seg = 0;
	int shmid = -1;
	void *mem = nullptr;
	bool ok = false;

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
	}
	~Floor()
	{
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

	/* Mean ms of one GetImage over `frames`, paced at the frame rate. */
	double round(int frames)
	{
		double total = 0;
		auto next = std::chrono::steady_clock::now();
		for (int i = 0; i < frames; i++) {
			auto t0 = std::chrono::steady_clock::now();
			xcb_shm_get_image_reply_t *r = xcb_shm_get_image_reply(
				conn, xcb_shm_get_image(conn, root, 0, 0, CX, CY, ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP, seg, 0),
				nullptr);
			total += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
			free(r);
			next += std::chrono::nanoseconds(1000000000 / FPS);
			std::this_thread::sleep_until(next);
		}
		return total / frames;
	}
};

struct Engine {
	ziz::fixtures::TempDir dir{"capture-bench"};
	ziz_scene_t *capture = nullptr, *picture = nullptr;
	ziz_source_t *capture_src = nullptr, *picture_src = nullptr;
	ziz_source_t *fade_capture = nullptr, *fade_picture = nullptr;
	bool ok = false;

	Engine()
	{
		if (!ziz_startup("en-US", nullptr, nullptr))
			return;
		ziz_load_all_modules();
		ziz_post_load_modules();
		ziz_video_info ovi = make_video_info(CX, CY, FPS);
		if (ziz_reset_video(&ovi) != ZIZ_VIDEO_SUCCESS || !dir.ok())
			return;
		ziz_data_t *s = ziz_data_create();
		ziz_data_set_int(s, "display", 0);
		ziz_data_set_bool(s, "show_cursor", false);
		capture_src = ziz_source_create("display_capture", "screen", s, nullptr);
		ziz_data_release(s);
		picture_src = lecture::picture(dir.path(), "screen-sized", CX, CY);
		if (!capture_src || !picture_src)
			return;
		capture = ziz_scene_create("capture");
		ziz_scene_add(capture, capture_src);
		picture = ziz_scene_create("picture");
		ziz_scene_add(picture, picture_src);
		fade_capture = ziz_source_create_private("fade_transition", "Fade capture", nullptr);
		ziz_transition_set(fade_capture, ziz_scene_get_source(capture));
		fade_picture = ziz_source_create_private("fade_transition", "Fade picture", nullptr);
		ziz_transition_set(fade_picture, ziz_scene_get_source(picture));
		ok = true;
	}
	~Engine()
	{
		ziz_set_output_source(0, nullptr);
		ziz_source_release(fade_capture);
		ziz_source_release(fade_picture);
		ziz_scene_release(capture);
		ziz_scene_release(picture);
		ziz_source_release(capture_src);
		ziz_source_release(picture_src);
		ziz_shutdown();
	}

	/* The mean frame time (ms) of a full one-second statistics window
	 * with `what` on the program. */
	static double frame_ms(ziz_source_t *what)
	{
		ziz_set_output_source(0, what);
		return frame_ms_after(2200);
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
	const int rounds = bench::env_int("BENCH_ROUNDS", 5);
	std::vector<double> ratios;
	uint32_t lagged = 0;
	for (int r = 0; r < rounds; r++) {
		uint32_t l0 = ziz_get_lagged_frames();
		double with_capture = Engine::frame_ms(e.fade_capture);
		lagged += ziz_get_lagged_frames() - l0;
		double with_picture = Engine::frame_ms(e.fade_picture);
		ziz_set_output_source(0, nullptr);
		double floor_ms = f.round(2 * FPS);
		double capture_ms = with_capture - with_picture;
		ratios.push_back(floor_ms > 0 ? capture_ms / floor_ms : 0);
		std::printf("round %d: frame with capture %.2f ms, with picture %.2f ms, capture %.2f ms; bare GetImage "
			    "%.2f ms; ratio %.2f\n",
			    r + 1, with_capture, with_picture, capture_ms, floor_ms, ratios.back());
		std::fflush(stdout);
	}
	std::printf("display capture 1080p30: ratio median %.2f, range %.2f..%.2f (target <= 1.3); %u lagged frames "
		    "with the capture\n",
		    bench::median(ratios), *std::min_element(ratios.begin(), ratios.end()),
		    *std::max_element(ratios.begin(), ratios.end()), lagged);
	return 0;
}
