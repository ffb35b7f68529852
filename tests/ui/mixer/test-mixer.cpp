/* The level meter's ballistics and drawing, the shared repaint timer, the
 * mixer strip and the advanced audio row, on test tone sources. */

#include "editing-support/editing-harness.hpp"

#include "adv-audio-control.hpp"
#include "ignore-scroll-widgets.hpp"
#include "volume-control.hpp"

#include <util/platform.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <cmath>
#include <limits>

using namespace editing;

// Negated, it serves as the level of complete silence: no decayed peak can fall below it, so the
// decay alone sets the result.
static const float kInf = std::numeric_limits<float>::infinity();

// One value per kind of level, copied to the eight channels. A test that needs the channels to
// differ changes single entries afterwards, as the surround test does with peak[2].
struct Levels {
	float magnitude[8], peak[8], input[8];
	Levels(float m, float p, float i)
	{
		for (int c = 0; c < 8; c++) {
			magnitude[c] = m;
			peak[c] = p;
			input[c] = i;
		}
	}
};

static void Feed(VolumeMeter &meter, float magnitude, float peak, float input)
{
	Levels l(magnitude, peak, input);
	meter.setLevels(l.magnitude, l.peak, l.input);
}

// The channel count set here is not visible on the source at once: callers wait until the source
// or its volmeter reports it, since that takes delivered audio.
static ZIZSource Tone(const char *name, int channels, double amp = 0.5)
{
	ZIZData settings = ZIZData::Adopt(ziz_data_create());
	ziz_data_set_int(settings, "channels", channels);
	ziz_data_set_double(settings, "amp", amp);
	return ZIZSource::Adopt(ziz_source_create(kToneTestSourceId, name, settings, nullptr));
}

/* A meter whose channel count comes from a tone source while its levels
 * come only from the test. */
struct FedMeter {
	ziz_volmeter_t *volmeter = ziz_volmeter_create(ZIZ_FADER_LOG);
	std::unique_ptr<VolumeMeter> meter;
	explicit FedMeter(ziz_source_t *source, bool vertical = false)
	{
		// Attached before the meter is built on the volmeter. The source supplies the channel
		// count, while the shown levels come from Feed.
		ziz_volmeter_attach_source(volmeter, source);
		meter.reset(new VolumeMeter(nullptr, volmeter, vertical));
	}
	~FedMeter()
	{
		// The meter holds the raw volmeter pointer, so it goes first. Left to the unique_ptr
		// member, it would outlive the volmeter, because members are destroyed after this body.
		meter.reset();
		ziz_volmeter_destroy(volmeter);
	}
};

static QImage Grab(QWidget *w)
{
	return w->grab().toImage();
}

/* The meter fed these peaks and drawn at once. A meter whose levels are
 * half a second old draws itself idle, so a draw that a loaded machine
 * delayed that long is made again. The magnitude is the scale's floor,
 * where its mark is not drawn: any other rises from there with the time
 * between draws and crosses the bars' start. */
static QImage FedGrab(VolumeMeter &meter, float peak, float input)
{
	QImage image;
	for (int attempt = 0; attempt < 10; attempt++) {
		// Taken before the feed, so the measured time covers feeding and drawing and never makes
		// the levels look younger than they are.
		const uint64_t fed = os_gettime_ns();
		Feed(meter, float(meter.getMinimumLevel()), peak, input);
		image = Grab(&meter);
		// 400 ms keeps a margin below the half second at which the meter goes idle. A grab done
		// after 120 ms is kept, one done after 450 ms is repeated; after ten slow attempts the
		// last image is returned as it is.
		if (os_gettime_ns() - fed < 400000000ULL)
			break;
	}
	return image;
}

// The tests share one main window and one current scene. Sources are added to that scene so that
// they run and deliver audio, and a test removes its own at its end.
class TestMixer : public QObject {
	Q_OBJECT

	ZIZScene scene;

private slots:
	void initTestCase()
	{
		mw::ChooseCourse();
		QVERIFY(mw::OpenMainWindow());
		scene = MakeCurrentScene("mixer scene");
	}

