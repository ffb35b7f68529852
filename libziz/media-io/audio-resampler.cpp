/* Sample conversion on libswresample. */
#include "audio-io.h"
#include "../util/base.h"
#include "../util/bmem.h"

#include <new>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

// Wraps one libswresample context together with an output buffer that is reused between calls.
// Creation maps the formats and layouts to the library's, sets a custom matrix for mono input and
// initialises the context; each conversion then grows the buffer if needed and returns pointers
// into it. The context carries samples over from one call to the next, so a resampler should be
// fed one continuous stream.
struct audio_resampler {
	SwrContext *swr = nullptr;
	AVChannelLayout dst_layout{};
	enum AVSampleFormat dst_fmt = AV_SAMPLE_FMT_NONE;
	uint32_t dst_rate = 0, src_rate = 0;
	uint32_t dst_channels = 0;
	size_t dst_planes = 0;
	// One allocation holds all planes: out[0] is the pointer to free, the others point into the
	// same block.
	uint8_t *out[MAX_AV_PLANES] = {};
	int out_capacity = 0; /* frames */
};

static enum AVSampleFormat to_av_format(enum audio_format f)
{
	switch (f) {
	case AUDIO_FORMAT_U8BIT: return AV_SAMPLE_FMT_U8;
	case AUDIO_FORMAT_16BIT: return AV_SAMPLE_FMT_S16;
	case AUDIO_FORMAT_32BIT: return AV_SAMPLE_FMT_S32;
	case AUDIO_FORMAT_FLOAT: return AV_SAMPLE_FMT_FLT;
	case AUDIO_FORMAT_U8BIT_PLANAR: return AV_SAMPLE_FMT_U8P;
	case AUDIO_FORMAT_16BIT_PLANAR: return AV_SAMPLE_FMT_S16P;
	case AUDIO_FORMAT_32BIT_PLANAR: return AV_SAMPLE_FMT_S32P;
	case AUDIO_FORMAT_FLOAT_PLANAR: return AV_SAMPLE_FMT_FLTP;
	default: return AV_SAMPLE_FMT_NONE;
	}
}

// A layout made from a mask owns no heap memory, so it can be copied by assignment and needs no
// release.
static bool to_av_layout(enum speaker_layout s, AVChannelLayout *out)
{
	uint64_t mask;
	switch (s) {
	case SPEAKERS_MONO: mask = AV_CH_LAYOUT_MONO; break;
	case SPEAKERS_STEREO: mask = AV_CH_LAYOUT_STEREO; break;
	case SPEAKERS_2POINT1: mask = AV_CH_LAYOUT_2POINT1; break;
	case SPEAKERS_4POINT0: mask = AV_CH_LAYOUT_4POINT0; break;
	case SPEAKERS_4POINT1: mask = AV_CH_LAYOUT_4POINT1; break;
	case SPEAKERS_5POINT1: mask = AV_CH_LAYOUT_5POINT1; break;
	case SPEAKERS_7POINT1: mask = AV_CH_LAYOUT_7POINT1; break;
	default: return false;
	}
	return av_channel_layout_from_mask(out, mask) == 0;
}

