/* Engine audio: reset, the mixing tick, per-source controls, monitoring
 * and the producer interface. */
#include "ziz-audio-internal.hpp"
#include "ziz-source-internal.hpp"
#include "ziz-hotkey-internal.h"
#include "../util/platform.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

namespace {

constexpr int64_t kJitterNs = 70000000;      /* blocks this close are joined */
constexpr int64_t kMaxGapNs = 1000000000;    /* bigger gaps re-place the audio */
constexpr uint64_t kMaxRingNs = 25000000000ULL; /* 20 s sync offset and room */
// Upper limit for lateness that may raise the output's buffering. A source whose audio ends
// further in the past than this is not waited for, so far-off timestamps cannot push the buffering
// up for the whole output.
constexpr uint64_t kMaxLagNs = 1500000000ULL;

/* What the audio thread of one output knows about it. */
struct mix_context {
	uint32_t rate;
	uint32_t channels;
	enum speaker_layout speakers;
	// Equals the generation of audio_core when this output was set up. take_window compares it
	// with the source's own copy, so samples converted for another output's rate or layout are not
	// mixed.
	uint64_t generation;
};

// One open monitor stream together with the backend functions that serve it. The functions are
// copied in at open time, so a stream is written and destroyed by the backend that created it.
struct monitor_handle {
	void *stream;
	void (*write)(void *stream, const float *const *planes, uint32_t frames);
	void (*destroy)(void *stream);
};

// State shared by the GUI, producer and audio threads, with one mutex per group of fields. Where
// locks nest, reset_mutex is taken before monitoring_mutex, and monitoring_mutex before info_mutex
// or a source's monitor_mutex; keep that order when adding code.
struct audio_core {
	/* Reset and shut-down (GUI thread). */
	std::mutex reset_mutex;
	/* The current output as producers see it. */
	std::mutex info_mutex;
	struct ziz_audio_info info = {};
	bool have_info = false;
	// Raised by each reset and by shut-down. It starts at 1 while a new source state starts at 0,
	// so the first block a source delivers finds a mismatch and sets up its ring.
	uint64_t generation = 1;
	// Owned here and also handed to the audio thread as its callback parameter. Producers copy it
	// under info_mutex; it may be freed only under that mutex and after the output has been
	// closed.
	mix_context *ctx = nullptr;
	std::atomic<audio_t *> audio{nullptr};

	/* Every source with audio state, raw; the audio thread takes
	 * references for a tick. */
	std::mutex sources_mutex;
	std::vector<ziz_source *> sources;

	/* Monitoring device and backend; held while streams are re-opened. */
	std::mutex monitoring_mutex;
	std::string monitor_name = "Default";
	std::string monitor_id = "default";
	bool have_backend = false;
	struct ziz_audio_monitoring_backend backend = {};

	/* Audio thread scratch. */
	std::vector<float> pre[MAX_AUDIO_CHANNELS], post[MAX_AUDIO_CHANNELS];
	// Holds the references taken for the running tick; mix_tick empties it again before it
	// returns.
	std::vector<ziz_source *> tick_sources;

	std::mutex attach_mutex;
};

audio_core g;

// Declarations of the signals raised below. The names and parameters must match what raise_signal
// and its setters put into the calldata.
const char *audio_signals[] = {
	"void volume(ptr source, float volume)",
	"void mute(ptr source, bool muted)",
	"void audio_sync(ptr source, int offset)",
	"void update_flags(ptr source, int flags)",
	"void audio_mixers(ptr source, int mixers)",
	NULL,
};

} // namespace

/* ---- ring ---- */

void audio_ring::reset(uint32_t new_channels)
{
	channels = new_channels;
	head = size = 0;
	// With cap at 0 the next push allocates afresh, which it must, because the vectors are emptied
	// below.
	cap = 0;
	for (auto &c : ch) {
		c.clear();
		c.shrink_to_fit();
	}
}

void audio_ring::push(const float *const *planes, size_t frames)
{
	if (!frames || !channels)
		return;
	// Grows to at least double, so repeated small pushes do not copy every time. With cap 4096,
	// size 4000 and 200 new frames, the new capacity is 8192.
	if (size + frames > cap) {
		size_t ncap = std::max<size_t>(cap * 2, size + frames);
		ncap = std::max<size_t>(ncap, 4096);
		for (uint32_t c = 0; c < channels; c++) {
			std::vector<float> n(ncap);
			// Unrolls the old contents so the oldest frame lands at index 0, which is why head
			// becomes 0 below. On the first push size is 0, so the modulo by a zero cap is not
			// reached.
			for (size_t i = 0; i < size; i++)
				n[i] = ch[c][(head + i) % cap];
			ch[c].swap(n);
		}
		head = 0;
		cap = ncap;
	}
	for (uint32_t c = 0; c < channels; c++) {
		float *dst = ch[c].data();
		size_t pos = (head + size) % cap;
		// Frames that fit before the end of the buffer; the rest wrap to its start. With cap 4096,
		// head 4000, size 50 and 100 new frames, pos is 4050, 46 frames go there and 54 go to
		// index 0.
		size_t first = std::min(frames, cap - pos);
		if (planes) {
			memcpy(dst + pos, planes[c], first * sizeof(float));
			memcpy(dst, planes[c] + first, (frames - first) * sizeof(float));
		} else {
			memset(dst + pos, 0, first * sizeof(float));
			memset(dst, 0, (frames - first) * sizeof(float));
		}
	}
	size += frames;
}

void audio_ring::pop(size_t frames)
{
	frames = std::min(frames, size);
	// A ring that has not been pushed to since its reset has cap 0, and the modulo would divide by
	// zero.
	if (cap)
		head = (head + frames) % cap;
	size -= frames;
}

