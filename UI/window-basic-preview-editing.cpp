/* What a drag in the preview does to the current scene's items: moving the
 * selection with snapping, stretching one item by a handle and cropping it
 * with Alt held at the press. Everything is in canvas units unless said
 * otherwise, and every change goes through the scene-item setters, so the
 * picture follows on the next frame. GUI thread. */

#include "window-basic-preview.hpp"

#include "window-basic-main.hpp"
#include "ziz-app.hpp"

#include <QMouseEvent>

#include <algorithm>
#include <cmath>

namespace {

// Offsets smaller than this count as "no snap found yet" in the snapping code.
constexpr float kZeroOffset = 0.0001f;
constexpr float kDegreesToRadians = 0.017453292f;

bool IsZero(float v)
{
	return std::fabs(v) < kZeroOffset;
}

bool Flag(const char *key)
{
	return config_get_bool(AppGlobalConfig(), "BasicWindow", key);
}

bool HasHandle(PreviewHandle handle, uint32_t flag)
{
	return (uint32_t(handle) & flag) != 0;
}

// PreviewHandle values are read as masks of these bits, a corner carrying one horizontal and one
// vertical bit. CropItem also compares them directly with the ZIZ_ALIGN_* bits, so the two sets
// must keep the same values.
constexpr uint32_t kHandleLeft = 1, kHandleRight = 2, kHandleTop = 4, kHandleBottom = 8;

/* Snap distance in canvas units: device pixels over the preview's scale. */
float SnapDistance()
{
	ZIZBasic *main = ZIZBasic::Get();
	const float scale = main ? main->previewScale.load() : 0.0f;
	// A distance of 0 turns snapping off, as the comparisons are strict. Otherwise a setting of 10
	// at scale 0.5 reaches 20 canvas units.
	if (scale <= 0.0f)
		return 0.0f;
	return float(config_get_double(AppGlobalConfig(), "BasicWindow", "SnapDistance")) / scale;
}

ZIZScene CurrentScene()
{
	ZIZBasic *main = ZIZBasic::Get();
	return main ? main->GetCurrentScene() : ZIZScene();
}

vec3 Transformed(float x, float y, const matrix4 &m)
{
	vec3 in, out;
	vec3_set(&in, x, y, 0.0f);
	vec3_transform(&out, &in, &m);
	return out;
}

/* The item's size on the canvas: its bounds, or its cropped source size
 * times its scale. */
vec2 DisplayedSize(ziz_sceneitem_t *item)
{
	vec2 size;
	if (ziz_sceneitem_get_bounds_type(item) != ZIZ_BOUNDS_NONE) {
		ziz_sceneitem_get_bounds(item, &size);
		return size;
	}
	ziz_source_t *source = ziz_sceneitem_get_source(item);
	ziz_sceneitem_crop crop;
	ziz_sceneitem_get_crop(item, &crop);
	vec2 scale;
	ziz_sceneitem_get_scale(item, &scale);
	// The width and height become int before the crop is taken off, so an excessive crop gives a
	// negative number and not a huge unsigned one. A 1920 wide source cropped by 100 and 20 at
	// scale 0.5 is 900 wide.
	vec2_set(&size, float(int(ziz_source_get_width(source)) - crop.left - crop.right) * scale.x,
		 float(int(ziz_source_get_height(source)) - crop.top - crop.bottom) * scale.y);
	return size;
}

/* ---- handles ---------------------------------------------------------------- */

struct HandleSearch {
	vec3 pos;
	float radius;
	// Maps the space of the items being enumerated to the canvas: identity at the top level, the
	// group's draw transform inside a group.
	matrix4 parent;
	ZIZSceneItem item;
	PreviewHandle handle = PreviewHandle::None;
};

struct HandlePoint {
	PreviewHandle handle;
	float x, y;
};

// Positions are fractions of the item's box, which the box transform maps to real corners and edge
// middles, rotation included.
const HandlePoint kHandlePoints[] = {
	{PreviewHandle::TopLeft, 0.0f, 0.0f},     {PreviewHandle::TopCenter, 0.5f, 0.0f},
	{PreviewHandle::TopRight, 1.0f, 0.0f},    {PreviewHandle::CenterLeft, 0.0f, 0.5f},
	{PreviewHandle::CenterRight, 1.0f, 0.5f}, {PreviewHandle::BottomLeft, 0.0f, 1.0f},
	{PreviewHandle::BottomCenter, 0.5f, 1.0f}, {PreviewHandle::BottomRight, 1.0f, 1.0f},
};

// Looks for a handle on selected items only, and enters a group only while the group itself is
// unselected. Returning true keeps the enumeration going, so among several items with a handle in
// reach the last one enumerated wins, even if an earlier handle was closer.
bool FindHandleAtPos(ziz_scene_t *, ziz_sceneitem_t *item, void *param)
{
	HandleSearch *search = static_cast<HandleSearch *>(param);

	if (!ziz_sceneitem_selected(item)) {
		if (ziz_sceneitem_is_group(item)) {
			// The copy carries any earlier hit into the group, so copying the result back below
			// does not lose it when no child matches.
			HandleSearch inner = *search;
			matrix4 draw;
			ziz_sceneitem_get_draw_transform(item, &draw);
			matrix4_mul(&inner.parent, &draw, &search->parent);
			ziz_sceneitem_group_enum_items(item, FindHandleAtPos, &inner);
			search->item = inner.item;
			search->handle = inner.handle;
		}
		return true;
	}

	matrix4 box, transform;
	ziz_sceneitem_get_box_transform(item, &box);
	matrix4_mul(&transform, &box, &search->parent);

	// The radius is the starting limit and shrinks with each hit, which leaves the nearest of this
	// item's eight handles.
	float closest = search->radius;
	PreviewHandle found = PreviewHandle::None;
	for (const HandlePoint &point : kHandlePoints) {
		vec3 p = Transformed(point.x, point.y, transform);
		const float dist = vec3_dist(&p, &search->pos);
		if (dist < closest) {
			closest = dist;
			found = point.handle;
		}
	}
	if (found != PreviewHandle::None) {
		search->item = item;
		search->handle = found;
	}
	return true;
}

/* ---- the selection's box ---------------------------------------------------------- */

struct SelectionBounds {
	// Tells an empty box from one at the origin. While it is true, tl and br hold nothing that Add
	// or AddItemBounds would use.
	bool first = true;
	vec3 tl, br;

