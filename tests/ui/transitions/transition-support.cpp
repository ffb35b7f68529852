/*
 * Draws, samples and builds the pictures the transition tests judge. The registered transition
 * passes both pictures to a callback that draws just one of them, so a switch shows no blended
 * frame. CentreLog subscribes to raw video for its whole lifetime: the engine's thread appends one
 * pixel per frame while the test thread takes copies under the same mutex. FillScene covers a
 * scene with one flat colour, so that single pixel is enough to tell which scene is on output.
 */
#include "transition-support.hpp"

#include <ziz.h>
#include <ziz-video.h>
#include <graphics/graphics.h>
#include <media-io/video-io.h>

namespace trtest {

namespace {

struct ConfigTransition {
	ziz_source_t *source;
};

void CutToComing(void *, gs_texture_t *a, gs_texture_t *b, float, uint32_t cx, uint32_t cy)
{
	// Falls back to the outgoing picture while there is no coming one; with neither, nothing is
	// drawn.
	if (gs_texture_t *tex = b ? b : a)
		gs_draw_sprite(tex, 0, cx, cy);
}

uint32_t BaseWidth(void *)
{
	ziz_video_info ovi;
	return ziz_get_video_info(&ovi) ? ovi.base_width : 0;
}

uint32_t BaseHeight(void *)
{
	ziz_video_info ovi;
	return ziz_get_video_info(&ovi) ? ovi.base_height : 0;
}

} // namespace

void RegisterConfigTransition()
{
	static bool done = false;
	if (done)
		return;
	done = true;

	ziz_source_info info = {};
	info.id = kConfigTransition;
	info.type = ZIZ_SOURCE_TYPE_TRANSITION;
	info.output_flags = ZIZ_SOURCE_VIDEO | ZIZ_SOURCE_CUSTOM_DRAW | ZIZ_SOURCE_COMPOSITE;
	info.get_name = [](void *) -> const char * { return kConfigTransitionName; };
	info.create = [](ziz_data_t *, ziz_source_t *source) -> void * { return new ConfigTransition{source}; };
	info.destroy = [](void *data) { delete static_cast<ConfigTransition *>(data); };
	info.get_width = BaseWidth;
	info.get_height = BaseHeight;
	info.get_properties = [](void *) {
		ziz_properties_t *props = ziz_properties_create();
		ziz_properties_add_int(props, "edge", "Edge", 0, 100, 1);
		return props;
	};
	info.video_render = [](void *data, gs_effect_t *) {
		ziz_transition_video_render(static_cast<ConfigTransition *>(data)->source, CutToComing);
	};
	ziz_register_source(&info);
}

CentreLog::CentreLog()
{
	ziz_add_raw_video(&CentreLog::OnFrame, this);
}

CentreLog::~CentreLog()
{
	ziz_remove_raw_video(&CentreLog::OnFrame, this);
}

std::vector<Pixel> CentreLog::Frames()
{
	std::lock_guard<std::mutex> lock(mutex);
	return frames;
}

void CentreLog::OnFrame(void *param, struct video_data *frame)
{
	auto *self = static_cast<CentreLog *>(param);
	ziz_video_info ovi = {};
	ziz_get_video_info(&ovi);
	// On a 1920x1080 canvas this is row 540, byte 960 * 4 = 3840 of that row. Rows are stepped by
	// linesize because they may be padded. The offset holds only for unscaled frames of 4 bytes
	// per pixel.
	const uint8_t *px =
		frame->data[0] + (ovi.base_height / 2) * frame->linesize[0] + (ovi.base_width / 2) * 4;
	std::lock_guard<std::mutex> lock(self->mutex);
	/* BGRA */
	self->frames.push_back({frame->timestamp, px[2], px[1], px[0]});
}

// The colour has red in its lowest byte: 0xFF0000FF is opaque red, 0xFFFF0000 opaque blue.
void FillScene(ziz_scene_t *scene, uint32_t abgr, const char *name)
{
	ziz_video_info ovi = {};
	ziz_get_video_info(&ovi);
	ZIZData settings = ZIZDataTake(ziz_data_create());
	ziz_data_set_int(settings, "color", abgr);
	ziz_data_set_int(settings, "width", ovi.base_width);
	ziz_data_set_int(settings, "height", ovi.base_height);
	ZIZSource source = ZIZSourceTake(ziz_source_create("color_source", name, settings, nullptr));
	ziz_scene_add(scene, source);
}

ZIZSource ProgramSide()
{
	ZIZSource transition = ZIZSourceTake(ziz_get_output_source(0));
	return ZIZSourceTake(ziz_transition_get_source(transition, ZIZ_TRANSITION_SOURCE_A));
}

} // namespace trtest