void audio_ring::read(float *const *dst, size_t dst_offset, size_t frames) const
{
	// Copies at most what is stored and leaves the rest of dst untouched, so the caller must have
	// filled it with silence. Nothing is consumed; take_window calls pop afterwards.
	frames = std::min(frames, size);
	for (uint32_t c = 0; c < channels; c++) {
		const float *src = ch[c].data();
		size_t first = std::min(frames, cap - head);
		memcpy(dst[c] + dst_offset, src + head, first * sizeof(float));
		memcpy(dst[c] + dst_offset + first, src, (frames - first) * sizeof(float));
	}
}

/* ---- helpers ---- */

std::mutex &ziz_audio_attach_mutex()
{
	return g.attach_mutex;
}

ziz_source_audio_state *ziz_source_audio(const ziz_source_t *source)
{
	return source ? source->audio : nullptr;
}

float ziz_mul_to_db(float mul)
{
	// A multiplier of 0.5 gives about -6.02 dB. Zero and negative values give minus infinity,
	// which ziz_db_to_mul turns back into 0.
	return mul > 0.0f ? 20.0f * log10f(mul) : -INFINITY;
}

float ziz_db_to_mul(float db)
{
	return std::isinf(db) && db < 0 ? 0.0f : powf(10.0f, db / 20.0f);
}

// Builds the calldata, lets `set` add the one value specific to the signal, and raises it on the
// calling thread. `value` points at a local of the caller and must not be kept beyond the call.
static void raise_signal(ziz_source *source, const char *name, void (*set)(calldata_t *, void *), void *value)
{
	calldata_t cd;
	calldata_init(&cd);
	calldata_set_ptr(&cd, "source", source);
	set(&cd, value);
	signal_handler_signal(source->signals, name, &cd);
	calldata_free(&cd);
}

/* ---- monitoring ---- */

static bool monitored(const ziz_source_audio_state *st)
{
	return st->monitoring_type.load() != ZIZ_MONITORING_TYPE_NONE;
}

/* monitoring_mutex held. */
static void monitor_close(ziz_source_audio_state *st)
{
	monitor_handle *m;
	{
		// The audio thread writes to the stream under monitor_mutex. Once the pointer has been
		// taken out under that lock no write can be running or start, so the stream can be
		// destroyed without blocking the audio thread meanwhile.
		std::lock_guard<std::mutex> lock(st->monitor_mutex);
		m = (monitor_handle *)st->monitor;
		st->monitor = nullptr;
	}
	if (m) {
		m->destroy(m->stream);
		bfree(m);
	}
}

/* monitoring_mutex held. */
static void monitor_open(ziz_source_audio_state *st)
{
	// Does nothing without a backend, an audio format or a monitoring type that needs a stream.
	// The caller must have closed an earlier stream first, because the pointer is overwritten
	// below.
	if (!g.have_backend || !monitored(st))
		return;
	struct ziz_audio_info info;
	if (!ziz_get_audio_info(&info))
		return;
	void *stream = g.backend.create(g.monitor_id.c_str(), info.samples_per_sec, info.speakers);
	if (!stream)
		return;
	monitor_handle *m = (monitor_handle *)bmalloc(sizeof(monitor_handle));
	m->stream = stream;
	m->write = g.backend.write;
	m->destroy = g.backend.destroy;
	// The handle is complete before it is published, so the audio thread sees either no monitor or
	// a usable one.
	std::lock_guard<std::mutex> lock(st->monitor_mutex);
	st->monitor = m;
}

/* References to every audio source (release each). */
static std::vector<ziz_source *> audio_sources_snapshot()
{
	// The list holds raw pointers, and destruction removes a source under the same mutex, so each
	// entry is still valid here. Sources that no longer give out a reference are left out.
	std::vector<ziz_source *> out;
	std::lock_guard<std::mutex> lock(g.sources_mutex);
	for (ziz_source *s : g.sources)
		if (ziz_source_try_addref(s))
			out.push_back(s);
	return out;
}

static void release_all(std::vector<ziz_source *> &list)
{
	for (ziz_source *s : list)
		ziz_source_release(s);
	list.clear();
}

static void reopen_all_monitors()
{
	// Taken before monitoring_mutex; the references keep each source's audio state alive while its
	// stream is replaced.
	std::vector<ziz_source *> list = audio_sources_snapshot();
	{
		std::lock_guard<std::mutex> lock(g.monitoring_mutex);
		for (ziz_source *s : list) {
			monitor_close(s->audio);
			monitor_open(s->audio);
		}
	}
	/* Released outside the lock: a last reference destroys the source,
	 * which closes its own monitor. */
	release_all(list);
}

// Stores the device and moves all open streams to it. A null id is refused; an empty one selects
// "default".
bool ziz_set_audio_monitoring_device(const char *name, const char *id)
{
	if (!id)
		return false;
	{
		std::lock_guard<std::mutex> lock(g.monitoring_mutex);
		g.monitor_name = name ? name : "";
		g.monitor_id = *id ? id : "default";
	}
	// Called after the lock above has ended, because it takes the same non-recursive mutex itself.
	reopen_all_monitors();
	return true;
}

// The returned pointers refer to the strings held here, so they are good only until the device is
// next changed or the audio core is freed. Copy them to keep them longer.
void ziz_get_audio_monitoring_device(const char **name, const char **id)
{
	std::lock_guard<std::mutex> lock(g.monitoring_mutex);
	if (name)
		*name = g.monitor_name.c_str();
	if (id)
		*id = g.monitor_id.c_str();
}

