#include "paint-controller.hpp"

#include <util/base.h>
#include <util/platform.h>

#include <QThread>

bool WaitForPaintDone(ziz_data_t *settings, const char *writer)
{
	const uint64_t deadline = os_gettime_ns() + kPaintDoneWaitNs;
	while (!ziz_data_get_bool(settings, "last_paint_done")) {
		if (os_gettime_ns() >= deadline) {
			blog(LOG_DEBUG, "%s: the drawing layer is busy, command dropped", writer);
			return false;
		}
		QThread::yieldCurrentThread();
	}
	return true;
}

ziz_sceneitem_t *FindAnnotationTarget(ziz_scene_t *scene, bool atPress)
{
	if (!scene)
		return nullptr;
	if (ziz_sceneitem_t *item = ziz_scene_find_source(scene, "whiteboard"))
		return item;
	ziz_sceneitem_t *slides = atPress ? ziz_scene_find_source(scene, "ppt") : ziz_scene_rfind_source(scene, "ppt");
	if (slides)
		return slides;
	return ziz_scene_rfind_source(scene, "image");
}

void PaintObject::Paint(const PaintArg &) {}

PaintController::PaintController(QObject *parent) : QObject(parent)
{
	qRegisterMetaType<PaintArg>("PaintArg");
	object = new PaintObject;
	object->moveToThread(&worker);
	connect(&worker, &QThread::finished, object, &QObject::deleteLater);
	connect(this, &PaintController::doPaint, this, &PaintController::HandlePaint, Qt::DirectConnection);
	worker.start();
}

PaintController::~PaintController()
{
	worker.quit();
	worker.wait();
}

void PaintController::resetPointList()
{
	penPoints.clear();
	penCount = 0;
}

void PaintController::HandlePaint(const PaintArg &) {}
