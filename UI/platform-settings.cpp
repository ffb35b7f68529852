/*
 * Answers a setting from the user's values in the global configuration first and from
 * "platform.ini" second, opening that file on the first lookup that needs it.
 */
#include "platform-settings.hpp"

#include "platform.hpp"
#include "ziz-app.hpp"

#include <mutex>

/* The shipped file is read once for the application's life; it does not
 * change while the program runs. */
static std::mutex shippedMutex;
static ConfigFile shipped;
static bool shippedRead = false;

static config_t *ShippedSettings()
{
	std::lock_guard<std::mutex> lock(shippedMutex);
	if (!shippedRead) {
		// Set before the attempt, so a missing or unreadable file is tried once and not again at
		// each lookup; ClosePlatformSettings clears the flag and allows a new try.
		shippedRead = true;
		std::string path;
		if (GetDataFilePath("platform.ini", path))
			shipped.Open(path.c_str(), CONFIG_OPEN_EXISTING);
	}
	return shipped;
}

void ClosePlatformSettings()
{
	std::lock_guard<std::mutex> lock(shippedMutex);
	shipped.Close();
	shippedRead = false;
}

QString PlatformSetting(const char *key)
{
	ZIZApp *app = qobject_cast<ZIZApp *>(qApp);
	config_t *global = app ? app->GlobalConfig() : nullptr;
	if (global && config_has_user_value(global, "Platform", key))
		return QString::fromUtf8(config_get_string(global, "Platform", key));

	config_t *shipped = ShippedSettings();
	const char *value = shipped ? config_get_string(shipped, "Platform", key) : nullptr;
	return value ? QString::fromUtf8(value) : QString();
}