	void cleanupTestCase()
	{
		// The scene is released while the main window still exists; closing the window comes last.
		DropScene(scene);
		QVERIFY(mw::CloseMainWindow());
	}

	/* ---- ballistics --------------------------------------------------------------- */

	void peakAttackAndDecay_data()
	{
		QTest::addColumn<float>("shown");
		QTest::addColumn<float>("current");
		QTest::addColumn<double>("seconds");
		QTest::addColumn<float>("expected");
		// Zero seconds pass, so only the attack can bring the peak to 3 dB; nothing has decayed.
		QTest::newRow("above 0 attacks at once") << -20.0f << 3.0f << 0.0 << 3.0f;
		// The expected value follows from a decay of 11.76 dB per second: -10 - 11.76 = -21.76.
		QTest::newRow("decay of one second") << -10.0f << -kInf << 1.0 << -21.76f;
		/* A lower peak takes a shown peak above 0 dB back to 0 at once. */
		QTest::newRow("decay starts from 0 dB") << 3.0f << -kInf << 0.1 << -1.176f;
		// One second of decay alone would give -5 - 11.76 = -16.76, so the current peak of -10
		// stops the fall.
		QTest::newRow("never below the current peak") << -5.0f << -10.0f << 1.0 << -10.0f;
	}

	void peakAttackAndDecay()
	{
		QFETCH(float, shown);
		QFETCH(float, current);
		QFETCH(double, seconds);
		QFETCH(float, expected);
		ziz_volmeter_t *vm = ziz_volmeter_create(ZIZ_FADER_LOG);
		{
			// The inner block ends the meter's life before the volmeter it points to is destroyed.
			// The other tests with a bare volmeter do the same.
			VolumeMeter meter(nullptr, vm);
			// The first feed only sets up the shown peak, which a fresh meter takes over at once.
			// The second feed brings the level it then has to react to.
			Feed(meter, -30.0f, shown, -30.0f);
			QCOMPARE(meter.GetShown(0).peak, shown);
			Feed(meter, -30.0f, current, -30.0f);
			// The elapsed time is passed in rather than measured, so the decay does not depend on
			// the speed of the machine.
			meter.StepBallistics(os_gettime_ns(), seconds);
			QVERIFY2(qAbs(meter.GetShown(0).peak - expected) < 0.01f,
				 qPrintable(QString::number(meter.GetShown(0).peak)));
		}
		ziz_volmeter_destroy(vm);
	}

	void holds()
	{
		ziz_volmeter_t *vm = ziz_volmeter_create(ZIZ_FADER_LOG);
		{
			VolumeMeter meter(nullptr, vm);
			// Read before the feeds, so the holds start at or slightly after t0. The steps below
			// stay 0.1 s away from the limits to absorb that delay.
			const uint64_t t0 = os_gettime_ns();
			Feed(meter, -30.0f, -10.0f, -10.0f);
			Feed(meter, -30.0f, -30.0f, -30.0f);
			QCOMPARE(meter.GetShown(0).peakHold, -10.0f);
			QCOMPARE(meter.GetShown(0).inputPeakHold, -10.0f);

			// The time stamps drive the holds, while 0.0 elapsed seconds keeps decay out of it.
			// The input hold lasts one second: still -10 at 0.9 s, and down to the current -30 at
			// 1.1 s.
			meter.StepBallistics(t0 + 900000000ULL, 0.0);
			QCOMPARE(meter.GetShown(0).inputPeakHold, -10.0f);
			meter.StepBallistics(t0 + 1100000000ULL, 0.0);
			QCOMPARE(meter.GetShown(0).inputPeakHold, -30.0f);
			QCOMPARE(meter.GetShown(0).peakHold, -10.0f);
			// The peak hold lasts twenty seconds, so it is tested on both sides of that, at 19.9 s
			// and 20.1 s.
			meter.StepBallistics(t0 + 19900000000ULL, 0.0);
			QCOMPARE(meter.GetShown(0).peakHold, -10.0f);
			meter.StepBallistics(t0 + 20100000000ULL, 0.0);
			QCOMPARE(meter.GetShown(0).peakHold, -30.0f);

			/* An equal peak renews the hold. */
			const uint64_t t1 = os_gettime_ns();
			Feed(meter, -30.0f, -10.0f, -30.0f);
			// The current peak is still -10 here, equal to the hold, so this step restarts the
			// twenty seconds at t1 + 15 s. The hold then ends at t1 + 35 s: 34 s still shows -10,
			// 35.1 s shows -30. Without the renewal it would have ended at about t1 + 20 s.
			meter.StepBallistics(t1 + 15000000000ULL, 0.0);
			Feed(meter, -30.0f, -30.0f, -30.0f);
			meter.StepBallistics(t1 + 34000000000ULL, 0.0);
			QCOMPARE(meter.GetShown(0).peakHold, -10.0f);
			meter.StepBallistics(t1 + 35100000000ULL, 0.0);
			QCOMPARE(meter.GetShown(0).peakHold, -30.0f);
		}
		ziz_volmeter_destroy(vm);
	}

