/* The Audio, Video, Advanced and General pages of the settings dialog on a
 * real main window with a private PulseAudio and two screens of different
 * sizes: what they show from the stored keys, what they keep consistent,
 * and what they save. */

#include "settings-test-support.hpp"
#include "window-host.hpp"

#include "audio-encoders.hpp"
#include "ui_ZIZBasic.h"
#include "ui_ZIZBasicSettings.h"
#include "volume-control.hpp"
#include "window-basic-settings.hpp"

#include <util/config-file.h>

#include <QDir>
#include <QGuiApplication>
#include <QStandardItemModel>

#include <map>
#include <unistd.h>

using settings_test::BoxAnswerer;
using settings_test::Items;
using namespace ziz::fixtures;

namespace {

/* A data folder of the test's own beside a working "bin" folder, which is
 * the current folder while the object lives: "locale.ini" with `localeIni`
 * (none for an empty text, a folder of that name for "/") and empty theme
 * files. */
class OwnDataFolder {
public:
	// Lays out run/data/rur-evuvid and run/bin under one temporary root and enters run/bin, so a
	// path relative to the working folder reaches this data folder. The working folder belongs to
	// the whole process: objects must nest, so that the last one built is the first to go back.
	OwnDataFolder(const std::string &localeIni, const QStringList &themes)
	{
		const std::string data = root.mkdir("run/data/rur-evuvid");
		root.mkdir("run/data/rur-evuvid/themes");
		// The two broken cases differ: an empty text leaves no locale.ini at all, while "/" makes
		// a folder by that name, which exists but can't be read as a file.
		if (localeIni == "/")
			root.mkdir("run/data/rur-evuvid/locale.ini");
		else if (!localeIni.empty())
			writeFile(data + "/locale.ini", localeIni);
		for (const QString &theme : themes)
			writeFile(data + "/themes/" + theme.toStdString(), "");
		char cwd[4096];
		// When getcwd fails, previous stays empty and the destructor makes no attempt to go back.
		if (getcwd(cwd, sizeof(cwd)))
			previous = cwd;
		// A constructor can't fail the test itself, so the outcome is kept for ok(), which the
		// tests check before they open a dialog.
		entered = chdir(root.mkdir("run/bin").c_str()) == 0;
	}
	// The body runs before the members are destroyed, so the process has left the temporary tree
	// by the time root goes.
	~OwnDataFolder()
	{
		if (!previous.empty() && chdir(previous.c_str()) != 0)
			perror("chdir");
	}
	bool ok() const { return entered; }

private:
	TempDir root{"settings-data"};
	std::string previous;
	bool entered = false;
};

/* Theme files in the user's folder while the object lives. */
class UserThemes {
public:
	// Must be built before the dialog that should list these themes, since the files have to exist
	// when the list is filled.
	explicit UserThemes(const QStringList &themes)
	{
		char path[512];
		if (GetConfigPath(path, sizeof(path), "rur-evuvid/themes") > 0)
			folder = QString::fromUtf8(path);
		QDir().mkpath(folder);
		for (const QString &theme : themes)
			writeFile((folder + "/" + theme).toStdString(), "");
	}
	// Removes the whole themes folder, not just the files written here, so nothing else placed
	// there outlives the object.
	~UserThemes() { QDir(folder).removeRecursively(); }

private:
	QString folder;
};

/* Sink name to description, as the sound server lists them. */
std::map<QString, QString> SinkDescriptions()
{
	std::map<QString, QString> out;
	CommandResult r = runCommand({"pactl", "list", "sinks"});
	QString name;
	// A sink's "Name:" line comes before its "Description:" line, so name carries the current sink
	// from one line to the next.
	for (const QString &line : QString::fromStdString(r.output).split('\n')) {
		// pactl indents the properties, hence the trim. "\tName: sink_a" becomes "Name: sink_a",
		// and mid(6) cuts the six-character label to leave "sink_a".
		const QString t = line.trimmed();
		if (t.startsWith("Name: "))
			name = t.mid(6);
		else if (t.startsWith("Description: ") && !name.isEmpty())
			out[name] = t.mid(13);
	}
	return out;
}

/* The sink that the playback stream named `stream` plays into ("" when
 * there is no such stream). */
QString SinkOfStream(const QString &stream)
{
	// A playback stream names its sink by index only, so the short sink list is read first to turn
	// that index into a name such as "sink_a".
	std::map<QString, QString> sinkNames;
	CommandResult sinks = runCommand({"pactl", "list", "short", "sinks"});
	for (const QString &line : QString::fromStdString(sinks.output).split('\n')) {
		const QStringList f = line.split('\t');
		// The text after the last newline splits into a single empty field; the size check skips
		// it.
		if (f.size() > 1)
			sinkNames[f[0]] = f[1];
	}
	CommandResult inputs = runCommand({"pactl", "list", "sink-inputs"});
	// Holds the sink of the block being read. pactl prints "Sink:" ahead of the stream's
	// properties, so by the time the media.name line matches, this is the sink of that same
	// stream.
	QString sink;
	for (const QString &line : QString::fromStdString(inputs.output).split('\n')) {
		const QString t = line.trimmed();
		if (t.startsWith("Sink: "))
			sink = sinkNames[t.mid(6)];
		else if (t == "media.name = \"" + stream + "\"")
			return sink;
	}
	return {};
}

} // namespace

// The test functions share one main window and its profile, so a key that one test changes is
// still changed in the next. init() resets only the channel layout and the two video sizes; a test
// that touches other keys has to put them back itself if later tests depend on them.
class TestSettingsPages : public QObject {
	Q_OBJECT

	ZIZBasic *w = nullptr;
	config_t *Config() { return w->Config(); }
	// Writes numbers as text too: the config keeps values as strings, and config_get_uint parses
	// them when they are read.
	void Set(const char *section, const char *key, const char *value) { config_set_string(Config(), section, key, value); }

private slots:
	void initTestCase()
	{
		// Comes before the window, because the AAC bitrate map is filled once per process; an
		// encoder registered after that would be missing from it. The stereo cap test needs a
		// bitrate above 320 in the map.
		settings_test::RegisterHighBitrateAac();
		QVERIFY(host::WriteProfile(host::BaseProfile()));
		w = host::OpenMainWindow();
		QVERIFY(w);
	}

