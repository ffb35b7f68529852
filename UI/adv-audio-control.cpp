/*
 * Ties one engine audio source to a row of Qt controls and carries changes both ways. The
 * constructor reads the source into the controls and connects their signals last, so filling them
 * writes nothing back. Engine signals reach static callbacks, which forward the value by slot name
 * to the Source...Changed slots; edits in the controls run the lower-case slots, which write to
 * the source. Two things stop an echo between the directions: blocked control signals, and a
 * comparison with the source's present value. ShowAudioControl must be called to place the cells,
 * as the constructor does not use its layout argument.
 */
#include "adv-audio-control.hpp"

#include "window-basic-main.hpp"
#include "ziz-app.hpp"

#include <util/base.h>
#include <util/config-file.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QSpinBox>

#include <cmath>
#include <cstring>
#include <limits>

/* Forced mono is bit 1 of the source's flags. */
static constexpr uint32_t kForceMonoFlag = 1u << 1;

// One monitoring choice: the locale key of its label, the engine value it stands for, and the
// wording used in the log.
struct MonitoringEntry {
	const char *key;
	int type;
	const char *logName;
};
static const MonitoringEntry kMonitoring[] = {
	{"Basic.AdvAudio.Monitoring.None", 0, "none"},
	{"Basic.AdvAudio.Monitoring.MonitorOnly", 1, "monitor only"},
	{"Basic.AdvAudio.Monitoring.Both", 2, "monitor and output"},
};

// The base class handler is not called, so the double click itself moves nothing; the centring
// comes from ResetBalance, which the row connects to this signal.
void BalanceSlider::mouseDoubleClickEvent(QMouseEvent *event)
{
	emit doubleClicked();
	event->accept();
}

// Gives false when there is no main window, configuration or stored setup, so the balance slider
// stays usable by default. It is read once per row, in the constructor.
static bool ProfileIsMono()
{
	ZIZBasic *main = ZIZBasic::Get();
	config_t *config = main ? main->Config() : nullptr;
	const char *setup = config ? config_get_string(config, "Audio", "ChannelSetup") : nullptr;
	return setup && strcmp(setup, "Mono") == 0;
}

