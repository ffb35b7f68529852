/* "rtmp_output": publishes H.264 + AAC to an RTMP(S) server through
 * libavformat's flv muxer over its rtmp protocol.
 *
 * Threads: start / stop / update on the output core's threads; packets
 * arrive on the core's worker (encoded_packet) and go into our queue, where
 * the drop policy acts; one send thread per connection connects, publishes,
 * writes and closes. The socket's send buffer is kept at about a second of
 * the stream so that a stalled server shows in our queue (congestion) and
 * not hidden in the kernel.
 *
 * A connection is accepted (and "start" raised) only when the server took
 * the publish: see "rtmp_output" in ziz-output.h. Until then a failure is a
 * refused stream, after it a lost connection. */
#include "output-common.hpp"
#include "ffmpeg-log.hpp"
#include "packet-timeline.hpp"
#include "tcp-watch.hpp"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
}

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int64_t kDropThresholdUsec = 2000000;       /* queued media before video is dropped */
constexpr int64_t kLowLatencyDropThresholdUsec = 700000;
constexpr int64_t kRwTimeoutNs = 10LL * 1000000000LL; /* a write stalled this long = disconnected */
constexpr int64_t kConnectTimeoutNs = 10LL * 1000000000LL;

struct rtmp_target {
	std::string scheme; /* "rtmp" / "rtmps" (lower case) */
	std::string host;
	int port = 0;
	std::string app;
	std::string playpath;
	/* The service's credentials (use_auth); secrets, like the playpath. */
	std::string user, password;

	/* What may appear in a log line or an error text. */
	std::string display() const
	{
		return scheme + "://" + host + ":" + std::to_string(port) + "/" + app;
	}
	/* FFmpeg authenticates with the user information of the URL when the
	 * server asks for it. Never logged. */
	std::string connect_url() const
	{
		std::string userinfo;
		if (!user.empty() || !password.empty())
			userinfo = user + ":" + password + "@";
		return scheme + "://" + userinfo + host + ":" + std::to_string(port) + "/" + app;
	}
};

/* What has been seen of the server's acceptance on one connection. */
struct publish_state {
	bool accepted = false;
	bool wrote_video = false, wrote_audio = false;
	bool marked = false;
	uint64_t mark = 0; /* bytes written up to the first media */
};

struct rtmp_stream {
	ziz_output_t *output = nullptr;
	std::atomic<bool> low_latency{false};

	std::thread send_thread;
	std::mutex mutex;
	std::condition_variable cv;
	std::deque<encoder_packet> queue;
	bool stopping = false;    /* graceful: drain, then close */
	std::atomic<bool> abort{false}; /* force: close now */
	bool drop_until_keyframe = false;

	std::atomic<uint64_t> total_bytes{0};
	std::atomic<int> dropped{0};
	std::atomic<float> congestion{0.0f};
	std::atomic<int> connect_ms{0};

	/* Stall detection: start of the blocking FFmpeg call in progress. */
	std::atomic<int64_t> io_start_ns{0};
	std::atomic<int64_t> io_limit_ns{kRwTimeoutNs};
	std::atomic<bool> timed_out{false};

	rtmp_target target;
	std::vector<std::string> secrets; /* registered with the log mask */
	ffmpeg_log_sink sink;
	tcp_watch watch;
	publish_state publish;

	AVIOContext *rtmp_io = nullptr;
	AVFormatContext *mux = nullptr;
	AVIOContext *mux_io = nullptr;
	packet_timeline timeline; /* 0 at the first packet of each connection */
	int video_stream = -1, audio_stream = -1;
};

} // namespace

/* ---- URL checks ------------------------------------------------------------ */

static bool iequals_prefix(const std::string &s, const char *prefix)
{
	size_t n = strlen(prefix);
	if (s.size() < n)
		return false;
	for (size_t i = 0; i < n; i++)
		if (tolower((unsigned char)s[i]) != prefix[i])
			return false;
	return true;
}

/* Splits the service's server and key; false for anything that is not an
 * rtmp:// or rtmps:// URL with a host. The whole key, query included, is
 * the published name. */
