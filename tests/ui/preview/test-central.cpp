/* The whole road of a source, as the live room takes it: made, configured
 * in its properties dialog, placed by OK, listed in the source tree, seen
 * on the X server in the preview exactly where its item maps to, and heard
 * on a mixer strip's meter while a tone plays into the PulseAudio sink
 * whose monitor desktop audio captures; a cancelled source leaves nothing. */

#include "editing-support/editing-harness.hpp"

#include "../widgets/modal-driver.hpp"

#include "properties-view.hpp"
#include "volume-control.hpp"
#include "window-basic-properties.hpp"

#include <ziz-fixtures/process.hpp>
#include <ziz-fixtures/util.hpp>

#include <QColorDialog>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QPushButton>
#include <QSpinBox>

#include <cmath>
#include <cstdio>
#include <fstream>

using namespace editing;

static ZIZBasicProperties *Dialog()
{
	// Null when no properties window is open, or when the open one is of another class.
	return qobject_cast<ZIZBasicProperties *>(Main()->propertiesWindow.data());
}

static void Press(QDialogButtonBox::StandardButton which)
{
	// Needs the dialog open. The click runs its handlers before returning, but the window may go
	// later, so callers then wait for propertiesWindow to become null.
	Dialog()->findChild<QDialogButtonBox *>("buttonBox")->button(which)->click();
}

/* A 16-bit stereo WAV of a 1 kHz sine at `amplitude` of full scale. */
static void WriteTone(const std::string &path, double amplitude, double seconds)
{
	// Three seconds give 144000 frames and, at 4 bytes a frame, 576000 data bytes.
	const uint32_t rate = 48000, channels = 2, frames = uint32_t(rate * seconds);
	const uint32_t dataBytes = frames * channels * 2;
	std::ofstream out(path, std::ios::binary);
	// Both helpers write the number as it lies in memory, which matches WAV's little-endian fields
	// on a little-endian machine.
	auto u32 = [&out](uint32_t v) { out.write(reinterpret_cast<const char *>(&v), 4); };
	auto u16 = [&out](uint16_t v) { out.write(reinterpret_cast<const char *>(&v), 2); };
	out.write("RIFF", 4);
	// The RIFF size counts what follows this field: 4 bytes of "WAVE", 24 of the format chunk and
	// 8 of the data chunk's header make 36, then the samples.
	u32(36 + dataBytes);
	out.write("WAVEfmt ", 8);
	u32(16);
	// Format tag 1 is uncompressed PCM, which needs the 16-byte format chunk announced above.
	u16(1);
	u16(uint16_t(channels));
	u32(rate);
	// Bytes per second, 48000 * 2 * 2 = 192000; the block size that follows is one frame, 4 bytes.
	u32(rate * channels * 2);
	u16(uint16_t(channels * 2));
	u16(16);
	out.write("data", 4);
	u32(dataBytes);
	for (uint32_t i = 0; i < frames; i++) {
		// One cycle takes 48 samples. The amplitude must stay within 1.0 for the value to fit 16
		// bits.
		const int16_t v = int16_t(std::lround(amplitude * 32767.0 * std::sin(2.0 * M_PI * 1000.0 * i / rate)));
		for (uint32_t c = 0; c < channels; c++)
			out.write(reinterpret_cast<const char *>(&v), 2);
	}
}

// The match is exact, so a blended pixel does not count as lit. All three colours are accepted
// because the bar changes colour along its length.
static bool Foreground(const VolumeMeter *meter, QColor c)
{
	return c == meter->getForegroundNominalColor() || c == meter->getForegroundWarningColor() ||
	       c == meter->getForegroundErrorColor();
}

/* The right end of the lit part of channel 0's bar, or -1. */
static int LitEnd(VolumeMeter *meter)
{
	// The grabbed image is in device pixels, hence the ratio: the scan reads row int(ratio), and
	// the result is turned back into widget units.
	const QImage image = meter->grab().toImage();
	const qreal ratio = image.devicePixelRatio();
	int end = -1;
	for (int x = 0; x < image.width(); x++)
		if (Foreground(meter, QColor(image.pixel(x, int(ratio)))))
			end = x;
	// At a ratio of 2, a last lit device pixel of 399 gives 400 / 2 - 1 = 199, the last lit widget
	// unit; at a ratio of 1 the value is unchanged.
	return end < 0 ? -1 : int(std::lround((end + 1) / ratio)) - 1;
}

// The slots run in the order they are declared and share one scene. The colour test expects its
// row to be the only one in the tree, so a slot that leaves an item behind must come after it; the
// later tests allow for rows already there.
class TestCentral : public QObject {
	Q_OBJECT