void ziz_enum_audio_monitoring_devices(ziz_enum_audio_device_cb cb, void *data)
{
	if (!cb)
		return;
	// The function pointer is fetched under the lock but called outside it, so the callback may
	// itself call functions here that take monitoring_mutex.
	void (*enum_devices)(ziz_enum_audio_device_cb, void *) = nullptr;
	{
		std::lock_guard<std::mutex> lock(g.monitoring_mutex);
		if (g.have_backend)
			enum_devices = g.backend.enum_devices;
	}
	if (enum_devices)
		enum_devices(cb, data);
}

// Replaces the backend, or removes it when given null or one that lacks create, destroy or write.
// enum_devices may be missing.
void ziz_register_audio_monitoring_backend(const struct ziz_audio_monitoring_backend *backend)
{
	std::vector<ziz_source *> list = audio_sources_snapshot();
	{
		std::lock_guard<std::mutex> lock(g.monitoring_mutex);
		// Old streams are closed and new ones opened under a single hold of the lock, so no stream
		// can be opened in between with the outgoing backend.
		for (ziz_source *s : list)
			monitor_close(s->audio);
		g.have_backend = backend && backend->create && backend->destroy && backend->write;
		g.backend = g.have_backend ? *backend : ziz_audio_monitoring_backend{};
		for (ziz_source *s : list)
			monitor_open(s->audio);
	}
	release_all(list);
}

/* ---- the mixing tick (audio thread) ---- */

static void apply_mono(float *const *p, uint32_t channels, uint32_t frames)
{
	if (channels < 2)
		return;
	// Averages rather than sums, so the result cannot exceed the loudest input: stereo samples 0.8
	// and 0.2 both become 0.5.
	const float scale = 1.0f / (float)channels;
	for (uint32_t i = 0; i < frames; i++) {
		float sum = 0.0f;
		for (uint32_t c = 0; c < channels; c++)
			sum += p[c][i];
		sum *= scale;
		for (uint32_t c = 0; c < channels; c++)
			p[c][i] = sum;
	}
}

static void apply_balance(float *const *p, uint32_t frames, float balance)
{
	// Only ever lowers one side. Balance 0.5 gives 1 and 1, 0.25 gives left 1 and right 0.5, and
	// 1.0 silences the left. The caller makes sure there are exactly two channels.
	float left = std::min(1.0f, 2.0f * (1.0f - balance));
	float right = std::min(1.0f, 2.0f * balance);
	for (uint32_t i = 0; i < frames; i++) {
		p[0][i] *= left;
		p[1][i] *= right;
	}
}

/* Takes the source's audio of [t0, t0 + frames) out of its ring into
 * `pre`. True when any of it was there. */
static bool take_window(ziz_source_audio_state *st, const mix_context *ctx, uint64_t t0, float *const *pre)
{
	std::lock_guard<std::mutex> lock(st->buf_mutex);
	if (st->generation != ctx->generation || !st->ring_placed || !st->ring.size)
		return false;

	audio_ring &r = st->ring;
	if (st->ring_ts < t0) {
		/* Arrived after its window was mixed: too late to be heard. */
		size_t late = (size_t)ns_to_audio_frames(ctx->rate, t0 - st->ring_ts);
		// If the ring front is 10 ms before t0 at 48 kHz, 480 frames are late. At most what the
		// ring holds is dropped, and ring_ts moves on by the same amount so the remaining frames
		// keep their time.
		size_t drop = std::min(late, r.size);
		r.pop(drop);
		st->ring_ts += audio_frames_to_ns(ctx->rate, drop);
		if (!r.size)
			return false;
		// Converting to whole frames can leave the front a fraction of a frame early. It is pulled
		// up to t0, because the unsigned subtraction below would otherwise wrap to a huge offset.
		if (st->ring_ts < t0)
			st->ring_ts = t0;
	}
	// Audio that starts inside the window goes in at its own place: 5 ms after t0 at 48 kHz is
	// offset 240, and the frames before it stay silent. Audio starting after the window is left
	// for a later tick.
	size_t offset = (size_t)ns_to_audio_frames(ctx->rate, st->ring_ts - t0);
	if (offset >= AUDIO_OUTPUT_FRAMES)
		return false;
	size_t n = std::min<size_t>(AUDIO_OUTPUT_FRAMES - offset, r.size);
	r.read(pre, offset, n);
	r.pop(n);
	// Recomputed from t0 rather than added to, so rounding errors do not build up from tick to
	// tick.
	st->ring_ts = t0 + audio_frames_to_ns(ctx->rate, offset + n);
	return true;
}

