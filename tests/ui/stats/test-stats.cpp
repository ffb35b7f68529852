/* The statistics window: the texts and theme ids of its figures, its
 * stream row against the scripted output (rates, baselines, status), its
 * refresh timer and saved geometry, and a window that outlives the main
 * window. */
#include "window-host.hpp"

#include "file-names.hpp"
#include "test-output-types.hpp"
#include "window-basic-stats.hpp"

#include <ziz-fixtures/fixtures.hpp>

#include <QApplication>
#include <QDesktopWidget>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <climits>

namespace {

// An unset themeID gives an invalid QVariant, which turns into an empty string, so "no theme" is
// checked by comparing with QString().
QString Theme(QWidget *w)
{
	return w->property("themeID").toString();
}

// A missing label gives a marker text instead of an empty one. A check that a figure is still
// empty then fails on a renamed label instead of passing by accident.
QString Value(QWidget *stats, const char *name)
{
	QLabel *label = stats->findChild<QLabel *>(name);
	return label ? label->text() : QStringLiteral("<missing %1>").arg(name);
}

// Found by its interval, since the timer is looked up without a name. If the window's refresh
// period changes, this returns null and the timer case fails at its first check of the pointer.
QTimer *RefreshTimer(QWidget *stats)
{
	for (QTimer *t : stats->findChildren<QTimer *>(QString(), Qt::FindDirectChildrenOnly))
		if (t->interval() == 2000)
			return t;
	return nullptr;
}

} // namespace

// The cases share one main window, and Qt Test runs them in the order they are declared. That
// order matters: the case without a stream output has to come before the first StartScripted(),
// and the last one closes the main window for good and clears the pointer. Open() and CloseStats()
// give each case a statistics window of its own.
class TestStats : public QObject {
	Q_OBJECT

	ZIZBasic *main = nullptr;
	ZIZService scripted;

	// Runs the main window's slot by its name, then reads the window from statsWindow. The result
	// is null if that pointer is empty or holds another type, and the caller does not own it.
	ZIZBasicStats *Open()
	{
		QMetaObject::invokeMethod(main, "on_stats_triggered");
		return qobject_cast<ZIZBasicStats *>(main->statsWindow.data());
	}

	// Waits until the guarded pointer clears, so the window is destroyed and not merely hidden,
	// and the next Open() starts with a new one. The null check on main serves the cleanup after
	// the last case.
	void CloseStats()
	{
		if (main && main->statsWindow) {
			QPointer<QWidget> stats = main->statsWindow;
			stats->close();
			QTRY_VERIFY(!stats);
		}
	}

	ziz_output_t *Stream() { return main->outputHandler->streamOutput; }

	// A failed check in here returns from this helper alone; the calling case carries on. The wait
	// for more than 5 frames gives the later checks a total above zero to work with.
	void StartScripted()
	{
		main->SetService(scripted);
		QVERIFY(main->outputHandler->StartStreaming(main->GetService()));
		QTRY_VERIFY_WITH_TIMEOUT(ziz_output_active(Stream()) && ziz_output_get_total_frames(Stream()) > 5, 10000);
	}

	void StopScripted()
	{
		main->outputHandler->StopStreaming(true);
		QTRY_VERIFY_WITH_TIMEOUT(!ziz_output_active(Stream()), 10000);
	}

private slots:
	void initTestCase()
	{
		QVERIFY(host::WriteProfile(host::BaseProfile({{"Output", "RetryDelay", "3"}, {"Output", "Mode", "Simple"}})));
		main = host::OpenMainWindow();
		QVERIFY(main);
		test_types::AddTestMedia(main->GetCurrentScene());
		scripted = ZIZServiceTake(test_types::TestService("test_scripted_output"));
	}

	// Runs after failed cases too, and after each data row, so no statistics window leaks into the
	// next case.
	void cleanup() { CloseStats(); }

