/* The menu bar's actions: settings, statistics, the log folder and file,
 * the web site, the update check, and the entries no menu of this window
 * shows. Where the menu bar is hidden (the live room hides it), a button
 * in the title bar opens the same four menus with the same actions. GUI
 * thread. */

#include "window-basic-main.hpp"

#include "app-updater.hpp"
#include "menu-button.hpp"
#include "platform-settings.hpp"
#include "ui_ZIZBasic.h"
#include "window-basic-settings.hpp"
#include "window-basic-stats.hpp"
#include "ziz-app.hpp"
#include "ziz-config.hpp"

#include <QDesktopServices>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QSpinBox>
#include <QTimer>
#include <QUrl>

/* ---- the title bar's menu button --------------------------------------------- */

/* Three bars, drawn so no picture file is needed. */
static QIcon MenuIcon()
{
	QPixmap pixmap(18, 18);
	pixmap.fill(Qt::transparent);
	QPainter painter(&pixmap);
	painter.setPen(Qt::NoPen);
	painter.setBrush(QColor(0x53, 0x52, 0x52));
	for (int y : {3, 8, 13})
		painter.drawRect(2, y, 14, 2);
	return QIcon(pixmap);
}

void ZIZBasic::InitMainMenuButton()
{
	/* A global menu service shows the menu bar's menus itself. */
	if (ui->menubar->isNativeMenuBar())
		return;

	/* The menus themselves, not copies: actions, shortcuts and check
	 * states stay one. */
	QMenu *menu = new QMenu(this);
	menu->setObjectName("mainMenuButtonMenu");
	for (QMenu *sub : {ui->menu_File, ui->menuBasic_MainMenu_Edit, ui->viewMenu, ui->menuBasic_MainMenu_Help})
		menu->addMenu(sub);

	MenuButton *button = new MenuButton(ui->titlewidget);
	button->setObjectName("mainMenuButton");
	button->setFixedSize(30, 30);
	button->setIcon(MenuIcon());
	button->setFlat(true);
	button->setFocusPolicy(Qt::NoFocus);
	button->setCursor(Qt::PointingHandCursor);
	button->setToolTip(LocaleQText("Basic.MainMenu.Button"));
	button->setStyleSheet("QPushButton{border:none;background:transparent;}"
			      "QPushButton::menu-indicator{image:none;width:0px;}");
	button->setMenu(menu);
	/* The whole button opens the menu, not only its drop-down zone. */
	connect(button, &QPushButton::clicked, button, &QPushButton::showMenu);

	ui->horizontalLayout_11->insertWidget(1, button);
}

/* ---- settings and statistics ---------------------------------------------------- */

/* One settings dialog per process: a second request while it runs is
 * ignored. */
static bool settings_already_executing = false;

void ZIZBasic::on_action_Settings_triggered()
{
	if (settings_already_executing)
		return;
	/* Not inside a wait for a worker (see closeEvent): a second later. */
	if (insideEventLoop != 0) {
		QTimer::singleShot(1000, this, &ZIZBasic::on_action_Settings_triggered);
		return;
	}
	settings_already_executing = true;
	{
		ZIZBasicSettings settings(this);
		settings.exec();
		/* The dialog may have changed the tray settings. */
		SystemTray(false);
		settings_already_executing = false;
	}
}

void ZIZBasic::on_stats_triggered()
{
	if (statsWindow) {
		statsWindow->show();
		statsWindow->raise();
		return;
	}
	ZIZBasicStats *stats = new ZIZBasicStats(nullptr, true);
	stats->setAttribute(Qt::WA_DeleteOnClose, true);
	stats->show();
	statsWindow = stats;
}

/* ---- folders, files and pages ---------------------------------------------------- */

