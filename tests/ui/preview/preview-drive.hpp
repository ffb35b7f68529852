#pragma once

/* Driving the editable preview at a known scale: the preview widget held at
 * 980 x 560 widget units over a 1920 x 1080 canvas (a scale of 0.5 at pixel
 * ratio 1), mouse events with their buttons and modifiers as the X server
 * would deliver them, and the global snapping and overlay settings. */

#include "editing-support/editing-harness.hpp"

#include "ziz-app.hpp"

#include <QApplication>
#include <QMouseEvent>

#include <initializer_list>
#include <utility>

namespace drive {

using namespace editing;

/* Holds the preview at 980 x 560 (canvas 1920 x 1080 at scale 0.5). */
inline bool HoldPreviewAtHalfScale()
{
	ZIZBasicPreview *preview = Preview();
	preview->setFixedSize(980, 560);
	return QTest::qWaitFor([]() { return Main()->previewScale.load() == 0.5f; }, 10000);
}

/* Opens the course's main window on screen with the preview at half scale. */
inline bool OpenAtHalfScale()
{
	mw::ChooseCourse();
	ZIZBasic *w = mw::OpenMainWindow();
	if (!w)
		return false;
	w->resize(1600, 900);
	return QTest::qWaitForWindowExposed(w) && HoldPreviewAtHalfScale();
}

/* An unselected colour item of w x h (0xAABBGGRR) at (x, y). */
inline ziz_sceneitem_t *AddUnselected(ziz_scene_t *scene, const char *name, int w, int h, float x, float y,
				      uint32_t color = 0xFF0000FF)
{
	ziz_sceneitem_t *item = AddColor(scene, name, w, h, color, x, y);
	ziz_sceneitem_select(item, false);
	return item;
}

inline void SendMouse(QEvent::Type type, const QPoint &at, Qt::MouseButton button, Qt::MouseButtons buttons,
		      Qt::KeyboardModifiers modifiers)
{
	QMouseEvent event(type, at, Preview()->mapToGlobal(at), button, buttons, modifiers);
	QApplication::sendEvent(Preview(), &event);
}

/* A left-button drag from one canvas point to another in `steps` equal
 * moves of whole widget units, the modifiers held throughout. */
inline void Drag(QPointF from, QPointF to, int steps = 1, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
	const QPoint a = CanvasToWidget(float(from.x()), float(from.y()));
	const QPoint b = CanvasToWidget(float(to.x()), float(to.y()));
	SendMouse(QEvent::MouseButtonPress, a, Qt::LeftButton, Qt::LeftButton, modifiers);
	for (int i = 1; i <= steps; i++) {
		const QPoint p = a + (b - a) * i / steps;
		SendMouse(QEvent::MouseMove, p, Qt::NoButton, Qt::LeftButton, modifiers);
	}
	SendMouse(QEvent::MouseButtonRelease, b, Qt::LeftButton, Qt::NoButton, modifiers);
}

/* A drag by whole widget units, `steps` moves of `perStep` each. */
inline void DragBy(QPointF from, QPoint perStep, int steps, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
	const QPoint a = CanvasToWidget(float(from.x()), float(from.y()));
	SendMouse(QEvent::MouseButtonPress, a, Qt::LeftButton, Qt::LeftButton, modifiers);
	QPoint p = a;
	for (int i = 0; i < steps; i++) {
		p += perStep;
		SendMouse(QEvent::MouseMove, p, Qt::NoButton, Qt::LeftButton, modifiers);
	}
	SendMouse(QEvent::MouseButtonRelease, p, Qt::LeftButton, Qt::NoButton, modifiers);
}

inline void SetWindowFlag(const char *key, bool value)
{
	config_set_bool(AppGlobalConfig(), "BasicWindow", key, value);
}

/* Every flag of the list back to its default when the scope ends. */
class FlagScope {
	std::vector<std::pair<const char *, bool>> saved;

public:
	FlagScope(std::initializer_list<std::pair<const char *, bool>> flags)
	{
		for (const auto &flag : flags) {
			saved.emplace_back(flag.first, config_get_bool(AppGlobalConfig(), "BasicWindow", flag.first));
			SetWindowFlag(flag.first, flag.second);
		}
	}
	~FlagScope()
	{
		for (const auto &flag : saved)
			SetWindowFlag(flag.first, flag.second);
	}
};

inline vec2 Pos(ziz_sceneitem_t *item)
{
	vec2 pos;
	ziz_sceneitem_get_pos(item, &pos);
	return pos;
}

inline vec2 Scale(ziz_sceneitem_t *item)
{
	vec2 scale;
	ziz_sceneitem_get_scale(item, &scale);
	return scale;
}

inline ziz_sceneitem_crop Crop(ziz_sceneitem_t *item)
{
	ziz_sceneitem_crop crop;
	ziz_sceneitem_get_crop(item, &crop);
	return crop;
}

inline void Select(std::initializer_list<ziz_sceneitem_t *> items)
{
	for (ziz_sceneitem_t *item : items)
		ziz_sceneitem_select(item, true);
}

} // namespace drive
