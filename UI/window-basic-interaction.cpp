/*
 * Feeds a source with input from the widget that draws it, and closes or retitles the dialog when
 * the source is removed or renamed. One event filter on the preview sorts Qt events to the
 * handlers, which turn them into engine events and send them straight to the source. Pointer
 * positions first pass through GetSourceRelativeXY, whose fit has to agree with what DrawPreview
 * draws, or clicks land beside their target. Drawing starts once the preview reports its display,
 * and the filter, signals and draw callback are taken down while the dialog's members still exist.
 */
#include "window-basic-interaction.hpp"

#include "display-fit.hpp"
#include "qt-wrappers.hpp"
#include "ui_ZIZBasicInteraction.h"
#include "window-basic-main.hpp"
#include "ziz-app.hpp"

#include <util/base.h>

#include <QCloseEvent>
#include <QEnterEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace {

QString TitleFor(const char *name)
{
	// Source names are UTF-8, so the name is decoded explicitly before it replaces the
	// placeholder.
	return LocaleQText("Basic.InteractionWindow").replace("%1", QString::fromUtf8(name));
}

/* Halves upward, as the display's own size is taken. */
int RoundUp(double v)
{
	// Halves go up on both sides of zero: 2.5 gives 3 and -2.5 gives -2, where std::round would
	// give -3.
	return int(std::floor(v + 0.5));
}

// Takes the set of held buttons, so several flags can be set at once; buttons other than these
// three add nothing.
uint32_t ButtonFlags(Qt::MouseButtons buttons)
{
	uint32_t flags = 0;
	if (buttons & Qt::LeftButton)
		flags |= INTERACT_MOUSE_LEFT;
	if (buttons & Qt::MiddleButton)
		flags |= INTERACT_MOUSE_MIDDLE;
	if (buttons & Qt::RightButton)
		flags |= INTERACT_MOUSE_RIGHT;
	return flags;
}

} // namespace

ZIZBasicInteraction::ZIZBasicInteraction(QWidget *parent, ZIZSource source_)
	: QDialog(parent), mainWindow(qobject_cast<ZIZBasic *>(parent)), ui(new Ui_ZIZBasicInteraction), source(source_)
{
	signal_handler_t *handler = ziz_source_get_signal_handler(source);
	removeHandler.Connect(handler, "remove", SourceRemoved, this);
	renameHandler.Connect(handler, "rename", SourceRenamed, this);

	displayFilter.reset(BuildEventFilter());

	const int cx = int(config_get_int(AppGlobalConfig(), "InteractionWindow", "cx"));
	const int cy = int(config_get_int(AppGlobalConfig(), "InteractionWindow", "cy"));

	ui->setupUi(this);
	// Without tracking, Qt reports moves only while a button is held, and the source would see no
	// hovering.
	ui->preview->setMouseTracking(true);
	// Key events reach only the focused widget, so the preview must accept focus by click and by
	// Tab.
	ui->preview->setFocusPolicy(Qt::StrongFocus);
	ui->preview->installEventFilter(displayFilter.get());

	// A stored size counts only when both sides exceed 400; 0 x 0 or 400 x 900 leaves the size the
	// form set.
	if (cx > 400 && cy > 400)
		resize(cx, cy);

	setWindowTitle(TitleFor(ziz_source_get_name(source)));

	// The callback needs an existing display, so its registration waits for this signal.
	connect(ui->preview, &VIVODAdidavu::DisplayCreated, this, [this](VIVODAdidavu *display) {
		ziz_display_add_draw_callback(display->GetDisplay(), DrawPreview, this);
	});
}

ZIZBasicInteraction::~ZIZBasicInteraction()
{
	/* Before the source goes: Escape hid the dialog without a close. */
	RemoveDrawCallback();
	// The preview is a child widget that QWidget's destructor deletes after this class's members
	// are gone. The filter's lambda uses those members, so it must be off the preview by then.
	ui->preview->removeEventFilter(displayFilter.get());
	displayFilter.reset();
	removeHandler.Disconnect();
	renameHandler.Disconnect();
}

void ZIZBasicInteraction::Init()
{
	show();
}

// Can run more than once, and does nothing while there is no display. The function and `this` must
// be the same pair that was registered.
void ZIZBasicInteraction::RemoveDrawCallback()
{
	if (ziz_display_t *display = ui->preview->GetDisplay())
		ziz_display_remove_draw_callback(display, DrawPreview, this);
}

