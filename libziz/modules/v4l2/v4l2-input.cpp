/* "av_capture_input": a V4L2 camera streamed through mmap buffers on a
 * thread of its own, frames handed to the engine as they arrive. The
 * source is 0 × 0 until the first frame; a device that vanishes (unplugged)
 * ends the stream, clears the picture and is looked for again every few
 * seconds.
 *
 * Settings: "device" (the device path; "" for none), "video_format" (a
 * V4L2 fourcc; 0 for the device's own choice), "resolution" ("WxH"; "" for
 * the device's own), "frame_rate" (a frame-rate item; option "auto"). */
#include "v4l2-module.hpp"
#include "v4l2-devices.hpp"
#include "v4l2-convert.hpp"

#include <ziz.h>
#include <ziz-source.h>
#include <ziz-properties.h>
#include <util/platform.h>

#include <linux/videodev2.h>

#include <atomic>
#include <errno.h>
#include <mutex>
#include <new>
#include <poll.h>
#include <string>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// What the settings ask for; an empty device means none, and zeros leave that choice to the
// device.
struct CaptureConfig {
	std::string device;
	uint32_t fourcc = 0;
	uint32_t w = 0, h = 0;
	uint32_t fps_num = 0, fps_den = 0;

	bool operator==(const CaptureConfig &o) const
	{
		return device == o.device && fourcc == o.fourcc && w == o.w && h == o.h && fps_num == o.fps_num &&
		       fps_den == o.fps_den;
	}
};

// Shared by the engine's callbacks and the capture thread. `lock` guards cfg and serial; source
// and wake are set before the thread starts and stay unchanged until it has been joined.
struct V4l2Input {
	ziz_source_t *source = nullptr;

	/* Written by update() (render thread), read by the capture thread. */
	std::mutex lock;
	CaptureConfig cfg;
	// Goes up with each change of cfg, so a running stream can tell whether the configuration it
	// was started with is still the current one.
	uint64_t serial = 0;

	std::atomic<bool> stop{false};
	int wake = -1; /* eventfd: a new configuration, or stop */
	std::thread thread;
};

/* Retry period for a device that cannot be opened or went away. */
constexpr int kRetryMs = 2000;

int xioctl(int fd, unsigned long req, void *arg)
{
	int r;
	do
		r = ioctl(fd, req, arg);
	while (r < 0 && errno == EINTR);
	return r;
}

// Adds one to the eventfd's counter. A wake sent while nobody waits is kept, and several merge
// into one, so the woken thread has to look at the state instead of counting wakes.
void wake_up(V4l2Input *s)
{
	uint64_t one = 1;
	ssize_t n = write(s->wake, &one, sizeof(one));
	(void)n;
}

/* Waits for the wake fd (or `ms`, -1 for ever) and clears it. */
void wait_wake(V4l2Input *s, int ms)
{
	struct pollfd p = {s->wake, POLLIN, 0};
	if (poll(&p, 1, ms) > 0) {
		uint64_t v;
		// Reading sets the counter back to zero; left unread, the next poll would return at once.
		ssize_t n = read(s->wake, &v, sizeof(v));
		(void)n;
	}
}

uint64_t current_serial(V4l2Input *s)
{
	std::lock_guard<std::mutex> g(s->lock);
	return s->serial;
}

// MAP_FAILED marks a buffer not mapped yet, so cleanup after a partial setup unmaps only what was
// mapped.
struct MappedBuffer {
	void *addr = MAP_FAILED;
	size_t length = 0;
};

// Changed and Stopped send capture_thread straight back to its loop test; Failed and Vanished make
// it wait for the retry period first.
enum class StreamEnd { Changed, Stopped, Failed, Vanished };

/* Picks what the configuration asks for where the device offers it, else
 * what the device is set to, else its first format and size. */
