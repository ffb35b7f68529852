#pragma once
/* What the V4L2 devices of this machine offer: capture devices, their
 * pixel formats (of those we decode), frame sizes and frame rates.
 * Caller's thread; each call opens the device briefly. */
#include <stdint.h>
#include <string>
#include <vector>

struct V4l2Device {
	std::string path; /* "/dev/videoN" */
	std::string name; /* the card's name */
};

struct V4l2Size {
	uint32_t w, h;
};

struct V4l2Rate {
	uint32_t num, den; /* frames per second: num / den */
};

/* Capture devices that stream, by device number. */
std::vector<V4l2Device> v4l2_list_devices(void);

/* True when `path` names a V4L2 character device under /dev (so a setting
 * can never make us open anything else). */
bool v4l2_is_device_path(const char *path);

/* Opens a device for streaming (non-blocking); -1 when it cannot. */
int v4l2_open(const char *path);

/* Formats among YUYV, NV12 and MJPEG, in the device's order. */
std::vector<uint32_t> v4l2_formats(int fd);
std::vector<V4l2Size> v4l2_sizes(int fd, uint32_t fourcc);
std::vector<V4l2Rate> v4l2_rates(int fd, uint32_t fourcc, uint32_t w, uint32_t h);

bool v4l2_format_supported(uint32_t fourcc);
const char *v4l2_format_name(uint32_t fourcc);

/* "1280x720" and back; false for anything else. */
std::string v4l2_size_text(uint32_t w, uint32_t h);
bool v4l2_parse_size(const char *text, uint32_t *w, uint32_t *h);
