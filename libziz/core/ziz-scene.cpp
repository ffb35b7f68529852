/* Scenes, groups and items: the item list, geometry, selection, order,
 * groups, duplication, the saved form and the scene renderer. */
#include "ziz-source-internal.hpp"
#include "../graphics/graphics-engine.hpp"

#include <util/dstr.h>

#include <algorithm>
#include <cmath>
#include <cstring>

// Places sources on a canvas: each item pairs one source with position, scale, crop and bounds,
// and a scene or group keeps its items in a bottom-first list that the graphics thread draws. A
// transform setter writes under the parent's mutex; transform_changed then rebuilds the item's
// matrices, re-fits a surrounding group and raises a signal. Drawing and the matrix getters also
// rebuild matrices that a changed source size has made stale. The list owns one reference per
// item, and code that uses items after leaving the lock takes its own. A function that needs the
// locks of a scene and of a group in it takes the scene's first.
struct ziz_scene_item {
	// Starts at 1 for the scene list that new_item's callers put the item in. When an item moves
	// between a scene and a group, this reference moves with it.
	std::atomic<long> refs{1};
	// Not an owning pointer. It stays set after a removal, and scene_destroy nulls it, so change
	// it through set_parent, which keeps parent_weak in step.
	ziz_scene *parent = nullptr;
	ziz_weak_source *parent_weak = nullptr; /* get_scene after removal */
	// Strong reference, taken in new_item and dropped in item_free.
	ziz_source *source = nullptr;
	int64_t id = 0;
	// Goes to true once and stays there. ziz_sceneitem_remove flips it with an exchange, so only
	// the first caller does the removal work.
	std::atomic<bool> removed{false};

	bool selected = false;
	bool visible = true;
	bool locked = false;

	// Where the aligned point of the box lands in the parent's space. For a group's member that
	// space is the group's, and resize_group may rewrite the value.
	struct vec2 pos {};
	// In degrees; update_transform converts to radians.
	float rot = 0.0f;
	// Zero here, which would give an empty box; new_item sets it to 1, 1. A negative component
	// mirrors the picture.
	struct vec2 scale {};
	uint32_t align = ZIZ_ALIGN_TOP | ZIZ_ALIGN_LEFT;
	enum ziz_bounds_type bounds_type = ZIZ_BOUNDS_NONE;
	uint32_t bounds_align = ZIZ_ALIGN_CENTER;
	struct vec2 bounds {};
	// In source pixels, cut off before scaling.
	struct ziz_sceneitem_crop crop {};
	enum ziz_scale_type scale_filter = ZIZ_SCALE_DISABLE;
	ziz_data_t *private_settings = nullptr;

	// Maps the unit square to the item's box in the parent's space, so corner (1, 1) gives the
	// box's far corner.
	struct matrix4 box_transform {};
	// Maps pixels of the cropped picture to the parent's space. With bounds set it can cover less
	// or more than the box.
	struct matrix4 draw_transform {};
	// Width and height of the box before rotation, in the parent's units.
	struct vec2 box_scale {};
	// True from the start, so the first refresh builds the matrices.
	bool dirty = true;
	// Source size the matrices were built for; refresh_transform compares it with the current
	// size.
	uint32_t last_cx = 0, last_cy = 0;

	// Nesting depth of deferred updates. Above zero, transform_changed only marks the item and
	// sets defer_signal, and the outermost end call catches up.
	int defer_update = 0;
	bool defer_signal = false;
	// Counts on the item that shows a group, not on its members; above zero it makes resize_group
	// return at once.
	int defer_group_resize = 0;

	// Made on first need by render_item, kept from frame to frame while the cropped size stays the
	// same, and destroyed in item_free.
	gs_render_target_t *crop_target = nullptr; /* render thread */
	// -1 means no pair is registered, as for items of private scenes.
	ziz_hotkey_pair_id hotkey_pair = (ziz_hotkey_pair_id)-1;
};

// The context object behind a "scene" or "group" source. It has no count of its own:
// ziz_scene_addref and ziz_scene_release count on the source, and scene_destroy deletes the object
// with it.
struct ziz_scene {
	// Back pointer without a reference; a counted one would keep the source alive for ever.
	ziz_source *source = nullptr;
	bool is_group = false;
	// Recursive because locked code calls functions that lock again: transform_changed, for
	// example, holds a group's mutex when it enters resize_group.
	std::recursive_mutex mutex;
	std::vector<ziz_scene_item *> items; /* bottom first */
	std::vector<ziz_scene_item *> draw_order; /* render thread: scratch of scene_render */
	uint32_t cx = 0, cy = 0;             /* groups: the members' box */
	ziz_scene_item *group_item = nullptr; /* groups: the item that shows it */
};

