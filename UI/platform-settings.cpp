#include "platform-settings.hpp"

#include "platform.hpp"
#include "ziz-app.hpp"

#include <mutex>

/* The shipped file is read once; it does not change while the program runs. */
static config_t *ShippedSettings()
{
	static ConfigFile shipped;
	static std::once_flag once;
	std::call_once(once, []() {
		std::string path;
		if (GetDataFilePath("platform.ini", path))
			shipped.Open(path.c_str(), CONFIG_OPEN_EXISTING);
	});
	return shipped;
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
