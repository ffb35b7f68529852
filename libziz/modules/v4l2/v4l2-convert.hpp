#pragma once
/* Turns captured buffers into source frames: NV12 as it is, YUYV through
 * swscale, MJPEG through libavcodec. Capture thread only. */
#include <stddef.h>
#include <stdint.h>
#include <vector>

typedef struct ziz_source ziz_source_t;
struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct SwsContext;

class V4l2Converter {
public:
	V4l2Converter() = default;
	~V4l2Converter();
	V4l2Converter(const V4l2Converter &) = delete;
	V4l2Converter &operator=(const V4l2Converter &) = delete;

	/* Hands one buffer (`used` bytes, rows of `stride` bytes) to the
	 * source; false for a buffer that does not decode (a torn MJPEG frame
	 * is common and just skipped). */
	bool output(ziz_source_t *source, uint32_t fourcc, const uint8_t *data, size_t used, uint32_t w, uint32_t h,
		    uint32_t stride, uint64_t timestamp);

private:
	bool to_i420(ziz_source_t *source, int av_format, const uint8_t *const src[], const int src_stride[],
		     uint32_t w, uint32_t h, uint64_t timestamp);

	AVCodecContext *dec_ = nullptr;
	AVFrame *frame_ = nullptr;
	AVPacket *pkt_ = nullptr;
	SwsContext *sws_ = nullptr;
	std::vector<uint8_t> packet_;
	std::vector<uint8_t> planes_;
};
