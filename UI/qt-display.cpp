/*
 * Keeps one libziz display attached to a widget's native window. Visibility, screen, paint, resize
 * and show events all call CreateDisplay, which does nothing unless the window is exposed and no
 * display exists yet, so it does not matter which comes first. Once the display exists,
 * ResizeDisplay passes on later sizes in device pixels. The background colour is stored in the
 * widget, so it can be set before there is a display.
 */
#include "qt-display.hpp"

#include "qt-wrappers.hpp"

#include <QEvent>
#include <QResizeEvent>
#include <QScreen>
#include <QWindow>

#include <cmath>

VIVODAdidavu::VIVODAdidavu(QWidget *parent, Qt::WindowFlags flags) : QWidget(parent, flags)
{
	setAttribute(Qt::WA_PaintOnScreen);
	setAttribute(Qt::WA_StaticContents);
	setAttribute(Qt::WA_NoSystemBackground);
	setAttribute(Qt::WA_OpaquePaintEvent);
	// Making a child native would otherwise make its ancestors native too.
	setAttribute(Qt::WA_DontCreateNativeAncestors);
	// Gives the widget a window of its own, which windowHandle() below needs to return something
	// to connect to.
	setAttribute(Qt::WA_NativeWindow);

	if (QWindow *window = windowHandle()) {
		connect(window, &QWindow::visibleChanged, this,
			[this](bool visible) {
				if (!visible)
					return;
				if (!display)
					CreateDisplay();
				else
					ResizeDisplay();
			},
			Qt::DirectConnection);
		connect(window, &QWindow::screenChanged, this,
			[this](QScreen *) {
				// Another screen may have another scale factor, so the pixel size is sent again
				// even when the logical size is unchanged.
				CreateDisplay();
				ResizeDisplay();
			},
			Qt::DirectConnection);
	}
}

/* The display goes first: it waits for its draw callbacks to end. */
VIVODAdidavu::~VIVODAdidavu()
{
	display.reset();
}

QSize VIVODAdidavu::GetPixelSize() const
{
	const qreal ratio = devicePixelRatioF();
	// At a ratio of 1.25 a 101 by 50 widget gives 126.25 and 62.5, hence 126 by 63.
	return QSize(int(std::lround(width() * ratio)), int(std::lround(height() * ratio)));
}

void VIVODAdidavu::CreateDisplay()
{
	if (display || !windowHandle() || !windowHandle()->isExposed())
		return;

	QSize size = GetPixelSize();
	gs_init_data info = {};
	info.cx = uint32_t(size.width());
	info.cy = uint32_t(size.height());
	info.format = GS_RGBA;
	info.zsformat = GS_ZS_NONE;
	QTToGSWindow(winId(), info.window);

	display.reset(ziz_display_create(&info, backgroundColor));
	if (display)
		emit DisplayCreated(this);
}

void VIVODAdidavu::ResizeDisplay()
{
	if (!display)
		return;
	QSize size = GetPixelSize();
	ziz_display_resize(display, uint32_t(size.width()), uint32_t(size.height()));
}

void VIVODAdidavu::paintEvent(QPaintEvent *event)
{
	CreateDisplay();
	QWidget::paintEvent(event);
}

void VIVODAdidavu::resizeEvent(QResizeEvent *event)
{
	QWidget::resizeEvent(event);
	CreateDisplay();
	if (isVisible())
		ResizeDisplay();
	emit DisplayResized();
}

/* An expose arrives before the first paint on some servers. */
bool VIVODAdidavu::event(QEvent *event)
{
	bool result = QWidget::event(event);
	if (event->type() == QEvent::UpdateRequest || event->type() == QEvent::Show)
		CreateDisplay();
	return result;
}

QColor VIVODAdidavu::GetDisplayBackgroundColor() const
{
	return QColor::fromRgb(backgroundColor & 0xFF, (backgroundColor >> 8) & 0xFF, (backgroundColor >> 16) & 0xFF,
			       (backgroundColor >> 24) & 0xFF);
}

void VIVODAdidavu::SetDisplayBackgroundColor(const QColor &color)
{
	// Red takes the lowest byte: red 0x10, green 0x20, blue 0x30 and alpha 0xFF pack to
	// 0xFF302010.
	uint32_t packed = uint32_t(color.red()) | (uint32_t(color.green()) << 8) | (uint32_t(color.blue()) << 16) |
			  (uint32_t(color.alpha()) << 24);
	if (packed == backgroundColor)
		return;
	backgroundColor = packed;
	UpdateDisplayBackgroundColor();
}

void VIVODAdidavu::UpdateDisplayBackgroundColor()
{
	// Without a display nothing is lost, since CreateDisplay passes the stored colour along.
	if (display)
		ziz_display_set_background_color(display, backgroundColor);
}
