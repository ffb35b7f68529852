/* The tray icon, hiding the window into the tray and showing it again, and
 * keeping the window above others. GUI thread only. Without a system tray
 * (no tray host on the X display) nothing of the tray is made, and every
 * pointer to it is checked before use. */

#include "window-basic-main.hpp"

#include "platform.hpp"
#include "ui_ZIZBasic.h"
#include "ziz-app.hpp"

#include <util/config-file.h>

#include <QAction>
#include <QDialog>
#include <QMenu>
#include <QTimer>

/* The fallback picture is compiled into the static client library; asking
 * for its initialiser keeps the linker from dropping it. */
static void InitTrayResources()
{
	static bool done = false;
	if (!done) {
		Q_INIT_RESOURCE(shell_widgets);
		done = true;
	}
}

void ZIZBasic::DeferredSysTrayLoad(int deferredCount)
{
	if (--deferredCount > 0) {
		QMetaObject::invokeMethod(this, "DeferredSysTrayLoad", Qt::QueuedConnection, Q_ARG(int, deferredCount));
		return;
	}
	SystemTray(true);
}

bool ZIZBasic::sysTrayMinimizeToTray()
{
	return config_get_bool(AppGlobalConfig(), "BasicWindow", "SysTrayMinimizeToTray");
}

void ZIZBasic::SystemTray(bool firstStarted)
{
	if (!QSystemTrayIcon::isSystemTrayAvailable())
		return;
	if (!trayIcon && !firstStarted)
		return;

	const bool sysTrayWhenStarted = config_get_bool(AppGlobalConfig(), "BasicWindow", "SysTrayWhenStarted");
	const bool sysTrayEnabled = config_get_bool(AppGlobalConfig(), "BasicWindow", "SysTrayEnabled");

	if (firstStarted)
		SystemTrayInit();

	if (!sysTrayWhenStarted && !sysTrayEnabled) {
		trayIcon->hide();
	} else if (opt_minimize_tray || (sysTrayWhenStarted && sysTrayEnabled)) {
		trayIcon->show();
		if (firstStarted) {
			/* Start in the tray. */
			trayShowing = false;
			QTimer::singleShot(50, this, [this]() {
				if (!trayShowing)
					hide();
			});
			EnablePreviewDisplay(false);
			setVisible(false);
			EnableOSXDockIcon(false);
			opt_minimize_tray = false;
		}
	} else {
		trayIcon->setVisible(sysTrayEnabled);
	}

	if (trayShowHideAction)
		trayShowHideAction->setText(LocaleQText(isVisible() ? "Basic.SystemTray.Hide" : "Basic.SystemTray.Show"));
}

void ZIZBasic::SystemTrayInit()
{
	InitTrayResources();

	/* The old icon takes its actions along; the menus have no parent. */
	delete trayMenu;
	delete trayPreviewProjectorMenu;
	delete trayProgramProjectorMenu;
	trayIcon.reset(new QSystemTrayIcon(QIcon::fromTheme("ziz-tray", QIcon(":/res/images/ziz.png")), this));
	trayIcon->setToolTip(QString::fromUtf8("米沃拉"));

	QSystemTrayIcon *icon = trayIcon.get();
	trayShowHideAction = new QAction(LocaleQText("Basic.SystemTray.Show"), icon);
	trayStreamAction = new QAction(LocaleQText("Basic.Main.StartStreaming"), icon);
	trayRecordAction = new QAction(LocaleQText("Basic.Main.StartRecording"), icon);
	trayReplayBufferAction = new QAction(LocaleQText("Basic.Main.StartReplayBuffer"), icon);
	trayExitAction = new QAction(LocaleQText("Exit"), icon);

	trayMenu = new QMenu;
	trayPreviewProjectorMenu = new QMenu(LocaleQText("PreviewProjector"));
	trayProgramProjectorMenu = new QMenu(LocaleQText("StudioProgramProjector"));
	AddProjectorMenuMonitors(trayPreviewProjectorMenu, this, SLOT(OpenPreviewProjector()));
	AddProjectorMenuMonitors(trayProgramProjectorMenu, this, SLOT(OpenStudioProgramProjector()));

	/* Show/hide, record, replay buffer and the projector menus are kept up
	 * to date but offered nowhere. */
	trayMenu->addAction(trayStreamAction);
	trayMenu->addAction(trayExitAction);
	trayIcon->setContextMenu(trayMenu);
	trayIcon->show();

	if (outputHandler && !outputHandler->replayBuffer)
		trayReplayBufferAction->setEnabled(false);

	connect(icon, &QSystemTrayIcon::activated, this, &ZIZBasic::IconActivated);
	connect(trayShowHideAction.data(), &QAction::triggered, this, &ZIZBasic::ToggleShowHide);
	connect(trayStreamAction.data(), &QAction::triggered, this, &ZIZBasic::on_streamButton_clicked);
	connect(trayRecordAction.data(), &QAction::triggered, this, &ZIZBasic::on_recordButton_clicked);
	connect(trayReplayBufferAction.data(), &QAction::triggered, this, &ZIZBasic::ReplayBufferClicked);
	connect(trayExitAction.data(), &QAction::triggered, this, &ZIZBasic::close);
}