ZIZAdvAudioCtrl::ZIZAdvAudioCtrl(QGridLayout *, ziz_source_t *source_) : source(source_)
{
	/* The engine's signals may come off the GUI thread: queued arguments. */
	qRegisterMetaType<int64_t>("int64_t");
	qRegisterMetaType<uint32_t>("uint32_t");

	signal_handler_t *handler = ziz_source_get_signal_handler(source);
	const QString sourceName = QString::fromUtf8(ziz_source_get_name(source));
	const float vol = ziz_source_get_volume(source);
	const uint32_t flags = ziz_source_get_flags(source);
	const uint32_t mixerMask = ziz_source_get_audio_mixers(source);

	forceMonoContainer = new QWidget();
	mixerContainer = new QWidget();
	balanceContainer = new QWidget();
	nameLabel = new QLabel();
	volume = new QDoubleSpinBox();
	forceMono = new QCheckBox();
	balance = new BalanceSlider();
	monitoringType = new QComboBox();
	syncOffset = new QSpinBox();
	for (QPointer<QCheckBox> &mixer : mixers)
		mixer = new QCheckBox();
	labelL = new QLabel();
	labelR = new QLabel();

	// All controls exist by now, and must: a signal raised on the GUI thread runs its slot at once
	// rather than queueing it, and the slots use the controls without a null test.
	volumeSignal.Connect(handler, "volume", ZIZSourceVolumeChanged, this);
	syncOffsetSignal.Connect(handler, "audio_sync", ZIZSourceSyncChanged, this);
	flagsSignal.Connect(handler, "update_flags", ZIZSourceFlagsChanged, this);
	mixersSignal.Connect(handler, "audio_mixers", ZIZSourceMixersChanged, this);

	QHBoxLayout *hlayout = new QHBoxLayout();
	hlayout->setContentsMargins(0, 0, 0, 0);
	forceMonoContainer->setLayout(hlayout);
	hlayout = new QHBoxLayout();
	hlayout->setContentsMargins(0, 0, 0, 0);
	mixerContainer->setLayout(hlayout);
	hlayout = new QHBoxLayout();
	hlayout->setContentsMargins(0, 0, 0, 0);
	balanceContainer->setLayout(hlayout);
	balanceContainer->setMinimumWidth(100);

	labelL->setText("L");
	labelR->setText("R");

	nameLabel->setMinimumWidth(170);
	nameLabel->setText(sourceName);
	nameLabel->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);

	// The minimum lies one 0.1 step below -96.0 and serves as the silent position; a lower level,
	// minus infinity included, is clamped to it.
	volume->setMinimum(-96.1);
	volume->setMaximum(26.0);
	volume->setSingleStep(0.1);
	volume->setDecimals(1);
	volume->setSuffix(" dB");
	volume->setValue(double(ziz_mul_to_db(vol)));
	// Qt shows the special text in place of the number whenever the box stands at its minimum.
	if (volume->value() < -96.0)
		volume->setSpecialValueText("-inf dB");

	forceMono->setChecked((flags & kForceMonoFlag) != 0);
	forceMonoContainer->layout()->addWidget(forceMono);
	forceMonoContainer->layout()->setAlignment(forceMono, Qt::AlignHCenter | Qt::AlignVCenter);

	balance->setOrientation(Qt::Horizontal);
	balance->setMinimum(0);
	balance->setMaximum(100);
	balance->setTickPosition(QSlider::TicksAbove);
	balance->setTickInterval(50);
	balance->setEnabled(!ProfileIsMono());
	// The engine's 0.0 to 1.0 becomes 0 to 100 on the slider, so a centred 0.5 shows as 50.
	balance->setValue(int(ziz_source_get_balance_value(source) * 100.0f));

	syncOffset->setMinimum(-950);
	syncOffset->setMaximum(20000);
	// The engine counts nanoseconds and the box milliseconds: 20000000 shows as 20. The division
	// drops any fraction of a millisecond.
	syncOffset->setValue(int(ziz_source_get_sync_offset(source) / 1000000));

	const int currentType = int(ziz_source_get_monitoring_type(source));
	for (const MonitoringEntry &entry : kMonitoring)
		monitoringType->addItem(LocaleQText(entry.key), entry.type);
	// The row is looked up by the stored engine value, not by position. A value missing from the
	// table gives -1, which leaves the box without a selection.
	const int idx = monitoringType->findData(currentType);
	monitoringType->setCurrentIndex(idx);

	// Track n is bit n - 1 of the mask, so a mask of 5 (binary 101) ticks tracks 1 and 3.
	for (int i = 0; i < 6; i++) {
		mixers[i]->setText(QString::number(i + 1));
		mixers[i]->setChecked((mixerMask & (1u << i)) != 0);
	}

	// Other layouts leave the container empty, yet it still goes into the grid and keeps the later
	// columns in line.
	if (ziz_source_get_speaker_layout(source) == SPEAKERS_STEREO) {
		balanceContainer->layout()->addWidget(labelL);
		balanceContainer->layout()->addWidget(balance);
		balanceContainer->layout()->addWidget(labelR);
		balanceContainer->setMaximumWidth(170);
	}

	for (QPointer<QCheckBox> &mixer : mixers)
		mixerContainer->layout()->addWidget(mixer);

	// Connected only after the values are in: valueChanged and currentIndexChanged also fire on
	// changes made by code. The check boxes use clicked, which setChecked does not raise.
	connect(volume.data(), QOverload<double>::of(&QDoubleSpinBox::valueChanged), this,
		&ZIZAdvAudioCtrl::volumeChanged);
	connect(forceMono.data(), &QCheckBox::clicked, this, &ZIZAdvAudioCtrl::downmixMonoChanged);
	connect(balance.data(), &QSlider::valueChanged, this, &ZIZAdvAudioCtrl::balanceChanged);
	connect(balance.data(), &BalanceSlider::doubleClicked, this, &ZIZAdvAudioCtrl::ResetBalance);
	connect(syncOffset.data(), QOverload<int>::of(&QSpinBox::valueChanged), this,
		&ZIZAdvAudioCtrl::syncOffsetChanged);
	connect(monitoringType.data(), QOverload<int>::of(&QComboBox::currentIndexChanged), this,
		&ZIZAdvAudioCtrl::monitoringTypeChanged);
	// The clicked signal carries no track number, so each box gets a slot of its own; index i
	// belongs to track i + 1.
	void (ZIZAdvAudioCtrl::*const trackSlots[6])(bool) = {
		&ZIZAdvAudioCtrl::mixer1Changed, &ZIZAdvAudioCtrl::mixer2Changed, &ZIZAdvAudioCtrl::mixer3Changed,
		&ZIZAdvAudioCtrl::mixer4Changed, &ZIZAdvAudioCtrl::mixer5Changed, &ZIZAdvAudioCtrl::mixer6Changed};
	for (int i = 0; i < 6; i++)
		connect(mixers[i].data(), &QCheckBox::clicked, this, trackSlots[i]);

	setObjectName(sourceName);
}