	// Qt Test runs this before each test function and again before each data row. It changes the
	// stored keys only; the engine's canvas keeps its size until ResetVideo is called.
	void init()
	{
		Set("Audio", "ChannelSetup", "Stereo");
		Set("Video", "BaseCX", "1920");
		Set("Video", "BaseCY", "1080");
		Set("Video", "OutputCX", "1280");
		Set("Video", "OutputCY", "720");
	}

	/* ---- audio ---- */

	void sampleRateAndLayoutAtLoad()
	{
		// A rate the list does not offer: the box shows 44.1khz instead, and the key keeps 22050
		// until a save of the edited page replaces it.
		config_set_uint(Config(), "Audio", "SampleRate", 22050);
		Set("Audio", "ChannelSetup", "5.1");
		BoxAnswerer boxes;
		{
			ZIZBasicSettings dlg(w);
			QCOMPARE(dlg.ui->sampleRate->currentText(), QString("44.1khz"));
			QCOMPARE(dlg.ui->channelSetup->currentIndex(), 5);
			// Loading a surround layout asks nothing; the question belongs to a switch away from
			// stereo made in the open dialog.
			QVERIFY(boxes.seen.empty());
			QVERIFY(!dlg.ui->audioMsg_2->text().isEmpty());
			for (QComboBox *box : {dlg.ui->simpleOutputABitrate, dlg.ui->advOutTrack1Bitrate,
					       dlg.ui->advOutTrack2Bitrate, dlg.ui->advOutTrack3Bitrate,
					       dlg.ui->advOutTrack4Bitrate, dlg.ui->advOutTrack5Bitrate,
					       dlg.ui->advOutTrack6Bitrate})
				QCOMPARE(box->count(), int(GetAACEncoderBitrateMap().size()));
			QCOMPARE(dlg.lastChannelSetupIdx, 5);
			// Going to the other item and back ends on the same rate but counts as an edit, so the
			// save writes 44100 over the stored 22050.
			dlg.ui->sampleRate->setCurrentIndex(1);
			dlg.ui->sampleRate->setCurrentIndex(0);
			QCOMPARE(dlg.ui->audioMsg->text(), LocaleQText("Basic.Settings.ProgramRestart"));
			dlg.SaveSettings();
		}
		QCOMPARE(config_get_uint(Config(), "Audio", "SampleRate"), uint64_t(44100));
		Set("Audio", "ChannelSetup", "Mono");
		{
			ZIZBasicSettings dlg(w);
			QCOMPARE(dlg.ui->channelSetup->currentIndex(), 0);
			QVERIFY(dlg.ui->audioMsg_2->text().isEmpty());
		}
	}

	// Choosing surround from stereo opens a question at once, but a refusal is undone later from
	// the event loop. The test checks both halves and that the undoing does not ask again.
	void surroundIsAskedAndRefusedThroughAQueuedCall()
	{
		BoxAnswerer boxes;
		ZIZBasicSettings dlg(w);
		QCOMPARE(dlg.ui->channelSetup->currentIndex(), 1);
		// The answer has to be queued first: the box opens inside setCurrentIndex, and the very
		// next line already expects it to have been seen.
		boxes.Queue(QMessageBox::No);
		dlg.ui->channelSetup->setCurrentIndex(5);
		QCOMPARE(int(boxes.seen.size()), 1);
		// The step back to stereo is a queued call, so the index is still to change here;
		// QTRY_COMPARE runs the event loop until it does.
		QTRY_COMPARE(dlg.ui->channelSetup->currentIndex(), 1);
		// Gives a second question, if the step back caused one, time to appear before the count is
		// checked again.
		QTest::qWait(20);
		QCOMPARE(int(boxes.seen.size()), 1);
		// The page still counts as edited after the refusal, although the index is back where it
		// started.
		QVERIFY(dlg.audioChanged);
		QVERIFY(!dlg.ui->audioMsg->text().isEmpty());
		QVERIFY(dlg.ui->audioMsg_2->text().isEmpty());
		/* Stereo's capped lists are back. */
		QComboBox *simple = dlg.ui->simpleOutputABitrate;
		QCOMPARE(simple->itemText(simple->count() - 1).toInt(), FindClosestAvailableAACBitrate(320));
		/* Between multichannel layouts, and back to stereo: no question. */
		boxes.Queue(QMessageBox::Yes);
		// Only the first of these three moves, stereo to 5.1, asks. With the refused question from
		// before that makes two boxes in all.
		dlg.ui->channelSetup->setCurrentIndex(5);
		dlg.ui->channelSetup->setCurrentIndex(6);
		dlg.ui->channelSetup->setCurrentIndex(1);
		QCOMPARE(int(boxes.seen.size()), 2);
	}

