#pragma once

/* The mixer strip of one audio source and its level meter.
 *
 * Levels arrive on the engine's audio thread and only go into the meter's
 * arrays under its lock (setLevels: a copy and a few ballistic steps, no
 * allocation, no Qt call). One shared 34 ms timer on the GUI thread
 * repaints every live meter; decays happen at paint time. Fader and mute
 * changes reach the strip by slot name, so its widgets are only touched on
 * the GUI thread. Deleting a strip takes it out of its layout. */

#include <ziz.hpp>

#include <QCheckBox>
#include <QFont>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <memory>
#include <mutex>

class QLabel;
class QPushButton;
class SliderIgnoreScroll;
class VolumeMeterTimer;

class VolumeMeter : public QWidget {
	Q_OBJECT
	Q_PROPERTY(QColor backgroundNominalColor READ getBackgroundNominalColor WRITE setBackgroundNominalColor DESIGNABLE true)
	Q_PROPERTY(QColor backgroundWarningColor READ getBackgroundWarningColor WRITE setBackgroundWarningColor DESIGNABLE true)
	Q_PROPERTY(QColor backgroundErrorColor READ getBackgroundErrorColor WRITE setBackgroundErrorColor DESIGNABLE true)
	Q_PROPERTY(QColor foregroundNominalColor READ getForegroundNominalColor WRITE setForegroundNominalColor DESIGNABLE true)
	Q_PROPERTY(QColor foregroundWarningColor READ getForegroundWarningColor WRITE setForegroundWarningColor DESIGNABLE true)
	Q_PROPERTY(QColor foregroundErrorColor READ getForegroundErrorColor WRITE setForegroundErrorColor DESIGNABLE true)
	Q_PROPERTY(QColor clipColor READ getClipColor WRITE setClipColor DESIGNABLE true)
	Q_PROPERTY(QColor magnitudeColor READ getMagnitudeColor WRITE setMagnitudeColor DESIGNABLE true)
	Q_PROPERTY(QColor majorTickColor READ getMajorTickColor WRITE setMajorTickColor DESIGNABLE true)
	Q_PROPERTY(QColor minorTickColor READ getMinorTickColor WRITE setMinorTickColor DESIGNABLE true)
	Q_PROPERTY(qreal minimumLevel READ getMinimumLevel WRITE setMinimumLevel DESIGNABLE true)
	Q_PROPERTY(qreal warningLevel READ getWarningLevel WRITE setWarningLevel DESIGNABLE true)
	Q_PROPERTY(qreal errorLevel READ getErrorLevel WRITE setErrorLevel DESIGNABLE true)
	Q_PROPERTY(qreal clipLevel READ getClipLevel WRITE setClipLevel DESIGNABLE true)
	Q_PROPERTY(qreal minimumInputLevel READ getMinimumInputLevel WRITE setMinimumInputLevel DESIGNABLE true)
	Q_PROPERTY(qreal peakDecayRate READ getPeakDecayRate WRITE setPeakDecayRate DESIGNABLE true)
	Q_PROPERTY(qreal magnitudeIntegrationTime READ getMagnitudeIntegrationTime WRITE setMagnitudeIntegrationTime DESIGNABLE true)
	Q_PROPERTY(qreal peakHoldDuration READ getPeakHoldDuration WRITE setPeakHoldDuration DESIGNABLE true)
	Q_PROPERTY(qreal inputPeakHoldDuration READ getInputPeakHoldDuration WRITE setInputPeakHoldDuration DESIGNABLE true)

public:
	static constexpr int kChannels = MAX_AUDIO_CHANNELS;
	/* Every level is reset to this: finite, far below any scale. */
	static constexpr float LevelFloor = -3.4e38f;

private:
	ziz_volmeter_t *volmeter;
	std::shared_ptr<VolumeMeterTimer> timerRef;

	mutable std::mutex levelLock;
	uint64_t levelTime = 0;
	float inMagnitude[kChannels];
	float inPeak[kChannels];
	float inInputPeak[kChannels];

	QPixmap *tickCache = nullptr;
	/* Below any count, so the first channel check always sizes the meter:
	 * made before its source delivers audio (no channels yet), a meter
	 * without a minimum size is packed to nothing, is never painted and so
	 * never checks again. */
	int shownChannels = -1;
	float shownMagnitude[kChannels];
	float shownPeak[kChannels];
	float shownPeakHold[kChannels];
	uint64_t peakHoldTime[kChannels];
	float shownInputPeakHold[kChannels];
	uint64_t inputPeakHoldTime[kChannels];

