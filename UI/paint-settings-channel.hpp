#pragma once

/* The drawing channel: every drawing command is a run of keys written into
 * the settings of one source of the current scene ("whiteboard", else "ppt",
 * else "image"), which the drawing layer reads. Writers on the GUI thread and
 * on the paint worker share one channel mutex that covers the wait for the
 * layer ("last_paint_done") and the command's keys, so two commands never
 * interleave their keys; the worker gives way to a GUI writer waiting for
 * it. Every wait is bounded; a command that cannot be written in time is
 * dropped.
 *
 * The current scene for the worker is published here by the main window
 * (a strong reference under a lock): the worker never reads GUI state. */

#include <ziz.hpp>

#include <cstdint>
#include <functional>

/* Who writes; chooses the target lookups and the wait. */
enum class PaintWriter {
	/* Preview press: "whiteboard" bottom-most, "ppt" bottom-most, "image" top-most. */
	PreviewPress,
	/* Preview move and release, and undo: "whiteboard" bottom-most, then
	 * top-most "ppt" and "image". */
	PreviewDrag,
	Undo,
	/* The paint worker: the lookups of PreviewDrag, the worker's wait. */
	Worker,
	/* Clear page and the laser pointer: "whiteboard", else "ppt", both
	 * bottom-most; never "image". */
	Board,
	/* Page turn: "ppt" bottom-most only. */
	PageTurn,
	/* Page arrived: "ppt" bottom-most only; no wait for the layer. */
	PageArrived,
};

enum class PaintWriteResult {
	Written,
	NoScene,
	NoTarget,
	/* The layer did not take commands within the bound (or the channel
	 * stayed held); nothing was written. */
	Busy,
	/* The worker's thread was asked to stop while it waited. */
	Interrupted,
};

namespace PaintSettingsChannel {

/* The bound of a GUI-thread writer, channel mutex included. */
constexpr uint64_t kGuiWaitNs = 100000000; /* 100 ms */
/* The bound of the paint worker. */
constexpr uint64_t kWorkerWaitNs = 2000000000; /* 2 s */

/* Writes the command's keys into the target's settings. Called with the
 * channel mutex held; must not write into another channel. */
using Keys = std::function<void(ziz_data_t *settings)>;

/* The target item of `writer` in `scene`; borrowed, GUI thread only (the
 * thread that changes scenes). Null without a scene or target. */
ziz_sceneitem_t *TargetItem(ziz_scene_t *scene, PaintWriter writer);

/* The target's source, looked up while the scene is held and referenced at
 * once: safe on any thread. New reference, or empty. */
ZIZSource TargetSource(ziz_scene_t *scene, PaintWriter writer);

/* Finds the target in `scene` and writes the command. Any thread; the
 * worker passes PaintWriter::Worker. */
PaintWriteResult Write(ziz_scene_t *scene, PaintWriter writer, const Keys &keys);

/* Writes the command into a target the caller has found already (the
 * preview maps the pointer into it first). */
PaintWriteResult WriteTo(ziz_source_t *target, PaintWriter writer, const Keys &keys);

/* The clock the bounds are counted on, in ns; null (the default) is
 * os_gettime_ns. Tests count a wait with a clock of their own. Set while no
 * command is being written. */
using Clock = uint64_t (*)();
void SetClock(Clock clock);

/* The main window's current scene for readers off the GUI thread. Publish
 * on the GUI thread whenever it changes (null: none); any thread reads a new
 * reference. */
void PublishScene(ziz_scene_t *scene);
ZIZScene PublishedScene();

} // namespace PaintSettingsChannel