bool negotiate(int fd, const CaptureConfig &cfg, struct v4l2_format *fmt)
{
	std::vector<uint32_t> formats = v4l2_formats(fd);
	if (formats.empty())
		return false;
	struct v4l2_format cur = {};
	cur.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
	// A device that cannot tell its current format is still usable; the choices below then skip
	// that step.
	bool have_cur = xioctl(fd, VIDIOC_G_FMT, &cur) == 0;

	uint32_t fourcc = formats[0];
	bool asked = false;
	// The list holds only formats we can convert, so 0 (automatic) or a format of another camera
	// finds no match and falls through.
	for (uint32_t f : formats)
		if (f == cfg.fourcc)
			asked = true;
	if (asked)
		fourcc = cfg.fourcc;
	else if (have_cur && v4l2_format_supported(cur.fmt.pix.pixelformat))
		fourcc = cur.fmt.pix.pixelformat;

	uint32_t w = cfg.w, h = cfg.h;
	if (!w || !h) {
		// The current size is taken over only when it belongs to the chosen format, since a device
		// may offer other sizes for each format. 640 × 480 is the last resort when it lists none.
		if (have_cur && cur.fmt.pix.pixelformat == fourcc) {
			w = cur.fmt.pix.width;
			h = cur.fmt.pix.height;
		} else {
			std::vector<V4l2Size> sizes = v4l2_sizes(fd, fourcc);
			w = sizes.empty() ? 640 : sizes[0].w;
			h = sizes.empty() ? 480 : sizes[0].h;
		}
	}
	*fmt = {};
	fmt->type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
	fmt->fmt.pix.pixelformat = fourcc;
	fmt->fmt.pix.width = w;
	fmt->fmt.pix.height = h;
	fmt->fmt.pix.field = V4L2_FIELD_ANY;
	// The driver writes what it really set back into `fmt`; stream works with those values, not
	// with the requested ones.
	if (xioctl(fd, VIDIOC_S_FMT, fmt) < 0)
		return false;
	/* The driver may have adjusted the request. */
	return v4l2_format_supported(fmt->fmt.pix.pixelformat) && fmt->fmt.pix.width && fmt->fmt.pix.height;
}

/* `quiet`: this configuration's failure was logged already (retries come
 * every few seconds). */