namespace {

// Shared by all scenes. It starts at 1, so 0, the answer of ziz_sceneitem_get_id for null, is not
// handed to an item at the start.
std::atomic<int64_t> next_item_id{1};

using scene_lock = std::lock_guard<std::recursive_mutex>;

// Raises a signal on the scene's source. The "item" entry is left out when item is null, as for
// "reorder". Callers raise it after their own lock scope has ended, so handlers do not run inside
// that scope; within ziz_scene_atomic_update the scene's mutex is still held.
void item_signal(ziz_scene *scene, const char *signal, ziz_scene_item *item)
{
	if (!scene || !scene->source)
		return;
	calldata_t cd;
	calldata_init(&cd);
	calldata_set_ptr(&cd, "scene", scene);
	if (item)
		calldata_set_ptr(&cd, "item", item);
	signal_handler_signal(scene->source->signals, signal, &cd);
	calldata_free(&cd);
}

// Has no null check on the scene: the callers first turn away removed items, and scene_destroy
// sets removed before it nulls the parent.
void item_signal_bool(ziz_scene *scene, const char *signal, ziz_scene_item *item, const char *name, bool val)
{
	calldata_t cd;
	calldata_init(&cd);
	calldata_set_ptr(&cd, "scene", scene);
	calldata_set_ptr(&cd, "item", item);
	calldata_set_bool(&cd, name, val);
	signal_handler_signal(scene->source->signals, signal, &cd);
	calldata_free(&cd);
}

// Runs when the last reference is gone. The source is released last, after the item's memory is
// freed, because that release may destroy the source and run its own teardown.
void item_free(ziz_scene_item *item)
{
	// Destroying a render target needs the graphics context, which the releasing thread may not
	// have entered.
	if (item->crop_target) {
		ziz_enter_graphics();
		gs_render_target_destroy(item->crop_target);
		ziz_leave_graphics();
	}
	ziz_data_release(item->private_settings);
	ziz_weak_source_release(item->parent_weak);
	ziz_source *source = item->source;
	ziz_bdelete(item);
	ziz_source_release(source);
}

// The atomic decrement yields the new count, so exactly one caller sees zero and frees the item.
// Null is accepted.
void item_release(ziz_scene_item *item)
{
	if (item && --item->refs == 0)
		item_free(item);
}

// Gives the scene behind a source, or null for null, for other source types and for a source
// without a context. Groups pass too, as both types are registered as ZIZ_SOURCE_TYPE_SCENE;
// callers that care look at is_group.
ziz_scene *scene_of(const ziz_source *source)
{
	if (!source || !source->context || source->info.type != ZIZ_SOURCE_TYPE_SCENE)
		return nullptr;
	return static_cast<ziz_scene *>(source->context);
}

/* ---- Geometry ---- */

void source_size(ziz_scene_item *item, uint32_t *cx, uint32_t *cy)
{
	// A group's size comes straight from its scene, so resize_group can store a new cx and cy and
	// have the next update_transform use them.
	ziz_scene *group = ziz_source_is_group(item->source) ? scene_of(item->source) : nullptr;
	if (group) {
		*cx = group->cx;
		*cy = group->cy;
	} else {
		*cx = ziz_source_get_width(item->source);
		*cy = ziz_source_get_height(item->source);
	}
}

void cropped_size(ziz_scene_item *item, uint32_t cx, uint32_t cy, float *w, float *h)
{
	// Signed arithmetic, so cropping more than there is goes below zero instead of wrapping: a
	// width of 100 with 60 cut on both sides gives -20, which becomes 0.
	long cw = (long)cx - item->crop.left - item->crop.right;
	long ch = (long)cy - item->crop.top - item->crop.bottom;
	*w = (float)(cw < 0 ? 0 : cw);
	*h = (float)(ch < 0 ? 0 : ch);
}

// Distance from the low edge to the aligned point: for size 200 it is 0 at the low side, 200 at
// the high side and 100 when neither flag is set. Low wins if both are set. A negative size works
// too: spare room of -100, centred, gives -50, so the overhang is equal on both sides.
float align_offset(uint32_t align, uint32_t low, uint32_t high, float size)
{
	if (align & low)
		return 0.0f;
	if (align & high)
		return size;
	return size * 0.5f;
}

// Rebuilds both matrices and box_scale from the item's fields and the current source size, then
// clears dirty. It raises no signal and does not re-fit a surrounding group; transform_changed
// adds both.
void update_transform(ziz_scene_item *item)
{
	uint32_t cx, cy;
	source_size(item, &cx, &cy);
	item->last_cx = cx;
	item->last_cy = cy;
	float cw, ch;
	cropped_size(item, cx, cy, &cw, &ch);

	struct vec2 box;
	// Without bounds the box is the scaled, cropped picture, and a negative scale makes it
	// negative: width 100 at scale -1 gives -100, which extends to the left of a left-aligned
	// position.
	if (item->bounds_type == ZIZ_BOUNDS_NONE)
		vec2_set(&box, cw * item->scale.x, ch * item->scale.y);
	else
		box = item->bounds;

	// Subtracted before the rotation, so the item turns around its aligned point and that point
	// ends up on pos.
	float ox = align_offset(item->align, ZIZ_ALIGN_LEFT, ZIZ_ALIGN_RIGHT, box.x);
	float oy = align_offset(item->align, ZIZ_ALIGN_TOP, ZIZ_ALIGN_BOTTOM, box.y);
	float rad = item->rot * (float)(M_PI / 180.0);

	// The order of the steps matters: size, alignment shift, rotation, position. A 200x100 box,
	// centred at (500, 300) and not rotated, takes corner (1, 1) to (200, 100), then (100, 50),
	// then (600, 350).
	struct matrix4 &bt = item->box_transform;
	matrix4_identity(&bt);
	matrix4_scale3f(&bt, &bt, box.x, box.y, 1.0f);
	matrix4_translate3f(&bt, &bt, -ox, -oy, 0.0f);
	matrix4_rotate_aa4f(&bt, &bt, 0.0f, 0.0f, 1.0f, rad);
	matrix4_translate3f(&bt, &bt, item->pos.x, item->pos.y, 0.0f);

	struct matrix4 &dt = item->draw_transform;
	matrix4_identity(&dt);
	if (item->bounds_type == ZIZ_BOUNDS_NONE) {
		matrix4_scale3f(&dt, &dt, item->scale.x, item->scale.y, 1.0f);
	} else {
		/* Fit the (scaled) cropped picture into the bounds; the scale's
		 * sign still flips it inside them. */
		float bw = cw * fabsf(item->scale.x), bh = ch * fabsf(item->scale.y);
		// Factors of 1 remain for an empty picture, where the ratios would divide by zero, and for
		// bounds types the switch does not list.
		float fx = 1.0f, fy = 1.0f;
		if (bw > 0.0f && bh > 0.0f) {
			// Ratios of bounds to scaled picture. For 200x100 in bounds of 400x400 they are 2 and
			// 4: inner uses 2 and gives 400x200, outer uses 4 and gives 800x400, stretch uses each
			// on its own axis.
			float rx = box.x / bw, ry = box.y / bh;
			switch (item->bounds_type) {
			case ZIZ_BOUNDS_STRETCH:
				fx = rx;
				fy = ry;
				break;
			case ZIZ_BOUNDS_SCALE_INNER:
				fx = fy = std::min(rx, ry);
				break;
			case ZIZ_BOUNDS_SCALE_OUTER:
				fx = fy = std::max(rx, ry);
				break;
			case ZIZ_BOUNDS_SCALE_TO_WIDTH:
				fx = fy = rx;
				break;
			case ZIZ_BOUNDS_SCALE_TO_HEIGHT:
				fx = fy = ry;
				break;
			// The cap at 1 lets this mode shrink but not enlarge: 200x100 in 400x400 stays as it
			// is, while 800x400 is halved.
			case ZIZ_BOUNDS_MAX_ONLY:
				fx = fy = std::min(1.0f, std::min(rx, ry));
				break;
			default:
				break;
			}
		}
		// bw and bh already hold the item's scale, so the drawn size needs only the fit factor,
		// while the matrix works on unscaled pixels and needs both.
		float sx = fabsf(item->scale.x) * fx, sy = fabsf(item->scale.y) * fy;
		float dw = bw * fx, dh = bh * fy;
		// Spreads the room left in the bounds by bounds_align. A 400x200 picture centred in
		// 400x400 gets 0 and 100; a picture larger than the bounds gets a negative offset and
		// sticks out.
		float bax = align_offset(item->bounds_align, ZIZ_ALIGN_LEFT, ZIZ_ALIGN_RIGHT, box.x - dw);
		float bay = align_offset(item->bounds_align, ZIZ_ALIGN_TOP, ZIZ_ALIGN_BOTTOM, box.y - dh);
		// A negative factor mirrors around zero and leaves the picture at -dw to 0. The
		// translation adds dw to bring it back to 0 to dw before the alignment offset.
		matrix4_scale3f(&dt, &dt, item->scale.x < 0 ? -sx : sx, item->scale.y < 0 ? -sy : sy, 1.0f);
		matrix4_translate3f(&dt, &dt, (item->scale.x < 0 ? dw : 0.0f) + bax,
				    (item->scale.y < 0 ? dh : 0.0f) + bay, 0.0f);
	}
	// The same last three steps as for the box, so picture and box stay together under any
	// alignment and rotation.
	matrix4_translate3f(&dt, &dt, -ox, -oy, 0.0f);
	matrix4_rotate_aa4f(&dt, &dt, 0.0f, 0.0f, 1.0f, rad);
	matrix4_translate3f(&dt, &dt, item->pos.x, item->pos.y, 0.0f);

	item->box_scale = box;
	item->dirty = false;
}

/* Recompute when a setter changed something or the source changed size. */
void refresh_transform(ziz_scene_item *item)
{
	if (item->dirty) {
		update_transform(item);
		return;
	}
	// A source that changes its size goes through no setter here, so the sizes are compared on
	// each refresh.
	uint32_t cx, cy;
	source_size(item, &cx, &cy);
	if (cx != item->last_cx || cy != item->last_cy)
		update_transform(item);
}

void point_through(struct vec3 *out, float x, float y, const struct matrix4 *m)
{
	struct vec3 p;
	vec3_set(&p, x, y, 0.0f);
	vec3_transform(out, &p, m);
}

/* The group's box follows its members: shift them so their box starts at
 * the group's origin and move the group so nothing moves on the canvas. */
void resize_group(ziz_scene *group)
{
	if (!group || !group->is_group)
		return;
	ziz_scene_item *gi = group->group_item;
	// The outermost ziz_sceneitem_defer_group_resize_end makes up for the resizes skipped here.
	if (gi && gi->defer_group_resize > 0)
		return;
	scene_lock lock(group->mutex);

	// Makes the first corner start the ranges. Starting from zero would pull the group's origin
	// into the box: members spanning 100 to 300 would measure 300 instead of 200.
	bool any = false;
	float minx = 0, miny = 0, maxx = 0, maxy = 0;
	for (ziz_scene_item *m : group->items) {
		refresh_transform(m);
		// c runs through (0,0), (1,0), (0,1) and (1,1). Under rotation any of the four can be the
		// outermost, so two opposite corners would not do.
		for (int c = 0; c < 4; c++) {
			struct vec3 p;
			point_through(&p, (float)(c & 1), (float)(c >> 1), &m->box_transform);
			if (!any) {
				minx = maxx = p.x;
				miny = maxy = p.y;
				any = true;
			} else {
				minx = std::min(minx, p.x);
				miny = std::min(miny, p.y);
				maxx = std::max(maxx, p.x);
				maxy = std::max(maxy, p.y);
			}
		}
	}
	uint32_t ncx = any ? (uint32_t)lroundf(maxx - minx) : 0;
	uint32_t ncy = any ? (uint32_t)lroundf(maxy - miny) : 0;
	if (!any)
		minx = miny = 0;

	// Where the members' top-left corner lies in the parent's space under the old matrix. It has
	// to be measured before members, size or group item change.
	struct vec3 before {};
	if (gi) {
		refresh_transform(gi);
		point_through(&before, minx, miny, &gi->draw_transform);
	}
	// Moves the box's corner to the group's origin: with minx at 100, a member at 100 goes to 0
	// and one at 250 to 150.
	for (ziz_scene_item *m : group->items) {
		m->pos.x -= minx;
		m->pos.y -= miny;
		m->dirty = true;
		update_transform(m);
	}
	// Must be stored before update_transform(gi), which reads the group's size from here.
	group->cx = ncx;
	group->cy = ncy;
	if (gi) {
		// The new size can shift the origin through alignment or bounds, so it is measured again
		// and the difference goes into the position. With top-left alignment, scale 2, position 10
		// and minx 5, the corner was at 20; the origin is now at 10, so the position becomes 20.
		update_transform(gi);
		struct vec3 after;
		point_through(&after, 0, 0, &gi->draw_transform);
		gi->pos.x += before.x - after.x;
		gi->pos.y += before.y - after.y;
		update_transform(gi);
	}
}

// Common end of the transform setters: marks the item, rebuilds its matrices, re-fits its group
// and signals "item_transform". During a deferred update it only leaves the marks, and
// ziz_sceneitem_defer_update_end calls it again.
void transform_changed(ziz_scene_item *item)
{
	ziz_scene *scene = item->parent;
	if (!scene) {
		item->dirty = true;
		if (item->defer_update > 0)
			item->defer_signal = true;
		return;
	}
	{
		/* The flags too: the graphics thread reads them while it draws. */
		scene_lock lock(scene->mutex);
		item->dirty = true;
		if (item->defer_update > 0) {
			item->defer_signal = true;
			return;
		}
		update_transform(item);
		// The re-fit may shift this item's pos together with its siblings', so the stored position
		// can differ from the one just set while the place on the canvas is kept.
		if (scene->is_group)
			resize_group(scene);
	}
	item_signal(scene, "item_transform", item);
}

/* ---- Rendering ---- */

/* A cropped item drawn 1:1 at whole pixels, fully opaque, inside the
 * viewport, can be clipped by the viewport instead of going through a
 * picture of its own: the same pixels, without a clear and a second blend.
 * *ox, *oy: where the cropped picture's top-left lands. */
bool cropped_in_place(int w, int h, int *ox, int *oy)
{
	// gs_get_pixel_offset fills ox and oy for the test below; on a false result the caller does
	// not use them.
	if (!gs::blend_is_plain() || !gs_get_pixel_offset(ox, oy))
		return false;
	struct gs_rect vp;
	gs_get_viewport(&vp);
	// The rectangle must lie wholly inside the current viewport, since replacing it with one that
	// reaches outside would draw where drawing was clipped. In a 1920 wide viewport, 400 pixels at
	// x 1600 would end at 2000, so the answer is false.
	return *ox >= vp.x && *oy >= vp.y && *ox + w <= vp.x + vp.cx && *oy + h <= vp.y + vp.cy;
}

// Draws one item under the current matrix. scene_render calls it with the scene's mutex held. An
// uncropped source is drawn directly; a cropped one goes through a narrowed viewport where
// cropped_in_place allows it, otherwise through crop_target.
void render_item(ziz_scene_item *item)
{
	refresh_transform(item);
	float cw, ch;
	cropped_size(item, item->last_cx, item->last_cy, &cw, &ch);
	// Nothing is left after the crop. Leaving here also keeps a zero size away from the render
	// target and from gs_ortho.
	if (cw <= 0.0f || ch <= 0.0f)
		return;

	gs_matrix_push();
	gs_matrix_mul(&item->draw_transform);
	gs_blend_state_push();
	// Only ZIZ_SCALE_POINT selects point sampling; the other filter values are drawn linearly.
	gs_set_sample_filter(item->scale_filter == ZIZ_SCALE_POINT ? GS_FILTER_POINT : GS_FILTER_LINEAR);

	const struct ziz_sceneitem_crop &c = item->crop;
	int ox = 0, oy = 0;
	if ((c.left || c.top || c.right || c.bottom) && cropped_in_place((int)cw, (int)ch, &ox, &oy)) {
		/* Drawn texel for pixel: the crop is a viewport on the target
		 * itself, no picture in between. */
		gs_viewport_push();
		gs_projection_push();
		gs_matrix_push();
		// Viewport and projection have the same size, so one unit is one pixel, and the matrix
		// restarts from identity because ox and oy already hold the item's place. With 50 cropped
		// on the left, source pixel 50 lands at x 0 and those before it are clipped.
		gs_set_viewport(ox, oy, (int)cw, (int)ch);
		gs_ortho(0.0f, (float)(int)cw, 0.0f, (float)(int)ch, -100.0f, 100.0f);
		gs_matrix_identity();
		gs_matrix_translate3f((float)-c.left, (float)-c.top, 0.0f);
		ziz_source_video_render(item->source);
		gs_matrix_pop();
		gs_projection_pop();
		gs_viewport_pop();
	} else if (c.left || c.top || c.right || c.bottom) {
		uint32_t w = (uint32_t)cw, h = (uint32_t)ch;
		// The target must match the cropped size exactly, so a changed crop or source size
		// discards it.
		if (item->crop_target && (gs_render_target_get_width(item->crop_target) != w ||
					  gs_render_target_get_height(item->crop_target) != h)) {
			gs_render_target_destroy(item->crop_target);
			item->crop_target = nullptr;
		}
		if (!item->crop_target)
			item->crop_target = gs_render_target_create(w, h);
		// If the target could not be created, the item is not drawn in this frame, and creation is
		// tried again the next time.
		if (item->crop_target) {
			struct vec4 clear;
			vec4_zero(&clear);
			gs_push_render_target(item->crop_target);
			// Cleared to transparent, since the target still holds the last picture and the source
			// need not cover it all.
			gs_clear(GS_CLEAR_COLOR, &clear, 0.0f, 0);
			// Puts the first kept pixel at the target's origin; whatever lies outside w by h is
			// cut off by the target's edges.
			gs_matrix_translate3f((float)-c.left, (float)-c.top, 0.0f);
			ziz_source_video_render(item->source);
			gs_pop_render_target();
			gs_draw_sprite(gs_render_target_get_texture(item->crop_target), 0, w, h);
		}
	} else {
		ziz_source_video_render(item->source);
	}

	gs_blend_state_pop();
	gs_matrix_pop();
}

/* An item that fills everything a draw can reach with opaque pixels:
 * nothing under it is seen. Uncropped, so its picture is its source's. */
bool hides_below(ziz_scene_item *item)
{
	const struct ziz_sceneitem_crop &c = item->crop;
	// These tests need no matrix work, so most items that cannot hide anything leave here.
	if (c.left || c.top || c.right || c.bottom || !ziz_source_fills_opaquely(item->source))
		return false;
	// Also brings last_cx and last_cy up to date, which covers_view is given below.
	refresh_transform(item);
	// covers_view receives only a size, so the item's placement has to be on the matrix stack,
	// just as render_item puts it there.
	gs_matrix_push();
	gs_matrix_mul(&item->draw_transform);
	bool hides = gs::covers_view((float)item->last_cx, (float)item->last_cy);
	gs_matrix_pop();
	return hides;
}

// Draws a scene or group while holding its mutex from start to end, so the items and their
// matrices stay put for the frame. A nested scene is drawn through its source and arrives here
// again with its own mutex.
void scene_render(void *data, gs_effect_t *)
{
	ziz_scene *scene = static_cast<ziz_scene *>(data);
	scene_lock lock(scene->mutex);
	/* Drawing order: items that ask to be drawn above all others come in
	 * a last pass. */
	std::vector<ziz_scene_item *> &order = scene->draw_order;
	// Emptied but not freed, so the vector's storage is reused from frame to frame.
	order.clear();
	// Two passes keep the list order within each kind: for A, T, B with only T drawn on top, the
	// order becomes A, B, T.
	for (int pass = 0; pass < 2; pass++) {
		for (ziz_scene_item *item : scene->items) {
			if (!item->visible)
				continue;
			bool on_top = (item->source->info.output_flags & ZIZ_SOURCE_DRAW_ON_TOP) != 0;
			if (on_top == (pass == 1))
				order.push_back(item);
		}
	}
	/* What the topmost item that hides everything covers is not drawn. */
	size_t first = 0;
	// Searches from the top down; the test before the decrement also copes with an empty list. If
	// index 3 of 5 hides what is below, items 3 and 4 are drawn; if nothing does, first stays 0
	// and all are drawn.
	for (size_t i = order.size(); i-- > 0;) {
		if (hides_below(order[i])) {
			first = i;
			break;
		}
	}
	for (size_t i = first; i < order.size(); i++)
		render_item(order[i]);
}

/* ---- Hotkeys of items ---- */

bool hotkey_show(void *data, ziz_hotkey_pair_id, ziz_hotkey_t *, bool pressed)
{
	auto *item = static_cast<ziz_scene_item *>(data);
	// Answers true only when the press changed something, so a press on an item already shown, or
	// removed, reports false.
	if (pressed && !item->visible && !item->removed) {
		ziz_sceneitem_set_visible(item, true);
		return true;
	}
	return false;
}

// The mirror of hotkey_show: it acts only on a visible item, so for one item at most one of the
// two halves has work to do.
bool hotkey_hide(void *data, ziz_hotkey_pair_id, ziz_hotkey_t *, bool pressed)
{
	auto *item = static_cast<ziz_scene_item *>(data);
	if (pressed && item->visible && !item->removed) {
		ziz_sceneitem_set_visible(item, false);
		return true;
	}
	return false;
}

// Puts name in place of the first "%1": "Show %1" with "Cam" gives "Show Cam". A text without the
// mark comes back unchanged and a missing text as an empty string. name must not be null.
std::string text_with_name(enum ziz_hotkeys_text which, const char *name)
{
	char *t = ziz_hotkeys_get_text(which);
	std::string s = t ? t : "";
	bfree(t);
	size_t at = s.find("%1");
	if (at != std::string::npos)
		s.replace(at, 2, name);
	return s;
}

// Registers the show and hide keys under names built from the item's id, such as
// "libziz.show-scene-item.7", which keeps items of the same source apart. The callbacks get the
// bare item pointer without a reference, so the pair has to be unregistered before the list lets
// go of the item.
void register_item_hotkeys(ziz_scene *scene, ziz_scene_item *item)
{
	if (!scene->source || scene->source->is_private)
		return;
	std::string show_name = "libziz.show-scene-item." + std::to_string(item->id);
	std::string hide_name = "libziz.hide-scene-item." + std::to_string(item->id);
	const char *src = ziz_source_get_name(item->source);
	std::string show_desc = text_with_name(ZIZ_HOTKEYS_TEXT_SCENEITEM_SHOW, src);
	std::string hide_desc = text_with_name(ZIZ_HOTKEYS_TEXT_SCENEITEM_HIDE, src);
	item->hotkey_pair = ziz_hotkey_pair_register_internal(ZIZ_HOTKEY_REGISTERER_SOURCE, scene->source->control,
							      show_name.c_str(), show_desc.c_str(),
							      hide_name.c_str(), hide_desc.c_str(), hotkey_show,
							      hotkey_hide, item, item);
}

// Resetting the id to -1 makes a second call do nothing.
void unregister_item_hotkeys(ziz_scene_item *item)
{
	if (item->hotkey_pair != (ziz_hotkey_pair_id)-1)
		ziz_hotkey_pair_unregister(item->hotkey_pair);
	item->hotkey_pair = (ziz_hotkey_pair_id)-1;
}

/* ---- Building items ---- */

bool contains_scene(ziz_scene *haystack, ziz_scene *needle, int depth = 0)
{
	// The depth limit keeps the recursion finite.
	if (!haystack || depth > 64)
		return false;
	if (haystack == needle)
		return true;
	scene_lock lock(haystack->mutex);
	for (ziz_scene_item *item : haystack->items) {
		// scene_of accepts nested scenes as well as groups, so the search follows both.
		ziz_scene *inner = scene_of(item->source);
		if (inner && contains_scene(inner, needle, depth + 1))
			return true;
	}
	return false;
}

// Changes parent and its weak reference together; the weak one lets ziz_sceneitem_get_scene tell
// whether the scene still lives. It does not touch the lists: moving the item between them is the
// caller's job.
void set_parent(ziz_scene_item *item, ziz_scene *scene)
{
	item->parent = scene;
	ziz_weak_source_release(item->parent_weak);
	item->parent_weak = scene ? ziz_source_get_weak_source(scene->source) : nullptr;
}

// Builds an item with defaults and its own reference on the source, so the caller still has to
// release the one it holds. The item is not in a list yet, and its single reference is meant for
// the list it goes into.
ziz_scene_item *new_item(ziz_scene *scene, ziz_source *source)
{
	ziz_scene_item *item = ziz_bnew<ziz_scene_item>();
	ziz_source_addref(source);
	item->source = source;
	item->id = next_item_id++;
	vec2_set(&item->scale, 1.0f, 1.0f);
	item->private_settings = ziz_data_create();
	set_parent(item, scene);
	// A group is told which item shows it, because resize_group has to move that item when the
	// members' box changes.
	ziz_scene *group = ziz_source_is_group(source) ? scene_of(source) : nullptr;
	if (group)
		group->group_item = item;
	return item;
}

/* Adds at `index` (npos: on top) without signals. */
ziz_scene_item *add_item(ziz_scene *scene, ziz_source *source, size_t index)
{
	if (!scene || !source || source->removed || source->destroying)
		return nullptr;
	ziz_scene *inner = scene_of(source);
	// A scene inside itself would make drawing recurse without end. If A shows B, adding A to B is
	// refused, as the search from A finds B.
	if (inner && contains_scene(inner, scene)) {
		blog(LOG_WARNING, "Scene '%s' cannot contain itself", ziz_source_get_name(scene->source));
		return nullptr;
	}
	ziz_scene_item *item = new_item(scene, source);
	{
		scene_lock lock(scene->mutex);
		// An index at or past the end, (size_t)-1 included, appends on top.
		if (index >= scene->items.size())
			scene->items.push_back(item);
		else
			scene->items.insert(scene->items.begin() + (long)index, item);
		// In the same locked block as the insertion, so the item has its matrices before the
		// render thread can find it in the list.
		update_transform(item);
	}
	register_item_hotkeys(scene, item);
	return item;
}

/* Takes the item out of its scene's list; the caller drops the list's
 * reference after signalling. */
bool detach_item(ziz_scene_item *item)
{
	// False means that the item was not in its parent's list, so there is no list reference for
	// the caller to drop. The parent pointer is left as it is.
	ziz_scene *scene = item->parent;
	if (!scene)
		return false;
	scene_lock lock(scene->mutex);
	auto it = std::find(scene->items.begin(), scene->items.end(), item);
	if (it == scene->items.end())
		return false;
	scene->items.erase(it);
	return true;
}

// Copies placement, flags and settings, but not id, source, parent, selection or hotkeys, which
// belong to the single item. The matrices are only marked stale; the caller rebuilds them.
void copy_item_state(ziz_scene_item *dst, const ziz_scene_item *src)
{
	dst->visible = src->visible;
	dst->locked = src->locked;
	dst->pos = src->pos;
	dst->rot = src->rot;
	dst->scale = src->scale;
	dst->align = src->align;
	dst->bounds_type = src->bounds_type;
	dst->bounds_align = src->bounds_align;
	dst->bounds = src->bounds;
	dst->crop = src->crop;
	dst->scale_filter = src->scale_filter;
	// Fills dst's own settings object instead of taking over src's pointer.
	ziz_data_apply(dst->private_settings, src->private_settings);
	dst->dirty = true;
}

/* Position of a member in the parent's space and back (groups keep their
 * members where they are on the canvas). */
void member_to_parent(ziz_scene_item *group_item, ziz_scene_item *member)
{
	// The conversion needs the matrix that the member's position belongs to, so call this before
	// the group is resized or moved. With an unrotated, unscaled group whose origin is at (100,
	// 50), a member at (10, 10) goes to (110, 60).
	refresh_transform(group_item);
	struct vec3 p;
	point_through(&p, member->pos.x, member->pos.y, &group_item->draw_transform);
	member->pos.x = p.x;
	member->pos.y = p.y;
	member->rot += group_item->rot;
	member->dirty = true;
}

// The reverse of member_to_parent, through the inverted matrix: (110, 60) returns to (10, 10) for
// a group whose origin is at (100, 50). It too must run before the group is resized.
void parent_to_member(ziz_scene_item *group_item, ziz_scene_item *item)
{
	refresh_transform(group_item);
	struct matrix4 inv;
	matrix4_inv(&inv, &group_item->draw_transform);
	struct vec3 p;
	point_through(&p, item->pos.x, item->pos.y, &inv);
	item->pos.x = p.x;
	item->pos.y = p.y;
	item->rot -= group_item->rot;
	item->dirty = true;
}

/* ---- The "scene" and "group" types ---- */

void *scene_create(ziz_data_t *settings, ziz_source_t *source, bool group)
{
	ziz_scene *scene = ziz_bnew<ziz_scene>();
	scene->source = source;
	scene->is_group = group;
	// A group takes its saved box right away, as it has no members yet from which to measure one.
	if (group) {
		scene->cx = (uint32_t)ziz_data_get_int(settings, "cx");
		scene->cy = (uint32_t)ziz_data_get_int(settings, "cy");
	}
	return scene;
}

// Lets go of the items and deletes the scene. Other holders may keep an item longer, so each is
// marked removed and cut off from the scene before the list's reference is dropped.
void scene_destroy(void *data)
{
	ziz_scene *scene = static_cast<ziz_scene *>(data);
	std::vector<ziz_scene_item *> items;
	{
		scene_lock lock(scene->mutex);
		// Takes the list over under the lock; the work follows outside it, because releasing an
		// item can destroy its source.
		items.swap(scene->items);
	}
	for (ziz_scene_item *item : items) {
		// Set before the parent is nulled, so functions that test removed stop before they use the
		// parent.
		item->removed = true;
		unregister_item_hotkeys(item);
		ziz_scene *inner = scene_of(item->source);
		if (inner && inner->group_item == item)
			inner->group_item = nullptr;
		// An item that lives on would otherwise point to the scene deleted below.
		set_parent(item, nullptr);
		item_release(item);
	}
	ziz_bdelete(scene);
}

// A group is as wide as its members' box; a scene always has the width of the base canvas,
// wherever its items are.
uint32_t scene_width(void *data)
{
	ziz_scene *scene = static_cast<ziz_scene *>(data);
	if (scene->is_group)
		return scene->cx;
	uint32_t cx, cy;
	ziz_video_base_size(&cx, &cy);
	return cx;
}

uint32_t scene_height(void *data)
{
	ziz_scene *scene = static_cast<ziz_scene *>(data);
	if (scene->is_group)
		return scene->cy;
	uint32_t cx, cy;
	ziz_video_base_size(&cx, &cy);
	return cy;
}

void scene_enum_active(void *data, ziz_source_enum_proc_t cb, void *param)
{
	ziz_scene *scene = static_cast<ziz_scene *>(data);
	std::vector<ziz_source *> children;
	{
		scene_lock lock(scene->mutex);
		// Only visible items count as active. Each source is held by a reference so the callbacks
		// can run without the lock, and one whose reference cannot be taken is skipped.
		for (ziz_scene_item *item : scene->items)
			if (item->visible && ziz_source_try_addref(item->source))
				children.push_back(item->source);
	}
	for (ziz_source *s : children) {
		cb(scene->source, s, param);
		ziz_source_release(s);
	}
}

void scene_save(void *data, ziz_data_t *settings)
{
	ziz_scene_save_items(static_cast<ziz_scene *>(data)->source, settings);
}

void scene_load(void *data, ziz_data_t *settings)
{
	ziz_scene_load_items(static_cast<ziz_scene *>(data)->source, settings);
}

/* The core's own texts for its two types; a locale without a row gets the
 * first. Chosen once at start-up, so the names stay stable for the run. */
struct scene_type_names {
	const char *locale, *scene, *group;
};
const scene_type_names type_names[] = {
	{"en-US", "Scene", "Group"},
	{"zh-CN", "场景", "分组"},
};
// Always points to a row, so the get_name callbacks can use it without a check.
const scene_type_names *names_in_use = &type_names[0];

} // namespace

