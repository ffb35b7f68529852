/* File outputs through libavformat: "ffmpeg_muxer" (a recording) and
 * "replay_buffer" (the last seconds in memory, written on "save").
 *
 * Threads: start on the caller's thread (or the core's worker after a
 * delay); packets, stop and the writes on the core's worker; "save" on the
 * caller's (or the hotkey) thread. Every stop, force stop included, writes
 * the trailer, so a recording is always a complete file. */
#include "output-common.hpp"
#include "ffmpeg-log.hpp"
#include "packet-timeline.hpp"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
}

#include <sys/stat.h>

#include <deque>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

/* ---- Writing one file ---------------------------------------------------- */

namespace {

// One open file and its muxer state. fmt doubles as the open flag: it is null before open, after a
// failed open and after close. The struct has no lock; muxer_output guards its writer with its own
// mutex, and replay_save uses a local one.
struct file_writer {
	AVFormatContext *fmt = nullptr;
	packet_timeline timeline; /* the file begins at its first packet */
	int video_index = -1;
	int audio_index[MAX_OUTPUT_AUDIO_ENCODERS];
	AVRational video_tb{1, 1}, audio_tb[MAX_OUTPUT_AUDIO_ENCODERS];

	file_writer()
	{
		for (int &i : audio_index)
			i = -1;
	}
	// A writer that goes out of scope while open still finishes its file; after an explicit close
	// this does nothing.
	~file_writer() { close(true); }

	bool is_open() const { return fmt != nullptr; }