// Runs one source through one tick: ring, mono, balance, then volume into `post`, followed by
// meters, monitor and mixes. `pre` and `post` are scratch shared by all sources, so sources must
// be processed one after another.
static void process_source(ziz_source *s, const mix_context *ctx, uint64_t t0,
			   float *mixes[MAX_AUDIO_MIXES][MAX_AUDIO_CHANNELS])
{
	ziz_source_audio_state *st = s->audio;
	const uint32_t ch = ctx->channels;
	const uint32_t n = AUDIO_OUTPUT_FRAMES;
	float *pre[MAX_AUDIO_CHANNELS] = {}, *post[MAX_AUDIO_CHANNELS] = {};
	for (uint32_t c = 0; c < ch; c++) {
		pre[c] = g.pre[c].data();
		post[c] = g.post[c].data();
		// take_window writes only the part of the window for which it has audio, so the buffer
		// must start as silence.
		memset(pre[c], 0, n * sizeof(float));
	}

	bool had_audio = take_window(st, ctx, t0, pre);
	if (had_audio) {
		if (st->flags.load() & ZIZ_SOURCE_FLAG_FORCE_MONO)
			apply_mono(pre, ch, n);
		float balance = st->balance.load();
		if (ch == 2 && balance != 0.5f)
			apply_balance(pre, n, balance);
		// Muting acts as volume 0 on `post` only; meters still get the unmuted signal in `pre`.
		float vol = st->muted.load() ? 0.0f : st->volume.load();
		for (uint32_t c = 0; c < ch; c++)
			for (uint32_t i = 0; i < n; i++)
				post[c][i] = pre[c][i] * vol;
	} else {
		for (uint32_t c = 0; c < ch; c++)
			memset(post[c], 0, n * sizeof(float));
	}

	{
		// Meters are fed before the early return below, so they also get ticks without audio,
		// marked by had_audio. Holding the mutex keeps a meter from being detached while it is in
		// use.
		std::lock_guard<std::recursive_mutex> lock(st->meters_mutex);
		if (!st->meters.empty()) {
			int src_ch = (int)get_audio_channels((enum speaker_layout)st->speakers.load());
			// The number of channels to show is that of the source's last delivered layout,
			// limited to what the output mixes.
			int nr = std::min(src_ch, (int)ch);
			for (ziz_volmeter *vm : st->meters)
				ziz_volmeter_process(vm, pre, post, n, ch, ctx->rate, had_audio, nr);
		}
	}

	if (!had_audio)
		return;

	int type = st->monitoring_type.load();
	if (type != ZIZ_MONITORING_TYPE_NONE) {
		std::lock_guard<std::mutex> lock(st->monitor_mutex);
		monitor_handle *m = (monitor_handle *)st->monitor;
		// The stream can be missing although monitoring is on, for example when the backend could
		// not open the device. Monitoring comes before the active check, so an inactive source can
		// still be heard on the monitor.
		if (m)
			m->write(m->stream, post, n);
	}

	if (type == ZIZ_MONITORING_TYPE_MONITOR_ONLY || !ziz_source_active(s))
		return;
	uint32_t mask = st->mixers.load();
	for (size_t m = 0; m < MAX_AUDIO_MIXES; m++) {
		// Bit m of the mask sends the source to mix m. Sources are added on top of what the mix
		// already contains.
		if (!(mask & (1u << m)))
			continue;
		for (uint32_t c = 0; c < ch; c++) {
			float *dst = mixes[m][c];
			const float *src = post[c];
			for (uint32_t i = 0; i < n; i++)
				dst[i] += src[i];
		}
	}
}

// The output's callback, run on the audio thread once per tick. It holds a reference to each
// source for the whole tick and collects how late their audio arrives.
static void mix_tick(void *param, uint64_t t0, uint64_t t1, float *mixes[MAX_AUDIO_MIXES][MAX_AUDIO_CHANNELS])
{
	(void)t1;
	const mix_context *ctx = (const mix_context *)param;
	for (uint32_t c = 0; c < ctx->channels; c++) {
		g.pre[c].resize(AUDIO_OUTPUT_FRAMES);
		g.post[c].resize(AUDIO_OUTPUT_FRAMES);
	}

	g.tick_sources = audio_sources_snapshot();
	uint64_t need = 0;
	for (ziz_source *s : g.tick_sources) {
		// Reading and clearing in one step means that a lag reported by a producer at the same
		// moment is counted either now or in the next tick, but not lost.
		need = std::max(need, s->audio->needed_lag.exchange(0));
		process_source(s, ctx, t0, mixes);
	}
	if (need) {
		/* Whole ticks, one more than the lateness: raised rarely, in steps. */
		audio_t *audio = g.audio.load();
		uint64_t tick = audio_frames_to_ns(ctx->rate, AUDIO_OUTPUT_FRAMES);
		// With 20 ms ticks and a need of 50 ms, anything below 70 ms of buffering is raised to (2
		// + 2) * 20 = 80 ms. A later need of up to 60 ms then changes nothing.
		if (audio && need + tick > audio_output_get_buffering(audio))
			audio_output_raise_buffering(audio, (need / tick + 2) * tick);
	}
	/* A last reference dropped here destroys the source on this thread. */
	release_all(g.tick_sources);
}

/* ---- reset ---- */

bool ziz_reset_audio(const struct ziz_audio_info *oai)
{
	// Starts or replaces the audio output. It refuses invalid formats, an engine that is not
	// started and an output in use, and leaves the current output untouched in those cases.
	if (!oai || oai->samples_per_sec < 8000 || oai->samples_per_sec > 192000 ||
	    !get_audio_channels(oai->speakers)) {
		blog(LOG_ERROR, "ziz_reset_audio: invalid audio settings");
		return false;
	}
	if (!ziz_initialized()) {
		blog(LOG_ERROR, "ziz_reset_audio: the engine is not started");
		return false;
	}

	std::lock_guard<std::mutex> reset_lock(g.reset_mutex);
	audio_t *old = g.audio.load();
	if (old && audio_output_active(old)) {
		blog(LOG_WARNING, "ziz_reset_audio: the audio is in use");
		return false;
	}

	/* Stop the old thread before producers see the new format. */
	g.audio = nullptr;
	// The old thread uses the old context and the scratch buffers, so it has to end before the
	// context is freed below.
	audio_output_close(old);

	mix_context *ctx = (mix_context *)bmalloc(sizeof(mix_context));
	{
		std::lock_guard<std::mutex> lock(g.info_mutex);
		bfree(g.ctx);
		g.info = *oai;
		g.have_info = true;
		// Makes each source's ring and resampler stale; ziz_source_output_audio rebuilds them on
		// the source's next block.
		g.generation++;
		ctx->rate = oai->samples_per_sec;
		ctx->speakers = oai->speakers;
		ctx->channels = get_audio_channels(oai->speakers);
		ctx->generation = g.generation;
		g.ctx = ctx;
	}

	struct audio_output_info info = {};
	info.name = "ziz-audio";
	info.samples_per_sec = oai->samples_per_sec;
	info.speakers = oai->speakers;
	info.input_callback = mix_tick;
	info.input_param = ctx;
	g.audio = audio_output_open(&info);

	blog(LOG_INFO, "audio reset: %u Hz, %u channels", oai->samples_per_sec, ctx->channels);
	// Streams are created for a fixed rate and layout, so they have to be opened again with the
	// new ones. This must come after g.info is set, because monitor_open reads it.
	reopen_all_monitors();
	return g.audio.load() != nullptr;
}