	QFont tickFont;
	QColor backgroundNominalColor{38, 127, 38};
	QColor backgroundWarningColor{127, 127, 38};
	QColor backgroundErrorColor{127, 38, 38};
	QColor foregroundNominalColor{76, 255, 76};
	QColor foregroundWarningColor{255, 255, 76};
	QColor foregroundErrorColor{255, 76, 76};
	QColor clipColor{255, 255, 255};
	QColor magnitudeColor{0, 0, 0};
	QColor majorTickColor{255, 255, 255};
	QColor minorTickColor{204, 204, 204};
	qreal minimumLevel = -60.0;
	qreal warningLevel = -20.0;
	qreal errorLevel = -9.0;
	qreal clipLevel = -0.5;
	qreal minimumInputLevel = -50.0;
	qreal peakDecayRate = 11.76;
	qreal magnitudeIntegrationTime = 0.3;
	qreal peakHoldDuration = 20.0;
	qreal inputPeakHoldDuration = 1.0;

	uint64_t lastPaintTime = 0;
	int outputChannels;
	bool clipping = false;
	bool vertical;

	/* Caller holds levelLock. */
	void resetLevels();
	void calculateBallisticsForChannel(int channel, uint64_t ts, qreal timeSinceLastRedraw);
	void calculateBallistics(uint64_t ts, qreal timeSinceLastRedraw);

	void paintInputMeter(QPainter &painter, int x, int y, int width, int height, float peakHold);
	void paintHMeter(QPainter &painter, int x, int y, int width, int height, float magnitude, float peak,
			 float peakHold);
	void paintVMeter(QPainter &painter, int x, int y, int width, int height, float magnitude, float peak,
			 float peakHold);
	void paintHTicks(QPainter &painter, int x, int y, int width, int height);
	void paintVTicks(QPainter &painter, int x, int y, int height);

	template<typename T> T locked(const T &value) const
	{
		std::lock_guard<std::mutex> lock(levelLock);
		return value;
	}
	template<typename T> void setLocked(T &field, const T &value)
	{
		std::lock_guard<std::mutex> lock(levelLock);
		field = value;
	}

private slots:
	void ClipEnding();

public:
	static std::weak_ptr<VolumeMeterTimer> updateTimer;

	VolumeMeter(QWidget *parent, ziz_volmeter_t *volmeter, bool vertical = false);
	~VolumeMeter() override;

	/* Audio thread: the three arrays of kChannels values in dB. */
	void setLevels(const float magnitude[kChannels], const float peak[kChannels], const float inputPeak[kChannels]);
	void setPeakMeterType(enum ziz_peak_meter_type peakMeterType);
	/* Re-reads the channel count; a change resizes and clears the meter. */
	void handleChannelCofigurationChange();

	/* A snapshot of the displayed values of one channel (for checks). */
	struct Shown {
		float magnitude, peak, peakHold, inputPeakHold;
	};
	Shown GetShown(int channel) const;
	int ShownChannels() const { return locked(shownChannels); }
	bool IsClipping() const { return clipping; }
	/* Runs one paint-time ballistics step as a paint at `ts` would. */
	void StepBallistics(uint64_t ts, qreal seconds);