	void magnitudeIntegrates()
	{
		ziz_volmeter_t *vm = ziz_volmeter_create(ZIZ_FADER_LOG);
		{
			VolumeMeter meter(nullptr, vm);
			QCOMPARE(meter.GetShown(0).magnitude, VolumeMeter::LevelFloor);
			Feed(meter, -20.0f, -20.0f, -20.0f);
			/* Never left at the floor once a level is finite. */
			QCOMPARE(meter.GetShown(0).magnitude, -60.0f);
			meter.StepBallistics(os_gettime_ns(), 0.034);
			// The shown magnitude covers 99 % of the distance to the current one in 0.3 s. From
			// -60 to -20 is 40 dB, so 0.034 s adds 0.034 / 0.3 * 40 * 0.99 = 4.488 dB and gives
			// about -55.51.
			const float expected = -60.0f + float(0.034 / 0.3 * 40.0 * 0.99);
			QVERIFY(qAbs(meter.GetShown(0).magnitude - expected) < 0.001f);
			// The same step as a share of the distance: 4.488 / 40 = 0.1122.
			QVERIFY(qAbs((meter.GetShown(0).magnitude + 60.0f) / 40.0f - 0.1122f) < 0.001f);

			Feed(meter, 10.0f, -20.0f, -20.0f);
			// Ten seconds would carry the magnitude past 0 dB towards the fed 10 dB; the result is
			// limited to 0.
			meter.StepBallistics(os_gettime_ns(), 10.0);
			QCOMPARE(meter.GetShown(0).magnitude, 0.0f);

			// A magnitude that is not a number passes through to the shown value. The next finite
			// level then replaces it directly, without integration, which is why -25 is there
			// before a step is made.
			Feed(meter, std::nanf(""), -20.0f, -20.0f);
			meter.StepBallistics(os_gettime_ns(), 0.034);
			QVERIFY(std::isnan(meter.GetShown(0).magnitude));
			Feed(meter, -25.0f, -20.0f, -20.0f);
			QCOMPARE(meter.GetShown(0).magnitude, -25.0f);
		}
		ziz_volmeter_destroy(vm);
	}

	void peakMeterTypeMovesTheBands()
	{
		ziz_volmeter_t *vm = ziz_volmeter_create(ZIZ_FADER_LOG);
		{
			VolumeMeter meter(nullptr, vm);
			meter.setPeakMeterType(TRUE_PEAK_METER);
			// Both meter types keep a warning band 11 dB wide, from -13 to -2 or from -20 to -9;
			// only its position changes.
			QCOMPARE(meter.getWarningLevel(), -13.0);
			QCOMPARE(meter.getErrorLevel(), -2.0);
			meter.setPeakMeterType(SAMPLE_PEAK_METER);
			QCOMPARE(meter.getWarningLevel(), -20.0);
			QCOMPARE(meter.getErrorLevel(), -9.0);
		}
		ziz_volmeter_destroy(vm);
	}

