/*
 * Turns left-button presses, moves and releases into a drag or a resize. A press picks one of the
 * two from the region under the pointer and stores the start point and size; moves apply it inside
 * the parent's rectangle, and the release ends it and emits the scaled result.
 */
#include "background-widget.hpp"

#include "region-frame-geometry.hpp"

#include <QEvent>
#include <QMouseEvent>

#include <algorithm>
#include <cstdlib>

using namespace region_frame;

BackgroundWidget::BackgroundWidget(QWidget *preview) : QWidget(preview)
{
	// Moves must arrive with no button held, or the cursor would not change over an edge.
	setMouseTracking(true);
	installEventFilter(this);
}

void BackgroundWidget::setCompanions(QWidget *first, QWidget *second)
{
	companions[0] = first;
	companions[1] = second;
}

int BackgroundWidget::Scaled(int value, int span, int frame)
{
	// The fraction is dropped: x 100 in a preview 960 wide gives 100 * 1280 / 960 = 133.
	return span > 0 ? value * frame / span : value;
}

bool BackgroundWidget::eventFilter(QObject *watched, QEvent *event)
{
	if (watched == this && (event->type() == QEvent::Enter || event->type() == QEvent::Leave)) {
		for (const QPointer<QWidget> &companion : companions)
			if (companion)
				companion->setVisible(event->type() == QEvent::Enter);
	}
	return QWidget::eventFilter(watched, event);
}

void BackgroundWidget::UpdateRegion(QPoint point)
{
	region = RegionNone;
	if (HasCompanion()) {
		const bool right = point.x() >= width() - kBand && point.x() < width();
		const bool bottom = point.y() >= height() - kBand && point.y() < height();
		region = right && bottom ? RegionBottomRight : right ? RegionRight : bottom ? RegionBottom : RegionNone;
	}
	switch (region) {
	case RegionBottomRight:
		setCursor(Qt::SizeFDiagCursor);
		break;
	case RegionRight:
		setCursor(Qt::SizeHorCursor);
		break;
	case RegionBottom:
		setCursor(Qt::SizeVerCursor);
		break;
	default:
		setCursor(Qt::ArrowCursor);
		break;
	}
}

void BackgroundWidget::mousePressEvent(QMouseEvent *event)
{
	if (event->button() != Qt::LeftButton)
		return;
	// The region found here holds for the whole drag, as moves with the button down do not
	// recompute it.
	UpdateRegion(event->pos());
	pressPoint = event->pos();
	pressSize = size();
	if (region == RegionNone)
		moving = true;
	else
		resizing = true;
}

void BackgroundWidget::mouseMoveEvent(QMouseEvent *event)
{
	QWidget *preview = parentWidget();
	if (!(event->buttons() & Qt::LeftButton) || !preview) {
		UpdateRegion(event->pos());
		return;
	}
	const QRect bounds = preview->rect();
	if (moving) {
		// The event's position is relative to this widget, so pos() brings it into the parent. The
		// limits below use max(0, ...) because std::clamp needs its upper limit not below the
		// lower, even when the widget is larger than the preview.
		const QPoint wanted = pos() + event->pos() - pressPoint;
		move(std::clamp(wanted.x(), 0, std::max(0, bounds.width() - width())),
		     std::clamp(wanted.y(), 0, std::max(0, bounds.height() - height())));
	} else if (resizing) {
		QSize wanted = size();
		// The top-left corner stays put, so the change counts from the press: 300 wide, pressed at
		// x 298, pointer at 348 gives 350.
		if (region == RegionRight || region == RegionBottomRight)
			wanted.setWidth(pressSize.width() + event->pos().x() - pressPoint.x());
		if (region == RegionBottom || region == RegionBottomRight)
			wanted.setHeight(pressSize.height() + event->pos().y() - pressPoint.y());
		wanted = wanted.expandedTo(QSize(1, 1)).boundedTo(QSize(bounds.width() - x(), bounds.height() - y()));
		if (wanted != size()) {
			resize(wanted);
			emit sig_ChangeLinkMicWidget(this);
		}
	}
}

void BackgroundWidget::mouseReleaseEvent(QMouseEvent *event)
{
	if (event->button() != Qt::LeftButton)
		return;
	QWidget *preview = parentWidget();
	const QSize span = preview ? preview->size() : QSize(1280, 720);
	if (moving) {
		moving = false;
		emit sig_mergeChangeViewPosStream(
			this, QPoint(Scaled(x(), span.width(), 1280), Scaled(y(), span.height(), 720)));
	} else if (resizing) {
		resizing = false;
		// Changes of 5 pixels or less in both directions stay on screen but are not reported.
		if (std::abs(width() - pressSize.width()) > 5 || std::abs(height() - pressSize.height()) > 5)
			emit sig_mergeChangeViewSizeStream(this, QSize(Scaled(width(), span.width(), 1280),
								      Scaled(height(), span.height(), 720)));
	}
}
