/* The canvas: video reset, the render thread, output channels, the video
 * output with its receivers, statistics and the stored audio settings.
 *
 * The canvas is composed lazily: a frame that is exactly one picture drawn
 * 1:1 only records that (gs::defer_copies), and a decoded picture is only
 * converted when read. Once per frame, plan_delivery decides from the
 * connected receivers whether its pixels are written out; displays draw
 * the picture itself. A lone encoder of a full-canvas video so costs no
 * conversion to BGRA and no copy, and one of a full-canvas screen capture
 * reads the capture's shared memory. */
#include "ziz-source-internal.hpp"

#include "../graphics/graphics-engine.hpp"
#include <util/platform.h>
#include <media-io/video-io-internal.hpp>

extern "C" {
#include <libavutil/buffer.h>
#include <libavutil/frame.h>
}

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <thread>

#include <pthread.h>

void ziz_sources_init_signals();
void ziz_sources_free_all();

namespace {

struct video_core {
	std::mutex info_mutex; /* leaf */
	bool have_info = false;
	ziz_video_info info{};

	std::thread thread;
	std::atomic<bool> running{false};
	std::atomic<bool> stop{false};
	std::mutex wake_mutex;
	std::condition_variable wake;

	/* Render thread only (swapped under the graphics context). */
	gs_render_target_t *canvas = nullptr;

	std::mutex channel_mutex; /* leaf */
	ziz_source *channels[MAX_CHANNELS] = {};

	std::atomic<uint32_t> clear_color{0xFF000000}; /* 0xAARRGGBB */

	std::atomic<uint64_t> frame_ns{0};
	std::atomic<uint32_t> total_frames{0};
	std::atomic<uint32_t> lagged_frames{0};
	std::atomic<uint64_t> avg_frame_time{0};
	std::atomic<uint64_t> fps_x1000{0};

