#include "paint-settings-channel.hpp"

#include <util/platform.h>

#include <QThread>
#include <QtGlobal>

#include <atomic>
#include <mutex>

namespace PaintSettingsChannel {

namespace {

/* Held from the wait for the layer through the command's last key. Taken
 * by trying in a yielding loop, as the layer's flag is read: a bound and a
 * stop request are looked at between tries. */
std::mutex channelMutex;
/* GUI-thread writers trying for the channel. The worker gives way to them:
 * between two pen batches it would take the channel again at once, and a
 * lecturer's undo could lose every such race until its bound ran out. */
std::atomic<int> guiWaiting{0};

std::mutex publishedMutex;
ZIZScene published;

std::atomic<Clock> clock{nullptr};

uint64_t Now()
{
	const Clock c = clock.load();
	return c ? c() : os_gettime_ns();
}

ziz_sceneitem_t *Lookup(ziz_scene_t *scene, PaintWriter writer)
{
	if (!scene)
		return nullptr;
	switch (writer) {
	case PaintWriter::PageTurn:
	case PaintWriter::PageArrived:
		return ziz_scene_find_source(scene, "ppt");
	case PaintWriter::Board:
		if (ziz_sceneitem_t *item = ziz_scene_find_source(scene, "whiteboard"))
			return item;
		return ziz_scene_find_source(scene, "ppt");
	case PaintWriter::PreviewPress:
		if (ziz_sceneitem_t *item = ziz_scene_find_source(scene, "whiteboard"))
			return item;
		if (ziz_sceneitem_t *item = ziz_scene_find_source(scene, "ppt"))
			return item;
		return ziz_scene_rfind_source(scene, "image");
	case PaintWriter::PreviewDrag:
	case PaintWriter::Undo:
	case PaintWriter::Worker:
		break;
	}
	if (ziz_sceneitem_t *item = ziz_scene_find_source(scene, "whiteboard"))
		return item;
	if (ziz_sceneitem_t *item = ziz_scene_rfind_source(scene, "ppt"))
		return item;
	return ziz_scene_rfind_source(scene, "image");
}

bool Interrupted()
{
	return QThread::currentThread()->isInterruptionRequested();
}

/* Takes the channel mutex before `deadline`; the worker looks for a stop
 * request in between and tries only while no GUI writer waits. */
bool LockBefore(uint64_t deadline, PaintWriter writer)
{
	const bool worker = writer == PaintWriter::Worker;
	if (!worker)
		guiWaiting++;
	bool locked = false;
	for (;;) {
		if ((!worker || guiWaiting.load() == 0) && channelMutex.try_lock()) {
			locked = true;
			break;
		}
		if (Now() >= deadline || Interrupted())
			break;
		QThread::yieldCurrentThread();
	}
	if (!worker)
		guiWaiting--;
	return locked;
}

void LogDropped()
{
	qDebug("PaintSettingsChannel: target busy, command dropped");
}

} // namespace

ziz_sceneitem_t *TargetItem(ziz_scene_t *scene, PaintWriter writer)
{
	return Lookup(scene, writer);
}

ZIZSource TargetSource(ziz_scene_t *scene, PaintWriter writer)
{
	if (!scene)
		return ZIZSource();
	struct Search {
		PaintWriter writer;
		ZIZSource source;
	} search{writer, ZIZSource()};
	/* Held scene: no item leaves it between the lookup and our reference. */
	ziz_scene_atomic_update(
		scene,
		[](void *param, ziz_scene_t *held) {
			Search *s = static_cast<Search *>(param);
			if (ziz_sceneitem_t *item = Lookup(held, s->writer))
				s->source = ziz_sceneitem_get_source(item);
		},
		&search);
	return search.source;
}

PaintWriteResult Write(ziz_scene_t *scene, PaintWriter writer, const Keys &keys)
{
	if (!scene)
		return PaintWriteResult::NoScene;
	ZIZSource target = TargetSource(scene, writer);
	if (!target)
		return PaintWriteResult::NoTarget;
	return WriteTo(target, writer, keys);
}

PaintWriteResult WriteTo(ziz_source_t *target, PaintWriter writer, const Keys &keys)
{
	if (!target)
		return PaintWriteResult::NoTarget;
	ZIZData settings = ZIZData::Adopt(ziz_source_get_settings(target));
	if (!settings)
		return PaintWriteResult::NoTarget;

	const uint64_t bound = writer == PaintWriter::Worker ? kWorkerWaitNs : kGuiWaitNs;
	const uint64_t deadline = Now() + bound;

	if (writer == PaintWriter::PageArrived) {
		/* Never waits for the layer: the page's file is there now. A
		 * channel held past the bound is written anyway, since a lost
		 * reload leaves the page blank. */
		const bool locked = LockBefore(deadline, writer);
		keys(settings);
		if (locked)
			channelMutex.unlock();
		return PaintWriteResult::Written;
	}

	if (!LockBefore(deadline, writer)) {
		if (Interrupted())
			return PaintWriteResult::Interrupted;
		LogDropped();
		return PaintWriteResult::Busy;
	}
	std::lock_guard<std::mutex> hold(channelMutex, std::adopt_lock);

	while (!ziz_data_get_bool(settings, "last_paint_done")) {
		if (Interrupted())
			return PaintWriteResult::Interrupted;
		if (Now() >= deadline) {
			LogDropped();
			return PaintWriteResult::Busy;
		}
		QThread::yieldCurrentThread();
	}
	keys(settings);
	return PaintWriteResult::Written;
}

void SetClock(Clock next)
{
	clock = next;
}

void PublishScene(ziz_scene_t *scene)
{
	ZIZScene next(scene);
	std::lock_guard<std::mutex> lock(publishedMutex);
	/* The old reference leaves with `next`, after the lock: a last
	 * release destroys the scene. */
	std::swap(published, next);
}

ZIZScene PublishedScene()
{
	std::lock_guard<std::mutex> lock(publishedMutex);
	return published;
}

} // namespace PaintSettingsChannel
