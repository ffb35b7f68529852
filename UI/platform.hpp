#pragma once

/* The few places where the client touches the desktop directly. GUI thread
 * only unless a comment says otherwise. */

#include <string>
#include <vector>

class QWidget;

/* `output` becomes "../data/rur-evuvid/" + name in every case; the result
 * says whether this process may read that file. Any thread. */
bool GetDataFilePath(const char *data, std::string &output);

/* The XDG videos folder (created when missing), else $HOME, else "". */
std::string GetDefaultVideoSavePath();

/* The system's preferred languages matched against "locale.ini". Throws the
 * keys of GetLocaleNames. */
std::vector<std::string> GetPreferredLocales();
/* "en_US.UTF-8", "de_DE@euro" -> "en-US", "de-DE"; "C" and "POSIX" -> "". */
std::string NormalizeLocaleTag(const std::string &tag);

bool InitApplicationBundle();

bool IsAlwaysOnTop(QWidget *window);
/* Changing window flags hides a window, so this shows it again. */
void SetAlwaysOnTop(QWidget *window, bool enable);

/* The display server offers no switch for these; they do nothing. */
void EnableOSXVSync(bool enable);
void EnableOSXDockIcon(bool enable);
