/* Pictures from files: PNG, JPEG, BMP, GIF (first frame) and TGA decoded
 * with libavcodec. The file is read into memory and its decoder picked by
 * its first bytes, so a path is only ever opened as a plain file (no
 * protocols, no numbered-sequence patterns). */
#include "graphics-internal.hpp"

#include "../util/base.h"
#include "../util/bmem.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <stdio.h>
#include <string.h>
#include <strings.h>

#include <new>
#include <vector>

static const long max_file_size = 256L * 1024 * 1024;
static const int max_side = 16384;

/* `out` keeps AV_INPUT_BUFFER_PADDING_SIZE zero bytes past the returned
 * size, as the decoders ask. */
static bool read_file(const char *path, std::vector<uint8_t> &out, size_t &size_out)
{
	FILE *f = fopen(path, "rb");
	if (!f)
		return false;
	bool ok = fseek(f, 0, SEEK_END) == 0;
	long size = ok ? ftell(f) : -1;
	ok = ok && size > 0 && size <= max_file_size && fseek(f, 0, SEEK_SET) == 0;
	if (ok) {
		out.resize((size_t)size + AV_INPUT_BUFFER_PADDING_SIZE, 0);
		ok = fread(out.data(), 1, (size_t)size, f) == (size_t)size;
		size_out = (size_t)size;
	}
	fclose(f);
	return ok;
}

static bool has_suffix(const char *path, const char *suffix)
{
	size_t n = strlen(path), m = strlen(suffix);
	return n >= m && strcasecmp(path + n - m, suffix) == 0;
}

static enum AVCodecID codec_for(const std::vector<uint8_t> &data, size_t size, const char *path)
{
	if (size < 8)
		return AV_CODEC_ID_NONE;
	static const uint8_t png[] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
	if (memcmp(data.data(), png, sizeof(png)) == 0)
		return AV_CODEC_ID_PNG;
	if (data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF)
		return AV_CODEC_ID_MJPEG;
	if (memcmp(data.data(), "GIF8", 4) == 0)
		return AV_CODEC_ID_GIF;
	if (data[0] == 'B' && data[1] == 'M')
		return AV_CODEC_ID_BMP;
	/* TGA has no signature at the start. */
	if (has_suffix(path, ".tga"))
		return AV_CODEC_ID_TARGA;
	return AV_CODEC_ID_NONE;
}

/* The first decoded frame of `data`; NULL when it does not decode. */
static AVFrame *decode(std::vector<uint8_t> &data, size_t size, enum AVCodecID id)
{
	const AVCodec *codec = avcodec_find_decoder(id);
	if (!codec)
		return nullptr;
	AVCodecContext *ctx = avcodec_alloc_context3(codec);
	AVPacket *pkt = av_packet_alloc();
	AVFrame *frame = av_frame_alloc();
	bool ok = ctx && pkt && frame;
	if (ok) {
		ctx->thread_count = 1;
		ok = avcodec_open2(ctx, codec, nullptr) == 0;
	}
	if (ok) {
		pkt->data = data.data();
		pkt->size = (int)size;
		ok = avcodec_send_packet(ctx, pkt) == 0;
	}
	if (ok) {
		int r = avcodec_receive_frame(ctx, frame);
		if (r == AVERROR(EAGAIN)) {
			avcodec_send_packet(ctx, nullptr);
			r = avcodec_receive_frame(ctx, frame);
		}
		ok = r == 0;
	}
	av_packet_free(&pkt);
	avcodec_free_context(&ctx);
	if (!ok)
		av_frame_free(&frame);
	return frame;
}

gs_texture_t *gs_texture_create_from_file(const char *path)
{
	if (!path || !*path) {
		blog(LOG_WARNING, "Cannot load a picture without a path");
		return nullptr;
	}
	std::vector<uint8_t> data;
	size_t size = 0;
	if (!read_file(path, data, size)) {
		blog(LOG_WARNING, "Cannot read picture '%s'", path);
		return nullptr;
	}
	enum AVCodecID id = codec_for(data, size, path);
	AVFrame *frame = id == AV_CODEC_ID_NONE ? nullptr : decode(data, size, id);
	if (!frame || frame->width <= 0 || frame->height <= 0 || frame->width > max_side || frame->height > max_side) {
		blog(LOG_WARNING, "Cannot decode picture '%s'", path);
		av_frame_free(&frame);
		return nullptr;
	}

	/* Converted into straight-alpha BGRA first; the texture is made only
	 * for a picture that fully converted. */
	uint32_t cx = (uint32_t)frame->width, cy = (uint32_t)frame->height;
	std::vector<uint8_t> bgra((size_t)cx * cy * 4);
	/* JPEG's full-range formats are the plain ones with a full range. */
	enum AVPixelFormat format = (enum AVPixelFormat)frame->format;
	bool full_range = frame->color_range == AVCOL_RANGE_JPEG;
	switch (format) {
	case AV_PIX_FMT_YUVJ420P: format = AV_PIX_FMT_YUV420P; full_range = true; break;
	case AV_PIX_FMT_YUVJ422P: format = AV_PIX_FMT_YUV422P; full_range = true; break;
	case AV_PIX_FMT_YUVJ444P: format = AV_PIX_FMT_YUV444P; full_range = true; break;
	case AV_PIX_FMT_YUVJ440P: format = AV_PIX_FMT_YUV440P; full_range = true; break;
	case AV_PIX_FMT_YUVJ411P: format = AV_PIX_FMT_YUV411P; full_range = true; break;
	default: break;
	}
	SwsContext *sws = sws_getContext(frame->width, frame->height, format, frame->width, frame->height,
					 AV_PIX_FMT_BGRA, SWS_POINT, nullptr, nullptr, nullptr);
	bool ok = false;
	if (sws) {
		if (full_range) {
			const int *coefs = sws_getCoefficients(SWS_CS_ITU601);
			sws_setColorspaceDetails(sws, coefs, 1, coefs, 1, 0, 1 << 16, 1 << 16);
		}
		uint8_t *dst[4] = {bgra.data(), nullptr, nullptr, nullptr};
		int dst_linesize[4] = {(int)(cx * 4), 0, 0, 0};
		ok = sws_scale(sws, frame->data, frame->linesize, 0, frame->height, dst, dst_linesize) == frame->height;
		sws_freeContext(sws);
	}
	av_frame_free(&frame);
	if (!ok) {
		blog(LOG_WARNING, "Cannot convert picture '%s'", path);
		return nullptr;
	}
	const uint8_t *planes[1] = {bgra.data()};
	return gs_texture_create(cx, cy, GS_BGRA, 1, planes, 0);
}
