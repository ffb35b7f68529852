/* The audio output: the audio thread, its clock and the receivers of the
 * mixes. */
#include "audio-io.h"
#include "../util/base.h"
#include "../util/bmem.h"
#include "../util/platform.h"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

// Mixes audio on its own thread in windows of AUDIO_OUTPUT_FRAMES frames and hands the results to
// connected receivers. Each window is mixed once its end plus the buffering lag has passed: the
// buffers are zeroed, filled by the input callback, clipped, then delivered, through a resampler
// where a receiver asked for another format. The receiver list is shared under receivers_mutex,
// and the lag is an atomic that can be raised while the thread runs. Closing joins the thread
// before it frees what the thread uses.
static constexpr uint64_t kMaxBufferingNs = 1500000000ULL;

namespace {

// The list entry owns the resampler, which is null when convert is false; removing an entry means
// destroying it.
struct receiver {
	size_t mix;
	audio_output_callback_t callback;
	void *param;
	bool convert;
	audio_resampler_t *resampler;
};

} // namespace

struct audio_output {
	uint32_t rate = 0;
	enum speaker_layout speakers = SPEAKERS_UNKNOWN;
	uint32_t channels = 0;
	audio_input_callback_t input = nullptr;
	void *input_param = nullptr;

	std::atomic<uint64_t> buffering_ns{0};

	/* Held while receivers are called, so a disconnect waits for a running
	 * call; recursive because a receiver may disconnect itself. */
	std::recursive_mutex receivers_mutex;
	std::vector<receiver> receivers;
	std::atomic<size_t> receiver_count{0};

	std::mutex stop_mutex;
	std::condition_variable stop_cv;
	bool stopping = false;
	std::thread thread;

	/* Mix buffers, float planar, owned by the audio thread. */
	float *mix_data[MAX_AUDIO_MIXES][MAX_AUDIO_CHANNELS] = {};
};

static void deliver(audio_output *a, uint64_t ts)
{
	std::lock_guard<std::recursive_mutex> lock(a->receivers_mutex);
	/* Index loop: a receiver may disconnect (itself or another) while called. */
	for (size_t i = 0; i < a->receivers.size(); i++) {
		// Taken as a copy because a disconnect inside the callback erases from the vector, which
		// would leave a reference dangling.
		receiver r = a->receivers[i];
		struct audio_data d = {};
		d.frames = AUDIO_OUTPUT_FRAMES;
		d.timestamp = ts;
		// Without conversion these planes are the mix buffers themselves, so a receiver that
		// writes to them changes what later receivers of the mix get.
		for (uint32_t c = 0; c < a->channels; c++)
			d.data[c] = (uint8_t *)a->mix_data[r.mix][c];
		if (r.convert) {
			uint8_t *out[MAX_AV_PLANES] = {};
			uint32_t frames = 0;
			uint64_t offset = 0;
			if (!audio_resampler_resample(r.resampler, out, &frames, &offset, d.data, d.frames))
				continue;
			// The converter can hold back its input while it fills up; the receiver is then not
			// called this tick.
			if (!frames)
				continue;
			// Copies plane pointers, not samples; the resampler still owns the memory.
			memcpy(d.data, out, sizeof(out));
			d.frames = frames;
			d.timestamp = ts > offset ? ts - offset : 0;
		}
		r.callback(r.param, r.mix, &d);
	}
}

// Window times come from the total frame count, so rounding does not add up: at 48000 Hz the first
// window ends 21333333 ns after start and the third at exactly 64000000 ns. A thread that has
// fallen behind mixes the missed windows back to back without waiting.
static void audio_thread(audio_output *a)
{
	pthread_setname_np(pthread_self(), "ziz-audio");
	const uint64_t start = os_gettime_ns();
	uint64_t frames_done = 0;

	for (;;) {
		uint64_t win_start = start + audio_frames_to_ns(a->rate, frames_done);
		uint64_t win_end = start + audio_frames_to_ns(a->rate, frames_done + AUDIO_OUTPUT_FRAMES);
		uint64_t wake = win_end + a->buffering_ns.load();

		{
			std::unique_lock<std::mutex> lock(a->stop_mutex);
			for (;;) {
				// Tested before the clock, so a thread that is running late still stops.
				if (a->stopping)
					return;
				uint64_t now = os_gettime_ns();
				if (now >= wake)
					break;
				a->stop_cv.wait_for(lock, std::chrono::nanoseconds(wake - now));
				/* The lag may have grown while waiting. */
				wake = win_end + a->buffering_ns.load();
			}
		}

		for (size_t m = 0; m < MAX_AUDIO_MIXES; m++)
			for (uint32_t c = 0; c < a->channels; c++)
				memset(a->mix_data[m][c], 0, AUDIO_OUTPUT_FRAMES * sizeof(float));

		if (a->input)
			a->input(a->input_param, win_start, win_end, a->mix_data);

		/* Clip once at the end so every receiver sees the same signal. */
		for (size_t m = 0; m < MAX_AUDIO_MIXES; m++)
			for (uint32_t c = 0; c < a->channels; c++) {
				// A NaN becomes -1, because std::max keeps its first argument when the comparison
				// is false.
				float *p = a->mix_data[m][c];
				for (size_t i = 0; i < AUDIO_OUTPUT_FRAMES; i++)
					p[i] = std::min(1.0f, std::max(-1.0f, p[i]));
			}

		// The atomic count spares the lock when nobody is connected; the input callback has run
		// either way.
		if (a->receiver_count.load())
			deliver(a, win_start);
		frames_done += AUDIO_OUTPUT_FRAMES;
	}
}