void ziz_scene_register_types()
{
	// The fallback is set first and replaced only by an exact match: a locale such as "fr-FR", or
	// none, keeps the first row.
	names_in_use = &type_names[0];
	const char *locale = ziz_get_locale();
	for (const scene_type_names &n : type_names) {
		if (locale && strcmp(n.locale, locale) == 0)
			names_in_use = &n;
	}

	ziz_source_info info{};
	info.id = "scene";
	info.type = ZIZ_SOURCE_TYPE_SCENE;
	info.output_flags = ZIZ_SOURCE_VIDEO | ZIZ_SOURCE_CUSTOM_DRAW | ZIZ_SOURCE_COMPOSITE;
	// Reads names_in_use at the time of the call, so it needs no copy of the text.
	info.get_name = [](void *) -> const char * { return names_in_use->scene; };
	info.create = [](ziz_data_t *settings, ziz_source_t *source) { return scene_create(settings, source, false); };
	info.destroy = scene_destroy;
	info.get_width = scene_width;
	info.get_height = scene_height;
	info.video_render = scene_render;
	info.enum_active_sources = scene_enum_active;
	info.save = scene_save;
	info.load = scene_load;
	ziz_register_source(&info);

	// The same struct is registered again with only id, name and create replaced; the other
	// callbacks serve both types and tell them apart by is_group.
	info.id = "group";
	info.get_name = [](void *) -> const char * { return names_in_use->group; };
	info.create = [](ziz_data_t *settings, ziz_source_t *source) { return scene_create(settings, source, true); };
	ziz_register_source(&info);
}

