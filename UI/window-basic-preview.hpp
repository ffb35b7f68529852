#pragma once

/* The main window's editable preview of the current scene: the canvas on
 * a native display widget, the mouse-to-canvas mapping, hit tests on the
 * scene's items and click selection, and the order in which the mouse
 * handlers hand over to moving, zooming and drawing.
 *
 * Coordinates: widget units (Qt's logical pixels), device pixels (widget
 * units times the pixel ratio) and canvas units, joined by the main
 * window's previewRect and previewScale.
 *
 * The files of the class:
 *   window-basic-preview.cpp           mapping, hit tests, selection, the
 *                                      handlers' dispatch, zoom and scroll
 *   window-basic-preview-editing.cpp   moving with snapping, stretching, cropping
 *   window-basic-preview-overlays.cpp  overflow pattern and selection frames
 *   window-basic-preview-drawing.cpp   mouse input for the annotation layer
 *
 * GUI thread, except DrawOverflow and DrawSceneEditing (graphics thread),
 * which read `locked` and the hovered pointers without a lock; those
 * pointers are only ever compared, never dereferenced. */

#include "paint-controller.hpp"
#include "qt-display.hpp"

#include <graphics/matrix4.h>
#include <graphics/vec2.h>
#include <graphics/vec3.h>
#include <util/bmem.h>

#include <atomic>
#include <new>

class QMouseEvent;

enum class PreviewHandle : uint32_t {
	None = 0,
	TopLeft = 5,
	TopCenter = 4,
	TopRight = 6,
	CenterLeft = 1,
	CenterRight = 2,
	BottomLeft = 9,
	BottomCenter = 8,
	BottomRight = 10,
};

class ZIZBasicPreview : public VIVODAdidavu {
	Q_OBJECT

	friend class ZIZBasic;

	struct CropEdges {
		int32_t left = 0, top = 0, right = 0, bottom = 0;
	} startCrop;
	ZIZSceneItem stretchGroup;
	ZIZSceneItem stretchItem;
	PreviewHandle stretchHandle = PreviewHandle::None;
	vec2 stretchItemSize;
	matrix4 screenToItem;
	matrix4 itemToScreen;
	matrix4 invGroupTransform;
	/* Created and read on the graphics thread, destroyed under its lock. */
	std::atomic<gs_texture_t *> overflow{nullptr};
	vec2 rectStart;
	vec2 startPos;
	vec2 lastMoveOffset;
	vec2 scrollingFrom;
	vec2 scrollingOffset;

	bool mouseDown = false;
	bool mouseMoved = false;
	bool mouseOverItems = false;
	bool cropping = false;
	std::atomic<bool> locked{false}; /* also read by the overlays */
	bool scrollMode = false;
	bool fixedScaling = false;
	int32_t scalingLevel = 0;
	float scalingAmount = 1.0f;

	PaintController controller;

	/* Press state noted for the drawing branch. */
	QPoint pressPos;
	QPoint pressOrigin;
	float pressRatio = 1.0f;
	Qt::KeyboardModifiers pressModifiers;

	/* Modifiers of the mouse event being handled (drags read them). */
	Qt::KeyboardModifiers eventModifiers;

	/* At an edit press: the handle of a selected item under `pos` (widget
	 * units from the canvas origin), and what a drag of it needs. */
	void GetStretchHandleData(const vec2 &pos);
	/* One move of a drag: the selection moves, or the grabbed item is
	 * stretched or cropped. */
	void ApplyDrag(QMouseEvent *event);
	/* Ends the grabbed item's group's deferred resize and drops both. */
	void ReleaseStretchItem();
	void MoveItems(const vec2 &pos);
	void StretchItem(const vec2 &pos);
	void CropItem(const vec2 &pos);
	void SnapStretchingToScreen(vec3 &tl, vec3 &br);
	void ClampAspect(vec3 &tl, vec3 &br, vec2 &size, const vec2 &baseSize);
	vec3 CalculateStretchPos(const vec3 &tl, const vec3 &br);

