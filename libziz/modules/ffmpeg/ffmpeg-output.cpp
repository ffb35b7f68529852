/* "ffmpeg_output": takes the raw canvas and mixes and encodes and muxes
 * them itself with FFmpeg (any muxer and codec it offers, e.g. the lossless
 * avi / utvideo / pcm_s16le set).
 *
 * The render and audio threads only copy into queues; one writer thread per
 * active period opens the file, encodes, muxes and, at every stop (force
 * stop too), writes the trailer so the file stays playable. */
#include "ffmpeg-module.hpp"

#include <ziz-output.h>
#include <ziz-video.h>
#include <util/platform.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <sstream>
#include <thread>

namespace {

/* Frames waiting for the writer; beyond this the writer cannot keep up and
 * frames are dropped (and counted). */
const size_t MAX_QUEUED_FRAMES = 8;
// Mix indexes 0 to 5 are looked at when the mixer mask is turned into tracks.
const size_t MAX_MIXES = 6;

// One canvas picture on its way to the writer. Rows are packed without padding, base_cx * 4 bytes
// each, which is the line size write_video gives to the scaler.
struct video_item {
	std::vector<uint8_t> bgra;
	uint64_t ts = 0;
};

// One block of one mix, copied out of the audio callback. Each channel in use holds `frames`
// samples; a channel that arrived without data is filled with silence, so the planes stay equally
// long.
struct audio_item {
	size_t mix = 0;
	std::vector<float> planes[MAX_AUDIO_CHANNELS];
	uint32_t frames = 0;
	uint64_t ts = 0;
};

/* One audio track: a mix, its encoder and its sample FIFO (float planar). */
struct audio_track {
	size_t mix = 0;
	AVStream *stream = nullptr;
	AVCodecContext *ctx = nullptr;
	SwrContext *swr = nullptr;
	AVFrame *frame = nullptr;
	std::vector<float> fifo[MAX_AUDIO_CHANNELS];
	// Stays false while whole blocks lie before t0, so that the next block tries the alignment
	// again.
	bool started = false; /* aligned to the file's start */
	// Doubles as the pts of the next audio frame, so audio time after the start is a plain sample
	// count and block timestamps no longer matter.
	int64_t samples = 0;  /* written so far */
	int frame_size = 1024;
};

// State of one output, reused from period to period. The mutex guards the queues, the spare
// buffers, the stop request and `capturing`; the two atomics let the statistics getters read
// without it. The rest belongs to the writer thread while it runs, and ffo_start resets it only
// after joining that thread.
struct ffo {
	ziz_output_t *output = nullptr;

	std::thread thread;
	std::mutex mutex;
	std::condition_variable cv;
	bool stopping = false;
	// Items stamped later than this are left out of the file; 0 means stop at once and drop what
	// is queued.
	uint64_t stop_ts = 0;
	// True from just before data capture begins until the writer leaves its loop. The raw
	// callbacks discard their input while it is false.
	bool capturing = false;
	std::deque<video_item> vq;
	std::deque<audio_item> aq;
	std::vector<std::vector<uint8_t>> spare; /* recycled frame buffers */

	std::atomic<uint64_t> total_bytes{0};
	std::atomic<int> dropped{0};

	/* Fixed for one period (writer thread, raw callbacks read the sizes). */
	uint32_t base_cx = 0, base_cy = 0;
	// Both stay 0 when no audio encoder is chosen, which makes ffo_raw_audio return early.
	uint32_t channels = 0, sample_rate = 0;