	void Add(const vec3 &p)
	{
		if (first) {
			tl = p;
			br = p;
			first = false;
			return;
		}
		vec3_min(&tl, &tl, &p);
		vec3_max(&br, &br, &p);
	}
};

// Grows the box by every selected item. Children are first gathered in the group's own space and
// then carried to the parent's, so selected items inside an unselected group count too.
bool AddItemBounds(ziz_scene_t *, ziz_sceneitem_t *item, void *param)
{
	SelectionBounds *bounds = static_cast<SelectionBounds *>(param);

	if (ziz_sceneitem_is_group(item)) {
		SelectionBounds inner;
		ziz_sceneitem_group_enum_items(item, AddItemBounds, &inner);
		if (!inner.first) {
			matrix4 draw;
			ziz_sceneitem_get_draw_transform(item, &draw);
			// All four corners are needed: under a rotated group the extremes on the canvas may
			// come from any of them.
			bounds->Add(Transformed(inner.tl.x, inner.tl.y, draw));
			bounds->Add(Transformed(inner.br.x, inner.tl.y, draw));
			bounds->Add(Transformed(inner.tl.x, inner.br.y, draw));
			bounds->Add(Transformed(inner.br.x, inner.br.y, draw));
		}
	}
	if (!ziz_sceneitem_selected(item))
		return true;

	matrix4 box;
	ziz_sceneitem_get_box_transform(item, &box);
	bounds->Add(Transformed(0.0f, 0.0f, box));
	bounds->Add(Transformed(1.0f, 0.0f, box));
	bounds->Add(Transformed(0.0f, 1.0f, box));
	bounds->Add(Transformed(1.0f, 1.0f, box));
	return true;
}

struct SourceSnap {
	vec3 tl, br;
	vec3 offset;
	float distance;
};

// Compares the moved selection with one unselected item and fills only axes that have no offset
// yet. A canvas snap already in the offset therefore takes precedence, and after that the first
// matching item does.
bool GetSourceSnapOffset(ziz_scene_t *, ziz_sceneitem_t *item, void *param)
{
	SourceSnap *snap = static_cast<SourceSnap *>(param);
	if (ziz_sceneitem_selected(item))
		return true;

	matrix4 box;
	ziz_sceneitem_get_box_transform(item, &box);
	SelectionBounds own;
	own.Add(Transformed(0.0f, 0.0f, box));
	own.Add(Transformed(1.0f, 0.0f, box));
	own.Add(Transformed(0.0f, 1.0f, box));
	own.Add(Transformed(1.0f, 1.0f, box));
	const vec3 &itl = own.tl, &ibr = own.br;
	const vec3 &tl = snap->tl, &br = snap->br;
	const float d = snap->distance;

	// Edges attract only when the boxes overlap on the other axis, so an item far above or below
	// does not pull sideways. Boxes that merely touch do not count as overlapping.
	const bool overlapY = tl.y < ibr.y && br.y > itl.y;
	const bool overlapX = tl.x < ibr.x && br.x > itl.x;

	// Selection's right edge against the item's left edge. With br.x 395, itl.x 400 and a distance
	// of 10 the offset is +5. The opposite pair of edges is tried only if this one gave nothing.
	if (IsZero(snap->offset.x) && std::fabs(itl.x - br.x) < d && overlapY)
		snap->offset.x = itl.x - br.x;
	if (IsZero(snap->offset.y) && std::fabs(itl.y - br.y) < d && overlapX)
		snap->offset.y = itl.y - br.y;
	if (IsZero(snap->offset.x) && std::fabs(ibr.x - tl.x) < d && overlapY)
		snap->offset.x = ibr.x - tl.x;
	if (IsZero(snap->offset.y) && std::fabs(ibr.y - tl.y) < d && overlapX)
		snap->offset.y = ibr.y - tl.y;
	return true;
}

struct MoveStep {
	vec2 step;
};

// Applies the step to selected, unlocked items. A locked group also shields its children, since
// the function returns before entering it.
bool MoveSelected(ziz_scene_t *, ziz_sceneitem_t *item, void *param)
{
	MoveStep *move = static_cast<MoveStep *>(param);
	if (ziz_sceneitem_locked(item))
		return true;

	if (ziz_sceneitem_selected(item)) {
		vec2 pos;
		ziz_sceneitem_get_pos(item, &pos);
		vec2_add(&pos, &pos, &move->step);
		ziz_sceneitem_set_pos(item, &pos);
		// A selected group returns here and carries its children along; going on into it would
		// move selected children twice.
		return true;
	}

	if (ziz_sceneitem_is_group(item)) {
		/* The step in the group's own units: its draw transform without
		 * the translation, inverted. */
		matrix4 draw, inverse;
		ziz_sceneitem_get_draw_transform(item, &draw);
		// A step is a direction, not a point, so the group's position must not enter it. In a
		// group scaled by 2, a canvas step of 10 becomes 5 for the child.
		vec4_set(&draw.t, 0.0f, 0.0f, 0.0f, 1.0f);
		matrix4_inv(&inverse, &draw);
		vec3 inner = Transformed(move->step.x, move->step.y, inverse);
		MoveStep groupMove;
		vec2_set(&groupMove.step, inner.x, inner.y);
		ziz_sceneitem_group_enum_items(item, MoveSelected, &groupMove);
	}
	return true;
}

float RoundHalfAway(float v)
{
	return std::round(v);
}

} // namespace

