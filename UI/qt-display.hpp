#pragma once

/* A widget with a native window that one engine display presents into.
 * The display is made when the window is first exposed (DisplayCreated is
 * emitted then); users add their draw callbacks in response. The widget
 * paints nothing through Qt. GUI thread; draw callbacks run on the engine's
 * graphics thread. */

#include <ziz.hpp>

#include <QColor>
#include <QWidget>

class VIVODAdidavu : public QWidget {
	Q_OBJECT
	Q_PROPERTY(QColor displayBackgroundColor READ GetDisplayBackgroundColor WRITE SetDisplayBackgroundColor)

	ZIZDisplay display;
	uint32_t backgroundColor = 0xFF4C4C4C; /* 0xAABBGGRR */

	void CreateDisplay();
	void ResizeDisplay();

public:
	explicit VIVODAdidavu(QWidget *parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
	~VIVODAdidavu() override;

	/* Borrowed; null until the display exists. */
	ziz_display_t *GetDisplay() const { return display; }
	/* The widget's size in device pixels, rounded half away from zero. */
	QSize GetPixelSize() const;

	QColor GetDisplayBackgroundColor() const;
	void SetDisplayBackgroundColor(const QColor &color);
	void UpdateDisplayBackgroundColor();

	QPaintEngine *paintEngine() const override { return nullptr; }

signals:
	void DisplayCreated(VIVODAdidavu *window);
	void DisplayResized();

protected:
	void paintEvent(QPaintEvent *event) override;
	void resizeEvent(QResizeEvent *event) override;
	bool event(QEvent *event) override;
};