	/* Writer thread only. */
	AVFormatContext *fmt = nullptr;
	AVStream *vstream = nullptr;
	AVCodecContext *vctx = nullptr;
	SwsContext *sws = nullptr;
	AVFrame *vframe = nullptr;
	AVPacket *pkt = nullptr;
	std::vector<audio_track> tracks;
	uint32_t fps_num = 0, fps_den = 1;
	// t0 is the timestamp that becomes time zero of the file: the first picture's, or the first
	// audio block's when there is no video.
	bool have_t0 = false;
	uint64_t t0 = 0;
	// Starts at -1 so that the first picture may take index 0.
	int64_t last_vpts = -1;
	// A ZIZ_OUTPUT_* code once encoding or writing has failed, otherwise 0. finish skips draining
	// the encoders when it is set.
	int write_error = 0;
};

std::string av_err(int err)
{
	char buf[AV_ERROR_MAX_STRING_SIZE] = {};
	av_strerror(err, buf, sizeof(buf));
	return buf;
}

/* "key=value key2=value2" into a dictionary (values without '=' skipped). */
void parse_options(AVDictionary **dict, const char *text)
{
	// Whitespace separates the items, so a value cannot contain a space. The split is at the first
	// '=', so "a=b=c" gives key "a" and value "b=c". With flags 0 a repeated key overwrites the
	// earlier value.
	std::istringstream in(text ? text : "");
	std::string item;
	while (in >> item) {
		const size_t eq = item.find('=');
		if (eq == std::string::npos || eq == 0)
			continue;
		av_dict_set(dict, item.substr(0, eq).c_str(), item.substr(eq + 1).c_str(), 0);
	}
}

// FFmpeg's open calls take the options they recognise out of the dictionary, so what remains
// afterwards was misspelt or does not apply. This must run before the dictionary is freed.
void log_unused(const char *what, AVDictionary *dict)
{
	const AVDictionaryEntry *e = nullptr;
	while ((e = av_dict_get(dict, "", e, AV_DICT_IGNORE_SUFFIX)))
		blog(LOG_WARNING, "ffmpeg_output: %s option '%s' not used", what, e->key);
}

// A name wins over an id. An unknown name gives null without falling back to the id, so a wrong
// choice is reported instead of replaced.
const AVCodec *find_encoder(ziz_data_t *s, const char *name_key, const char *id_key)
{
	const char *name = ziz_data_get_string(s, name_key);
	if (*name)
		return avcodec_find_encoder_by_name(name);
	const long long id = ziz_data_get_int(s, id_key);
	return id > 0 ? avcodec_find_encoder((AVCodecID)id) : nullptr;
}

/* The output's error code for an FFmpeg error while opening or writing. */
int code_for(int err, bool opening)
{
	if (err == AVERROR(ENOSPC) || err == AVERROR(EDQUOT))
		return ZIZ_OUTPUT_NO_SPACE;
	// Path errors count as a bad path only while opening the file; the same codes during writing
	// become a general error.
	if (opening && (err == AVERROR(ENOENT) || err == AVERROR(ENOTDIR) || err == AVERROR(EACCES) ||
			err == AVERROR(EISDIR) || err == AVERROR(EROFS)))
		return ZIZ_OUTPUT_BAD_PATH;
	return ZIZ_OUTPUT_ERROR;
}

/* Local paths may be logged; a URL may carry a key and is never logged. */
const char *loggable(const char *url)
{
	return strstr(url, "://") ? "(network target)" : url;
}

const char *ffo_get_name(void *)
{
	return "FFmpeg Output";
}

void ffo_defaults(ziz_data_t *s)
{
	ziz_data_set_default_string(s, "url", "");
	ziz_data_set_default_string(s, "format_name", "");
	ziz_data_set_default_string(s, "format_mime_type", "");
	ziz_data_set_default_string(s, "muxer_settings", "");
	ziz_data_set_default_int(s, "gop_size", 0);
	ziz_data_set_default_int(s, "video_bitrate", 0);
	ziz_data_set_default_int(s, "audio_bitrate", 0);
	ziz_data_set_default_int(s, "scale_width", 0);
	ziz_data_set_default_int(s, "scale_height", 0);
}

void *ffo_create(ziz_data_t *, ziz_output_t *output)
{
	auto *f = new ffo;
	f->output = output;
	return f;
}

void ffo_destroy(void *data)
{
	auto *f = static_cast<ffo *>(data);
	// Destroying a std::thread that is still joinable ends the program. The join does not request
	// a stop itself, so it lasts until the writer has finished its file.
	if (f->thread.joinable())
		f->thread.join();
	delete f;
}

/* ---- Raw input (render / audio thread): copy and leave ---- */

void ffo_raw_video(void *data, struct video_data *frame)
{
	// Takes the lock twice and copies the picture in between, so the writer is not held up during
	// a large memcpy. base_cx is 0 when the file has no video, and the picture is then ignored.
	auto *f = static_cast<ffo *>(data);
	std::vector<uint8_t> buf;
	{
		std::lock_guard<std::mutex> lock(f->mutex);
		if (!f->capturing || f->stopping || !f->base_cx)
			return;
		if (f->vq.size() >= MAX_QUEUED_FRAMES) {
			f->dropped++;
			return;
		}
		// Swapping in a buffer the writer has returned reuses its memory, so at a constant picture
		// size the resize below needs no new allocation.
		if (!f->spare.empty()) {
			buf.swap(f->spare.back());
			f->spare.pop_back();
		}
	}
	// Copied row by row because source lines may be padded: a width of 1920 gives 7680 bytes of
	// pixels per row, whatever linesize says.
	const size_t row = (size_t)f->base_cx * 4;
	buf.resize(row * f->base_cy);
	for (uint32_t y = 0; y < f->base_cy; y++)
		memcpy(buf.data() + y * row, frame->data[0] + (size_t)y * frame->linesize[0], row);
	{
		std::lock_guard<std::mutex> lock(f->mutex);
		f->vq.push_back(video_item{std::move(buf), frame->timestamp});
	}
	f->cv.notify_one();
}

void ffo_raw_audio(void *data, size_t mix_idx, struct audio_data *frames)
{
	auto *f = static_cast<ffo *>(data);
	if (!frames->frames)
		return;
	audio_item it;
	it.mix = mix_idx;
	it.frames = frames->frames;
	it.ts = frames->timestamp;
	{
		// A first check under the lock, released again before the samples are copied, so that a
		// copy is not made when nothing is recording.
		std::lock_guard<std::mutex> lock(f->mutex);
		if (!f->capturing || f->stopping || !f->channels)
			return;
	}
	for (uint32_t c = 0; c < f->channels && c < MAX_AUDIO_CHANNELS; c++) {
		const float *src = reinterpret_cast<const float *>(frames->data[c]);
		if (src)
			it.planes[c].assign(src, src + frames->frames);
		else
			it.planes[c].assign(frames->frames, 0.0f);
	}
	{
		std::lock_guard<std::mutex> lock(f->mutex);
		/* A writer that stalls for seconds: keep memory bounded. */
		if (f->aq.size() > 2000)
			return;
		f->aq.push_back(std::move(it));
	}
	f->cv.notify_one();
}

/* ---- Writer thread ---- */

bool write_packet(ffo *f, AVCodecContext *ctx, AVStream *st)
{
	// Takes packets until the encoder has no more, since one frame may yield none or several.
	// After a normal frame the loop ends with EAGAIN, after a drain with EOF.
	for (;;) {
		int ret = avcodec_receive_packet(ctx, f->pkt);
		if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF)
			return true;
		if (ret < 0) {
			blog(LOG_ERROR, "ffmpeg_output: encode failed: %s", av_err(ret).c_str());
			f->write_error = ZIZ_OUTPUT_ENCODE_ERROR;
			return false;
		}
		// The muxer may change a stream's time base when it writes the header, so timestamps are
		// converted from the encoder's base to the stream's current one.
		av_packet_rescale_ts(f->pkt, ctx->time_base, st->time_base);
		f->pkt->stream_index = st->index;
		// This call takes over the packet's data and leaves f->pkt blank, also on failure, so it
		// can be reused without an unref.
		ret = av_interleaved_write_frame(f->fmt, f->pkt);
		if (ret < 0) {
			blog(LOG_ERROR, "ffmpeg_output: write failed: %s", av_err(ret).c_str());
			f->write_error = code_for(ret, false);
			return false;
		}
		// The position in the file, not a sum of packet sizes, so container overhead is included.
		// Muxers that do their own I/O have no pb and leave the count alone.
		if (f->fmt->pb)
			f->total_bytes = (uint64_t)avio_tell(f->fmt->pb);
	}
}