void ZIZBasicInteraction::closeEvent(QCloseEvent *event)
{
	// The base class decides first: after a refused close the dialog stays open, so its drawing
	// must continue and no size is stored.
	QDialog::closeEvent(event);
	if (!event->isAccepted())
		return;
	config_set_int(AppGlobalConfig(), "InteractionWindow", "cx", width());
	config_set_int(AppGlobalConfig(), "InteractionWindow", "cy", height());
	RemoveDrawCallback();
}

void ZIZBasicInteraction::SourceRemoved(void *data, calldata_t *)
{
	// With Qt's default connection type the call is queued from another thread, but runs at once
	// if the signal arrives on the GUI thread.
	QMetaObject::invokeMethod(static_cast<ZIZBasicInteraction *>(data), "close");
}

void ZIZBasicInteraction::SourceRenamed(void *data, calldata_t *params)
{
	// The title is built here so that a queued call carries its own QString and no pointer into
	// `params`, which may not outlast the signal.
	QMetaObject::invokeMethod(static_cast<ZIZBasicInteraction *>(data), "setWindowTitle",
				  Q_ARG(QString, TitleFor(calldata_string(params, "new_name"))));
}

void ZIZBasicInteraction::DrawPreview(void *data, uint32_t cx, uint32_t cy)
{
	ZIZBasicInteraction *window = static_cast<ZIZBasicInteraction *>(data);
	if (window->source)
		DrawSourceFitted(window->source, cx, cy);
}

// The caller owns the result. Types not listed return false, which leaves painting, resizing and
// the rest to the preview itself.
ZIZEventFilter *ZIZBasicInteraction::BuildEventFilter()
{
	return new ZIZEventFilter([this](QObject *, QEvent *event) {
		switch (event->type()) {
		case QEvent::MouseButtonPress:
		case QEvent::MouseButtonRelease:
		case QEvent::MouseButtonDblClick:
			return HandleMouseClickEvent(static_cast<QMouseEvent *>(event));
		case QEvent::MouseMove:
		case QEvent::Enter:
		case QEvent::Leave:
			return HandleMouseMoveEvent(event);
		case QEvent::KeyPress:
		case QEvent::KeyRelease:
			return HandleKeyEvent(static_cast<QKeyEvent *>(event));
		case QEvent::FocusIn:
		case QEvent::FocusOut:
			return HandleFocusEvent(static_cast<QFocusEvent *>(event));
		case QEvent::Wheel:
			return HandleMouseWheelEvent(static_cast<QWheelEvent *>(event));
		default:
			return false;
		}
	});
}

// Works in device pixels, then undoes the fit. At ratio 2 a 480 x 320 preview is 960 x 640; if the
// fit is at (0, 50) with scale 0.5, the mouse at (240, 160) becomes (480, 320) and then source
// point (960, 540).
bool ZIZBasicInteraction::GetSourceRelativeXY(int mouseX, int mouseY, int &relX, int &relY)
{
	const double ratio = ui->preview->devicePixelRatioF();
	const int pw = RoundUp(ui->preview->width() * ratio);
	const int ph = RoundUp(ui->preview->height() * ratio);
	const int mx = RoundUp(mouseX * ratio);
	const int my = RoundUp(mouseY * ratio);
	// The outputs are left untouched here, so callers set them to zero beforehand.
	if (pw <= 0 || ph <= 0)
		return false;

	// A source that has no size yet counts as 1 x 1, which keeps the fit away from a zero side.
	const uint32_t w = std::max(ziz_source_get_width(source), 1u);
	const uint32_t h = std::max(ziz_source_get_height(source), 1u);
	const FittedPicture fit = FitAndCentre(w, h, uint32_t(pw), uint32_t(ph));

	relX = int(float(mx - fit.x) / fit.scale);
	relY = int(float(my - fit.y) / fit.scale);
	return relX >= 0 && relX <= int(w) && relY >= 0 && relY <= int(h);
}

