#pragma once
/* Private to libziz/core: the per-source audio state and how sources,
 * faders, volume meters and shut-down reach it. */
#include "ziz-audio.h"
#include "ziz-fader.h"
#include "ziz-volmeter.h"
#include "ziz-hotkey.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

struct ziz_source;
struct ziz_fader;
struct ziz_volmeter;
struct audio_resampler;

/* Planar float frames in arrival order; all channels share head and size. */
struct audio_ring {
	uint32_t channels = 0;
	size_t cap = 0, head = 0, size = 0;
	std::vector<float> ch[MAX_AUDIO_CHANNELS];

	void reset(uint32_t new_channels);
	void push(const float *const *planes, size_t frames); /* NULL planes: silence */
	void pop(size_t frames);
	/* Copies `frames` from the front into dst[c] + dst_offset. */
	void read(float *const *dst, size_t dst_offset, size_t frames) const;
};

struct ziz_source_audio_state {
	ziz_source *source = nullptr;

	std::atomic<float> volume{1.0f};
	std::atomic<bool> muted{false};
	std::atomic<float> balance{0.5f};
	std::atomic<int64_t> sync_offset{0};
	std::atomic<uint32_t> mixers{0x3F};
	std::atomic<int> monitoring_type{ZIZ_MONITORING_TYPE_NONE};
	std::atomic<uint32_t> flags{0};
	std::atomic<int> speakers{SPEAKERS_UNKNOWN}; /* of the last delivered audio */

	/* Whether a held push-to-talk / push-to-mute key changed the mute state
	 * (hotkey thread, or the routed caller, only). */
	bool ptt_muted_before = false;
	bool ptm_muted_before = false;
	ziz_hotkey_pair_id mute_pair = ZIZ_INVALID_HOTKEY_PAIR_ID;
	ziz_hotkey_id push_to_mute = ZIZ_INVALID_HOTKEY_ID;
	ziz_hotkey_id push_to_talk = ZIZ_INVALID_HOTKEY_ID;

	/* Producer → audio thread. buf_mutex guards everything below it up to
	 * the meters. */
	std::mutex buf_mutex;
	audio_ring ring;
	bool ring_placed = false;
	uint64_t ring_ts = 0;          /* ns of the frame at the ring's front */
	uint64_t generation = 0;       /* output the ring and resampler are for */
	audio_resampler *resampler = nullptr;
	struct audio_convert_info resampler_src = {};
	/* How long after its timestamp audio arrives: the buffering this source
	 * needs (ns), collected by the audio thread. */
	std::atomic<uint64_t> needed_lag{0};

	/* Attached faders and meters; the audio thread holds meters_mutex while
	 * it feeds them, so a detach waits for that. */
	std::recursive_mutex faders_mutex;
	std::vector<ziz_fader *> faders;
	std::recursive_mutex meters_mutex;
	std::vector<ziz_volmeter *> meters;

	/* Monitor playback stream of the backend (monitor_mutex). */
	std::mutex monitor_mutex;
	void *monitor = nullptr;
};

/* Called by source creation for every source (allocates audio state only
 * for types with ZIZ_SOURCE_AUDIO), before the type's create; destroy after
 * the type's destroy (its producer thread has stopped by then). */
void ziz_source_audio_create(ziz_source *source);
void ziz_source_audio_destroy(ziz_source *source);
/* Audio controls into and out of the saved form. */
void ziz_source_audio_save(ziz_source *source, ziz_data_t *saved);
void ziz_source_audio_load(ziz_source *source, ziz_data_t *saved);
/* The source's flags changed (forced mono): keeps the audio thread's copy
 * and raises "update_flags". Called by ziz_source_set_flags. */
void ziz_source_audio_flags_changed(ziz_source *source, uint32_t flags);
/* Stops the audio thread and drops the monitors (ziz_shutdown, before the
 * sources are freed). */
void ziz_audio_core_free();

/* Faders and meters (ziz-fader.cpp, ziz-volmeter.cpp), called by the audio
 * state. */
void ziz_fader_source_volume_changed(ziz_fader *fader, float volume);
void ziz_fader_source_gone(ziz_fader *fader);
/* Audio thread: one tick of the source's audio (pre = before volume, post =
 * after), `had_audio` false for a tick in which the source delivered none. */
void ziz_volmeter_process(ziz_volmeter *vm, const float *const *pre, const float *const *post, uint32_t frames,
			  uint32_t channels, uint32_t rate, bool had_audio, int nr_channels);
void ziz_volmeter_source_gone(ziz_volmeter *vm);

/* Guards every fader/meter ↔ source link (attach, detach, source gone). */
std::mutex &ziz_audio_attach_mutex();
/* NULL for a source without audio. */
ziz_source_audio_state *ziz_source_audio(const ziz_source_t *source);
