/*
 * Small helpers without state of their own, shared by the output types: they read settings, check
 * that a start is possible, report failures, free queued packets and describe an encoder's stream
 * to libavformat.
 */
#include "output-common.hpp"

std::string output_setting_string(ziz_data_t *settings, const char *name)
{
	const char *v = ziz_data_get_string(settings, name);
	// A std::string must not be built from a null pointer, so null becomes "".
	return v ? v : "";
}

bool output_can_start(ziz_output_t *output)
{
	// The && stops at the first failure: encoders are not initialized when capture cannot begin.
	return ziz_output_can_begin_data_capture(output, 0) && ziz_output_initialize_encoders(output, 0);
}

void output_fail(ziz_output_t *output, const char *type, int code, const char *message)
{
	blog(LOG_WARNING, "%s '%s': %s", type, ziz_output_get_name(output), message);
	// Set before the stop is signalled, so the text is in place when the stop is handled.
	ziz_output_set_last_error(output, message);
	ziz_output_signal_stop(output, code);
}

void output_release_packets(std::deque<encoder_packet> &queue)
{
	for (encoder_packet &p : queue)
		ziz_encoder_packet_release(&p);
	queue.clear();
}

std::string output_av_error_text(int err)
{
	char buf[AV_ERROR_MAX_STRING_SIZE] = {0};
	av_strerror(err, buf, sizeof(buf));
	return buf;
}

ziz_output_info output_encoded_av_info(const char *id, uint32_t extra_flags)
{
	ziz_output_info info{};
	info.id = id;
	info.flags = ZIZ_OUTPUT_AV | ZIZ_OUTPUT_ENCODED | extra_flags;
	info.encoded_video_codecs = "h264";
	info.encoded_audio_codecs = "aac";
	return info;
}

void output_fill_codecpar(AVStream *st, ziz_encoder_t *enc, bool video)
{
	AVCodecParameters *par = st->codecpar;
	uint8_t *extra = nullptr;
	size_t extra_size = 0;
	if (ziz_encoder_get_extra_data(enc, &extra, &extra_size) && extra_size) {
		// FFmpeg requires zeroed padding after extradata, since its readers may run past the end;
		// extradata_size leaves the padding out.
		par->extradata = (uint8_t *)av_mallocz(extra_size + AV_INPUT_BUFFER_PADDING_SIZE);
		if (par->extradata) {
			memcpy(par->extradata, extra, extra_size);
			par->extradata_size = (int)extra_size;
		}
	}
	if (video) {
		par->codec_type = AVMEDIA_TYPE_VIDEO;
		par->codec_id = AV_CODEC_ID_H264;
		par->width = (int)ziz_encoder_get_width(enc);
		par->height = (int)ziz_encoder_get_height(enc);
	} else {
		par->codec_type = AVMEDIA_TYPE_AUDIO;
		par->codec_id = AV_CODEC_ID_AAC;
		par->sample_rate = (int)ziz_encoder_get_sample_rate(enc);
		av_channel_layout_default(&par->ch_layout, (int)ziz_encoder_get_channels(enc));
		par->frame_size = (int)ziz_encoder_get_frame_size(enc);
	}
}