/* ---- grabbing --------------------------------------------------------------------- */

void ZIZBasicPreview::ReleaseStretchItem()
{
	/* The group's box stays frozen until its deferred resize ends. */
	if (stretchGroup)
		ziz_sceneitem_defer_group_resize_end(stretchGroup);
	// Clearing the group right after ending its deferral keeps begin and end paired: a second call
	// finds no group and ends nothing.
	stretchGroup = ZIZSceneItem();
	stretchItem = ZIZSceneItem();
	stretchHandle = PreviewHandle::None;
}

// Starts a drag by finding the handle under pos and freezing the item's size, crop and transforms.
// StretchItem and CropItem work from these starting values on every mouse move, so rounding does
// not build up along the drag.
void ZIZBasicPreview::GetStretchHandleData(const vec2 &pos)
{
	ReleaseStretchItem();

	ZIZBasic *main = ZIZBasic::Get();
	ZIZScene scene = CurrentScene();
	if (!main || !scene)
		return;
	// Turns widget positions into canvas units with the pixel ratio taken into account. At
	// previewScale 0.5 and ratio 1, position 300 becomes 600 and the 6 pixel reach becomes 12, so
	// handles are equally easy to hit at any zoom.
	const float s = main->previewScale / float(main->devicePixelRatioF());
	if (s <= 0.0f)
		return;

	HandleSearch search;
	vec3_set(&search.pos, pos.x / s, pos.y / s, 0.0f);
	search.radius = 6.0f / s;
	matrix4_identity(&search.parent);
	ziz_scene_enum_items(scene, FindHandleAtPos, &search);

	stretchItem = search.item;
	stretchHandle = search.handle;
	if (stretchHandle == PreviewHandle::None || !stretchItem)
		return;

	stretchItemSize = DisplayedSize(stretchItem);

	matrix4 box;
	ziz_sceneitem_get_box_transform(stretchItem, &box);
	// Scale is left out of both matrices on purpose: item space is turned and shifted to the box's
	// corner but keeps canvas lengths, so its coordinates compare directly with stretchItemSize.
	const float rot = ziz_sceneitem_get_rot(stretchItem) * kDegreesToRadians;
	vec3 ul;
	vec3_set(&ul, box.t.x, box.t.y, 0.0f);

	matrix4_identity(&itemToScreen);
	matrix4_rotate_aa4f(&itemToScreen, &itemToScreen, 0.0f, 0.0f, 1.0f, rot);
	matrix4_translate3f(&itemToScreen, &itemToScreen, ul.x, ul.y, 0.0f);

	// The exact inverse of itemToScreen, which is why the steps run in reverse order: shift back
	// first, then turn back.
	matrix4_identity(&screenToItem);
	matrix4_translate3f(&screenToItem, &screenToItem, -ul.x, -ul.y, 0.0f);
	matrix4_rotate_aa4f(&screenToItem, &screenToItem, 0.0f, 0.0f, 1.0f, -rot);

	ziz_sceneitem_crop crop;
	ziz_sceneitem_get_crop(stretchItem, &crop);
	startCrop.left = crop.left;
	startCrop.top = crop.top;
	startCrop.right = crop.right;
	startCrop.bottom = crop.bottom;

	// For an item in a group, "screen" in the two matrices means the group's space. ApplyDrag
	// brings the pointer there through invGroupTransform first.
	stretchGroup = ziz_sceneitem_get_group(scene, stretchItem);
	if (stretchGroup) {
		matrix4 groupDraw;
		ziz_sceneitem_get_draw_transform(stretchGroup, &groupDraw);
		matrix4_inv(&invGroupTransform, &groupDraw);
		// Holds the group's resizing back during the drag, so that invGroupTransform, taken just
		// above, stays valid. ReleaseStretchItem ends it.
		ziz_sceneitem_defer_group_resize_begin(stretchGroup);
	}
}