static bool parse_target(const char *server, const char *key, rtmp_target &t)
{
	std::string s = server ? server : "";
	while (!s.empty() && isspace((unsigned char)s.back()))
		s.pop_back();
	size_t skip;
	if (iequals_prefix(s, "rtmps://")) {
		t.scheme = "rtmps";
		t.port = 443;
		skip = 8;
	} else if (iequals_prefix(s, "rtmp://")) {
		t.scheme = "rtmp";
		t.port = 1935;
		skip = 7;
	} else {
		return false;
	}
	std::string rest = s.substr(skip);
	size_t slash = rest.find('/');
	std::string hostport = rest.substr(0, slash);
	std::string path = slash == std::string::npos ? "" : rest.substr(slash + 1);
	if (hostport.empty() || hostport.find_first_of(" @?#\\") != std::string::npos)
		return false;
	size_t colon = hostport.rfind(':');
	if (colon != std::string::npos && hostport.find(']') == std::string::npos) {
		std::string port = hostport.substr(colon + 1);
		if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos)
			return false;
		t.port = atoi(port.c_str());
		if (t.port <= 0 || t.port > 65535)
			return false;
		hostport = hostport.substr(0, colon);
		if (hostport.empty())
			return false;
	}
	t.host = hostport;
	while (!path.empty() && path.back() == '/')
		path.pop_back();

	std::string k = key ? key : "";
	if (!k.empty()) {
		t.app = path;
		t.playpath = k;
	} else {
		/* Everything in the server: the application is its first segment. */
		size_t sep = path.find('/');
		if (sep == std::string::npos)
			return false;
		t.app = path.substr(0, sep);
		t.playpath = path.substr(sep + 1);
	}
	return !t.app.empty() && !t.playpath.empty();
}

/* FFmpeg takes the user information as it stands: up to the last '@'
 * before the path, the user up to the first ':'. What would end it early
 * cannot be sent. */
static bool credentials_usable(const rtmp_target &t)
{
	auto clean = [](const std::string &v, const char *stops) {
		if (v.find_first_of(stops) != std::string::npos)
			return false;
		return std::none_of(v.begin(), v.end(), [](char c) { return (unsigned char)c < 0x20 || c == 0x7f; });
	};
	return clean(t.user, ":/?#\\") && clean(t.password, "/?#\\");
}

/* ---- FFmpeg I/O -------------------------------------------------------------- */

static int interrupt_cb(void *opaque)
{
	rtmp_stream *s = static_cast<rtmp_stream *>(opaque);
	if (s->abort)
		return 1;
	int64_t start = s->io_start_ns;
	if (start && (int64_t)os_gettime_ns() - start > s->io_limit_ns) {
		s->timed_out = true;
		return 1;
	}
	return 0;
}

namespace {
/* Marks a blocking FFmpeg call for the stall check and the log sink. */
struct io_scope {
	rtmp_stream *s;
	io_scope(rtmp_stream *st, int64_t limit) : s(st)
	{
		s->io_limit_ns = limit;
		s->io_start_ns = (int64_t)os_gettime_ns();
		ffmpeg_log_set_thread_sink(&s->sink);
	}
	~io_scope()
	{
		s->io_start_ns = 0;
		ffmpeg_log_set_thread_sink(nullptr);
	}
};
} // namespace

static int mux_write(void *opaque, uint8_t *buf, int size)
{
	rtmp_stream *s = static_cast<rtmp_stream *>(opaque);
	io_scope scope(s, kRwTimeoutNs);
	avio_write(s->rtmp_io, buf, size);
	avio_flush(s->rtmp_io);
	if (s->rtmp_io->error < 0)
		return s->rtmp_io->error;
	s->total_bytes += (uint64_t)size;
	return size;
}

static void close_connection(rtmp_stream *s, bool write_trailer)
{
	if (s->mux) {
		if (write_trailer && !s->abort) {
			av_write_trailer(s->mux);
			avio_flush(s->mux->pb);
		}
		avformat_free_context(s->mux);
		s->mux = nullptr;
	}
	if (s->mux_io) {
		av_freep(&s->mux_io->buffer);
		avio_context_free(&s->mux_io);
	}
	if (s->rtmp_io) {
		io_scope scope(s, 3LL * 1000000000LL);
		avio_closep(&s->rtmp_io);
	}
}

static bool add_stream(rtmp_stream *s, ziz_encoder_t *enc, bool video)
{
	AVStream *st = avformat_new_stream(s->mux, nullptr);
	if (!st)
		return false;
	output_fill_codecpar(st, enc, video);
	if (video) {
		uint32_t num = 0, den = 0;
		if (ziz_encoder_get_fps(enc, &num, &den) && num && den)
			st->avg_frame_rate = AVRational{(int)num, (int)den};
		s->video_stream = st->index;
	} else {
		s->audio_stream = st->index;
	}
	st->time_base = AVRational{1, 1000};
	return true;
}