// True for groups as well as scenes.
bool ziz_source_is_scene_type(const ziz_source *source)
{
	return scene_of(source) != nullptr;
}

// Takes the items that show this source out of all other scenes and groups. The snapshot comes
// with a reference on each source, dropped at the end of its turn.
void ziz_scenes_remove_source(ziz_source *source)
{
	std::vector<ziz_source *> all;
	ziz_all_sources_snapshot(all);
	for (ziz_source *s : all) {
		ziz_scene *scene = scene_of(s);
		if (scene && s != source) {
			std::vector<ziz_scene_item *> hits;
			{
				scene_lock lock(scene->mutex);
				for (ziz_scene_item *item : scene->items) {
					if (item->source == source) {
						// The reference keeps the item valid after the lock is left;
						// ziz_sceneitem_remove has to run outside it because it raises signals.
						++item->refs;
						hits.push_back(item);
					}
				}
			}
			for (ziz_scene_item *item : hits) {
				ziz_sceneitem_remove(item);
				item_release(item);
			}
		}
		ziz_source_release(s);
	}
}

/* ---- Scenes ---- */

ziz_scene_t *ziz_scene_create(const char *name)
{
	// The reference from the creation passes to the caller, who drops it with ziz_scene_release. A
	// failed creation gives null through scene_of.
	return scene_of(ziz_source_create("scene", name, nullptr, nullptr));
}

ziz_scene_t *ziz_scene_create_private(const char *name)
{
	return scene_of(ziz_source_create_private("scene", name, nullptr));
}

void ziz_scene_addref(ziz_scene_t *scene)
{
	if (scene)
		ziz_source_addref(scene->source);
}

void ziz_scene_release(ziz_scene_t *scene)
{
	if (scene)
		ziz_source_release(scene->source);
}

ziz_source_t *ziz_scene_get_source(const ziz_scene_t *scene)
{
	return scene ? scene->source : nullptr;
}

ziz_scene_t *ziz_scene_from_source(const ziz_source_t *source)
{
	ziz_scene *scene = scene_of(source);
	return scene && !scene->is_group ? scene : nullptr;
}

ziz_scene_t *ziz_group_from_source(const ziz_source_t *source)
{
	return scene_of(source);
}