	ZIZScene scene;
	ziz::fixtures::TempDir temp{"central"};

private slots:
	void initTestCase()
	{
		mw::ChooseCourse();
		ZIZBasic *w = mw::OpenMainWindow();
		QVERIFY(w);
		w->resize(1200, 800);
		/* Clear of the live room's tool windows, which sit at the origin. */
		w->move(700, 100);
		w->raise();
		QVERIFY(QTest::qWaitForWindowExposed(w));
		QTRY_COMPARE(w->saveDeferCount, int64_t(0));
		scene = MakeCurrentScene("central scene");
		QTRY_VERIFY(Preview()->GetDisplay());
		// The colour test multiplies by this scale, and at 0 its expected rectangle would shrink
		// to a point.
		QTRY_VERIFY(w->previewScale.load() > 0.0f);
	}

	void cleanupTestCase()
	{
		DropScene(scene);
		QVERIFY(mw::CloseMainWindow());
		QCOMPARE(WhenShownTimeouts(), 0);
	}

	void colourSourceIsConfiguredPlacedListedAndSeen()
	{
		ZIZSource source = ZIZSource::Adopt(ziz_source_create("color_source", "central colour", nullptr, nullptr));
		Main()->CreatePropertiesWindow(source, false);
		QVERIFY(Dialog());

		// The children come in creation order, the width's box before the height's; the count is
		// checked before either is indexed.
		QList<QSpinBox *> sizes = Dialog()->View()->findChildren<QSpinBox *>();
		QCOMPARE(sizes.count(), 2);
		sizes[0]->setValue(640);
		sizes[1]->setValue(360);
		// Set up before the click below, so that the handler is already waiting when the colour
		// dialog opens.
		WhenShown<QColorDialog>([](QColorDialog *dialog) {
			dialog->setCurrentColor(QColor(200, 40, 90));
			dialog->accept();
		});
		for (QPushButton *b : Dialog()->View()->findChildren<QPushButton *>())
			if (b->text() == LocaleQText("Basic.PropertiesWindow.SelectColor"))
				b->click();
		Press(QDialogButtonBox::Ok);
		QTRY_VERIFY(!Main()->propertiesWindow);

		QCOMPARE(RowNames(), QStringList({"central colour"}));
		ziz_sceneitem_t *item = ziz_scene_find_source(scene, "central colour");
		QVERIFY(item);
		// Deselected so that no selection outline or handle is drawn over the edges sampled below.
		ziz_sceneitem_select(item, false);

		/* Canvas units to the preview's device pixels. */
		const float scale = Main()->previewScale;
		const int x0 = Main()->previewRect.x, y0 = Main()->previewRect.y;
		// At a scale of 0.5, for example, the item covers 320 x 180 pixels from the canvas's top
		// left corner.
		const int x1 = x0 + int(640 * scale), y1 = y0 + int(360 * scale);
		const QSize px = Preview()->GetPixelSize();
		// Leaves room for the samples taken 2 pixels beyond the right and bottom edges.
		QVERIFY(x1 + 4 < px.width() && y1 + 4 < px.height());
		const QColor colour(200, 40, 90), backdrop(0, 0, 0);
		// Nine points inside must have the source's colour, and three beyond each of the right and
		// bottom edges must be black. Together they pin the size as well as the place; staying a
		// pixel or two off the edges allows for rounding.
		auto frameOk = [&]() {
			const QImage image = ServerImage(Preview()->winId(), px.width(), px.height());
			// A failed capture counts as not ready, so the wait goes on.
			if (image.isNull())
				return false;
			for (int y : {y0 + 1, (y0 + y1) / 2, y1 - 2})
				for (int x : {x0 + 1, (x0 + x1) / 2, x1 - 2})
					if (!Near(image.pixel(x, y), colour))
						return false;
			for (int y : {y0 + 2, (y0 + y1) / 2, y1 - 3})
				if (!Near(image.pixel(x1 + 2, y), backdrop))
					return false;
			for (int x : {x0 + 2, (x0 + x1) / 2, x1 - 3})
				if (!Near(image.pixel(x, y1 + 2), backdrop))
					return false;
			return true;
		};
		if (!QTest::qWaitFor(frameOk, 10000)) {
			// A fresh capture for the message, which may differ from the last one polled.
			const QImage image = ServerImage(Preview()->winId(), px.width(), px.height());
			// With CENTRAL_DUMP set to a file path, the capture is saved there and the visible
			// windows are listed, which shows whether one covers the preview.
			if (getenv("CENTRAL_DUMP")) {
				image.save(getenv("CENTRAL_DUMP"));
				for (QWidget *top : QApplication::topLevelWidgets())
					if (top->isVisible())
						qDebug() << top << top->geometry();
				qDebug() << Preview()->mapToGlobal(QPoint(0, 0));
			}
			QFAIL(qPrintable(QString("rect %1,%2-%3,%4 of %5x%6, image %7x%8, centre %9")
						 .arg(x0).arg(y0).arg(x1).arg(y1).arg(px.width()).arg(px.height())
						 .arg(image.width()).arg(image.height())
						 .arg(image.isNull() ? QString("none")
								     : QColor(image.pixel((x0 + x1) / 2, (y0 + y1) / 2)).name())));
		}
	}