	// The static functions are called while the table is built, so the rows hold finished results
	// and figureTexts() just compares them. Where a row tests one half, the other half is empty on
	// both sides.
	void figureTexts_data()
	{
		QTest::addColumn<QString>("text");
		QTest::addColumn<QString>("theme");
		QTest::addColumn<QString>("expectedText");
		QTest::addColumn<QString>("expectedTheme");

		const uint64_t gib = uint64_t(1) << 30, tib = uint64_t(1) << 40;
		auto disk = [](const char *row, uint64_t bytes, const char *text, const char *theme) {
			QTest::newRow(row) << ZIZBasicStats::FreeDiskText(bytes) << ZIZBasicStats::FreeDiskTheme(bytes)
					   << text << theme;
		};
		// One byte less than 1 GiB is 1023.999999 MB and rounds to the same text as the full GiB
		// below; just the theme tells the two apart.
		disk("disk below 1 GiB", gib - 1, "1024.0 MB", "error");
		disk("disk 1 GiB", gib, "1024.0 MB", "warning");
		disk("disk 5 GiB", 5 * gib, "5.0 GB", "");
		disk("disk 1 TiB", tib, "1024.0 GB", "");
		// The unit changes above the limit, not at it: exactly 1 TiB still reads 1024.0 GB, and
		// one byte more reads 1.0 TB.
		disk("disk above 1 TiB", tib + 1, "1.0 TB", "");

		// 24 of 30 is exactly 80 % and still a warning; 23.99 falls just under that and is an
		// error.
		QTest::newRow("24.00 of 30 fps") << "" << ZIZBasicStats::FpsTheme(24.00, 30.0) << "" << "warning";
		QTest::newRow("23.99 of 30 fps") << "" << ZIZBasicStats::FpsTheme(23.99, 30.0) << "" << "error";
		QTest::newRow("29 of 30 fps") << "" << ZIZBasicStats::FpsTheme(29.0, 30.0) << "" << "";
		// One frame at 30 fps lasts 33.33 ms. 25.0 ms is 75 % of it and passes, 25.1 ms is over
		// that share and warns, and 33.4 ms exceeds the whole frame.
		const double interval = 1.0 * 1000.0 / 30.0;
		QTest::newRow("render 25.0 ms") << "" << ZIZBasicStats::RenderTimeTheme(25.0, interval) << "" << "";
		QTest::newRow("render 25.1 ms") << "" << ZIZBasicStats::RenderTimeTheme(25.1, interval) << "" << "warning";
		QTest::newRow("render 33.4 ms") << "" << ZIZBasicStats::RenderTimeTheme(33.4, interval) << "" << "error";

		// Two significant digits, so a value of 100 or more switches to the exponent form: 123.4
		// becomes 1.2e+02.
		QTest::newRow("cpu 123.4") << ZIZBasicStats::CpuText(123.4) << "" << "1.2e+02%" << "";
		QTest::newRow("cpu 12.34") << ZIZBasicStats::CpuText(12.34) << "" << "12%" << "";
		QTest::newRow("cpu 3.456") << ZIZBasicStats::CpuText(3.456) << "" << "3.5%" << "";

		// FramesText() writes percent and FramesTheme() reads it further along the same chain.
		// This relies on C++17 evaluating the operands of << from left to right. A total of 0 has
		// to give 0.0%, not a division by zero.
		double percent = 0;
		QTest::newRow("frames none") << ZIZBasicStats::FramesText(0, 0, percent) << ZIZBasicStats::FramesTheme(percent)
					     << "0 / 0 (0.0%)" << "";
		QTest::newRow("frames 2 of 100") << ZIZBasicStats::FramesText(2, 100, percent)
						 << ZIZBasicStats::FramesTheme(percent) << "2 / 100 (2.0%)" << "warning";
		QTest::newRow("frames 6 of 100") << ZIZBasicStats::FramesText(6, 100, percent)
						 << ZIZBasicStats::FramesTheme(percent) << "6 / 100 (6.0%)" << "error";
	}

	void figureTexts()
	{
		QFETCH(QString, text);
		QFETCH(QString, theme);
		QFETCH(QString, expectedText);
		QFETCH(QString, expectedTheme);
		QCOMPARE(text, expectedText);
		QCOMPARE(theme, expectedTheme);
	}

