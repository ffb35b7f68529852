#include "window-basic-main.hpp"

#include "log-upload.hpp"
#include "ziz-app.hpp"

#include <util/base.h>
#include <util/platform.h>

#include <QCloseEvent>

ZIZBasic::ZIZBasic(QWidget *parent) : ZIZMainWindow(parent)
{
	setAttribute(Qt::WA_NativeWindow);
	resize(1280, 800);

	shortcutFilter = CreateShortcutFilter();
	installEventFilter(shortcutFilter);

	blog(LOG_INFO, "mivora%s", CurrentApp()->GetVersionString().c_str());
	blog(LOG_INFO, "---------------------------------");
}

ZIZBasic::~ZIZBasic()
{
	delete shortcutFilter;
}

ZIZBasic *ZIZBasic::Get()
{
	ZIZApp *app = qobject_cast<ZIZApp *>(qApp);
	return app ? qobject_cast<ZIZBasic *>(app->GetMainWindow()) : nullptr;
}

config_t *ZIZBasic::Config() const
{
	return basicConfig;
}

int ZIZBasic::GetProfilePath(char *path, size_t size, const char *file) const
{
	const char *profile = config_get_string(AppGlobalConfig(), "Basic", "ProfileDir");
	if (!profile || !file)
		return -1;

	char profilesPath[512];
	if (GetConfigPath(profilesPath, sizeof(profilesPath), "mivora/basic/profiles") <= 0)
		return -1;

	int len = *file ? snprintf(path, size, "%s/%s/%s", profilesPath, profile, file)
			: snprintf(path, size, "%s/%s", profilesPath, profile);
	return (len < 0 || (size_t)len >= size) ? -1 : len;
}

void ZIZBasic::ZIZInit()
{
	userInfo = CurrentApp()->getUserInfo();

	char folder[512];
	if (GetProfilePath(folder, sizeof(folder), "") <= 0)
		throw "Error.Find.Path";
	os_mkdirs(folder);

	char path[512];
	if (GetProfilePath(path, sizeof(path), "basic.ini") <= 0)
		throw "Error.Load.Path";
	if (basicConfig.Open(path, CONFIG_OPEN_ALWAYS) != CONFIG_SUCCESS)
		throw "Error.Load.Path";
}

void ZIZBasic::reZIZBasicInit()
{
	if (userInfo)
		setWindowTitle(userInfo->class_info.title);
}

bool ZIZBasic::ISPerpareStreamRun()
{
	return false;
}

void ZIZBasic::externalcClose(bool quit)
{
	quitOnClose = quit;
	close();
}

void ZIZBasic::onHideToolWidget()
{
}

void ZIZBasic::closeEvent(QCloseEvent *event)
{
	hide();
	ZIZMainWindow::closeEvent(event);
	if (!event->isAccepted())
		return;

	blog(LOG_INFO, "==== Shutting down ==================================================");

	if (userInfo)
		userInfo->class_info.activity_id.clear();

	if (quitOnClose) {
		blog(LOG_INFO, "Quit mivora app");
		UploadLogNow("mivora/logs", CurrentApp()->GetCurrentLog(), true);
	} else {
		blog(LOG_INFO, "Fall back to the course list window");
		UploadLogNow("mivora/logs", CurrentApp()->GetCurrentLog(), false);
		CurrentApp()->refreshActivitylist();
	}
}