// Sends one frame, or null to start draining, then collects the packets. Emptying the encoder
// after each send keeps its queue from filling, so the next send is not refused with EAGAIN.
// Failures are stored in write_error for the final stop code.
bool encode_frame(ffo *f, AVCodecContext *ctx, AVStream *st, AVFrame *frame)
{
	int ret = avcodec_send_frame(ctx, frame);
	if (ret < 0 && ret != AVERROR_EOF) {
		blog(LOG_ERROR, "ffmpeg_output: encode failed: %s", av_err(ret).c_str());
		f->write_error = ZIZ_OUTPUT_ENCODE_ERROR;
		return false;
	}
	return write_packet(f, ctx, st);
}

bool open_video(ffo *f, ziz_data_t *s, video_t *video, const AVCodec *codec, std::string &error)
{
	struct ziz_video_info ovi;
	if (!video || !ziz_get_video_info(&ovi)) {
		error = "There is no video to record.";
		return false;
	}
	// A zero denominator becomes 1 because it goes into the time base and into the divisor in
	// write_video.
	f->fps_num = ovi.fps_num;
	f->fps_den = ovi.fps_den ? ovi.fps_den : 1;
	int cx = (int)ziz_data_get_int(s, "scale_width");
	int cy = (int)ziz_data_get_int(s, "scale_height");
	// Both sizes must be set for scaling to apply; with one missing, the global output size is
	// used for both.
	if (cx <= 0 || cy <= 0) {
		cx = (int)ovi.output_width;
		cy = (int)ovi.output_height;
	}

	AVPixelFormat pix = AV_PIX_FMT_YUV420P;
	// Takes the encoder's first listed format, unless YUV420P is in the list, which then wins.
	if (codec->pix_fmts) {
		pix = codec->pix_fmts[0];
		for (const AVPixelFormat *p = codec->pix_fmts; *p != AV_PIX_FMT_NONE; p++)
			if (*p == AV_PIX_FMT_YUV420P)
				pix = *p;
	}
	const AVPixFmtDescriptor *desc = av_pix_fmt_desc_get(pix);
	// A nonzero shift means chroma is stored at reduced resolution, so both sizes are rounded down
	// to even: 1281 becomes 1280. Formats with full chroma, such as 4:4:4, keep odd sizes.
	if (desc && (desc->log2_chroma_w || desc->log2_chroma_h)) {
		cx &= ~1;
		cy &= ~1;
	}

	f->vstream = avformat_new_stream(f->fmt, nullptr);
	f->vctx = avcodec_alloc_context3(codec);
	if (!f->vstream || !f->vctx) {
		error = "Out of memory.";
		return false;
	}
	AVCodecContext *c = f->vctx;
	c->width = cx;
	c->height = cy;
	c->pix_fmt = pix;
	// One tick is one frame, which lets write_video use the frame index as pts.
	c->time_base = AVRational{(int)f->fps_den, (int)f->fps_num};
	c->framerate = AVRational{(int)f->fps_num, (int)f->fps_den};
	const long long gop = ziz_data_get_int(s, "gop_size");
	if (gop > 0)
		c->gop_size = (int)gop;
	const long long br = ziz_data_get_int(s, "video_bitrate");
	if (br > 0) {
		// The setting is in kb/s: 2500 gives 2,500,000 bit/s. The rate buffer holds one second at
		// that rate, and the peak is capped at the same value.
		c->bit_rate = br * 1000;
		c->rc_buffer_size = (int)(br * 1000);
		c->rc_max_rate = br * 1000;
	}
	const bool yuv = desc && !(desc->flags & AV_PIX_FMT_FLAG_RGB);
	c->colorspace = ovi.colorspace == VIDEO_CS_601 ? AVCOL_SPC_SMPTE170M : AVCOL_SPC_BT709;
	// Limited range is used for YUV formats unless the canvas is set to full range; RGB formats
	// are marked as full.
	c->color_range = yuv && ovi.range != VIDEO_RANGE_FULL ? AVCOL_RANGE_MPEG : AVCOL_RANGE_JPEG;
	// Some containers keep codec headers once at the front instead of in the packets. The flag has
	// to be set before the encoder is opened.
	if (f->fmt->oformat->flags & AVFMT_GLOBALHEADER)
		c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;

	AVDictionary *opts = nullptr;
	parse_options(&opts, ziz_data_get_string(s, "video_settings"));
	int ret = avcodec_open2(c, codec, &opts);
	log_unused("video encoder", opts);
	av_dict_free(&opts);
	if (ret < 0) {
		blog(LOG_ERROR, "ffmpeg_output: video encoder '%s' could not open: %s", codec->name, av_err(ret).c_str());
		error = "The video encoder could not be opened.";
		return false;
	}
	// Copied after opening, because the encoder fills in its extra data there and the muxer needs
	// it for the header.
	avcodec_parameters_from_context(f->vstream->codecpar, c);
	f->vstream->time_base = c->time_base;
	f->vstream->avg_frame_rate = c->framerate;

	// The size of the raw pictures, which can differ from the encoded cx by cy; the scaler bridges
	// the two. ffo_raw_video copies by these values, so they must be set before `capturing` is.
	f->base_cx = video_output_get_width(video);
	f->base_cy = video_output_get_height(video);
	f->sws = sws_getContext((int)f->base_cx, (int)f->base_cy, AV_PIX_FMT_BGRA, cx, cy, pix, SWS_BICUBIC, nullptr,
				nullptr, nullptr);
	f->vframe = av_frame_alloc();
	if (!f->sws || !f->vframe) {
		error = "The video could not be converted.";
		return false;
	}
	if (yuv) {
		const int *coef = sws_getCoefficients(ovi.colorspace == VIDEO_CS_601 ? SWS_CS_ITU601 : SWS_CS_ITU709);
		// The BGRA source counts as full range, and the target gets the matrix and range announced
		// in the codec context, so players decode the same colours. 0 and 1 << 16 are neutral
		// brightness, contrast and saturation in 16.16 fixed point.
		sws_setColorspaceDetails(f->sws, sws_getCoefficients(SWS_CS_DEFAULT), 1, coef,
					 c->color_range == AVCOL_RANGE_JPEG ? 1 : 0, 0, 1 << 16, 1 << 16);
	}
	f->vframe->format = pix;
	f->vframe->width = cx;
	f->vframe->height = cy;
	if (av_frame_get_buffer(f->vframe, 0) < 0) {
		error = "Out of memory.";
		return false;
	}
	return true;
}

