#pragma once

/* One row of the advanced audio grid for one audio source: name, volume in
 * dB, forced mono, balance, sync offset, monitoring and the six tracks.
 * Controls write straight into the source; volume, flags, mixers and sync
 * changes made elsewhere come back by slot name (GUI thread). The row owns
 * seven grid cells, not a widget of its own. */

#include <ziz.hpp>

#include <QObject>
#include <QPointer>
#include <QSlider>

#include <cstdint>

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QGridLayout;
class QLabel;
class QSpinBox;
class QWidget;

/* A slider that snaps back to the centre on a double click. */
class BalanceSlider : public QSlider {
	Q_OBJECT

public:
	using QSlider::QSlider;

signals:
	void doubleClicked();

protected:
	void mouseDoubleClickEvent(QMouseEvent *event) override;
};

class ZIZAdvAudioCtrl : public QObject {
	Q_OBJECT

	ZIZSource source;
	QPointer<QWidget> mixerContainer;
	QPointer<QWidget> forceMonoContainer;
	QPointer<QWidget> balanceContainer;
	QPointer<QLabel> nameLabel;
	QPointer<QDoubleSpinBox> volume;
	QPointer<QCheckBox> forceMono;
	QPointer<BalanceSlider> balance;
	QPointer<QLabel> labelL;
	QPointer<QLabel> labelR;
	QPointer<QSpinBox> syncOffset;
	QPointer<QComboBox> monitoringType;
	QPointer<QCheckBox> mixers[6];

	ZIZSignal volumeSignal;
	ZIZSignal syncOffsetSignal;
	ZIZSignal flagsSignal;
	ZIZSignal mixersSignal;

	static void ZIZSourceVolumeChanged(void *param, calldata_t *calldata);
	static void ZIZSourceSyncChanged(void *param, calldata_t *calldata);
	static void ZIZSourceFlagsChanged(void *param, calldata_t *calldata);
	static void ZIZSourceMixersChanged(void *param, calldata_t *calldata);

	void MixerChanged(int track, bool checked);

public:
	ZIZAdvAudioCtrl(QGridLayout *layout, ziz_source_t *source);
	~ZIZAdvAudioCtrl() override;

	ziz_source_t *GetSource() const { return source; }
	void ShowAudioControl(QGridLayout *layout);

	QDoubleSpinBox *VolumeBox() const { return volume; }
	QCheckBox *MonoBox() const { return forceMono; }
	BalanceSlider *Balance() const { return balance; }
	QWidget *BalanceCell() const { return balanceContainer; }
	QSpinBox *SyncBox() const { return syncOffset; }
	QComboBox *MonitoringBox() const { return monitoringType; }
	QCheckBox *TrackBox(int track) const { return mixers[track - 1]; }

public slots:
	void SourceVolumeChanged(float volume);
	void SourceSyncChanged(int64_t offset);
	void SourceFlagsChanged(uint32_t flags);
	void SourceMixersChanged(uint32_t mixers);

	void volumeChanged(double db);
	void downmixMonoChanged(bool checked);
	void balanceChanged(int value);
	void ResetBalance();
	void syncOffsetChanged(int milliseconds);
	void monitoringTypeChanged(int index);
	void mixer1Changed(bool checked);
	void mixer2Changed(bool checked);
	void mixer3Changed(bool checked);
	void mixer4Changed(bool checked);
	void mixer5Changed(bool checked);
	void mixer6Changed(bool checked);
};
