/*
 * Hands each camera buffer to the source as a video frame, choosing the path by its fourcc. NV12
 * goes out as pointers into the caller's buffer, YUYV is converted into planes owned by the
 * converter, and MJPEG is copied, decoded and converted only if the decoder's planes do not fit as
 * they are. The decoder, the scaler and the buffers are kept from call to call.
 */
#include "v4l2-convert.hpp"

#include <ziz.h>
#include <ziz-source.h>

#include <linux/videodev2.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <string.h>

// These libav calls accept null, so a converter that never met MJPEG or never scaled needs no
// checks.
V4l2Converter::~V4l2Converter()
{
	sws_freeContext(sws_);
	av_packet_free(&pkt_);
	av_frame_free(&frame_);
	avcodec_free_context(&dec_);
}

bool V4l2Converter::to_i420(ziz_source_t *source, int av_format, const uint8_t *const src[], const int src_stride[],
			    uint32_t w, uint32_t h, uint64_t timestamp)
{
	// Reuses the context while size and format stay the same and builds a new one when they
	// change.
	sws_ = sws_getCachedContext(sws_, (int)w, (int)h, (AVPixelFormat)av_format, (int)w, (int)h, AV_PIX_FMT_YUV420P,
				    SWS_BILINEAR, nullptr, nullptr, nullptr);
	if (!sws_)
		return false;
	// Chroma is rounded up for odd sizes: 5 × 3 has 3 × 2 chroma planes, so 15 + 2 × 6 = 27 bytes.
	// The frame points into planes_, which the next conversion overwrites.
	uint32_t cw = (w + 1) / 2, ch = (h + 1) / 2;
	planes_.resize((size_t)w * h + 2 * (size_t)cw * ch);
	struct ziz_source_frame f = {};
	f.data[0] = planes_.data();
	f.data[1] = f.data[0] + (size_t)w * h;
	f.data[2] = f.data[1] + (size_t)cw * ch;
	f.linesize[0] = w;
	f.linesize[1] = f.linesize[2] = cw;
	int dst_stride[4] = {(int)w, (int)cw, (int)cw, 0};
	uint8_t *dst[4] = {f.data[0], f.data[1], f.data[2], nullptr};
	sws_scale(sws_, src, src_stride, 0, (int)h, dst, dst_stride);
	f.width = w;
	f.height = h;
	f.timestamp = timestamp;
	f.format = VIDEO_FORMAT_I420;
	ziz_source_output_video(source, &f);
	return true;
}

bool V4l2Converter::output(ziz_source_t *source, uint32_t fourcc, const uint8_t *data, size_t used, uint32_t w,
			   uint32_t h, uint32_t stride, uint64_t timestamp)
{
	if (!w || !h)
		return false;
	if (fourcc == V4L2_PIX_FMT_NV12) {
		// Full-size luma plus half as much chroma: 480 rows of 640 bytes need 460800.
		if (used < (size_t)stride * h * 3 / 2)
			return false;
		struct ziz_source_frame f = {};
		f.data[0] = (uint8_t *)data;
		f.data[1] = (uint8_t *)data + (size_t)stride * h;
		f.linesize[0] = f.linesize[1] = stride;
		f.width = w;
		f.height = h;
		f.timestamp = timestamp;
		f.format = VIDEO_FORMAT_NV12;
		ziz_source_output_video(source, &f);
		return true;
	}
	if (fourcc == V4L2_PIX_FMT_YUYV) {
		if (used < (size_t)stride * h)
			return false;
		const uint8_t *src[4] = {data, nullptr, nullptr, nullptr};
		int src_stride[4] = {(int)stride, 0, 0, 0};
		return to_i420(source, AV_PIX_FMT_YUYV422, src, src_stride, w, h, timestamp);
	}
	if (fourcc != V4L2_PIX_FMT_MJPEG)
		return false;

	if (!dec_) {
		const AVCodec *codec = avcodec_find_decoder(AV_CODEC_ID_MJPEG);
		dec_ = codec ? avcodec_alloc_context3(codec) : nullptr;
		// On failure the context is freed and null again, so the next buffer starts over.
		if (!dec_ || avcodec_open2(dec_, codec, nullptr) < 0) {
			blog(LOG_ERROR, "av_capture_input: no MJPEG decoder");
			avcodec_free_context(&dec_);
			return false;
		}
		frame_ = av_frame_alloc();
		pkt_ = av_packet_alloc();
	}
	/* The decoder reads a little past the end of its input. */
	packet_.resize(used + AV_INPUT_BUFFER_PADDING_SIZE);
	memcpy(packet_.data(), data, used);
	memset(packet_.data() + used, 0, AV_INPUT_BUFFER_PADDING_SIZE);
	pkt_->data = packet_.data();
	pkt_->size = (int)used;
	if (avcodec_send_packet(dec_, pkt_) < 0)
		return false;
	bool ok = false;
	while (avcodec_receive_frame(dec_, frame_) == 0) {
		int fmt = frame_->format;
		// Both formats have the same plane layout, so the decoder's planes go out without a
		// conversion; they must be handed over before the unref below.
		if (fmt == AV_PIX_FMT_YUV420P || fmt == AV_PIX_FMT_YUVJ420P) {
			struct ziz_source_frame f = {};
			for (int i = 0; i < 3; i++) {
				f.data[i] = frame_->data[i];
				f.linesize[i] = (uint32_t)frame_->linesize[i];
			}
			f.width = (uint32_t)frame_->width;
			f.height = (uint32_t)frame_->height;
			f.timestamp = timestamp;
			f.format = VIDEO_FORMAT_I420;
			ziz_source_output_video(source, &f);
			ok = true;
		} else {
			// The call stands left of `||` so that it runs even when an earlier frame already made
			// ok true.
			ok = to_i420(source, fmt, frame_->data, frame_->linesize, (uint32_t)frame_->width,
				     (uint32_t)frame_->height, timestamp) ||
			     ok;
		}
		av_frame_unref(frame_);
	}
	return ok;
}