void ZIZBasicPreview::ApplyDrag(QMouseEvent *event)
{
	// Stored because the move and stretch code reads Ctrl and Shift from here, so a key pressed or
	// let go in mid-drag takes effect with the next mouse move.
	eventModifiers = event->modifiers();
	vec2 pos = GetMouseEventPos(event);
	pos.x = RoundHalfAway(pos.x);
	pos.y = RoundHalfAway(pos.y);

	// A grabbed handle takes precedence over moving. The items move only when no handle was hit
	// and the pointer was over them.
	if (stretchHandle != PreviewHandle::None) {
		if (!stretchItem)
			return;
		if (stretchGroup) {
			vec3 inGroup = Transformed(pos.x, pos.y, invGroupTransform);
			vec2_set(&pos, inGroup.x, inGroup.y);
		}
		if (cropping)
			CropItem(pos);
		else
			StretchItem(pos);
	} else if (mouseOverItems) {
		MoveItems(pos);
	}
}

/* ---- moving ------------------------------------------------------------------------- */

void ZIZBasicPreview::MoveItems(const vec2 &pos)
{
	ZIZScene scene = CurrentScene();
	if (!scene)
		return;

	vec2 offset, step;
	vec2_sub(&offset, &pos, &startPos);
	// lastMoveOffset is what has really been applied, snaps included, so step is the rest still
	// owed to the pointer. If a drag of -13 snapped to -20, a pointer at -14 gives step +6;
	// snapped again that becomes 0, and without a snap the items catch up with the pointer.
	vec2_sub(&step, &offset, &lastMoveOffset);

	if (!(eventModifiers & Qt::ControlModifier))
		SnapItemMovement(step);

	// Must come after snapping, which changes step; recording the raw step would let the items
	// drift away from the pointer.
	vec2_add(&lastMoveOffset, &lastMoveOffset, &step);

	MoveStep move;
	move.step = step;
	ziz_scene_enum_items(scene, MoveSelected, &move);
}

