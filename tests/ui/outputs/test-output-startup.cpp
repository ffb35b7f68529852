/* A handler that cannot be built: thrown out of the window's start-up as
 * its fixed text; from a later reset, reported and the event loop ended
 * with -1 without anything thrown through it. */
#include "window-host.hpp"

#include <QTimer>

class TestOutputStartup : public QObject {
	Q_OBJECT

	const QString text = "Failed to create streaming h264 encoder (advanced output)";

private slots:
	void startUpThrowsTheFixedText()
	{
		QVERIFY(host::WriteProfile(host::BaseProfile({{"AdvOut", "Encoder", "no_such_encoder"}})));
		QString thrown;
		try {
			host::OpenMainWindow();
		} catch (const char *t) {
			thrown = t;
		}
		QCOMPARE(thrown, text);
		host::CloseMainWindow();
	}

	void aResetFromTheEventLoopEndsItWithMinusOne()
	{
		QVERIFY(host::WriteProfile(host::BaseProfile({{"AdvOut", "Encoder", "ziz_x264"}})));
		ZIZBasic *main = host::OpenMainWindow();
		QVERIFY(main && main->outputHandler);

		config_set_string(main->Config(), "AdvOut", "Encoder", "no_such_encoder");
		bool escaped = false;
		QTimer::singleShot(0, main, [&]() {
			try {
				main->ResetOutputs();
			} catch (...) {
				escaped = true;
				qApp->exit(1);
			}
		});
		const int errors = host::Log::Get().Count(text.toStdString());
		const size_t boxes = host::Boxes().size();
		const int rc = qApp->exec();
		QVERIFY(!escaped);
		QCOMPARE(rc, -1);
		QCOMPARE(host::Log::Get().Count(text.toStdString()), errors + 1);
		QTRY_VERIFY_WITH_TIMEOUT(host::Boxes().size() == boxes + 1, 3000);
		QCOMPARE(host::Boxes().back().text, LocaleQText(text.toUtf8().constData()));

		/* The window lives on; a good profile builds a handler again. */
		config_set_string(main->Config(), "AdvOut", "Encoder", "ziz_x264");
		main->ResetOutputs();
		QVERIFY(main->outputHandler);
	}
};

MIVORA_WINDOW_TEST_MAIN(TestOutputStartup, host::Options{})

#include "test-output-startup.moc"
