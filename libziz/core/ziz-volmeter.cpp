/* Volume meters: RMS, sample or true peak, and input peak of one source,
 * reported per interval of audio on the audio thread. */
#include "ziz-audio-internal.hpp"
#include "ziz-source-internal.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

struct callback_entry {
	ziz_volmeter_updated_t fn;
	void *param;
};

/* True peak: the signal is rebuilt at 1/4, 2/4 and 3/4 between two samples
 * from kHalf samples on either side (a Kaiser-windowed sinc, 4x
 * oversampling). A sine up to a quarter of the rate then reads within
 * 0.11 dB of its crest wherever the crest falls between the samples; a
 * cubic through four samples read a quarter-rate sine at 45 degrees a full
 * 1 dB low. */
constexpr int kHalf = 8;
constexpr int kTaps = 2 * kHalf;
constexpr int kHistory = kTaps - 1;

struct oversampler {
	float phase[3][kTaps];

	oversampler()
	{
		const double beta = 5.0;
		auto bessel_i0 = [](double v) {
			double sum = 1.0, term = 1.0;
			for (int k = 1; k < 30; k++) {
				term *= (v / (2.0 * k)) * (v / (2.0 * k));
				sum += term;
			}
			return sum;
		};
		for (int k = 0; k < 3; k++) {
			const double t = (k + 1) * 0.25;
			double taps[kTaps], total = 0.0;
			for (int j = 0; j < kTaps; j++) {
				/* Distance from the point wanted to sample n + j - (kHalf - 1). */
				const double d = t - (j - (kHalf - 1));
				const double sinc = sin(M_PI * d) / (M_PI * d);
				const double x = d / kHalf;
				const double window = x * x < 1.0 ? bessel_i0(beta * sqrt(1.0 - x * x)) / bessel_i0(beta) : 0.0;
				taps[j] = sinc * window;
				total += taps[j];
			}
			/* Unity gain at DC for every phase. */
			for (int j = 0; j < kTaps; j++)
				phase[k][j] = (float)(taps[j] / total);
		}
	}
};

const oversampler &true_peak_filter()
{
	static const oversampler filter;
	return filter;
}

} // namespace

struct ziz_volmeter {
	enum ziz_fader_type type;
	ziz_source *source = nullptr; /* attach mutex */

	/* Audio thread (under the source's meters mutex) and setters. */
	std::mutex mutex;
	unsigned int update_ms = 50;
	enum ziz_peak_meter_type peak_type = SAMPLE_PEAK_METER;
	int nr_channels = 0;

	/* Interval accumulators, audio thread only. */
	uint64_t interval_frames = 0; /* frames of the interval so far */
	uint64_t audio_frames = 0;    /* of those, frames with audio */
	double sum_sq[MAX_AUDIO_CHANNELS] = {};
	float peak[MAX_AUDIO_CHANNELS] = {};
	float input_peak[MAX_AUDIO_CHANNELS] = {};
	/* The last samples after volume, for the oversampling across block
	 * edges. */
	float history[MAX_AUDIO_CHANNELS][kHistory] = {};

	std::recursive_mutex callback_mutex;
	std::vector<callback_entry> callbacks;
};

ziz_volmeter_t *ziz_volmeter_create(enum ziz_fader_type type)
{
	if (type != ZIZ_FADER_CUBIC && type != ZIZ_FADER_IEC && type != ZIZ_FADER_LOG)
		return nullptr;
	ziz_volmeter *vm = ziz_bnew<ziz_volmeter>();
	vm->type = type;
	return vm;
}

void ziz_volmeter_destroy(ziz_volmeter_t *vm)
{
	if (!vm)
		return;
	ziz_volmeter_detach_source(vm);
	ziz_bdelete(vm);
}

static void reset_interval(ziz_volmeter *vm)
{
	vm->interval_frames = vm->audio_frames = 0;
	for (int c = 0; c < MAX_AUDIO_CHANNELS; c++) {
		vm->sum_sq[c] = 0.0;
		vm->peak[c] = vm->input_peak[c] = 0.0f;
	}
}

bool ziz_volmeter_attach_source(ziz_volmeter_t *vm, ziz_source_t *source)
{
	ziz_source_audio_state *st = ziz_source_audio(source);
	if (!vm || !st)
		return false;
	ziz_volmeter_detach_source(vm);
	std::lock_guard<std::mutex> attach(ziz_audio_attach_mutex());
	std::lock_guard<std::recursive_mutex> lock(st->meters_mutex);
	{
		std::lock_guard<std::mutex> l(vm->mutex);
		reset_interval(vm);
		memset(vm->history, 0, sizeof(vm->history));
		vm->nr_channels = 0;
	}
	st->meters.push_back(vm);
	vm->source = source;
	return true;
}

void ziz_volmeter_detach_source(ziz_volmeter_t *vm)
{
	if (!vm)
		return;
	std::lock_guard<std::mutex> attach(ziz_audio_attach_mutex());
	ziz_source *source = vm->source;
	if (!source)
		return;
	ziz_source_audio_state *st = ziz_source_audio(source);
	if (st) {
		/* Waits for a tick that is feeding this meter. */
		std::lock_guard<std::recursive_mutex> lock(st->meters_mutex);
		st->meters.erase(std::remove(st->meters.begin(), st->meters.end(), vm), st->meters.end());
	}
	vm->source = nullptr;
	std::lock_guard<std::mutex> l(vm->mutex);
	vm->nr_channels = 0;
}

/* attach mutex held. */
void ziz_volmeter_source_gone(ziz_volmeter *vm)
{
	vm->source = nullptr;
	std::lock_guard<std::mutex> l(vm->mutex);
	vm->nr_channels = 0;
}