// Adjusts step in place so that the selection lands on an edge. Canvas snaps are found first and
// then offered to GetSourceSnapOffset as the starting offset.
void ZIZBasicPreview::SnapItemMovement(vec2 &step)
{
	ZIZScene scene = CurrentScene();
	if (!scene)
		return;

	SelectionBounds bounds;
	// With nothing selected Add is never called, so the corners need a defined value.
	vec3_zero(&bounds.tl);
	vec3_zero(&bounds.br);
	ziz_scene_enum_items(scene, AddItemBounds, &bounds);

	vec3 step3;
	vec3_set(&step3, step.x, step.y, 0.0f);
	// The test uses the box where it would be after the step, not where it is now.
	vec3_add(&bounds.tl, &bounds.tl, &step3);
	vec3_add(&bounds.br, &bounds.br, &step3);

	const vec3 screenOffset = GetSnapOffset(bounds.tl, bounds.br);

	if (!Flag("SnappingEnabled"))
		return;
	if (!Flag("SourceSnapping")) {
		step.x += screenOffset.x;
		step.y += screenOffset.y;
		return;
	}

	SourceSnap snap;
	snap.tl = bounds.tl;
	snap.br = bounds.br;
	snap.offset = screenOffset;
	snap.distance = SnapDistance();
	ziz_scene_enum_items(scene, GetSourceSnapOffset, &snap);

	const vec3 &offset = (!IsZero(snap.offset.x) || !IsZero(snap.offset.y)) ? snap.offset : screenOffset;
	step.x += offset.x;
	step.y += offset.y;
}

// Returns the shift that brings a box to the canvas edges or centre, zero on an axis where nothing
// is near. Moving and stretching both use it.
vec3 ZIZBasicPreview::GetSnapOffset(const vec3 &tl, const vec3 &br)
{
	vec3 result;
	vec3_zero(&result);
	if (!Flag("SnappingEnabled"))
		return result;

	ziz_video_info ovi;
	const bool haveVideo = ziz_get_video_info(&ovi);
	const float W = haveVideo ? float(ovi.base_width) : 0.0f;
	const float H = haveVideo ? float(ovi.base_height) : 0.0f;
	const float d = SnapDistance();
	const bool screen = Flag("ScreenSnapping");
	const bool centre = Flag("CenterSnapping");

	/* One axis: the near edge, else the far one; the centre replaces an
	 * edge snap unless the box is about as wide as the canvas. */
	auto axis = [&](float low, float high, float extent) {
		float offset = 0.0f;
		if (screen) {
			// With an extent of 1920 and a distance of 10, low 6 gives -6, and high 1915 gives +5
			// if the low edge did not snap.
			if (std::fabs(low) < d)
				offset = -low;
			if (IsZero(offset) && std::fabs(extent - high) < d)
				offset = extent - high;
		}
		if (centre) {
			const float middle = high - (high - low) / 2.0f;
			// A box from 700 to 1212 has its middle at 956, so against a centre of 960 the offset
			// is +4. A box nearly as wide as the canvas is left to the edge snap, as both would
			// compete for the same position.
			if (std::fabs(extent - (high - low)) > d && std::fabs(extent / 2.0f - middle) < d)
				offset = extent / 2.0f - middle;
		}
		return offset;
	};

	result.x = axis(tl.x, br.x, W);
	result.y = axis(tl.y, br.y, H);
	return result;
}

/* ---- stretching ------------------------------------------------------------------------- */