	void oneSharedTimer()
	{
		ziz_volmeter_t *vm = ziz_volmeter_create(ZIZ_FADER_LOG);
		{
			auto first = std::make_unique<VolumeMeter>(nullptr, vm);
			// The static member is a weak pointer and the meters own the timer. This local copy is
			// a further owner, so it must be reset before the expiry check below can succeed.
			std::shared_ptr<VolumeMeterTimer> timer = VolumeMeter::updateTimer.lock();
			QVERIFY(timer);
			QCOMPARE(timer->interval(), 34);
			QVERIFY(timer->isActive());
			auto second = std::make_unique<VolumeMeter>(nullptr, vm);
			QCOMPARE(VolumeMeter::updateTimer.lock(), timer);
			// The exact count, and the expiry after both meters have gone, also require that no
			// other meter is alive in the process at this point.
			QCOMPARE(timer->meters.count(), 2);
			timer.reset();
			first.reset();
			second.reset();
			QVERIFY(VolumeMeter::updateTimer.expired());
			// A meter created after the timer has gone must start a new one rather than rely on
			// the expired pointer.
			VolumeMeter third(nullptr, vm);
			QVERIFY(!VolumeMeter::updateTimer.expired());
		}
		ziz_volmeter_destroy(vm);
	}

	/* ---- drawing ------------------------------------------------------------------ */

	void channelCountSizesAndClears()
	{
		ZIZSource stereo = Tone("meter stereo", 2);
		ziz_scene_add(scene, stereo);
		FedMeter fed(stereo);
		QTRY_VERIFY(ziz_volmeter_get_nr_channels(fed.volmeter) == 2);
		// Called directly, so the size is up to date without waiting for the meter to notice the
		// new count. The minimum height is 4 pixels per channel plus 8: 16 for stereo, 12 for
		// mono.
		fed.meter->handleChannelCofigurationChange();
		QCOMPARE(fed.meter->minimumSize(), QSize(130, 16));
		// Gives the meter a peak of -20, so that the return to LevelFloor after the change to mono
		// is a real clearing and not just the initial state.
		Feed(*fed.meter, -20.0f, -20.0f, -20.0f);

		ZIZSource mono = Tone("meter mono", 1);
		ziz_scene_add(scene, mono);
		ziz_volmeter_attach_source(fed.volmeter, mono);
		QTRY_VERIFY(ziz_volmeter_get_nr_channels(fed.volmeter) == 1);
		fed.meter->handleChannelCofigurationChange();
		QCOMPARE(fed.meter->ShownChannels(), 1);
		QCOMPARE(fed.meter->minimumSize(), QSize(130, 12));
		QCOMPARE(fed.meter->GetShown(0).peak, VolumeMeter::LevelFloor);

		FedMeter vertical(mono, true);
		// The comma expression repeats the channel update on every try until the mono count has
		// arrived. A vertical meter has its 130 pixels in height instead of width.
		QTRY_COMPARE((vertical.meter->handleChannelCofigurationChange(), vertical.meter->minimumSize()),
			     QSize(18, 130));
		ziz_source_remove(stereo);
		ziz_source_remove(mono);
	}

	void idleAndClipDrawing()
	{
		ZIZSource source = Tone("meter drawn", 2);
		ziz_scene_add(scene, source);
		FedMeter fed(source);
		VolumeMeter *meter = fed.meter.get();
		// At this width the bars start at x 5 and spread 60 dB over 195 pixels, while x 1 lies in
		// the input square to their left. The pixel positions below depend on this size.
		meter->resize(200, 20);
		QTRY_VERIFY_WITH_TIMEOUT(ziz_volmeter_get_nr_channels(fed.volmeter) == 2, 30000);

		/* Without levels for half a second: unlit bars, no input squares. */
		QImage idle = Grab(meter);
		QCOMPARE(QColor(idle.pixel(8, 1)), meter->getBackgroundNominalColor());
		// x 195 stands for -60 + 190 * 60 / 195, about -1.5 dB, which is in the error band.
		QCOMPARE(QColor(idle.pixel(195, 1)), meter->getBackgroundErrorColor());
		QVERIFY(QColor(idle.pixel(1, 1)) != meter->getBackgroundNominalColor());

		// -30 dB ends at 5 + 97.5, so the bar is lit at x 8 and dark at x 190.
		QImage lit = FedGrab(*meter, -30.0f, -30.0f);
		QCOMPARE(QColor(lit.pixel(8, 1)), meter->getForegroundNominalColor());
		QCOMPARE(QColor(lit.pixel(1, 1)), meter->getForegroundNominalColor());

		QImage clipped = FedGrab(*meter, 1.0f, 1.0f);
		QVERIFY(meter->IsClipping());
		// While clipping, the whole bar takes the error colour, including the parts that otherwise
		// belong to the nominal and warning bands. The two y values lie one channel height of 4
		// pixels apart and so check both bars.
		for (int x : {8, 60, 120, 190})
			for (int y : {1, 5})
				QCOMPARE(QColor(clipped.pixel(x, y)), meter->getForegroundErrorColor());
		QCOMPARE(QColor(clipped.pixel(1, 1)), meter->getClipColor());

		/* The flash lasts a second, then the bars read their level again. */
		Feed(*meter, float(meter->getMinimumLevel()), -30.0f, -30.0f);
		QTRY_VERIFY_WITH_TIMEOUT(!meter->IsClipping(), 10000);
		QCOMPARE(QColor(FedGrab(*meter, -30.0f, -30.0f).pixel(190, 1)), meter->getBackgroundErrorColor());
		ziz_source_remove(source);
	}

