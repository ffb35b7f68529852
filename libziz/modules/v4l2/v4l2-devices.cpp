/*
 * Finds the capture devices and asks them, through V4L2 ioctls, what they offer. The listing opens
 * and closes each node itself, while the format, size and rate queries work on a descriptor the
 * caller opened and must close. They build on each other: sizes are asked per format, rates per
 * format and size. A query that fails gives an empty list, the same as a device that offers
 * nothing.
 */
#include "v4l2-devices.hpp"

#include <linux/videodev2.h>

#include <algorithm>
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

// Repeats a call that a signal interrupted; other errors come back as a negative result with errno
// set.
static int xioctl(int fd, unsigned long req, void *arg)
{
	int r;
	do
		r = ioctl(fd, req, arg);
	while (r < 0 && errno == EINTR);
	return r;
}

bool v4l2_is_device_path(const char *path)
{
	// Without the "/.." test, "/dev/../x" would pass the prefix check and yet lead out of /dev.
	// stat follows links, so a link under /dev to a video node is accepted.
	if (!path || strncmp(path, "/dev/", 5) != 0 || strstr(path, "/.."))
		return false;
	struct stat st;
	/* 81: the video4linux character major. */
	return stat(path, &st) == 0 && S_ISCHR(st.st_mode) && major(st.st_rdev) == 81;
}

int v4l2_open(const char *path)
{
	if (!v4l2_is_device_path(path))
		return -1;
	return open(path, O_RDWR | O_NONBLOCK | O_CLOEXEC);
}

std::vector<V4l2Device> v4l2_list_devices(void)
{
	std::vector<std::pair<int, std::string>> paths;
	if (DIR *d = opendir("/dev")) {
		while (struct dirent *e = readdir(d)) {
			if (strncmp(e->d_name, "video", 5) != 0)
				continue;
			char *end = nullptr;
			long n = strtol(e->d_name + 5, &end, 10);
			// The rest of the name must be a whole number: "video0" passes, "video" and "video0x"
			// do not.
			if (end == e->d_name + 5 || *end)
				continue;
			// The number is the sort key, so video2 comes before video10.
			paths.emplace_back((int)n, std::string("/dev/") + e->d_name);
		}
		closedir(d);
	}
	std::sort(paths.begin(), paths.end());

	std::vector<V4l2Device> out;
	for (auto &p : paths) {
		int fd = v4l2_open(p.second.c_str());
		if (fd < 0)
			continue;
		struct v4l2_capability cap = {};
		if (xioctl(fd, VIDIOC_QUERYCAP, &cap) == 0) {
			// device_caps describes this node, capabilities the whole device. One camera can own
			// several nodes, and those that do not capture video are dropped here.
			uint32_t caps = (cap.capabilities & V4L2_CAP_DEVICE_CAPS) ? cap.device_caps : cap.capabilities;
			if ((caps & V4L2_CAP_VIDEO_CAPTURE) && (caps & V4L2_CAP_STREAMING)) {
				// A fixed-size array; strnlen stops at its end even without a terminator.
				std::string name((const char *)cap.card, strnlen((const char *)cap.card, sizeof(cap.card)));
				if (name.empty())
					name = p.second;
				out.push_back({p.second, name});
			}
		}
		close(fd);
	}
	/* Two cameras of one model need telling apart. */
	for (size_t i = 0; i < out.size(); i++)
		for (size_t j = 0; j < out.size(); j++)
			if (i != j && out[i].name == out[j].name) {
				// Names change in place: of two cameras called "Cam" the first gets its path
				// added, after which the second has no twin and keeps the plain name.
				out[i].name += " (" + out[i].path + ")";
				break;
			}
	return out;
}

bool v4l2_format_supported(uint32_t fourcc)
{
	return fourcc == V4L2_PIX_FMT_YUYV || fourcc == V4L2_PIX_FMT_NV12 || fourcc == V4L2_PIX_FMT_MJPEG;
}

