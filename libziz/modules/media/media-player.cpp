/*
 * Plays a list of local files on one thread and pushes their sound and pictures to a source.
 * Control calls queue commands; run hands them to apply, then lets step do one unit of work and
 * say when to wake next. read_packet feeds the decoders and drain passes on their frames: audio
 * goes out at once with its timestamp, pictures wait in video_queue_ until present finds them due.
 * base_ns_ ties media time to wall time and is set from the first frame after an open or seek.
 * publish copies the state that status reads.
 */
#include "media-player.hpp"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <ziz-audio.h>
#include <util/base.h>
#include <util/platform.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <pthread.h>
#include <random>

namespace media {

namespace {

// Being the largest value, it also loses every std::min against a real wake time in step.
constexpr int64_t kIdle = INT64_MAX;
constexpr int64_t kMs = 1000000;
/* The first frame after an open or a seek is due this far ahead, so its
 * audio reaches the mix in time. */
constexpr int64_t kStartLeadNs = 40 * kMs;
/* Audio is decoded this far ahead of the clock; more is not read. */
constexpr int64_t kAudioAheadNs = 250 * kMs;
constexpr int64_t kAudioMaxAheadNs = 2000 * kMs;
/* Decoded pictures kept ready; a file whose audio runs far behind its video
 * may queue up to the maximum before reading stops. */
constexpr size_t kVideoWant = 3;
constexpr size_t kVideoMax = 30;

// Rounds to the nearest nanosecond: 3003 ticks of 1/90000 s become 33366667.
int64_t to_ns(int64_t ts, AVRational tb)
{
	return av_rescale_q(ts, tb, AVRational{1, 1000000000});
}

int64_t now_ns()
{
	return (int64_t)os_gettime_ns();
}

// A format without an entry, such as double, gives AUDIO_FORMAT_UNKNOWN, which sends the frame
// through the resampler in on_audio_frame.
enum audio_format audio_format_of(int f)
{
	switch (f) {
	case AV_SAMPLE_FMT_U8: return AUDIO_FORMAT_U8BIT;
	case AV_SAMPLE_FMT_S16: return AUDIO_FORMAT_16BIT;
	case AV_SAMPLE_FMT_S32: return AUDIO_FORMAT_32BIT;
	case AV_SAMPLE_FMT_FLT: return AUDIO_FORMAT_FLOAT;
	case AV_SAMPLE_FMT_U8P: return AUDIO_FORMAT_U8BIT_PLANAR;
	case AV_SAMPLE_FMT_S16P: return AUDIO_FORMAT_16BIT_PLANAR;
	case AV_SAMPLE_FMT_S32P: return AUDIO_FORMAT_32BIT_PLANAR;
	case AV_SAMPLE_FMT_FLTP: return AUDIO_FORMAT_FLOAT_PLANAR;
	default: return AUDIO_FORMAT_UNKNOWN;
	}
}

// The caller owns the result. When avcodec_open2 fails, avcodec_free_context also nulls c, so the
// last return yields null as well.
AVCodecContext *open_decoder(AVFormatContext *fmt, int idx)
{
	AVStream *st = fmt->streams[idx];
	const AVCodec *codec = avcodec_find_decoder(st->codecpar->codec_id);
	if (!codec)
		return nullptr;
	AVCodecContext *c = avcodec_alloc_context3(codec);
	if (!c)
		return nullptr;
	if (avcodec_parameters_to_context(c, st->codecpar) < 0) {
		avcodec_free_context(&c);
		return nullptr;
	}
	c->pkt_timebase = st->time_base;
	c->thread_count = 0; /* as many as the decoder finds useful */
	if (avcodec_open2(c, codec, nullptr) < 0)
		avcodec_free_context(&c);
	return c;
}

} // namespace

// One open file with its demuxer, decoders and reading progress. A stream index of -1 means the
// file has no usable stream of that kind, and its decoder is then null.
struct Player::File {
	AVFormatContext *fmt = nullptr;
	AVCodecContext *vdec = nullptr, *adec = nullptr;
	int vidx = -1, aidx = -1;
	AVRational vtb{0, 1}, atb{0, 1};
	int64_t frame_ns = 40 * kMs; /* nominal picture duration */
	int64_t start_ns = 0, duration_ns = 0;
	// A stream counts as done until open finds it, so step does not wait for one the file lacks.
	bool demux_eof = false, vdone = true, adone = true;
	int64_t seek_target_ns = -1; /* frames ending before it are dropped */
	// Timestamps assumed for the next frames if they carry none: the end of the previous frame of
	// that stream.
	int64_t next_vpts = 0, next_apts = 0;
	// Lets step tell a file that played from one that opened but gave no frame.
	bool any_frame = false;
	AVPacket *pkt = nullptr;
	AVFrame *frame = nullptr;

