/* The application object with recording doubles of its windows: window
 * flow, sleep holds, the user record, locale choice and themes. */

#include "../common/guarded-platform.hpp"
#include "platform.hpp"
#include "ziz-app.hpp"
#include "ziz-locale.hpp"

#include <ziz-fixtures/util.hpp>
#include <ziz-fixtures/xvfb.hpp>

#include <QPushButton>
#include <QRawFont>
#include <QScreen>
#include <QTimer>
#include <QTest>

#include <cstdio>
#include <unistd.h>

// Drives a single ZIZApp, built in main after the locale, display and environment are ready,
// through the flows that open, close and restyle its windows. The tests share that object through
// CurrentApp(), so a window left open by one would still be there for the next. Before each test
// init() empties this list and installs factories whose windows append a line per call, and the
// tests then count those lines or look at the last one.
static std::vector<std::string> calls;

class RecordingList : public ActivityDialog {
public:
	// A fixed size makes the centring check predictable: on a free area of 1280 by 1024 at the
	// origin the window belongs at (440, 362).
	RecordingList() { resize(400, 300); }
	~RecordingList() override { calls.push_back("list deleted"); }
	void ActivityInit() override { calls.push_back("ActivityInit"); }
	void refreshActivityList() override { calls.push_back("refreshActivityList"); }
};

class RecordingMain : public ZIZMainWindow {
public:
	// Set by the factory right after construction, so it can only affect ZIZInit, not the
	// constructor.
	bool throwOnInit = false;
	~RecordingMain() override { calls.push_back("main deleted"); }
	config_t *Config() const override { return nullptr; }
	void ZIZInit() override
	{
		// Recorded before the throw, so a failed initialisation is counted too.
		calls.push_back("ZIZInit");
		if (throwOnInit)
			throw "Error.Config";
	}
	void reZIZBasicInit() override { calls.push_back("reZIZBasicInit"); }
	bool ISPerpareStreamRun() override { return true; }
	void externalcClose(bool quit) override
	{
		// The flag is kept in the recorded text; either way the window really closes, which lets
		// the tests wait for the application to let go of it.
		calls.push_back(quit ? "close quit" : "close");
		close();
	}
	void onHideToolWidget() override { calls.push_back("hide tools"); }
	int GetProfilePath(char *, size_t, const char *) const override { return -1; }
};

// Read when the factory runs, not when it is installed, so it must be set before MainInit creates
// the window.
static bool throwNext = false;

class TestAppFlow : public QObject {
	Q_OBJECT

private slots:
	void init()
	{
		// Qt Test calls init() before every test function and every data row, so counts never
		// carry over from one to the next.
		calls.clear();
		ZIZApp::WindowFactory().openLogin = []() { calls.push_back("login"); };
		ZIZApp::WindowFactory().createActivityList = []() -> ActivityDialog * { return new RecordingList; };
		ZIZApp::WindowFactory().createMainWindow = []() -> ZIZMainWindow * {
			auto *w = new RecordingMain;
			w->throwOnInit = throwNext;
			return w;
		};
	}

	void userRecordStartsEmpty()
	{
		UserInfo_t u = CurrentApp()->getUserInfo();
		QVERIFY(u);
		QCOMPARE(u->user_id, 0);
		QVERIFY(u->uid.isEmpty() && u->token.isEmpty() && u->class_info.activity_id.isEmpty());
		QCOMPARE(u->class_info.type, ClassTypeUnset);
		QVERIFY(u->class_info.cover.isNull());
	}

	void activityListIsMadeOnceAndCentred()
	{
		CurrentApp()->showActivityList();
		CurrentApp()->showActivityList();
		// One ActivityInit for two calls shows that the second reused the window. The 1L matches
		// the signed long that std::count returns here, as QCOMPARE wants equal types.
		QCOMPARE(std::count(calls.begin(), calls.end(), "ActivityInit"), 1L);
		ActivityDialog *list = CurrentApp()->GetActivityWindow();
		QVERIFY(list && list->isVisible());
		QRect area = QGuiApplication::primaryScreen()->availableGeometry();
		QCOMPARE(list->pos(), QPoint((area.width() - list->width()) / 2 + area.x(),
					     (area.height() - list->height()) / 2 + area.y()));
		CurrentApp()->refreshActivitylist();
		QCOMPARE(calls.back(), std::string("refreshActivityList"));
		list->close();
		// The pointer clears only after the close has been processed, so this keeps the event loop
		// running until it does.
		QTRY_VERIFY(!CurrentApp()->GetActivityWindow());
	}