ZIZAdvAudioCtrl::~ZIZAdvAudioCtrl()
{
	// The grid's parent widget may have deleted the cells already; the QPointers are then null and
	// are passed over. A container takes the controls laid out in it along.
	for (QWidget *cell : std::initializer_list<QWidget *>{nameLabel, volume, forceMonoContainer, balanceContainer,
							      syncOffset, monitoringType, mixerContainer})
		if (cell)
			cell->deleteLater();
	/* A source that is not stereo left the balance cell empty: its slider
	 * and labels belong to no container and go here. */
	for (QWidget *unplaced : std::initializer_list<QWidget *>{labelL, balance, labelR})
		if (unplaced && !unplaced->parent())
			unplaced->deleteLater();
	// The callbacks hold a raw pointer to this object, so they must be detached before it goes.
	// Slot calls still queued for it are dropped by Qt.
	volumeSignal.Disconnect();
	syncOffsetSignal.Disconnect();
	flagsSignal.Disconnect();
	mixersSignal.Disconnect();
}

void ZIZAdvAudioCtrl::ShowAudioControl(QGridLayout *layout)
{
	// rowCount() is the index just past the last row, so every call appends. The list order fixes
	// the columns, from 0 for the name to 6 for the tracks.
	const int row = layout->rowCount();
	int column = 0;
	for (QWidget *cell : std::initializer_list<QWidget *>{nameLabel, volume, forceMonoContainer, balanceContainer,
							      syncOffset, monitoringType, mixerContainer})
		layout->addWidget(cell, row, column++);
	layout->setAlignment(mixerContainer, Qt::AlignHCenter | Qt::AlignVCenter);
}

/* ---- engine to controls ----------------------------------------------------- */

void ZIZAdvAudioCtrl::ZIZSourceVolumeChanged(void *param, calldata_t *calldata)
{
	// The slot is found by its name at run time: renaming it or changing its argument type still
	// compiles, but the call then fails. It runs directly on the object's own thread and is queued
	// from another.
	QMetaObject::invokeMethod(static_cast<ZIZAdvAudioCtrl *>(param), "SourceVolumeChanged",
				  Q_ARG(float, float(calldata_float(calldata, "volume"))));
}

void ZIZAdvAudioCtrl::ZIZSourceSyncChanged(void *param, calldata_t *calldata)
{
	QMetaObject::invokeMethod(static_cast<ZIZAdvAudioCtrl *>(param), "SourceSyncChanged",
				  Q_ARG(int64_t, int64_t(calldata_int(calldata, "offset"))));
}

void ZIZAdvAudioCtrl::ZIZSourceFlagsChanged(void *param, calldata_t *calldata)
{
	QMetaObject::invokeMethod(static_cast<ZIZAdvAudioCtrl *>(param), "SourceFlagsChanged",
				  Q_ARG(uint32_t, uint32_t(calldata_int(calldata, "flags"))));
}

void ZIZAdvAudioCtrl::ZIZSourceMixersChanged(void *param, calldata_t *calldata)
{
	QMetaObject::invokeMethod(static_cast<ZIZAdvAudioCtrl *>(param), "SourceMixersChanged",
				  Q_ARG(uint32_t, uint32_t(calldata_int(calldata, "mixers"))));
}

void ZIZAdvAudioCtrl::SourceVolumeChanged(float mul)
{
	// Without the block, volumeChanged would write the box's value, rounded to 0.1 dB, back over
	// the exact level: -10.04 would become -10.0.
	QSignalBlocker block(volume);
	volume->setValue(double(ziz_mul_to_db(mul)));
}

void ZIZAdvAudioCtrl::SourceFlagsChanged(uint32_t flags)
{
	QSignalBlocker block(forceMono);
	forceMono->setChecked((flags & kForceMonoFlag) != 0);
}