static bool open_muxer(rtmp_stream *s)
{
	if (avformat_alloc_output_context2(&s->mux, nullptr, "flv", nullptr) < 0 || !s->mux)
		return false;
	const int buf_size = 64 * 1024;
	uint8_t *buf = (uint8_t *)av_malloc(buf_size);
	s->mux_io = avio_alloc_context(buf, buf_size, 1, s, nullptr, mux_write, nullptr);
	if (!s->mux_io) {
		av_free(buf);
		return false;
	}
	s->mux_io->seekable = 0;
	s->mux->pb = s->mux_io;
	s->mux->flags |= AVFMT_FLAG_CUSTOM_IO;

	s->video_stream = s->audio_stream = -1;
	s->timeline.reset();
	ziz_encoder_t *venc = ziz_output_get_video_encoder(s->output);
	ziz_encoder_t *aenc = ziz_output_get_audio_encoder(s->output, 0);
	if (venc && !add_stream(s, venc, true))
		return false;
	if (aenc && !add_stream(s, aenc, false))
		return false;

	AVDictionary *opts = nullptr;
	av_dict_set(&opts, "flvflags", "no_duration_filesize", 0);
	int ret = avformat_write_header(s->mux, &opts);
	av_dict_free(&opts);
	if (ret < 0)
		return false;
	avio_flush(s->mux->pb);
	return s->rtmp_io->error >= 0;
}

/* ---- The send thread ------------------------------------------------------- */

static void fail(rtmp_stream *s, int code, const std::string &message)
{
	/* `message` names at most scheme, host, port and application. */
	output_fail(s->output, "rtmp_output", code, message.c_str());
}

static bool write_packet(rtmp_stream *s, encoder_packet &p)
{
	bool video = p.type == ZIZ_ENCODER_VIDEO;
	int index = video ? s->video_stream : s->audio_stream;
	if (index < 0)
		return true;

	AVPacket *pkt = av_packet_alloc();
	if (!pkt)
		return false;
	pkt->data = p.data;
	pkt->size = (int)p.size;
	pkt->stream_index = index;
	s->timeline.map(p, index, AVRational{1, 1000}, &pkt->pts, &pkt->dts);
	if (p.keyframe)
		pkt->flags |= AV_PKT_FLAG_KEY;
	int ret = av_write_frame(s->mux, pkt);
	av_packet_free(&pkt);
	if (ret >= 0)
		avio_flush(s->mux->pb);
	return ret >= 0 && s->rtmp_io->error >= 0;
}

static int64_t encoder_kbps(ziz_encoder_t *enc)
{
	ziz_data_t *settings = ziz_encoder_get_settings(enc);
	int64_t kbps = settings ? ziz_data_get_int(settings, "bitrate") : 0;
	ziz_data_release(settings);
	return kbps > 0 ? kbps : 0;
}

/* About half a second of the stream (the kernel doubles it), so that a
 * stall fills our queue, where congestion is measured and video dropped. */
static int64_t send_buffer_size(rtmp_stream *s)
{
	int64_t kbps = encoder_kbps(ziz_output_get_video_encoder(s->output)) +
		       encoder_kbps(ziz_output_get_audio_encoder(s->output, 0));
	if (kbps <= 0)
		kbps = 2500;
	int64_t bytes = kbps * 1000 / 8 / 2;
	return std::max<int64_t>(32 * 1024, std::min<int64_t>(bytes, 4 * 1024 * 1024));
}

/* avio_open2 failed: a server that answered in RTMP and then refused
 * (connect, application or publish; with or without a status) is -3, one
 * that could not be reached or did not speak RTMP is -2. */
static void fail_open(rtmp_stream *s, int err)
{
	const rtmp_target &t = s->target;
	if (!s->sink.server_error.empty()) {
		fail(s, ZIZ_OUTPUT_INVALID_STREAM,
		     "The server refused the stream at " + t.display() + ": " + s->sink.server_error);
		return;
	}
	bool unreachable = s->sink.transport_failed || s->timed_out || err == AVERROR(ECONNREFUSED) ||
			   err == AVERROR(ETIMEDOUT) || err == AVERROR(EHOSTUNREACH) ||
			   err == AVERROR(ENETUNREACH) || err == AVERROR_EXIT;
	if (unreachable)
		fail(s, ZIZ_OUTPUT_CONNECT_FAILED, "Could not connect to " + t.display() + ": " + output_av_error_text(err));
	else
		fail(s, ZIZ_OUTPUT_INVALID_STREAM,
		     "The server at " + t.display() + " closed the connection without accepting the stream");
}

