#pragma once

/* The drawing-command dispatcher the editable preview feeds. This form
 * takes the commands and drops them: writing them into the annotation
 * source comes with the drawing functions. The worker thread exists from
 * construction to destruction so the preview's lifetime stays the same
 * once the worker does real work. GUI thread, except PaintObject (worker). */

#include <ziz.h>

#include <QList>
#include <QMetaType>
#include <QObject>
#include <QPoint>
#include <QThread>

#include <climits>

/* One drawing command, in target-source pixels. x2/y2 are INT_MAX when the
 * command has no second point. */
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

/* How long a writer waits for the annotation target to take the next
 * command before the command is dropped. */
inline constexpr uint64_t kPaintDoneWaitNs = 100000000; /* 100 ms */

/* Waits, yielding the thread, until the target's settings read
 * "last_paint_done" true. False after kPaintDoneWaitNs, logged at debug level
 * with `writer`: the caller then writes nothing. Any thread. */
bool WaitForPaintDone(ziz_data_t *settings, const char *writer);

/* The current scene's annotation target: the item of the source named
 * "whiteboard", else the top-most "ppt", else the top-most "image". With
 * `atPress` the bottom-most "ppt" is taken instead. Borrowed (the scene
 * holds it), or null. */
ziz_sceneitem_t *FindAnnotationTarget(ziz_scene_t *scene, bool atPress);

/* Lives on the controller's worker thread. */
class PaintObject : public QObject {
	Q_OBJECT

public slots:
	void Paint(const PaintArg &arg);
};

class PaintController : public QObject {
	Q_OBJECT

	QThread worker;
	PaintObject *object = nullptr;
	QList<QPoint> penPoints;
	int penCount = 0;

public:
	explicit PaintController(QObject *parent = nullptr);
	~PaintController() override;

	/* Forgets the pen points collected since the last press. */
	void resetPointList();
	int PendingPenPoints() const { return penPoints.size(); }

signals:
	void doPaint(const PaintArg &arg);

private slots:
	void HandlePaint(const PaintArg &arg);
};
