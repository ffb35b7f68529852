#include "platform.hpp"

#include "ziz-locale.hpp"

#include <QDir>
#include <QLocale>
#include <QStandardPaths>
#include <QWidget>
#include <QWindow>

#include <cstdlib>
#include <unistd.h>

bool GetDataFilePath(const char *data, std::string &output)
{
	output = std::string("../data/rur-evuvid/") + data;
	return access(output.c_str(), R_OK) == 0;
}

std::string GetDefaultVideoSavePath()
{
	QString movies = QStandardPaths::writableLocation(QStandardPaths::MoviesLocation);
	QString home = QDir::homePath();
	/* Qt answers HOME itself when no videos folder is configured. */
	if (!movies.isEmpty() && QDir::cleanPath(movies) != QDir::cleanPath(home)) {
		if (QDir().mkpath(movies))
			return movies.toStdString();
	}
	const char *env = getenv("HOME");
	return env ? env : "";
}

std::string NormalizeLocaleTag(const std::string &tag)
{
	std::string t = tag;
	size_t cut = t.find_first_of(".@");
	if (cut != std::string::npos)
		t.resize(cut);
	for (char &c : t)
		if (c == '_')
			c = '-';
	if (t == "C" || t == "POSIX")
		return std::string();
	return t;
}

std::vector<std::string> GetPreferredLocales()
{
	std::vector<std::pair<std::string, std::string>> names = GetLocaleNames();

	std::vector<std::string> tags;
	for (const QString &lang : QLocale::system().uiLanguages()) {
		std::string t = NormalizeLocaleTag(lang.toStdString());
		if (!t.empty())
			tags.push_back(t);
	}
	return MatchPreferredLocales(tags, names);
}

bool InitApplicationBundle()
{
	return true;
}

bool IsAlwaysOnTop(QWidget *window)
{
	return (window->windowFlags() & Qt::WindowStaysOnTopHint) != 0;
}

void SetAlwaysOnTop(QWidget *window, bool enable)
{
	Qt::WindowFlags flags = window->windowFlags();
	if (enable)
		flags |= Qt::WindowStaysOnTopHint;
	else
		flags &= ~Qt::WindowStaysOnTopHint;
	if (QWindow *handle = window->windowHandle()) {
		/* Through the widget a made window would be made anew, and X
		 * destroys its native children with the old one (the preview's
		 * display among them): tell the platform window instead. */
		window->overrideWindowFlags(flags);
		handle->setFlags(flags);
	} else {
		window->setWindowFlags(flags);
	}
	window->show();
}

void EnableOSXVSync(bool)
{
}

void EnableOSXDockIcon(bool)
{
}