// Returns the first match in the chosen direction, or null. The item comes without a reference of
// its own, so a caller that keeps it must add one.
static ziz_sceneitem_t *find_by_name(ziz_scene_t *scene, const char *name, bool reverse, bool recursive)
{
	if (!scene || !name)
		return nullptr;
	scene_lock lock(scene->mutex);
	size_t n = scene->items.size();
	for (size_t k = 0; k < n; k++) {
		// In reverse, k = 0 of 3 items reads index 2, so the topmost comes first.
		ziz_scene_item *item = scene->items[reverse ? n - 1 - k : k];
		if (strcmp(ziz_source_get_name(item->source), name) == 0)
			return item;
		// A group's members are searched at the group's own place, before the items that follow
		// it. Ordinary nested scenes are not entered.
		if (recursive && ziz_source_is_group(item->source)) {
			ziz_sceneitem_t *found = find_by_name(scene_of(item->source), name, reverse, true);
			if (found)
				return found;
		}
	}
	return nullptr;
}

ziz_sceneitem_t *ziz_scene_find_source(ziz_scene_t *scene, const char *name)
{
	return find_by_name(scene, name, false, false);
}

ziz_sceneitem_t *ziz_scene_rfind_source(ziz_scene_t *scene, const char *name)
{
	return find_by_name(scene, name, true, false);
}

ziz_sceneitem_t *ziz_scene_find_source_recursive(ziz_scene_t *scene, const char *name)
{
	return find_by_name(scene, name, false, true);
}

ziz_sceneitem_t *ziz_scene_find_sceneitem_by_id(ziz_scene_t *scene, int64_t id)
{
	if (!scene)
		return nullptr;
	// Looks at this scene's own list only; members of its groups are not found here.
	scene_lock lock(scene->mutex);
	for (ziz_scene_item *item : scene->items)
		if (item->id == id)
			return item;
	return nullptr;
}

ziz_sceneitem_t *ziz_scene_get_group(ziz_scene_t *scene, const char *name)
{
	if (!scene || !name)
		return nullptr;
	scene_lock lock(scene->mutex);
	for (ziz_scene_item *item : scene->items)
		if (ziz_source_is_group(item->source) && strcmp(ziz_source_get_name(item->source), name) == 0)
			return item;
	return nullptr;
}

// Walks a snapshot of the list and calls back without holding the lock, so the callback may
// remove, add or reorder items. A false answer ends the walk.
void ziz_scene_enum_items(ziz_scene_t *scene, ziz_scene_enum_cb callback, void *param)
{
	if (!scene || !callback)
		return;
	std::vector<ziz_scene_item *> items;
	{
		scene_lock lock(scene->mutex);
		for (ziz_scene_item *item : scene->items) {
			// Keeps the item alive until its turn, even if an earlier callback removes it.
			++item->refs;
			items.push_back(item);
		}
	}
	size_t i = 0;
	for (; i < items.size(); i++) {
		ziz_scene_item *item = items[i];
		// Items removed or moved to another container since the snapshot are passed over, and the
		// walk goes on.
		bool go_on = item->removed || item->parent != scene ? true : callback(scene, item, param);
		item_release(item);
		if (!go_on) {
			// The current item is already released, so the loop below starts with the next one and
			// drops the references not yet used.
			i++;
			break;
		}
	}
	for (; i < items.size(); i++)
		item_release(items[i]);
}

void ziz_scene_atomic_update(ziz_scene_t *scene, ziz_scene_atomic_update_func func, void *param)
{
	if (!scene || !func)
		return;
	// The reference outlives the lock scope: if func gave up the last other one, the scene would
	// be destroyed while its mutex is still held.
	ziz_scene_addref(scene);
	{
		scene_lock lock(scene->mutex);
		func(param, scene);
	}
	ziz_scene_release(scene);
}

// Adds on top, signals, and re-fits the box when the scene is a group. The item returned is owned
// by the list; a caller that keeps it adds its own reference.
ziz_sceneitem_t *ziz_scene_add(ziz_scene_t *scene, ziz_source_t *source)
{
	ziz_scene_item *item = add_item(scene, source, (size_t)-1);
	if (!item)
		return nullptr;
	item_signal(scene, "item_add", item);
	if (scene->is_group) {
		scene_lock lock(scene->mutex);
		resize_group(scene);
	}
	return item;
}

static ziz_source *create_group_source(const char *name, bool is_private)
{
	return is_private ? ziz_source_create_private("group", name, nullptr)
			  : ziz_source_create("group", name, nullptr, nullptr);
}

ziz_sceneitem_t *ziz_scene_add_group(ziz_scene_t *scene, const char *name)
{
	// Group names are unique within one scene's list: a name already used by a group there gives
	// null.
	if (!scene || ziz_scene_get_group(scene, name))
		return nullptr;
	ziz_source *gs = create_group_source(name, scene->source->is_private);
	if (!gs)
		return nullptr;
	ziz_sceneitem_t *item = ziz_scene_add(scene, gs);
	// Drops the reference from the creation. The item holds its own by now; if adding failed,
	// nothing else does.
	ziz_source_release(gs);
	return item;
}

// Creates a group and moves the given top-level items into it within one lock scope, so the
// renderer does not see them missing in between. Groups among them, and items not in this scene,
// are left out.
ziz_sceneitem_t *ziz_scene_insert_group(ziz_scene_t *scene, const char *name, ziz_sceneitem_t **items, size_t count)
{
	if (!scene || (count && !items) || ziz_scene_get_group(scene, name))
		return nullptr;
	ziz_source *gs = create_group_source(name, scene->source->is_private);
	if (!gs)
		return nullptr;
	ziz_scene *group = scene_of(gs);
	ziz_scene_item *gi = nullptr;
	{
		scene_lock lock(scene->mutex);
		std::vector<ziz_scene_item *> members;
		size_t top = 0;
		bool any = false;
		// Follows the scene's order and not the caller's, so the members keep their stacking
		// inside the group.
		for (size_t i = 0; i < scene->items.size(); i++) {
			ziz_scene_item *it = scene->items[i];
			if (ziz_source_is_group(it->source))
				continue;
			if (std::find(items, items + count, it) != items + count) {
				members.push_back(it);
				top = i;
				any = true;
			}
		}
		// The place of the topmost member, less the members below it. In A, B, C, D with A and C
		// chosen, top is 2 and at is 1: B, D remain and the group goes between them. Without
		// members it goes on top.
		size_t at = any ? top + 1 - members.size() : scene->items.size();
		for (ziz_scene_item *m : members)
			scene->items.erase(std::find(scene->items.begin(), scene->items.end(), m));
		gi = new_item(scene, gs);
		scene->items.insert(scene->items.begin() + (long)std::min(at, scene->items.size()), gi);
		update_transform(gi);
		{
			scene_lock glock(group->mutex);
			// Positions need no conversion: the new group item is at 0, 0 with scale 1, so both
			// spaces are the same until resize_group shifts the members and the group item against
			// each other. The list references pass from the scene to the group.
			for (ziz_scene_item *m : members) {
				set_parent(m, group);
				m->dirty = true;
				group->items.push_back(m);
			}
			resize_group(group);
		}
	}
	register_item_hotkeys(scene, gi);
	ziz_source_release(gs);
	item_signal(scene, "reorder", nullptr);
	return gi;
}

bool ziz_scene_reorder_items(ziz_scene_t *scene, ziz_sceneitem_t *const *item_order, size_t size)
{
	if (!scene || (size && !item_order))
		return false;
	{
		scene_lock lock(scene->mutex);
		// Only a full reordering is accepted: same length, known items, no repeats. Otherwise the
		// list stays as it was.
		if (size != scene->items.size())
			return false;
		for (size_t i = 0; i < size; i++)
			if (std::find(scene->items.begin(), scene->items.end(), item_order[i]) == scene->items.end())
				return false;
		std::vector<ziz_scene_item *> order(item_order, item_order + size);
		// Sorting a copy brings repeats side by side. A, A, B for a scene of A, B, C passes the
		// length and membership tests, yet would drop C and list A twice.
		std::sort(order.begin(), order.end());
		if (std::adjacent_find(order.begin(), order.end()) != order.end())
			return false;
		scene->items.assign(item_order, item_order + size);
	}
	item_signal(scene, "reorder", nullptr);
	return true;
}