	/* Runs before any stream: the handler has no stream output yet. */
	void withoutAStreamOutputOnlyTheNamesShow()
	{
		QVERIFY(!Stream());
		ZIZBasicStats *stats = Open();
		QVERIFY(stats);
		QTRY_VERIFY(stats->isVisible());
		QCOMPARE(stats->windowTitle(), LocaleQText("Basic.Stats"));
		for (const char *name : {"fpsValue", "cpuValue", "diskFreeValue", "memoryValue", "renderTimeValue",
					 "skippedValue", "missedValue"})
			QVERIFY2(Value(stats, name).isEmpty(), name);
		QVERIFY(stats->OutputRows()[0].statusLabel->text().isEmpty());
		QCOMPARE(stats->OutputRows()[0].nameLabel->text(), LocaleQText("Basic.Stats.Output.Stream"));
		QVERIFY(stats->findChild<QPushButton *>("closeButton"));
	}

	void theStreamRowFollowsTheOutput()
	{
		StartScripted();
		ZIZBasicStats *stats = Open();
		// Called directly, so the check need not wait for the 2 s refresh timer.
		stats->Update();
		const ZIZBasicStats::OutputLabels &row = stats->OutputRows()[0];
		QCOMPARE(row.statusLabel->text(), LocaleQText("Basic.Stats.Status.Live"));
		QCOMPARE(Theme(row.statusLabel), QString("good"));
		QVERIFY(row.sentLabel->text().endsWith(" MB"));
		QVERIFY(Value(stats, "fpsValue").contains('.'));
		QVERIFY(Value(stats, "memoryValue").endsWith(" MB"));

		/* Reset: the frame rows count from zero, the stream's dropped frames
		 * from the output's counts now. */
		stats->Reset();
		QCOMPARE(Value(stats, "skippedValue"), QString("0 / 0 (0.0%)"));
		QCOMPARE(Value(stats, "missedValue"), QString("0 / 0 (0.0%)"));
		QVERIFY(row.firstTotal > 0);
		// An upper bound and not an equality, because the output goes on counting frames between
		// the reset and this check.
		QVERIFY(row.firstTotal <= ziz_output_get_total_frames(Stream()));

		/* Two refreshes close together count no rate. */
		stats->Update();
		// No event loop runs between the two calls, so the refresh timer cannot slip in and
		// lengthen the span.
		stats->Update();
		QCOMPARE(row.bitrateLabel->text(), QString("0 kb/s"));

		/* A byte count that falls starts the rate from zero. */
		test_types::scripted().extraBytes = uint64_t(50) << 20;
		QTest::qWait(50);
		stats->Update();
		QVERIFY(row.bitrateLabel->text() != "0 kb/s");
		test_types::scripted().extraBytes = 0;
		QTest::qWait(50);
		stats->Update();
		QCOMPARE(row.bitrateLabel->text(), QString("0 kb/s"));
		// The stored count is 0 and not the new, lower total.
		QCOMPARE(row.lastBytes, uint64_t(0));

		/* Counts below the baselines: both go to zero. */
		ZIZBasicStats::OutputLabels own;
		for (QPointer<QLabel> *label : {&own.nameLabel, &own.statusLabel, &own.droppedLabel, &own.sentLabel,
						 &own.bitrateLabel})
			*label = new QLabel(stats);
		// The total is below its baseline, but the 3 dropped frames are not below theirs of 1.
		// Both baselines still have to go, so the label starts with 3 and not with 3 - 1 = 2.
		own.firstTotal = INT_MAX;
		own.firstDropped = 1;
		test_types::scripted().droppedFrames = 3;
		own.Update(Stream(), false);
		QCOMPARE(own.firstTotal, 0);
		QCOMPARE(own.firstDropped, 0);
		QVERIFY(own.droppedLabel->text().startsWith("3 / "));
		test_types::scripted().droppedFrames = 0;

		/* A lost connection, then a stopped output. */
		test_types::ScriptedDisconnect();
		// The comma expression refreshes the row at each poll, so the status is read fresh each
		// time.
		QTRY_VERIFY_WITH_TIMEOUT((stats->Update(), row.statusLabel->text() == LocaleQText("Basic.Stats.Status.Reconnecting")),
					 5000);
		QCOMPARE(Theme(row.statusLabel), QString("error"));
		QTRY_VERIFY_WITH_TIMEOUT((stats->Update(), row.statusLabel->text() == LocaleQText("Basic.Stats.Status.Live")),
					 15000);
		StopScripted();
		stats->Update();
		QCOMPARE(row.statusLabel->text(), LocaleQText("Basic.Stats.Status.Inactive"));
		QCOMPARE(Theme(row.statusLabel), QString());
	}

