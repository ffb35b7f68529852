/* "ffmpeg_aac": AAC-LC on libavcodec's native encoder.
 *
 * Fed float planar blocks of the codec's frame size (1024) from one mix;
 * packets are raw AAC (no ADTS), the extra data is the AudioSpecificConfig.
 * The first packet starts at -priming samples, as the codec reports it.
 * create on the thread that starts the encoder; encode, update and destroy
 * on the encoder's thread. */
#include "ffmpeg-module.hpp"

#include <ziz-properties.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
}

namespace {

/* The bitrates offered (kb/s). A list, not a stepped integer, so that the
 * settings dialog's bitrate map reads exactly these. */
const int aac_bitrates[] = {32, 48, 64, 80, 96, 112, 128, 160, 192, 224, 256, 288, 320};

struct aac_ctx {
	ziz_encoder_t *encoder = nullptr;
	AVCodecContext *ctx = nullptr;
	AVFrame *frame = nullptr;
	AVPacket *pkt = nullptr;
	std::vector<uint8_t> packet; /* the last packet handed out */
};

const char *aac_get_name(void *)
{
	return "FFmpeg AAC";
}

void aac_defaults(ziz_data_t *s)
{
	ziz_data_set_default_int(s, "bitrate", 128);
}

ziz_properties_t *aac_properties(void *)
{
	ziz_properties_t *props = ziz_properties_create();
	ziz_property_t *p =
		ziz_properties_add_list(props, "bitrate", "Bitrate", ZIZ_COMBO_TYPE_LIST, ZIZ_COMBO_FORMAT_INT);
	for (int b : aac_bitrates)
		ziz_property_list_add_int(p, std::to_string(b).c_str(), b);
	return props;
}

/* Mono and stereo are encoded as they are; wider layouts are mixed down to
 * stereo by the engine (the native encoder's layouts differ from ours). */
void aac_audio_info(void *, struct audio_convert_info *info)
{
	info->format = AUDIO_FORMAT_FLOAT_PLANAR;
	if (get_audio_channels(info->speakers) > 2)
		info->speakers = SPEAKERS_STEREO;
	static const uint32_t rates[] = {96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000};
	bool ok = false;
	for (uint32_t r : rates)
		ok = ok || r == info->samples_per_sec;
	if (!ok)
		info->samples_per_sec = 48000;
}

/* kb/s; the default for a missing or bad value. */
long long bitrate_of(ziz_data_t *s)
{
	const long long bitrate = ziz_data_get_int(s, "bitrate");
	return bitrate > 0 ? bitrate : 128;
}

void aac_destroy(void *data)
{
	auto *c = static_cast<aac_ctx *>(data);
	if (!c)
		return;
	av_packet_free(&c->pkt);
	av_frame_free(&c->frame);
	avcodec_free_context(&c->ctx);
	delete c;
}

void *aac_create(ziz_data_t *s, ziz_encoder_t *encoder)
{
	const AVCodec *codec = avcodec_find_encoder(AV_CODEC_ID_AAC);
	const uint32_t rate = ziz_encoder_get_sample_rate(encoder);
	const uint32_t channels = ziz_encoder_get_channels(encoder);
	if (!codec || !rate || !channels) {
		blog(LOG_ERROR, "ffmpeg_aac: no AAC encoder or no audio format");
		return nullptr;
	}
	auto *c = new aac_ctx;
	c->encoder = encoder;
	c->ctx = avcodec_alloc_context3(codec);
	c->frame = av_frame_alloc();
	c->pkt = av_packet_alloc();
	if (!c->ctx || !c->frame || !c->pkt) {
		aac_destroy(c);
		return nullptr;
	}
	const long long bitrate = bitrate_of(s);
	c->ctx->bit_rate = bitrate * 1000;
	c->ctx->sample_fmt = AV_SAMPLE_FMT_FLTP;
	c->ctx->sample_rate = (int)rate;
	av_channel_layout_default(&c->ctx->ch_layout, (int)channels);
	c->ctx->time_base = AVRational{1, (int)rate};
	c->ctx->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;

	const int ret = avcodec_open2(c->ctx, codec, nullptr);
	if (ret < 0) {
		char err[AV_ERROR_MAX_STRING_SIZE] = {};
		av_strerror(ret, err, sizeof(err));
		blog(LOG_ERROR, "ffmpeg_aac: could not open the encoder: %s", err);
		aac_destroy(c);
		return nullptr;
	}
	c->frame->format = AV_SAMPLE_FMT_FLTP;
	c->frame->sample_rate = (int)rate;
	av_channel_layout_copy(&c->frame->ch_layout, &c->ctx->ch_layout);

	blog(LOG_INFO, "ffmpeg_aac encoder '%s': bitrate %lld, %u Hz, %u channel(s)", ziz_encoder_get_name(encoder),
	     bitrate, rate, channels);
	return c;
}

/* The native encoder reads its bitrate at every frame: a running stream
 * reaches the new rate within about a second. The cut-off it chose at open
 * for the first rate stays. */
bool aac_update(void *data, ziz_data_t *s)
{
	auto *c = static_cast<aac_ctx *>(data);
	const long long bitrate = bitrate_of(s);
	c->ctx->bit_rate = bitrate * 1000;
	blog(LOG_INFO, "ffmpeg_aac encoder '%s': bitrate %lld from the next frame", ziz_encoder_get_name(c->encoder),
	     bitrate);
	return true;
}

size_t aac_frame_size(void *data)
{
	auto *c = static_cast<aac_ctx *>(data);
	return c->ctx->frame_size > 0 ? (size_t)c->ctx->frame_size : 1024;
}

bool aac_encode(void *data, struct encoder_frame *frame, struct encoder_packet *packet, bool *received)
{
	auto *c = static_cast<aac_ctx *>(data);
	*received = false;

	int ret;
	if (frame) {
		c->frame->nb_samples = (int)frame->frames;
		c->frame->pts = frame->pts;
		const int channels = c->ctx->ch_layout.nb_channels;
		for (int i = 0; i < channels && i < AV_NUM_DATA_POINTERS; i++) {
			c->frame->data[i] = frame->data[i];
			c->frame->linesize[i] = (int)frame->linesize[i];
		}
		c->frame->extended_data = c->frame->data;
		ret = avcodec_send_frame(c->ctx, c->frame);
	} else {
		ret = avcodec_send_frame(c->ctx, nullptr);
		if (ret == AVERROR_EOF)
			ret = 0;
	}
	if (ret < 0 && ret != AVERROR(EAGAIN)) {
		blog(LOG_ERROR, "ffmpeg_aac: encode failed (%d)", ret);
		return false;
	}

	ret = avcodec_receive_packet(c->ctx, c->pkt);
	if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF)
		return true;
	if (ret < 0) {
		blog(LOG_ERROR, "ffmpeg_aac: encode failed (%d)", ret);
		return false;
	}
	c->packet.assign(c->pkt->data, c->pkt->data + c->pkt->size);
	packet->data = c->packet.data();
	packet->size = c->packet.size();
	packet->pts = c->pkt->pts;
	packet->dts = c->pkt->dts;
	packet->timebase_num = 1;
	packet->timebase_den = c->ctx->sample_rate;
	packet->type = ZIZ_ENCODER_AUDIO;
	packet->keyframe = true;
	av_packet_unref(c->pkt);
	*received = true;
	return true;
}

bool aac_extra_data(void *data, uint8_t **extra, size_t *size)
{
	auto *c = static_cast<aac_ctx *>(data);
	if (!c->ctx->extradata || c->ctx->extradata_size <= 0)
		return false;
	*extra = c->ctx->extradata;
	*size = (size_t)c->ctx->extradata_size;
	return true;
}

} // namespace

void ffmpeg_register_aac()
{
	struct ziz_encoder_info info = {};
	info.id = "ffmpeg_aac";
	info.type = ZIZ_ENCODER_AUDIO;
	info.codec = "AAC";
	info.get_name = aac_get_name;
	info.create = aac_create;
	info.destroy = aac_destroy;
	info.encode = aac_encode;
	info.get_frame_size = aac_frame_size;
	info.get_defaults = aac_defaults;
	info.get_properties = aac_properties;
	info.update = aac_update;
	info.get_extra_data = aac_extra_data;
	info.get_audio_info = aac_audio_info;
	ziz_register_encoder(&info);
}