	/* A mono source on a 5.1 output is drawn from the third channel. */
	void monoOnSurroundDrawsChannelTwo()
	{
		ziz_audio_info stereo;
		QVERIFY(ziz_get_audio_info(&stereo));
		// Only the speaker layout changes; the sample rate is kept, and the saved settings are put
		// back at the end of the test.
		ziz_audio_info surround = {stereo.samples_per_sec, SPEAKERS_5POINT1};
		QVERIFY(ziz_reset_audio(&surround));
		{
			ZIZSource mono = Tone("surround mono", 1);
			ziz_scene_add(scene, mono);
			FedMeter fed(mono);
			fed.meter->resize(200, 20);
			QTRY_VERIFY((fed.meter->handleChannelCofigurationChange(), fed.meter->ShownChannels() == 1));

			Levels levels(-60.0f, -60.0f, -60.0f);
			// Index 2 alone is loud and the others stay at the floor, so a lit bar can only come
			// from the third channel.
			levels.peak[2] = -10.0f;
			fed.meter->setLevels(levels.magnitude, levels.peak, levels.input);
			const QImage image = Grab(fed.meter.get());
			/* -10 dB lies at 5 + 195 * 5 / 6; -60 dB would leave the bar unlit. */
			QCOMPARE(QColor(image.pixel(150, 1)), fed.meter->getForegroundWarningColor());
			// x 150 stands for about -15.4 dB, below the fed -10 and inside the warning band, so
			// it is lit. x 175 stands for about -7.7 dB, above the fed level and in the error
			// band, so it stays dark.
			QCOMPARE(QColor(image.pixel(175, 1)), fed.meter->getBackgroundErrorColor());
			ziz_source_remove(mono);
		}
		QVERIFY(ziz_reset_audio(&stereo));
	}

	/* ---- strip ----------------------------------------------------------------------- */

	/* A strip packed at its preferred size, as in the volume pop-up, made
	 * before its source has delivered audio: the meter still gets room,
	 * and grows to its bars once the channels are known. */
	void packedStripShowsItsMeter()
	{
		ZIZSource source = Tone("packed strip", 2);
		ziz_scene_add(scene, source);
		QWidget box;
		QVBoxLayout *column = new QVBoxLayout(&box);
		VolControl *strip = new VolControl(source, true, false);
		column->addWidget(strip);
		column->addStretch();
		box.resize(240, 320);
		box.show();
		QVERIFY(QTest::qWaitForWindowExposed(&box));
		// The meter must have a height even if its channel count is still unknown; the checks
		// after it wait for the two channels and their 4 * 2 + 8 = 16 pixels.
		QVERIFY(strip->Meter()->height() > 0);
		QTRY_COMPARE(strip->Meter()->ShownChannels(), 2);
		QTRY_VERIFY(strip->Meter()->height() >= 4 * 2 + 8);
		/* The bar is drawn, lit by the tone or not. The magnitude mark
		 * rises from the bar's start when the first levels come, so either
		 * pixel may be it, but not both: it is three pixels wide. */
		const QImage shot = Grab(strip->Meter());
		const QColor mark = strip->Meter()->getMagnitudeColor();
		int marked = 0;
		for (int x : {8, 12}) {
			const QColor bar = QColor(shot.pixel(x, 1));
			QVERIFY2(bar == strip->Meter()->getBackgroundNominalColor() ||
					 bar == strip->Meter()->getForegroundNominalColor() || bar == mark,
				 qPrintable(QString("%1 at x %2").arg(bar.name()).arg(x)));
			marked += bar == mark;
		}
		QVERIFY(marked < 2);
		/* The configuration button shows the theme's picture, not a blank. */
		QVERIFY(strip->ConfigButton()->isVisible());
		QVERIFY(!strip->ConfigButton()->icon().isNull());
		// Deleting the strip also takes it out of its parent, so the box does not delete it again
		// when it leaves the scope.
		delete strip;
		ziz_source_remove(source);
	}

