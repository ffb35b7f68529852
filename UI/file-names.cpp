/*
 * Builds file names from the time, a format or a given text, finds one not yet used on disk, and
 * tests a window rectangle against the screens. The functions share no state and can be chained: a
 * name from GetFileSafeName can be the stem that GetClosestUnusedFileName extends. Only the
 * format-based one reads the profile, through the main window.
 */
#include "file-names.hpp"

#include "window-main.hpp"
#include "ziz-app.hpp"

#include <util/bmem.h>
#include <util/platform.h>

#include <QGuiApplication>
#include <QScreen>
#include <QTextCodec>

#include <ctime>

std::string GenerateTimeDateFilename(const char *extension, bool noSpace)
{
	time_t now = time(nullptr);
	struct tm cur_time;
	localtime_r(&now, &cur_time);

	char file[256];
	// tm_year counts from 1900 and tm_mon from 0, so March 2020 arrives as 120 and 2.
	snprintf(file, sizeof(file), "%d-%02d-%02d%c%02d-%02d-%02d.%s", cur_time.tm_year + 1900, cur_time.tm_mon + 1,
		 cur_time.tm_mday, noSpace ? '_' : ' ', cur_time.tm_hour, cur_time.tm_min, cur_time.tm_sec,
		 extension);
	return file;
}

std::string GenerateSpecifiedFilename(const char *extension, bool noSpace, const char *format)
{
	bool autoRemux = false;
	ZIZApp *app = qobject_cast<ZIZApp *>(qApp);
	ZIZMainWindow *main = app ? app->GetMainWindow() : nullptr;
	// Without the application object, a main window or its config, autoRemux stays false and the
	// extension is kept.
	if (main && main->Config())
		autoRemux = config_get_bool(main->Config(), "Video", "AutoRemux");

	if (autoRemux && strcmp(extension, "mp4") == 0)
		extension = "mkv";

	char *filename = os_generate_formatted_filename(extension, !noSpace, format);
	std::string result = filename ? filename : "";
	bfree(filename);
	return result;
}

bool GetFileSafeName(const char *name, std::string &file)
{
	if (!name || !*name)
		return false;

	/* Decoding ourselves keeps letters of every script letters, whatever
	 * locale the process runs under. */
	QTextCodec *codec = QTextCodec::codecForName("UTF-8");
	QTextCodec::ConverterState state(QTextCodec::ConvertInvalidToNull);
	QString decoded = codec->toUnicode(name, (int)strlen(name), &state);
	if (decoded.isEmpty() || state.invalidChars > 0)
		return false;

	// A QString holds characters beyond U+FFFF as two surrogates; isLetterOrNumber needs the whole
	// code point. "a b/c" ends as "a_bc".
	QVector<uint> chars = decoded.toUcs4();
	QVector<uint> out;
	out.reserve(chars.size());
	for (uint ch : chars) {
		if (QChar::isSpace(ch))
			out.append('_');
		else if (ch == '_' || QChar::isLetterOrNumber(ch))
			out.append(ch);
	}

	QString result = out.isEmpty() ? QStringLiteral("characters_only")
				       : QString::fromUcs4(out.constData(), out.size());
	QByteArray utf8 = result.toUtf8();
	if (utf8.isEmpty())
		return false;
	file = utf8.toStdString();
	return true;
}

bool GetClosestUnusedFileName(std::string &path, const char *extension)
{
	size_t len = path.size();
	if (extension) {
		path += ".";
		path += extension;
	}

	int index = 1;
	while (os_file_exists(path.c_str())) {
		// Cutting back to the stem keeps the numbers from piling up: "log" with "txt" tries
		// log.txt, log2.txt, log3.txt.
		path.resize(len);
		path += std::to_string(++index);
		if (extension) {
			path += ".";
			path += extension;
		}
	}
	return true;
}

bool WindowPositionValid(QRect rect)
{
	for (QScreen *screen : QGuiApplication::screens()) {
		if (screen->availableGeometry().intersects(rect))
			return true;
	}
	return false;
}