StreamEnd stream(V4l2Input *s, int fd, const CaptureConfig &cfg, uint64_t serial, bool quiet, bool *picture)
{
	// The steps follow the order V4L2 needs: format, rate, buffers, queueing, then streaming on.
	// `picture` is set once a frame went out and is never cleared here, so the caller knows
	// whether there is something to clear.
	struct v4l2_format fmt;
	if (!negotiate(fd, cfg, &fmt)) {
		if (!quiet)
			blog(LOG_WARNING, "av_capture_input: the device offers no format we can show");
		return StreamEnd::Failed;
	}
	if (cfg.fps_num && cfg.fps_den) {
		struct v4l2_streamparm parm = {};
		parm.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
		// V4L2 wants the time per frame, so the fraction is turned over: 30/1 frames a second
		// becomes 1/30 second.
		parm.parm.capture.timeperframe.numerator = cfg.fps_den;
		parm.parm.capture.timeperframe.denominator = cfg.fps_num;
		xioctl(fd, VIDIOC_S_PARM, &parm); /* a device that keeps its own rate is fine */
	}

	struct v4l2_requestbuffers req = {};
	// The driver may grant another number and writes it back. With fewer than two, it would have
	// no buffer to fill while we hold one.
	req.count = 4;
	req.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
	req.memory = V4L2_MEMORY_MMAP;
	if (xioctl(fd, VIDIOC_REQBUFS, &req) < 0 || req.count < 2) {
		if (!quiet)
			blog(LOG_WARNING, "av_capture_input: the device cannot stream (mmap)");
		return StreamEnd::Failed;
	}
	std::vector<MappedBuffer> bufs(req.count);
	// The value for every jump to `done` during setup; each way out of the frame loop sets its
	// own.
	StreamEnd end = StreamEnd::Failed;
	bool streaming = false;
	// All buffers are mapped and queued before streaming starts, so the driver has somewhere to
	// put the first frames. A buffer that is mapped but fails to queue is still unmapped at
	// `done`.
	for (uint32_t i = 0; i < req.count; i++) {
		struct v4l2_buffer b = {};
		b.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
		b.memory = V4L2_MEMORY_MMAP;
		b.index = i;
		if (xioctl(fd, VIDIOC_QUERYBUF, &b) < 0)
			goto done;
		bufs[i].length = b.length;
		bufs[i].addr = mmap(nullptr, b.length, PROT_READ | PROT_WRITE, MAP_SHARED, fd, b.m.offset);
		if (bufs[i].addr == MAP_FAILED || xioctl(fd, VIDIOC_QBUF, &b) < 0)
			goto done;
	}
	{
		enum v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
		if (xioctl(fd, VIDIOC_STREAMON, &type) < 0)
			goto done;
		streaming = true;
	}
	blog(LOG_INFO, "av_capture_input: streaming %s %ux%u",
	     v4l2_format_name(fmt.fmt.pix.pixelformat), fmt.fmt.pix.width, fmt.fmt.pix.height);
	{
		// The block keeps conv out of scope at `done`: C++ does not let a goto jump forward past
		// its initialisation into its scope. It also frees the decoder before the buffers are
		// unmapped.
		V4l2Converter conv;
		for (;;) {
			struct pollfd p[2] = {{fd, POLLIN, 0}, {s->wake, POLLIN, 0}};
			int r = poll(p, 2, 1000);
			// An interrupted poll leaves both revents at zero, so after the stop test it simply
			// goes round again.
			if (r < 0 && errno != EINTR) {
				end = StreamEnd::Vanished;
				break;
			}
			if (s->stop) {
				end = StreamEnd::Stopped;
				break;
			}
			if (p[1].revents & POLLIN) {
				uint64_t v;
				ssize_t n = read(s->wake, &v, sizeof(v));
				(void)n;
				// A wake may be left over from a change that capture_thread had already picked up
				// before streaming; the serial then matches and the stream goes on.
				if (current_serial(s) != serial) {
					end = StreamEnd::Changed;
					break;
				}
			}
			if (p[0].revents & (POLLERR | POLLHUP | POLLNVAL)) {
				end = StreamEnd::Vanished;
				break;
			}
			// A timeout or a wake alone brings no frame.
			if (!(p[0].revents & POLLIN))
				continue;
			struct v4l2_buffer b = {};
			b.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
			b.memory = V4L2_MEMORY_MMAP;
			if (xioctl(fd, VIDIOC_DQBUF, &b) < 0) {
				// The device was opened non-blocking, so a buffer that is not ready after all
				// gives EAGAIN; any other error is taken as a lost device.
				if (errno == EAGAIN)
					continue;
				end = StreamEnd::Vanished;
				break;
			}
			// Damaged, empty or impossibly long buffers are not shown, but they still go back to
			// the driver below.
			if (b.index < bufs.size() && !(b.flags & V4L2_BUF_FLAG_ERROR) && b.bytesused &&
			    b.bytesused <= bufs[b.index].length) {
				if (conv.output(s->source, fmt.fmt.pix.pixelformat, (const uint8_t *)bufs[b.index].addr,
						b.bytesused, fmt.fmt.pix.width, fmt.fmt.pix.height,
						fmt.fmt.pix.bytesperline, os_gettime_ns()))
					*picture = true;
			}
			// Every dequeued buffer is returned, or the driver would run out after a few frames.
			// This has to come after the converter, which reads the mapping and for NV12 passes on
			// pointers into it: once queued, the driver may overwrite it.
			if (xioctl(fd, VIDIOC_QBUF, &b) < 0) {
				end = StreamEnd::Vanished;
				break;
			}
		}
	}
done:
	// Streaming stops before the buffers are unmapped. The descriptor stays open; capture_thread
	// closes it.
	if (streaming) {
		enum v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
		xioctl(fd, VIDIOC_STREAMOFF, &type);
	}
	for (MappedBuffer &b : bufs)
		if (b.addr != MAP_FAILED)
			munmap(b.addr, b.length);
	// Covers only failures while mapping, queueing or starting; the earlier returns have logged
	// their own message.
	if (end == StreamEnd::Failed && !streaming && !quiet)
		blog(LOG_WARNING, "av_capture_input: the device's buffers could not be set up");
	return end;
}