// Rebuilds the scene's list and its groups' lists from one flat, bottom-first order in which each
// entry names an item and, if wanted, its group. First the new lists are worked out, then
// positions and parents are converted, then lists are replaced and groups re-fitted. Reference
// counts stay as they are, since items only change lists.
bool ziz_scene_reorder_items2(ziz_scene_t *scene, struct ziz_sceneitem_order_info *item_order,
			      size_t item_order_size)
{
	if (!scene || (item_order_size && !item_order))
		return false;
	std::vector<ziz_scene *> changed_groups;
	{
		scene_lock lock(scene->mutex);

		/* Everything the scene holds now: top level and group members. */
		std::vector<ziz_scene_item *> known(scene->items);
		for (ziz_scene_item *it : scene->items) {
			ziz_scene *g = ziz_source_is_group(it->source) ? scene_of(it->source) : nullptr;
			if (g) {
				scene_lock gl(g->mutex);
				known.insert(known.end(), g->items.begin(), g->items.end());
			}
		}
		// Compares pointers without following them, so an entry for an item that is not in this
		// scene can be skipped.
		auto is_known = [&](ziz_scene_item *it) {
			return it && std::find(known.begin(), known.end(), it) != known.end();
		};

		std::vector<ziz_scene_item *> top;
		std::vector<std::pair<ziz_scene_item *, std::vector<ziz_scene_item *>>> groups;
		// Finds or creates the new member list of a group. The reference it returns can go stale
		// when another group is added, so use it at once.
		auto group_list = [&](ziz_scene_item *g) -> std::vector<ziz_scene_item *> & {
			for (auto &p : groups)
				if (p.first == g)
					return p.second;
			groups.emplace_back(g, std::vector<ziz_scene_item *>());
			return groups.back().second;
		};
		std::vector<ziz_scene_item *> placed;
		for (size_t i = 0; i < item_order_size; i++) {
			ziz_scene_item *it = item_order[i].item;
			ziz_scene_item *g = item_order[i].group;
			// For an item named twice, the first entry counts.
			if (!is_known(it) || std::find(placed.begin(), placed.end(), it) != placed.end())
				continue;
			// The target must be a group at this scene's top level and the item no group itself,
			// so groups do not nest. If that fails, the item goes to the top level.
			bool valid_group = g && g->parent == scene && ziz_source_is_group(g->source) &&
					   !ziz_source_is_group(it->source);
			placed.push_back(it);
			if (valid_group)
				group_list(g).push_back(it);
			else
				top.push_back(it);
		}
		/* Items the caller left out keep their container and go below. */
		std::vector<ziz_scene_item *> missing_top;
		for (ziz_scene_item *it : known) {
			if (std::find(placed.begin(), placed.end(), it) != placed.end())
				continue;
			if (it->parent == scene) {
				missing_top.push_back(it);
			} else {
				ziz_scene_item *g = it->parent ? it->parent->group_item : nullptr;
				if (g) {
					auto &l = group_list(g);
					l.insert(l.begin(), it);
				}
			}
		}
		// In front means at the bottom: with C placed and A, B left out, the order becomes A, B,
		// C.
		top.insert(top.begin(), missing_top.begin(), missing_top.end());

		/* Groups that disappeared from the top level keep being shown. */
		for (auto &p : groups)
			if (std::find(top.begin(), top.end(), p.first) == top.end())
				top.push_back(p.first);

		/* Move items between containers, keeping canvas positions. */
		for (ziz_scene_item *it : top) {
			// The parent still names the old container here, which tells which items really move.
			if (it->parent != scene) {
				ziz_scene *old = it->parent;
				// Uses the old group's matrix, so it comes before the re-fitting further down.
				if (old && old->group_item)
					member_to_parent(old->group_item, it);
				if (old && std::find(changed_groups.begin(), changed_groups.end(), old) ==
						   changed_groups.end())
					changed_groups.push_back(old);
				set_parent(it, scene);
			}
		}
		for (auto &p : groups) {
			ziz_scene *g = scene_of(p.first->source);
			for (ziz_scene_item *it : p.second) {
				if (it->parent == g)
					continue;
				// A move from one group to another goes through the scene's space: out with the
				// old group's matrix, then in with the new one's.
				ziz_scene *old = it->parent;
				if (old && old != scene && old->group_item)
					member_to_parent(old->group_item, it);
				if (old && old != scene &&
				    std::find(changed_groups.begin(), changed_groups.end(), old) == changed_groups.end())
					changed_groups.push_back(old);
				parent_to_member(p.first, it);
				set_parent(it, g);
			}
			// Each group is noted once, so it is re-fitted and signalled a single time however
			// many items moved.
			if (std::find(changed_groups.begin(), changed_groups.end(), g) == changed_groups.end())
				changed_groups.push_back(g);
		}

		scene->items = top;
		for (ziz_scene_item *gi : top) {
			ziz_scene *g = ziz_source_is_group(gi->source) ? scene_of(gi->source) : nullptr;
			if (!g)
				continue;
			scene_lock gl(g->mutex);
			bool listed = false;
			for (auto &p : groups) {
				if (p.first == gi) {
					g->items = p.second;
					listed = true;
				}
			}
			if (!listed) {
				/* Members that moved out are gone from this group. */
				std::vector<ziz_scene_item *> keep;
				for (ziz_scene_item *m : g->items)
					if (m->parent == g)
						keep.push_back(m);
				g->items = keep;
			}
		}
		// Runs when parents and lists are final. Re-fitting earlier would change the matrices that
		// the conversions above rely on.
		for (ziz_scene *g : changed_groups) {
			scene_lock gl(g->mutex);
			std::vector<ziz_scene_item *> keep;
			for (ziz_scene_item *m : g->items)
				if (m->parent == g)
					keep.push_back(m);
			g->items = keep;
			resize_group(g);
		}
		for (ziz_scene_item *it : top)
			it->dirty = true;
	}
	// Signals follow after the lock, first for the scene and then for each group whose list was
	// set or lost an item.
	item_signal(scene, "reorder", nullptr);
	for (ziz_scene *g : changed_groups)
		item_signal(g, "reorder", nullptr);
	return true;
}

// Makes a new scene or group with the same items. The refs types let both share the sources, the
// copy types duplicate them, and the private types create private sources. The caller owns the
// reference on the result.
ziz_scene_t *ziz_scene_duplicate(ziz_scene_t *scene, const char *name, enum ziz_scene_duplicate_type type)
{
	if (!scene)
		return nullptr;
	bool is_private = type == ZIZ_SCENE_DUP_PRIVATE_REFS || type == ZIZ_SCENE_DUP_PRIVATE_COPY;
	bool copy = type == ZIZ_SCENE_DUP_COPY || type == ZIZ_SCENE_DUP_PRIVATE_COPY;
	std::string new_name = name ? name : ziz_source_get_name(scene->source);
	ziz_source *ns = is_private ? ziz_source_create_private(scene->is_group ? "group" : "scene", new_name.c_str(),
								  nullptr)
				    : ziz_source_create(scene->is_group ? "group" : "scene", new_name.c_str(),
							nullptr, nullptr);
	ziz_scene *dup = scene_of(ns);
	if (!dup)
		return nullptr;
	ziz_data_apply(ns->private_settings, scene->source->private_settings);
	if (!copy || is_private)
		ziz_source_copy_filters(ns, scene->source);

	std::vector<ziz_scene_item *> items;
	{
		scene_lock lock(scene->mutex);
		for (ziz_scene_item *it : scene->items) {
			// Holds the items so the slower work of creating sources can be done without the
			// original's lock.
			++it->refs;
			items.push_back(it);
		}
		// The box is taken over and not measured again, since the members keep their positions
		// relative to it.
		dup->cx = scene->cx;
		dup->cy = scene->cy;
	}
	for (ziz_scene_item *it : items) {
		ziz_source *src = it->source;
		ziz_source *use = nullptr;
		if (ziz_source_is_group(src)) {
			/* A group belongs to one item: the duplicate gets its own. */
			ziz_scene *g = ziz_scene_duplicate(scene_of(src), nullptr, type);
			use = g ? g->source : nullptr;
		} else if (copy && !(src->info.output_flags & ZIZ_SOURCE_DO_NOT_DUPLICATE)) {
			use = ziz_source_duplicate(src, nullptr, is_private);
		} else {
			// Each branch ends with one reference in use, so the release after the item is added
			// fits all three.
			ziz_source_addref(src);
			use = src;
		}
		if (use) {
			ziz_scene_item *ni = add_item(dup, use, (size_t)-1);
			if (ni) {
				copy_item_state(ni, it);
				// Selection is not part of copy_item_state and is carried over only here.
				ni->selected = it->selected;
				scene_lock lock(dup->mutex);
				update_transform(ni);
			}
			ziz_source_release(use);
		}
		item_release(it);
	}
	return dup;
}

/* ---- Items ---- */

void ziz_sceneitem_addref(ziz_sceneitem_t *item)
{
	if (item)
		++item->refs;
}

void ziz_sceneitem_release(ziz_sceneitem_t *item)
{
	item_release(item);
}

void ziz_sceneitem_remove(ziz_sceneitem_t *item)
{
	// The exchange lets just one caller through, even if two threads remove the same item at once.
	if (!item || item->removed.exchange(true))
		return;
	ziz_scene *scene = item->parent;
	if (!scene)
		return;
	/* The caller may hold only the list's reference. */
	++item->refs;
	bool was_listed = detach_item(item);
	// Only if the item was really in the list is there something to signal and a list reference to
	// drop. The signal comes first, while the hotkeys and the group link are still in place.
	if (was_listed) {
		item_signal(scene, "item_remove", item);
		unregister_item_hotkeys(item);
		ziz_scene *inner = scene_of(item->source);
		if (inner && inner->group_item == item)
			inner->group_item = nullptr;
		// The group shrinks to the members that remain.
		if (scene->is_group) {
			scene_lock lock(scene->mutex);
			resize_group(scene);
		}
		item_release(item); /* the list's */
	}
	// Drops the reference taken above; the item is freed here if nobody else holds it.
	item_release(item);
}

bool ziz_sceneitem_removed(const ziz_sceneitem_t *item)
{
	return item && item->removed;
}

ziz_scene_t *ziz_sceneitem_get_scene(const ziz_sceneitem_t *item)
{
	if (!item)
		return nullptr;
	/* A removed item keeps naming its scene while that scene lives. */
	if (item->removed && (!item->parent_weak || item->parent_weak->refs.load() <= 0))
		return nullptr;
	return item->parent;
}

ziz_source_t *ziz_sceneitem_get_source(const ziz_sceneitem_t *item)
{
	return item ? item->source : nullptr;
}

int64_t ziz_sceneitem_get_id(const ziz_sceneitem_t *item)
{
	return item ? item->id : 0;
}

void ziz_sceneitem_select(ziz_sceneitem_t *item, bool select)
{
	// Setting the state it already has raises no signal.
	if (!item || item->selected == select || item->removed)
		return;
	item->selected = select;
	item_signal(item->parent, select ? "item_select" : "item_deselect", item);
}

bool ziz_sceneitem_selected(const ziz_sceneitem_t *item)
{
	return item && item->selected;
}

// Returns true only when the state changed. A removed item is turned away before its parent is
// used, as the parent may be null by then.
bool ziz_sceneitem_set_visible(ziz_sceneitem_t *item, bool visible)
{
	if (!item || item->removed)
		return false;
	if (item->visible == visible)
		return false;
	{
		/* Under the scene's lock so the render thread never sees half of it. */
		scene_lock lock(item->parent->mutex);
		item->visible = visible;
	}
	item_signal_bool(item->parent, "item_visible", item, "visible", visible);
	return true;
}

bool ziz_sceneitem_visible(const ziz_sceneitem_t *item)
{
	return item && item->visible;
}

// The flag is stored, saved and signalled; the setters below do not consult it.
void ziz_sceneitem_set_locked(ziz_sceneitem_t *item, bool locked)
{
	if (!item || item->locked == locked || item->removed)
		return;
	item->locked = locked;
	item_signal_bool(item->parent, "item_locked", item, "locked", locked);
}

bool ziz_sceneitem_locked(const ziz_sceneitem_t *item)
{
	return item && item->locked;
}