audio_resampler_t *audio_resampler_create(const struct audio_convert_info *dst, const struct audio_convert_info *src)
{
	if (!dst || !src)
		return nullptr;
	AVChannelLayout dl{}, sl{};
	enum AVSampleFormat df = to_av_format(dst->format), sf = to_av_format(src->format);
	if (df == AV_SAMPLE_FMT_NONE || sf == AV_SAMPLE_FMT_NONE || !to_av_layout(dst->speakers, &dl) ||
	    !to_av_layout(src->speakers, &sl) || !dst->samples_per_sec || !src->samples_per_sec) {
		blog(LOG_ERROR, "audio_resampler_create: unsupported conversion (%u Hz fmt %d layout %d -> %u Hz fmt %d layout %d)",
		     src->samples_per_sec, (int)src->format, (int)src->speakers, dst->samples_per_sec, (int)dst->format,
		     (int)dst->speakers);
		return nullptr;
	}

	SwrContext *swr = nullptr;
	if (swr_alloc_set_opts2(&swr, &dl, df, (int)dst->samples_per_sec, &sl, sf, (int)src->samples_per_sec, 0,
				nullptr) < 0 || !swr) {
		blog(LOG_ERROR, "audio_resampler_create: swr_alloc_set_opts2 failed");
		return nullptr;
	}
	/* A mono producer (a microphone) is meant to be heard at its own level:
	 * on the centre where the layout has one, else on both front sides (the
	 * library's own mix puts it 3 dB down). */
	if (src->speakers == SPEAKERS_MONO && dst->speakers != SPEAKERS_MONO) {
		// Stereo and 2.1 have no centre; the third channel of 2.1 is the LFE. The other layouts
		// here have the centre at index 2, after left and right.
		bool centre = dst->speakers != SPEAKERS_STEREO && dst->speakers != SPEAKERS_2POINT1;
		double matrix[MAX_AUDIO_CHANNELS] = {};
		if (centre)
			matrix[2] = 1.0;
		else
			matrix[0] = matrix[1] = 1.0;
		// With a single input channel and a stride of 1, entry i is the gain into output channel
		// i. The matrix has to be set before swr_init.
		swr_set_matrix(swr, matrix, 1);
	}
	if (swr_init(swr) < 0) {
		blog(LOG_ERROR, "audio_resampler_create: swr_init failed");
		swr_free(&swr);
		return nullptr;
	}

	void *mem = bmalloc(sizeof(audio_resampler));
	audio_resampler *rs = new (mem) audio_resampler();
	rs->swr = swr;
	rs->dst_layout = dl;
	rs->dst_fmt = df;
	rs->dst_rate = dst->samples_per_sec;
	rs->src_rate = src->samples_per_sec;
	rs->dst_channels = get_audio_channels(dst->speakers);
	rs->dst_planes = get_audio_planes(dst->format, dst->speakers);
	return rs;
}

void audio_resampler_destroy(audio_resampler_t *rs)
{
	if (!rs)
		return;
	swr_free(&rs->swr);
	if (rs->out[0])
		av_freep(&rs->out[0]);
	rs->~audio_resampler();
	bfree(rs);
}

bool audio_resampler_resample(audio_resampler_t *rs, uint8_t *output[MAX_AV_PLANES], uint32_t *out_frames,
			      uint64_t *ts_offset, const uint8_t *const input[MAX_AV_PLANES], uint32_t in_frames)
{
	if (!rs || !output || !out_frames)
		return false;

	// The delay is asked for in source-rate samples so that it can be added to in_frames.
	int64_t delay = swr_get_delay(rs->swr, rs->src_rate);
	// Room for the held-back samples plus the new ones, rounded up with one spare: 1024 frames
	// from 48000 to 44100 Hz with no delay give 940.8, so 941 + 1 = 942.
	int needed = (int)av_rescale_rnd(delay + in_frames, rs->dst_rate, rs->src_rate, AV_ROUND_UP) + 1;
	if (needed > rs->out_capacity) {
		if (rs->out[0])
			av_freep(&rs->out[0]);
		// av_freep clears only out[0]; the other pointers would still point into the freed block.
		for (auto &p : rs->out)
			p = nullptr;
		if (av_samples_alloc(rs->out, nullptr, (int)rs->dst_channels, needed, rs->dst_fmt, 0) < 0) {
			// Zero capacity makes the next call try the allocation again.
			rs->out_capacity = 0;
			blog(LOG_ERROR, "audio_resampler_resample: out of memory");
			return false;
		}
		rs->out_capacity = needed;
	}

	int got = swr_convert(rs->swr, rs->out, needed, (const uint8_t **)input, (int)in_frames);
	if (got < 0) {
		blog(LOG_ERROR, "audio_resampler_resample: swr_convert failed (%d)", got);
		return false;
	}
	// Packed formats have one plane, so only output[0] is set; unused entries are cleared for the
	// caller.
	for (size_t i = 0; i < MAX_AV_PLANES; i++)
		output[i] = i < rs->dst_planes ? rs->out[i] : nullptr;
	*out_frames = (uint32_t)got;
	// Read after the conversion, this is what the converter still holds; a base of 1000000000
	// gives it in nanoseconds.
	if (ts_offset)
		*ts_offset = (uint64_t)swr_get_delay(rs->swr, 1000000000);
	return true;
}