// Runs one stream after another until stop is set: copy the configuration, open the device, stream
// until something ends it, then retry or start over with the new settings.
void capture_thread(V4l2Input *s)
{
	bool picture = false;
	std::string failed_device; /* logged once until the configuration changes */
	while (!s->stop) {
		CaptureConfig cfg;
		uint64_t serial;
		{
			// Configuration and serial are copied under one lock so that they belong together, and
			// the slow device work runs without it.
			std::lock_guard<std::mutex> g(s->lock);
			cfg = s->cfg;
			serial = s->serial;
		}
		if (cfg.device.empty()) {
			failed_device.clear();
			// Nothing to retry without a device, so this sleeps until a new configuration or stop
			// wakes it.
			wait_wake(s, -1);
			continue;
		}
		int fd = v4l2_open(cfg.device.c_str());
		if (fd < 0) {
			if (failed_device != cfg.device)
				blog(LOG_WARNING, "av_capture_input: cannot open the camera '%s'",
				     cfg.device.c_str());
			failed_device = cfg.device;
			// A new configuration or stop cuts the wait short.
			wait_wake(s, kRetryMs);
			continue;
		}
		StreamEnd end = stream(s, fd, cfg, serial, failed_device == cfg.device, &picture);
		close(fd);
		if (picture) {
			/* A switched or vanished camera leaves no stale picture;
			 * one that gave frames is news again when it fails. */
			ziz_source_output_video(s->source, nullptr);
			picture = false;
			failed_device.clear();
		}
		// failed_device was cleared above if frames had been shown, so each loss of a working
		// camera is logged, while one that keeps vanishing without a frame is logged once.
		if (end == StreamEnd::Vanished && failed_device != cfg.device)
			blog(LOG_WARNING, "av_capture_input: the camera '%s' stopped", cfg.device.c_str());
		if (end == StreamEnd::Vanished || end == StreamEnd::Failed) {
			failed_device = cfg.device;
			wait_wake(s, kRetryMs);
		} else {
			failed_device.clear();
		}
	}
}

// Missing or unusable values stay zero: v4l2_parse_size leaves width and height alone when it
// fails, and a rate counts only with both of its parts nonzero.
CaptureConfig read_config(ziz_data_t *settings)
{
	CaptureConfig c;
	const char *dev = ziz_data_get_string(settings, "device");
	c.device = dev ? dev : "";
	c.fourcc = (uint32_t)ziz_data_get_int(settings, "video_format");
	v4l2_parse_size(ziz_data_get_string(settings, "resolution"), &c.w, &c.h);
	struct media_frames_per_second fps = {0, 0};
	if (ziz_data_get_frames_per_second(settings, "frame_rate", &fps, nullptr) && fps.numerator &&
	    fps.denominator) {
		c.fps_num = fps.numerator;
		c.fps_den = fps.denominator;
	}
	return c;
}

const char *input_name(void *)
{
	return v4l2_text("VideoCaptureDevice");
}

void input_update(void *data, ziz_data_t *settings)
{
	auto *s = (V4l2Input *)data;
	CaptureConfig c = read_config(settings);
	{
		std::lock_guard<std::mutex> g(s->lock);
		// Settings that change nothing for the camera must not restart the stream.
		if (c == s->cfg)
			return;
		s->cfg = c;
		s->serial++;
	}
	// Sent after the lock is released, so the woken thread does not run straight into it.
	wake_up(s);
}