	void stripFollowsAndDrivesTheFader()
	{
		ZIZSource source = Tone("strip tone", 2);
		ziz_scene_add(scene, source);
		VolControl strip(source, false, false);
		QVERIFY(!strip.ConfigButton());
		// A second fader on the same source shows what really reached the source, independently of
		// the strip's own state.
		ziz_fader_t *probe = ziz_fader_create(ZIZ_FADER_LOG);
		ziz_fader_attach_source(probe, source);

		// The slider has 4096 steps for the full deflection, so 2048 is exactly 0.5.
		strip.Slider()->setValue(2048);
		QCOMPARE(ziz_fader_get_deflection(probe), 0.5f);
		QCOMPARE(strip.DbLabel()->text(), QString::number(double(ziz_fader_get_db(probe)), 'f', 1) + " dB");
		const QString unmutedName = strip.Slider()->accessibleName();
		QVERIFY(unmutedName.contains("strip tone"));

		/* Set elsewhere: the slider follows without writing back. */
		ziz_source_set_volume(source, 0.123f);
		QTRY_COMPARE(strip.Slider()->value(), int(ziz_fader_get_deflection(probe) * 4096.0));
		// The slider holds only whole steps, so writing its position back would move the volume
		// off 0.123. The exact comparison shows that this did not happen.
		QCOMPARE(ziz_source_get_volume(source), 0.123f);

		ziz_source_set_muted(source, true);
		QTRY_VERIFY(strip.MuteBox()->isChecked());
		QCOMPARE(strip.Slider()->accessibleName(),
			 LocaleQText("VolControl.SliderUnmuted").arg("strip tone", strip.DbLabel()->text()));
		// The opposite direction: a click on the box must reach the source, after the source's own
		// change has reached the box.
		strip.MuteBox()->click();
		QVERIFY(!ziz_source_muted(source));

		strip.Slider()->setValue(0);
		QCOMPARE(strip.DbLabel()->text(), QString("-inf dB"));

		VolControl vertical(source, true, true);
		QVERIFY(vertical.ConfigButton());
		vertical.show();
		QVERIFY(QTest::qWaitForWindowExposed(&vertical));
		QVERIFY(vertical.width() <= 110);

		ziz_fader_destroy(probe);
		ziz_source_remove(source);
	}

	/* ---- advanced audio row ----------------------------------------------------------- */