	void stereoCapsTheBitratesAndStoresTheMovedOnes()
	{
		// Starts from a multichannel layout so that the lists open whole; the cap at 320 is then
		// seen to arrive with the switch to stereo.
		Set("Audio", "ChannelSetup", "7.1");
		BoxAnswerer boxes;
		ZIZBasicSettings dlg(w);
		QCOMPARE(dlg.ui->channelSetup->currentIndex(), 6);
		QComboBox *const seven[] = {dlg.ui->simpleOutputABitrate, dlg.ui->advOutTrack1Bitrate,
					    dlg.ui->advOutTrack2Bitrate,  dlg.ui->advOutTrack3Bitrate,
					    dlg.ui->advOutTrack4Bitrate,  dlg.ui->advOutTrack5Bitrate,
					    dlg.ui->advOutTrack6Bitrate};
		for (QComboBox *box : seven) {
			QCOMPARE(box->count(), int(GetAACEncoderBitrateMap().size()));
			// Filling the lists while loading must not mark the boxes as changed, or a later save
			// could write bitrates nobody chose.
			QVERIFY(!box->property("changed").toBool());
		}
		// The map is ordered by bitrate, so its last key is the largest. It has to exceed 320,
		// otherwise the stereo cap would have nothing to remove.
		const int highest = GetAACEncoderBitrateMap().rbegin()->first;
		QVERIFY(highest > 320);
		/* Track 1 holds a bitrate stereo does not allow; track 2 is untouched. */
		dlg.ui->advOutTrack1Bitrate->setCurrentText(QString::number(highest));
		// Marker values, written after the dialog has loaded. Track 1's marker must be replaced by
		// the switch to stereo, while track 2's must survive, which shows that only the track
		// whose bitrate had to move is stored.
		config_set_uint(Config(), "AdvOut", "Track1Bitrate", 1);
		config_set_uint(Config(), "AdvOut", "Track2Bitrate", 2);
		dlg.ui->channelSetup->setCurrentIndex(1);
		QVERIFY(boxes.seen.empty());
		for (QComboBox *box : seven)
			QVERIFY2(box->itemText(box->count() - 1).toInt() <= 320, qPrintable(box->objectName()));
		// A bitrate that stereo drops falls back to the one closest to 160, not to the highest
		// that is still allowed.
		const int closest = FindClosestAvailableAACBitrate(160);
		QCOMPARE(dlg.ui->advOutTrack1Bitrate->currentText(), QString::number(closest));
		/* Stored at once, before any save of the dialog. */
		QCOMPARE(config_get_uint(Config(), "AdvOut", "Track1Bitrate"), uint64_t(closest));
		QCOMPARE(config_get_uint(Config(), "AdvOut", "Track2Bitrate"), uint64_t(2));
		// Replaces the markers, since init() does not reset the track bitrates.
		config_set_uint(Config(), "AdvOut", "Track1Bitrate", 160);
		config_set_uint(Config(), "AdvOut", "Track2Bitrate", 160);
	}

	void meterDecayKeepsAnUnknownValueUntilTouched_data()
	{
		QTest::addColumn<int>("index");
		QTest::addColumn<double>("stored");
		QTest::newRow("fast") << 0 << 23.53;
		QTest::newRow("medium") << 1 << 11.76;
		QTest::newRow("slow") << 2 << 8.57;
	}

	// A decay rate of 10.0 matches none of the three choices. The box shows its first item, yet a
	// save of the audio page keeps 10.0 until the box itself is changed.
	void meterDecayKeepsAnUnknownValueUntilTouched()
	{
		QFETCH(int, index);
		QFETCH(double, stored);
		/* Desktop audio on the first channel: a strip in the mixer. */
		w->ResetAudioDevice(CurrentApp()->OutputAudioSource(), "default", LocaleText("Basic.DesktopDevice1"), 1);
		// The mixer strip may appear only once events have run, so this polls. Without a strip the
		// loop at the end would check nothing.
		QTRY_VERIFY(!w->volumeControls.empty());
		config_set_double(Config(), "Audio", "MeterDecayRate", 10.0);
		{
			ZIZBasicSettings dlg(w);
			QCOMPARE(dlg.ui->meterDecayRate->currentIndex(), 0);
			// Emits the change signal of a neighbouring box by hand. The audio page then counts as
			// edited and is saved, while the decay box stays untouched.
			QMetaObject::invokeMethod(dlg.ui->peakMeterType, "currentIndexChanged", Q_ARG(int, 0));
			// Cleared right before the save, so that a true value afterwards can come only from
			// what follows.
			w->projectChanged = false;
			dlg.SaveSettings();
			/* The audio save asks for the collection's save. */
			QVERIFY(w->projectChanged);
		}
		QCOMPARE(config_get_double(Config(), "Audio", "MeterDecayRate"), 10.0);
		{
			ZIZBasicSettings dlg(w);
			// Moves away first, so that a change is signalled even for index 0, which is already
			// current: 1, then 0. For indexes 1 and 2 the first call does nothing and the second
			// one makes the change.
			dlg.ui->meterDecayRate->setCurrentIndex(index == 0 ? 1 : 0);
			dlg.ui->meterDecayRate->setCurrentIndex(index);
			dlg.SaveSettings();
		}
		QCOMPARE(config_get_double(Config(), "Audio", "MeterDecayRate"), stored);
		/* The mixer's meters fall at the new rate at once. */
		for (VolControl *vol : w->volumeControls)
			QCOMPARE(vol->Meter()->getPeakDecayRate(), stored);
	}

	void deviceListsAndAnUnpluggedDevice()
	{
		ZIZBasicSettings dlg(w);
		QComboBox *desktop = dlg.ui->desktopAudioDevice2;
		QCOMPARE(desktop->itemData(0).toString(), QString("disabled"));
		QCOMPARE(desktop->itemText(0), LocaleQText("Basic.Settings.Audio.Disabled"));
		QCOMPARE(desktop->itemData(1).toString(), QString("default"));
		const std::map<QString, QString> sinks = SinkDescriptions();
		for (const char *sink : {"sink_a", "sink_b"}) {
			const int idx = desktop->findData(QString(sink));
			// Items 0 and 1 are "disabled" and "default", so a real sink has to come after them.
			QVERIFY2(idx > 1, sink);
			QCOMPARE(desktop->itemText(idx), sinks.at(sink));
		}
		/* A channel without a source shows the disabled item. */
		QCOMPARE(desktop->currentIndex(), 0);

		// Builds a source on a sink the sound server does not have and puts it on output channel
		// 2, the one desktopAudioDevice2 stands for.
		ZIZData settings = ZIZDataTake(ziz_data_create());
		ziz_data_set_string(settings, "device_id", "gone_sink");
		ZIZSource gone = ZIZSourceTake(ziz_source_create(CurrentApp()->OutputAudioSource(), "gone", settings, nullptr));
		ziz_set_output_source(2, gone);
		{
			ZIZBasicSettings d2(w);
			// The missing device is inserted at the top and made current, which pushes "disabled"
			// down from item 0.
			QCOMPARE(d2.ui->desktopAudioDevice2->currentIndex(), 0);
			QCOMPARE(d2.ui->desktopAudioDevice2->itemText(0), LocaleQText("Basic.Settings.Audio.UnknownAudioDevice"));
			QCOMPARE(d2.ui->desktopAudioDevice2->itemData(0).toString(), QString("gone_sink"));
			// Marks the audio page as edited through another box. The save must then leave channel
			// 2 alone, although its device can't be found.
			QMetaObject::invokeMethod(d2.ui->meterDecayRate, "currentIndexChanged", Q_ARG(int, 0));
			d2.SaveSettings();
		}
		ZIZSource kept = ZIZSourceTake(ziz_get_output_source(2));
		QVERIFY(kept);
		ZIZData keptSettings = ZIZDataTake(ziz_source_get_settings(kept));
		QCOMPARE(QString(ziz_data_get_string(keptSettings, "device_id")), QString("gone_sink"));
		{
			ZIZBasicSettings d3(w);
			// Looks the item up by its data, because the inserted unknown device has shifted the
			// positions. Saving "disabled" takes the source off the channel.
			d3.ui->desktopAudioDevice2->setCurrentIndex(d3.ui->desktopAudioDevice2->findData(QString("disabled")));
			d3.SaveSettings();
		}
		ZIZSource removed = ZIZSourceTake(ziz_get_output_source(2));
		QVERIFY(!removed);
	}