	/* Opens `path` and writes the header. On failure returns the output
	 * code and a message without secrets. */
	int open(ziz_output_t *output, const std::string &path, const char *muxer_settings, std::string &message);
	/* False on a write failure (*code then set). */
	bool write(const encoder_packet &p, int *code);
	/* Writes the trailer and closes; false when the file is incomplete. */
	bool close(bool trailer);
};

// Sorts FFmpeg's negative errno codes into those the user can act on, a full disk or quota and an
// unusable path, and a general error for the rest.
int code_for_error(int err)
{
	if (err == AVERROR(ENOSPC) || err == AVERROR(EDQUOT))
		return ZIZ_OUTPUT_NO_SPACE;
	if (err == AVERROR(ENOENT) || err == AVERROR(ENOTDIR) || err == AVERROR(EACCES) || err == AVERROR(EROFS) ||
	    err == AVERROR(EISDIR))
		return ZIZ_OUTPUT_BAD_PATH;
	return ZIZ_OUTPUT_ERROR;
}

// Adds one stream and proposes a time base for it: one frame for video, one sample for audio. At
// 30000/1001 fps the video base is 1001/30000 s; at 48000 Hz the audio base is 1/48000 s. The
// muxer may replace either when the header is written.
bool add_stream(AVFormatContext *fmt, ziz_encoder_t *enc, bool video, AVRational *tb)
{
	AVStream *st = avformat_new_stream(fmt, nullptr);
	if (!st)
		return false;
	output_fill_codecpar(st, enc, video);
	if (video) {
		uint32_t num = 0, den = 0;
		// A missing rate, or a zero in either part, would give an invalid time base, so 30/1
		// stands in.
		if (!ziz_encoder_get_fps(enc, &num, &den) || !num || !den) {
			num = 30;
			den = 1;
		}
		st->avg_frame_rate = AVRational{(int)num, (int)den};
		st->time_base = AVRational{(int)den, (int)num};
	} else {
		int rate = st->codecpar->sample_rate;
		st->time_base = AVRational{1, rate > 0 ? rate : 48000};
	}
	*tb = st->time_base;
	return true;
}

int file_writer::open(ziz_output_t *output, const std::string &path, const char *muxer_settings,
		      std::string &message)
{
	// Drops a file that is still open, without a trailer, and resets the stream indices that the
	// code below fills in.
	close(false);
	timeline.reset();
	// The container is chosen from the path's extension, since neither a format nor a format name
	// is passed.
	int ret = avformat_alloc_output_context2(&fmt, nullptr, nullptr, path.c_str());
	if (ret < 0 || !fmt) {
		fmt = nullptr;
		message = "The file type of the recording path is not supported.";
		return ZIZ_OUTPUT_UNSUPPORTED;
	}
	ziz_encoder_t *venc = ziz_output_get_video_encoder(output);
	if (venc && !add_stream(fmt, venc, true, &video_tb)) {
		close(false);
		message = "The video stream could not be added.";
		return ZIZ_OUTPUT_ERROR;
	}
	// Video is added first, so its stream is number 0; without a video encoder the index stays -1
	// and write skips video packets.
	if (venc)
		video_index = 0;
	for (size_t i = 0; i < MAX_OUTPUT_AUDIO_ENCODERS; i++) {
		ziz_encoder_t *aenc = ziz_output_get_audio_encoder(output, i);
		if (!aenc)
			continue;
		if (!add_stream(fmt, aenc, false, &audio_tb[i])) {
			close(false);
			message = "An audio stream could not be added.";
			return ZIZ_OUTPUT_ERROR;
		}
		// Encoder slots may have gaps, so a slot is not a stream number: with video and audio in
		// slots 0 and 2, slot 2 maps to stream 2 and slot 1 keeps -1.
		audio_index[i] = (int)fmt->nb_streams - 1;
	}

	AVDictionary *opts = nullptr;
	// The settings are key=value pairs separated by spaces: "a=1 b=2" gives two options.
	if (muxer_settings && *muxer_settings)
		av_dict_parse_string(&opts, muxer_settings, "=", " ", 0);

	// Formats flagged AVFMT_NOFILE do their own I/O, so no file is opened for them here, and close
	// leaves pb alone for them too.
	if (!(fmt->oformat->flags & AVFMT_NOFILE)) {
		ret = avio_open2(&fmt->pb, path.c_str(), AVIO_FLAG_WRITE, nullptr, nullptr);
		if (ret < 0) {
			av_dict_free(&opts);
			int code = code_for_error(ret);
			message = "The recording file could not be created: " + output_av_error_text(ret);
			close(false);
			return code;
		}
	}
	ret = avformat_write_header(fmt, &opts);
	// avformat_write_header takes out the options it used; what is left was recognised by nobody.
	if (opts) {
		const AVDictionaryEntry *e = nullptr;
		while ((e = av_dict_get(opts, "", e, AV_DICT_IGNORE_SUFFIX)))
			blog(LOG_WARNING, "muxer setting '%s' is unknown and was skipped", e->key);
	}
	av_dict_free(&opts);
	if (ret >= 0 && fmt->pb) {
		/* Surface a full disk now rather than at the first packet. */
		avio_flush(fmt->pb);
		if (fmt->pb->error < 0)
			ret = fmt->pb->error;
	}
	if (ret < 0) {
		int code = code_for_error(ret);
		message = "The recording could not be started: " + output_av_error_text(ret);
		// No trailer here: av_write_trailer may only follow a header that was written
		// successfully.
		close(false);
		return code;
	}
	/* Muxers may pick their own time bases in write_header. */
	if (video_index >= 0)
		video_tb = fmt->streams[video_index]->time_base;
	for (size_t i = 0; i < MAX_OUTPUT_AUDIO_ENCODERS; i++)
		if (audio_index[i] >= 0)
			audio_tb[i] = fmt->streams[audio_index[i]]->time_base;
	return ZIZ_OUTPUT_SUCCESS;
}

bool file_writer::write(const encoder_packet &p, int *code)
{
	// A packet for a closed writer, or for a track without a stream, is skipped and counts as
	// success, so true does not prove that data reached the file.
	if (!fmt)
		return true;
	bool video = p.type == ZIZ_ENCODER_VIDEO;
	int index = video ? video_index : (p.track_idx < MAX_OUTPUT_AUDIO_ENCODERS ? audio_index[p.track_idx] : -1);
	if (index < 0)
		return true;
	AVPacket *pkt = av_packet_alloc();
	/* The muxer may keep the packet for interleaving: give it a copy. */
	if (av_new_packet(pkt, (int)p.size) < 0) {
		av_packet_free(&pkt);
		*code = ZIZ_OUTPUT_ERROR;
		return false;
	}
	memcpy(pkt->data, p.data, p.size);
	pkt->stream_index = index;
	// The timestamps go into the stream's current time base, read from the stream itself because
	// the header may have changed it.
	timeline.map(p, index, fmt->streams[index]->time_base, &pkt->pts, &pkt->dts);
	if (p.keyframe)
		pkt->flags |= AV_PKT_FLAG_KEY;
	// This call takes over the packet's data, on failure too, so only the empty packet struct is
	// left to free.
	int ret = av_interleaved_write_frame(fmt, pkt);
	av_packet_free(&pkt);
	// Output is buffered, so a disk error can show up in pb->error although the call itself
	// reported success.
	if (ret >= 0 && fmt->pb && fmt->pb->error < 0)
		ret = fmt->pb->error;
	if (ret < 0) {
		*code = code_for_error(ret);
		return false;
	}
	return true;
}

bool file_writer::close(bool trailer)
{
	if (!fmt)
		return true;
	bool ok = true;
	// With trailer set, the file counts as complete only if the trailer was written and the flush
	// after it left no I/O error. Without it, the result is true and says nothing about the file.
	if (trailer) {
		ok = av_write_trailer(fmt) >= 0;
		if (fmt->pb) {
			avio_flush(fmt->pb);
			ok = ok && fmt->pb->error >= 0;
		}
	}
	if (fmt->pb && !(fmt->oformat->flags & AVFMT_NOFILE))
		avio_closep(&fmt->pb);
	avformat_free_context(fmt);
	fmt = nullptr;
	// Back to the state of a new writer, so open can be called again on the same object.
	video_index = -1;
	for (int &i : audio_index)
		i = -1;
	return ok;
}

// Checks the directory part of a file path: "/rec/a.mp4" tests "/rec", "/a.mp4" tests "/", and a
// bare "a.mp4" tests the current directory.
bool folder_of_exists(const std::string &path)
{
	size_t slash = path.find_last_of('/');
	std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
	struct stat st;
	return stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace

/* ---- "ffmpeg_muxer" ------------------------------------------------------- */

namespace {

// State of one recording output. The mutex guards everything below it, because settings, start,
// packets, stop and the byte count can come from different threads. failed is set by the first
// error and keeps later packets away from the writer until the next start.
struct muxer_output {
	ziz_output_t *output = nullptr;
	std::mutex mutex;
	file_writer writer;
	bool failed = false;
	std::string path;
	std::string muxer_settings;
	uint64_t total_bytes = 0;
};

} // namespace

static const char *muxer_name(void *)
{
	return "FFmpeg Muxer";
}

// "url" is only a fallback for an empty "path". A change during a recording does not move the open
// file, since the path is read at start.
static void muxer_update(void *data, ziz_data_t *settings)
{
	muxer_output *m = static_cast<muxer_output *>(data);
	std::lock_guard<std::mutex> lock(m->mutex);
	m->path = output_setting_string(settings, "path");
	if (m->path.empty())
		m->path = output_setting_string(settings, "url");
	m->muxer_settings = output_setting_string(settings, "muxer_settings");
}

static void *muxer_create(ziz_data_t *settings, ziz_output_t *output)
{
	muxer_output *m = new muxer_output();
	m->output = output;
	muxer_update(m, settings);
	return m;
}

static void muxer_destroy(void *data)
{
	delete static_cast<muxer_output *>(data);
}

// Returns false only when output_can_start refuses. Later failures return true and are reported
// through the stop signal or output_fail, with a code and, in most cases, a message.
static bool muxer_start(void *data)
{
	muxer_output *m = static_cast<muxer_output *>(data);
	if (!output_can_start(m->output))
		return false;

	// Works on a copy of the path, so the folder check and the capture start below run without the
	// lock.
	std::string path;
	{
		std::lock_guard<std::mutex> lock(m->mutex);
		path = m->path;
		m->failed = false;
		m->total_bytes = 0;
	}
	if (path.empty() || !folder_of_exists(path)) {
		ziz_output_set_last_error(m->output, "The recording folder does not exist.");
		blog(LOG_WARNING, "ffmpeg_muxer '%s': the recording folder does not exist",
		     ziz_output_get_name(m->output));
		ziz_output_signal_stop(m->output, ZIZ_OUTPUT_BAD_PATH);
		return true;
	}
	/* The encoders' headers exist once they run. */
	if (!ziz_output_begin_data_capture(m->output, 0)) {
		ziz_output_signal_stop(m->output, ZIZ_OUTPUT_ERROR);
		return true;
	}
	std::string message;
	int code;
	{
		// Holding the lock while opening makes muxer_packet wait until the header is written, so
		// it never meets a half-open writer.
		std::lock_guard<std::mutex> lock(m->mutex);
		code = m->writer.open(m->output, path, m->muxer_settings.c_str(), message);
		m->failed = code != ZIZ_OUTPUT_SUCCESS;
	}
	// Reported after the lock is released: the mutex is not recursive, and muxer_stop takes it as
	// well.
	if (code != ZIZ_OUTPUT_SUCCESS) {
		output_fail(m->output, "ffmpeg_muxer", code, message.c_str());
		return true;
	}
	blog(LOG_INFO, "ffmpeg_muxer '%s': recording to '%s'", ziz_output_get_name(m->output), path.c_str());
	return true;
}

static void muxer_stop(void *data, uint64_t)
{
	muxer_output *m = static_cast<muxer_output *>(data);
	{
		std::lock_guard<std::mutex> lock(m->mutex);
		// After a failed open or write the writer is already closed, and only the capture is left
		// to end.
		if (m->writer.is_open()) {
			// The size has to be read before close, which frees fmt; muxer_total_bytes goes on
			// returning it after the stop.
			if (m->writer.fmt->pb)
				m->total_bytes = (uint64_t)avio_tell(m->writer.fmt->pb);
			if (!m->writer.close(true))
				blog(LOG_WARNING, "ffmpeg_muxer '%s': the trailer could not be written",
				     ziz_output_get_name(m->output));
		}
	}
	ziz_output_end_data_capture(m->output);
}

// Writes one packet and releases it on every path, written or not. Packets that come before the
// file is open or after a failure are dropped.
static void muxer_packet(void *data, struct encoder_packet *packet)
{
	muxer_output *m = static_cast<muxer_output *>(data);
	int code = 0;
	bool failed_now = false;
	{
		std::lock_guard<std::mutex> lock(m->mutex);
		if (!m->failed && m->writer.is_open()) {
			if (!m->writer.write(*packet, &code)) {
				m->failed = true;
				failed_now = true;
				// Still tries to write the trailer for what is in the file. Its result is ignored,
				// as the write error is reported below anyway.
				m->writer.close(true);
			} else if (m->writer.fmt->pb) {
				// The write position, which includes bytes still in the I/O buffer.
				m->total_bytes = (uint64_t)avio_tell(m->writer.fmt->pb);
			}
		}
	}
	ziz_encoder_packet_release(packet);
	if (failed_now) {
		const char *msg = code == ZIZ_OUTPUT_NO_SPACE ? "The disk is full." : "Writing the recording failed.";
		output_fail(m->output, "ffmpeg_muxer", code, msg);
	}
}

static uint64_t muxer_total_bytes(void *data)
{
	muxer_output *m = static_cast<muxer_output *>(data);
	std::lock_guard<std::mutex> lock(m->mutex);
	return m->total_bytes;
}

static ziz_properties_t *muxer_properties(void *)
{
	ziz_properties_t *props = ziz_properties_create();
	ziz_properties_add_path(props, "path", "File path", ZIZ_PATH_FILE_SAVE, nullptr, nullptr);
	ziz_properties_add_text(props, "muxer_settings", "Muxer settings", ZIZ_TEXT_DEFAULT);
	return props;
}

/* ---- "replay_buffer" ------------------------------------------------------- */

namespace {

// The recent encoded packets in arrival order, with one reference held for each. bytes is the sum
// of their sizes and must change together with the queue. Packets are accepted and saves allowed
// only while running is set. The initial limits are replaced by replay_update, which replay_create
// calls.
struct replay_buffer {
	ziz_output_t *output = nullptr;
	std::mutex mutex;
	std::deque<encoder_packet> packets;
	size_t bytes = 0;
	std::string directory, format, extension, muxer_settings;
	bool allow_spaces = true;
	int64_t max_time_usec = 20000000;
	size_t max_size = 0;
	bool running = false;
	ziz_hotkey_id hotkey = ZIZ_INVALID_HOTKEY_ID;
};

} // namespace

static const char *replay_name(void *)
{
	return "Replay Buffer";
}

static void replay_update(void *data, ziz_data_t *settings)
{
	replay_buffer *r = static_cast<replay_buffer *>(data);
	std::lock_guard<std::mutex> lock(r->mutex);
	r->directory = output_setting_string(settings, "directory");
	r->format = output_setting_string(settings, "format");
	r->extension = output_setting_string(settings, "extension");
	r->muxer_settings = output_setting_string(settings, "muxer_settings");
	r->allow_spaces = ziz_data_get_bool(settings, "allow_spaces");
	long long sec = ziz_data_get_int(settings, "max_time_sec");
	// Zero or negative seconds become one second; 15 becomes 15000000 microseconds.
	r->max_time_usec = (sec > 0 ? sec : 1) * 1000000LL;
	long long mb = ziz_data_get_int(settings, "max_size_mb");
	// Zero or less turns the size limit off; 500 becomes 524288000 bytes. New limits take effect
	// with the next packet.
	r->max_size = mb > 0 ? (size_t)mb * 1024 * 1024 : 0;
}

static void replay_defaults(ziz_data_t *settings)
{
	ziz_data_set_default_string(settings, "format", "Replay %CCYY-%MM-%DD %hh-%mm-%ss");
	ziz_data_set_default_string(settings, "extension", "mp4");
	ziz_data_set_default_bool(settings, "allow_spaces", true);
	ziz_data_set_default_int(settings, "max_time_sec", 15);
	ziz_data_set_default_int(settings, "max_size_mb", 500);
}

// Takes no lock itself: replay_start and replay_stop call it with the mutex held.
static void replay_clear(replay_buffer *r)
{
	output_release_packets(r->packets);
	r->bytes = 0;
}

/* Writes what the buffer holds, from its first keyframe on. Caller's
 * thread; the buffer goes on filling meanwhile. */
static bool replay_save(replay_buffer *r)
{
	std::vector<encoder_packet> copy;
	std::string dir, format, ext, muxer_settings;
	bool spaces;
	{
		// Only references are taken under the lock. The slow file writing runs after it, so
		// replay_packet does not wait for the disk.
		std::lock_guard<std::mutex> lock(r->mutex);
		if (!r->running)
			return false;
		bool have_video = ziz_output_get_video_encoder(r->output) != nullptr;
		// Video cannot be decoded from the middle of a group of frames, so everything before the
		// first video keyframe is left out, audio included: of P A K A P, the saved part is K A P.
		// Without video, the first packet starts the file.
		bool started = !have_video;
		for (const encoder_packet &p : r->packets) {
			if (!started) {
				if (p.type != ZIZ_ENCODER_VIDEO || !p.keyframe)
					continue;
				started = true;
			}
			encoder_packet c{};
			ziz_encoder_packet_ref(&c, &p);
			copy.push_back(c);
		}
		dir = r->directory;
		format = r->format;
		ext = r->extension;
		muxer_settings = r->muxer_settings;
		spaces = r->allow_spaces;
	}
	// With nothing to save, for example when no keyframe is buffered yet, the result is false and
	// no file is created.
	bool ok = !copy.empty();
	std::string path;
	if (ok) {
		char *name = os_generate_formatted_filename(ext.c_str(), spaces, format.c_str());
		path = dir;
		if (!path.empty() && path.back() != '/')
			path += '/';
		path += name ? name : "replay";
		bfree(name);

		/* The writer's timeline starts the file at the saved keyframe. */
		file_writer w;
		std::string message;
		int code = w.open(r->output, path, muxer_settings.c_str(), message);
		if (code != ZIZ_OUTPUT_SUCCESS) {
			blog(LOG_WARNING, "replay_buffer '%s': %s", ziz_output_get_name(r->output), message.c_str());
			ok = false;
		}
		for (encoder_packet &p : copy) {
			if (!ok)
				break;
			int wcode = 0;
			if (!w.write(p, &wcode)) {
				blog(LOG_WARNING, "replay_buffer '%s': writing the replay failed",
				     ziz_output_get_name(r->output));
				ok = false;
			}
		}
		// If open failed, the writer is already closed and this returns true, but ok is false by
		// then. Otherwise a missing trailer turns the save into a failure.
		if (!w.close(true))
			ok = false;
	}
	// The references taken above are given back whether or not the save worked; otherwise the
	// packets would stay in memory after leaving the buffer.
	for (encoder_packet &p : copy)
		ziz_encoder_packet_release(&p);
	if (ok) {
		blog(LOG_INFO, "replay_buffer '%s': saved '%s'", ziz_output_get_name(r->output), path.c_str());
	}
	return ok;
}

static void replay_save_proc(void *data, calldata_t *cd)
{
	replay_buffer *r = static_cast<replay_buffer *>(data);
	bool ok = replay_save(r);
	calldata_set_bool(cd, "success", ok);
}

static void replay_hotkey(void *data, ziz_hotkey_id, ziz_hotkey_t *, bool pressed)
{
	replay_buffer *r = static_cast<replay_buffer *>(data);
	// Acts on the key press and ignores the release, so one stroke saves once.
	if (pressed && ziz_output_active(r->output))
		replay_save(r);
}

static void *replay_create(ziz_data_t *settings, ziz_output_t *output)
{
	replay_buffer *r = new replay_buffer();
	r->output = output;
	// The settings are loaded before the procedure and the hotkey can reach the buffer. A save
	// before the first start returns false, because running is not set.
	replay_update(r, settings);
	proc_handler_t *ph = ziz_output_get_proc_handler(output);
	proc_handler_add(ph, "void save()", replay_save_proc, r);
	r->hotkey = ziz_hotkey_register_output(output, "ReplayBuffer.Save", "Save Replay", replay_hotkey, r);
	return r;
}

static void replay_destroy(void *data)
{
	replay_buffer *r = static_cast<replay_buffer *>(data);
	// The hotkey callback holds a pointer to r, so it is unregistered before r is freed.
	if (r->hotkey != ZIZ_INVALID_HOTKEY_ID)
		ziz_hotkey_unregister(r->hotkey);
	replay_clear(r);
	delete r;
}

static bool replay_start(void *data)
{
	replay_buffer *r = static_cast<replay_buffer *>(data);
	if (!output_can_start(r->output))
		return false;
	{
		std::lock_guard<std::mutex> lock(r->mutex);
		replay_clear(r);
		// Set before the capture begins, because replay_packet discards whatever arrives while it
		// is false.
		r->running = true;
	}
	struct stat st;
	std::string dir;
	{
		std::lock_guard<std::mutex> lock(r->mutex);
		dir = r->directory;
	}
	if (dir.empty() || stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
		ziz_output_set_last_error(r->output, "The replay folder does not exist.");
		ziz_output_signal_stop(r->output, ZIZ_OUTPUT_BAD_PATH);
		return true;
	}
	if (!ziz_output_begin_data_capture(r->output, 0))
		ziz_output_signal_stop(r->output, ZIZ_OUTPUT_ERROR);
	return true;
}

static void replay_stop(void *data, uint64_t)
{
	replay_buffer *r = static_cast<replay_buffer *>(data);
	{
		std::lock_guard<std::mutex> lock(r->mutex);
		// Flag and queue change under one lock, so a late packet is released instead of landing in
		// the emptied buffer. A save already past its copy step keeps its own references and can
		// finish.
		r->running = false;
		replay_clear(r);
	}
	ziz_output_end_data_capture(r->output);
}

static void replay_packet(void *data, struct encoder_packet *packet)
{
	replay_buffer *r = static_cast<replay_buffer *>(data);
	std::lock_guard<std::mutex> lock(r->mutex);
	if (!r->running) {
		ziz_encoder_packet_release(packet);
		return;
	}
	// The queue takes over the caller's reference with this plain struct copy, so there is neither
	// an extra ref nor a release here.
	r->packets.push_back(*packet);
	r->bytes += packet->size;
	/* Keep the newest max_time (and max_size) of media. */
	while (r->packets.size() > 1) {
		// Trims from the oldest end. With a 15 s limit and a newest packet at 20 s, a front at 4.9
		// s goes and one at 5.0 s stays. The newest packet is kept even if it alone exceeds the
		// size limit. The cut ignores keyframes, so a saved replay can be shorter than the limit.
		const encoder_packet &front = r->packets.front();
		bool too_old = packet->dts_usec - front.dts_usec > r->max_time_usec;
		bool too_big = r->max_size && r->bytes > r->max_size;
		if (!too_old && !too_big)
			break;
		// Subtracted first, while the front packet is still valid; the release and the pop end its
		// life.
		r->bytes -= front.size;
		ziz_encoder_packet_release(&r->packets.front());
		r->packets.pop_front();
	}
}

static ziz_properties_t *replay_properties(void *)
{
	ziz_properties_t *props = ziz_properties_create();
	ziz_properties_add_path(props, "directory", "Folder", ZIZ_PATH_DIRECTORY, nullptr, nullptr);
	ziz_properties_add_text(props, "format", "File name format", ZIZ_TEXT_DEFAULT);
	ziz_properties_add_text(props, "extension", "Extension", ZIZ_TEXT_DEFAULT);
	ziz_properties_add_bool(props, "allow_spaces", "Allow spaces");
	ziz_properties_add_int(props, "max_time_sec", "Maximum time (seconds)", 1, 21600, 1);
	// The 0 offered here means no size limit, see replay_update.
	ziz_properties_add_int(props, "max_size_mb", "Maximum size (MB)", 0, 8192, 1);
	ziz_properties_add_text(props, "muxer_settings", "Muxer settings", ZIZ_TEXT_DEFAULT);
	return props;
}

/* ---- Registration ------------------------------------------------------------ */

void outputs_register_muxers()
{
	// Comes before the registrations, so masking is in place before either output can make an
	// FFmpeg call.
	ffmpeg_log_install();

	ziz_output_info muxer = output_encoded_av_info("ffmpeg_muxer", ZIZ_OUTPUT_MULTI_TRACK);
	muxer.get_name = muxer_name;
	muxer.create = muxer_create;
	muxer.destroy = muxer_destroy;
	muxer.start = muxer_start;
	muxer.stop = muxer_stop;
	muxer.encoded_packet = muxer_packet;
	muxer.update = muxer_update;
	muxer.get_properties = muxer_properties;
	muxer.get_total_bytes = muxer_total_bytes;
	ziz_register_output(&muxer);

	ziz_output_info replay = output_encoded_av_info("replay_buffer", ZIZ_OUTPUT_MULTI_TRACK);
	replay.get_name = replay_name;
	replay.create = replay_create;
	replay.destroy = replay_destroy;
	replay.start = replay_start;
	replay.stop = replay_stop;
	replay.encoded_packet = replay_packet;
	replay.update = replay_update;
	replay.get_defaults = replay_defaults;
	replay.get_properties = replay_properties;
	ziz_register_output(&replay);
}