// Builds one stream, encoder, converter and reusable frame for each selected mix. Whatever was
// allocated before a failure is left in f->tracks or f->fmt for close_all to free.
bool open_audio(ffo *f, ziz_data_t *s, audio_t *audio, const AVCodec *codec, std::string &error)
{
	f->sample_rate = audio_output_get_sample_rate(audio);
	f->channels = audio_output_get_channels(audio);
	if (!f->sample_rate || !f->channels) {
		error = "There is no audio to record.";
		return false;
	}
	// A bit mask of mixes: 5 (binary 101) records mixes 0 and 2 as two tracks. An empty mask falls
	// back to mix 0.
	size_t mixers = ziz_output_get_mixers(f->output);
	if (!mixers)
		mixers = 1;
	const long long br = ziz_data_get_int(s, "audio_bitrate");

	for (size_t m = 0; m < MAX_MIXES; m++) {
		if (!(mixers & ((size_t)1 << m)))
			continue;
		audio_track t;
		t.mix = m;
		t.stream = avformat_new_stream(f->fmt, nullptr);
		t.ctx = avcodec_alloc_context3(codec);
		if (!t.stream || !t.ctx) {
			// The track is not in f->tracks yet, so close_all would not find this context.
			avcodec_free_context(&t.ctx);
			error = "Out of memory.";
			return false;
		}
		AVCodecContext *c = t.ctx;
		c->sample_fmt = codec->sample_fmts ? codec->sample_fmts[0] : AV_SAMPLE_FMT_FLTP;
		c->sample_rate = (int)f->sample_rate;
		av_channel_layout_default(&c->ch_layout, (int)f->channels);
		c->time_base = AVRational{1, (int)f->sample_rate};
		if (br > 0)
			c->bit_rate = br * 1000;
		if (f->fmt->oformat->flags & AVFMT_GLOBALHEADER)
			c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
		AVDictionary *opts = nullptr;
		parse_options(&opts, ziz_data_get_string(s, "audio_settings"));
		int ret = avcodec_open2(c, codec, &opts);
		log_unused("audio encoder", opts);
		av_dict_free(&opts);
		// Stored before the result is checked, so that close_all also frees an encoder that failed
		// to open. `c` stays valid, as the move copies just the pointer to the context.
		f->tracks.push_back(std::move(t));
		if (ret < 0) {
			blog(LOG_ERROR, "ffmpeg_output: audio encoder '%s' could not open: %s", codec->name,
			     av_err(ret).c_str());
			error = "The audio encoder could not be opened.";
			return false;
		}
		audio_track &tr = f->tracks.back();
		avcodec_parameters_from_context(tr.stream->codecpar, c);
		tr.stream->time_base = c->time_base;
		/* Codecs without a fixed frame size (PCM) take blocks of 1024. */
		tr.frame_size = c->frame_size > 0 && !(codec->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE)
					? c->frame_size
					: 1024;

		AVChannelLayout in_layout;
		av_channel_layout_default(&in_layout, (int)f->channels);
		// Rate and channel layout are the same on both sides, so this changes the sample format
		// alone, for example planar float to the interleaved 16-bit of pcm_s16le.
		ret = swr_alloc_set_opts2(&tr.swr, &c->ch_layout, c->sample_fmt, c->sample_rate, &in_layout,
					  AV_SAMPLE_FMT_FLTP, (int)f->sample_rate, 0, nullptr);
		av_channel_layout_uninit(&in_layout);
		tr.frame = av_frame_alloc();
		if (ret < 0 || !tr.swr || swr_init(tr.swr) < 0 || !tr.frame) {
			error = "The audio could not be converted.";
			return false;
		}
		tr.frame->format = c->sample_fmt;
		tr.frame->sample_rate = c->sample_rate;
		av_channel_layout_copy(&tr.frame->ch_layout, &c->ch_layout);
		// The buffer is sized for a full block; flush_track_frames lowers nb_samples for a shorter
		// last one.
		tr.frame->nb_samples = tr.frame_size;
		if (av_frame_get_buffer(tr.frame, 0) < 0) {
			error = "Out of memory.";
			return false;
		}
	}
	return true;
}

