/* The region-capture frames of the live room: around a tab switch the
 * frames of the old scene close and those of the new one open, one per
 * screen capture with "crop_apply". Frames live in the window's registry
 * (keyed by a weak source reference); "crop_apply_window_ptr" in the
 * source's settings marks the open frame and is never read as a pointer.
 * Also the fit of a newly added item to the canvas, and two routines
 * nothing calls: the creation of screen captures and the desktop-audio
 * switch. GUI thread. */

#include "window-basic-main.hpp"

#include "RMessageBox.hpp"
#include "region-frame-geometry.hpp"
#include "screen-window-frame-widget.hpp"
#include "ziz-app.hpp"

#include <QTimer>

#include <cstring>

using namespace region_frame;

static bool IsScreenCapture(ziz_source_t *source)
{
	const char *id = ziz_source_get_id(source);
	return id && strcmp(id, "monitor_capture") == 0;
}

void ZIZBasic::CloseRegionFrames(ziz_scene_t *scene)
{
	ziz_scene_enum_items(
		scene,
		[](ziz_scene_t *, ziz_sceneitem_t *item, void *param) {
			ziz_source_t *source = ziz_sceneitem_get_source(item);
			if (!IsScreenCapture(source))
				return true;
			static_cast<ZIZBasic *>(param)->CloseRegionFrame(source);
			ZIZData settings = ZIZData::Adopt(ziz_source_get_settings(source));
			ziz_source_update(source, settings);
			return true;
		},
		this);
}

/* A frame for `source`, placed from its crop, shown and registered. */
static ScreenWindowFrameWidget *OpenFrame(ZIZBasic *main, ziz_source_t *source, ziz_data_t *settings,
					  const QRect &geometry)
{
	ScreenWindowFrameWidget *frame = new ScreenWindowFrameWidget(nullptr);
	frame->setGeometry(geometry);
	frame->setSource(source);
	frame->show();
	ziz_data_set_ptr(settings, "crop_apply_window_ptr", frame);
	main->SetRegionFrame(source, frame);
	return frame;
}

void ZIZBasic::OpenRegionFrames(ziz_scene_t *scene)
{
	ziz_scene_enum_items(
		scene,
		[](ziz_scene_t *, ziz_sceneitem_t *item, void *param) {
			auto *main = static_cast<ZIZBasic *>(param);
			ziz_source_t *source = ziz_sceneitem_get_source(item);
			if (!IsScreenCapture(source))
				return true;
			ZIZData settings = ZIZData::Adopt(ziz_source_get_settings(source));
			if (!ziz_data_get_bool(settings, "crop_apply"))
				return true;
			/* The registry, not the marker, tells whether a frame is open. */
			if (!main->GetRegionFrame(source)) {
				Crop crop;
				crop.left = int(ziz_data_get_int(settings, "left"));
				crop.top = int(ziz_data_get_int(settings, "top"));
				crop.right = int(ziz_data_get_int(settings, "right"));
				crop.bottom = int(ziz_data_get_int(settings, "bottom"));
				OpenFrame(main, source, settings,
					  FrameFromCrop(crop, ScreenWindowFrameWidget::ScreenSize()));
			}
			ziz_source_update(source, settings);
			return true;
		},
		this);
}

/* ---- fit to the canvas ------------------------------------------------------------- */

bool ChangeSelectedItems(ziz_scene_t *, ziz_sceneitem_t *item, void *)
{
	ziz_source_t *source = ziz_sceneitem_get_source(item);
	if (!ziz_sceneitem_selected(item) || ziz_sceneitem_locked(item) ||
	    !(ziz_source_get_output_flags(source) & ZIZ_SOURCE_VIDEO))
		return true;

	/* Only the first selected, unlocked video item is looked at. */
	ziz_video_info ovi;
	const float width = float(ziz_source_get_width(source));
	const float height = float(ziz_source_get_height(source));
	if (!ziz_get_video_info(&ovi) || width <= 0.0f || height <= 0.0f)
		return false;
	vec2 scale;
	ziz_sceneitem_get_scale(item, &scale);
	if (FitScaleToCanvas(width, height, float(ovi.base_width), float(ovi.base_height), scale.x, scale.y))
		ziz_sceneitem_set_scale(item, &scale);
	return false;
}

/* ---- routines nothing calls --------------------------------------------------------- */