bool ziz_get_audio_info(struct ziz_audio_info *oai)
{
	std::lock_guard<std::mutex> lock(g.info_mutex);
	if (!oai || !g.have_info)
		return false;
	*oai = g.info;
	return true;
}

audio_t *ziz_get_audio(void)
{
	return g.audio.load();
}

// Takes things down in order of use: the audio thread first, then the context, the monitors, and
// last the scratch buffers that only that thread used.
void ziz_audio_core_free()
{
	std::lock_guard<std::mutex> reset_lock(g.reset_mutex);
	audio_t *old = g.audio.load();
	g.audio = nullptr;
	audio_output_close(old);
	{
		std::lock_guard<std::mutex> lock(g.info_mutex);
		bfree(g.ctx);
		// From here on ziz_source_output_audio returns before touching a ring, so producers that
		// are still running do no harm to the state being dropped.
		g.ctx = nullptr;
		g.have_info = false;
		g.generation++;
	}
	std::vector<ziz_source *> list = audio_sources_snapshot();
	{
		std::lock_guard<std::mutex> lock(g.monitoring_mutex);
		for (ziz_source *s : list)
			monitor_close(s->audio);
		g.have_backend = false;
		g.backend = {};
		g.monitor_name = "Default";
		g.monitor_id = "default";
	}
	release_all(list);
	for (auto &v : g.pre)
		std::vector<float>().swap(v);
	for (auto &v : g.post)
		std::vector<float>().swap(v);
}

/* ---- producers ---- */

/* buf_mutex held. Puts converted audio at its time in the ring. */
static void place_audio(ziz_source_audio_state *st, const float *const *planes, uint32_t frames, uint64_t ts,
			uint32_t rate)
{
	audio_ring &r = st->ring;
	if (!st->ring_placed) {
		st->ring_placed = true;
		st->ring_ts = ts;
	} else {
		// Where the next frame would go if the audio ran on without a break. With ring_ts at 1000
		// ms and 100 ms stored, that is 1100 ms. A block stamped 1150 is simply appended, one
		// stamped 1300 gets 200 ms of silence before it, and one stamped 1000 empties the ring and
		// starts over at 1000.
		uint64_t expected = st->ring_ts + audio_frames_to_ns(rate, r.size);
		int64_t diff = (int64_t)(ts - expected);
		if (std::llabs(diff) <= kJitterNs) {
			/* Back to back: join seamlessly. */
		} else if (!r.size) {
			// Nothing is stored that the new block has to line up with, so moving the front is
			// enough and no silence is needed.
			st->ring_ts = ts;
		} else if (diff > 0 && diff < kMaxGapNs) {
			r.push(nullptr, (size_t)ns_to_audio_frames(rate, (uint64_t)diff));
		} else {
			r.reset(r.channels);
			st->ring_ts = ts;
		}
		if (std::llabs(diff) > kJitterNs)
			blog(LOG_DEBUG, "audio of a source re-placed by %lld ms", (long long)(diff / 1000000));
	}
	r.push(planes, frames);

	// Bounds memory when audio comes in faster than it is taken out. The oldest frames go first
	// and ring_ts follows; at 48 kHz the limit is 1,200,000 frames.
	size_t max_frames = (size_t)ns_to_audio_frames(rate, kMaxRingNs);
	if (r.size > max_frames) {
		size_t drop = r.size - max_frames;
		r.pop(drop);
		st->ring_ts += audio_frames_to_ns(rate, drop);
	}
}

// Entry point for producers: converts a block to the output's format, stamps it with sync offset
// and resampler delay, and places it in the source's ring for the audio thread. Blocks that are
// empty, have an invalid format or arrive without an output are dropped.
void ziz_source_output_audio(ziz_source_t *source, const struct ziz_source_audio *in)
{
	ziz_source_audio_state *st = ziz_source_audio(source);
	if (!st || !in || !in->frames)
		return;
	if (!get_audio_channels(in->speakers) || !get_audio_bytes_per_channel(in->format) || !in->samples_per_sec)
		return;
	st->speakers = in->speakers;

	mix_context out;
	{
		std::lock_guard<std::mutex> lock(g.info_mutex);
		if (!g.ctx)
			return;
		// Copied by value, because a reset may free the context as soon as info_mutex is released.
		out = *g.ctx;
	}

	std::lock_guard<std::mutex> lock(st->buf_mutex);
	if (st->generation != out.generation) {
		audio_resampler_destroy(st->resampler);
		st->resampler = nullptr;
		st->ring.reset(out.channels);
		st->ring_placed = false;
		st->generation = out.generation;
	}
	const audio_convert_info src = {in->samples_per_sec, in->format, in->speakers};
	// A change in the source's own format replaces only the resampler. The ring holds converted
	// audio in the output format and can stay.
	if (!st->resampler || memcmp(&src, &st->resampler_src, sizeof(src)) != 0) {
		audio_resampler_destroy(st->resampler);
		const audio_convert_info dst = {out.rate, AUDIO_FORMAT_FLOAT_PLANAR, out.speakers};
		st->resampler = audio_resampler_create(&dst, &src);
		st->resampler_src = src;
		if (!st->resampler)
			return;
	}

	uint8_t *planes[MAX_AV_PLANES] = {};
	uint32_t frames = 0;
	uint64_t delay = 0;
	if (!audio_resampler_resample(st->resampler, planes, &frames, &delay, in->data, in->frames) || !frames)
		return;

	// The resampler holds back some input, so what comes out now began `delay` earlier. A block
	// stamped 5 s with a 200 ms offset and 1 ms delay is placed at 5.199 s.
	int64_t ts = (int64_t)in->timestamp + st->sync_offset.load() - (int64_t)delay;
	// A negative offset can move early audio before zero; cast to unsigned, that would become a
	// time in the far future.
	if (ts < 0)
		ts = 0;
	place_audio(st, (const float *const *)planes, frames, (uint64_t)ts, out.rate);

	uint64_t end = st->ring_ts + audio_frames_to_ns(out.rate, st->ring.size);
	uint64_t now = os_gettime_ns();
	// If even the newest frame lies in the past on arrival, its window may already have been
	// mixed. The distance is reported so mix_tick can raise the buffering.
	if (now > end && now - end < kMaxLagNs) {
		uint64_t lag = now - end, cur = st->needed_lag.load();
		// Atomic maximum: a failed exchange reloads `cur`, and the loop ends once the stored lag
		// is at least as large. A plain store could overwrite the audio thread's reset with an
		// outdated comparison.
		while (lag > cur && !st->needed_lag.compare_exchange_weak(cur, lag)) {
		}
	}
}

