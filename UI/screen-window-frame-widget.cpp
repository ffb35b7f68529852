/*
 * Builds the frame window, cuts its shape down to bar and border, and turns mouse drags into crop
 * settings on the source. A press fixes the region and sets either moving or resizing; each later
 * move event changes the geometry through the region_frame functions, and updataViewSize then
 * writes the crop from the new geometry. Hover moves only refresh the region and the cursor. The
 * source is held weakly and locked for the length of one update, so it may vanish at any time
 * between events.
 */
#include "screen-window-frame-widget.hpp"

#include "live-room-resources.hpp"
#include "popup-shape.hpp"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QRegion>
#include <QScreen>
#include <QSpacerItem>
#include <QVBoxLayout>

#include <algorithm>

using namespace region_frame;

/* `layout` named `name`, with no spacing and no margins. */
template<typename Layout> static Layout *Bare(Layout *layout, const char *name)
{
	layout->setObjectName(name);
	layout->setSpacing(0);
	layout->setContentsMargins(0, 0, 0, 0);
	return layout;
}

static QLabel *BorderLabel(QWidget *parent, const char *name, const char *style)
{
	QLabel *label = new QLabel(parent);
	label->setObjectName(name);
	label->setStyleSheet(style);
	// Without tracking, Qt delivers moves only while a button is held, and hovering over this
	// strip would not update the cursor.
	label->setMouseTracking(true);
	return label;
}

ScreenWindowFrameWidget::ScreenWindowFrameWidget(QWidget *parent) : QWidget(parent)
{
	InitLiveRoomResources();
	setObjectName("ScreenWindowFrame");
	setWindowTitle(QCoreApplication::translate("ScreenWindowFrame", "区域屏幕分享"));
	setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
	/* Only a compositor shows translucent pixels; without one the bar and
	 * the border are opaque anyway and the mask leaves the rest out. */
	if (CompositorRunning())
		setAttribute(Qt::WA_TranslucentBackground, true);
	setAttribute(Qt::WA_DeleteOnClose, true);
	setMouseTracking(true);
	resize(1156, 695);

	QVBoxLayout *outer = Bare(new QVBoxLayout(this), "verticalLayout_2");

	titleBar = new QWidget(this);
	titleBar->setObjectName("widget");
	titleBar->setFixedHeight(kTitleHeight);
	titleBar->setStyleSheet("QWidget#widget { background-color: rgb(255, 255, 255); border: none; "
				"border-radius: 4px; }");
	titleBar->setMouseTracking(true);
	QHBoxLayout *titleLayout = Bare(new QHBoxLayout(titleBar), "horizontalLayout_2");
	// Replaces the zero margins set by Bare.
	titleLayout->setContentsMargins(10, 0, 10, 0);
	titleLabel = new QLabel(QCoreApplication::translate("ScreenWindowFrame", "正在区域分享"), titleBar);
	titleLabel->setObjectName("label");
	titleLabel->setStyleSheet("color: #FA5D5C; font-family: \"Microsoft YaHei\"; font-size: 12px;");
	titleLabel->setMouseTracking(true);
	titleLayout->addWidget(titleLabel);
	titleLayout->addItem(new QSpacerItem(486, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
	closeButton = new QPushButton(titleBar);
	closeButton->setObjectName("CloseScreenFrameBtn");
	closeButton->setFixedSize(42, 15);
	closeButton->setStyleSheet("background-image: url(:/res/images/screenWindowClose.png); "
				   "background-position: center; background-repeat: no-repeat; "
				   "background-color: transparent; border: none;");
	closeButton->setCursor(Qt::PointingHandCursor);
	closeButton->setMouseTracking(true);
	titleLayout->addWidget(closeButton);
	outer->addWidget(titleBar);

	QHBoxLayout *body = Bare(new QHBoxLayout(), "horizontalLayout");
	leftLabel = BorderLabel(this, "LeftLabel", "background-color: #FF0000;");
	leftLabel->setFixedWidth(kBorder);
	body->addWidget(leftLabel);
	QVBoxLayout *middle = Bare(new QVBoxLayout(), "verticalLayout");
	upLabel = BorderLabel(this, "UpLabel", "background-color: #FF0000;");
	upLabel->setFixedHeight(kBorder);
	upLabel->setAlignment(Qt::AlignCenter);
	middle->addWidget(upLabel);
	// The expanding spacer keeps the interior empty and pushes the top and bottom strips to the
	// edges.
	middle->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));
	downLabel = BorderLabel(this, "DownLabel", "background-color: #FF0000; border: none;");
	downLabel->setFixedHeight(kBorder);
	middle->addWidget(downLabel);
	body->addLayout(middle);
	rightLabel = BorderLabel(this, "RightLabel", "background-color: #FF0000; border: none;");
	rightLabel->setFixedWidth(kBorder);
	body->addWidget(rightLabel);
	outer->addLayout(body);

	connect(closeButton, &QPushButton::clicked, this, &ScreenWindowFrameWidget::onCloseButtonClicked);
	// A hidden widget gets its resize event only when shown, so the first mask is set directly.
	UpdateMask();
}

void ScreenWindowFrameWidget::setSource(ziz_source_t *source)
{
	// Null drops the reference, after which source() gives null and drags no longer write a crop.
	weakSource = source ? ZIZWeakSource::Adopt(ziz_source_get_weak_source(source)) : ZIZWeakSource();
}

ZIZSource ScreenWindowFrameWidget::source() const
{
	return weakSource ? ZIZSource::Adopt(ziz_weak_source_get_source(weakSource)) : ZIZSource();
}

