/* The live room's own window frame beside the window system's: drags by
 * the title bar and the source bar, the window buttons, the window-state
 * handling, and the companions that stand outside the main window and
 * follow it (drawing tool bar, local-video bar, floating comment window).
 * Also where the comment list docks and floats. GUI thread. */

#include "window-basic-main.hpp"

#include "CommentDialog.hpp"
#include "tool-bar.hpp"
#include "ui_ZIZBasic.h"
#include "video-control.hpp"
#include "ziz-app.hpp"

#include <QMessageBox>
#include <QMouseEvent>
#include <QNetworkReply>
#include <QTimer>
#include <QWindowStateChangeEvent>

/* `widget`'s rectangle in the main window's coordinates. */
static QRect InWindow(QWidget *widget, QWidget *window)
{
	return QRect(widget->mapTo(window, QPoint(0, 0)), widget->size());
}

void ZIZBasic::adjustToolBarPosition()
{
	if (!toolBar)
		return;
	QWidget *central = ui->centralwidget;
	const int bars = ui->zaduzeSource->height() + (videoControl ? videoControl->height() : 0) + toolBar->height();
	toolBar->move(mapToGlobal(QPoint(central->x(), central->y() + central->height() - bars)));
}

void ZIZBasic::moveCommentDialogBeside()
{
	if (commentDialog)
		commentDialog->move(x() + width(), y());
}

/* ---- drag --------------------------------------------------------------------- */

void ZIZBasic::mousePressEvent(QMouseEvent *event)
{
	dragOffset = event->localPos().toPoint();
	if (InWindow(ui->titlewidget, this).contains(dragOffset) ||
	    InWindow(ui->zaduzeSource, this).contains(dragOffset))
		dragging = true;
	ZIZMainWindow::mousePressEvent(event);
}

void ZIZBasic::mouseMoveEvent(QMouseEvent *event)
{
	if (dragging && !isMaximized()) {
		const QPoint target = event->globalPos() - dragOffset;
		move(target);
		if (toolBarShown)
			adjustToolBarPosition();
		if (videoControlShown)
			adjustVideoControlBarPosition();
		if (commentFloating && commentDialog && !commentDialog->isDialogSeparated())
			commentDialog->onCommentDialogMoveEvent(target.x() + width(), target.y());
	}
	ZIZMainWindow::mouseMoveEvent(event);
}

void ZIZBasic::mouseReleaseEvent(QMouseEvent *event)
{
	dragging = false;
	ZIZMainWindow::mouseReleaseEvent(event);
}

/* ---- size, show, activation, window state ------------------------------------------ */

void ZIZBasic::resizeEvent(QResizeEvent *event)
{
	ZIZMainWindow::resizeEvent(event);
	if (toolBarShown)
		adjustToolBarPosition();
	if (videoControlShown)
		adjustVideoControlBarPosition();
}

void ZIZBasic::showEvent(QShowEvent *event)
{
	setAttribute(Qt::WA_Mapped);
	ZIZMainWindow::showEvent(event);
}

void ZIZBasic::ShowCompanions()
{
	if (toolBarShown && toolBar) {
		toolBar->show();
		adjustToolBarPosition();
	}
	if (videoControlShown) {
		if (videoControl)
			videoControl->show();
		adjustVideoControlBarPosition();
	}
}

void ZIZBasic::ApplicationStateChanged(Qt::ApplicationState state)
{
	/* The companions are windows of their own: they leave with the
	 * application and come back with this window. */
	if (state == Qt::ApplicationInactive) {
		if (toolBar)
			toolBar->hide();
		if (videoControl)
			videoControl->hide();
	} else if (state == Qt::ApplicationActive && QApplication::activeWindow() == this) {
		ShowCompanions();
	}
}

/* Minimizing ends in the tray when the lecturer asked for it and the tray
 * shows the program; a window with open dialogs or boxes stays. */
static bool MinimizeToTray(ZIZBasic *main)
{
	if (!main->trayIcon || !main->trayIcon->isVisible() ||
	    !config_get_bool(AppGlobalConfig(), "BasicWindow", "SysTrayMinimizeToTray"))
		return false;
	main->EnumDialogs();
	return main->visDialogs.isEmpty() && main->visMsgBoxes.isEmpty();
}