/* ---- controls ---- */

static void set_float(calldata_t *cd, const char *name, float v)
{
	calldata_set_float(cd, name, v);
}

void ziz_source_set_volume(ziz_source_t *source, float volume)
{
	ziz_source_audio_state *st = ziz_source_audio(source);
	if (!st)
		return;
	// Written as a negation so that NaN is caught along with negative values. There is no upper
	// limit, so values above 1 amplify.
	if (!(volume >= 0.0f))
		volume = 0.0f;
	st->volume = volume;
	raise_signal(source, "volume", [](calldata_t *cd, void *v) { set_float(cd, "volume", *(float *)v); }, &volume);
	std::lock_guard<std::recursive_mutex> lock(st->faders_mutex);
	// Uses an index and rereads the size on each pass, because the recursive mutex lets a called
	// fader change the list on this same thread, which would invalidate iterators.
	for (size_t i = 0; i < st->faders.size(); i++)
		ziz_fader_source_volume_changed(st->faders[i], volume);
}

float ziz_source_get_volume(const ziz_source_t *source)
{
	ziz_source_audio_state *st = ziz_source_audio(source);
	return st ? st->volume.load() : 0.0f;
}

void ziz_source_set_muted(ziz_source_t *source, bool muted)
{
	ziz_source_audio_state *st = ziz_source_audio(source);
	if (!st)
		return;
	st->muted = muted;
	raise_signal(source, "mute", [](calldata_t *cd, void *v) { calldata_set_bool(cd, "muted", *(bool *)v); },
		     &muted);
}

bool ziz_source_muted(const ziz_source_t *source)
{
	ziz_source_audio_state *st = ziz_source_audio(source);
	return st && st->muted.load();
}

void ziz_source_set_balance_value(ziz_source_t *source, float balance)
{
	ziz_source_audio_state *st = ziz_source_audio(source);
	if (!st)
		return;
	// NaN and negative values become 0, and values above 1 become 1. Unlike the other controls, no
	// signal is raised.
	if (!(balance >= 0.0f))
		balance = 0.0f;
	st->balance = std::min(balance, 1.0f);
}

float ziz_source_get_balance_value(const ziz_source_t *source)
{
	ziz_source_audio_state *st = ziz_source_audio(source);
	return st ? st->balance.load() : 0.5f;
}

void ziz_source_set_sync_offset(ziz_source_t *source, int64_t offset)
{
	ziz_source_audio_state *st = ziz_source_audio(source);
	if (!st)
		return;
	// Read when a block is delivered, so audio already in the ring keeps its time.
	st->sync_offset = offset;
	raise_signal(source, "audio_sync",
		     [](calldata_t *cd, void *v) { calldata_set_int(cd, "offset", *(int64_t *)v); }, &offset);
}

int64_t ziz_source_get_sync_offset(const ziz_source_t *source)
{
	ziz_source_audio_state *st = ziz_source_audio(source);
	return st ? st->sync_offset.load() : 0;
}

void ziz_source_set_audio_mixers(ziz_source_t *source, uint32_t mixers)
{
	ziz_source_audio_state *st = ziz_source_audio(source);
	if (!st)
		return;
	// Drops bits that do not name an existing mix, so the stored, signalled and saved masks agree.
	mixers &= (1u << MAX_AUDIO_MIXES) - 1;
	st->mixers = mixers;
	raise_signal(source, "audio_mixers",
		     [](calldata_t *cd, void *v) { calldata_set_int(cd, "mixers", *(uint32_t *)v); }, &mixers);
}

uint32_t ziz_source_get_audio_mixers(const ziz_source_t *source)
{
	ziz_source_audio_state *st = ziz_source_audio(source);
	return st ? st->mixers.load() : 0;
}

void ziz_source_set_monitoring_type(ziz_source_t *source, enum ziz_monitoring_type type)
{
	ziz_source_audio_state *st = ziz_source_audio(source);
	if (!st || type < ZIZ_MONITORING_TYPE_NONE || type > ZIZ_MONITORING_TYPE_MONITOR_AND_OUTPUT)
		return;
	std::lock_guard<std::mutex> lock(g.monitoring_mutex);
	bool was = monitored(st);
	st->monitoring_type = type;
	// A stream is opened or closed only when monitoring goes on or off. Changing between the two
	// monitoring modes keeps it playing, since process_source reads the type on each tick.
	if (was != monitored(st)) {
		monitor_close(st);
		monitor_open(st);
	}
}