	/* ---- video ---- */

	void resolutionTexts_data()
	{
		QTest::addColumn<QString>("text");
		QTest::addColumn<bool>("valid");
		QTest::newRow("spaces, capital X") << " 1280 X 720 " << true;
		QTest::newRow("trailing letter") << "1280x720p" << false;
		QTest::newRow("no height") << "1280x" << false;
		QTest::newRow("beyond 64 bits") << "99999999999999999999x1080" << false;
		QTest::newRow("beyond 32 bits") << "4294967296x1080" << false;
		QTest::newRow("32-bit maximum") << "4294967295x1" << true;
		// The parser checks only the form and the 32-bit range, so a zero size passes here; the
		// video page is what refuses it, as refusedSizesAreNotTaken shows.
		QTest::newRow("zero") << "0x0" << true;
		QTest::newRow("word separator") << "1280 xx 720" << false;
	}

	void resolutionTexts()
	{
		QFETCH(QString, text);
		QFETCH(bool, valid);
		uint32_t cx = 7, cy = 7;
		QCOMPARE(ConvertResText(text.toUtf8().constData(), cx, cy), valid);
	}

	void downscaleLists()
	{
		ZIZBasicSettings dlg(w);
		// Widths are cut to a multiple of 4 and heights to a multiple of 2. 1920x1080 divided by
		// 1.75 is about 1097x617 and gives 1096x616; divided by 2.75 it is about 698x392 and gives
		// 696x392.
		const QStringList expected = {"1920x1080", "1536x864", "1440x810", "1280x720", "1152x648", "1096x616",
					      "960x540",   "852x480",  "768x432",  "696x392",  "640x360"};
		QCOMPARE(Items(dlg.ui->outputResolution), expected);
		QCOMPARE(dlg.ui->outputResolution->currentText(), QString("1280x720"));
		// Filling the page from the profile must not count as an edit.
		QVERIFY(!dlg.videoChanged && !dlg.outputsChanged);

		dlg.ui->baseResolution->setEditText("1600x1200");
		// As with 1280x720 before, this is the canvas divided by 1.5: 1600 / 1.5 is about 1066,
		// cut to 1064 as a multiple of 4, and 1200 / 1.5 is 800.
		QCOMPARE(dlg.ui->outputResolution->currentText(), QString("1064x800"));
		QVERIFY(dlg.videoChanged);
		// Sizes that follow from the canvas are marked as changed along with it, though nobody
		// touched their boxes.
		QVERIFY(dlg.ui->outputResolution->property("changed").toBool());
		QVERIFY(dlg.ui->advOutRescale->property("changed").toBool());

		// A half-typed size shows the message but leaves the output size as it was, so typing
		// through invalid texts does not lose the choice.
		dlg.ui->baseResolution->setEditText("1600x");
		QCOMPARE(dlg.ui->videoMsg->text(), LocaleQText("Basic.Settings.Video.InvalidResolution"));
		QCOMPARE(dlg.ui->outputResolution->currentText(), QString("1064x800"));
		dlg.ui->baseResolution->setEditText("1600x1200");
		QVERIFY(dlg.ui->videoMsg->text().isEmpty());
	}

	/* Sizes the engine refuses, typed as a person types them (the combo's
	 * completion shows valid sizes on the way): the page says so, and
	 * after OK the profile, its file and the canvas keep what they had.
	 * Odd canvases and even outputs are taken. */
	void refusedSizesAreNotTaken_data()
	{
		QTest::addColumn<bool>("base"); /* typed as the canvas, else as the output */
		QTest::addColumn<QString>("text");
		QTest::addColumn<bool>("taken");
		QTest::newRow("odd output width") << false << "1279x720" << false;
		QTest::newRow("odd output height") << false << "1280x719" << false;
		QTest::newRow("zero output side") << false << "0x720" << false;
		// The width is even on purpose, so the row can fail only for the limit. The canvas row can
		// use 16385, because an odd canvas is accepted.
		QTest::newRow("output over the limit") << false << "16386x720" << false;
		// 1278 is even but no multiple of 4: a typed output size is held to a looser rule than the
		// sizes offered in the list.
		QTest::newRow("even output") << false << "1278x720" << true;
		QTest::newRow("canvas over the limit") << true << "16385x1080" << false;
		QTest::newRow("zero canvas side") << true << "1920x0" << false;
		QTest::newRow("odd canvas") << true << "1365x767" << true;
	}