void ziz_volmeter_set_update_interval(ziz_volmeter_t *vm, unsigned int ms)
{
	if (!vm || !ms)
		return;
	std::lock_guard<std::mutex> l(vm->mutex);
	vm->update_ms = ms;
}

unsigned int ziz_volmeter_get_update_interval(ziz_volmeter_t *vm)
{
	if (!vm)
		return 0;
	std::lock_guard<std::mutex> l(vm->mutex);
	return vm->update_ms;
}

void ziz_volmeter_set_peak_meter_type(ziz_volmeter_t *vm, enum ziz_peak_meter_type type)
{
	if (!vm)
		return;
	std::lock_guard<std::mutex> l(vm->mutex);
	vm->peak_type = type == TRUE_PEAK_METER ? TRUE_PEAK_METER : SAMPLE_PEAK_METER;
}

int ziz_volmeter_get_nr_channels(ziz_volmeter_t *vm)
{
	if (!vm)
		return 0;
	std::lock_guard<std::mutex> l(vm->mutex);
	return vm->nr_channels;
}

void ziz_volmeter_add_callback(ziz_volmeter_t *vm, ziz_volmeter_updated_t callback, void *param)
{
	if (!vm || !callback)
		return;
	std::lock_guard<std::recursive_mutex> lock(vm->callback_mutex);
	vm->callbacks.push_back({callback, param});
}

void ziz_volmeter_remove_callback(ziz_volmeter_t *vm, ziz_volmeter_updated_t callback, void *param)
{
	if (!vm)
		return;
	std::lock_guard<std::recursive_mutex> lock(vm->callback_mutex);
	auto &v = vm->callbacks;
	for (auto it = v.begin(); it != v.end(); ++it)
		if (it->fn == callback && it->param == param) {
			v.erase(it);
			break;
		}
}

/* The largest rebuilt value between window[kHalf - 1] and window[kHalf]. */
static float true_peak_between(const oversampler &f, const float *window)
{
	float best = 0.0f;
	for (const float *taps : f.phase) {
		float v = 0.0f;
		for (int j = 0; j < kTaps; j++)
			v += taps[j] * window[j];
		best = std::max(best, fabsf(v));
	}
	return best;
}

static void measure(ziz_volmeter *vm, const float *const *pre, const float *const *post, uint32_t frames,
		    uint32_t channels, bool true_peak)
{
	const oversampler &filter = true_peak_filter();
	for (uint32_t c = 0; c < channels; c++) {
		const float *in = pre[c], *out = post[c];
		float ipk = vm->input_peak[c], pk = vm->peak[c];
		double sq = 0.0;
		for (uint32_t i = 0; i < frames; i++) {
			ipk = std::max(ipk, fabsf(in[i]));
			pk = std::max(pk, fabsf(out[i]));
			sq += (double)out[i] * out[i];
		}
		float *h = vm->history[c];
		if (true_peak) {
			float window[kTaps];
			memcpy(window, h, sizeof(float) * kHistory);
			for (uint32_t i = 0; i < frames; i++) {
				window[kHistory] = out[i];
				pk = std::max(pk, true_peak_between(filter, window));
				memmove(window, window + 1, sizeof(float) * kHistory);
			}
			memcpy(h, window, sizeof(float) * kHistory);
		} else if (frames >= (uint32_t)kHistory) {
			memcpy(h, out + frames - kHistory, sizeof(float) * kHistory);
		} else {
			/* A short block: the history moves on by its length. */
			memmove(h, h + frames, sizeof(float) * (kHistory - frames));
			memcpy(h + kHistory - frames, out, sizeof(float) * frames);
		}
		vm->input_peak[c] = ipk;
		vm->peak[c] = pk;
		vm->sum_sq[c] += sq;
	}
}

void ziz_volmeter_process(ziz_volmeter *vm, const float *const *pre, const float *const *post, uint32_t frames,
			  uint32_t channels, uint32_t rate, bool had_audio, int nr_channels)
{
	float magnitude[MAX_AUDIO_CHANNELS], peak[MAX_AUDIO_CHANNELS], input_peak[MAX_AUDIO_CHANNELS];
	{
		std::lock_guard<std::mutex> l(vm->mutex);
		vm->nr_channels = nr_channels;
		if (had_audio) {
			measure(vm, pre, post, frames, channels, vm->peak_type == TRUE_PEAK_METER);
			vm->audio_frames += frames;
		}
		vm->interval_frames += frames;
		uint64_t interval = (uint64_t)rate * vm->update_ms / 1000;
		if (vm->interval_frames < interval)
			return;
		if (!vm->audio_frames) {
			/* No audio in this interval: no report. */
			reset_interval(vm);
			return;
		}
		for (int c = 0; c < MAX_AUDIO_CHANNELS; c++) {
			bool present = (uint32_t)c < channels;
			magnitude[c] = present ? ziz_mul_to_db((float)sqrt(vm->sum_sq[c] / (double)vm->audio_frames))
					       : -INFINITY;
			peak[c] = present ? ziz_mul_to_db(vm->peak[c]) : -INFINITY;
			input_peak[c] = present ? ziz_mul_to_db(vm->input_peak[c]) : -INFINITY;
		}
		reset_interval(vm);
	}

	std::lock_guard<std::recursive_mutex> lock(vm->callback_mutex);
	for (size_t i = 0; i < vm->callbacks.size(); i++) {
		callback_entry e = vm->callbacks[i];
		e.fn(e.param, magnitude, peak, input_peak);
	}
}