enum ziz_monitoring_type ziz_source_get_monitoring_type(const ziz_source_t *source)
{
	ziz_source_audio_state *st = ziz_source_audio(source);
	return st ? (enum ziz_monitoring_type)st->monitoring_type.load() : ZIZ_MONITORING_TYPE_NONE;
}

enum speaker_layout ziz_source_get_speaker_layout(const ziz_source_t *source)
{
	ziz_source_audio_state *st = ziz_source_audio(source);
	return st ? (enum speaker_layout)st->speakers.load() : SPEAKERS_UNKNOWN;
}

/* Flags live on the source; the audio thread reads its own copy. */
void ziz_source_audio_flags_changed(ziz_source *source, uint32_t flags)
{
	ziz_source_audio_state *st = ziz_source_audio(source);
	if (st)
		st->flags = flags;
	// Also raised for sources without audio state; ziz_source_audio_create declares the signal for
	// those too.
	if (source && source->signals)
		raise_signal(source, "update_flags",
			     [](calldata_t *cd, void *v) { calldata_set_int(cd, "flags", *(uint32_t *)v); }, &flags);
}

/* ---- hotkeys ---- */

static bool hk_mute(void *data, ziz_hotkey_pair_id, ziz_hotkey_t *, bool pressed)
{
	auto *st = (ziz_source_audio_state *)data;
	// Returns true only if this press changed the mute state; releases and presses that find the
	// source already muted do nothing.
	if (!pressed || st->muted.load())
		return false;
	ziz_source_set_muted(st->source, true);
	return true;
}

static bool hk_unmute(void *data, ziz_hotkey_pair_id, ziz_hotkey_t *, bool pressed)
{
	auto *st = (ziz_source_audio_state *)data;
	if (!pressed || !st->muted.load())
		return false;
	ziz_source_set_muted(st->source, false);
	return true;
}

/* Push-to-mute: muted while held. Push-to-talk: heard while held. Each
 * restores the mute state it found. */
static void hk_push(ziz_source_audio_state *st, bool pressed, bool mute_while_held, bool &changed)
{
	if (pressed) {
		// `changed` records whether this key altered the state, whatever the names of the fields
		// passed in suggest. Push-to-talk on a muted source unmutes it and mutes it again on
		// release; on a source already heard it stays false and the release does nothing.
		changed = st->muted.load() != mute_while_held;
		if (changed)
			ziz_source_set_muted(st->source, mute_while_held);
	} else if (changed) {
		changed = false;
		ziz_source_set_muted(st->source, !mute_while_held);
	}
}

static void hk_push_to_mute(void *data, ziz_hotkey_id, ziz_hotkey_t *, bool pressed)
{
	auto *st = (ziz_source_audio_state *)data;
	hk_push(st, pressed, true, st->ptm_muted_before);
}

static void hk_push_to_talk(void *data, ziz_hotkey_id, ziz_hotkey_t *, bool pressed)
{
	auto *st = (ziz_source_audio_state *)data;
	hk_push(st, pressed, false, st->ptt_muted_before);
}

static void register_hotkeys(ziz_source *source, ziz_source_audio_state *st)
{
	char *mute = ziz_hotkeys_get_text(ZIZ_HOTKEYS_TEXT_MUTE);
	char *unmute = ziz_hotkeys_get_text(ZIZ_HOTKEYS_TEXT_UNMUTE);
	char *ptm = ziz_hotkeys_get_text(ZIZ_HOTKEYS_TEXT_PUSH_TO_MUTE);
	char *ptt = ziz_hotkeys_get_text(ZIZ_HOTKEYS_TEXT_PUSH_TO_TALK);
	void *reg = source->control;
	st->mute_pair = ziz_hotkey_pair_register_internal(ZIZ_HOTKEY_REGISTERER_SOURCE, reg, "libziz.mute", mute,
							  "libziz.unmute", unmute, hk_mute, hk_unmute, st, st);
	st->push_to_mute = ziz_hotkey_register_internal(ZIZ_HOTKEY_REGISTERER_SOURCE, reg, "libziz.push-to-mute", ptm,
							hk_push_to_mute, st);
	st->push_to_talk = ziz_hotkey_register_internal(ZIZ_HOTKEY_REGISTERER_SOURCE, reg, "libziz.push-to-talk", ptt,
							hk_push_to_talk, st);
	bfree(mute);
	bfree(unmute);
	bfree(ptm);
	bfree(ptt);

	// Saved bindings can be applied only now, because loading needs the ids from registration. A
	// key without saved data keeps the bindings it was registered with.
	ziz_data_t *hd = source->hotkey_data;
	if (hd) {
		ziz_data_array_t *m = ziz_data_get_array(hd, "libziz.mute");
		ziz_data_array_t *u = ziz_data_get_array(hd, "libziz.unmute");
		ziz_data_array_t *pm = ziz_data_get_array(hd, "libziz.push-to-mute");
		ziz_data_array_t *pt = ziz_data_get_array(hd, "libziz.push-to-talk");
		if (m || u)
			ziz_hotkey_pair_load(st->mute_pair, m, u);
		if (pm)
			ziz_hotkey_load(st->push_to_mute, pm);
		if (pt)
			ziz_hotkey_load(st->push_to_talk, pt);
		ziz_data_array_release(m);
		ziz_data_array_release(u);
		ziz_data_array_release(pm);
		ziz_data_array_release(pt);
	}
}

