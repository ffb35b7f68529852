/*
 * Builds the paths of recordings and the name pattern of the replay buffer. GetRecordingPath joins
 * the folder and a generated name, and ensure_directory_exists must then turn backslashes into
 * slashes and make the folders before FindBestFilename runs, because that search splits on "/"
 * alone.
 */
#include "recording-file-names.hpp"

#include "file-names.hpp"
#include "qt-wrappers.hpp"
#include "window-basic-main.hpp"
#include "ziz-app.hpp"

#include <util/platform.h>

#include <QSystemTrayIcon>

#include <cstring>

void ensure_directory_exists(std::string &path)
{
	for (char &c : path)
		if (c == '\\')
			c = '/';

	size_t last = path.rfind('/');
	if (last == std::string::npos)
		return;
	os_mkdirs(path.substr(0, last).c_str());
}

void FindBestFilename(std::string &path, bool noSpace)
{
	if (!os_file_exists(path.c_str()))
		return;

	/* The extension is that of the last component only, so a dotted
	 * folder ("rec.d/name") is never numbered. */
	size_t slash = path.rfind('/');
	size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
	size_t dot = path.rfind('.');
	// A leading dot belongs to the name, so a taken ".hidden" becomes ".hidden (2)".
	if (dot == std::string::npos || dot < nameStart || dot == nameStart)
		dot = path.size();

	const std::string base = path.substr(0, dot);
	const std::string ext = path.substr(dot);

	for (int num = 2;; num++) {
		std::string candidate = base;
		// A taken "rec.d/a.mkv" is tried as "rec.d/a (2).mkv", or as "rec.d/a_2.mkv" with noSpace.
		candidate += noSpace ? "_" + std::to_string(num) : " (" + std::to_string(num) + ")";
		candidate += ext;
		if (!os_file_exists(candidate.c_str())) {
			path = candidate;
			return;
		}
	}
}

void remove_reserved_file_characters(std::string &text)
{
	// strchr also matches the terminator of its set, so the second test keeps an embedded zero
	// byte from being replaced.
	for (char &c : text)
		if (strchr("/\\*?\"|:><", c) && c != '\0')
			c = '_';
}

bool CheckRecordingFolder(const char *folder)
{
	os_dir_t *dir = folder && *folder ? os_opendir(folder) : nullptr;
	if (dir) {
		os_closedir(dir);
		return true;
	}

	ZIZBasic *main = ZIZBasic::Get();
	// Without a main window the function returns false and shows no message.
	if (main && main->isVisible())
		ZIZMessageBox::warning(main, LocaleQText("Output.BadPath.Title"), LocaleQText("Output.BadPath.Text"));
	else if (main)
		main->SysTrayNotify(LocaleQText("Output.BadPath.Text"), QSystemTrayIcon::Warning);
	return false;
}

std::string GetRecordingPath(const char *folder, const char *extension, bool noSpace, bool overwrite,
			     const char *format)
{
	std::string path = folder ? folder : "";
	// A trailing backslash counts as a separator too, since it is converted only later.
	if (!path.empty() && path.back() != '/' && path.back() != '\\')
		path += "/";

	path += GenerateSpecifiedFilename(extension, noSpace, format);
	ensure_directory_exists(path);
	if (!overwrite)
		FindBestFilename(path, noSpace);
	return path;
}

std::string GetReplayBufferFormat(const char *prefix, const char *format, const char *suffix)
{
	std::string pattern;
	if (prefix && *prefix) {
		pattern = prefix;
		if (pattern.back() != ' ')
			pattern += " ";
	}
	pattern += format ? format : "";
	if (suffix && *suffix) {
		if (*suffix != ' ')
			pattern += " ";
		pattern += suffix;
	}
	// Runs on the joined text, so a slash in the prefix or suffix cannot add a folder: "Replay",
	// "A:B" and " x" give "Replay A_B x".
	remove_reserved_file_characters(pattern);
	return pattern;
}