	// Each of these calls accepts a null pointer, so a File that open gave up halfway is freed
	// here too.
	~File()
	{
		av_frame_free(&frame);
		av_packet_free(&pkt);
		avcodec_free_context(&vdec);
		avcodec_free_context(&adec);
		avformat_close_input(&fmt);
	}

	/* Local files only: the path is handed to the file protocol, so no
	 * entry can make the player open a network address. */
	static File *open(const std::string &path)
	{
		// Frees the half-built File on every early return; on success release hands it to the
		// caller.
		std::unique_ptr<File> f(new File());
		AVDictionary *opts = nullptr;
		av_dict_set(&opts, "protocol_whitelist", "file", 0);
		std::string url = "file:" + path;
		int r = avformat_open_input(&f->fmt, url.c_str(), nullptr, &opts);
		// avformat_open_input leaves the options it did not use in opts, so they are freed whether
		// it succeeded or not.
		av_dict_free(&opts);
		if (r < 0 || avformat_find_stream_info(f->fmt, nullptr) < 0)
			return nullptr;

		f->vidx = av_find_best_stream(f->fmt, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
		if (f->vidx >= 0 && (f->fmt->streams[f->vidx]->disposition & AV_DISPOSITION_ATTACHED_PIC))
			f->vidx = -1; /* cover art: one picture, no timing */
		// Passing the video stream makes FFmpeg prefer audio that belongs to the same program.
		f->aidx = av_find_best_stream(f->fmt, AVMEDIA_TYPE_AUDIO, -1, f->vidx, nullptr, 0);
		if (f->vidx >= 0 && !(f->vdec = open_decoder(f->fmt, f->vidx)))
			f->vidx = -1;
		if (f->aidx >= 0 && !(f->adec = open_decoder(f->fmt, f->aidx)))
			f->aidx = -1;
		if (f->vidx < 0 && f->aidx < 0)
			return nullptr;

		// The demuxer drops packets of the unused streams itself, so read_packet does not spend
		// its turns on them.
		for (unsigned i = 0; i < f->fmt->nb_streams; i++)
			if ((int)i != f->vidx && (int)i != f->aidx)
				f->fmt->streams[i]->discard = AVDISCARD_ALL;
		if (f->vidx >= 0) {
			AVStream *st = f->fmt->streams[f->vidx];
			f->vtb = st->time_base;
			// Falls back to r_frame_rate when no average is known. A rate of 30000/1001 gives
			// 33366667 ns; with no valid rate the default of 40 ms stays.
			AVRational rate = st->avg_frame_rate.num ? st->avg_frame_rate : st->r_frame_rate;
			if (rate.num > 0 && rate.den > 0)
				f->frame_ns = av_rescale(1000000000, rate.den, rate.num);
		}
		if (f->aidx >= 0)
			f->atb = f->fmt->streams[f->aidx]->time_base;
		// Files need not begin at 0. A start_time of 1400000 (microseconds) becomes 1.4 s, which
		// the frame handlers subtract so that positions count from 0.
		if (f->fmt->start_time != AV_NOPTS_VALUE)
			f->start_ns = av_rescale(f->fmt->start_time, 1000000000, AV_TIME_BASE);
		if (f->fmt->duration != AV_NOPTS_VALUE && f->fmt->duration > 0)
			f->duration_ns = av_rescale(f->fmt->duration, 1000000000, AV_TIME_BASE);
		f->vdone = f->vidx < 0;
		f->adone = f->aidx < 0;
		f->pkt = av_packet_alloc();
		f->frame = av_frame_alloc();
		if (!f->pkt || !f->frame)
			return nullptr;
		return f.release();
	}
};

Player::Player(ziz_source_t *source, const PlayerEvents &events) : source_(source), events_(events)
{
	thread_ = std::thread([this] { run(); });
	pthread_setname_np(thread_.native_handle(), "media-player");
}

Player::~Player()
{
	{
		std::lock_guard<std::mutex> lock(cmd_mutex_);
		// Set under the mutex, so that run cannot test quit_, miss the notify and then sleep on.
		quit_ = true;
	}
	cmd_cv_.notify_all();
	// The thread uses swr_, so it must have ended before the resampler is freed. run closes the
	// file and empties the queue on its way out.
	thread_.join();
	swr_free(&swr_);
}

Player::Command Player::make(Command::Kind kind)
{
	Command c;
	c.kind = kind;
	return c;
}

void Player::push(Command cmd)
{
	{
		std::lock_guard<std::mutex> lock(cmd_mutex_);
		commands_.push_back(std::move(cmd));
	}
	cmd_cv_.notify_all();
}

void Player::set_playlist(const std::vector<std::string> &files, bool loop, bool shuffle, bool start)
{
	Command c = make(Command::SetPlaylist);
	c.files = files;
	c.loop = loop;
	c.shuffle = shuffle;
	c.start = start;
	push(std::move(c));
}

void Player::set_loop(bool loop, bool shuffle)
{
	Command c = make(Command::SetLoop);
	c.loop = loop;
	c.shuffle = shuffle;
	push(std::move(c));
}

void Player::play()
{
	push(make(Command::Play));
}

void Player::pause()
{
	push(make(Command::Pause));
}

void Player::toggle_pause()
{
	push(make(Command::Toggle));
}

void Player::seek(double fraction)
{
	Command c = make(Command::Seek);
	c.fraction = fraction;
	push(std::move(c));
}

void Player::restart()
{
	push(make(Command::Restart));
}

void Player::stop()
{
	push(make(Command::Stop));
}

PlayerStatus Player::status() const
{
	std::lock_guard<std::mutex> lock(status_mutex_);
	PlayerStatus s = status_;
	// The position is worked out from the clock at each call, so the player's thread need not keep
	// updating it. With a base of 5 s and a time of 7.5 s it is 2500 ms; before the first frame is
	// due it would be negative and is raised to 0.
	if (status_running_) {
		int64_t pos = (now_ns() - status_base_) / kMs;
		if (s.duration_ms > 0)
			pos = std::min(pos, s.duration_ms);
		s.position_ms = std::max<int64_t>(pos, 0);
	}
	return s;
}

/* ---- the player's thread ---- */

void Player::run()
{
	int64_t wake = kIdle;
	for (;;) {
		std::deque<Command> cmds;
		{
			std::unique_lock<std::mutex> lock(cmd_mutex_);
			auto ready = [this] { return quit_ || !commands_.empty(); };
			if (wake == kIdle) {
				cmd_cv_.wait(lock, ready);
			} else {
				// A wake time already past skips the wait, but the queued commands are still taken
				// below.
				int64_t wait = wake - now_ns();
				if (wait > 0)
					cmd_cv_.wait_for(lock, std::chrono::nanoseconds(wait), ready);
			}
			// Commands still queued at this point are dropped.
			if (quit_)
				break;
			// Takes the whole queue at once so that the commands run without the mutex; an event
			// handler called from apply can therefore queue commands itself.
			cmds.swap(commands_);
		}
		for (const Command &c : cmds)
			apply(c);
		wake = step();
	}
	close_file();
	clear_queue();
}

void Player::apply(const Command &c)
{
	switch (c.kind) {
	case Command::SetPlaylist: {
		set_stopped();
		files_.clear();
		for (const std::string &path : c.files) {
			std::unique_ptr<File> probe(File::open(path));
			if (probe)
				files_.push_back(path);
			else
				blog(LOG_WARNING, "media: cannot play '%s'", path.c_str());
		}
		loop_ = c.loop;
		shuffle_ = c.shuffle;
		// order_ holds indexes into files_, in list order until a shuffle.
		order_.clear();
		for (size_t i = 0; i < files_.size(); i++)
			order_.push_back(i);
		if (events_.playlist_ready)
			events_.playlist_ready(events_.param, files_.size());
		if (c.start)
			start_list();
		break;
	}
	case Command::SetLoop:
		loop_ = c.loop;
		shuffle_ = c.shuffle;
		break;
	case Command::Play:
		// At the end of the list paused_ is set along with ended_, so ended_ has to be tested
		// before a plain resume.
		if (!file_ || ended_)
			start_list();
		else
			set_paused(false);
		break;
	case Command::Pause:
		set_paused(true);
		break;
	case Command::Toggle:
		if (!file_ || ended_)
			start_list();
		else
			set_paused(!paused_);
		break;
	case Command::Seek:
		if (!file_)
			break;
		if (ended_) {
			/* A seek after the end plays on from there. */
			ended_ = false;
			// ended_ came with paused_; left set, it would make seek_to show one picture and stay
			// held.
			paused_ = false;
		}
		// A fraction of 0.25 in a 120 s file gives 30 s. With an unknown duration of 0 the target
		// is the start.
		seek_to((int64_t)(std::clamp(c.fraction, 0.0, 1.0) * (double)file_->duration_ns));
		break;
	case Command::Restart:
		start_list();
		break;
	case Command::Stop:
		set_stopped();
		break;
	}
}

void Player::shuffle_order()
{
	static thread_local std::mt19937 rng{std::random_device{}()};
	std::shuffle(order_.begin(), order_.end(), rng);
}

void Player::start_list()
{
	set_stopped();
	if (order_.empty())
		return;
	if (shuffle_)
		shuffle_order();
	// Old failures must not count against the new run, since next_entry gives up once the count
	// reaches the list size.
	failed_in_a_row_ = 0;
	clock_floor_ = 0;
	// Entries that no longer open are passed over; if none opens, the player ends up stopped.
	for (size_t i = 0; i < order_.size(); i++) {
		if (open_entry(i)) {
			publish();
			return;
		}
	}
	set_stopped();
}

/* Opens an entry of the play order; the clock starts with its first frame. */
bool Player::open_entry(size_t order_index)
{
	close_file();
	current_ = order_index;
	// Two steps: with order_ {2, 0, 1}, entry 0 plays files_[2].
	const std::string &path = files_[order_[order_index]];
	file_ = File::open(path);
	if (!file_) {
		blog(LOG_WARNING, "media: cannot open '%s'", path.c_str());
		failed_in_a_row_++;
		return false;
	}
	paused_ = false;
	ended_ = false;
	preroll_ = false;
	// audio_end_ns_ and video_end_ns_ keep their values here: if this file yields no frame, step
	// still knows where the last output ended and the following file can join on there.
	clock_set_ = false;
	hold_pos_ns_ = 0;
	return true;
}

/* The next entry, wrapping when looping; false at the end of the list or
 * when no entry opens. */
bool Player::next_entry()
{
	// Both limits are needed: tries bounds this call, while failed_in_a_row_ also counts files
	// that opened but gave no frame, so a looping list of such files comes to a stop.
	for (size_t tries = 0; tries < order_.size() && failed_in_a_row_ < order_.size(); tries++) {
		size_t next = current_ + 1;
		if (next >= order_.size()) {
			if (!loop_)
				return false;
			if (shuffle_)
				shuffle_order();
			next = 0;
		}
		if (open_entry(next))
			return true;
	}
	return false;
}

void Player::close_file()
{
	clear_queue();
	delete file_;
	file_ = nullptr;
}

void Player::clear_queue()
{
	for (Queued &q : video_queue_)
		av_frame_free(&q.frame);
	video_queue_.clear();
}

void Player::set_stopped()
{
	// Noted before close_file clears file_, so the source is told to clear its picture only if a
	// file was open.
	bool had = file_ != nullptr;
	close_file();
	paused_ = ended_ = preroll_ = false;
	clock_set_ = false;
	hold_pos_ns_ = 0;
	audio_end_ns_ = video_end_ns_ = 0;
	if (had)
		ziz_source_output_video(source_, nullptr);
	publish();
}

void Player::set_paused(bool paused)
{
	if (!file_ || paused == paused_)
		return;
	int64_t now = now_ns();
	if (paused) {
		// Read before paused_ is set, because position_ns returns the held value once paused.
		hold_pos_ns_ = position_ns(now);
		paused_ = true;
	} else {
		paused_ = false;
		preroll_ = false;
		// Moves the clock by the length of the pause: held at 10 s and resumed at wall time 100 s,
		// the base becomes 90 s. After a paused seek there is no clock yet and step sets one.
		if (clock_set_)
			base_ns_ = now - hold_pos_ns_;
	}
	publish();
}

void Player::seek_to(int64_t target)
{
	File *f = file_;
	// target counts from the file's start, while FFmpeg expects its own timeline in AV_TIME_BASE
	// units.
	int64_t ts = av_rescale(target + f->start_ns, AV_TIME_BASE, 1000000000);
	// The backward seek lands at or before the target, and the frames in between are dropped
	// later. If it fails, any reachable position is accepted; if that fails too, playback goes on
	// where it was.
	if (av_seek_frame(f->fmt, -1, ts, AVSEEK_FLAG_BACKWARD) < 0 &&
	    avformat_seek_file(f->fmt, -1, INT64_MIN, ts, INT64_MAX, 0) < 0) {
		blog(LOG_WARNING, "media: seek failed");
		return;
	}
	// Drops frames from before the seek and lets a decoder that was drained at the end of the file
	// take packets again.
	if (f->vdec)
		avcodec_flush_buffers(f->vdec);
	if (f->adec)
		avcodec_flush_buffers(f->adec);
	clear_queue();
	f->demux_eof = false;
	// Both may have been set by reaching the end, so they are worked out afresh from the streams
	// present.
	f->vdone = f->vidx < 0;
	f->adone = f->aidx < 0;
	f->seek_target_ns = target;
	clock_set_ = false;
	clock_floor_ = 0;
	hold_pos_ns_ = target;
	audio_end_ns_ = video_end_ns_ = 0;
	preroll_ = paused_;
	publish();
}

void Player::set_clock(int64_t pts_ns)
{
	// At 100 s with no floor, a first frame at media time 2 s is due at 100.04 s, so the base is
	// 98.04 s. A floor of 100.3 s from the previous file would make the base 98.3 s. The floor
	// serves one start and is then cleared.
	int64_t start = std::max(now_ns() + kStartLeadNs, clock_floor_);
	base_ns_ = start - pts_ns;
	clock_set_ = true;
	clock_floor_ = 0;
	publish();
}

int64_t Player::position_ns(int64_t now) const
{
	if (!file_ || paused_ || !clock_set_)
		return hold_pos_ns_;
	int64_t pos = std::max<int64_t>(now - base_ns_, 0);
	return file_->duration_ns > 0 ? std::min(pos, file_->duration_ns) : pos;
}

void Player::publish()
{
	bool playing = file_ && !paused_;
	{
		std::lock_guard<std::mutex> lock(status_mutex_);
		status_.playing = playing;
		status_.duration_ms = file_ ? file_->duration_ns / kMs : 0;
		status_.position_ms = hold_pos_ns_ / kMs;
		status_running_ = playing && clock_set_;
		status_base_ = base_ns_;
	}
	// Reported only on a change, so moving straight on to the next file raises no event. The
	// status lock is already released, so the handler may call status.
	if (playing != reported_playing_) {
		reported_playing_ = playing;
		if (events_.playing_changed)
			events_.playing_changed(events_.param, playing);
	}
}

/* One unit of work; returns when to come back (kIdle: at the next command). */
int64_t Player::step()
{
	File *f = file_;
	if (!f)
		return kIdle;
	int64_t now = now_ns();

	if (paused_) {
		if (!preroll_)
			return kIdle;
		/* Paused after a seek: show the picture at the new place. */
		if (!video_queue_.empty()) {
			Queued q = video_queue_.front();
			video_queue_.pop_front();
			output_frame(q.frame);
			av_frame_free(&q.frame);
			preroll_ = false;
			return kIdle;
		}
		// No picture is left to show, as in an audio file, so the wait for one ends.
		if (f->vdone) {
			preroll_ = false;
			return kIdle;
		}
		// One packet per turn; returning now lets run take new commands before the next.
		read_packet();
		return now;
	}

	/* Resumed from a paused seek: the clock starts with the queued picture. */
	if (!clock_set_ && !video_queue_.empty())
		set_clock(video_queue_.front().pts_ns);
	if (clock_set_)
		present(now);

	bool data_left = !f->vdone || !f->adone;
	if (data_left) {
		bool want, room;
		// Until the clock is set, audio_end_ns_ says nothing about this file, so only the picture
		// queue limits reading.
		if (!clock_set_) {
			want = true;
			room = video_queue_.size() < kVideoMax;
		} else {
			// Either stream running low asks for more, and both must be under their maximum. With
			// 5 pictures queued and audio only 100 ms ahead, reading goes on and the pictures pile
			// up, to at most about 30.
			bool want_video = !f->vdone && video_queue_.size() < kVideoWant;
			bool want_audio = !f->adone && audio_end_ns_ < now + kAudioAheadNs;
			want = want_video || want_audio;
			room = video_queue_.size() < kVideoMax && audio_end_ns_ < now + kAudioMaxAheadNs;
		}
		if (want && room) {
			if (!read_packet())
				return now + 5 * kMs;
			return now;
		}
	} else if (video_queue_.empty()) {
		/* Everything of this file is out. */
		if (f->any_frame)
			failed_in_a_row_ = 0;
		else
			failed_in_a_row_++;
		// The later of the two ends, so neither the last sound nor the last picture is cut off.
		int64_t end = std::max(audio_end_ns_, video_end_ns_);
		bool more = (loop_ || current_ + 1 < order_.size()) && failed_in_a_row_ < order_.size();
		if (more) {
			/* The next file follows without a gap or an overlap. */
			clock_floor_ = end;
			if (next_entry()) {
				publish();
				return now;
			}
			set_stopped();
			return kIdle;
		}
		// Everything was handed over, but the tail is still playing; step runs again when it is
		// over.
		if (now < end)
			return end;
		/* Held on the last picture at the end of the list. */
		hold_pos_ns_ = f->duration_ns > 0 ? f->duration_ns : position_ns(now);
		// The file stays open, so a seek can still play on from here.
		paused_ = true;
		ended_ = true;
		publish();
		return kIdle;
	}

	/* Nothing to read for now: until the next picture is due or the audio
	 * runs low, whichever comes first. */
	int64_t wake = kIdle;
	if (!video_queue_.empty())
		wake = base_ns_ + video_queue_.front().pts_ns;
	// With audio pushed up to 10.6 s, the thread wakes at 10.35 s, when 250 ms are left. Audio
	// beyond the 2 s maximum wakes it as soon as there is room again.
	if (!f->adone) {
		int64_t low = audio_end_ns_ - kAudioAheadNs;
		if (audio_end_ns_ >= now + kAudioMaxAheadNs)
			low = audio_end_ns_ - kAudioMaxAheadNs;
		else if (video_queue_.size() >= kVideoMax)
			low = kIdle; /* held up by the pictures: wait for one to go */
		wake = std::min(wake, low);
	}
	// At least 1 ms ahead, so a time already past cannot make the loop spin.
	return wake == kIdle ? kIdle : std::max(wake, now + kMs);
}

/* Reads one packet and decodes it; at the end of the file, flushes the
 * decoders. False when nothing could be read for now. */
bool Player::read_packet()
{
	File *f = file_;
	int r = av_read_frame(f->fmt, f->pkt);
	if (r == AVERROR(EAGAIN))
		return false;
	// Any other error counts as the end of the file too.
	if (r < 0) {
		f->demux_eof = true;
		if (f->vdec && !f->vdone) {
			// A null packet tells the decoder that no more input comes, so it gives out the frames
			// it held back.
			avcodec_send_packet(f->vdec, nullptr);
			drain(true);
		}
		if (f->adec && !f->adone) {
			avcodec_send_packet(f->adec, nullptr);
			drain(false);
		}
		// Set even if a decoder never reported its end, or step would keep reading.
		f->vdone = f->adone = true;
		return true;
	}
	bool video = f->pkt->stream_index == f->vidx;
	AVCodecContext *dec = video ? f->vdec : f->pkt->stream_index == f->aidx ? f->adec : nullptr;
	if (dec) {
		r = avcodec_send_packet(dec, f->pkt);
		// The decoder takes no input until its finished frames are collected; then the same packet
		// is sent again. A packet it rejects is skipped and reading goes on.
		if (r == AVERROR(EAGAIN)) {
			drain(video);
			r = avcodec_send_packet(dec, f->pkt);
		}
		drain(video);
	}
	av_packet_unref(f->pkt);
	return true;
}

void Player::drain(bool video)
{
	File *f = file_;
	AVCodecContext *dec = video ? f->vdec : f->adec;
	for (;;) {
		int r = avcodec_receive_frame(dec, f->frame);
		if (r == AVERROR_EOF) {
			(video ? f->vdone : f->adone) = true;
			return;
		}
		// Usually the decoder just needs another packet; a decoding error ends the loop in the
		// same way.
		if (r < 0)
			return;
		if (video)
			on_video_frame(f->frame);
		else
			on_audio_frame(f->frame);
		av_frame_unref(f->frame);
	}
}

void Player::on_video_frame(AVFrame *frame)
{
	File *f = file_;
	int64_t pts = frame->best_effort_timestamp != AV_NOPTS_VALUE ? to_ns(frame->best_effort_timestamp, f->vtb) - f->start_ns
								     : f->next_vpts;
	f->next_vpts = pts + f->frame_ns;
	// With a target of 1000 ms and 40 ms pictures, one at 960 ms is dropped and one at 980 ms,
	// still visible at the target, is kept.
	if (f->seek_target_ns >= 0 && pts + f->frame_ns <= f->seek_target_ns)
		return;
	f->any_frame = true;
	// While paused the clock stays unset, so that time spent paused does not count; step sets it
	// on resuming.
	if (!clock_set_ && !paused_)
		set_clock(pts);
	AVFrame *copy = av_frame_alloc();
	if (!copy)
		return;
	// Hands over the buffers without copying the picture and leaves frame blank for the decoder.
	// The queue now owns the copy.
	av_frame_move_ref(copy, frame);
	video_queue_.push_back(Queued{copy, pts, f->frame_ns});
}

void Player::on_audio_frame(AVFrame *frame)
{
	File *f = file_;
	if (frame->sample_rate <= 0 || frame->nb_samples <= 0)
		return;
	int64_t pts = frame->best_effort_timestamp != AV_NOPTS_VALUE ? to_ns(frame->best_effort_timestamp, f->atb) - f->start_ns
								     : f->next_apts;
	// 1024 samples at 48000 Hz last 21333333 ns.
	int64_t dur = av_rescale(frame->nb_samples, 1000000000, frame->sample_rate);
	f->next_apts = pts + dur;
	if (f->seek_target_ns >= 0 && pts + dur <= f->seek_target_ns)
		return;
	f->any_frame = true;
	if (paused_)
		return; /* a paused seek shows a picture; its sound is not heard */
	if (!clock_set_)
		set_clock(pts);
	int64_t wall = base_ns_ + pts;
	audio_end_ns_ = wall + dur;
	// The timestamp below is unsigned, and a negative time would wrap to a huge one.
	if (wall < 0)
		return;

	struct ziz_source_audio out = {};
	out.frames = (uint32_t)frame->nb_samples;
	out.samples_per_sec = (uint32_t)frame->sample_rate;
	out.timestamp = (uint64_t)wall;
	out.format = audio_format_of(frame->format);
	out.speakers = get_speaker_layout_for_channels((uint32_t)frame->ch_layout.nb_channels);

	if (out.format != AUDIO_FORMAT_UNKNOWN && out.speakers != SPEAKERS_UNKNOWN) {
		// Planar audio has one pointer per channel, interleaved audio a single one for all of
		// them.
		size_t planes = is_audio_planar(out.format) ? (size_t)frame->ch_layout.nb_channels : 1;
		for (size_t i = 0; i < planes && i < MAX_AV_PLANES; i++)
			out.data[i] = frame->extended_data[i];
		ziz_source_output_audio(source_, &out);
		return;
	}

	/* Formats and layouts the engine does not take: stereo float. */
	if (!swr_ || swr_rate_ != frame->sample_rate || swr_format_ != frame->format ||
	    swr_channels_ != frame->ch_layout.nb_channels) {
		// Rebuilt only when the input changes. swr_free also nulls swr_, so after a failed setup
		// the next such frame tries again.
		swr_free(&swr_);
		AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
		if (swr_alloc_set_opts2(&swr_, &stereo, AV_SAMPLE_FMT_FLTP, frame->sample_rate, &frame->ch_layout,
					(AVSampleFormat)frame->format, frame->sample_rate, 0, nullptr) < 0 ||
		    swr_init(swr_) < 0) {
			swr_free(&swr_);
			return;
		}
		swr_rate_ = frame->sample_rate;
		swr_format_ = frame->format;
		swr_channels_ = frame->ch_layout.nb_channels;
	}
	// An upper bound for this call's output, including samples the resampler still holds.
	int cap = swr_get_out_samples(swr_, frame->nb_samples);
	if (cap <= 0)
		return;
	swr_buf_.resize((size_t)cap * sizeof(float) * 2);
	// The right channel starts cap floats after the left: for a cap of 1024, at byte 4096 of 8192.
	uint8_t *planes[2] = {swr_buf_.data(), swr_buf_.data() + (size_t)cap * sizeof(float)};
	int n = swr_convert(swr_, planes, cap, (const uint8_t **)frame->extended_data, frame->nb_samples);
	if (n <= 0)
		return;
	out.frames = (uint32_t)n;
	out.format = AUDIO_FORMAT_FLOAT_PLANAR;
	out.speakers = SPEAKERS_STEREO;
	out.data[0] = planes[0];
	out.data[1] = planes[1];
	ziz_source_output_audio(source_, &out);
}

/* Shows the newest picture that is due; older due ones are skipped. */
void Player::present(int64_t now)
{
	// With pictures due at 100, 140 and 180 ms and a time of 150 ms, the first is freed, the
	// second shown and the third stays queued.
	while (!video_queue_.empty()) {
		Queued q = video_queue_.front();
		if (base_ns_ + q.pts_ns > now)
			return;
		video_queue_.pop_front();
		if (!video_queue_.empty() && base_ns_ + video_queue_.front().pts_ns <= now) {
			av_frame_free(&q.frame);
			continue;
		}
		output_frame(q.frame);
		video_end_ns_ = base_ns_ + q.pts_ns + q.duration_ns;
		av_frame_free(&q.frame);
		return;
	}
}

/* The decoded picture itself: the engine converts it only if something
 * draws it. */
void Player::output_frame(AVFrame *frame)
{
	if (frame->width > 0 && frame->height > 0)
		ziz_source_output_decoded_video(source_, frame);
}

} // namespace media