	// Types one size with real key events, presses OK, then compares four places: the page's
	// message, the profile in memory, the profile's file and the engine's canvas. They must agree
	// on the new size, or on the old one if it was refused.
	void refusedSizesAreNotTaken()
	{
		QFETCH(bool, base);
		QFETCH(QString, text);
		QFETCH(bool, taken);
		const char *keys[2] = {base ? "BaseCX" : "OutputCX", base ? "BaseCY" : "OutputCY"};
		const QString before = base ? "1920x1080" : "1280x720";
		// Brings the engine to the sizes init() has just stored, so the canvas check at the end
		// starts from a known state.
		QCOMPARE(w->ResetVideo(), 0);
		{
			ZIZBasicSettings dlg(w);
			// Shows the page that holds the size boxes, since real keys and clicks need a visible
			// widget.
			dlg.ui->listWidget->setCurrentRow(4);
			QComboBox *box = base ? dlg.ui->baseResolution : dlg.ui->outputResolution;
			QVERIFY(settings_test::FocusForKeys(&dlg, box->lineEdit()));
			// Selects the old text, so that typing replaces it instead of adding to it.
			QVERIFY(settings_test::Xdotool({"key", "ctrl+a"}));
			QVERIFY(settings_test::Xdotool({"type", text}));
			// The keys travel through the X server and arrive as events, so the text is polled
			// for.
			QTRY_COMPARE(box->currentText(), text);
			QCOMPARE(dlg.ui->videoMsg->text(),
				 taken ? QString() : LocaleQText("Basic.Settings.Video.InvalidResolution"));

			QVERIFY(settings_test::RealClick(dlg.ui->buttonBox->button(QDialogButtonBox::Ok)));
			QTRY_VERIFY(!dlg.isVisible());
		}
		const QString stored = QString("%1x%2")
					       .arg(config_get_uint(Config(), "Video", keys[0]))
					       .arg(config_get_uint(Config(), "Video", keys[1]));
		QCOMPARE(stored, taken ? text : before);
		// Reads the file itself, because the values checked above could be right in memory without
		// having been written.
		const std::string file = readFile(host::ProfileFile("basic.ini"));
		const QStringList sides = stored.split('x');
		for (int i = 0; i < 2; i++) {
			// The line break is part of the search, so the whole value must match: "OutputCX=1278"
			// can't be satisfied by a longer number that starts the same way.
			const std::string line = std::string(keys[i]) + "=" + sides[i].toStdString() + "\n";
			QVERIFY2(file.find(line) != std::string::npos, file.c_str());
		}
		ziz_video_info vi;
		QVERIFY(ziz_get_video_info(&vi));
		const QString canvas = base ? QString("%1x%2").arg(vi.base_width).arg(vi.base_height)
					    : QString("%1x%2").arg(vi.output_width).arg(vi.output_height);
		QCOMPARE(canvas, stored);
		// The accepted rows leave another size behind. init() restores the keys and ResetVideo
		// applies them to the engine for the tests that follow.
		init();
		QCOMPARE(w->ResetVideo(), 0);
	}

	void rescaleListsFollowTheOldOutput()
	{
		// With the output as large as the canvas, the output list and the rescale lists divide the
		// same 1920x1080, so what is left to differ is the rounding.
		Set("Video", "OutputCX", "1920");
		Set("Video", "OutputCY", "1080");
		ZIZBasicSettings dlg(w);
		QStringList rescale = Items(dlg.ui->outputResolution);
		QCOMPARE(rescale.size(), 11);
		// The one entry that differs: 1920 / 2.75 is about 698, which is even and stays in the
		// rescale lists, while the output list cuts it to 696. The other widths are multiples of 4
		// already.
		rescale[9] = "698x392";
		QCOMPARE(Items(dlg.ui->advOutRescale), rescale);
		QCOMPARE(Items(dlg.ui->advOutFFRescale), rescale);
	}

	void oddBaseAndScreens()
	{
		Set("Video", "BaseCX", "1366");
		Set("Video", "BaseCY", "768");
		ZIZBasicSettings dlg(w);
		// The canvas itself can't be offered unchanged as an output: 1366 is no multiple of 4 and
		// becomes 1364.
		QCOMPARE(dlg.ui->outputResolution->itemText(0), QString("1364x768"));
		const QStringList bases = Items(dlg.ui->baseResolution);
		QCOMPARE(bases.count("1920x1080"), 1);
		QVERIFY(bases.contains("1280x720"));
	}

	void baseListHasEachScreenOnce()
	{
		// The second screen comes from the X server arguments in this program's main; without it
		// the list below would be shorter.
		QCOMPARE(QGuiApplication::screens().size(), 2);
		ZIZBasicSettings dlg(w);
		// The stored canvas equals the first screen's size, yet 1920x1080 is listed once.
		QCOMPARE(Items(dlg.ui->baseResolution), (QStringList{"1920x1080", "1366x768", "1280x720"}));
	}

	void activeVideoLocksTheVideoControls()
	{
		/* Anyone taking raw frames makes the canvas busy. */
		auto frames = [](void *, struct video_data *) {};
		QVERIFY(ziz_add_raw_video(frames, nullptr));
		QVERIFY(ziz_video_active());
		{
			ZIZBasicSettings dlg(w);
			dlg.show();
			QVERIFY(!dlg.ui->videoPage->isEnabled());
			QVERIFY(!dlg.ui->baseResolution->isEnabled());
			QCOMPARE(dlg.ui->videoMsg->text(), LocaleQText("Basic.Settings.Video.CurrentlyActive"));
			QVERIFY(!dlg.ui->advancedVideoContainer->isEnabled());
		}
		// Takes the same function and parameter as the call that added it, since that pair
		// identifies the callback. The canvas may stay busy a little longer, hence the polling
		// below.
		ziz_remove_raw_video(frames, nullptr);
		QTRY_VERIFY(!ziz_video_active());
		ZIZBasicSettings dlg(w);
		QVERIFY(dlg.ui->videoPage->isEnabled());
		QVERIFY(dlg.ui->videoMsg->text().isEmpty());
		QVERIFY(dlg.ui->advancedVideoContainer->isEnabled());
	}