/* A write failed or the server closed: before the acceptance that is a
 * refused stream, after it a lost connection. */
static void fail_connection(rtmp_stream *s)
{
	const rtmp_target &t = s->target;
	if (s->publish.accepted) {
		fail(s, ZIZ_OUTPUT_DISCONNECTED, "The connection to " + t.display() + " was lost");
	} else if (!s->sink.server_error.empty()) {
		fail(s, ZIZ_OUTPUT_INVALID_STREAM,
		     "The server refused the stream at " + t.display() + ": " + s->sink.server_error);
	} else {
		fail(s, ZIZ_OUTPUT_INVALID_STREAM, "The server at " + t.display() + " did not accept the stream");
	}
}

/* After the header and each packet until the server accepted: accepted once
 * the first media went out and the socket shows it acknowledged with the
 * connection open (or, without a socket to read, once it went out). False
 * when the connection closed first. */
static bool note_written(rtmp_stream *s, const encoder_packet *p)
{
	publish_state &ps = s->publish;
	if (ps.accepted)
		return true;
	if (p && p->type == ZIZ_ENCODER_VIDEO)
		ps.wrote_video = true;
	else if (p)
		ps.wrote_audio = true;

	tcp_watch::state st;
	bool counted = s->watch.read(st);
	if (counted && !st.open)
		return false;
	bool media = (s->video_stream < 0 || ps.wrote_video) && (s->audio_stream < 0 || ps.wrote_audio);
	if (!media)
		return true;
	if (counted) {
		if (!ps.marked) {
			ps.marked = true;
			ps.mark = st.written;
		}
		if (st.acknowledged < ps.mark)
			return true;
	}
	ps.accepted = true;
	blog(LOG_INFO, "rtmp_output '%s': publishing to %s", ziz_output_get_name(s->output),
	     s->target.display().c_str());
	ziz_output_confirm_data_capture(s->output);
	return true;
}

static void send_main(rtmp_stream *s)
{
	const rtmp_target &t = s->target;
	int64_t connect_start = (int64_t)os_gettime_ns();

	AVDictionary *opts = nullptr;
	av_dict_set(&opts, "rtmp_app", t.app.c_str(), 0);
	av_dict_set(&opts, "rtmp_playpath", t.playpath.c_str(), 0);
	av_dict_set(&opts, "rtmp_live", "live", 0);
	av_dict_set_int(&opts, "rw_timeout", kRwTimeoutNs / 1000, 0);
	av_dict_set_int(&opts, "send_buffer_size", send_buffer_size(s), 0);

	AVIOInterruptCB icb{interrupt_cb, s};
	s->sink.clear();
	s->timed_out = false;
	s->publish = publish_state();
	s->watch.before_open();
	int ret;
	{
		io_scope scope(s, kConnectTimeoutNs);
		ret = avio_open2(&s->rtmp_io, t.connect_url().c_str(), AVIO_FLAG_WRITE, &icb, &opts);
	}
	av_dict_free(&opts);
	if (s->abort) {
		close_connection(s, false);
		ziz_output_end_data_capture(s->output);
		return;
	}
	if (ret < 0) {
		fail_open(s, ret);
		return;
	}
	s->connect_ms = (int)(((int64_t)os_gettime_ns() - connect_start) / 1000000);
	if (!s->watch.find_opened(t.port))
		blog(LOG_DEBUG, "rtmp_output '%s': the connection's socket is not known; media written counts as accepted",
		     ziz_output_get_name(s->output));

	/* The encoders run now; "start" waits for the server's acceptance. */
	if (!ziz_output_begin_data_capture_unconfirmed(s->output, 0)) {
		close_connection(s, false);
		if (s->abort) {
			ziz_output_end_data_capture(s->output);
			return;
		}
		fail(s, ZIZ_OUTPUT_ERROR, "The encoders could not be started");
		return;
	}
	if (!open_muxer(s) || !note_written(s, nullptr)) {
		close_connection(s, false);
		if (s->abort) {
			ziz_output_end_data_capture(s->output);
			return;
		}
		fail_connection(s);
		return;
	}

	for (;;) {
		encoder_packet p{};
		{
			std::unique_lock<std::mutex> lock(s->mutex);
			s->cv.wait(lock, [s] { return !s->queue.empty() || s->stopping || s->abort; });
			if (s->abort)
				break;
			if (s->queue.empty() && s->stopping)
				break;
			p = s->queue.front();
			s->queue.pop_front();
		}
		bool ok = write_packet(s, p) && note_written(s, &p);
		ziz_encoder_packet_release(&p);
		if (!ok) {
			if (s->abort)
				break;
			close_connection(s, false);
			fail_connection(s);
			return;
		}
	}
	close_connection(s, true);
	ziz_output_end_data_capture(s->output);
}