	void audioRow()
	{
		ZIZSource stereo = Tone("row stereo", 2);
		ZIZSource mono = Tone("row mono", 1);
		ziz_scene_add(scene, stereo);
		ziz_scene_add(scene, mono);
		// The rows are built only after both layouts are known, because the balance controls are
		// created for stereo and left out for mono.
		QTRY_COMPARE(ziz_source_get_speaker_layout(stereo), SPEAKERS_STEREO);
		QTRY_COMPARE(ziz_source_get_speaker_layout(mono), SPEAKERS_MONO);

		ziz_source_set_volume(stereo, 0.0f);
		ziz_source_set_sync_offset(stereo, -1999999);
		QWidget grid;
		QGridLayout *layout = new QGridLayout(&grid);
		ZIZAdvAudioCtrl row(layout, stereo);
		ZIZAdvAudioCtrl monoRow(layout, mono);
		row.ShowAudioControl(layout);
		monoRow.ShowAudioControl(layout);
		/* Each row goes below what the grid has (row 0 is the dialog's heading). */
		QCOMPARE(layout->rowCount(), 3);
		QCOMPARE(layout->itemAtPosition(2, 0)->widget()->property("text").toString(), QString("row mono"));

		QCOMPARE(row.VolumeBox()->text(), QString("-inf dB"));
		row.VolumeBox()->setValue(26.0);
		QCOMPARE(row.VolumeBox()->value(), 26.0);
		QVERIFY(qAbs(ziz_mul_to_db(ziz_source_get_volume(stereo)) - 26.0f) < 0.01f);
		// The bottom of the box means silence: the volume becomes exactly 0, not the tiny factor
		// that -96.1 dB would give.
		row.VolumeBox()->setValue(-96.1);
		QCOMPARE(ziz_source_get_volume(stereo), 0.0f);

		// Values near the middle snap to it: 45 becomes 50, while 40 is far enough away to stay.
		row.Balance()->setValue(45);
		QCOMPARE(ziz_source_get_balance_value(stereo), 0.5f);
		QCOMPARE(row.Balance()->value(), 50);
		row.Balance()->setValue(40);
		QCOMPARE(ziz_source_get_balance_value(stereo), 0.4f);
		QTest::mouseDClick(row.Balance(), Qt::LeftButton);
		QCOMPARE(ziz_source_get_balance_value(stereo), 0.5f);

		QCOMPARE(row.BalanceCell()->findChildren<QLabel *>().count(), 2);
		QCOMPARE(monoRow.BalanceCell()->findChildren<QWidget *>().count(), 0);

		// The offset is stored in nanoseconds and shown in milliseconds, cut towards zero:
		// -1999999 ns is shown as -1, not -2.
		QCOMPARE(row.SyncBox()->value(), -1);
		row.SyncBox()->setValue(250);
		QCOMPARE(ziz_source_get_sync_offset(stereo), 250000000LL);

		ziz_source_set_audio_mixers(stereo, 0x3F);
		QTRY_VERIFY(row.TrackBox(3)->isChecked());
		row.TrackBox(3)->click();
		// Track numbers start at 1, so track 3 is bit 2: 0x3F without 0x04 is 0x3B.
		QCOMPARE(ziz_source_get_audio_mixers(stereo), 0x3Bu);

		/* Changes made elsewhere show without being written back. */
		ziz_source_set_flags(stereo, ziz_source_get_flags(stereo) | 2u);
		QTRY_VERIFY(row.MonoBox()->isChecked());
		ziz_source_set_volume(stereo, 0.5f);
		QTRY_VERIFY(qAbs(row.VolumeBox()->value() - double(ziz_mul_to_db(0.5f))) < 0.06);
		// Half volume is about -6.02 dB. An exact 0.5 shows that the box did not write its
		// displayed value back over it.
		QCOMPARE(ziz_source_get_volume(stereo), 0.5f);

		// Emptied first, so the message found below must come from this change of the monitoring
		// type.
		mw::Log().Clear();
		row.MonitoringBox()->setCurrentIndex(1);
		QCOMPARE(int(ziz_source_get_monitoring_type(stereo)), 1);
		QVERIFY(mw::Log().Contains("User changed audio monitoring for source 'row stereo' to: monitor only"));

		config_set_string(Main()->Config(), "Audio", "ChannelSetup", "Mono");
		ZIZAdvAudioCtrl monoSetup(layout, stereo);
		// The channel setup is read when a row is built: the new row has its balance disabled,
		// while the existing one keeps its enabled slider.
		QVERIFY(!monoSetup.Balance()->isEnabled());
		QVERIFY(row.Balance()->isEnabled());
		config_set_string(Main()->Config(), "Audio", "ChannelSetup", "Stereo");

		ziz_source_remove(stereo);
		ziz_source_remove(mono);
	}
};

EDITING_TEST_MAIN(TestMixer)

#include "test-mixer.moc"