// Moves an item within its list. A position of 0 or more wins over movement and is cut to the last
// index; -1 means that movement decides.
static void move_to(ziz_scene_item *item, enum ziz_order_movement movement, long position)
{
	ziz_scene *scene = item ? item->parent : nullptr;
	if (!scene || item->removed)
		return;
	bool changed = false;
	{
		scene_lock lock(scene->mutex);
		auto &v = scene->items;
		auto it = std::find(v.begin(), v.end(), item);
		if (it == v.end())
			return;
		long idx = (long)(it - v.begin()), last = (long)v.size() - 1, to = idx;
		if (position >= 0) {
			to = std::min(position, last);
		} else {
			switch (movement) {
			case ZIZ_ORDER_MOVE_UP:
				to = std::min(idx + 1, last);
				break;
			case ZIZ_ORDER_MOVE_DOWN:
				to = std::max(idx - 1, 0L);
				break;
			case ZIZ_ORDER_MOVE_TOP:
				to = last;
				break;
			case ZIZ_ORDER_MOVE_BOTTOM:
				to = 0;
				break;
			}
		}
		if (to != idx) {
			// The target index counts in the finished list. To move A to 2 in A, B, C, the erase
			// leaves B, C and the insert at 2 gives B, C, A.
			v.erase(v.begin() + idx);
			v.insert(v.begin() + to, item);
			changed = true;
		}
	}
	if (changed)
		item_signal(scene, "reorder", nullptr);
}

void ziz_sceneitem_set_order(ziz_sceneitem_t *item, enum ziz_order_movement movement)
{
	move_to(item, movement, -1);
}

void ziz_sceneitem_set_order_position(ziz_sceneitem_t *item, int position)
{
	// MOVE_UP is only a filler here, as move_to ignores the movement when it gets a position.
	if (position >= 0)
		move_to(item, ZIZ_ORDER_MOVE_UP, position);
}

/* Setters: change under the scene's lock, then report. */
#define ITEM_SET(item, stmt)                                   \
	do {                                                   \
		if (!(item) || !(item)->parent)                \
			return;                                \
		{                                              \
			scene_lock lock((item)->parent->mutex); \
			stmt;                                  \
		}                                              \
		transform_changed(item);                       \
	} while (0)

void ziz_sceneitem_set_pos(ziz_sceneitem_t *item, const struct vec2 *pos)
{
	if (!pos)
		return;
	// ITEM_SET leaves this function early when the item or its parent is null, so nothing placed
	// after it can count on running.
	ITEM_SET(item, item->pos = *pos);
}

void ziz_sceneitem_set_rot(ziz_sceneitem_t *item, float rot_deg)
{
	ITEM_SET(item, item->rot = rot_deg);
}

void ziz_sceneitem_set_scale(ziz_sceneitem_t *item, const struct vec2 *scale)
{
	if (!scale)
		return;
	ITEM_SET(item, item->scale = *scale);
}

void ziz_sceneitem_set_alignment(ziz_sceneitem_t *item, uint32_t alignment)
{
	ITEM_SET(item, item->align = alignment);
}

void ziz_sceneitem_set_bounds_type(ziz_sceneitem_t *item, enum ziz_bounds_type type)
{
	ITEM_SET(item, item->bounds_type = type);
}

void ziz_sceneitem_set_bounds_alignment(ziz_sceneitem_t *item, uint32_t alignment)
{
	ITEM_SET(item, item->bounds_align = alignment);
}

void ziz_sceneitem_set_bounds(ziz_sceneitem_t *item, const struct vec2 *bounds)
{
	if (!bounds)
		return;
	ITEM_SET(item, item->bounds = *bounds);
}

void ziz_sceneitem_set_info(ziz_sceneitem_t *item, const struct ziz_transform_info *info)
{
	if (!info)
		return;
	// One lock scope, one rebuild and one signal for the whole set. The block is a single macro
	// argument, so a comma outside parentheses in it would split it.
	ITEM_SET(item, {
		item->pos = info->pos;
		item->rot = info->rot;
		item->scale = info->scale;
		item->align = info->alignment;
		item->bounds_type = info->bounds_type;
		item->bounds_align = info->bounds_alignment;
		item->bounds = info->bounds;
	});
}

void ziz_sceneitem_set_crop(ziz_sceneitem_t *item, const struct ziz_sceneitem_crop *crop)
{
	if (!crop)
		return;
	// Negative values become 0. Cropping away more than the source has is accepted: cropped_size
	// then gives 0 and the item is not drawn.
	ITEM_SET(item, {
		item->crop.left = std::max(0, crop->left);
		item->crop.top = std::max(0, crop->top);
		item->crop.right = std::max(0, crop->right);
		item->crop.bottom = std::max(0, crop->bottom);
	});
}

// For a group's member this is relative to the group, and a re-fit may have shifted it since it
// was set.
void ziz_sceneitem_get_pos(const ziz_sceneitem_t *item, struct vec2 *pos)
{
	if (item && pos)
		*pos = item->pos;
}

float ziz_sceneitem_get_rot(const ziz_sceneitem_t *item)
{
	return item ? item->rot : 0.0f;
}

void ziz_sceneitem_get_scale(const ziz_sceneitem_t *item, struct vec2 *scale)
{
	if (item && scale)
		*scale = item->scale;
}

uint32_t ziz_sceneitem_get_alignment(const ziz_sceneitem_t *item)
{
	return item ? item->align : 0;
}

enum ziz_bounds_type ziz_sceneitem_get_bounds_type(const ziz_sceneitem_t *item)
{
	return item ? item->bounds_type : ZIZ_BOUNDS_NONE;
}

uint32_t ziz_sceneitem_get_bounds_alignment(const ziz_sceneitem_t *item)
{
	return item ? item->bounds_align : 0;
}

void ziz_sceneitem_get_bounds(const ziz_sceneitem_t *item, struct vec2 *bounds)
{
	if (item && bounds)
		*bounds = item->bounds;
}

void ziz_sceneitem_get_info(const ziz_sceneitem_t *item, struct ziz_transform_info *info)
{
	if (!item || !info)
		return;
	// Crop is not part of this struct and has its own getter.
	info->pos = item->pos;
	info->rot = item->rot;
	info->scale = item->scale;
	info->alignment = item->align;
	info->bounds_type = item->bounds_type;
	info->bounds_alignment = item->bounds_align;
	info->bounds = item->bounds;
}

void ziz_sceneitem_get_crop(const ziz_sceneitem_t *item, struct ziz_sceneitem_crop *crop)
{
	if (item && crop)
		*crop = item->crop;
}

/* Readers bring the matrices up to date when a setter or the source's size
 * changed them, so a caller never sees a stale box; they copy under the
 * scene's lock too, which the setters hold while they write (the preview's
 * overlays read on the graphics thread while the GUI thread moves items). */
template<typename Copy> static void read_locked(const ziz_sceneitem_t *citem, Copy copy)
{
	// The matrices are a cache, so refreshing them does not change what the const item stands for.
	ziz_scene_item *item = const_cast<ziz_scene_item *>(citem);
	auto read = [&]() {
		// During a deferred update the stored matrices are handed out as they are, since the
		// setters may be only half done.
		if (item->defer_update == 0)
			refresh_transform(item);
		copy(item);
	};
	if (item->parent) {
		scene_lock lock(item->parent->mutex);
		read();
	} else {
		read();
	}
}

void ziz_sceneitem_get_box_transform(const ziz_sceneitem_t *item, struct matrix4 *transform)
{
	if (!item || !transform)
		return;
	read_locked(item, [transform](const ziz_scene_item *i) { *transform = i->box_transform; });
}

void ziz_sceneitem_get_draw_transform(const ziz_sceneitem_t *item, struct matrix4 *transform)
{
	if (!item || !transform)
		return;
	read_locked(item, [transform](const ziz_scene_item *i) { *transform = i->draw_transform; });
}

void ziz_sceneitem_get_box_scale(const ziz_sceneitem_t *item, struct vec2 *scale)
{
	if (!item || !scale)
		return;
	read_locked(item, [scale](const ziz_scene_item *i) { *scale = i->box_scale; });
}

// Rebuilds even when nothing is marked stale. It raises no signal and does not re-fit a
// surrounding group.
void ziz_sceneitem_force_update_transform(ziz_sceneitem_t *item)
{
	if (!item)
		return;
	if (item->parent) {
		scene_lock lock(item->parent->mutex);
		update_transform(item);
	} else {
		update_transform(item);
	}
}

// Calls nest, and each needs its own ziz_sceneitem_defer_update_end.
void ziz_sceneitem_defer_update_begin(ziz_sceneitem_t *item)
{
	if (item)
		item->defer_update++;
}

void ziz_sceneitem_defer_update_end(ziz_sceneitem_t *item)
{
	if (!item || item->defer_update == 0)
		return;
	// Only the outermost end reports, and only if a setter ran meanwhile: begin, set_pos, set_rot,
	// end gives one "item_transform". An end without a begin has already returned above.
	if (--item->defer_update == 0 && item->defer_signal) {
		item->defer_signal = false;
		transform_changed(item);
	}
}

// Changes only how render_item samples, so no matrix is rebuilt and no signal raised.
void ziz_sceneitem_set_scale_filter(ziz_sceneitem_t *item, enum ziz_scale_type filter)
{
	if (item)
		item->scale_filter = filter;
}

enum ziz_scale_type ziz_sceneitem_get_scale_filter(ziz_sceneitem_t *item)
{
	return item ? item->scale_filter : ZIZ_SCALE_DISABLE;
}

ziz_data_t *ziz_sceneitem_get_private_settings(ziz_sceneitem_t *item)
{
	if (!item)
		return nullptr;
	// The added reference belongs to the caller, who has to release it.
	ziz_data_addref(item->private_settings);
	return item->private_settings;
}

ziz_hotkey_pair_id ziz_sceneitem_get_hotkey_pair(const ziz_sceneitem_t *item)
{
	return item ? item->hotkey_pair : (ziz_hotkey_pair_id)-1;
}

/* ---- Groups ---- */

bool ziz_sceneitem_is_group(const ziz_sceneitem_t *item)
{
	return item && ziz_source_is_group(item->source);
}

// Finds the item of this scene whose group holds the given item; null for an item at the top level
// or in a group of another scene.
ziz_sceneitem_t *ziz_sceneitem_get_group(ziz_scene_t *scene, ziz_sceneitem_t *item)
{
	if (!scene || !item || item->parent == scene || !item->parent || !item->parent->is_group)
		return nullptr;
	scene_lock lock(scene->mutex);
	for (ziz_scene_item *gi : scene->items)
		if (ziz_source_is_group(gi->source) && scene_of(gi->source) == item->parent)
			return gi;
	return nullptr;
}

ziz_scene_t *ziz_sceneitem_group_get_scene(const ziz_sceneitem_t *group)
{
	return ziz_sceneitem_is_group(group) ? scene_of(group->source) : nullptr;
}