	void frameRateAndFilter()
	{
		// Three stored values that fit no item exactly: an unknown rate falls back to 29.97, an
		// unknown type to the first one, and the filter's name is matched without regard to case.
		Set("Video", "FPSCommon", "23");
		config_set_uint(Config(), "Video", "FPSType", 5);
		Set("Video", "ScaleType", "LANCZOS");
		{
			ZIZBasicSettings dlg(w);
			QCOMPARE(dlg.ui->fpsCommon->currentText(), QString("29.97"));
			QCOMPARE(dlg.ui->fpsType->currentIndex(), 0);
			QCOMPARE(dlg.ui->fpsTypes->currentIndex(), 0);
			QCOMPARE(dlg.ui->downscaleFilter->currentData().toString(), QString("lanczos"));
			/* Only the type changed: only its key is written. */
			config_remove_value(Config(), "Video", "FPSCommon");
			dlg.ui->fpsType->setCurrentIndex(1);
			// Counts the log line before the save, so that the check is for exactly one reset,
			// however many earlier tests caused.
			const int resets = host::Log::Get().Count("video settings reset:");
			dlg.SaveSettings();
			QCOMPARE(host::Log::Get().Count("video settings reset:"), resets + 1);
		}
		QCOMPARE(config_get_uint(Config(), "Video", "FPSType"), uint64_t(1));
		// The rate was removed while the dialog was open and its box was not touched, so the save
		// must not bring it back.
		QVERIFY(!config_has_user_value(Config(), "Video", "FPSCommon"));
		// The filter box was left alone, so the stored spelling survives instead of the list's
		// "lanczos".
		QCOMPARE(QString(config_get_string(Config(), "Video", "ScaleType")), QString("LANCZOS"));
		config_set_uint(Config(), "Video", "FPSType", 1);
	}

	/* ---- advanced ---- */

	void storedValuesTheListsLack()
	{
		Set("Audio", "MonitoringDeviceId", "unplugged_id");
		Set("Audio", "MonitoringDeviceName", "Unplugged Speakers");
		Set("Output", "BindIP", "192.168.1.5");
		Set("Video", "ColorFormat", "I420");
		{
			ZIZBasicSettings dlg(w);
			// A failed check returns from the lambda only: it is recorded as a failure, but the
			// test goes on with its next line.
			auto checkInserted = [](QComboBox *box, const QString &text, const QString &data) {
				QCOMPARE(box->currentIndex(), 0);
				QCOMPARE(box->itemText(0), text);
				QCOMPARE(box->itemData(0).toString(), data);
				auto *model = qobject_cast<QStandardItemModel *>(box->model());
				// The inserted item is disabled: it shows what is stored, but can't be picked
				// again once the user has left it.
				QVERIFY(model && !(model->item(0)->flags() & Qt::ItemIsEnabled));
			};
			checkInserted(dlg.ui->monitoringDevice, "Unplugged Speakers", "unplugged_id");
			checkInserted(dlg.ui->bindToIP, "192.168.1.5", "192.168.1.5");
			QCOMPARE(dlg.ui->colorFormat->currentText(), QString("I420"));
			QCOMPARE(dlg.ui->advancedMsg2->text(), LocaleQText("Basic.Settings.Advanced.FormatWarning"));
			dlg.ui->colorFormat->setCurrentText("NV12");
			QVERIFY(dlg.ui->advancedMsg2->text().isEmpty());
			dlg.SaveSettings();
		}
		// The address the list lacks outlives a save of its own page.
		QCOMPARE(QString(config_get_string(Config(), "Output", "BindIP")), QString("192.168.1.5"));
		QCOMPARE(QString(config_get_string(Config(), "Video", "ColorFormat")), QString("NV12"));
		// init() does not reset these keys, so the test puts them back.
		Set("Output", "BindIP", "default");
		Set("Audio", "MonitoringDeviceId", "default");
	}

	void monitoringDeviceChangeSavesTheAdvancedPage()
	{
		config_set_bool(AppGlobalConfig(), "General", "DisableHotkeysInFocus", false);
		// With the key absent from the user's values, its return after the save proves that the
		// whole advanced page was written, not just the monitoring device.
		config_remove_value(AppGlobalConfig(), "General", "DisableHotkeysInFocus");
		/* A source heard on the monitoring device. */
		ZIZSource heard = ZIZSourceTake(ziz_source_create(CurrentApp()->OutputAudioSource(), "heard", nullptr, nullptr));
		ziz_source_set_monitoring_type(heard, ZIZ_MONITORING_TYPE_MONITOR_ONLY);
		QString before;
		// The monitoring stream opens some time after the source is created, so this polls for up
		// to ten seconds and keeps the sink it finally finds.
		QTRY_VERIFY_WITH_TIMEOUT(!(before = SinkOfStream("monitor")).isEmpty(), 10000);
		// Picks the sink that is not in use, so the stream really has to move for the last check
		// to pass.
		const QString target = before == "sink_a" ? "sink_b" : "sink_a";

		ZIZBasicSettings dlg(w);
		const int idx = dlg.ui->monitoringDevice->findData(target);
		QVERIFY2(idx > 0, qPrintable(target));
		const QString name = dlg.ui->monitoringDevice->itemText(idx);
		// The exact text that the change should log, with the chosen name and id. The counts taken
		// here let the test ask for one more of each line, not merely for its presence.
		const int logged = host::Log::Get().Count("Audio monitoring device:\n\tname: " + name.toStdString() +
							  "\n\tid: " + target.toStdString());
		const int resets = host::Log::Get().Count("video settings reset:");
		dlg.ui->monitoringDevice->setCurrentIndex(idx);
		QVERIFY(dlg.advancedChanged);
		dlg.SaveSettings();
		QCOMPARE(QString(config_get_string(Config(), "Audio", "MonitoringDeviceId")), target);
		QCOMPARE(QString(config_get_string(Config(), "Audio", "MonitoringDeviceName")), name);
		QCOMPARE(host::Log::Get().Count("Audio monitoring device:\n\tname: " + name.toStdString() +
						"\n\tid: " + target.toStdString()),
			 logged + 1);
		QCOMPARE(host::Log::Get().Count("video settings reset:"), resets + 1);
		QVERIFY(config_has_user_value(AppGlobalConfig(), "General", "DisableHotkeysInFocus"));
		QTRY_COMPARE_WITH_TIMEOUT(SinkOfStream("monitor"), target, 10000);

		// Puts the engine back as well as the profile, because the save has already moved
		// monitoring to the other sink.
		ziz_set_audio_monitoring_device("", "default");
		Set("Audio", "MonitoringDeviceId", "default");
	}