	void mainWindowInitialisesOnceAndComesBackNormal()
	{
		QVERIFY(!CurrentApp()->IsZIZRun());
		// With no main window, closing and hiding tools must do nothing and must not create one;
		// the empty list proves both.
		CurrentApp()->ZIZMainClose(true);
		CurrentApp()->ZIZMainHideTool();
		QVERIFY(calls.empty());

		CurrentApp()->MainInit();
		ZIZMainWindow *w = CurrentApp()->GetMainWindow();
		QVERIFY(w);
		w->showMinimized();
		// The window exists by now, so this call has to bring it back from minimised instead of
		// making another.
		CurrentApp()->MainInit();
		QVERIFY(!(w->windowState() & (Qt::WindowMinimized | Qt::WindowMaximized)));
		w->showMaximized();
		CurrentApp()->MainInit();
		QVERIFY(!(w->windowState() & (Qt::WindowMinimized | Qt::WindowMaximized)));
		QCOMPARE(std::count(calls.begin(), calls.end(), "ZIZInit"), 1L);
		// Three MainInit calls so far: each runs reZIZBasicInit, but only the first, which created
		// the window, runs ZIZInit.
		QCOMPARE(std::count(calls.begin(), calls.end(), "reZIZBasicInit"), 3L);
		QVERIFY(CurrentApp()->IsZIZRun());
		CurrentApp()->ZIZMainHideTool();
		QCOMPARE(calls.back(), std::string("hide tools"));

		CurrentApp()->ZIZMainClose(false);
		QTRY_VERIFY(!CurrentApp()->GetMainWindow());
		QVERIFY(!CurrentApp()->IsZIZRun());
		CurrentApp()->MainInit();
		// The list was not cleared in between, so 2 means the first window's ZIZInit plus one for
		// the window made after the close.
		QCOMPARE(std::count(calls.begin(), calls.end(), "ZIZInit"), 2L);
		CurrentApp()->ZIZMainClose(true);
		QTRY_VERIFY(!CurrentApp()->GetMainWindow());
	}

	void keyThrownFromACourseClickEndsTheLoop()
	{
		throwNext = true;
		init();
		/* The box shows the key's text; close it like a user would. */
		QTimer::singleShot(200, []() {
			// The box runs its own event loop, so this timer still fires while it is open and
			// MainInit's caller is blocked.
			if (QWidget *box = QApplication::activeModalWidget())
				box->close();
		});
		// A zero timer fires once exec() is running, so the exception starts inside event
		// delivery, as it would from a real click.
		QTimer::singleShot(0, []() {
			QPushButton fake;
			QObject::connect(&fake, &QPushButton::clicked, []() { CurrentApp()->MainInit(); });
			fake.click();
		});
		QTimer guard;
		guard.setSingleShot(true);
		// 99 differs from the expected -1, so a loop that never ended by itself shows up as a
		// failed comparison instead of a hang.
		connect(&guard, &QTimer::timeout, []() { QCoreApplication::exit(99); });
		guard.start(5000);
		int ret = QCoreApplication::exec();
		guard.stop();
		// Reset before the comparison, because a failing QCOMPARE returns at once and would leave
		// later windows throwing.
		throwNext = false;
		QCOMPARE(ret, -1);
		// Clears away the window whose initialisation failed; deleting a null pointer would be
		// harmless.
		delete CurrentApp()->GetMainWindow();
	}

	void sleepHoldsAreCounted()
	{
		ZIZApp *app = CurrentApp();
		app->PushSleepInhibit();
		app->PushSleepInhibit();
		app->PopSleepInhibit();
		QCOMPARE(app->SleepInhibitCount(), 1);
		app->PopSleepInhibit();
		QCOMPARE(app->SleepInhibitCount(), 0);
		// One pop more than pushes: the count runs 1, 2, 1, 0 and then stays at 0 instead of going
		// to -1.
		app->PopSleepInhibit();
		QCOMPARE(app->SleepInhibitCount(), 0);
	}

	void localeTextsAndTranslator()
	{
		// An unknown key comes back as its own text, so a missing entry is visible but never
		// blank.
		QCOMPARE(QString::fromUtf8(LocaleText("NoSuchKey")), QString("NoSuchKey"));
		QCOMPARE(LocaleQText("Yes"), QString("是"));
		ZIZTranslator tr;
		QCOMPARE(tr.translate("ZIZBasic", "Basic.Main.StartStreaming", nullptr, -1), QString("开始直播"));
		QCOMPARE(tr.translate("ZIZBasic", "问题与指南", nullptr, -1), QString("问题与指南"));
	}