	video_output output;
};

video_core *vc = nullptr;
thread_local uint64_t render_thread_frame_ns = 0;

void read_info(ziz_video_info *out, bool *have)
{
	std::lock_guard<std::mutex> lock(vc->info_mutex);
	*have = vc->have_info;
	*out = vc->info;
}

/* What the receivers of one frame are handed: the list as it was looked
 * at, the decoded picture the canvas is exactly, if any, and the canvas
 * pixels unless every receiver takes that picture instead. */
struct frame_delivery {
	std::vector<video_receiver> receivers;
	AVFrame *decoded = nullptr;
	const uint8_t *pixels = nullptr;
	uint32_t linesize = 0;
};

void release_held(void *hold, uint8_t *)
{
	gs::release_pixels(hold);
}

/* Graphics context: when the canvas is exactly one capture's shared
 * memory, that memory as a picture (packed BGR, the fourth byte not
 * alpha), held until the last reference goes; NULL otherwise. */
AVFrame *held_capture(gs_render_target_t *canvas)
{
	const uint8_t *pixels = nullptr;
	uint32_t linesize = 0;
	void *hold = nullptr;
	if (!gs::hold_sole_pixels(canvas, &pixels, &linesize, &hold))
		return nullptr;
	const uint32_t cy = gs_render_target_get_height(canvas);
	AVFrame *f = av_frame_alloc();
	if (f)
		f->buf[0] = av_buffer_create(const_cast<uint8_t *>(pixels), (size_t)linesize * cy, release_held, hold,
					     AV_BUFFER_FLAG_READONLY);
	if (!f || !f->buf[0]) {
		av_frame_free(&f);
		gs::release_pixels(hold);
		return nullptr;
	}
	f->format = AV_PIX_FMT_BGR0;
	f->width = (int)gs_render_target_get_width(canvas);
	f->height = (int)cy;
	f->data[0] = const_cast<uint8_t *>(pixels);
	f->linesize[0] = (int)linesize;
	return f;
}

/* Graphics context, canvas composed: the one decision of the frame about
 * who reads the canvas. A receiver reads its pixels unless it takes the
 * decoded picture (or the captured memory); displays draw the picture the
 * canvas still owes a copy of (see gs::defer_copies). */
void plan_delivery(video_core *v, gs_render_target_t *canvas, frame_delivery &fd)
{
	/* None of them goes while it is asked. */
	std::lock_guard<std::mutex> dlock(v->output.delivery_mutex);
	{
		std::lock_guard<std::mutex> lock(v->output.receivers_mutex);
		fd.receivers = v->output.receivers;
	}
	if (fd.receivers.empty())
		return;
	/* A canvas that is exactly one opaque decoded picture: receivers may
	 * take that picture (a reference, taken while its source cannot go). */
	if (const void *origin = gs::sole_origin(canvas))
		fd.decoded = av_frame_clone(static_cast<const AVFrame *>(origin));
	else
		fd.decoded = held_capture(canvas);
	bool pixels = !fd.decoded;
	for (const video_receiver &r : fd.receivers)
		if (!pixels && !(r.takes && r.takes(r.param, fd.decoded)))
			pixels = true;
	if (pixels)
		fd.pixels = gs_render_target_get_data(canvas, &fd.linesize);
}

/* Outside the graphics context: only this thread draws into the canvas.
 * Those of the planned receivers still connected; one that came since
 * waits for the next frame. */
void deliver(video_core *v, frame_delivery &fd, uint64_t ts)
{
	if (fd.receivers.empty())
		return;
	std::lock_guard<std::mutex> dlock(v->output.delivery_mutex);
	std::vector<video_receiver> now;
	{
		std::lock_guard<std::mutex> lock(v->output.receivers_mutex);
		now = v->output.receivers;
	}
	struct video_data frame {};
	frame.data[0] = const_cast<uint8_t *>(fd.pixels);
	frame.linesize[0] = fd.linesize;
	frame.timestamp = ts;
	frame.decoded = fd.decoded;
	for (const video_receiver &r : fd.receivers) {
		auto same = [&](const video_receiver &x) { return x.callback == r.callback && x.param == r.param; };
		if (std::any_of(now.begin(), now.end(), same))
			r.callback(r.param, &frame);
	}
	v->output.total_frames++;
}

void render_frame(video_core *v, const ziz_video_info &info, uint64_t ts)
{
	ziz_source *program = nullptr;
	{
		std::lock_guard<std::mutex> lock(v->channel_mutex);
		if (ziz_source_try_addref(v->channels[0]))
			program = v->channels[0];
	}

	ziz_enter_graphics();
	if (!v->canvas || gs_render_target_get_width(v->canvas) != info.base_width ||
	    gs_render_target_get_height(v->canvas) != info.base_height) {
		gs_set_main_texture(nullptr);
		gs_render_target_destroy(v->canvas);
		v->canvas = gs_render_target_create(info.base_width, info.base_height);
		gs::defer_copies(v->canvas, true);
	}
	gs_set_render_target(v->canvas);
	struct vec4 clear;
	uint32_t c = v->clear_color;
	vec4_set(&clear, (float)((c >> 16) & 0xFF) / 255.0f, (float)((c >> 8) & 0xFF) / 255.0f,
		 (float)(c & 0xFF) / 255.0f, (float)(c >> 24) / 255.0f);
	gs_clear(GS_CLEAR_COLOR, &clear, 0.0f, 0);
	if (program)
		ziz_source_video_render(program);
	gs_set_render_target(nullptr);
	frame_delivery fd;
	if (v->canvas)
		plan_delivery(v, v->canvas, fd);
	gs_set_main_texture(v->canvas ? gs_render_target_get_texture(v->canvas) : nullptr);
	ziz_displays_render_all();
	ziz_leave_graphics();

	deliver(v, fd, ts);
	av_frame_free(&fd.decoded);

	ziz_source_release(program);
}

void render_thread(video_core *v)
{
	pthread_setname_np(pthread_self(), "ziz-render");
	uint64_t next = os_gettime_ns();
	uint64_t last = next;
	uint64_t window_start = next;
	uint32_t window_frames = 0;
	uint64_t time_sum = 0;
	uint32_t time_count = 0;

	while (!v->stop) {
		ziz_video_info info;
		bool have;
		read_info(&info, &have);
		uint64_t interval = (uint64_t)info.fps_den * 1000000000ULL / info.fps_num;

		uint64_t start = os_gettime_ns();
		v->frame_ns = start;
		render_thread_frame_ns = start;
		float seconds = (float)((double)(start - last) / 1e9);
		last = start;

		ziz_sources_tick(start, seconds);
		render_frame(v, info, start);

		uint64_t end = os_gettime_ns();
		time_sum += end - start;
		time_count++;
		v->total_frames++;
		window_frames++;
		if (end - window_start >= 1000000000ULL) {
			v->fps_x1000 = (uint64_t)window_frames * 1000000000000ULL / (end - window_start);
			v->avg_frame_time = time_sum / std::max(time_count, 1u);
			window_start = end;
			window_frames = 0;
			time_sum = 0;
			time_count = 0;
		} else if (v->avg_frame_time == 0) {
			v->avg_frame_time = time_sum / time_count;
		}

		next += interval;
		uint64_t now = os_gettime_ns();
		if (now > next) {
			/* Late: skip the frames we missed instead of bursting. They
			 * are render lag; the output's skipped frames are the ones a
			 * receiver could not take. */
			uint64_t missed = (now - next) / interval + 1;
			v->lagged_frames += (uint32_t)missed;
			next += missed * interval;
		}
		std::unique_lock<std::mutex> lock(v->wake_mutex);
		uint64_t wait = next > now ? next - now : 0;
		v->wake.wait_for(lock, std::chrono::nanoseconds(wait), [v] { return v->stop.load(); });
	}

	ziz_sources_clear_activity();
	ziz_enter_graphics();
	gs_set_main_texture(nullptr);
	gs_render_target_destroy(v->canvas);
	v->canvas = nullptr;
	ziz_leave_graphics();
}

} // namespace