	void fileNameFormatRefusesColons()
	{
		// A colon that is already stored is shown as it is; the refusal applies to typing.
		Set("Output", "FilenameFormatting", "%hh:%mm");
		ZIZBasicSettings dlg(w);
		dlg.show();
		QCOMPARE(dlg.ui->filenameFormatting->text(), QString("%hh:%mm"));
		dlg.ui->filenameFormatting->setText("abc");
		// Puts the cursor between "a" and "b", so an accepted colon would give "a:bc" and be
		// noticed.
		dlg.ui->filenameFormatting->setCursorPosition(1);
		QTest::keyClicks(dlg.ui->filenameFormatting, ":");
		QCOMPARE(dlg.ui->filenameFormatting->text(), QString("abc"));
		Set("Output", "FilenameFormatting", "%CCYY-%MM-%DD %hh-%mm-%ss");
	}

	void verticalSyncBoxes()
	{
		config_set_bool(AppGlobalConfig(), "Video", "DisableOSXVSync", true);
		ZIZBasicSettings dlg(w);
		dlg.show();
		QVERIFY(dlg.ui->resetOSXVSync->isEnabled());
		// The box starts checked, so the click clears it, and the reset box is disabled along with
		// it.
		dlg.ui->disableOSXVSync->click();
		QVERIFY(!dlg.ui->resetOSXVSync->isEnabled());
		dlg.SaveSettings();
		QVERIFY(!config_get_bool(AppGlobalConfig(), "Video", "DisableOSXVSync"));
		config_set_bool(AppGlobalConfig(), "Video", "DisableOSXVSync", true);
	}

	/* ---- general ---- */

	void languageAndThemeLists()
	{
		ZIZBasicSettings dlg(w);
		const QStringList names = Items(dlg.ui->language);
		QVERIFY(names.size() >= 2);
		QStringList sorted = names;
		sorted.sort();
		QCOMPARE(names, sorted);
		QCOMPARE(dlg.ui->language->currentData().toString(), QString(CurrentApp()->GetLocale()));
		QVERIFY(Items(dlg.ui->theme).contains("System"));
		QCOMPARE(QString::fromStdString(dlg.savedTheme), QString(CurrentApp()->GetTheme()));
	}

	void languageListFromTheDataFolder_data()
	{
		QTest::addColumn<QString>("localeIni");
		QTest::addColumn<QStringList>("names");
		QTest::addColumn<QString>("warning");
		// The file lists Zhongwen first; the expected names are in alphabetical order, so the
		// dialog has to sort them.
		QTest::newRow("three locales") << "[zh-CN]\nName=Zhongwen\n\n[fr-FR]\nName=Francais\n\n[en-US]\nName=English\n"
					       << QStringList{"English", "Francais", "Zhongwen"} << "";
		QTest::newRow("missing") << "" << QStringList{} << "Error.Find.Locale";
		QTest::newRow("not a file") << "/" << QStringList{} << "Error.Open.Locale";
	}

	void languageListFromTheDataFolder()
	{
		QFETCH(QString, localeIni);
		QFETCH(QStringList, names);
		QFETCH(QString, warning);
		// Without a readable locale.ini there are no language names, so the dialog shows this code
		// itself as its single item.
		const QString current = CurrentApp()->GetLocale();
		const int warned = host::Log::Get().Count(warning.toStdString());
		OwnDataFolder data(localeIni.toStdString(), {});
		QVERIFY(data.ok());
		ZIZBasicSettings dlg(w);
		dlg.show();
		QVERIFY(QTest::qWaitForWindowExposed(&dlg));
		if (warning.isEmpty()) {
			QCOMPARE(Items(dlg.ui->language), names);
			QCOMPARE(dlg.ui->language->currentData().toString(), current);
			return;
		}
		/* The dialog opens all the same, with the current locale alone. */
		QCOMPARE(Items(dlg.ui->language), QStringList{current});
		QCOMPARE(dlg.ui->language->currentData().toString(), current);
		QCOMPARE(host::Log::Get().Count(warning.toStdString()), warned + 1);
	}

	void themeListFromBothFolders_data()
	{
		QTest::addColumn<QStringList>("user");
		QTest::addColumn<QStringList>("data");
		QTest::addColumn<QString>("current");
		QTest::addColumn<QStringList>("items");
		QTest::addColumn<int>("selected");
		// A Dark theme from the data folder is labelled with the translated word for "Default",
		// which tells it apart from a user's theme that is also called Dark.
		const QString dark = "Dark " + LocaleQText("Default");
		// Default.qss gets no item of its own; the data folder's Dark theme is the one marked as
		// default.
		QTest::newRow("data Default and Dark") << QStringList{} << QStringList{"Default.qss", "Dark.qss"} << "Dark"
						       << QStringList{dark} << 0;
		QTest::newRow("user Dark too") << QStringList{"Dark.qss"} << QStringList{"Default.qss", "Dark.qss"} << "Dark"
					       << QStringList{"Dark", dark} << 1;
		QTest::newRow("user shadows data") << QStringList{"Blue.qss"} << QStringList{"Blue.qss", "Dark.qss"} << "Blue"
						   << QStringList{"Blue", dark} << 0;
		// The theme's name ends at the first dot, so "a.b.qss" is listed as "a".
		QTest::newRow("several dots") << QStringList{} << QStringList{"a.b.qss"} << "a" << QStringList{"a"} << 0;
		// When the current theme has no file, the first item is shown, but savedTheme still holds
		// "Gone".
		QTest::newRow("current missing") << QStringList{} << QStringList{"Blue.qss", "Green.qss"} << "Gone"
						 << QStringList{"Blue", "Green"} << 0;
	}