static void OpenLocal(const QString &path)
{
	QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

/* A folder under the configuration folder; nothing when it cannot be formed. */
static void OpenConfigFolder(const char *name)
{
	char path[512];
	if (GetConfigPath(path, sizeof(path), name) > 0)
		OpenLocal(QString::fromUtf8(path));
}

static void OpenSitePage(const char *path)
{
	QDesktopServices::openUrl(QUrl(ProjectSiteUrl() + QString::fromLatin1(path)));
}

void ZIZBasic::on_actionShowLogs_triggered()
{
	OpenConfigFolder("mivora/logs");
}

void ZIZBasic::on_actionViewCurrentLog_triggered()
{
	char path[512];
	if (GetConfigPath(path, sizeof(path), "mivora/logs") <= 0)
		return;
	OpenLocal(QString::fromUtf8(path) + "/" + QString::fromUtf8(CurrentApp()->GetCurrentLog()));
}

void ZIZBasic::on_actionShowCrashLogs_triggered()
{
	OpenConfigFolder("mivora/crashes");
}

void ZIZBasic::on_actionShowSettingsFolder_triggered()
{
	OpenConfigFolder("mivora");
}

void ZIZBasic::on_actionShowProfileFolder_triggered()
{
	char path[512];
	if (GetProfilePath(path, sizeof(path), "") > 0)
		OpenLocal(QString::fromUtf8(path));
}

void ZIZBasic::on_actionShow_Recordings_triggered()
{
	/* The mode is compared exactly here, unlike the output handler. */
	const char *mode = config_get_string(basicConfig, "Output", "Mode");
	const char *path;
	if (mode && strcmp(mode, "Advanced") == 0) {
		const char *type = config_get_string(basicConfig, "AdvOut", "RecType");
		path = config_get_string(basicConfig, "AdvOut",
					 type && strcmp(type, "Standard") == 0 ? "RecFilePath" : "FFFilePath");
	} else {
		path = config_get_string(basicConfig, "SimpleOutput", "FilePath");
	}
	if (path)
		OpenLocal(QString::fromUtf8(path));
}

void ZIZBasic::on_actionWebsite_triggered()
{
	OpenSitePage("");
}

void ZIZBasic::on_actionHelpPortal_triggered()
{
	OpenSitePage("/help");
}

void ZIZBasic::on_actionDiscord_triggered()
{
	OpenSitePage("/discord");
}

/* ---- updates ------------------------------------------------------------------------- */

void ZIZBasic::on_actionCheckForUpdates_triggered()
{
	trigger_app_update();
}

void ZIZBasic::TimedCheckForUpdates()
{
	config_t *global = AppGlobalConfig();
	if (config_get_bool(global, "General", "EnableAutoUpdates"))
		init_app_updater(config_get_bool(global, "General", "UpdateToUndeployed"));
}

void ZIZBasic::CheckForUpdates(bool)
{
	trigger_app_update();
}

void ZIZBasic::updateCheckFinished()
{
	ui->actionCheckForUpdates->setEnabled(true);
}

/* ---- the rest ---------------------------------------------------------------------- */

void ZIZBasic::on_actionFullscreenInterface_triggered()
{
	if (fullscreenInterface)
		showNormal();
	else
		showFullScreen();
	fullscreenInterface = !fullscreenInterface;
}

/* These log entries are in no menu; they only find their file. */
void ZIZBasic::on_actionUploadCurrentLog_triggered()
{
	(void)CurrentApp()->GetCurrentLog();
}

void ZIZBasic::on_actionUploadLastLog_triggered()
{
	(void)CurrentApp()->GetLastLog();
}

void ZIZBasic::on_actionUploadLastCrashLog_triggered()
{
	(void)CurrentApp()->GetLastCrashLog();
}

void ZIZBasic::UploadLog(const char *, const char *) {}
void ZIZBasic::logUploadFinished(const QString &, const QString &) {}
void ZIZBasic::on_actionRemux_triggered() {}
void ZIZBasic::on_resetUI_triggered() {}
void ZIZBasic::on_autoConfigure_triggered() {}
void ZIZBasic::on_actionShowAbout_triggered() {}
void ZIZBasic::UpdateTitleBar() {}

int ZIZBasic::GetTransitionDuration()
{
	return ui->transitionDuration->value();
}