	void refreshesOnlyWhileShown()
	{
		ZIZBasicStats *stats = Open();
		QTRY_VERIFY(stats->isVisible());
		QTimer *refresh = RefreshTimer(stats);
		QVERIFY(refresh && refresh->isActive());
		stats->hide();
		QVERIFY(!refresh->isActive());
		stats->show();
		QVERIFY(refresh->isActive());
		QCOMPARE(refresh->interval(), 2000);
	}

	void geometryIsSavedAndRestoredOnAScreen()
	{
		ZIZBasicStats *stats = Open();
		QTRY_VERIFY(stats->isVisible());
		stats->setGeometry(150, 160, 640, 300);
		QTRY_COMPARE(stats->geometry().size(), QSize(640, 300));
		const QByteArray saved = stats->saveGeometry().toBase64();
		CloseStats();
		// Read from the file and not from the open config, which shows that the close wrote the
		// geometry to disk.
		QVERIFY(ziz::fixtures::readFile(host::ProfileFile("basic.ini")).find("geometry=" + saved.toStdString()) !=
			std::string::npos);

		stats = Open();
		QCOMPARE(stats->saveGeometry().toBase64(), saved);
		CloseStats();

		/* Saved off every screen: it opens on one. */
		QWidget probe;
		probe.setGeometry(9000, 9000, 640, 300);
		config_set_string(main->Config(), "Stats", "geometry", probe.saveGeometry().toBase64().constData());
		stats = Open();
		QTRY_VERIFY(stats->isVisible());
		QVERIFY(WindowPositionValid(stats->normalGeometry()));
		QVERIFY(QApplication::desktop()->geometry().contains(stats->normalGeometry()));
	}

	void opensAtStartWhenTheProfileSaysSo()
	{
		config_set_bool(main->Config(), "General", "OpenStatsOnStartup", true);
		// Saved to disk because the main window is closed and a new one has to find the option.
		config_save(main->Config());
		host::CloseMainWindow();
		main = host::OpenMainWindow();
		QVERIFY(main);
		// Open() is not used here, since it would trigger the window itself and hide a failed
		// automatic start.
		QVERIFY(main->statsWindow);
		QTRY_VERIFY(main->statsWindow->isVisible());
		config_set_bool(main->Config(), "General", "OpenStatsOnStartup", false);
		config_save(main->Config());
	}

	/* Last: the window stays when the main window goes. */
	void aWindowWithoutMainWindowNeitherCrashesNorSaves()
	{
		ZIZBasicStats *stats = Open();
		// Tells whether the window outlived the main window; the plain pointer would dangle if it
		// had not.
		QPointer<ZIZBasicStats> guard = stats;
		StartScripted();
		stats->Update();
		const QString status = stats->OutputRows()[0].statusLabel->text();
		host::CloseMainWindow();
		main = nullptr;
		QVERIFY(guard);
		guard->Update();
		guard->Reset();
		// With no main window to ask, the refresh and the reset have to leave the last status text
		// standing.
		QCOMPARE(guard->OutputRows()[0].statusLabel->text(), status);
		guard->close();
		QTRY_VERIFY(!guard);
	}
};

MIVORA_WINDOW_TEST_MAIN(TestStats, host::Options{})

#include "test-stats.moc"