// Works from whatever stage opening reached, since FFmpeg's free functions accept null. The
// streams belong to fmt and go with it. The pointers end up null, which the next period relies on:
// a null vctx, for instance, means no video.
void close_all(ffo *f)
{
	avcodec_free_context(&f->vctx);
	sws_freeContext(f->sws);
	// sws_freeContext does not clear the pointer, unlike the free functions that take its address.
	f->sws = nullptr;
	av_frame_free(&f->vframe);
	for (audio_track &t : f->tracks) {
		avcodec_free_context(&t.ctx);
		swr_free(&t.swr);
		av_frame_free(&t.frame);
	}
	f->tracks.clear();
	av_packet_free(&f->pkt);
	if (f->fmt) {
		if (f->fmt->pb && !(f->fmt->oformat->flags & AVFMT_NOFILE))
			avio_closep(&f->fmt->pb);
		avformat_free_context(f->fmt);
		f->fmt = nullptr;
	}
	f->vstream = nullptr;
}

/* Opens the muxer, the encoders and the file. False with `code` and
 * `error` set. */
bool open_output(ffo *f, ziz_data_t *s, int &code, std::string &error)
{
	const char *url = ziz_data_get_string(s, "url");
	const char *format_name = ziz_data_get_string(s, "format_name");
	const char *mime = ziz_data_get_string(s, "format_mime_type");
	// The default for failures in open_video and open_audio, which set the message but no code.
	code = ZIZ_OUTPUT_ERROR;
	if (!*url) {
		code = ZIZ_OUTPUT_BAD_PATH;
		error = "No file or URL was given.";
		return false;
	}
	const AVOutputFormat *of = av_guess_format(*format_name ? format_name : nullptr, url, *mime ? mime : nullptr);
	if (!of || avformat_alloc_output_context2(&f->fmt, of, nullptr, url) < 0 || !f->fmt) {
		code = ZIZ_OUTPUT_UNSUPPORTED;
		error = "The output format is not supported.";
		return false;
	}
	f->pkt = av_packet_alloc();

	video_t *video = ziz_output_video(f->output);
	audio_t *audio = ziz_output_audio(f->output);
	const AVCodec *vcodec = find_encoder(s, "video_encoder", "video_encoder_id");
	const AVCodec *acodec = find_encoder(s, "audio_encoder", "audio_encoder_id");
	// Tells "none chosen" from "chosen but not found": the first leaves that kind of stream out,
	// the second is an error.
	const bool want_video = *ziz_data_get_string(s, "video_encoder") || ziz_data_get_int(s, "video_encoder_id");
	const bool want_audio = *ziz_data_get_string(s, "audio_encoder") || ziz_data_get_int(s, "audio_encoder_id");
	if ((want_video && (!vcodec || vcodec->type != AVMEDIA_TYPE_VIDEO)) ||
	    (want_audio && (!acodec || acodec->type != AVMEDIA_TYPE_AUDIO))) {
		code = ZIZ_OUTPUT_UNSUPPORTED;
		error = "The chosen encoder is not available.";
		return false;
	}
	if (!want_video && !want_audio) {
		code = ZIZ_OUTPUT_UNSUPPORTED;
		error = "Neither a video nor an audio encoder was chosen.";
		return false;
	}
	if (want_video && !open_video(f, s, video, vcodec, error))
		return false;
	if (want_audio && !open_audio(f, s, audio, acodec, error))
		return false;

	// The file is opened after the encoders, so a bad encoder choice does not create or truncate
	// it. Muxers flagged NOFILE handle their own I/O.
	if (!(of->flags & AVFMT_NOFILE)) {
		int ret = avio_open(&f->fmt->pb, url, AVIO_FLAG_WRITE);
		if (ret < 0) {
			blog(LOG_WARNING, "ffmpeg_output: could not open '%s': %s", loggable(url), av_err(ret).c_str());
			code = code_for(ret, true);
			error = code == ZIZ_OUTPUT_NO_SPACE ? "The disk is full." : "The file could not be opened.";
			return false;
		}
	}
	AVDictionary *opts = nullptr;
	parse_options(&opts, ziz_data_get_string(s, "muxer_settings"));
	// Needs all streams and their codec parameters in place; packets may be written only after it
	// succeeds.
	int ret = avformat_write_header(f->fmt, &opts);
	log_unused("muxer", opts);
	av_dict_free(&opts);
	if (ret < 0) {
		blog(LOG_WARNING, "ffmpeg_output: could not write the header: %s", av_err(ret).c_str());
		code = code_for(ret, false);
		error = "The file could not be written.";
		return false;
	}
	blog(LOG_INFO, "ffmpeg_output: writing '%s' (%s, video %s, audio %s, %zu track(s))", loggable(url), of->name,
	     vcodec && want_video ? vcodec->name : "none", acodec && want_audio ? acodec->name : "none",
	     f->tracks.size());
	return true;
}