/* ---- source lifecycle ---- */

void ziz_source_audio_create(ziz_source *source)
{
	if (!source || !source->signals)
		return;
	// Done before the type check, so each source with a signal handler has these signals, even if
	// it gets no audio state.
	signal_handler_add_array(source->signals, audio_signals);
	if (source->info.type != ZIZ_SOURCE_TYPE_INPUT || !(source->info.output_flags & ZIZ_SOURCE_AUDIO))
		return;

	ziz_source_audio_state *st = ziz_bnew<ziz_source_audio_state>();
	st->source = source;
	st->flags = source->flags;
	source->audio = st;
	// Private sources get no hotkeys, and their ids keep the invalid defaults.
	if (!source->is_private)
		register_hotkeys(source, st);

	std::lock_guard<std::mutex> lock(g.sources_mutex);
	// Comes last because the audio thread uses s->audio without a null check as soon as a source
	// is in this list.
	g.sources.push_back(source);
}

void ziz_source_audio_destroy(ziz_source *source)
{
	ziz_source_audio_state *st = ziz_source_audio(source);
	if (!st)
		return;
	{
		std::lock_guard<std::mutex> lock(g.sources_mutex);
		// First step, so no new tick or monitor change can pick the source up while its state is
		// taken apart.
		g.sources.erase(std::remove(g.sources.begin(), g.sources.end(), source), g.sources.end());
	}
	// The hotkey callbacks hold a raw pointer to the state, so they must be gone before it is
	// deleted.
	ziz_hotkey_pair_unregister(st->mute_pair);
	ziz_hotkey_unregister(st->push_to_mute);
	ziz_hotkey_unregister(st->push_to_talk);

	{
		// Locks are taken in the order attach, faders, meters. The attach mutex keeps faders and
		// meters from linking or unlinking while each is told that the source is going away.
		std::lock_guard<std::mutex> attach(g.attach_mutex);
		{
			std::lock_guard<std::recursive_mutex> lock(st->faders_mutex);
			for (ziz_fader *f : st->faders)
				ziz_fader_source_gone(f);
			st->faders.clear();
		}
		std::lock_guard<std::recursive_mutex> lock(st->meters_mutex);
		for (ziz_volmeter *vm : st->meters)
			ziz_volmeter_source_gone(vm);
		st->meters.clear();
	}
	{
		std::lock_guard<std::mutex> lock(g.monitoring_mutex);
		monitor_close(st);
	}
	audio_resampler_destroy(st->resampler);
	source->audio = nullptr;
	ziz_bdelete(st);
}

void ziz_source_audio_save(ziz_source *source, ziz_data_t *saved)
{
	ziz_source_audio_state *st = ziz_source_audio(source);
	if (!st || !saved)
		return;
	ziz_data_set_double(saved, "volume", st->volume.load());
	ziz_data_set_bool(saved, "muted", st->muted.load());
	ziz_data_set_double(saved, "balance", st->balance.load());
	ziz_data_set_int(saved, "sync", st->sync_offset.load());
	ziz_data_set_int(saved, "mixers", st->mixers.load());
	ziz_data_set_int(saved, "monitoring_type", st->monitoring_type.load());

	// Reuses a hotkeys object already in the saved data, so entries stored there under other names
	// survive. Either way this function holds one reference, released at the end.
	ziz_data_t *hotkeys = ziz_data_get_obj(saved, "hotkeys");
	if (!hotkeys) {
		hotkeys = ziz_data_create();
		ziz_data_set_obj(saved, "hotkeys", hotkeys);
	}
	ziz_data_array_t *m = nullptr, *u = nullptr;
	ziz_hotkey_pair_save(st->mute_pair, &m, &u);
	ziz_data_array_t *pm = ziz_hotkey_save(st->push_to_mute);
	ziz_data_array_t *pt = ziz_hotkey_save(st->push_to_talk);
	const struct {
		const char *name;
		ziz_data_array_t *a;
	} keys[] = {{"libziz.mute", m}, {"libziz.unmute", u}, {"libziz.push-to-mute", pm}, {"libziz.push-to-talk", pt}};
	for (const auto &k : keys) {
		if (k.a)
			ziz_data_set_array(hotkeys, k.name, k.a);
		ziz_data_array_release(k.a);
	}
	ziz_data_release(hotkeys);
}

// Goes through the public setters, so saved values are limited to valid ranges and signals and
// faders follow. Hotkey bindings are not read here; register_hotkeys applies them.
void ziz_source_audio_load(ziz_source *source, ziz_data_t *saved)
{
	ziz_source_audio_state *st = ziz_source_audio(source);
	if (!st || !saved)
		return;
	/* Absent keys keep the defaults of a new source. */
	if (ziz_data_has_user_value(saved, "volume"))
		ziz_source_set_volume(source, (float)ziz_data_get_double(saved, "volume"));
	if (ziz_data_has_user_value(saved, "muted"))
		ziz_source_set_muted(source, ziz_data_get_bool(saved, "muted"));
	if (ziz_data_has_user_value(saved, "balance"))
		ziz_source_set_balance_value(source, (float)ziz_data_get_double(saved, "balance"));
	if (ziz_data_has_user_value(saved, "sync"))
		ziz_source_set_sync_offset(source, ziz_data_get_int(saved, "sync"));
	if (ziz_data_has_user_value(saved, "mixers"))
		ziz_source_set_audio_mixers(source, (uint32_t)ziz_data_get_int(saved, "mixers"));
	if (ziz_data_has_user_value(saved, "monitoring_type"))
		ziz_source_set_monitoring_type(source, (enum ziz_monitoring_type)ziz_data_get_int(saved, "monitoring_type"));
}