void ZIZBasicPreview::StretchItem(const vec2 &pos)
{
	ziz_sceneitem_t *item = stretchItem;
	// The box in item space starts as (0,0) to the size at the grab. Only the edges named by the
	// handle follow the pointer, the opposite ones stay fixed.
	vec3 tl, br;
	vec3_zero(&tl);
	vec3_set(&br, stretchItemSize.x, stretchItemSize.y, 0.0f);
	const vec3 p = Transformed(pos.x, pos.y, screenToItem);

	if (HasHandle(stretchHandle, kHandleLeft))
		tl.x = p.x;
	else if (HasHandle(stretchHandle, kHandleRight))
		br.x = p.x;
	if (HasHandle(stretchHandle, kHandleTop))
		tl.y = p.y;
	else if (HasHandle(stretchHandle, kHandleBottom))
		br.y = p.y;

	if (!(eventModifiers & Qt::ControlModifier))
		SnapStretchingToScreen(tl, br);

	ziz_source_t *source = ziz_sceneitem_get_source(item);
	vec2 baseSize;
	vec2_set(&baseSize, float(ziz_source_get_width(source)), float(ziz_source_get_height(source)));
	vec2 size;
	// Negative once an edge is dragged past its opposite one; the two branches below treat that
	// differently.
	vec2_set(&size, br.x - tl.x, br.y - tl.y);
	const bool shift = (eventModifiers & Qt::ShiftModifier) != 0;

	if (ziz_sceneitem_get_bounds_type(item) != ZIZ_BOUNDS_NONE) {
		// Shift works in opposite ways: with bounds it keeps the aspect, without bounds it frees
		// it.
		if (shift)
			ClampAspect(tl, br, size, baseSize);
		// Bounds are stored as positive sizes, so the corners must be put in order for the
		// position to follow. Dragging tl.x to 500 with br.x at 400 gives a box from 400 to 500,
		// 100 wide.
		if (tl.x > br.x)
			std::swap(tl.x, br.x);
		if (tl.y > br.y)
			std::swap(tl.y, br.y);
		vec2_abs(&size, &size);
		ziz_sceneitem_set_bounds(item, &size);
	} else {
		ziz_sceneitem_crop crop;
		ziz_sceneitem_get_crop(item, &crop);
		// Scale applies to the cropped picture. A 1920 wide source cropped by 120 leaves 1800, so
		// a stretched width of 900 means scale 0.5. A negative size gives a negative scale, which
		// mirrors the item.
		baseSize.x -= float(crop.left + crop.right);
		baseSize.y -= float(crop.top + crop.bottom);
		if (!shift)
			ClampAspect(tl, br, size, baseSize);

		/* An axis without source pixels keeps its scale: no inf or NaN. */
		vec2 scale;
		ziz_sceneitem_get_scale(item, &scale);
		if (baseSize.x != 0.0f)
			scale.x = size.x / baseSize.x;
		if (baseSize.y != 0.0f)
			scale.y = size.y / baseSize.y;
		ziz_sceneitem_set_scale(item, &scale);
	}

	const vec3 newPos = CalculateStretchPos(tl, br);
	vec2 placed;
	vec2_set(&placed, RoundHalfAway(newPos.x), RoundHalfAway(newPos.y));
	ziz_sceneitem_set_pos(item, &placed);
}

// Snapping needs an upright box, so the stretched corners are taken out of item space and enclosed
// before GetSnapOffset is asked.
void ZIZBasicPreview::SnapStretchingToScreen(vec3 &tl, vec3 &br)
{
	SelectionBounds box;
	box.Add(Transformed(tl.x, tl.y, itemToScreen));
	box.Add(Transformed(br.x, tl.y, itemToScreen));
	box.Add(Transformed(tl.x, br.y, itemToScreen));
	box.Add(Transformed(br.x, br.y, itemToScreen));

	vec3 offset = GetSnapOffset(box.tl, box.br);
	// Turns the offset into item space by moving one corner with it, mapping that point back and
	// subtracting the corner. The translation cancels out and only the rotation remains.
	const vec3 screenTL = Transformed(tl.x, tl.y, itemToScreen);
	vec3_add(&offset, &offset, &screenTL);
	offset = Transformed(offset.x, offset.y, screenToItem);
	vec3_sub(&offset, &offset, &tl);

	if (HasHandle(stretchHandle, kHandleLeft))
		tl.x += offset.x;
	else if (HasHandle(stretchHandle, kHandleRight))
		br.x += offset.x;
	if (HasHandle(stretchHandle, kHandleTop))
		tl.y += offset.y;
	else if (HasHandle(stretchHandle, kHandleBottom))
		br.y += offset.y;
}

