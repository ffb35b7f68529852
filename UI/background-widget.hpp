#pragma once

/* The co-host's video window over the preview in a link-mic live: dragged
 * with the left button it moves within the preview; while it has a
 * companion widget its right and bottom edges resize it. Releases report
 * the new place or size scaled from the preview to a 1280 x 720 frame.
 * Nothing in this build creates it. GUI thread only. */

#include <QPoint>
#include <QPointer>
#include <QSize>
#include <QWidget>

class BackgroundWidget : public QWidget {
	Q_OBJECT

public:
	/* `preview` is the parent: the rectangle the window stays in. */
	explicit BackgroundWidget(QWidget *preview);

	/* Nothing in the program sets these; tests do. They show while the
	 * pointer is over the window. */
	void setCompanions(QWidget *first, QWidget *second = nullptr);

signals:
	void sig_mergeChangeViewPosStream(QWidget *widget, QPoint position);
	void sig_mergeChangeViewSizeStream(QWidget *widget, QSize size);
	void sig_ChangeLinkMicWidget(QWidget *widget);

protected:
	bool eventFilter(QObject *watched, QEvent *event) override;
	void mousePressEvent(QMouseEvent *event) override;
	void mouseMoveEvent(QMouseEvent *event) override;
	void mouseReleaseEvent(QMouseEvent *event) override;

private:
	bool HasCompanion() const { return companions[0] || companions[1]; }
	void UpdateRegion(QPoint point);
	/* `value` of the preview's `span` in the 1280 x 720 frame's `frame`. */
	static int Scaled(int value, int span, int frame);

	bool moving = false;
	bool resizing = false;
	/* The frame's codes: 1 bottom, 3 right, 6 bottom-right, 8 none. */
	int region = 8;
	QPoint pressPoint;
	QSize pressSize;
	QPointer<QWidget> companions[2];
};