	/* The drawing branch: a tool is chosen. */
	void DrawingPress(QMouseEvent *event);
	void DrawingMove(QMouseEvent *event);
	void MoveToolRelease(QMouseEvent *event);

	/* The drawing tool chosen in the running main window (0: none). */
	static int SelectedTool();

public:
	/* Only compared with scene items, never dereferenced: no reference.
	 * Written on the GUI thread, read by the overlays. */
	std::atomic<ziz_sceneitem_t *> hoveredPreviewItem{nullptr};
	/* Written by the source tree while the pointer is over one of its rows. */
	std::atomic<ziz_sceneitem_t *> hoveredListItem{nullptr};

	explicit ZIZBasicPreview(QWidget *parent, Qt::WindowFlags flags = Qt::WindowFlags());
	~ZIZBasicPreview() override;

	/* The members hold 16-byte-aligned matrices: the engine's allocator. */
	static void *operator new(size_t size)
	{
		void *p = bmalloc(size);
		if (!p)
			throw std::bad_alloc();
		return p;
	}
	static void operator delete(void *p) { bfree(p); }

	/* The running main window's preview, or null. */
	static ZIZBasicPreview *Get();

	/* The event's position in canvas units. */
	static vec2 GetMouseEventPos(QMouseEvent *event);
	/* A new reference to the item under `pos` (canvas units), or an empty
	 * holder. With `selectBelow` repeated clicks walk down a stack. */
	static ZIZSceneItem GetItemAtPos(const vec2 &pos, bool selectBelow);
	/* The same over a given scene's top-level items. */
	static ZIZSceneItem GetItemAtPos(ziz_scene_t *scene, const vec2 &pos, bool selectBelow);
	/* Whether a selected item, group members included, covers `pos`. */
	static bool SelectedAtPos(const vec2 &pos);
	static void DoSelect(const vec2 &pos);
	static void DoCtrlSelect(const vec2 &pos);
	void ProcessClick(const vec2 &pos);

	bool Locked() const { return locked; }
	void SetLocked(bool lock) { locked = lock; }
	bool IsFixedScaling() const { return fixedScaling; }
	void SetFixedScaling(bool fixed) { fixedScaling = fixed; }
	int32_t GetScalingLevel() const { return scalingLevel; }
	float GetScalingAmount() const { return scalingAmount; }
	float GetScrollX() const { return scrollingOffset.x; }
	float GetScrollY() const { return scrollingOffset.y; }
	bool IsMouseDown() const { return mouseDown; }
	bool IsScrollMode() const { return scrollMode; }
	PreviewHandle GetStretchHandle() const { return stretchHandle; }
	PaintController &Controller() { return controller; }

	/* Zoom 1.125^level; the scroll offset scales with the zoom. */
	void SetScalingLevel(int32_t level);
	void SetScalingAmount(float amount);
	void ResetScrollingOffset();

	/* The selection's snap on a move by `offset` (canvas units): the canvas
	 * edges and centre, then the edges of unselected items. */
	static void SnapItemMovement(vec2 &offset);
	/* The canvas snap of the box tl..br, (0, 0, 0) when nothing snaps. */
	static vec3 GetSnapOffset(const vec3 &tl, const vec3 &br);

	/* Maps a canvas position into the item's source pixels. False (nothing
	 * changed) without an item, or for a source or bounds of no size. */
	static bool pptMousePos(ziz_sceneitem_t *item, float &x, float &y);

	/* Graphics thread, from the main window's draw callback. */
	void DrawOverflow();
	void DrawSceneEditing();
	/* Whether the overflow picture is loaded (graphics thread writes it). */
	bool OverflowLoaded() const { return overflow != nullptr; }

protected:
	void mousePressEvent(QMouseEvent *event) override;
	void mouseReleaseEvent(QMouseEvent *event) override;
	void mouseMoveEvent(QMouseEvent *event) override;
	void wheelEvent(QWheelEvent *event) override;
	void keyPressEvent(QKeyEvent *event) override;
	void keyReleaseEvent(QKeyEvent *event) override;
	void leaveEvent(QEvent *event) override;
};