// Changes size to the base aspect, then moves the dragged edges to match while the opposite edges
// hold still.
void ZIZBasicPreview::ClampAspect(vec3 &tl, vec3 &br, vec2 &size, const vec2 &baseSize)
{
	/* A source without pixels on an axis has no aspect to keep. */
	if (baseSize.x == 0.0f || baseSize.y == 0.0f)
		return;

	const float baseAspect = baseSize.x / baseSize.y;
	const float aspect = size.x / size.y;
	const bool sameSign = (size.x >= 0.0f && size.y >= 0.0f) || (size.x <= 0.0f && size.y <= 0.0f);
	// Keeps the sign of the replaced side when only one axis is flipped. With aspect 1.78, size
	// (-200, 450) becomes (-800, 450), still mirrored.
	auto signed_ = [sameSign](float v) { return sameSign ? v : -v; };

	switch (stretchHandle) {
	case PreviewHandle::TopLeft:
	case PreviewHandle::TopRight:
	case PreviewHandle::BottomLeft:
	case PreviewHandle::BottomRight:
		// On a corner the side that is too short grows. For a 1600x900 base, 400x450 becomes
		// 800x450 and 800x300 becomes 800x450.
		if (aspect < baseAspect)
			size.x = signed_(size.y * baseAspect);
		else
			size.y = signed_(size.x / baseAspect);
		break;
	case PreviewHandle::TopCenter:
	case PreviewHandle::BottomCenter:
		// A side handle sets one axis and the other is derived. No edge bit exists for the derived
		// axis, so tl and br stay as they were there and the item grows around its alignment
		// point.
		size.x = signed_(size.y * baseAspect);
		break;
	case PreviewHandle::CenterLeft:
	case PreviewHandle::CenterRight:
		size.y = signed_(size.x / baseAspect);
		break;
	default:
		break;
	}

	size.x = RoundHalfAway(size.x);
	size.y = RoundHalfAway(size.y);

	if (HasHandle(stretchHandle, kHandleLeft))
		tl.x = br.x - size.x;
	else if (HasHandle(stretchHandle, kHandleRight))
		br.x = tl.x + size.x;
	if (HasHandle(stretchHandle, kHandleTop))
		tl.y = br.y - size.y;
	else if (HasHandle(stretchHandle, kHandleBottom))
		br.y = tl.y + size.y;
}

// An item's position is that of its alignment point, so this picks that point from the new box and
// maps it out of item space. For a box from 0 to 400, left gives 0, right 400 and centre 200.
vec3 ZIZBasicPreview::CalculateStretchPos(const vec3 &tl, const vec3 &br)
{
	const uint32_t alignment = ziz_sceneitem_get_alignment(stretchItem);
	float x, y;
	if (alignment & ZIZ_ALIGN_LEFT)
		x = tl.x;
	else if (alignment & ZIZ_ALIGN_RIGHT)
		x = br.x;
	else
		x = tl.x + (br.x - tl.x) * 0.5f;
	if (alignment & ZIZ_ALIGN_TOP)
		y = tl.y;
	else if (alignment & ZIZ_ALIGN_BOTTOM)
		y = br.y;
	else
		y = tl.y + (br.y - tl.y) * 0.5f;
	return Transformed(x, y, itemToScreen);
}

/* ---- cropping ---------------------------------------------------------------------------- */