/* ---- Start-up and shut-down ---- */

bool ziz_video_core_init()
{
	vc = ziz_bnew<video_core>();
	ziz_sources_init_signals();
	ziz_scene_register_types();
	return true;
}

void ziz_video_core_free()
{
	if (!vc)
		return;
	if (vc->running) {
		vc->stop = true;
		{
			std::lock_guard<std::mutex> lock(vc->wake_mutex);
		}
		vc->wake.notify_all();
		vc->thread.join();
		vc->running = false;
	}
	ziz_source *channels[MAX_CHANNELS];
	{
		std::lock_guard<std::mutex> lock(vc->channel_mutex);
		memcpy(channels, vc->channels, sizeof(channels));
		memset(vc->channels, 0, sizeof(vc->channels));
	}
	for (ziz_source *s : channels)
		ziz_source_release(s);
	ziz_sources_clear_activity();
	ziz_sources_free_all();
	ziz_bdelete(vc);
	vc = nullptr;
}

uint64_t ziz_video_frame_ns()
{
	/* On the render thread a frame is drawn as of its own time; elsewhere
	 * the clock is real time. */
	return render_thread_frame_ns ? render_thread_frame_ns : os_gettime_ns();
}

bool ziz_video_running()
{
	return vc && vc->running;
}

void ziz_video_base_size(uint32_t *cx, uint32_t *cy)
{
	*cx = *cy = 0;
	if (!vc)
		return;
	std::lock_guard<std::mutex> lock(vc->info_mutex);
	if (vc->have_info) {
		*cx = vc->info.base_width;
		*cy = vc->info.base_height;
	}
}

void ziz_video_channel_sources(std::vector<ziz_source *> &out)
{
	if (!vc)
		return;
	std::lock_guard<std::mutex> lock(vc->channel_mutex);
	for (ziz_source *s : vc->channels)
		if (ziz_source_try_addref(s))
			out.push_back(s);
}

/* ---- Reset ---- */

int ziz_reset_video(struct ziz_video_info *ovi)
{
	if (!vc) {
		blog(LOG_ERROR, "ziz_reset_video: libziz is not started");
		return ZIZ_VIDEO_FAIL;
	}
	if (!ovi)
		return ZIZ_VIDEO_INVALID_PARAM;
	if (!ovi->base_width || !ovi->base_height || !ovi->output_width || !ovi->output_height ||
	    !ovi->fps_num || !ovi->fps_den) {
		blog(LOG_ERROR, "ziz_reset_video: a size or the frame rate is zero");
		return ZIZ_VIDEO_INVALID_PARAM;
	}
	if ((ovi->output_width & 1) || (ovi->output_height & 1)) {
		blog(LOG_ERROR, "ziz_reset_video: output size %ux%u is odd", ovi->output_width, ovi->output_height);
		return ZIZ_VIDEO_INVALID_PARAM;
	}
	if (ovi->base_width > ZIZ_VIDEO_MAX_SIDE || ovi->base_height > ZIZ_VIDEO_MAX_SIDE ||
	    ovi->output_width > ZIZ_VIDEO_MAX_SIDE || ovi->output_height > ZIZ_VIDEO_MAX_SIDE) {
		blog(LOG_ERROR, "ziz_reset_video: size too large");
		return ZIZ_VIDEO_INVALID_PARAM;
	}
	if (ziz_video_active())
		return ZIZ_VIDEO_CURRENTLY_ACTIVE;

	{
		std::lock_guard<std::mutex> lock(vc->info_mutex);
		vc->info = *ovi;
		vc->info.graphics_module = nullptr;
		vc->have_info = true;
	}
	vc->output.format = ovi->output_format;
	vc->output.width = ovi->base_width;
	vc->output.height = ovi->base_height;
	vc->output.total_frames = 0;
	vc->output.skipped_frames = 0;
	vc->total_frames = 0;
	vc->lagged_frames = 0;
	vc->avg_frame_time = 0;
	vc->fps_x1000 = 0;

	blog(LOG_INFO, "video settings reset: base %ux%u, output %ux%u, fps %u/%u, format %s", ovi->base_width,
	     ovi->base_height, ovi->output_width, ovi->output_height, ovi->fps_num, ovi->fps_den,
	     get_video_format_name(ovi->output_format));

	/* The render thread picks the new size and rate up at its next frame;
	 * sources, scenes and displays keep running. */
	if (!vc->running) {
		vc->stop = false;
		vc->running = true;
		vc->thread = std::thread(render_thread, vc);
	} else {
		vc->wake.notify_all();
	}
	return ZIZ_VIDEO_SUCCESS;
}