	void preferredLocaleMatching()
	{
		std::vector<std::pair<std::string, std::string>> names = {
			{"zh-CN", "中文"}, {"zh-TW", "繁體"}, {"en-US", "English"}};
		// The result follows the order of preference, not that of the names: en-GB has no exact
		// entry and falls to en-US, and zh-Hans-CN gives zh-CN.
		QCOMPARE(MatchPreferredLocales({"en-GB", "zh-Hans-CN"}, names),
			 (std::vector<std::string>{"en-US", "zh-CN"}));
		// Both preferences lead to en-US, which is listed once.
		QCOMPARE(MatchPreferredLocales({"en-US", "en-GB"}, names), (std::vector<std::string>{"en-US"}));
		QCOMPARE(MatchPreferredLocales({"de-DE"}, names), std::vector<std::string>{});
		QCOMPARE(NormalizeLocaleTag("en_GB.UTF-8"), std::string("en-GB"));
		QCOMPARE(NormalizeLocaleTag("de_DE@euro"), std::string("de-DE"));
		// "C" names no language, so it normalises to an empty tag.
		QCOMPARE(NormalizeLocaleTag("C"), std::string());
	}

	void dataFilePathIsFilledWhenMissing()
	{
		std::string path;
		// The path is filled even when the result is false. It is relative, so it depends on the
		// working directory main() sets.
		QVERIFY(!GetDataFilePath("missing", path));
		QCOMPARE(path, std::string("../data/rur-evuvid/missing"));
		QVERIFY(GetDataFilePath("locale.ini", path));
	}

	void alwaysOnTopShowsTheWidget()
	{
		QWidget w;
		QVERIFY(!w.isVisible());
		SetAlwaysOnTop(&w, true);
		QVERIFY(w.isVisible());
		QVERIFY(IsAlwaysOnTop(&w));
		SetAlwaysOnTop(&w, false);
		QVERIFY(!IsAlwaysOnTop(&w));
	}

	void cjkFontStandsInForTheSheetsFonts()
	{
		/* The family matched for the sheets' font holds the glyphs itself;
		 * QFontMetrics would also count those of a fallback font. */
		QRawFont raw = QRawFont::fromFont(QFont("Microsoft YaHei"));
		QVERIFY(raw.isValid());
		for (QChar c : QString("停止直播"))
			QVERIFY2(raw.supportsCharacter(c), qPrintable(raw.familyName() + " has no glyph for " + c));
	}

	void themeTable_data()
	{
		QTest::addColumn<QString>("sheet");
		// -1 means all three colour groups; any other value names the one group that may change,
		// and the rest must keep their colour.
		QTest::addColumn<int>("group");
		QTest::addColumn<int>("role");
		QTest::addColumn<uint>("color");
		// When false, the role must keep its starting colour and the color column is ignored.
		QTest::addColumn<bool>("changed");
		QTest::newRow("all groups") << "ZIZTheme { text: #303030; }" << -1 << (int)QPalette::Text << 0x303030u << true;
		// 120 is 0x78, hence 0x787878.
		QTest::newRow("disabled") << "ZIZTheme::disabled { text: rgb(120,120,120); }" << (int)QPalette::Disabled
					  << (int)QPalette::Text << 0x787878u << true;
		/* A channel is one byte: larger values stop at 255, never spill. */
		QTest::newRow("channel above 255") << "ZIZTheme { text: rgb(0,256,0); }" << -1 << (int)QPalette::Text
						   << 0x00ff00u << true;
		// The number is too large even for 64 bits, yet still ends at 255, giving 0x0102ff.
		QTest::newRow("huge channel") << "ZIZTheme { text: rgb(1,2,99999999999999999999); }" << -1
					      << (int)QPalette::Text << 0x0102ffu << true;
		QTest::newRow("one colon") << "ZIZTheme:disabled { text: #123456; }" << -1 << (int)QPalette::Text << 0u
					   << false;
		// Three digits are read as one plain number, 0xfff, and not doubled to ffffff.
		QTest::newRow("short hex") << "ZIZTheme { window: #fff; }" << -1 << (int)QPalette::Window << 0x000fffu
					   << true;
		QTest::newRow("red is black") << "ZIZTheme { base: red; }" << -1 << (int)QPalette::Base << 0u << true;
		QTest::newRow("foreground") << "ZIZTheme { foreground: white; }" << -1 << (int)QPalette::Text
					    << 0xffffffu << true;
		QTest::newRow("capitals") << "ZIZTheme { TEXT: #010203; }" << -1 << (int)QPalette::Text << 0x010203u
					  << true;
		QTest::newRow("inside a rule") << "QWidget { ZIZTheme { text: #111111; } }" << -1 << (int)QPalette::Text
					       << 0u << false;
		// The unclosed second rule also keeps the complete first one from applying, so Text stays
		// as it was.
		QTest::newRow("unclosed last") << "ZIZTheme { text: #222222; } ZIZTheme { base: #333333;" << -1
					       << (int)QPalette::Text << 0u << false;
	}