	void desktopAudioLightsItsMeter()
	{
		ZIZSource desktop = ZIZSource::Adopt(
			ziz_source_create("coreaudio_output_capture", "central desktop", nullptr, nullptr));
		QVERIFY(desktop);
		Main()->CreatePropertiesWindow(desktop, false);
		Press(QDialogButtonBox::Ok);
		QTRY_VERIFY(!Main()->propertiesWindow);
		QTRY_VERIFY(RowNames().contains("central desktop"));

		// Declared after `desktop`, so the strip is destroyed before that reference to its source
		// is let go.
		VolControl strip(desktop, true, false);
		strip.resize(400, 80);
		strip.show();
		QVERIFY(QTest::qWaitForWindowExposed(&strip));
		VolumeMeter *meter = strip.Meter();
		const int width = meter->width() - 5;
		// The bar starts 5 units in and spans 60 dB, so -6 dB lies a tenth of its width short of
		// the right end. A meter 305 wide gives 5 + 300 - 30 = 275.
		const int expected = 5 + width - int(std::lround(6.0 * width / 60.0));

		const std::string wav = temp.path() + "/tone.wav";
		// -6 dB is an amplitude of about 0.501, a peak sample near 16422.
		WriteTone(wav, std::pow(10.0, -6.0 / 20.0), 3.0);
		ziz::fixtures::ChildProcess player;
		ziz::fixtures::ProcessSetup play;
		play.argv = {"paplay", wav};
		play.logPath = temp.path() + "/paplay.log";
		QVERIFY(player.start(play));

		QTRY_VERIFY_WITH_TIMEOUT(qAbs(LitEnd(meter) - expected) <= 3, 5000);
		// Measured again, so the level has to hold beyond the first match. On a bar 300 wide, 3
		// units are 0.6 dB.
		QVERIFY2(qAbs(LitEnd(meter) - expected) <= 3,
			 qPrintable(QString("lit to %1, -6 dB at %2").arg(LitEnd(meter)).arg(expected)));

		// The tone must have ended by itself before the sink is suspended and the wait for a dark
		// meter begins.
		QVERIFY(player.waitExit(ziz::fixtures::Millis(10000)));
		/* A suspended sink's monitor delivers nothing: half a second later
		 * the meter shows unlit bars only. */
		QCOMPARE(ziz::fixtures::runCommand({"pactl", "suspend-sink", "@DEFAULT_SINK@", "1"},
						   ziz::fixtures::Millis(10000))
				 .exitCode,
			 0);
		QElapsedTimer quiet;
		quiet.start();
		QTRY_VERIFY_WITH_TIMEOUT(LitEnd(meter) < 0, 3000);
		// The bar must not go dark at once. The clock starts after pactl has returned, so the
		// bound is a little under the half second.
		QVERIFY(quiet.elapsed() >= 400);
		ziz::fixtures::runCommand({"pactl", "suspend-sink", "@DEFAULT_SINK@", "0"}, ziz::fixtures::Millis(10000));
	}

	void cancelledSourceLeavesNothing()
	{
		ZIZSource source = ZIZSource::Adopt(ziz_source_create("color_source", "central cancelled", nullptr, nullptr));
		// Counted beforehand and compared afterwards, because the earlier tests leave their rows
		// in the tree.
		const int rows = Tree()->GetStm()->rowCount();
		Main()->CreatePropertiesWindow(source, false);
		Press(QDialogButtonBox::Cancel);
		QTRY_VERIFY(!Main()->propertiesWindow);
		QCOMPARE(Tree()->GetStm()->rowCount(), rows);
		QVERIFY(!ziz_scene_find_source(scene, "central cancelled"));
		// `source` still holds a reference, so the object can be asked whether it was removed,
		// while the lookup by name below must no longer find it.
		QVERIFY(ziz_source_removed(source));
		ZIZSource byName = ZIZSource::Adopt(ziz_get_source_by_name("central cancelled"));
		QVERIFY(!byName);
	}
};

EDITING_TEST_MAIN(TestCentral, 3840, 2160, true)

#include "test-central.moc"
