#pragma once

/* What the drawing window tests share: the running main window's tool bar,
 * its pop-up and their forms, a scene of the test's own made current with
 * its whiteboard layer, and the drawing commands that reach a layer. */

#include "channel-record.hpp"
#include "qt-messages.hpp"

#include "editing-support/editing-harness.hpp"

#include "tool-bar-property-widget.hpp"
#include "tool-bar.hpp"
#include "ui_ToolBar.h"
#include "ui_ToolBarPropertyWidget.h"

#include <ziz-fixtures/x-client.hpp>

#include <QCursor>
#include <QGuiApplication>
#include <QWindow>
#include <QX11Info>

#include <xcb/xcb.h>

#include <cstdlib>

namespace drawing_test {

inline ZIZBasic *Main()
{
	return ZIZBasic::Get();
}
inline ToolBar *Bar()
{
	return Main()->toolBar.get();
}
inline Ui_ToolBarClass *BarForm()
{
	return Bar()->Form();
}
inline ToolBarPropertyWidget *Popup()
{
	return Bar()->PropertyWidget();
}
inline Ui_ToolBarPropertyWidget *PopupForm()
{
	return Popup()->Form();
}

/* The nine boxes the handle folds away. */
inline QList<QCheckBox *> FoldingBoxes()
{
	Ui_ToolBarClass *f = BarForm();
	return {f->mouseArrowCheckBox, f->laserPen,      f->moveCheckBox,   f->penCheckBox,  f->rectCheckBox,
		f->backCheckBox,       f->eraseCheckBox, f->cancelcheckBox, f->clearcheckBox};
}

/* The keys of the channel's commands as the layer receives them. */
inline QStringList LaserCreate()
{
	return {"mouse_x=-50", "mouse_y=-50", "create_shape=laser_pen", "need_update=true"};
}
inline QStringList LaserErase()
{
	return {"mouse_x=-50", "mouse_y=-50", "erase_laser_pen=true"};
}
inline QStringList Undo()
{
	return {"need_update=true", "cancel_page=true"};
}
inline QStringList Clear()
{
	return {"need_update=true", "clear_page=true"};
}

const QString kDropped = "PaintSettingsChannel: target busy, command dropped";

/* The preview's cursor: the arrow, or a picture's with its hot spot. */
inline bool PreviewCursorIs(const char *picture)
{
	const QCursor cursor = Main()->ui->preview->cursor();
	if (!picture)
		return cursor.shape() == Qt::ArrowCursor;
	const QImage expected = QPixmap(picture).toImage();
	return cursor.shape() == Qt::BitmapCursor && cursor.pixmap().toImage() == expected &&
	       cursor.hotSpot() == QPoint(expected.width() / 2, expected.height() / 2);
}

/* Opens the course's main window as the course list does, with Qt's debug
 * output kept; true once the window and its tool bar are on the screen. */
inline bool OpenRoom()
{
	QtMessages::Get().Install();
	mw::ChooseCourse();
	return mw::OpenMainWindow() && QTest::qWaitForWindowExposed(Main()) && Bar();
}

/* A scene of the test's own, current in the main window and on the
 * program, with its whiteboard layer. */
inline ZIZScene MakeBoardScene(const char *name)
{
	ZIZScene scene = editing::MakeCurrentScene(name);
	Main()->addWhiteboardSource();
	return scene;
}

inline ziz_sceneitem_t *Board(ziz_scene_t *scene)
{
	return ziz_scene_find_source(scene, "whiteboard");
}

/* Whether the X server's keyboard focus is on one of the client's own
 * windows (not on the root window or left to the pointer). */
inline bool XFocusIsOurs()
{
	xcb_connection_t *conn = QX11Info::connection();
	xcb_get_input_focus_reply_t *reply = xcb_get_input_focus_reply(conn, xcb_get_input_focus(conn), nullptr);
	if (!reply)
		return false;
	const xcb_window_t focus = reply->focus;
	free(reply);
	for (QWindow *window : QGuiApplication::topLevelWindows())
		if (window->isVisible() && window->winId() == focus)
			return true;
	return false;
}

/* Puts the bar in its start state: expanded, no tool, shown. */
inline void ResetBar()
{
	if (Bar()->isToolBarRetracted())
		Bar()->onRetractButtonClicked();
	Bar()->onMouseArrowCheckBoxClicked();
	if (!Main()->toolBarShown)
		Main()->switchToolBar(false);
	Bar()->show();
	Popup()->hide();
	/* The pop-up's pointer grab is let go before a test's own X input
	 * follows: that input comes from another client. */
	ziz::fixtures::x11::roundTrip(QX11Info::connection());
	/* The keyboard on the main window itself. With no window manager it is
	 * otherwise left to the pointer, and Qt ignores the focus event that
	 * gives it back when a pop-up lets go: the application then turns
	 * inactive a moment later and the tool bar hides under the test's own
	 * X input. */
	if (!XFocusIsOurs()) {
		Main()->activateWindow();
		QTest::qWaitFor([] { return XFocusIsOurs() && QGuiApplication::focusWindow(); }, 5000);
	}
}

} // namespace drawing_test
