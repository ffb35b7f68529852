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
 * GUI thread, except DrawOverflow and DrawSceneEditing (graphics thread),
 * which read `locked` and the hovered pointers without a lock; those
 * pointers are only ever compared, never dereferenced. */

#include "paint-controller.hpp"
#include "qt-display.hpp"

#include <graphics/matrix4.h>
#include <graphics/vec2.h>
#include <util/bmem.h>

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
	gs_texture_t *overflow = nullptr;
	vec2 rectStart;
	vec2 startPos;
	vec2 lastMoveOffset;
	vec2 scrollingFrom;
	vec2 scrollingOffset;

	bool mouseDown = false;
	bool mouseMoved = false;
	bool mouseOverItems = false;
	bool cropping = false;
	bool locked = false;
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

	/* Hooks of moving, zooming and drawing; empty in this build. */
	void GetStretchHandleData(const vec2 &pos);
	void ApplyDrag(QMouseEvent *event);
	void DrawingPress(QMouseEvent *event);
	void DrawingMove(QMouseEvent *event);
	void MoveToolRelease(QMouseEvent *event);

	/* The drawing tool chosen in the running main window (0: none). */
	static int SelectedTool();

public:
	/* Only compared with scene items, never dereferenced: no reference. */
	ziz_sceneitem_t *hoveredPreviewItem = nullptr;
	/* Written by the source tree while the pointer is over one of its rows. */
	ziz_sceneitem_t *hoveredListItem = nullptr;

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
	PaintController &Controller() { return controller; }

	/* Zoom 1.125^level; the scroll offset scales with the zoom. */
	void SetScalingLevel(int32_t level);
	void SetScalingAmount(float amount);
	void ResetScrollingOffset();

	/* Graphics thread, from the main window's draw callback. */
	void DrawOverflow();
	void DrawSceneEditing();

protected:
	void mousePressEvent(QMouseEvent *event) override;
	void mouseReleaseEvent(QMouseEvent *event) override;
	void mouseMoveEvent(QMouseEvent *event) override;
	void wheelEvent(QWheelEvent *event) override;
	void keyPressEvent(QKeyEvent *event) override;
	void keyReleaseEvent(QKeyEvent *event) override;
	void leaveEvent(QEvent *event) override;
};
