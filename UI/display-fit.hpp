#pragma once

/* Fit and centre: a picture of w x h shown in a display of cx x cy at the
 * largest scale that keeps its aspect, centred with integer offsets. The
 * source dialogs, the projectors and the multiview place their pictures
 * this way. */

#include <ziz.hpp>

#include <algorithm>
#include <cstdint>

struct FittedPicture {
	int x = 0, y = 0;       /* origin in the display */
	int width = 0, height = 0; /* fitted size */
	float scale = 1.0f;     /* display pixels per picture pixel */
};

/* w and h are at least 1. */
inline FittedPicture FitAndCentre(uint32_t w, uint32_t h, uint32_t cx, uint32_t cy)
{
	FittedPicture fit;
	const double displayAspect = double(cx) / double(cy);
	const double pictureAspect = double(w) / double(h);
	if (displayAspect > pictureAspect) {
		fit.scale = float(cy) / float(h);
		fit.width = int(double(cy) * pictureAspect);
		fit.height = int(cy);
	} else {
		fit.scale = float(cx) / float(w);
		fit.width = int(cx);
		fit.height = int(double(cx) / pictureAspect);
	}
	fit.x = int(cx) / 2 - fit.width / 2;
	fit.y = int(cy) / 2 - fit.height / 2;
	return fit;
}

/* Graphics thread: runs `draw` with a projection of w x h picture pixels
 * onto the fitted place in the display cx x cy. */
template<typename Draw> void DrawFitted(uint32_t w, uint32_t h, uint32_t cx, uint32_t cy, Draw draw)
{
	w = std::max(w, 1u);
	h = std::max(h, 1u);
	const FittedPicture fit = FitAndCentre(w, h, cx, cy);
	gs_viewport_push();
	gs_projection_push();
	gs_ortho(0.0f, float(w), 0.0f, float(h), -100.0f, 100.0f);
	gs_set_viewport(fit.x, fit.y, int(fit.scale * float(w)), int(fit.scale * float(h)));
	draw();
	gs_projection_pop();
	gs_viewport_pop();
}

/* Graphics thread: the source through its filters, fitted by its own size
 * (at least 1 x 1). */
inline void DrawSourceFitted(ziz_source_t *source, uint32_t cx, uint32_t cy)
{
	DrawFitted(ziz_source_get_width(source), ziz_source_get_height(source), cx, cy,
		   [source]() { ziz_source_video_render(source); });
}
