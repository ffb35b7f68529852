#pragma once

/* The drawing-command dispatcher the editable preview feeds with its drags
 * and laser-pen moves. On the GUI thread it gathers pen points into batches
 * of five and passes each command on to a worker object on a thread of its
 * own, which waits for the drawing layer and writes the command into the
 * drawing channel, so the GUI thread never waits for the layer on a move.
 *
 * Threads: PaintController on the GUI thread (queuedPoints is its own);
 * PaintObject on the worker thread, reading only the scene the main window
 * publishes (paint-settings-channel.hpp). */

#include <ziz-data.h>

#include <QList>
#include <QMetaType>
#include <QObject>
#include <QPoint>

#include <climits>
#include <memory>

class QThread;

/* One drawing command, in target-source pixels. x2/y2 are INT_MAX when the
 * command has no second point; a pen batch carries its fourth point there
 * and its first three in `points`, oldest first. */
struct PaintArg {
	int tool = 0;
	bool pressed = false;
	int x = 0;
	int y = 0;
	int x2 = INT_MAX;
	int y2 = INT_MAX;
	QList<QPoint> points;
	int startX = 0;
	int startY = 0;
};
Q_DECLARE_METATYPE(PaintArg)

/* Writes the keys of a command that reached the worker (laser pen move,
 * pen batch, rectangle drag; nothing for the eraser) in the channel's
 * order. Called inside a channel write. */
void WritePaintKeys(ziz_data_t *settings, const PaintArg &arg);

/* Lives on the controller's worker thread; no state of its own. */
class PaintObject : public QObject {
	Q_OBJECT

public slots:
	/* Waits for the layer (at most 2 s, or until the thread is asked to
	 * stop) and writes the command; nothing without a scene or target. */
	void processPaint(const PaintArg &arg);
};

class PaintController : public QObject {
	Q_OBJECT

	QList<QPoint> queuedPoints;
	/* Held by pointer so a thread that outlives the destructor's bound can
	 * be let go instead of destroyed while running. */
	std::unique_ptr<QThread> workerThread;
	PaintObject *worker = nullptr;

public:
	explicit PaintController(QObject *parent = nullptr);
	/* Asks the worker to stop, waits at most 3 s; commands still queued
	 * are dropped. */
	~PaintController() override;

	/* Forgets the pen points gathered since the last batch. */
	void resetPointList();
	/* At the release: the pen points gathered since the last batch go as
	 * one last batch, so the stroke reaches its end. */
	void endStroke();
	int PendingPenPoints() const { return queuedPoints.size(); }
	/* The worker object (tests queue a marker behind the commands). */
	QObject *Worker() const { return worker; }

signals:
	/* From the preview; handled at once on the emitting (GUI) thread. */
	void doPaint(const PaintArg &arg);
	/* To the worker, queued. */
	void doProcessPaint(const PaintArg &arg);

public slots:
	void onPaint(const PaintArg &arg);
};
