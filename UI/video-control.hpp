#pragma once

/* The local-video control bar: close, play/pause, elapsed and total time
 * and a seek slider for the local video ("vlc_source") of the current
 * scene. The bar never calls the source's module: it writes command keys
 * (always true) into the source's own settings, calls ziz_source_update and
 * reads back the status keys the source writes there; it never waits for
 * the source. While shown it polls once a second.
 *
 * A frameless tool window owned by the main window for its whole life and
 * only shown and hidden (ZIZBasic::showVideoControlBar). GUI thread only. */

#include "ui_VideoControl.h"

#include <QPixmap>
#include <QPointer>
#include <QString>
#include <QWidget>

class QTimer;
class ZIZBasic;

/* "%1:%2:%3" of hours (not wrapped), minutes and seconds of `ms`, each at
 * least two digits. */
QString VideoTimeText(int ms);

class VideoControl : public QWidget {
	Q_OBJECT

public:
	/* `main` is borrowed and outlives the bar. */
	VideoControl(QWidget *parent, ZIZBasic *main);

	/* True: shown, polling every 1000 ms. False: hidden, poll stopped and
	 * the bar reset (slider 0, both times "00:00:00", playing). */
	void whetherShowVideoControl(bool show);
	/* Flips the play state and its picture. */
	void switchButImage();
	/* Sets the play state (true: playing, the pause picture). */
	void setSwitchButImage(bool playing);
	void resizeView(int width, int height);

	bool isPlaying() const { return playing; }

	Ui_VideoControl ui;

protected:
	void paintEvent(QPaintEvent *event) override;

private slots:
	void PushBut_clicked();
	void progressBar_changed(int value);
	void onUpdataVlcProgressBarTimer();
	void CloseBut_clicked();

private:
	void LoadBackground(const QSize &size);

	ZIZBasic *main;
	QPointer<QTimer> pollTimer;
	bool playing = true;
	QPixmap background;
};