bool ziz_get_video_info(struct ziz_video_info *ovi)
{
	if (!vc || !ovi)
		return false;
	std::lock_guard<std::mutex> lock(vc->info_mutex);
	if (!vc->have_info)
		return false;
	*ovi = vc->info;
	return true;
}

video_t *ziz_get_video(void)
{
	if (!vc)
		return nullptr;
	std::lock_guard<std::mutex> lock(vc->info_mutex);
	return vc->have_info ? &vc->output : nullptr;
}

bool ziz_video_active(void)
{
	return vc && video_output_active(&vc->output);
}

bool ziz_add_raw_video(video_output_callback_t callback, void *param)
{
	video_t *v = ziz_get_video();
	return v && video_output_connect(v, callback, param);
}

void ziz_remove_raw_video(video_output_callback_t callback, void *param)
{
	if (vc)
		video_output_disconnect(&vc->output, callback, param);
}

void ziz_set_clear_color(float r, float g, float b, float a)
{
	if (!vc)
		return;
	auto byte = [](float v) { return (uint32_t)(v < 0 ? 0 : (v > 255 ? 255 : v + 0.5f)); };
	float af = a <= 1.0f ? a * 255.0f : a;
	vc->clear_color = (byte(af) << 24) | (byte(r) << 16) | (byte(g) << 8) | byte(b);
}

/* ---- Channels ---- */

void ziz_set_output_source(uint32_t channel, ziz_source_t *source)
{
	if (!vc || channel >= MAX_CHANNELS)
		return;
	ziz_source_addref(source);
	ziz_source *prev;
	{
		std::lock_guard<std::mutex> lock(vc->channel_mutex);
		prev = vc->channels[channel];
		vc->channels[channel] = source;
	}
	calldata_t cd;
	calldata_init(&cd);
	calldata_set_int(&cd, "channel", channel);
	calldata_set_ptr(&cd, "source", source);
	calldata_set_ptr(&cd, "prev_source", prev);
	signal_handler_signal(ziz_get_signal_handler(), "channel_change", &cd);
	calldata_free(&cd);
	ziz_source_release(prev);
}

ziz_source_t *ziz_get_output_source(uint32_t channel)
{
	if (!vc || channel >= MAX_CHANNELS)
		return nullptr;
	std::lock_guard<std::mutex> lock(vc->channel_mutex);
	ziz_source *s = vc->channels[channel];
	return ziz_source_try_addref(s) ? s : nullptr;
}

/* ---- Statistics ---- */

double ziz_get_active_fps(void)
{
	return vc ? (double)vc->fps_x1000 / 1000.0 : 0.0;
}

uint64_t ziz_get_average_frame_time_ns(void)
{
	return vc ? vc->avg_frame_time.load() : 0;
}

uint64_t ziz_get_video_frame_time(void)
{
	return vc ? vc->frame_ns.load() : 0;
}

uint32_t ziz_get_total_frames(void)
{
	return vc ? vc->total_frames.load() : 0;
}

uint32_t ziz_get_lagged_frames(void)
{
	return vc ? vc->lagged_frames.load() : 0;
}