audio_t *audio_output_open(const struct audio_output_info *info)
{
	if (!info || !info->samples_per_sec || !get_audio_channels(info->speakers))
		return nullptr;

	// Built by placement new in bmalloc memory, so close must call the destructor itself before
	// bfree.
	audio_output *a = new (bmalloc(sizeof(audio_output))) audio_output();
	a->rate = info->samples_per_sec;
	a->speakers = info->speakers;
	a->channels = get_audio_channels(info->speakers);
	a->input = info->input_callback;
	a->input_param = info->input_param;
	/* One tick to start with; producers that deliver later raise it. */
	a->buffering_ns = audio_frames_to_ns(a->rate, AUDIO_OUTPUT_FRAMES);
	for (size_t m = 0; m < MAX_AUDIO_MIXES; m++)
		for (uint32_t c = 0; c < a->channels; c++)
			a->mix_data[m][c] = (float *)bzalloc(AUDIO_OUTPUT_FRAMES * sizeof(float));
	// Started last, because the thread reads the rate, channels and buffers without a lock.
	a->thread = std::thread(audio_thread, a);
	return a;
}

// Must not be called from a receiver or the input callback, as the audio thread would then join
// itself.
void audio_output_close(audio_t *a)
{
	if (!a)
		return;
	{
		// Setting the flag under the mutex keeps the thread from testing it, missing the notify
		// and sleeping on.
		std::lock_guard<std::mutex> lock(a->stop_mutex);
		a->stopping = true;
	}
	a->stop_cv.notify_all();
	if (a->thread.joinable())
		a->thread.join();
	for (auto &r : a->receivers)
		audio_resampler_destroy(r.resampler);
	for (size_t m = 0; m < MAX_AUDIO_MIXES; m++)
		for (uint32_t c = 0; c < MAX_AUDIO_CHANNELS; c++)
			bfree(a->mix_data[m][c]);
	a->~audio_output();
	bfree(a);
}

void audio_output_raise_buffering(audio_t *a, uint64_t lag_ns)
{
	if (!a)
		return;
	lag_ns = std::min(lag_ns, kMaxBufferingNs);
	uint64_t cur = a->buffering_ns.load();
	// A failed exchange reloads cur, so the loop ends once another thread has set an equal or
	// larger lag. After a successful one cur still holds the old value, which is why the test
	// below logs only real raises.
	while (lag_ns > cur && !a->buffering_ns.compare_exchange_weak(cur, lag_ns)) {
	}
	if (lag_ns > cur)
		blog(LOG_INFO, "audio buffering raised to %llu ms", (unsigned long long)(lag_ns / 1000000));
}

uint64_t audio_output_get_buffering(const audio_t *a)
{
	return a ? a->buffering_ns.load() : 0;
}

// Zero or unknown fields in conv take the output's own value: with a 48000 Hz stereo output, a
// request for 44100 Hz alone gives 44100 Hz stereo float planar. If nothing differs after that, no
// resampler is made. A duplicate returns false.
bool audio_output_connect(audio_t *a, size_t mix_idx, const struct audio_convert_info *conv,
			  audio_output_callback_t callback, void *param)
{
	if (!a || !callback || mix_idx >= MAX_AUDIO_MIXES)
		return false;
	receiver r{mix_idx, callback, param, false, nullptr};
	if (conv) {
		struct audio_convert_info src = {a->rate, AUDIO_FORMAT_FLOAT_PLANAR, a->speakers};
		struct audio_convert_info dst = *conv;
		if (!dst.samples_per_sec)
			dst.samples_per_sec = a->rate;
		if (dst.speakers == SPEAKERS_UNKNOWN)
			dst.speakers = a->speakers;
		if (dst.format == AUDIO_FORMAT_UNKNOWN)
			dst.format = AUDIO_FORMAT_FLOAT_PLANAR;
		if (dst.samples_per_sec != src.samples_per_sec || dst.speakers != src.speakers || dst.format != src.format) {
			r.resampler = audio_resampler_create(&dst, &src);
			if (!r.resampler)
				return false;
			r.convert = true;
		}
	}

	std::lock_guard<std::recursive_mutex> lock(a->receivers_mutex);
	for (auto &e : a->receivers)
		if (e.mix == mix_idx && e.callback == callback && e.param == param) {
			audio_resampler_destroy(r.resampler);
			return false;
		}
	a->receivers.push_back(r);
	a->receiver_count = a->receivers.size();
	return true;
}

// The lock makes other threads wait until the running delivery is over, so the caller must not
// hold a lock that a receiver takes. A converted receiver that disconnects itself loses its
// block's samples at once, since they belong to the destroyed resampler.
void audio_output_disconnect(audio_t *a, size_t mix_idx, audio_output_callback_t callback, void *param)
{
	if (!a)
		return;
	std::lock_guard<std::recursive_mutex> lock(a->receivers_mutex);
	for (size_t i = 0; i < a->receivers.size(); i++) {
		receiver &e = a->receivers[i];
		if (e.mix == mix_idx && e.callback == callback && e.param == param) {
			audio_resampler_destroy(e.resampler);
			a->receivers.erase(a->receivers.begin() + (long)i);
			break;
		}
	}
	a->receiver_count = a->receivers.size();
}

bool audio_output_active(const audio_t *a)
{
	return a && a->receiver_count.load() > 0;
}

uint32_t audio_output_get_channels(const audio_t *a)
{
	return a ? a->channels : 0;
}

uint32_t audio_output_get_sample_rate(const audio_t *a)
{
	return a ? a->rate : 0;
}

enum speaker_layout audio_output_get_speakers(const audio_t *a)
{
	return a ? a->speakers : SPEAKERS_UNKNOWN;
}

size_t audio_output_get_block_size(const audio_t *a)
{
	return a ? sizeof(float) : 0;
}

size_t audio_output_get_planes(const audio_t *a)
{
	return a ? a->channels : 0;
}
