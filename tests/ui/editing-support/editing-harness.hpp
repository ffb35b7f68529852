#pragma once

/* Helpers of the editing tests: they run against the real main window (see
 * mainwindow/mw-harness.hpp), each on a scene of its own made current with
 * its items, and read what the X server shows. */

#include "mainwindow/mw-harness.hpp"
#include "property-test-source.hpp"

#include "source-tree.hpp"
#include "ui_ZIZBasic.h"
#include "window-basic-preview.hpp"

#include <QGuiApplication>
#include <QScreen>
#include <QTest>

#include <xcb/xcb.h>

#include <atomic>
#include <string>

namespace editing {

inline ZIZBasic *Main()
{
	return ZIZBasic::Get();
}

/* A new scene, current in the main window and on output channel 0. */
inline ZIZScene MakeCurrentScene(const char *name)
{
	ZIZScene scene = ZIZScene::Adopt(ziz_scene_create(name));
	Main()->SetCurrentScene(scene.Get(), true);
	ziz_set_output_source(0, ziz_scene_get_source(scene));
	return scene;
}

/* Removes the scene's items and the scene itself. */
inline void DropScene(ZIZScene &scene)
{
	if (!scene)
		return;
	ziz_source_remove(ziz_scene_get_source(scene));
	scene = ZIZScene();
	QCoreApplication::processEvents();
	/* Rows go later and hold their items (and so the sources' names). */
	QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

/* A colour rectangle of w x h (0xAABBGGRR) on top of the scene, at pos. */
inline ziz_sceneitem_t *AddColor(ziz_scene_t *scene, const char *name, int w, int h, uint32_t color,
				 float x = 0.0f, float y = 0.0f)
{
	ZIZData settings = ZIZData::Adopt(ziz_data_create());
	ziz_data_set_int(settings, "width", w);
	ziz_data_set_int(settings, "height", h);
	ziz_data_set_int(settings, "color", color);
	ZIZSource source = ZIZSource::Adopt(ziz_source_create("color_source", name, settings, nullptr));
	ziz_sceneitem_t *item = ziz_scene_add(scene, source);
	vec2 pos;
	vec2_set(&pos, x, y);
	ziz_sceneitem_set_pos(item, &pos);
	ziz_sceneitem_force_update_transform(item);
	return item;
}

inline SourceTree *Tree()
{
	return Main()->ui->sources;
}

inline ZIZBasicPreview *Preview()
{
	return Main()->ui->preview;
}

/* Names of the tree's rows, top first. */
inline QStringList RowNames()
{
	QStringList names;
	SourceTreeModel *stm = Tree()->GetStm();
	for (int i = 0; i < stm->rowCount(); i++)
		names << QString::fromUtf8(ziz_source_get_name(ziz_sceneitem_get_source(stm->Get(i))));
	return names;
}

/* The widget point (logical pixels) of a canvas point. */
inline QPoint CanvasToWidget(float x, float y)
{
	ZIZBasic *main = Main();
	const float ratio = float(main->devicePixelRatioF());
	const float scale = main->previewScale;
	return QPoint(int(std::lround((float(main->previewRect.x) + x * scale) / ratio)),
		      int(std::lround((float(main->previewRect.y) + y * scale) / ratio)));
}

inline void ClickCanvas(float x, float y, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
	QTest::mouseClick(Preview(), Qt::LeftButton, modifiers, CanvasToWidget(x, y));
}

/* Counts the "destroy" signals of one source. */
struct DestroyWatch {
	std::atomic<int> count{0};
	ZIZSignal conn;
	explicit DestroyWatch(ziz_source_t *source)
	{
		conn.Connect(ziz_source_get_signal_handler(source), "destroy",
			     [](void *data, calldata_t *) { static_cast<DestroyWatch *>(data)->count++; }, this);
	}
};

/* A window's pixels as the X server holds them, read over a connection of
 * our own (ended with a round trip). Device pixels. */
inline QImage ServerImage(WId window, int width, int height)
{
	QImage image;
	xcb_connection_t *conn = xcb_connect(nullptr, nullptr);
	if (conn && !xcb_connection_has_error(conn)) {
		xcb_get_image_cookie_t cookie = xcb_get_image(conn, XCB_IMAGE_FORMAT_Z_PIXMAP, xcb_window_t(window), 0,
							      0, uint16_t(width), uint16_t(height), ~0u);
		if (xcb_get_image_reply_t *reply = xcb_get_image_reply(conn, cookie, nullptr)) {
			const uint8_t *data = xcb_get_image_data(reply);
			if (xcb_get_image_data_length(reply) >= width * height * 4)
				image = QImage(data, width, height, width * 4, QImage::Format_RGB32).copy();
			free(reply);
		}
		free(xcb_get_input_focus_reply(conn, xcb_get_input_focus(conn), nullptr));
	}
	if (conn)
		xcb_disconnect(conn);
	return image;
}

/* A display widget's pixels as the X server holds them. */
inline QImage DisplayShot(VIVODAdidavu *display)
{
	const QSize size = display->GetPixelSize();
	return ServerImage(display->winId(), size.width(), size.height());
}

/* Waits until the canvas has rendered `count` more frames. */
inline bool SomeFrames(uint32_t count = 4)
{
	const uint32_t start = ziz_get_total_frames();
	return QTest::qWaitFor([&]() { return ziz_get_total_frames() - start >= count; }, 10000);
}

inline bool Near(QRgb a, QColor b, int tolerance = 2)
{
	return qAbs(qRed(a) - b.red()) <= tolerance && qAbs(qGreen(a) - b.green()) <= tolerance &&
	       qAbs(qBlue(a) - b.blue()) <= tolerance;
}

} // namespace editing

/* Runs the test class with the test source type registered. */
#define EDITING_TEST_MAIN(TestClass, ...)                                                    \
	class TestClass##Runner : public TestClass {                                         \
	public:                                                                              \
		TestClass##Runner() { RegisterPropertyTestSource(); }                        \
	};                                                                                   \
	int main(int argc, char **argv)                                                      \
	{                                                                                    \
		return mw::RunTests<TestClass##Runner>(argc, argv, mw::Options{__VA_ARGS__}); \
	}
