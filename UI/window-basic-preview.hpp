#pragma once

/* The main window's preview: the canvas on a native display widget. This
 * form keeps the editing state the main window reads and writes (lock,
 * zoom, scroll offset); selecting, moving and the editing overlays come
 * with the full editable preview. GUI thread, except the two Draw
 * operations (graphics thread). */

#include "qt-display.hpp"

#include <util/bmem.h>

#include <new>

class ZIZBasicPreview : public VIVODAdidavu {
	Q_OBJECT

	bool locked = false;
	bool fixedScaling = false;
	int32_t scalingLevel = 0;
	float scalingAmount = 1.0f;
	float scrollX = 0.0f;
	float scrollY = 0.0f;

public:
	explicit ZIZBasicPreview(QWidget *parent, Qt::WindowFlags flags = Qt::WindowFlags());

	/* The engine's allocator keeps the aligned members of the full preview. */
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

	bool Locked() const { return locked; }
	void SetLocked(bool lock) { locked = lock; }
	bool IsFixedScaling() const { return fixedScaling; }
	void SetFixedScaling(bool fixed) { fixedScaling = fixed; }
	int32_t GetScalingLevel() const { return scalingLevel; }
	float GetScalingAmount() const { return scalingAmount; }
	float GetScrollX() const { return scrollX; }
	float GetScrollY() const { return scrollY; }

	/* Zoom 1.125^level; the scroll offset scales with the zoom. */
	void SetScalingLevel(int32_t level);
	void SetScalingAmount(float amount);
	void ResetScrollingOffset();

	/* Graphics thread, from the main window's draw callback. */
	void DrawOverflow();
	void DrawSceneEditing();
};