bool ZIZBasicInteraction::HandleMouseClickEvent(QMouseEvent *event)
{
	int32_t button;
	switch (event->button()) {
	case Qt::LeftButton:
		button = MOUSE_LEFT;
		break;
	case Qt::MiddleButton:
		button = MOUSE_MIDDLE;
		break;
	case Qt::RightButton:
		button = MOUSE_RIGHT;
		break;
	default:
		// Returning false leaves other buttons to the widget's normal handling.
		blog(LOG_WARNING, "unknown button type %d", int(event->button()));
		return false;
	}

	const bool mouseUp = event->type() == QEvent::MouseButtonRelease;
	// Qt sends the double-click in place of the second press, so that press carries 2, while the
	// release after it carries 1 again.
	const uint32_t clicks = event->type() == QEvent::MouseButtonDblClick ? 2 : 1;

	ziz_mouse_event mouse = {};
	// Qt's held buttons include the one just pressed, but no longer the one just released.
	mouse.modifiers = TranslateQtKeyboardEventModifiers(event->modifiers()) | ButtonFlags(event->buttons());
	const QPoint pos = event->localPos().toPoint();
	int x = 0, y = 0;
	// Sending a release from outside lets a drag that began on the picture end for the source too.
	const bool inside = GetSourceRelativeXY(pos.x(), pos.y(), x, y);
	mouse.x = x;
	mouse.y = y;

	/* A press outside the picture is dropped; its release still goes. */
	if (mouseUp || inside)
		ziz_source_send_mouse_click(source, &mouse, button, mouseUp, clicks);
	return true;
}

bool ZIZBasicInteraction::HandleMouseMoveEvent(QEvent *event)
{
	ziz_mouse_event mouse = {};
	// Stays true for QEvent::Leave, which has no position. A move over the border around the
	// picture is also reported as leaving.
	bool leave = true;

	if (event->type() == QEvent::MouseMove) {
		QMouseEvent *move = static_cast<QMouseEvent *>(event);
		mouse.modifiers = TranslateQtKeyboardEventModifiers(move->modifiers()) | ButtonFlags(move->buttons());
		const QPoint pos = move->localPos().toPoint();
		int x = 0, y = 0;
		leave = !GetSourceRelativeXY(pos.x(), pos.y(), x, y);
		mouse.x = x;
		mouse.y = y;
	} else if (event->type() == QEvent::Enter) {
		const QPoint pos = static_cast<QEnterEvent *>(event)->localPos().toPoint();
		int x = 0, y = 0;
		leave = !GetSourceRelativeXY(pos.x(), pos.y(), x, y);
		mouse.x = x;
		mouse.y = y;
	}

	ziz_source_send_mouse_move(source, &mouse, leave);
	return true;
}

bool ZIZBasicInteraction::HandleMouseWheelEvent(QWheelEvent *event)
{
	ziz_mouse_event mouse = {};
	mouse.modifiers = TranslateQtKeyboardEventModifiers(event->modifiers());

	const QPoint pixel = event->pixelDelta();
	const QPoint angle = event->angleDelta();
	// The axis with the larger angle wins and a tie is vertical; pixel deltas decide only when
	// there is no angle at all.
	const bool horizontal = std::abs(angle.x()) > std::abs(angle.y()) ||
				(angle.isNull() && std::abs(pixel.x()) > std::abs(pixel.y()));
	int xDelta = 0, yDelta = 0;
	// Pixel deltas are preferred where the device gives them: angle (0, 120) with pixel (0, 30)
	// sends a yDelta of 30. Only one axis is ever sent.
	if (!pixel.isNull()) {
		if (horizontal)
			xDelta = pixel.x();
		else
			yDelta = pixel.y();
	} else if (horizontal) {
		xDelta = angle.x();
	} else {
		yDelta = angle.y();
	}

	const QPointF at = event->position();
	int x = 0, y = 0;
	// A turn of the wheel outside the picture is dropped, yet still counts as handled.
	if (GetSourceRelativeXY(int(at.x()), int(at.y()), x, y)) {
		mouse.x = x;
		mouse.y = y;
		ziz_source_send_mouse_wheel(source, &mouse, xDelta, yDelta);
	}
	return true;
}

bool ZIZBasicInteraction::HandleFocusEvent(QFocusEvent *event)
{
	ziz_source_send_focus(source, event->type() == QEvent::FocusIn);
	return true;
}

bool ZIZBasicInteraction::HandleKeyEvent(QKeyEvent *event)
{
	// `key.text` points into this array, so it must live until the event has been sent.
	QByteArray text = event->text().toUtf8();
	ziz_key_event key = {};
	key.modifiers = TranslateQtKeyboardEventModifiers(event->modifiers());
	if (event->modifiers() & Qt::KeypadModifier)
		key.modifiers |= INTERACT_IS_KEY_PAD;
	key.text = text.data();
	key.native_modifiers = event->nativeModifiers();
	key.native_scancode = event->nativeScanCode();
	key.native_vkey = event->nativeVirtualKey();
	ziz_source_send_key_click(source, &key, event->type() == QEvent::KeyRelease);
	return true;
}