void ZIZBasic::IconActivated(QSystemTrayIcon::ActivationReason reason)
{
	if (trayPreviewProjectorMenu) {
		trayPreviewProjectorMenu->clear();
		AddProjectorMenuMonitors(trayPreviewProjectorMenu, this, SLOT(OpenPreviewProjector()));
	}
	if (trayProgramProjectorMenu) {
		trayProgramProjectorMenu->clear();
		AddProjectorMenuMonitors(trayProgramProjectorMenu, this, SLOT(OpenStudioProgramProjector()));
	}

	if (reason == QSystemTrayIcon::Trigger)
		ToggleShowHide();
}

void ZIZBasic::ToggleShowHide()
{
	const bool showing = isVisible();
	if (showing) {
		/* A question or a modal dialog keeps the window where it is. */
		EnumDialogs();
		if (!modalDialogs.isEmpty() || !visMsgBoxes.isEmpty())
			return;
	}
	SetShowing(!showing);
}

void ZIZBasic::SetShowing(bool showing)
{
	if (!showing && isVisible()) {
		config_set_string(AppGlobalConfig(), "BasicWindow", "geometry", saveGeometry().toBase64().constData());

		hiddenDialogs.clear();
		hiddenDialogPositions.clear();
		for (QDialog *dialog : visDialogs) {
			hiddenDialogs.append(dialog);
			hiddenDialogPositions.append(dialog->pos());
			dialog->hide();
		}

		if (trayShowHideAction)
			trayShowHideAction->setText(LocaleQText("Basic.SystemTray.Show"));
		trayShowing = false;
		QTimer::singleShot(250, this, [this]() {
			if (!trayShowing)
				hide();
		});

		if (previewDisplayEnabled)
			EnablePreviewDisplay(false);
		setVisible(false);
		EnableOSXDockIcon(false);

	} else if (showing && !isVisible()) {
		if (trayShowHideAction)
			trayShowHideAction->setText(LocaleQText("Basic.SystemTray.Hide"));
		trayShowing = true;
		QTimer::singleShot(250, this, [this]() {
			if (trayShowing)
				show();
		});

		if (previewDisplayEnabled)
			EnablePreviewDisplay(true);
		setVisible(true);
		EnableOSXDockIcon(true);
		raise();
		activateWindow();

		for (int i = 0; i < hiddenDialogs.size() && i < hiddenDialogPositions.size(); i++) {
			if (QDialog *dialog = hiddenDialogs[i]) {
				dialog->move(hiddenDialogPositions[i]);
				dialog->show();
			}
		}
		hiddenDialogs.clear();

		if (sysTrayMinimizeToTray())
			setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
	}
}

void ZIZBasic::on_actionAlwaysOnTop_triggered()
{
	CloseDialogs();
	/* After the closed dialogs are gone: changing the window's flags
	 * recreates its native window. */
	QMetaObject::invokeMethod(this, "ToggleAlwaysOnTop", Qt::QueuedConnection);
}

void ZIZBasic::ToggleAlwaysOnTop()
{
	const bool onTop = !IsAlwaysOnTop(this);
	ui->actionAlwaysOnTop->setChecked(onTop);
	SetAlwaysOnTop(this, onTop);
	show();
}
