#pragma once

/* The desktop frame around the screen rectangle that a region capture
 * ("monitor_capture" with "crop_apply") puts on air: a white title bar with
 * a close button, and a 4 px red border around an interior that is not part
 * of the window at all (an X Shape mask covers only the bar and the border),
 * so the captured rectangle is never covered and presses there reach the
 * window beneath. Dragging the frame or its edges rewrites the capture's
 * crop keys at once.
 *
 * A top-level window with no parent that deletes itself when closed; the
 * main window keeps it in its frame registry. It holds only a weak
 * reference to its source: a source gone by another path gets no crop, and
 * the close button then only closes. GUI thread only. */

#include "region-frame-geometry.hpp"

#include <ziz.hpp>

#include <QPoint>
#include <QWidget>

class QLabel;
class QPushButton;

class ScreenWindowFrameWidget : public QWidget {
	Q_OBJECT

public:
	explicit ScreenWindowFrameWidget(QWidget *parent = nullptr);

	/* The source whose region this frame marks (a weak reference is kept). */
	void setSource(ziz_source_t *source);
	/* A new reference to the source, or null when it is gone. */
	ZIZSource source() const;

	/* The primary screen's size: the space the crop keys count in. */
	static QSize ScreenSize();

	region_frame::Region region() const { return pointerRegion; }

protected:
	void mousePressEvent(QMouseEvent *event) override;
	void mouseReleaseEvent(QMouseEvent *event) override;
	void mouseMoveEvent(QMouseEvent *event) override;
	void resizeEvent(QResizeEvent *event) override;

private slots:
	void onCloseButtonClicked();
	/* Writes the crop keys from the frame's geometry. */
	void updataViewSize();

private:
	void UpdateRegion(QPoint point);
	void UpdateMask();

	QWidget *titleBar = nullptr;
	QLabel *titleLabel = nullptr;
	QPushButton *closeButton = nullptr;
	QLabel *leftLabel = nullptr;
	QLabel *upLabel = nullptr;
	QLabel *downLabel = nullptr;
	QLabel *rightLabel = nullptr;

	ZIZWeakSource weakSource;
	bool moving = false;
	bool resizing = false;
	region_frame::Region pointerRegion = region_frame::RegionNone;
	QPoint pressPoint;
};