	void themeTable()
	{
		QFETCH(QString, sheet);
		QFETCH(int, group);
		QFETCH(int, role);
		QFETCH(uint, color);
		QFETCH(bool, changed);
		ziz::fixtures::TempDir dir{"theme"};
		std::string path = dir.file("t.qss");
		ziz::fixtures::writeFile(path, sheet.toStdString());

		/* Every theme starts from the palette the application began with. */
		std::string empty = dir.file("empty.qss");
		ziz::fixtures::writeFile(empty, "");
		QVERIFY(CurrentApp()->SetTheme("Empty", empty));
		QPalette before = QApplication::palette();
		int styleChanged = 0;
		// Connected after the empty theme is set, so only the theme under test is counted. Rows
		// that change no colour must still succeed and signal once.
		auto conn = connect(CurrentApp(), &ZIZApp::StyleChanged, [&]() { styleChanged++; });
		QVERIFY(CurrentApp()->SetTheme("T", path));
		disconnect(conn);
		QCOMPARE(styleChanged, 1);

		QPalette after = QApplication::palette();
		// 0, 1 and 2 are QPalette's Active, Disabled and Inactive.
		for (int g : {0, 1, 2}) {
			QColor got = after.color((QPalette::ColorGroup)g, (QPalette::ColorRole)role);
			bool expectChange = changed && (group < 0 || group == g);
			if (expectChange)
				QCOMPARE(got.rgb() & 0xffffff, color);
			else
				QCOMPARE(got, before.color((QPalette::ColorGroup)g, (QPalette::ColorRole)role));
		}
	}

	void userThemeFolderWins()
	{
		std::string user = std::string(getenv("XDG_CONFIG_HOME")) + "/rur-evuvid/themes";
		ziz::fixtures::runCommand({"mkdir", "-p", user});
		ziz::fixtures::writeFile(user + "/System.qss", "ZIZTheme { link: #0a0b0c; }");
		// Without a path the theme is looked up by name, and the link colour shows that the file
		// in the user's folder was the one used.
		QVERIFY(CurrentApp()->SetTheme("System"));
		QCOMPARE(QApplication::palette().color(QPalette::Link).rgb() & 0xffffff, 0x0a0b0cu);
		QCOMPARE(QString(CurrentApp()->GetTheme()), QString("System"));
		ziz::fixtures::runCommand({"rm", "-rf", user});
	}
};

int main(int argc, char **argv)
{
	/* The texts checked here are the Chinese ones the client picks under a
	 * Chinese desktop, whatever the caller's locale. */
	std::string locale = ziz::fixtures::useLocale("zh_CN.UTF-8");
	// An empty string means success; otherwise it holds the reason.
	if (!locale.empty()) {
		fprintf(stderr, "%s\n", locale.c_str());
		return 1;
	}
	ziz::fixtures::Xvfb xvfb;
	if (!xvfb.start()) {
		fprintf(stderr, "Xvfb: %s\n", xvfb.error().c_str());
		return 1;
	}
	ziz::fixtures::TempDir cfg{"flow-cfg"};
	// The environment must be complete before ZIZApp is constructed, as Qt picks its platform
	// plugin at that point. The temporary folder also keeps the tests out of the real user's
	// settings.
	setenv("XDG_CONFIG_HOME", cfg.path().c_str(), 1);
	setenv("QT_QPA_PLATFORM", "xcb", 1);
	if (chdir(MIVORA_RUN_BIN) != 0)
		return 1;
	ziz::fixtures::PlatformGuard guard;
	if (!winrun::StartPlatformGuard(guard))
		return 1;
	// Created before the application and freed after the inner block, so the store outlives the
	// object that was given it.
	profiler_name_store_t *store = profiler_name_store_create();
	int ret;
	{
		ZIZApp app(argc, argv, store);
		app.AppInit();
		winrun::GuardPlatform(guard);
		TestAppFlow test;
		ret = QTest::qExec(&test, argc, argv);
	}
	profiler_name_store_free(store);
	return winrun::GuardedResult(guard, ret);
}

#include "test-app-flow.moc"
