/* The standard boxes carry the application's locale texts, not Qt's: run with
 * a ZIZApp whose table comes from the shipped "locale/zh-CN.ini". */

#include "../common/guarded-platform.hpp"
#include "qt-wrappers.hpp"
#include "ziz-app.hpp"
#include "modal-driver.hpp"

#include <ziz-fixtures/util.hpp>
#include <ziz-fixtures/xvfb.hpp>

#include <QAbstractButton>
#include <QTest>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

class BoxCaptionsTest : public QObject {
	Q_OBJECT

private slots:
	void cleanup()
	{
		/* A box that only a deadline closed would fake a "closed" answer. */
		const int timeouts = WhenShownTimeouts();
		WhenShownTimeouts() = 0;
		QCOMPARE(timeouts, 0);
	}

	void questionCarriesLocaleYesNo();
	void errorBoxTitleAndOkBoxes();
};

static QStringList Captions(QMessageBox *box)
{
	QStringList out;
	for (QAbstractButton *b : box->buttons())
		out << b->text();
	out.sort();
	return out;
}

void BoxCaptionsTest::questionCarriesLocaleYesNo()
{
	const QString yes = LocaleQText("Yes"), no = LocaleQText("No");
	/* The table really has them: they are not the keys. */
	QVERIFY(yes != QLatin1String("Yes"));
	QVERIFY(no != QLatin1String("No"));

	QStringList shown;
	WhenShown<QMessageBox>([&](QMessageBox *box) {
		shown = Captions(box);
		box->button(QMessageBox::No)->click();
	});
	QCOMPARE(ZIZMessageBox::question(nullptr, "t", "q"), QMessageBox::No);
	QStringList expected = {yes, no};
	expected.sort();
	QCOMPARE(shown, expected);
}

void BoxCaptionsTest::errorBoxTitleAndOkBoxes()
{
	QVERIFY(LocaleQText("Error.Title") != QLatin1String("Error.Title"));

	QString title;
	QStringList shown;
	WhenShown<QMessageBox>([&](QMessageBox *box) {
		title = box->windowTitle();
		box->buttons().first()->click();
	});
	ZIZErrorBox(nullptr, "%s", "x");
	QCOMPARE(title, LocaleQText("Error.Title"));

	WhenShown<QMessageBox>([&](QMessageBox *box) {
		shown = Captions(box);
		box->buttons().first()->click();
	});
	ZIZMessageBox::information(nullptr, "t", "i");
	QCOMPARE(shown, QStringList{LocaleQText("OK")});
}

int main(int argc, char **argv)
{
	ziz::fixtures::Xvfb xvfb;
	if (!xvfb.start()) {
		fprintf(stderr, "Xvfb: %s\n", xvfb.error().c_str());
		return 1;
	}
	ziz::fixtures::TempDir home("box-captions");
	setenv("HOME", home.path().c_str(), 1);
	setenv("XDG_CONFIG_HOME", home.mkdir("config").c_str(), 1);
	/* No preferred language: only the Chinese base table is loaded. */
	std::string locale = ziz::fixtures::useLocale("C.UTF-8");
	if (!locale.empty()) {
		fprintf(stderr, "%s\n", locale.c_str());
		return 1;
	}
	setenv("QT_QPA_PLATFORM", "xcb", 1);
	/* Data files are found relative to the program folder. */
	if (chdir(MIVORA_RUN_BIN) != 0) {
		perror("chdir " MIVORA_RUN_BIN);
		return 1;
	}

	ziz::fixtures::PlatformGuard guard;
	if (!winrun::StartPlatformGuard(guard))
		return 1;
	int ret;
	{
		ZIZApp app(argc, argv, nullptr);
		/* A start-up failure shows its box before it throws: report and close it. */
		QTimer startupBoxes;
		QObject::connect(&startupBoxes, &QTimer::timeout, [&]() {
			for (QWidget *w : QApplication::topLevelWidgets()) {
				if (auto *box = qobject_cast<QMessageBox *>(w); box && box->isVisible()) {
					fprintf(stderr, "start-up box: %s\n", qPrintable(box->text()));
					box->reject();
				}
			}
		});
		startupBoxes.start(50);
		try {
			app.AppInit();
		} catch (const char *key) {
			fprintf(stderr, "AppInit failed: %s\n", key);
			return 1;
		}
		startupBoxes.stop();
		winrun::GuardPlatform(guard);

		BoxCaptionsTest test;
		ret = QTest::qExec(&test, argc, argv);
	}
	return winrun::GuardedResult(guard, ret);
}

#include "test-box-captions.moc"