bool write_video(ffo *f, video_item &it)
{
	if (!f->have_t0) {
		f->have_t0 = true;
		f->t0 = it.ts;
	}
	const uint8_t *src[4] = {it.bgra.data(), nullptr, nullptr, nullptr};
	const int src_linesize[4] = {(int)f->base_cx * 4, 0, 0, 0};
	// The encoder may still hold a reference to the last picture's buffer. This swaps in a private
	// one when it does, so scaling does not overwrite a picture still in use.
	if (av_frame_make_writable(f->vframe) < 0)
		return false;
	sws_scale(f->sws, src, src_linesize, 0, (int)f->base_cy, f->vframe->data, f->vframe->linesize);
	/* The frame index from its time keeps dropped frames as gaps. */
	const uint64_t elapsed = it.ts > f->t0 ? it.ts - f->t0 : 0;
	// Nearest frame index. At 30 fps, 100 ms after t0 gives 100000000 * 30 / 1e9 + 0.5 = 3.5, so
	// index 3, even if the pictures for 1 and 2 were dropped.
	int64_t pts = (int64_t)((double)elapsed * f->fps_num / (1e9 * f->fps_den) + 0.5);
	// Two pictures that round to the same index would give equal timestamps; the later one moves
	// up by one, keeping pts strictly rising.
	if (pts <= f->last_vpts)
		pts = f->last_vpts + 1;
	f->last_vpts = pts;
	f->vframe->pts = pts;
	return encode_frame(f, f->vctx, f->vstream, f->vframe);
}