QSize ScreenWindowFrameWidget::ScreenSize()
{
	QScreen *screen = QGuiApplication::primaryScreen();
	// Without a primary screen the size is invalid, -1 by -1, and ClampedMove then keeps the old
	// position.
	return screen ? screen->geometry().size() : QSize();
}

/* ---- the window's shape ---------------------------------------------------------- */

void ScreenWindowFrameWidget::resizeEvent(QResizeEvent *event)
{
	QWidget::resizeEvent(event);
	UpdateMask();
}

void ScreenWindowFrameWidget::UpdateMask()
{
	// The strips must match the layout's bar and label sizes, or the mask would clip the border.
	// At 1156x695 the side strips cover rows 25 to 694, at columns 0 to 3 and 1152 to 1155, and
	// the top and bottom strips fill the 1148 columns between them. The max calls keep very small
	// windows from producing negative sizes.
	const int w = width();
	const int h = height();
	const int inner = std::max(0, h - kTitleHeight);
	QRegion shape = RoundedRegion(QSize(w, kTitleHeight), 4);
	shape += QRect(0, kTitleHeight, kBorder, inner);
	shape += QRect(w - kBorder, kTitleHeight, kBorder, inner);
	shape += QRect(kBorder, kTitleHeight, std::max(0, w - 2 * kBorder), kBorder);
	shape += QRect(kBorder, h - kBorder, std::max(0, w - 2 * kBorder), kBorder);
	setMask(shape);
}

/* ---- pointer ------------------------------------------------------------------------ */

void ScreenWindowFrameWidget::UpdateRegion(QPoint point)
{
	// Kept as a member because a resize goes on using the region found at the press.
	pointerRegion = RegionAt(point, size());
	switch (pointerRegion) {
	case RegionBottomRight:
	case RegionTopLeft:
		setCursor(Qt::SizeFDiagCursor);
		break;
	case RegionTopRight:
	case RegionBottomLeft:
		setCursor(Qt::SizeBDiagCursor);
		break;
	case RegionRight:
	case RegionLeft:
		setCursor(Qt::SizeHorCursor);
		break;
	case RegionBottom:
	case RegionTop:
		setCursor(Qt::SizeVerCursor);
		break;
	default: {
		// The button is a child of the title bar, so its corner has to be mapped into frame
		// coordinates before the comparison.
		const QRect button(closeButton->mapTo(this, QPoint(0, 0)), closeButton->size());
		setCursor(button.contains(point) ? Qt::ArrowCursor : Qt::SizeAllCursor);
		break;
	}
	}
}

void ScreenWindowFrameWidget::mousePressEvent(QMouseEvent *event)
{
	if (event->button() != Qt::LeftButton)
		return;
	/* The region of the press itself: a frame that opened under a still
	 * pointer has seen no move yet. */
	UpdateRegion(event->localPos().toPoint());
	if (pointerRegion == RegionNone) {
		// RegionNone includes the title bar between its side bands, so dragging there moves the
		// window. The press point stays in frame coordinates.
		moving = true;
		pressPoint = event->localPos().toPoint();
	} else {
		resizing = true;
	}
}

void ScreenWindowFrameWidget::mouseReleaseEvent(QMouseEvent *event)
{
	if (event->button() != Qt::LeftButton)
		return;
	// A press sets just one of the two flags, so clearing that one ends the drag.
	if (moving)
		moving = false;
	else
		resizing = false;
}

void ScreenWindowFrameWidget::mouseMoveEvent(QMouseEvent *event)
{
	const QPoint point = event->localPos().toPoint();
	// During a drag the region is not recomputed; otherwise a pointer leaving the thin band would
	// lose the edge it holds.
	if (!(event->buttons() & Qt::LeftButton) || (!moving && !resizing)) {
		UpdateRegion(point);
		return;
	}

	const QRect frame = geometry();
	const QSize screen = ScreenSize();
	if (moving) {
		// Keeps the grabbed pixel under the pointer: a frame at x 100, pressed at 50 and now at
		// 60, wants x 110. After the move the pointer is at 50 again, so pressPoint needs no
		// update.
		move(ClampedMove(frame, frame.topLeft() + point - pressPoint, screen));
		updataViewSize();
	} else if (pointerRegion != RegionNone) {
		QRect resized;
		if (ResizedFrame(frame, pointerRegion, point, screen, resized))
			setGeometry(resized);
		// After a refused resize the geometry is unchanged, and the same crop is written again.
		updataViewSize();
	}
}

/* ---- the capture --------------------------------------------------------------------- */

void ScreenWindowFrameWidget::updataViewSize()
{
	ZIZSource captured = source();
	if (!captured)
		return;
	// Reads the live geometry, so callers must move or resize first. At 0,0 with 1156x695 on a
	// 1920x1080 screen the keys are left 4, top 29, right 769 and bottom 390.
	const Crop crop = CropFromFrame(geometry(), ScreenSize());
	ZIZData settings = ZIZData::Adopt(ziz_source_get_settings(captured));
	ziz_data_set_int(settings, "left", crop.left);
	ziz_data_set_int(settings, "top", crop.top);
	ziz_data_set_int(settings, "right", crop.right);
	ziz_data_set_int(settings, "bottom", crop.bottom);
	ziz_source_update(captured, settings);
}

void ScreenWindowFrameWidget::onCloseButtonClicked()
{
	if (ZIZSource captured = source()) {
		ZIZData settings = ZIZData::Adopt(ziz_source_get_settings(captured));
		// The window pointer key is cleared before the source is removed and before close(), which
		// leads to this widget's deletion.
		ziz_data_set_ptr(settings, "crop_apply_window_ptr", nullptr);
		ziz_source_remove(captured);
	}
	close();
}