void ziz_sceneitem_group_enum_items(ziz_sceneitem_t *group, ziz_scene_enum_cb callback, void *param)
{
	ziz_scene_enum_items(ziz_sceneitem_group_get_scene(group), callback, param);
}

// Puts the members back into the scene at the group's place and then removes the empty group item.
void ziz_sceneitem_group_ungroup(ziz_sceneitem_t *group)
{
	ziz_scene *g = ziz_sceneitem_group_get_scene(group);
	ziz_scene *scene = group ? group->parent : nullptr;
	if (!g || !scene)
		return;
	{
		scene_lock lock(scene->mutex);
		scene_lock glock(g->mutex);
		auto it = std::find(scene->items.begin(), scene->items.end(), group);
		if (it == scene->items.end())
			return;
		long at = (long)(it - scene->items.begin());
		std::vector<ziz_scene_item *> members;
		// Leaves the group empty, so its later destruction does not drop the references that now
		// belong to the scene's list.
		members.swap(g->items);
		for (ziz_scene_item *m : members) {
			// Uses the group's matrix while the group still has its old size and position.
			member_to_parent(group, m);
			set_parent(m, scene);
			update_transform(m);
		}
		// Directly above the group and in the same order: A, G, B with members M, N becomes A, G,
		// M, N, B, and removing G closes the gap.
		scene->items.insert(scene->items.begin() + at + 1, members.begin(), members.end());
	}
	ziz_sceneitem_remove(group);
	item_signal(scene, "reorder", nullptr);
}

// Moves an item from the scene to the top of one of its groups. Both must have the same parent,
// and a group cannot go into a group.
void ziz_sceneitem_group_add_item(ziz_sceneitem_t *group, ziz_sceneitem_t *item)
{
	ziz_scene *g = ziz_sceneitem_group_get_scene(group);
	if (!g || !item || item->parent != group->parent || item == group || ziz_sceneitem_is_group(item))
		return;
	ziz_scene *scene = group->parent;
	{
		scene_lock lock(scene->mutex);
		scene_lock glock(g->mutex);
		auto it = std::find(scene->items.begin(), scene->items.end(), item);
		if (it == scene->items.end())
			return;
		scene->items.erase(it);
		// Converted before resize_group changes the group's matrix, so the item stays in its place
		// on the canvas.
		parent_to_member(group, item);
		set_parent(item, g);
		g->items.push_back(item);
		resize_group(g);
	}
	item_signal(scene, "reorder", nullptr);
	item_signal(g, "reorder", nullptr);
}

void ziz_sceneitem_group_remove_item(ziz_sceneitem_t *group, ziz_sceneitem_t *item)
{
	ziz_scene *g = ziz_sceneitem_group_get_scene(group);
	if (!g || !item || item->parent != g || !group->parent)
		return;
	ziz_scene *scene = group->parent;
	{
		scene_lock lock(scene->mutex);
		scene_lock glock(g->mutex);
		auto it = std::find(g->items.begin(), g->items.end(), item);
		if (it == g->items.end())
			return;
		g->items.erase(it);
		// As when adding, the position is converted before the group shrinks.
		member_to_parent(group, item);
		set_parent(item, scene);
		auto gpos = std::find(scene->items.begin(), scene->items.end(), group);
		// Places the item directly above the group it came from.
		scene->items.insert(gpos + 1, item);
		update_transform(item);
		resize_group(g);
	}
	item_signal(scene, "reorder", nullptr);
	item_signal(g, "reorder", nullptr);
}

// Lets a caller change many members and have the box measured once at the end. Give it the group's
// item, not a member.
void ziz_sceneitem_defer_group_resize_begin(ziz_sceneitem_t *item)
{
	if (item)
		item->defer_group_resize++;
}

void ziz_sceneitem_defer_group_resize_end(ziz_sceneitem_t *item)
{
	if (!item || item->defer_group_resize == 0)
		return;
	// The outermost end re-fits whether or not anything changed; for an item that is no group it
	// only counts down.
	if (--item->defer_group_resize == 0) {
		ziz_scene *g = ziz_sceneitem_group_get_scene(item);
		if (g) {
			scene_lock lock(g->mutex);
			resize_group(g);
		}
	}
}

/* ---- Saved form of items ---- */

static void set_vec2(ziz_data_t *d, const char *name, const struct vec2 &v)
{
	ziz_data_t *o = ziz_data_create();
	ziz_data_set_double(o, "x", v.x);
	ziz_data_set_double(o, "y", v.y);
	ziz_data_set_obj(d, name, o);
	// Drops this function's own reference once the object has been handed to d.
	ziz_data_release(o);
}

static void get_vec2(ziz_data_t *d, const char *name, struct vec2 *v)
{
	// Without a saved object *v stays as it was, so an item loaded without a "scale" keeps the 1,
	// 1 from new_item.
	ziz_data_t *o = ziz_data_get_obj(d, name);
	if (o) {
		v->x = (float)ziz_data_get_double(o, "x");
		v->y = (float)ziz_data_get_double(o, "y");
		ziz_data_release(o);
	}
}

// Writes the items bottom first, each with its source's name as the only link to that source; the
// source's own settings are not written here. The lock is held so that the whole list comes from
// one moment.
void ziz_scene_save_items(ziz_source *source, ziz_data_t *settings)
{
	ziz_scene *scene = scene_of(source);
	if (!scene)
		return;
	ziz_data_array_t *array = ziz_data_array_create();
	scene_lock lock(scene->mutex);
	for (ziz_scene_item *it : scene->items) {
		ziz_data_t *d = ziz_data_create();
		ziz_data_set_string(d, "name", ziz_source_get_name(it->source));
		ziz_data_set_bool(d, "visible", it->visible);
		ziz_data_set_bool(d, "locked", it->locked);
		ziz_data_set_double(d, "rot", it->rot);
		set_vec2(d, "pos", it->pos);
		set_vec2(d, "scale", it->scale);
		ziz_data_set_int(d, "align", it->align);
		ziz_data_set_int(d, "bounds_type", it->bounds_type);
		ziz_data_set_int(d, "bounds_align", it->bounds_align);
		set_vec2(d, "bounds", it->bounds);
		ziz_data_set_int(d, "crop_left", it->crop.left);
		ziz_data_set_int(d, "crop_top", it->crop.top);
		ziz_data_set_int(d, "crop_right", it->crop.right);
		ziz_data_set_int(d, "crop_bottom", it->crop.bottom);
		ziz_data_set_int(d, "id", it->id);
		ziz_data_set_bool(d, "group_item", ziz_source_is_group(it->source));
		ziz_data_set_int(d, "scale_filter", it->scale_filter);
		// A copy by way of JSON, so later changes to the live settings do not reach the saved
		// data.
		ziz_data_t *priv = ziz_data_create_from_json(ziz_data_get_json(it->private_settings));
		ziz_data_set_obj(d, "private_settings", priv);
		ziz_data_release(priv);
		ziz_data_array_push_back(array, d);
		ziz_data_release(d);
	}
	ziz_data_set_array(settings, "items", array);
	ziz_data_array_release(array);
	if (scene->is_group) {
		ziz_data_set_int(settings, "cx", scene->cx);
		ziz_data_set_int(settings, "cy", scene->cy);
	}
}

// Appends an item for each saved entry, which restores the order because saving went bottom first.
// Sources are looked up by name, so they, groups included, have to exist before this runs.
void ziz_scene_load_items(ziz_source *source, ziz_data_t *settings)
{
	ziz_scene *scene = scene_of(source);
	if (!scene)
		return;
	ziz_data_array_t *array = ziz_data_get_array(settings, "items");
	size_t n = ziz_data_array_count(array);
	for (size_t i = 0; i < n; i++) {
		ziz_data_t *d = ziz_data_array_item(array, i);
		const char *name = ziz_data_get_string(d, "name");
		ziz_source *src = ziz_get_source_by_name(name);
		if (!src) {
			blog(LOG_WARNING, "Scene '%s': source '%s' not found, item skipped", ziz_source_get_name(source),
			     name);
			ziz_data_release(d);
			continue;
		}
		ziz_scene_item *it = add_item(scene, src, (size_t)-1);
		// The item has taken its own reference in add_item, so the one from the lookup can go,
		// also when adding failed.
		ziz_source_release(src);
		if (it) {
			// An entry that does not say whether it is visible is shown.
			ziz_data_set_default_bool(d, "visible", true);
			ziz_data_set_default_double(d, "scale.x", 1.0);
			it->visible = ziz_data_get_bool(d, "visible");
			it->locked = ziz_data_get_bool(d, "locked");
			it->rot = (float)ziz_data_get_double(d, "rot");
			get_vec2(d, "pos", &it->pos);
			get_vec2(d, "scale", &it->scale);
			it->align = (uint32_t)ziz_data_get_int(d, "align");
			it->bounds_type = (enum ziz_bounds_type)ziz_data_get_int(d, "bounds_type");
			it->bounds_align = (uint32_t)ziz_data_get_int(d, "bounds_align");
			get_vec2(d, "bounds", &it->bounds);
			it->crop.left = (int)ziz_data_get_int(d, "crop_left");
			it->crop.top = (int)ziz_data_get_int(d, "crop_top");
			it->crop.right = (int)ziz_data_get_int(d, "crop_right");
			it->crop.bottom = (int)ziz_data_get_int(d, "crop_bottom");
			it->scale_filter = (enum ziz_scale_type)ziz_data_get_int(d, "scale_filter");
			ziz_data_t *priv = ziz_data_get_obj(d, "private_settings");
			if (priv) {
				ziz_data_apply(it->private_settings, priv);
				ziz_data_release(priv);
			}
			// add_item built the matrices from default values, so they are rebuilt now that the
			// saved ones are in place.
			scene_lock lock(scene->mutex);
			update_transform(it);
		}
		ziz_data_release(d);
	}
	ziz_data_array_release(array);
	// The saved box goes with the saved member positions, so it is taken over and not measured.
	if (scene->is_group) {
		scene->cx = (uint32_t)ziz_data_get_int(settings, "cx");
		scene->cy = (uint32_t)ziz_data_get_int(settings, "cy");
	}
	// The live items are now the ones that count; scene_save writes the array anew from them.
	ziz_data_erase(source->settings, "items");
}
