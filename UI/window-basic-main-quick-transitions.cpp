/* Quick transitions (a transition and a duration under a hotkey) and the
 * saved form of the transitions list. Quick transitions come with the
 * studio mode's options column; this window keeps none. GUI thread. */

#include "window-basic-main.hpp"

#include "ui_ZIZBasic.h"

#include <QComboBox>

void ZIZBasic::CreateDefaultQuickTransitions() {}

void ZIZBasic::ClearQuickTransitions() {}

ziz_data_array_t *ZIZBasic::SaveQuickTransitions()
{
	return ziz_data_array_create();
}

ziz_data_array_t *ZIZBasic::SaveTransitions()
{
	ziz_data_array_t *array = ziz_data_array_create();
	for (int i = 0; i < ui->transitions->count(); i++) {
		ziz_source_t *tr = ui->transitions->itemData(i).value<ZIZSource>();
		if (!tr || !ziz_source_configurable(tr))
			continue;
		ZIZData entry = ZIZDataTake(ziz_data_create());
		ZIZData settings = ZIZDataTake(ziz_source_get_settings(tr));
		ziz_data_set_string(entry, "name", ziz_source_get_name(tr));
		ziz_data_set_string(entry, "id", ziz_source_get_id(tr));
		ziz_data_set_obj(entry, "settings", settings);
		ziz_data_array_push_back(array, entry);
	}
	return array;
}
