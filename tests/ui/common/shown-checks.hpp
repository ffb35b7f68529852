#pragma once

/* What the window tests read back of the client's windows and sources: a
 * picture shown by a widget in a grab, the engine's updates of a source,
 * and the composed canvas's centre pixel. Header only. */

#include <ziz.h>

#include <QColor>
#include <QImage>
#include <QPoint>
#include <QWidget>

#include <atomic>
#include <cstdint>
#include <cstdlib>

/* Every opaque pixel of `picture` (scaled to `widget`) shows in `shot`, a
 * grab of `root`, at the widget's place; a picture without opaque pixels
 * shows nothing. */
inline bool ShowsPicture(const QImage &shot, QWidget *root, QWidget *widget, const char *picture)
{
	const QImage image = QImage(picture).scaled(widget->size()).convertToFormat(QImage::Format_ARGB32);
	const QPoint at = widget->mapTo(root, QPoint(0, 0));
	int opaque = 0;
	for (int y = 0; y < image.height(); y++)
		for (int x = 0; x < image.width(); x++) {
			const QColor want = image.pixelColor(x, y);
			if (want.alpha() != 255)
				continue;
			opaque++;
			const QColor got = shot.pixelColor(at + QPoint(x, y));
			if (std::abs(got.red() - want.red()) > 8 || std::abs(got.green() - want.green()) > 8 ||
			    std::abs(got.blue() - want.blue()) > 8)
				return false;
		}
	return opaque > 0;
}

/* Counts the engine's updates of a source: its "update" signal comes
 * within ziz_source_update, on the caller's thread. */
class UpdateCount {
public:
	explicit UpdateCount(ziz_source_t *source) : source(source)
	{
		signal_handler_connect(ziz_source_get_signal_handler(source), "update", &UpdateCount::OnUpdate, this);
	}
	~UpdateCount()
	{
		signal_handler_disconnect(ziz_source_get_signal_handler(source), "update", &UpdateCount::OnUpdate, this);
	}
	UpdateCount(const UpdateCount &) = delete;
	UpdateCount &operator=(const UpdateCount &) = delete;

	int count = 0;

private:
	static void OnUpdate(void *param, calldata_t *) { static_cast<UpdateCount *>(param)->count++; }
	ziz_source_t *source;
};

/* The composed canvas's centre pixel, from the engine's raw-frame tap. */
class CentreTap {
public:
	CentreTap() { ziz_add_raw_video(Frame, this); }
	~CentreTap() { ziz_remove_raw_video(Frame, this); }
	QColor Centre() const
	{
		const uint32_t bgra = centre;
		return QColor(int((bgra >> 16) & 0xff), int((bgra >> 8) & 0xff), int(bgra & 0xff));
	}

private:
	std::atomic<uint32_t> centre{0};
	static void Frame(void *param, struct video_data *frame)
	{
		video_t *video = ziz_get_video();
		const uint32_t cx = video_output_get_width(video), cy = video_output_get_height(video);
		const uint8_t *p = frame->data[0] + size_t(cy / 2) * frame->linesize[0] + (cx / 2) * 4;
		static_cast<CentreTap *>(param)->centre = (uint32_t(p[2]) << 16) | (uint32_t(p[1]) << 8) | p[0];
	}
};
