#include "hotkey-filter.hpp"

#include "qt-wrappers.hpp"
#include "ziz-app.hpp"

#include <ziz-hotkey.h>

#include <QDialog>
#include <QKeyEvent>
#include <QMouseEvent>

#include <X11/keysym.h>

/* Hands a press or release to the engine; true when the window should not
 * see the event. While hotkeys may not act in the program's windows
 * (settings dialog open, "DisableHotkeysInFocus") a press stays with the
 * window and is not handed on; a release still is, so that a key pressed
 * before the switch does not stay held. Without the client's application
 * object (a bare widget) presses always count. */
static bool Inject(ziz_key_combination_t hotkey, bool pressed)
{
	ZIZApp *app = qobject_cast<ZIZApp *>(qApp);
	const bool acts = !app || app->InFocusHotkeysAct();
	if (pressed && !acts)
		return false;
	ziz_hotkey_inject_event(hotkey, pressed);
	return acts;
}

static int MouseButtonKey(Qt::MouseButton button)
{
	if (button == Qt::MiddleButton)
		return ZIZ_KEY_MOUSE3;
	for (int n = 1; n <= 24; n++) {
		if (button == (Qt::MouseButton)(4u << n))
			return ZIZ_KEY_MOUSE3 + n;
	}
	return -1;
}

static bool FilterMouse(QMouseEvent *event)
{
	bool pressed = event->type() == QEvent::MouseButtonPress;
	Qt::MouseButton button = event->button();

	switch (button) {
	case Qt::NoButton:
	case Qt::LeftButton:
	case Qt::RightButton:
	case Qt::AllButtons:
		return false;
	default:
		break;
	}

	ziz_key_combination_t hotkey = {};
	hotkey.modifiers = TranslateQtKeyboardEventModifiers(event->modifiers());
	int key = MouseButtonKey(button);
	hotkey.key = key < 0 ? ZIZ_KEY_NONE : (ziz_key_t)key;
	return Inject(hotkey, pressed);
}

static bool FilterKey(QObject *obj, QKeyEvent *event)
{
	bool pressed = event->type() == QEvent::KeyPress;
	ziz_key_combination_t hotkey = {};

	switch (event->key()) {
	case Qt::Key_Shift:
	case Qt::Key_Control:
	case Qt::Key_Alt:
	case Qt::Key_Meta:
		hotkey.key = ZIZ_KEY_NONE;
		break;

	case Qt::Key_CapsLock:
		/* X reports Caps Lock's release as a press of the lock state. */
		hotkey.key = ziz_key_from_virtual_key(XK_Caps_Lock);
		pressed = true;
		break;

	case Qt::Key_Escape:
	case Qt::Key_Return:
	case Qt::Key_Enter:
		/* A dialog must still see these to close or accept. */
		if (pressed && qobject_cast<QDialog *>(obj))
			return false;
		hotkey.key = ziz_key_from_virtual_key((int)event->nativeVirtualKey());
		break;

	default:
		hotkey.key = ziz_key_from_virtual_key((int)event->nativeVirtualKey());
	}

	hotkey.modifiers = TranslateQtKeyboardEventModifiers(event->modifiers());
	return Inject(hotkey, pressed);
}

ZIZEventFilter *CreateShortcutFilter()
{
	return new ZIZEventFilter([](QObject *obj, QEvent *event) {
		switch (event->type()) {
		case QEvent::MouseButtonPress:
		case QEvent::MouseButtonRelease:
			return FilterMouse(static_cast<QMouseEvent *>(event));
		case QEvent::KeyPress:
		case QEvent::KeyRelease:
			return FilterKey(obj, static_cast<QKeyEvent *>(event));
		default:
			return false;
		}
	});
}

ZIZEventFilter *InstallShortcutFilter(QObject *owner)
{
	ZIZEventFilter *filter = CreateShortcutFilter();
	filter->setParent(owner);
	owner->installEventFilter(filter);
	return filter;
}
