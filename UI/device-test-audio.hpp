#pragma once

/* The device test's audio helpers: the microphone level bar, the timer that
 * repaints it, and the device that feeds the prepared test sound to the
 * speaker output. The dialog's own audio steps (microphone list, volume
 * slider, verdict, test sound) live in device-test-audio.cpp too.
 *
 * RenderArea's level is written on the engine's audio thread and read on
 * the GUI thread, so it is atomic; everything else is GUI thread only,
 * except Generator::readData, which the audio output pulls on its own
 * thread. */

#include <QAudioFormat>
#include <QByteArray>
#include <QIODevice>
#include <QPixmap>
#include <QTimer>
#include <QWidget>

#include <atomic>

/* The microphone level: a light grey bar, its filled part cyan, under a
 * picture that cuts it into segments. */
class RenderArea : public QWidget {
	Q_OBJECT

public:
	explicit RenderArea(QWidget *parent = nullptr);

	/* Any thread; 0 is empty, 1 full (clamped when painted). Does not
	 * repaint. */
	void setLevel(double value) { level = value; }
	double currentLevel() const { return level; }

	/* The filled width for `level` in a bar `width` pixels wide. */
	static int FilledWidth(int width, double level);

protected:
	void paintEvent(QPaintEvent *event) override;

private:
	std::atomic<double> level{0.0};
	QPixmap pixmap;
};

/* Repaints the level bar on every tick; while forceZero is set, empties it
 * first. */
class AudioTimer : public QTimer {
	Q_OBJECT

public:
	explicit AudioTimer(QObject *parent = nullptr) : QTimer(parent) {}

	RenderArea *area = nullptr;
	bool forceZero = false;

protected:
	void timerEvent(QTimerEvent *event) override;
};

/* The level of what is written to it: for every block, the largest absolute
 * sample over the largest value of the format's sample type, then update().
 * It reads nothing. Nothing creates one: the device test records no audio
 * through Qt, and only createAudioInput would feed one. Lives on the thread
 * of the audio input that writes to it. */
class AudioInfo : public QIODevice {
	Q_OBJECT

public:
	AudioInfo(const QAudioFormat &format, QObject *parent);

	void start();
	void stop();
	/* 0 to 1: the last block's loudest sample. */
	qreal level() const { return lastLevel; }

	qint64 readData(char *data, qint64 maxSize) override;
	qint64 writeData(const char *data, qint64 size) override;

signals:
	void update();

private:
	QAudioFormat format;
	qreal lastLevel = 0.0;
};

/* Plays a whole sound file once: every read takes the next bytes. */
class Generator : public QIODevice {
	Q_OBJECT

public:
	/* Reads all of `fileName`; the format, duration and tone are kept
	 * only for the signature the dialog uses. */
	Generator(const QAudioFormat &format, qint64 durationUs, int sampleRate, QObject *parent,
		  const QString &fileName);

	void start();
	void stop();

	/* Fills `buffer` with a sine tone of `frequency` Hz lasting `durationUs`
	 * in `format` (8, 16 or 32-bit integer samples, or 32-bit float, every
	 * channel alike), from the start; reading begins at its start again.
	 * Nothing calls it: the test sound is the prepared file. */
	void generateData(const QAudioFormat &format, qint64 durationUs, int frequency);

	qint64 readData(char *data, qint64 maxSize) override;
	qint64 writeData(const char *data, qint64 size) override;
	qint64 bytesAvailable() const override;

	/* Read position in `buffer`, in bytes. */
	qint64 position = 0;
	QByteArray buffer;
};