void ZIZBasic::RestoreDefaultPlace()
{
	ui->pushbt_main_restore->hide();
	ui->pushbt_main_max->show();

	const QRect place = LiveRoomDefaultGeometry(LiveRoomAvailableArea(), false);
	resize(place.size());
	ui->leftLabel->setMinimumWidth(10);
	ui->rightLabel->setMinimumWidth(10);
	move(place.topLeft());

	moveCommentDialogBeside();
	if (commentFloating && commentDialog)
		commentDialog->setSeparationStatus(false);
	windowMaximized = false;
}

void ZIZBasic::changeEvent(QEvent *event)
{
	if (event->type() == QEvent::WindowStateChange) {
		const Qt::WindowStates state = windowState();
		/* After the minimize has shown the window: hidden at once, it would
		 * be shown again. */
		if ((state & Qt::WindowMinimized) && MinimizeToTray(this))
			QTimer::singleShot(0, this, [this]() { SetShowing(false); });

		if (state & Qt::WindowMinimized) {
			windowMaximized = false;
		} else if (state & Qt::WindowMaximized) {
			ui->pushbt_main_restore->show();
			ui->pushbt_main_max->hide();
			windowMaximized = true;
		} else if (!(state & Qt::WindowFullScreen)) {
			RestoreDefaultPlace();
		}

		if (toolBarShown && toolBar) {
			toolBar->show();
			adjustToolBarPosition();
		}
		if (videoControlShown)
			adjustVideoControlBarPosition();
	}
	ZIZMainWindow::changeEvent(event);
}

void ZIZBasic::onRestoreButtonClicked()
{
	/* Leaving the maximized state first lets the next maximize click
	 * change the state again. */
	if (isMaximized())
		setWindowState(windowState() & ~Qt::WindowMaximized);
	RestoreDefaultPlace();
	ShowCompanions();
}

void ZIZBasic::onMinButtonClicked()
{
	if (toolBarShown && toolBar)
		toolBar->hide();
}

/* ---- comment list: docked, floating, hidden --------------------------------------------- */

void ZIZBasic::onChangeCommentStatus()
{
	if ((!commentShown && !commentFloating) || !commentDialog)
		return;
	const bool maximized = isMaximized();

	if (commentFloating) {
		ui->changeCommentStatus->setIcon(QIcon(":/res/images/hideCommentDialog.png"));
		ui->changeCommentStatus->setIconSize(QSize(29, 35));
		commentDialog->onHideCommentDialog();
		commentFloating = false;
		if (maximized || windowMaximized)
			resize(LiveRoomAvailableArea().size());
		ui->commentWidget->show();
	} else {
		ui->changeCommentStatus->setIcon(QIcon(":/res/images/showCommentDialog.png"));
		ui->changeCommentStatus->setIconSize(QSize(29, 35));
		commentDialog->onShowCommentDialog(x() + width() - commentDialog->width(), y());
		ui->commentWidget->hide();
		commentFloating = true;
	}
	adjustVideoControlBarPosition();
}

void ZIZBasic::showCommentDialog()
{
	if (commentDialog)
		commentDialog->onShowCommentDialog(x() + width() - commentDialog->width(), y());
}

void ZIZBasic::hideCommentDialog()
{
	if (commentDialog)
		commentDialog->onHideCommentDialog();
}

void ZIZBasic::changeCommentShowStatus(bool show)
{
	if (show) {
		ui->commentWidget->show();
	} else {
		if (commentFloating)
			onChangeCommentStatus();
		ui->commentWidget->hide();
	}
	QCoreApplication::processEvents();
}

void ZIZBasic::loadBackgroundImage() {}

void ZIZBasic::onBackgroundImageReplyFinished(QNetworkReply *reply)
{
	if (reply)
		reply->deleteLater();
}

void ZIZBasic::onCommentShowStatus()
{
	if (commentShown) {
		ui->CommentShowStatus->setIcon(QIcon(":/res/images/CommentHide.png"));
		ui->CommentShowStatus->setIconSize(QSize(40, 35));
		commentShown = false;
		if (commentFloating)
			onChangeCommentStatus();
		ui->commentWidget->hide();
	} else {
		ui->CommentShowStatus->setIcon(QIcon(":/res/images/CommentShow.png"));
		ui->CommentShowStatus->setIconSize(QSize(40, 35));
		commentShown = true;
		ui->commentWidget->show();
	}
	QCoreApplication::processEvents();
	adjustVideoControlBarPosition();
}