// Encodes full blocks from the FIFO and keeps the remainder for the next call. With `final` set
// the remainder goes out as a shorter last frame. The channels' FIFOs grow and shrink together, so
// the size of channel 0 stands for them all.
bool flush_track_frames(ffo *f, audio_track &t, bool final)
{
	const size_t ch = f->channels;
	while (t.fifo[0].size() >= (size_t)t.frame_size || (final && !t.fifo[0].empty())) {
		const int n = (int)std::min(t.fifo[0].size(), (size_t)t.frame_size);
		const uint8_t *in[MAX_AUDIO_CHANNELS] = {};
		for (size_t c = 0; c < ch; c++)
			in[c] = reinterpret_cast<const uint8_t *>(t.fifo[c].data());
		if (av_frame_make_writable(t.frame) < 0)
			return false;
		t.frame->nb_samples = n;
		int out = swr_convert(t.swr, t.frame->data, n, in, n);
		for (size_t c = 0; c < ch; c++)
			t.fifo[c].erase(t.fifo[c].begin(), t.fifo[c].begin() + n);
		if (out <= 0)
			continue;
		t.frame->nb_samples = out;
		t.frame->pts = t.samples;
		// Advances by the samples actually produced, so consecutive frames join without gap or
		// overlap.
		t.samples += out;
		if (!encode_frame(f, t.ctx, t.stream, t.frame))
			return false;
	}
	return true;
}

bool write_audio(ffo *f, audio_item &it)
{
	// A block is used by the track with its mix index; blocks of mixes that were not selected
	// match no track and are dropped.
	for (audio_track &t : f->tracks) {
		if (t.mix != it.mix)
			continue;
		size_t skip = 0;
		if (!t.started) {
			/* Line the track up with the file's start: pad with
			 * silence or cut what came before it. */
			t.started = true;
			const int64_t off =
				((int64_t)it.ts - (int64_t)f->t0) * (int64_t)f->sample_rate / 1000000000LL;
			// At 48000 Hz a block starting 10 ms after t0 gets 480 samples of silence in front.
			// One starting 10 ms before t0 loses its first 480 samples, so 544 of 1024 remain; a
			// block of 256 lies wholly before t0 and is dropped.
			if (off > 0) {
				for (size_t c = 0; c < f->channels; c++)
					t.fifo[c].insert(t.fifo[c].end(), (size_t)off, 0.0f);
			} else if (off < 0) {
				skip = std::min((size_t)-off, (size_t)it.frames);
				if (skip == it.frames)
					t.started = false;
			}
		}
		for (size_t c = 0; c < f->channels; c++)
			t.fifo[c].insert(t.fifo[c].end(), it.planes[c].begin() + (ptrdiff_t)skip, it.planes[c].end());
		if (!flush_track_frames(f, t, false))
			return false;
	}
	return true;
}

// The order matters: encoders hold back frames, so they are drained with a null frame first, audio
// after its FIFO is emptied, and then the trailer closes the container. Needs a written header, so
// it runs only after open_output succeeded.
void finish(ffo *f)
{
	if (!f->write_error) {
		if (f->vctx)
			encode_frame(f, f->vctx, f->vstream, nullptr);
		for (audio_track &t : f->tracks) {
			if (f->write_error)
				break;
			flush_track_frames(f, t, true);
			if (!f->write_error)
				encode_frame(f, t.ctx, t.stream, nullptr);
		}
	}
	/* Even after a failure: whatever reached the file stays readable. */
	int ret = av_write_trailer(f->fmt);
	if (ret < 0 && !f->write_error) {
		blog(LOG_WARNING, "ffmpeg_output: could not write the trailer: %s", av_err(ret).c_str());
		f->write_error = code_for(ret, false);
	}
	if (f->fmt->pb) {
		avio_flush(f->fmt->pb);
		f->total_bytes = (uint64_t)avio_tell(f->fmt->pb);
	}
}