static int CountNamed(ziz_scene_t *scene, const char *name)
{
	struct Count {
		const char *name;
		int n;
	} count{name, 0};
	ziz_scene_enum_items(
		scene,
		[](ziz_scene_t *, ziz_sceneitem_t *item, void *param) {
			auto *c = static_cast<Count *>(param);
			const char *itemName = ziz_source_get_name(ziz_sceneitem_get_source(item));
			if (itemName && strcmp(itemName, c->name) == 0)
				c->n++;
			return true;
		},
		&count);
	return count.n;
}

/* A "global_monitor" item of `scene` other than `source` that captures the
 * same display. */
static bool SameDisplayShared(ziz_scene_t *scene, ziz_source_t *source)
{
	struct Search {
		ziz_source_t *source;
		long long monitor;
		bool found;
	} search{source, 0, false};
	ZIZData settings = ZIZData::Adopt(ziz_source_get_settings(source));
	search.monitor = ziz_data_get_int(settings, "monitor");
	ziz_scene_enum_items(
		scene,
		[](ziz_scene_t *, ziz_sceneitem_t *item, void *param) {
			auto *s = static_cast<Search *>(param);
			ziz_source_t *other = ziz_sceneitem_get_source(item);
			const char *name = ziz_source_get_name(other);
			if (other == s->source || !name || strcmp(name, "global_monitor") != 0)
				return true;
			ZIZData otherSettings = ZIZData::Adopt(ziz_source_get_settings(other));
			if (ziz_data_get_int(otherSettings, "monitor") == s->monitor) {
				s->found = true;
				return false;
			}
			return true;
		},
		&search);
	return search.found;
}

void ZIZBasic::createMonitorSource(bool region)
{
	ZIZScene scene = GetCurrentScene();
	if (!scene)
		return;

	const int n = region ? CountNamed(scene, "region_monitor") : 0;
	ZIZData initial = ZIZDataTake(ziz_data_create());
	ziz_data_set_bool(initial, "compatibility", true);
	if (region)
		ziz_data_set_bool(initial, "crop_apply", true);
	ZIZSource source = ZIZSourceTake(
		ziz_source_create("monitor_capture", region ? "region_monitor" : "global_monitor", initial, nullptr));
	if (!source)
		return;
	ZIZData settings = ZIZData::Adopt(ziz_source_get_settings(source));

	if (region) {
		ScreenWindowFrameWidget *frame = OpenFrame(this, source, settings, QRect(100 * n, 100 * n, 600, 600));
		QMetaObject::invokeMethod(frame, "updataViewSize", Qt::DirectConnection);
	} else {
		if (RSelectMonitorBox::message(this, settings.Get(), source.Get()) != 1)
			return;
		if (SameDisplayShared(scene, source)) {
			RMessageBox::message(this, QString::fromUtf8("提示"), QString::fromUtf8("全局屏幕分享已经打开"));
			ziz_source_remove(source);
			return;
		}
	}

	ziz_enter_graphics();
	ziz_scene_atomic_update(
		scene, [](void *param, ziz_scene_t *target) { ziz_scene_add(target, static_cast<ziz_source_t *>(param)); },
		source.Get());
	ziz_leave_graphics();
	ziz_source_update(source, settings);

	if (region) {
		if (ziz_sceneitem_t *item = ziz_scene_rfind_source(scene, "region_monitor")) {
			vec2 pos;
			vec2_set(&pos, float(100 * n), float(100 * n));
			ziz_sceneitem_set_pos(item, &pos);
		}
	}

	/* The scene reference lives in the timer's function: released when it
	 * fired, or with the window. */
	ZIZScene fitScene = scene;
	QTimer::singleShot(100, this,
			   [fitScene]() { ziz_scene_enum_items(fitScene, ChangeSelectedItems, nullptr); });
}

void ZIZBasic::SetDesktopAudioStatus(bool on)
{
	static const char *const names[] = {"Basic.DesktopDevice1", "Basic.DesktopDevice2"};
	const char *type = CurrentApp()->OutputAudioSource();
	for (int channel = 1; channel <= 2; channel++) {
		const char *name = LocaleText(names[channel - 1]);
		if (!on) {
			getOutputSettings(channel);
			ResetAudioDevice(type, "disabled", name, channel);
			continue;
		}
		auto it = outputDeviceRecords.find(channel);
		if (it != outputDeviceRecords.end() && it->second.stored)
			ResetAudioDevice(type, it->second.deviceId.c_str(), name, channel);
	}
}