const char *v4l2_format_name(uint32_t fourcc)
{
	switch (fourcc) {
	case V4L2_PIX_FMT_YUYV:
		return "YUYV 4:2:2";
	case V4L2_PIX_FMT_NV12:
		return "NV12";
	case V4L2_PIX_FMT_MJPEG:
		return "Motion-JPEG";
	default:
		return "?";
	}
}

// The device's order matters: callers take the first entry as the default.
std::vector<uint32_t> v4l2_formats(int fd)
{
	std::vector<uint32_t> out;
	struct v4l2_fmtdesc f = {};
	f.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
	for (f.index = 0; xioctl(fd, VIDIOC_ENUM_FMT, &f) == 0; f.index++)
		if (v4l2_format_supported(f.pixelformat))
			out.push_back(f.pixelformat);
	return out;
}

std::vector<V4l2Size> v4l2_sizes(int fd, uint32_t fourcc)
{
	std::vector<V4l2Size> out;
	struct v4l2_frmsizeenum s = {};
	s.pixel_format = fourcc;
	for (s.index = 0; xioctl(fd, VIDIOC_ENUM_FRAMESIZES, &s) == 0; s.index++) {
		if (s.type == V4L2_FRMSIZE_TYPE_DISCRETE) {
			out.push_back({s.discrete.width, s.discrete.height});
			continue;
		}
		/* A range: offer the usual sizes that fit it. */
		static const V4l2Size common[] = {{3840, 2160}, {2560, 1440}, {1920, 1080}, {1280, 720},
						  {1024, 768},  {800, 600},   {640, 480},   {320, 240}};
		// A range from 160x120 to 1280x960 gives 1280x720, 1024x768, 800x600, 640x480 and 320x240.
		for (const V4l2Size &c : common)
			if (c.w >= s.stepwise.min_width && c.w <= s.stepwise.max_width &&
			    c.h >= s.stepwise.min_height && c.h <= s.stepwise.max_height)
				out.push_back(c);
		break;
	}
	return out;
}

std::vector<V4l2Rate> v4l2_rates(int fd, uint32_t fourcc, uint32_t w, uint32_t h)
{
	std::vector<V4l2Rate> out;
	struct v4l2_frmivalenum iv = {};
	iv.pixel_format = fourcc;
	iv.width = w;
	iv.height = h;
	for (iv.index = 0; xioctl(fd, VIDIOC_ENUM_FRAMEINTERVALS, &iv) == 0; iv.index++) {
		if (iv.type == V4L2_FRMIVAL_TYPE_DISCRETE) {
			/* An interval of n/d seconds is d/n frames a second. */
			if (iv.discrete.numerator && iv.discrete.denominator)
				out.push_back({iv.discrete.denominator, iv.discrete.numerator});
			continue;
		}
		// Both denominators are divided by below.
		if (!iv.stepwise.min.denominator || !iv.stepwise.max.denominator)
			break;
		// The smallest interval is the highest rate. With 1/30 to 1/5 second, 60 is left out and
		// 30 down to 5 are offered.
		for (uint32_t fps : {60u, 30u, 25u, 15u, 10u, 5u}) {
			double t = 1.0 / fps;
			double lo = (double)iv.stepwise.min.numerator / iv.stepwise.min.denominator;
			double hi = (double)iv.stepwise.max.numerator / iv.stepwise.max.denominator;
			if (t >= lo && t <= hi)
				out.push_back({fps, 1});
		}
		break;
	}
	return out;
}

std::string v4l2_size_text(uint32_t w, uint32_t h)
{
	return std::to_string(w) + "x" + std::to_string(h);
}

bool v4l2_parse_size(const char *text, uint32_t *w, uint32_t *h)
{
	if (!text || !*text)
		return false;
	unsigned a = 0, b = 0;
	char tail = 0;
	// Exactly two conversions means nothing follows the height: "1280x720p" gives three and is
	// refused. The outputs are written only on success.
	if (sscanf(text, "%ux%u%c", &a, &b, &tail) != 2 || !a || !b || a > 16384 || b > 16384)
		return false;
	*w = a;
	*h = b;
	return true;
}