// Runs one whole period: open, capture, encode, close. Each way out calls close_all before it
// tells the output that it ended, so the file is already closed when the stop is announced.
void writer_main(ffo *f)
{
	ziz_data_t *s = ziz_output_get_settings(f->output);
	int code = ZIZ_OUTPUT_SUCCESS;
	std::string error;
	const bool opened = open_output(f, s, code, error);
	ziz_data_release(s);
	if (!opened) {
		close_all(f);
		ziz_output_set_last_error(f->output, error.c_str());
		ziz_output_signal_stop(f->output, code);
		return;
	}

	{
		std::lock_guard<std::mutex> lock(f->mutex);
		// Set before capture begins, so that the very first picture or block is not discarded by
		// the callbacks.
		f->capturing = true;
	}
	if (!ziz_output_begin_data_capture(f->output, 0)) {
		bool stopping;
		{
			std::lock_guard<std::mutex> lock(f->mutex);
			f->capturing = false;
			stopping = f->stopping;
		}
		av_write_trailer(f->fmt);
		close_all(f);
		/* Stopped while opening: an ordinary stop, not a failure. */
		if (stopping)
			ziz_output_end_data_capture(f->output);
		else
			ziz_output_signal_stop(f->output, ZIZ_OUTPUT_ERROR);
		return;
	}

	const bool has_video = f->vctx != nullptr;
	bool forced = false;
	for (;;) {
		video_item v;
		audio_item a;
		bool got_v = false, got_a = false;
		{
			std::unique_lock<std::mutex> lock(f->mutex);
			// `stopping` is part of the condition, so a stop wakes the writer even when both
			// queues are empty.
			f->cv.wait(lock, [f] { return f->stopping || !f->vq.empty() || !f->aq.empty(); });
			const uint64_t limit = f->stopping ? f->stop_ts : UINT64_MAX;
			if (f->stopping && limit == 0) {
				forced = true;
				break;
			}
			// Video goes first, which sets t0 before audio is aligned to it. The muxer's
			// interleaving sorts out the order in the file. On a timed stop, items up to the limit
			// are still written before the loop ends.
			if (!f->vq.empty() && f->vq.front().ts <= limit) {
				v = std::move(f->vq.front());
				f->vq.pop_front();
				got_v = true;
			} else if (!f->aq.empty() && (!has_video || f->have_t0) && f->aq.front().ts <= limit) {
				a = std::move(f->aq.front());
				f->aq.pop_front();
				got_a = true;
			} else if (!f->aq.empty() && has_video && !f->have_t0 && f->vq.empty() && !f->stopping) {
				/* Audio before the first picture waits for it. */
				f->cv.wait_for(lock, std::chrono::milliseconds(20));
				continue;
			} else if (f->stopping) {
				break;
			}
		}
		bool ok = true;
		if (got_v) {
			ok = write_video(f, v);
			std::lock_guard<std::mutex> lock(f->mutex);
			// Hands the buffer back to ffo_raw_video; the cap keeps the pool no larger than the
			// queue.
			if (f->spare.size() < MAX_QUEUED_FRAMES)
				f->spare.push_back(std::move(v.bgra));
		} else if (got_a) {
			if (!f->have_t0) {
				f->have_t0 = true;
				f->t0 = a.ts;
			}
			ok = write_audio(f, a);
		}
		if (!ok)
			break;
	}
	{
		std::lock_guard<std::mutex> lock(f->mutex);
		// Turns new input away before the encoders are drained, which can take a while.
		f->capturing = false;
		f->vq.clear();
		f->aq.clear();
	}
	if (forced)
		blog(LOG_INFO, "ffmpeg_output: stopped at once; closing the file");
	finish(f);
	const int err = f->write_error;
	close_all(f);
	if (err) {
		ziz_output_set_last_error(f->output, err == ZIZ_OUTPUT_NO_SPACE ? "The disk is full."
										 : "Writing the file failed.");
		ziz_output_signal_stop(f->output, err);
	} else {
		ziz_output_end_data_capture(f->output);
	}
}

bool ffo_start(void *data)
{
	auto *f = static_cast<ffo *>(data);
	// Assigning to a std::thread that is still joinable ends the program, so the last writer is
	// joined first. The join also makes it fine to reset the writer's fields below without the
	// lock.
	if (f->thread.joinable())
		f->thread.join();
	{
		std::lock_guard<std::mutex> lock(f->mutex);
		f->stopping = false;
		f->stop_ts = 0;
		f->capturing = false;
		// A callback that passed its check just before the last period ended may have queued one
		// more item; it must not reach the new file.
		f->vq.clear();
		f->aq.clear();
	}
	f->total_bytes = 0;
	f->dropped = 0;
	f->base_cx = f->base_cy = 0;
	f->channels = f->sample_rate = 0;
	f->have_t0 = false;
	f->t0 = 0;
	f->last_vpts = -1;
	f->write_error = 0;
	/* Opening may block (a network URL): do it on the writer thread. */
	f->thread = std::thread(writer_main, f);
	// Says only that the thread was started. Failures to open are reported later, through
	// ziz_output_signal_stop.
	return true;
}

// Leaves the request and returns without waiting; the writer closes the file and reports the end
// itself. A stop that arrives while the file is still being opened is noticed once opening
// returns.
void ffo_stop(void *data, uint64_t ts)
{
	auto *f = static_cast<ffo *>(data);
	{
		std::lock_guard<std::mutex> lock(f->mutex);
		f->stopping = true;
		f->stop_ts = ts;
	}
	f->cv.notify_all();
}

uint64_t ffo_total_bytes(void *data)
{
	return static_cast<ffo *>(data)->total_bytes;
}

int ffo_dropped(void *data)
{
	return static_cast<ffo *>(data)->dropped;
}

} // namespace

void ffmpeg_register_output()
{
	struct ziz_output_info info = {};
	info.id = "ffmpeg_output";
	// Both kinds are declared, although a period may record just one of them, depending on which
	// encoders the settings name.
	info.flags = ZIZ_OUTPUT_VIDEO | ZIZ_OUTPUT_AUDIO;
	info.get_name = ffo_get_name;
	info.create = ffo_create;
	info.destroy = ffo_destroy;
	info.start = ffo_start;
	info.stop = ffo_stop;
	info.raw_video = ffo_raw_video;
	info.raw_audio = ffo_raw_audio;
	info.get_defaults = ffo_defaults;
	info.get_total_bytes = ffo_total_bytes;
	info.get_dropped_frames = ffo_dropped;
	ziz_register_output(&info);
}