void ZIZBasicPreview::CropItem(const vec2 &pos)
{
	ziz_sceneitem_t *item = stretchItem;
	const vec2 &size = stretchItemSize;
	vec3 tl, br;
	vec3_zero(&tl);
	vec3_set(&br, size.x, size.y, 0.0f);
	vec3 p = Transformed(pos.x, pos.y, screenToItem);
	vec2 scale;
	ziz_sceneitem_get_scale(item, &scale);

	const auto lower = [](float a, float b) { return std::min(a, b); };
	const auto upper = [](float a, float b) { return std::max(a, b); };
	// With a negative scale the box runs to negative coordinates, so the lower and upper limits
	// swap roles. The unary plus turns the lambdas into plain function pointers, giving both arms
	// one type.
	const auto minX = scale.x >= 0.0f ? +lower : +upper, maxX = scale.x >= 0.0f ? +upper : +lower;
	const auto minY = scale.y >= 0.0f ? +lower : +upper, maxY = scale.y >= 0.0f ? +upper : +lower;

	/* Out to the uncropped source, never beyond it. */
	const float maxTLx = -float(startCrop.left) * scale.x, maxTLy = -float(startCrop.top) * scale.y;
	// The far limits add the crop back at the current scale. The near ones work alike: a left crop
	// of 100 at scale 0.5 lets the edge go out to -50.
	const float maxBRx = size.x + float(startCrop.right) * scale.x;
	const float maxBRy = size.y + float(startCrop.bottom) * scale.y;
	p.x = maxX(minX(p.x, maxBRx), maxTLx);
	p.y = maxY(minY(p.y, maxBRy), maxTLy);

	/* At least two source pixels stay. */
	if (HasHandle(stretchHandle, kHandleLeft))
		p.x = tl.x = minX(p.x, size.x - 2.0f * scale.x);
	else if (HasHandle(stretchHandle, kHandleRight))
		p.x = br.x = maxX(p.x, 2.0f * scale.x);
	if (HasHandle(stretchHandle, kHandleTop))
		p.y = tl.y = minY(p.y, size.y - 2.0f * scale.y);
	else if (HasHandle(stretchHandle, kHandleBottom))
		p.y = br.y = maxY(p.y, 2.0f * scale.y);

	const uint32_t alignment = ziz_sceneitem_get_alignment(item);
	const uint32_t handle = uint32_t(stretchHandle);
	// Picks the alignment point on one axis: the dragged edge if the item is aligned to it, else
	// the far edge, the middle or 0 as the alignment says. A left-aligned item thus moves when its
	// left edge is cropped and stays put when its right edge is.
	auto anchor = [&](uint32_t lowBit, uint32_t highBit, float moved, float extent) {
		const uint32_t bits = lowBit | highBit;
		if ((alignment & bits) == (handle & bits) && (alignment & bits) != 0)
			return moved;
		if (alignment & highBit)
			return extent;
		if (!(alignment & lowBit))
			return extent * 0.5f;
		return 0.0f;
	};
	const float ax = anchor(ZIZ_ALIGN_LEFT, ZIZ_ALIGN_RIGHT, p.x, size.x);
	const float ay = anchor(ZIZ_ALIGN_TOP, ZIZ_ALIGN_BOTTOM, p.y, size.y);

	/* An axis of scale 0 shows nothing to crop by. */
	ziz_sceneitem_crop crop = {startCrop.left, startCrop.top, startCrop.right, startCrop.bottom};
	// Canvas distances become source pixels, added to the crop at the grab. With a left crop of
	// 100 at scale 0.5, an edge at 40 gives 100 + 80 = 180 and one at the limit of -50 gives 0.
	if (scale.x != 0.0f) {
		if (HasHandle(stretchHandle, kHandleLeft))
			crop.left += int(std::lround(tl.x / scale.x));
		else if (HasHandle(stretchHandle, kHandleRight))
			crop.right += int(std::lround((size.x - br.x) / scale.x));
	}
	if (scale.y != 0.0f) {
		if (HasHandle(stretchHandle, kHandleTop))
			crop.top += int(std::lround(tl.y / scale.y));
		else if (HasHandle(stretchHandle, kHandleBottom))
			crop.bottom += int(std::lround((size.y - br.y) / scale.y));
	}

	const vec3 anchored = Transformed(ax, ay, itemToScreen);
	vec2 newPos;
	vec2_set(&newPos, RoundHalfAway(anchored.x), RoundHalfAway(anchored.y));

	// Crop and position belong together, so both setters sit inside one begin and end pair; no
	// early return may come between them.
	ziz_sceneitem_defer_update_begin(item);
	ziz_sceneitem_set_crop(item, &crop);
	/* The uncropped part stays where it was on the canvas. */
	if (ziz_sceneitem_get_bounds_type(item) == ZIZ_BOUNDS_NONE)
		ziz_sceneitem_set_pos(item, &newPos);
	ziz_sceneitem_defer_update_end(item);
}
