#pragma once
/* Private to libziz/core: sources, scenes, transitions and the render
 * thread, and how ziz_startup/ziz_shutdown reach them. */
#include "ziz-internal.hpp"
#include "ziz-source.h"
#include "ziz-scene.h"
#include "ziz-transition.h"
#include "ziz-video.h"
#include "ziz-properties.h"
#include "ziz-display.h"
#include "ziz-display-internal.h"
#include "ziz-hotkey-internal.h"
#include "ziz-audio-internal.hpp"

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

/* Start-up: type registry, lists and the built-in scene/group types.
 * Shut-down: stops the render thread, empties the channels and frees what
 * is left. Called from ziz_startup / ziz_shutdown (core/ziz.cpp). */
bool ziz_video_core_init();
void ziz_video_core_free();

struct ziz_weak_source {
	std::atomic<long> refs{1};  /* strong references of the source */
	std::atomic<long> weak{1};  /* weak references, +1 while the source lives */
	ziz_source *source = nullptr;
};

struct ziz_transition_state;

struct ziz_source {
	ziz_source_info info{};
	std::string id;
	void *context = nullptr;   /* the type's instance data */
	ziz_weak_source *control = nullptr;

	std::mutex name_mutex;     /* leaf: guards name */
	std::string name;
	bool is_private = false;
	std::atomic<bool> removed{false};
	std::atomic<bool> enabled{true};
	std::atomic<bool> destroying{false};
	uint32_t flags = 0;
	enum ziz_deinterlace_mode deinterlace_mode = ZIZ_DEINTERLACE_MODE_DISABLE;
	enum ziz_deinterlace_field_order deinterlace_order = ZIZ_DEINTERLACE_FIELD_ORDER_TOP;

	ziz_data_t *settings = nullptr;
	ziz_data_t *private_settings = nullptr;
	ziz_data_t *hotkey_data = nullptr;
	signal_handler_t *signals = nullptr;
	proc_handler_t *procs = nullptr;

	/* Filters, first applied first. The filter lock is a leaf below the
	 * scene lock. */
	std::recursive_mutex filter_mutex;
	std::vector<ziz_source *> filters;
	ziz_source *filter_parent = nullptr;
	ziz_source *filter_target = nullptr;

	/* Activity: counts held by callers, and the state the render thread
	 * last applied. */
	std::atomic<int> user_active{0};
	std::atomic<int> user_showing{0};
	std::atomic<bool> active_now{false};
	std::atomic<bool> showing_now{false};

	std::atomic<bool> update_pending{false};

	/* Async video: the newest frame, converted to premultiplied BGRA
	 * (ziz_source_output_video), or only decoded (frame_is_decoded). */
	std::mutex frame_mutex;
	std::vector<uint8_t> frame;
	uint32_t frame_cx = 0, frame_cy = 0;
	bool frame_dirty = false;
	bool frame_is_decoded = false;
	/* The decoded picture handed over (frame_mutex), and the one async_tex
	 * shows (graphics context); AVFrame references. While async_tex's
	 * pixels are not written yet, they are to be converted from
	 * async_decoded with async_sws. */
	struct AVFrame *frame_decoded = nullptr;
	struct AVFrame *async_decoded = nullptr;
	struct SwsContext *async_sws = nullptr;
	int async_sws_cs = -1, async_sws_range = -1;
	/* The newest handed-over picture has no alpha (frame_mutex). */
	bool frame_opaque = false;
	std::atomic<uint32_t> async_cx{0}, async_cy{0};
	gs_texture_t *async_tex = nullptr; /* render thread / graphics context */

	std::mutex hotkey_mutex;
	std::vector<ziz_hotkey_id> hotkeys;
	std::vector<ziz_hotkey_pair_id> hotkey_pairs;

	ziz_transition_state *transition = nullptr;
	ziz_source_audio_state *audio = nullptr; /* audio sources (ziz-audio.cpp) */
	uint64_t serial = 0; /* creation order */
};

/* Try to take a reference from a pointer that may be dying. */
bool ziz_source_try_addref(ziz_source *source);

/* Render thread: whether drawing the source now fills its whole width ×
 * height with opaque pixels (so what it covers need not be drawn). False
 * when unsure: filters, no picture yet, a type that does not say. */
bool ziz_source_fills_opaquely(ziz_source *source);

/* Render thread: per-frame work of sources. */
void ziz_sources_tick(uint64_t frame_ns, float seconds);
void ziz_sources_apply_activity(std::vector<ziz_source *> &roots_active);
/* Release the render thread's activity sets (shut-down). */
void ziz_sources_clear_activity();

/* Called with each child that is active while `source` is. */
void ziz_source_enum_active_children(ziz_source *source, void (*cb)(ziz_source *child, void *param),
				     void *param);

/* Scenes (ziz-scene.cpp). */
void ziz_scene_register_types();
bool ziz_source_is_scene_type(const ziz_source *source);
void ziz_scene_save_items(ziz_source *source, ziz_data_t *settings);
void ziz_scene_load_items(ziz_source *source, ziz_data_t *settings);
/* Marks every item of every scene that holds `source` removed. */
void ziz_scenes_remove_source(ziz_source *source);

/* Transitions (ziz-transition.cpp). */
void ziz_transition_init_state(ziz_source *source);
void ziz_transition_free_state(ziz_source *source);
void ziz_transition_enum_children(ziz_source *source, void (*cb)(ziz_source *child, void *param), void *param);
/* Render thread, before the frame: starts and ends transitions; returns
 * true when stop signals are due (raise with _emit_stops, no lock held). */
bool ziz_transition_tick(ziz_source *source, uint64_t frame_ns);
void ziz_transition_emit_stops(ziz_source *source);

/* Video (ziz-video.cpp). */
uint64_t ziz_video_frame_ns();
bool ziz_video_running();
void ziz_video_base_size(uint32_t *cx, uint32_t *cy);
/* Channel sources with a reference each (render thread). */
void ziz_video_channel_sources(std::vector<ziz_source *> &out);
/* Sources of every list (private ones too), each with a reference. */
void ziz_all_sources_snapshot(std::vector<ziz_source *> &out);

/* Global signal helper: raises `signal` on the source and, when `global` is
 * set, the same name prefixed "source_" on the global handler. */
void ziz_source_signal(ziz_source *source, const char *signal, bool global);
