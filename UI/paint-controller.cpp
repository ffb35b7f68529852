#include "paint-controller.hpp"

#include "paint-settings-channel.hpp"
#include "tool-bar-item.hpp"

#include <QThread>
#include <QtGlobal>

#include <algorithm>

void WritePaintKeys(ziz_data_t *settings, const PaintArg &arg)
{
	switch (arg.tool) {
	case ToolBarItemLaserPen:
		ziz_data_set_int(settings, "mouse_x", arg.x);
		ziz_data_set_int(settings, "mouse_y", arg.y);
		ziz_data_set_bool(settings, "need_update", true);
		break;
	case ToolBarItemRectangle:
		ziz_data_set_int(settings, "mouse_x", std::min(arg.x, arg.startX));
		ziz_data_set_int(settings, "mouse_y", std::min(arg.y, arg.startY));
		ziz_data_set_int(settings, "x2", std::max(arg.x, arg.startX));
		ziz_data_set_int(settings, "y2", std::max(arg.y, arg.startY));
		ziz_data_set_bool(settings, "need_update", true);
		break;
	case ToolBarItemPen:
		ziz_data_set_int(settings, "mouse_x", arg.x);
		ziz_data_set_int(settings, "mouse_y", arg.y);
		ziz_data_set_int(settings, "x2", arg.x2);
		ziz_data_set_int(settings, "y2", arg.y2);
		ziz_data_set_int(settings, "x3", arg.points[2].x());
		ziz_data_set_int(settings, "y3", arg.points[2].y());
		ziz_data_set_int(settings, "x4", arg.points[1].x());
		ziz_data_set_int(settings, "y4", arg.points[1].y());
		ziz_data_set_int(settings, "x5", arg.points[0].x());
		ziz_data_set_int(settings, "y5", arg.points[0].y());
		ziz_data_set_bool(settings, "need_update", true);
		break;
	default:
		/* The eraser acts at its press: its drags only wait for the layer. */
		break;
	}
}

void PaintObject::processPaint(const PaintArg &arg)
{
	/* Commands still queued when the controller goes are not written. */
	if (QThread::currentThread()->isInterruptionRequested())
		return;
	const bool laser = arg.tool == ToolBarItemLaserPen;
	if (!laser && !arg.pressed)
		return;
	/* A pen command that is not a whole batch has no points to write. */
	if (arg.tool == ToolBarItemPen && arg.points.size() < 3)
		return;

	ZIZSource target;
	{
		ZIZScene scene = PaintSettingsChannel::PublishedScene();
		if (!scene || (!laser && arg.tool == ToolBarItemNone))
			return;
		target = PaintSettingsChannel::TargetSource(scene, PaintWriter::Worker);
	}
	if (!target) {
		qDebug("PaintObject::processPaint: ppt not found.");
		return;
	}
	PaintSettingsChannel::WriteTo(target, PaintWriter::Worker,
				      [&arg](ziz_data_t *settings) { WritePaintKeys(settings, arg); });
}

PaintController::PaintController(QObject *parent) : QObject(parent), workerThread(new QThread)
{
	qRegisterMetaType<PaintArg>("PaintArg");
	workerThread->setObjectName("paint worker");
	worker = new PaintObject;
	worker->moveToThread(workerThread.get());
	connect(workerThread.get(), &QThread::finished, worker, &QObject::deleteLater);
	connect(this, &PaintController::doPaint, this, &PaintController::onPaint);
	connect(this, &PaintController::doProcessPaint, worker, &PaintObject::processPaint);
	workerThread->start();
}

PaintController::~PaintController()
{
	/* The worker is deleted on its own thread, and its destructor visits
	 * its senders: cut the link first, since this object may be gone by
	 * then (always so for a worker that outlives the wait below). */
	disconnect(this, nullptr, worker, nullptr);
	workerThread->requestInterruption();
	workerThread->quit();
	if (!workerThread->wait(3000)) {
		/* A write that never returns: the thread is left to end on its
		 * own rather than destroyed while it runs. */
		qWarning("PaintController: the paint worker did not stop within 3 s");
		workerThread.release();
	}
}

void PaintController::resetPointList()
{
	queuedPoints.clear();
}

namespace {

/* A pen batch from five points, oldest first: the newest is the pointer,
 * the fourth goes to x2/y2, the first three to `points`. */
PaintArg PenBatch(PaintArg batch, const QPoint (&five)[5])
{
	batch.x = five[4].x();
	batch.y = five[4].y();
	batch.x2 = five[3].x();
	batch.y2 = five[3].y();
	batch.points = {five[0], five[1], five[2]};
	return batch;
}

} // namespace

void PaintController::onPaint(const PaintArg &arg)
{
	if (arg.tool != ToolBarItemPen) {
		emit doProcessPaint(arg);
		return;
	}
	if (queuedPoints.size() < 4) {
		queuedPoints.append(QPoint(arg.x, arg.y));
		return;
	}
	const QPoint five[5] = {queuedPoints[0], queuedPoints[1], queuedPoints[2], queuedPoints[3],
				QPoint(arg.x, arg.y)};
	queuedPoints.clear();
	emit doProcessPaint(PenBatch(arg, five));
}

void PaintController::endStroke()
{
	if (queuedPoints.isEmpty())
		return;
	/* The older slots repeat the oldest point: the layer joins the batch
	 * to the stroke's end, and a repeated point draws nothing more. */
	const int n = queuedPoints.size();
	QPoint five[5];
	for (int i = 0; i < 5; i++)
		five[i] = queuedPoints[std::max(0, i - (5 - n))];
	queuedPoints.clear();
	PaintArg tail;
	tail.tool = ToolBarItemPen;
	tail.pressed = true;
	emit doProcessPaint(PenBatch(tail, five));
}