	void themeListFromBothFolders()
	{
		QFETCH(QStringList, user);
		QFETCH(QStringList, data);
		QFETCH(QString, current);
		QFETCH(QStringList, items);
		QFETCH(int, selected);
		config_t *g = AppGlobalConfig();
		// Starts without the key, so that a value found after the save could only have been
		// written during this test.
		config_remove_value(g, "General", "CurrentTheme");
		{
			// Declared before the dialog, so the dialog is destroyed first and the files last as
			// long as it does.
			OwnDataFolder folder("[en-US]\nName=English\n", data);
			UserThemes themes(user);
			QVERIFY(folder.ok());
			CurrentApp()->SetTheme(current.toStdString());
			ZIZBasicSettings dlg(w);
			QCOMPARE(Items(dlg.ui->theme), items);
			QCOMPARE(dlg.ui->theme->currentIndex(), selected);
			QCOMPARE(QString::fromStdString(dlg.savedTheme), current);
			/* Saving the page without touching the list leaves the key alone. */
			dlg.ui->saveProjectors->click();
			dlg.SaveSettings();
			QVERIFY(!config_has_user_value(g, "General", "CurrentTheme"));
		}
		// Runs after the block, when the working folder is the usual one again and the test's own
		// theme files are gone.
		CurrentApp()->SetTheme("System");
	}

	void themeAppliesAtOnceAndCancelRestoresIt()
	{
		{
			OwnDataFolder folder("[en-US]\nName=English\n", {"Blue.qss", "Green.qss"});
			QVERIFY(folder.ok());
			QVERIFY(CurrentApp()->SetTheme("Blue"));
			ZIZBasicSettings dlg(w);
			dlg.show();
			const int green = dlg.ui->theme->findText("Green");
			dlg.ui->theme->setCurrentIndex(green);
			// Qt emits activated only when the user picks an item, not for setCurrentIndex, so the
			// signal is sent by hand to apply the theme.
			QMetaObject::invokeMethod(dlg.ui->theme, "activated", Q_ARG(int, green));
			QCOMPARE(QString(CurrentApp()->GetTheme()), QString("Green"));
			QVERIFY2(qApp->styleSheet().endsWith("/themes/Green.qss"), qPrintable(qApp->styleSheet()));
			QVERIFY(dlg.generalChanged);
			// Cancel has to undo a theme that is already applied, so both the application's theme
			// and its style sheet must go back to Blue.
			dlg.ui->buttonBox->button(QDialogButtonBox::Cancel)->click();
			QCOMPARE(QString(CurrentApp()->GetTheme()), QString("Blue"));
			QVERIFY2(qApp->styleSheet().endsWith("/themes/Blue.qss"), qPrintable(qApp->styleSheet()));
		}
		CurrentApp()->SetTheme("System");
	}

	void studioAndMultiviewSettings()
	{
		config_t *g = AppGlobalConfig();
		// A layout number that no item has. It must survive the save, because the box is never
		// touched.
		config_set_int(g, "BasicWindow", "MultiviewLayout", 7);
		config_set_bool(g, "BasicWindow", "StudioPortraitLayout", false);
		w->ResetUI();
		QCOMPARE(w->ui->previewLayout->direction(), QBoxLayout::LeftToRight);
		{
			ZIZBasicSettings dlg(w);
			/* A stored layout the list lacks leaves no item current. */
			QCOMPARE(dlg.ui->multiviewLayout->currentIndex(), -1);
			dlg.ui->studioPortraitLayout->click();
			dlg.ui->prevProgLabelToggle->click();
			dlg.ui->multiviewDrawNames->click();
			dlg.ui->multiviewDrawAreas->click();
			// The click flips whatever was stored, so the expected value is read from the box
			// instead of being assumed.
			const bool names = dlg.ui->multiviewDrawNames->isChecked();
			dlg.SaveSettings();
			QCOMPARE(config_get_bool(g, "BasicWindow", "MultiviewDrawNames"), names);
			QVERIFY(config_has_user_value(g, "BasicWindow", "MultiviewDrawAreas"));
			QVERIFY(config_has_user_value(g, "BasicWindow", "StudioModeLabels"));
			QCOMPARE(config_get_int(g, "BasicWindow", "MultiviewLayout"), int64_t(7));
		}
		/* The window's layout follows the new key at once. */
		QCOMPARE(w->ui->previewLayout->direction(), QBoxLayout::TopToBottom);
		// Restores both keys, then lets the window take them over, since changing the keys alone
		// leaves its layout as it is.
		config_set_bool(g, "BasicWindow", "StudioPortraitLayout", false);
		config_set_int(g, "BasicWindow", "MultiviewLayout", 0);
		w->ResetUI();
	}

	void anyGeneralChangeWritesTheFourAlwaysKeys()
	{
		config_t *g = AppGlobalConfig();
		for (const char *key : {"WarnBeforeStartingStream", "WarnBeforeStoppingStream", "HideProjectorCursor",
					"ProjectorAlwaysOnTop"})
			config_remove_value(g, "BasicWindow", key);
		ZIZBasicSettings dlg(w);
		// Changes a setting that is not among the four keys, so their appearance comes from saving
		// the page and not from edits of their own.
		dlg.ui->saveProjectors->click();
		QVERIFY(dlg.generalChanged);
		dlg.SaveSettings();
		for (const char *key : {"WarnBeforeStartingStream", "WarnBeforeStoppingStream", "HideProjectorCursor",
					"ProjectorAlwaysOnTop"})
			QVERIFY2(config_has_user_value(g, "BasicWindow", key), key);
		// The counterexample: a key outside the four is written only when its own box changes.
		QVERIFY(!config_has_user_value(g, "BasicWindow", "CenterSnapping"));
	}
};

// The outer parentheses around the lambda keep the commas in its braces from being read as
// separators between macro arguments.
MIVORA_WINDOW_TEST_MAIN(TestSettingsPages, ([]() {
				host::Options o;
				// Needed by the device and monitoring tests, which ask pactl for sinks and
				// streams.
				o.pulse = true;
				/* A second screen of another size. */
				o.x.extraArgs = {"-screen", "1", "1366x768x24"};
				return o;
			})())
#include "test-settings-pages.moc"