void ZIZAdvAudioCtrl::SourceSyncChanged(int64_t offset)
{
	// Signals stay on here, since syncOffsetChanged compares whole milliseconds first. An offset
	// of 20500000 ns shows as 20, matches the source's own 20, and keeps its half millisecond.
	syncOffset->setValue(int(offset / 1000000));
}

void ZIZAdvAudioCtrl::SourceMixersChanged(uint32_t mask)
{
	for (int i = 0; i < 6; i++) {
		QSignalBlocker block(mixers[i]);
		mixers[i]->setChecked((mask & (1u << i)) != 0);
	}
}

/* ---- controls to the engine ---------------------------------------------------- */

void ZIZAdvAudioCtrl::volumeChanged(double db)
{
	float value = float(db);
	// Only the lowest position, -96.1, passes this test and is sent as minus infinity; -96.0 is
	// still sent as an ordinary level.
	if (db < -96.0) {
		volume->setSpecialValueText("-inf dB");
		value = -std::numeric_limits<float>::infinity();
	}
	ziz_source_set_volume(source, ziz_db_to_mul(value));
}

void ZIZAdvAudioCtrl::downmixMonoChanged(bool checked)
{
	// The flags are read afresh and only the mono bit is changed, so the source's other flags
	// survive. Nothing is written if the bit already matches.
	uint32_t flags = ziz_source_get_flags(source);
	const bool current = (flags & kForceMonoFlag) != 0;
	if (current == checked)
		return;
	flags = checked ? flags | kForceMonoFlag : flags & ~kForceMonoFlag;
	ziz_source_set_flags(source, flags);
}

void ZIZAdvAudioCtrl::balanceChanged(int value)
{
	float value_ = float(value) / 100.0f;
	// Positions 41 to 59 snap to the centre and send 0.5, while 40 sends 0.4. The block keeps
	// setValue from entering this slot a second time.
	if (std::abs(50 - value) <= 9) {
		QSignalBlocker block(balance);
		balance->setValue(50);
		value_ = 0.5f;
	}
	ziz_source_set_balance_value(source, value_);
}

void ZIZAdvAudioCtrl::ResetBalance()
{
	// The write to the source happens in balanceChanged, through valueChanged. A slider already at
	// 50 raises no signal, so nothing is written.
	balance->setValue(50);
}

void ZIZAdvAudioCtrl::syncOffsetChanged(int milliseconds)
{
	const int64_t current = ziz_source_get_sync_offset(source) / 1000000;
	if (current != milliseconds)
		ziz_source_set_sync_offset(source, int64_t(milliseconds) * 1000000);
}

void ZIZAdvAudioCtrl::monitoringTypeChanged(int index)
{
	const int type = monitoringType->itemData(index).toInt();
	ziz_source_set_monitoring_type(source, ziz_monitoring_type(type));
	const char *logName = "";
	for (const MonitoringEntry &entry : kMonitoring)
		if (entry.type == type)
			logName = entry.logName;
	blog(LOG_INFO, "User changed audio monitoring for source '%s' to: %s", ziz_source_get_name(source), logName);
}

void ZIZAdvAudioCtrl::MixerChanged(int track, bool checked)
{
	// Tracks count from 1: ticking track 3 sets bit 4, turning a mask of 1 into 5. Starting from
	// the source's current mask leaves the other tracks as they are.
	uint32_t mask = ziz_source_get_audio_mixers(source);
	const uint32_t bit = 1u << (track - 1);
	mask = checked ? mask | bit : mask & ~bit;
	ziz_source_set_audio_mixers(source, mask);
}

void ZIZAdvAudioCtrl::mixer1Changed(bool checked)
{
	MixerChanged(1, checked);
}
void ZIZAdvAudioCtrl::mixer2Changed(bool checked)
{
	MixerChanged(2, checked);
}
void ZIZAdvAudioCtrl::mixer3Changed(bool checked)
{
	MixerChanged(3, checked);
}
void ZIZAdvAudioCtrl::mixer4Changed(bool checked)
{
	MixerChanged(4, checked);
}
void ZIZAdvAudioCtrl::mixer5Changed(bool checked)
{
	MixerChanged(5, checked);
}
void ZIZAdvAudioCtrl::mixer6Changed(bool checked)
{
	MixerChanged(6, checked);
}