/* ---- The type ---------------------------------------------------------------- */

static const char *rtmp_name(void *)
{
	return "RTMP Stream";
}

static void rtmp_update(void *data, ziz_data_t *settings)
{
	rtmp_stream *s = static_cast<rtmp_stream *>(data);
	s->low_latency = ziz_data_get_bool(settings, "low_latency_mode_enabled");
	const char *bind_ip = ziz_data_get_string(settings, "bind_ip");
	if (bind_ip && *bind_ip && strcmp(bind_ip, "default") != 0)
		blog(LOG_WARNING, "rtmp_output: binding to a chosen address is not supported; using the default");
}

static void *rtmp_create(ziz_data_t *settings, ziz_output_t *output)
{
	rtmp_stream *s = new rtmp_stream();
	s->output = output;
	rtmp_update(s, settings);
	return s;
}

static void clear_queue(rtmp_stream *s)
{
	output_release_packets(s->queue);
}

static void forget_secrets(rtmp_stream *s)
{
	for (const std::string &secret : s->secrets)
		ffmpeg_log_remove_secret(secret);
	s->secrets.clear();
}

/* Masked in FFmpeg's lines while the output may connect. */
static void keep_secret(rtmp_stream *s, const std::string &secret)
{
	if (secret.size() < 3)
		return;
	s->secrets.push_back(secret);
	ffmpeg_log_add_secret(secret);
}

static void join_sender(rtmp_stream *s)
{
	if (s->send_thread.joinable())
		s->send_thread.join();
}

static void rtmp_destroy(void *data)
{
	rtmp_stream *s = static_cast<rtmp_stream *>(data);
	s->abort = true;
	s->cv.notify_all();
	join_sender(s);
	clear_queue(s);
	forget_secrets(s);
	delete s;
}

static bool rtmp_start(void *data)
{
	rtmp_stream *s = static_cast<rtmp_stream *>(data);
	join_sender(s);
	clear_queue(s);

	if (!output_can_start(s->output))
		return false;

	ziz_service_t *service = ziz_output_get_service(s->output);
	if (!service) {
		ziz_output_set_last_error(s->output, "No stream service is set.");
		return false;
	}

	if (!ziz_output_reconnecting(s->output)) {
		s->total_bytes = 0;
		s->dropped = 0;
		s->connect_ms = 0;
	}
	s->congestion = 0.0f;
	s->stopping = false;
	s->abort = false;
	s->drop_until_keyframe = false;

	const char *key = ziz_service_get_key(service);
	forget_secrets(s);
	if (key && *key) {
		std::string whole = key;
		keep_secret(s, whole);
		std::string base = whole.substr(0, whole.find('?'));
		if (base != whole)
			keep_secret(s, base);
	}

	rtmp_target t;
	if (!parse_target(ziz_service_get_url(service), key, t)) {
		/* Only the type of failure: the text may hold the key. */
		fail(s, ZIZ_OUTPUT_BAD_PATH,
		     "Invalid server URL: only rtmp:// and rtmps:// addresses with a host are accepted.");
		return true;
	}
	/* The service hands them out only with authentication switched on. */
	const char *user = ziz_service_get_username(service);
	const char *password = ziz_service_get_password(service);
	t.user = user ? user : "";
	t.password = password ? password : "";
	keep_secret(s, t.user);
	keep_secret(s, t.password);
	if (!credentials_usable(t)) {
		fail(s, ZIZ_OUTPUT_BAD_PATH,
		     "The user name or password holds a character that cannot be sent to the server.");
		return true;
	}
	s->target = t;
	s->send_thread = std::thread(send_main, s);
	return true;
}

static void rtmp_stop(void *data, uint64_t ts)
{
	rtmp_stream *s = static_cast<rtmp_stream *>(data);
	bool running = s->send_thread.joinable();
	{
		std::lock_guard<std::mutex> lock(s->mutex);
		s->stopping = true;
		if (ts == 0) {
			s->abort = true;
			clear_queue(s);
		}
	}
	s->cv.notify_all();
	if (!running)
		ziz_output_end_data_capture(s->output);
}

