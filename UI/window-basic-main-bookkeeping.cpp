/* The main window's own bookkeeping that the live room keeps: the log
 * upload when the window closes, and the scene list of the multiview
 * projector. GUI thread. */

#include "window-basic-main.hpp"

#include "log-upload.hpp"
#include "ui_ZIZBasic.h"

void ZIZBasic::UploadLog(const char *folder, const char *file, bool final)
{
	UploadLogNow(folder, file, final);
}

void ZIZBasic::getOutputSettings(int channel)
{
	if (channel < 0)
		return;
	ZIZSource source = ZIZSourceTake(ziz_get_output_source(uint32_t(channel)));
	if (!source)
		return;
	ZIZData settings = ZIZDataTake(ziz_source_get_settings(source));
	OutputDeviceRecord &record = outputDeviceRecords[channel];
	record.deviceId = ziz_data_get_string(settings, "device_id");
	record.stored = true;
}

void ZIZBasic::ziz_frontend_get_scenes(ziz_frontend_source_list *list)
{
	for (int i = 0; i < ui->scenes->count(); i++) {
		ZIZScene scene = ui->scenes->item(i)->data(Qt::UserRole).value<ZIZScene>();
		ziz_source_t *source = ziz_scene_get_source(scene);
		if (!source)
			continue;
		ziz_source_addref(source);
		da_push_back(list->sources, &source);
	}
}