void *input_create(ziz_data_t *settings, ziz_source_t *source)
{
	// Created first, so a failure returns before there is anything to undo.
	int wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
	if (wake < 0) {
		blog(LOG_ERROR, "av_capture_input: eventfd failed");
		return nullptr;
	}
	auto *s = new (bzalloc(sizeof(V4l2Input))) V4l2Input();
	s->source = source;
	s->wake = wake;
	s->cfg = read_config(settings);
	// Started last, because the thread reads source, wake and cfg at once; that is also why cfg is
	// set above without the lock.
	s->thread = std::thread(capture_thread, s);
	return s;
}

void input_destroy(void *data)
{
	auto *s = (V4l2Input *)data;
	// The order matters: stop is set before the wake so the woken thread sees it, and the thread
	// is joined before its eventfd is closed. Destroying a thread object that was not joined would
	// end the process.
	s->stop = true;
	wake_up(s);
	s->thread.join();
	close(s->wake);
	s->~V4l2Input();
	bfree(s);
}

/* ---- Properties: the device list and the lists that depend on it ---- */

uint32_t chosen_format(int fd, ziz_data_t *settings)
{
	// Needs real settings. input_properties passes null, but only with fd -1, and the fill
	// functions return before they get here.
	uint32_t f = (uint32_t)ziz_data_get_int(settings, "video_format");
	if (f)
		return f;
	std::vector<uint32_t> formats = v4l2_formats(fd);
	return formats.empty() ? 0 : formats[0];
}

void fill_rates(ziz_properties_t *props, int fd, ziz_data_t *settings)
{
	ziz_property_t *p = ziz_properties_get(props, "frame_rate");
	if (!p)
		return;
	ziz_property_frame_rate_clear(p);
	ziz_property_frame_rate_option_add(p, "auto", v4l2_text("Auto"));
	if (fd < 0)
		return;
	uint32_t w = 0, h = 0;
	uint32_t fourcc = chosen_format(fd, settings);
	// With the resolution left on automatic, the rates listed are those of the device's first
	// size.
	if (!v4l2_parse_size(ziz_data_get_string(settings, "resolution"), &w, &h)) {
		std::vector<V4l2Size> sizes = v4l2_sizes(fd, fourcc);
		if (sizes.empty())
			return;
		w = sizes[0].w;
		h = sizes[0].h;
	}
	for (const V4l2Rate &r : v4l2_rates(fd, fourcc, w, h)) {
		struct media_frames_per_second f = {r.num, r.den};
		// A single rate is added as a range whose two ends are equal.
		ziz_property_frame_rate_fps_range_add(p, f, f);
	}
}

void fill_resolutions(ziz_properties_t *props, int fd, ziz_data_t *settings)
{
	ziz_property_t *p = ziz_properties_get(props, "resolution");
	if (!p)
		return;
	ziz_property_list_clear(p);
	ziz_property_list_add_string(p, v4l2_text("Auto"), "");
	if (fd < 0)
		return;
	for (const V4l2Size &sz : v4l2_sizes(fd, chosen_format(fd, settings))) {
		// The text is both the label and the stored value, such as "1280x720", which read_config
		// parses back.
		std::string t = v4l2_size_text(sz.w, sz.h);
		ziz_property_list_add_string(p, t.c_str(), t.c_str());
	}
}

void fill_formats(ziz_properties_t *props, int fd)
{
	ziz_property_t *p = ziz_properties_get(props, "video_format");
	if (!p)
		return;
	ziz_property_list_clear(p);
	ziz_property_list_add_int(p, v4l2_text("Auto"), 0);
	if (fd < 0)
		return;
	for (uint32_t f : v4l2_formats(fd))
		ziz_property_list_add_int(p, v4l2_format_name(f), f);
}