	QColor getBackgroundNominalColor() const { return backgroundNominalColor; }
	void setBackgroundNominalColor(QColor c) { backgroundNominalColor = c; }
	QColor getBackgroundWarningColor() const { return backgroundWarningColor; }
	void setBackgroundWarningColor(QColor c) { backgroundWarningColor = c; }
	QColor getBackgroundErrorColor() const { return backgroundErrorColor; }
	void setBackgroundErrorColor(QColor c) { backgroundErrorColor = c; }
	QColor getForegroundNominalColor() const { return foregroundNominalColor; }
	void setForegroundNominalColor(QColor c) { foregroundNominalColor = c; }
	QColor getForegroundWarningColor() const { return foregroundWarningColor; }
	void setForegroundWarningColor(QColor c) { foregroundWarningColor = c; }
	QColor getForegroundErrorColor() const { return foregroundErrorColor; }
	void setForegroundErrorColor(QColor c) { foregroundErrorColor = c; }
	QColor getClipColor() const { return clipColor; }
	void setClipColor(QColor c) { clipColor = c; }
	QColor getMagnitudeColor() const { return magnitudeColor; }
	void setMagnitudeColor(QColor c) { magnitudeColor = c; }
	QColor getMajorTickColor() const { return majorTickColor; }
	void setMajorTickColor(QColor c) { majorTickColor = c; }
	QColor getMinorTickColor() const { return minorTickColor; }
	void setMinorTickColor(QColor c) { minorTickColor = c; }
	qreal getMinimumLevel() const { return locked(minimumLevel); }
	void setMinimumLevel(qreal v) { setLocked(minimumLevel, v); }
	qreal getWarningLevel() const { return locked(warningLevel); }
	void setWarningLevel(qreal v) { setLocked(warningLevel, v); }
	qreal getErrorLevel() const { return locked(errorLevel); }
	void setErrorLevel(qreal v) { setLocked(errorLevel, v); }
	qreal getClipLevel() const { return locked(clipLevel); }
	void setClipLevel(qreal v) { setLocked(clipLevel, v); }
	qreal getMinimumInputLevel() const { return locked(minimumInputLevel); }
	void setMinimumInputLevel(qreal v) { setLocked(minimumInputLevel, v); }
	qreal getPeakDecayRate() const { return locked(peakDecayRate); }
	void setPeakDecayRate(qreal v) { setLocked(peakDecayRate, v); }
	qreal getMagnitudeIntegrationTime() const { return locked(magnitudeIntegrationTime); }
	void setMagnitudeIntegrationTime(qreal v) { setLocked(magnitudeIntegrationTime, v); }
	qreal getPeakHoldDuration() const { return locked(peakHoldDuration); }
	void setPeakHoldDuration(qreal v) { setLocked(peakHoldDuration, v); }
	qreal getInputPeakHoldDuration() const { return locked(inputPeakHoldDuration); }
	void setInputPeakHoldDuration(qreal v) { setLocked(inputPeakHoldDuration, v); }

protected:
	void mousePressEvent(QMouseEvent *event) override;
	void wheelEvent(QWheelEvent *event) override;
	void paintEvent(QPaintEvent *event) override;
};

/* Repaints every live meter; one exists while any meter does. */
class VolumeMeterTimer : public QTimer {
	Q_OBJECT

public:
	QList<VolumeMeter *> meters;

	void AddVolControl(VolumeMeter *meter);
	void RemoveVolControl(VolumeMeter *meter);

protected:
	void timerEvent(QTimerEvent *event) override;
};

/* Told apart by class name so a theme can style the mute box. */
class MuteCheckBox : public QCheckBox {
	Q_OBJECT
public:
	using QCheckBox::QCheckBox;
};

class VolControl : public QWidget {
	Q_OBJECT

	ZIZSource source;
	QLabel *nameLabel;
	QLabel *volLabel;
	VolumeMeter *volMeter;
	SliderIgnoreScroll *slider;
	MuteCheckBox *mute;
	QPushButton *config = nullptr;
	ziz_fader_t *fader;
	ziz_volmeter_t *volmeter;
	bool vertical;

	static void ZIZVolumeChanged(void *param, float db);
	static void ZIZVolumeLevel(void *data, const float magnitude[MAX_AUDIO_CHANNELS],
				   const float peak[MAX_AUDIO_CHANNELS], const float inputPeak[MAX_AUDIO_CHANNELS]);
	static void ZIZVolumeMuted(void *data, calldata_t *calldata);

	void EmitConfigClicked();

private slots:
	void VolumeChanged();
	void VolumeMuted(bool muted);
	void SetMuted(bool checked);
	void SliderChanged(int vol);
	void updateText();

signals:
	void ConfigClicked();

public:
	explicit VolControl(ZIZSource source, bool showConfig = false, bool vertical = false);
	~VolControl() override;

	ziz_source_t *GetSource() const { return source; }
	QString GetName() const;
	void SetName(const QString &name);
	void SetMeterDecayRate(qreal dBPerSecond);
	void setPeakMeterType(enum ziz_peak_meter_type peakMeterType);

	VolumeMeter *Meter() const { return volMeter; }
	SliderIgnoreScroll *Slider() const { return slider; }
	QCheckBox *MuteBox() const { return mute; }
	QLabel *DbLabel() const { return volLabel; }
	QPushButton *ConfigButton() const { return config; }
};
