/* The two overlays the main window's draw callback asks of the preview: the
 * overflow pattern over what lies outside the canvas (drawn before the
 * canvas, which then covers the inside) and the selection overlay (frames,
 * crop edges, hover frames and handles, drawn after it). Both run on the
 * graphics thread in a projection of device pixels whose origin is the
 * canvas origin; they read `locked`, the hovered pointers and the settings
 * without a lock. */

#include "window-basic-preview.hpp"

#include "platform.hpp"
#include "window-basic-main.hpp"
#include "ziz-app.hpp"

#include <cmath>

namespace {

struct OverlayColors {
	vec4 selection, hover, crop;
	OverlayColors()
	{
		vec4_set(&selection, 0.0f, 0.0f, 1.0f, 1.0f);
		vec4_set(&hover, 0.0f, 0.5f, 1.0f, 1.0f);
		vec4_set(&crop, 0.0f, 1.0f, 0.0f, 1.0f);
	}
};

const OverlayColors &Colors()
{
	static const OverlayColors colors;
	return colors;
}

bool Flag(const char *key)
{
	return config_get_bool(AppGlobalConfig(), "BasicWindow", key);
}

bool HasVideo(ziz_sceneitem_t *item)
{
	return (ziz_source_get_output_flags(ziz_sceneitem_get_source(item)) & ZIZ_SOURCE_VIDEO) != 0;
}

/* A box transform that does not survive the round trip through its inverse
 * (a scale of 0) has nothing to frame. */
bool Degenerate(const matrix4 &box)
{
	matrix4 inverse;
	matrix4_inv(&inverse, &box);
	static const float corners[4][2] = {{0.0f, 0.0f}, {1.0f, 0.0f}, {0.0f, 1.0f}, {1.0f, 1.0f}};
	for (const auto &corner : corners) {
		vec3 p, canvas, back;
		vec3_set(&p, corner[0], corner[1], 0.0f);
		vec3_transform(&canvas, &p, &box);
		vec3_transform(&back, &canvas, &inverse);
		if (std::fabs(back.x - p.x) > 0.01f || std::fabs(back.y - p.y) > 0.01f)
			return true;
	}
	return false;
}

/* A group's members, drawn in the group's space by the same callback. */
void DrawMembers(ziz_sceneitem_t *group, ziz_scene_enum_cb draw, void *param)
{
	if (!ziz_sceneitem_is_group(group))
		return;
	matrix4 transform;
	ziz_sceneitem_get_draw_transform(group, &transform);
	gs_matrix_push();
	gs_matrix_mul(&transform);
	ziz_sceneitem_group_enum_items(group, draw, param);
	gs_matrix_pop();
}

struct OverflowPass {
	gs_texture_t *texture;
	bool hiddenToo;
	bool always;
};

bool DrawSelectedOverflow(ziz_scene_t *, ziz_sceneitem_t *item, void *param)
{
	const OverflowPass *pass = static_cast<OverflowPass *>(param);
	if (ziz_sceneitem_locked(item) || !HasVideo(item))
		return true;
	if (!pass->hiddenToo && !ziz_sceneitem_visible(item))
		return true;

	DrawMembers(item, DrawSelectedOverflow, param);

	if (!pass->always && !ziz_sceneitem_selected(item))
		return true;

	matrix4 box;
	ziz_sceneitem_get_box_transform(item, &box);
	if (Degenerate(box))
		return true;

	gs_effect_t *repeat = ziz_get_base_effect(ZIZ_EFFECT_REPEAT);
	vec2 tiles;
	vec2_set(&tiles, box.x.x / 96.0f, box.y.y / 96.0f);
	gs_effect_set_vec2(gs_effect_get_param_by_name(repeat, "scale"), &tiles);
	gs_effect_set_texture(gs_effect_get_param_by_name(repeat, "image"), pass->texture);

	gs_matrix_push();
	gs_matrix_mul(&box);
	while (gs_effect_loop(repeat, "Draw"))
		gs_draw_sprite(pass->texture, 0, 1, 1);
	gs_matrix_pop();
	return true;
}

/* A temporary strip of `count` points drawn at once and freed. */
void DrawStrip(const vec2 *points, size_t count)
{
	gs_render_start(true);
	for (size_t i = 0; i < count; i++)
		gs_vertex2v(&points[i]);
	gs_vertbuffer_t *strip = gs_render_save();
	gs_load_vertexbuffer(strip);
	gs_draw(GS_TRISTRIP, 0, 0);
	gs_load_vertexbuffer(nullptr);
	gs_vertexbuffer_destroy(strip);
}

/* A frame inside the unit box, `thickness` device pixels wide. */
void DrawRect(float thickness, const vec2 &boxScale)
{
	const float tx = boxScale.x != 0.0f ? thickness / boxScale.x : 0.0f;
	const float ty = boxScale.y != 0.0f ? thickness / boxScale.y : 0.0f;
	vec2 ring[10];
	vec2_set(&ring[0], 0.0f, 0.0f);
	vec2_set(&ring[1], tx, ty);
	vec2_set(&ring[2], 1.0f, 0.0f);
	vec2_set(&ring[3], 1.0f - tx, ty);
	vec2_set(&ring[4], 1.0f, 1.0f);
	vec2_set(&ring[5], 1.0f - tx, 1.0f - ty);
	vec2_set(&ring[6], 0.0f, 1.0f);
	vec2_set(&ring[7], tx, 1.0f - ty);
	vec2_set(&ring[8], 0.0f, 0.0f);
	vec2_set(&ring[9], tx, ty);
	DrawStrip(ring, 10);
}

/* One edge of the unit box as a bar 4 device pixels wide, on the inside. */
void DrawLine(float x1, float y1, float x2, float y2, const vec2 &boxScale)
{
	float dx = 0.0f, dy = 0.0f;
	if (x1 == x2 && boxScale.x != 0.0f)
		dx = (x1 < 0.5f ? 4.0f : -4.0f) / boxScale.x;
	else if (y1 == y2 && boxScale.y != 0.0f)
		dy = (y1 < 0.5f ? 4.0f : -4.0f) / boxScale.y;
	/* The quad's corners in strip order. */
	vec2 quad[4];
	vec2_set(&quad[0], x1, y1);
	vec2_set(&quad[1], x1 + dx, y1 + dy);
	vec2_set(&quad[2], x2, y2);
	vec2_set(&quad[3], x2 + dx, y2 + dy);
	DrawStrip(quad, 4);
}

struct EditingPass {
	ziz_sceneitem_t *hoveredPreview;
	ziz_sceneitem_t *hoveredList;
	gs_vertbuffer_t *box;
	gs_eparam_t *color;
};

bool DrawSelectedItem(ziz_scene_t *, ziz_sceneitem_t *item, void *param)
{
	const EditingPass *pass = static_cast<EditingPass *>(param);
	const OverlayColors &colors = Colors();
	if (ziz_sceneitem_locked(item) || !HasVideo(item))
		return true;

	DrawMembers(item, DrawSelectedItem, param);

	const bool selected = ziz_sceneitem_selected(item);
	const bool hovered = item == pass->hoveredPreview || item == pass->hoveredList;
	if (!selected && !hovered)
		return true;

	matrix4 box;
	ziz_sceneitem_get_box_transform(item, &box);
	if (Degenerate(box))
		return true;

	/* The box's size in device pixels. */
	matrix4 current;
	gs_matrix_get(&current);
	vec2 boxScale;
	ziz_sceneitem_get_box_scale(item, &boxScale);
	boxScale.x *= current.x.x;
	boxScale.y *= current.y.y;

	ziz_sceneitem_crop crop;
	ziz_sceneitem_get_crop(item, &crop);
	const bool bounded = ziz_sceneitem_get_bounds_type(item) != ZIZ_BOUNDS_NONE;

	gs_matrix_push();
	gs_matrix_mul(&box);

	if (bounded || (crop.left <= 0 && crop.top <= 0 && crop.right <= 0 && crop.bottom <= 0)) {
		if (selected) {
			DrawRect(4.0f, boxScale);
		} else {
			gs_effect_set_vec4(pass->color, &colors.hover);
			DrawRect(2.0f, boxScale);
		}
	} else {
		struct Edge {
			float x1, y1, x2, y2;
			int cropped;
		};
		const Edge edges[] = {{0.0f, 0.0f, 0.0f, 1.0f, crop.left},
				      {0.0f, 0.0f, 1.0f, 0.0f, crop.top},
				      {1.0f, 0.0f, 1.0f, 1.0f, crop.right},
				      {0.0f, 1.0f, 1.0f, 1.0f, crop.bottom}};
		for (const Edge &edge : edges) {
			if (hovered && !selected)
				gs_effect_set_vec4(pass->color, &colors.hover);
			else if (edge.cropped > 0)
				gs_effect_set_vec4(pass->color, &colors.crop);
			DrawLine(edge.x1, edge.y1, edge.x2, edge.y2, boxScale);
			gs_effect_set_vec4(pass->color, &colors.selection);
		}
	}

	gs_effect_set_vec4(pass->color, &colors.selection);

	if (selected && pass->box) {
		static const float handles[8][2] = {{0.0f, 0.0f}, {0.0f, 1.0f}, {1.0f, 0.0f}, {1.0f, 1.0f},
						    {0.5f, 0.0f}, {0.0f, 0.5f}, {0.5f, 1.0f}, {1.0f, 0.5f}};
		matrix4 toScreen;
		gs_matrix_get(&toScreen);
		gs_load_vertexbuffer(pass->box);
		for (const auto &handle : handles) {
			vec3 point, placed;
			vec3_set(&point, handle[0], handle[1], 0.0f);
			vec3_transform(&placed, &point, &toScreen);
			gs_matrix_push();
			gs_matrix_identity();
			gs_matrix_translate(&placed);
			gs_matrix_translate3f(-6.0f, -6.0f, 0.0f);
			gs_matrix_scale3f(12.0f, 12.0f, 1.0f);
			gs_draw(GS_TRISTRIP, 0, 0);
			gs_matrix_pop();
		}
		gs_load_vertexbuffer(nullptr);
	}

	gs_matrix_pop();
	return true;
}

} // namespace