static int64_t queued_usec(const std::deque<encoder_packet> &q)
{
	if (q.size() < 2)
		return 0;
	return q.back().dts_usec - q.front().dts_usec;
}

static void rtmp_packet(void *data, struct encoder_packet *packet)
{
	rtmp_stream *s = static_cast<rtmp_stream *>(data);
	bool video = packet->type == ZIZ_ENCODER_VIDEO;
	int64_t threshold = s->low_latency ? kLowLatencyDropThresholdUsec : kDropThresholdUsec;

	std::unique_lock<std::mutex> lock(s->mutex);
	if (s->stopping && s->abort) {
		lock.unlock();
		ziz_encoder_packet_release(packet);
		return;
	}
	if (video && s->drop_until_keyframe) {
		if (!packet->keyframe) {
			s->dropped++;
			lock.unlock();
			ziz_encoder_packet_release(packet);
			return;
		}
		s->drop_until_keyframe = false;
	}
	s->queue.push_back(*packet);

	int64_t queued = queued_usec(s->queue);
	if (queued > threshold) {
		/* Congested: the video still waiting goes, up to the next keyframe. */
		std::deque<encoder_packet> kept;
		for (encoder_packet &p : s->queue) {
			if (p.type == ZIZ_ENCODER_VIDEO) {
				s->dropped++;
				ziz_encoder_packet_release(&p);
			} else {
				kept.push_back(p);
			}
		}
		s->queue.swap(kept);
		s->drop_until_keyframe = true;
	}
	float c = (float)queued / (float)threshold;
	s->congestion = c > 1.0f ? 1.0f : c;
	lock.unlock();
	s->cv.notify_all();
}

static void rtmp_defaults(ziz_data_t *settings)
{
	ziz_data_set_default_string(settings, "bind_ip", "default");
	ziz_data_set_default_bool(settings, "new_socket_loop_enabled", false);
	ziz_data_set_default_bool(settings, "low_latency_mode_enabled", false);
}

static ziz_properties_t *rtmp_properties(void *)
{
	ziz_properties_t *props = ziz_properties_create();
	ziz_property_t *p = ziz_properties_add_list(props, "bind_ip", "Bind to IP", ZIZ_COMBO_TYPE_LIST,
						    ZIZ_COMBO_FORMAT_STRING);
	/* Binding to a chosen address is not supported. */
	ziz_property_list_add_string(p, "Default", "default");
	ziz_properties_add_bool(props, "new_socket_loop_enabled", "Enable new networking code");
	ziz_properties_add_bool(props, "low_latency_mode_enabled", "Low latency mode");
	return props;
}

static uint64_t rtmp_total_bytes(void *data)
{
	return static_cast<rtmp_stream *>(data)->total_bytes;
}

static int rtmp_dropped(void *data)
{
	return static_cast<rtmp_stream *>(data)->dropped;
}

static float rtmp_congestion(void *data)
{
	rtmp_stream *s = static_cast<rtmp_stream *>(data);
	std::lock_guard<std::mutex> lock(s->mutex);
	/* Re-read: the queue drains between packets. */
	int64_t threshold = s->low_latency ? kLowLatencyDropThresholdUsec : kDropThresholdUsec;
	float c = (float)queued_usec(s->queue) / (float)threshold;
	return c > 1.0f ? 1.0f : c;
}

static int rtmp_connect_time(void *data)
{
	return static_cast<rtmp_stream *>(data)->connect_ms;
}

void outputs_register_rtmp()
{
	ffmpeg_log_install();
	ziz_output_info info = output_encoded_av_info("rtmp_output", ZIZ_OUTPUT_SERVICE);
	info.get_name = rtmp_name;
	info.create = rtmp_create;
	info.destroy = rtmp_destroy;
	info.start = rtmp_start;
	info.stop = rtmp_stop;
	info.encoded_packet = rtmp_packet;
	info.update = rtmp_update;
	info.get_defaults = rtmp_defaults;
	info.get_properties = rtmp_properties;
	info.get_total_bytes = rtmp_total_bytes;
	info.get_dropped_frames = rtmp_dropped;
	info.get_congestion = rtmp_congestion;
	info.get_connect_time_ms = rtmp_connect_time;
	ziz_register_output(&info);
}
