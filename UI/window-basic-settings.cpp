#include "window-basic-settings.hpp"

#include "window-basic-main.hpp"
#include "ziz-app.hpp"

#include <ziz-encoder.h>

#include <cstring>

bool EncoderAvailable(const char *id)
{
	if (!id)
		return false;
	const char *type;
	for (size_t i = 0; ziz_enum_encoder_types(i, &type); i++)
		if (type && strcmp(type, id) == 0)
			return true;
	return false;
}

ZIZBasicSettings::ZIZBasicSettings(QWidget *parent) : QDialog(parent), main(qobject_cast<ZIZBasic *>(parent))
{
	setWindowTitle(LocaleQText("Basic.Settings"));
	if (main)
		main->outputsDisabledCount++;
	CurrentApp()->EnableInFocusHotkeys(false);
}

ZIZBasicSettings::~ZIZBasicSettings()
{
	if (main && main->outputsDisabledCount > 0)
		main->outputsDisabledCount--;
	if (!config_get_bool(AppGlobalConfig(), "General", "DisableHotkeysInFocus"))
		CurrentApp()->EnableInFocusHotkeys(true);
}