void ZIZBasicPreview::DrawOverflow()
{
	if (locked || Flag("OverflowHidden"))
		return;

	gs_texture_t *texture = overflow.load();
	if (!texture) {
		/* Tried again every frame until the picture exists; a missing
		 * file is not read (nor logged) at each attempt. */
		std::string path;
		if (GetDataFilePath("images/overflow.png", path))
			texture = gs_texture_create_from_file(path.c_str());
		if (!texture)
			return;
		overflow.store(texture);
	}

	ZIZBasic *main = ZIZBasic::Get();
	ZIZScene scene = main ? main->GetCurrentScene() : ZIZScene();
	if (scene) {
		OverflowPass pass{texture, Flag("OverflowSelectionHidden"), Flag("OverflowAlwaysVisible")};
		const float scale = main->previewScale;
		gs_matrix_push();
		gs_matrix_scale3f(scale, scale, 1.0f);
		ziz_scene_enum_items(scene, DrawSelectedOverflow, &pass);
		gs_matrix_pop();
	}
	gs_load_vertexbuffer(nullptr);
}

void ZIZBasicPreview::DrawSceneEditing()
{
	if (locked)
		return;

	ZIZBasic *main = ZIZBasic::Get();
	if (!main)
		return;

	gs_effect_t *solid = ziz_get_base_effect(ZIZ_EFFECT_SOLID);
	gs_technique_t *tech = gs_effect_get_technique(solid, "Solid");
	gs_eparam_t *color = gs_effect_get_param_by_name(solid, "color");
	gs_effect_set_vec4(color, &Colors().selection);

	gs_technique_begin(tech);
	gs_technique_begin_pass(tech, 0);

	ZIZScene scene = main->GetCurrentScene();
	if (scene) {
		EditingPass pass{hoveredPreviewItem, hoveredListItem, main->boxVertices, color};
		const float scale = main->previewScale;
		gs_matrix_push();
		gs_matrix_scale3f(scale, scale, 1.0f);
		ziz_scene_enum_items(scene, DrawSelectedItem, &pass);
		gs_matrix_pop();
	}

	gs_load_vertexbuffer(nullptr);
	gs_technique_end_pass(tech);
	gs_technique_end(tech);
}