int open_chosen(ziz_data_t *settings)
{
	const char *dev = ziz_data_get_string(settings, "device");
	// With -1 the fill functions leave only the automatic entry in their lists.
	return dev && *dev ? v4l2_open(dev) : -1;
}

/* Each list's change refills the lists below it; true: the form rebuilds. */
bool device_modified(ziz_properties_t *props, ziz_property_t *, ziz_data_t *settings)
{
	// Opened once for all three lists. They are filled from the top down because sizes depend on
	// the format, and rates on format and size.
	int fd = open_chosen(settings);
	fill_formats(props, fd);
	fill_resolutions(props, fd, settings);
	fill_rates(props, fd, settings);
	if (fd >= 0)
		close(fd);
	return true;
}

bool format_modified(ziz_properties_t *props, ziz_property_t *, ziz_data_t *settings)
{
	int fd = open_chosen(settings);
	fill_resolutions(props, fd, settings);
	fill_rates(props, fd, settings);
	if (fd >= 0)
		close(fd);
	return true;
}

bool resolution_modified(ziz_properties_t *props, ziz_property_t *, ziz_data_t *settings)
{
	int fd = open_chosen(settings);
	fill_rates(props, fd, settings);
	if (fd >= 0)
		close(fd);
	return true;
}

ziz_properties_t *input_properties(void *)
{
	ziz_properties_t *props = ziz_properties_create();
	ziz_property_t *dev = ziz_properties_add_list(props, "device", v4l2_text("Device"), ZIZ_COMBO_TYPE_LIST,
						      ZIZ_COMBO_FORMAT_STRING);
	/* The placeholder comes first: the device test counts a camera as
	 * found only with a second entry. */
	ziz_property_list_add_string(dev, v4l2_text("SelectDevice"), "");
	// The name is shown but the path is stored, so the setting is what v4l2_open expects.
	for (const V4l2Device &d : v4l2_list_devices())
		ziz_property_list_add_string(dev, d.name.c_str(), d.path.c_str());
	ziz_property_set_modified_callback(dev, device_modified);

	ziz_property_t *fmt = ziz_properties_add_list(props, "video_format", v4l2_text("VideoFormat"),
						      ZIZ_COMBO_TYPE_LIST, ZIZ_COMBO_FORMAT_INT);
	ziz_property_set_modified_callback(fmt, format_modified);
	ziz_property_t *res = ziz_properties_add_list(props, "resolution", v4l2_text("Resolution"),
						      ZIZ_COMBO_TYPE_LIST, ZIZ_COMBO_FORMAT_STRING);
	ziz_property_set_modified_callback(res, resolution_modified);
	ziz_properties_add_frame_rate(props, "frame_rate", v4l2_text("FrameRate"));

	/* Filled for "no device" until the settings are applied. */
	fill_formats(props, -1);
	fill_resolutions(props, -1, nullptr);
	fill_rates(props, -1, nullptr);
	return props;
}

void input_defaults(ziz_data_t *settings)
{
	ziz_data_set_default_string(settings, "device", "");
	ziz_data_set_default_int(settings, "video_format", 0);
	ziz_data_set_default_string(settings, "resolution", "");
	// A rate of 0/0 fails the check in read_config, so stream leaves the device's rate alone.
	ziz_data_set_default_frames_per_second(settings, "frame_rate", {0, 0}, "auto");
}

} // namespace

void v4l2_register_input(void)
{
	struct ziz_source_info info = {};
	info.id = "av_capture_input";
	info.type = ZIZ_SOURCE_TYPE_INPUT;
	// Frames are pushed from the capture thread, so no render or size callbacks are set here.
	info.output_flags = ZIZ_SOURCE_ASYNC_VIDEO | ZIZ_SOURCE_DO_NOT_DUPLICATE;
	info.get_name = input_name;
	info.create = input_create;
	info.destroy = input_destroy;
	info.get_defaults = input_defaults;
	info.get_properties = input_properties;
	info.update = input_update;
	ziz_register_source(&info);
}
