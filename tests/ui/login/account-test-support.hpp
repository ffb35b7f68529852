#pragma once

/* What the sign-in, course list and update window tests share: a private X
 * server, a private configuration folder whose global.ini points at a
 * private platform double, the application object, an in-memory credential
 * store, the browser's URLs, the log's lines and every box that opens. Each
 * test process runs one QtTest class through RunAccountTest. */

#include "../common/guarded-platform.hpp"
#include "../common/x-input.hpp"
#include "login-secrets.hpp"
#include "RMessageBox.hpp"
#include "window-main.hpp"
#include "ziz-app.hpp"

#include <PlatformDouble.h>
#include <ziz-fixtures/util.hpp>
#include <ziz-fixtures/xvfb.hpp>

#include <util/base.h>

#include <QApplication>
#include <QDesktopServices>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMessageBox>
#include <QMutex>
#include <QPushButton>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <QUrl>

#include <cstdarg>
#include <functional>
#include <cstdio>
#include <map>
#include <unistd.h>

namespace account_test {

/* The platform double of this process. */
inline PlatformDouble *&Platform()
{
	static PlatformDouble *pd = nullptr;
	return pd;
}

inline std::string ConfigDir()
{
	const char *dir = getenv("XDG_CONFIG_HOME");
	return dir ? dir : "";
}

/* --------------------------------------------------------------- the log */

struct LogLine {
	int level;
	QString text;
};

inline QMutex &LogMutex()
{
	static QMutex mutex;
	return mutex;
}

inline QList<LogLine> &LogLines()
{
	static QList<LogLine> lines;
	return lines;
}

inline void CaptureLog(int level, const char *format, va_list args, void *)
{
	char text[8192];
	vsnprintf(text, sizeof(text), format, args);
	QMutexLocker lock(&LogMutex());
	LogLines().append({level, QString::fromUtf8(text)});
}

/* Where the current test's lines start; the whole run's lines stay for the
 * checks that span every test. */
inline int &LogMark()
{
	static int mark = 0;
	return mark;
}

inline QStringList LoggedLines(int level = -1, bool wholeRun = false)
{
	QMutexLocker lock(&LogMutex());
	QStringList out;
	for (int i = wholeRun ? 0 : LogMark(); i < LogLines().size(); ++i)
		if (level < 0 || LogLines()[i].level == level)
			out << LogLines()[i].text;
	return out;
}

inline void ClearLog()
{
	QMutexLocker lock(&LogMutex());
	LogMark() = LogLines().size();
}

/* ------------------------------------------------------- the browser */

class UrlCatcher : public QObject {
	Q_OBJECT

public:
	QList<QUrl> urls;

public slots:
	void open(const QUrl &url) { urls << url; }
};

inline UrlCatcher &Browser()
{
	static UrlCatcher catcher;
	return catcher;
}

/* ------------------------------------------- the credential store */

inline std::map<QString, QString> &Secrets()
{
	static std::map<QString, QString> secrets;
	return secrets;
}

inline void UseMemorySecrets()
{
	LoginSecretStore::Current() = LoginSecretStore{
		[](const QString &key, const QString &secret) {
			Secrets()[key] = secret;
			return true;
		},
		[](const QString &key, QString &secret) {
			auto it = Secrets().find(key);
			secret = it == Secrets().end() ? QString() : it->second;
			return it != Secrets().end();
		},
	};
}

/* ------------------------------------------------------------ boxes */

struct SeenBox {
	QString kind; /* class name */
	QString title;
	QString text;
};

/* Watches for the boxes of the client, records each once and answers it:
 * the OK button, or the cancel button when `confirm` is false. */
class BoxWatcher : public QObject {
	Q_OBJECT

public:
	QList<SeenBox> seen;
	bool confirm = true;
	bool answer = true; /* false: leave boxes open */

	BoxWatcher()
	{
		connect(&timer, &QTimer::timeout, this, &BoxWatcher::poll);
		timer.start(10);
	}

	QStringList texts() const
	{
		QStringList out;
		for (const SeenBox &b : seen)
			out << b.text;
		return out;
	}
	void clear() { seen.clear(); }

private slots:
	void poll()
	{
		/* All widgets: a box made with a parent lives inside it. */
		for (QWidget *w : QApplication::allWidgets()) {
			if (!w->isVisible() || handled.contains(w))
				continue;
			SeenBox box;
			QPushButton *button = nullptr;
			if (qobject_cast<TextMessageBox *>(w) || qobject_cast<MivMessageBox *>(w)) {
				QTextEdit *text = w->findChild<QTextEdit *>("textBox");
				box.text = text ? text->toPlainText() : QString();
				button = w->findChild<QPushButton *>(confirm ? "okButton" : "noButton");
				if (!button || !button->isVisible())
					button = w->findChild<QPushButton *>("okButton");
			} else if (qobject_cast<RMessageBox *>(w)) {
				QLabel *title = w->findChild<QLabel *>("tittleLabel");
				QLabel *text = w->findChild<QLabel *>("messageLabel");
				box.title = title ? title->text() : QString();
				box.text = text ? text->text() : QString();
				button = w->findChild<QPushButton *>("okButton");
			} else if (QMessageBox *mb = qobject_cast<QMessageBox *>(w)) {
				box.text = mb->text();
			} else {
				continue;
			}
			box.kind = QString::fromLatin1(w->metaObject()->className());
			handled << w;
			seen << box;
			if (!answer)
				continue;
			QPointer<QWidget> target(w);
			QTimer::singleShot(0, w, [target, button]() {
				if (button)
					button->click();
				else if (target)
					target->close();
			});
		}
		handled.removeAll(nullptr);
	}

private:
	QTimer timer;
	QList<QPointer<QWidget>> handled;
};

/* True once no box of the client is open any more. */
inline bool NoBoxesOpen()
{
	for (QWidget *w : QApplication::allWidgets())
		if (w->isVisible() && (qobject_cast<MivBasisMessageBox *>(w) || qobject_cast<MivMessageBox *>(w) ||
				       qobject_cast<RMessageBox *>(w) || qobject_cast<QMessageBox *>(w)))
			return false;
	return true;
}

inline BoxWatcher &Boxes()
{
	static BoxWatcher *watcher = new BoxWatcher;
	return *watcher;
}

/* ------------------------------------------------ the main window */

/* The recording stand-in for the main window: it reports a live stream when
 * told to, and refuses its close while told to. */
class RecordingMain : public ZIZMainWindow {
public:
	static QStringList &Calls()
	{
		static QStringList calls;
		return calls;
	}
	static bool &Live()
	{
		static bool live = false;
		return live;
	}
	static bool &RefuseClose()
	{
		static bool refuse = false;
		return refuse;
	}

	RecordingMain() { resize(320, 200); }
	~RecordingMain() override { Calls() << "deleted"; }
	config_t *Config() const override { return nullptr; }
	void ZIZInit() override { Calls() << "ZIZInit"; }
	void reZIZBasicInit() override
	{
		Calls() << "reZIZBasicInit " + CurrentApp()->getUserInfo()->class_info.activity_id;
	}
	bool ISPerpareStreamRun() override { return Live(); }
	void externalcClose(bool quit) override
	{
		Calls() << (quit ? "externalcClose quit" : "externalcClose");
		close();
	}
	void onHideToolWidget() override { Calls() << "onHideToolWidget"; }
	int GetProfilePath(char *, size_t, const char *) const override { return -1; }

protected:
	void closeEvent(QCloseEvent *event) override
	{
		if (RefuseClose())
			event->ignore();
		else
			event->accept();
	}
};

/* Runs the event loop until the client ends it; 99 when it does not within
 * `timeoutMs`. Ending the loop this way also leaves later nested loops
 * usable again. */
inline int ExitCodeOf(const std::function<void()> &action, int timeoutMs = 10000)
{
	QTimer::singleShot(0, action);
	QTimer guard;
	guard.setSingleShot(true);
	QObject::connect(&guard, &QTimer::timeout, []() { QCoreApplication::exit(99); });
	guard.start(timeoutMs);
	return QCoreApplication::exec();
}

/* ------------------------------------------------ real input */

using x_input::RealClick;
using x_input::Xdotool;

/* ------------------------------------------------- the platform double */

inline QJsonArray Requests(const std::string &path, long long since = 0)
{
	std::string json = Platform()->requests(since, path);
	return QJsonDocument::fromJson(QByteArray::fromStdString(json)).object().value("requests").toArray();
}

inline QStringList Queries(const std::string &path)
{
	QStringList out;
	for (const QJsonValue &v : Requests(path))
		out << v.toObject().value("query").toString();
	return out;
}

/* Lets the event loop run (the client sends from it) until the double has
 * recorded `count` requests on `path`. */
inline bool WaitForRequests(const std::string &path, int count, int timeoutMs = 5000)
{
	return QTest::qWaitFor([&]() { return Requests(path).size() >= count; }, timeoutMs);
}

inline QString Header(const QJsonObject &record, const QString &name)
{
	for (const QJsonValue &h : record.value("headers").toArray())
		if (h.toArray().at(0).toString().compare(name, Qt::CaseInsensitive) == 0)
			return h.toArray().at(1).toString();
	return QString();
}

inline bool AddRule(const QString &json)
{
	return Platform()->addRule(json.toStdString());
}

/* Fresh state for one test function. */
inline void ResetAll()
{
	Platform()->reset();
	Platform()->acceptHttp();
	Secrets().clear();
	Browser().urls.clear();
	Boxes().clear();
	Boxes().confirm = true;
	Boxes().answer = true;
	RecordingMain::Calls().clear();
	RecordingMain::Live() = false;
	RecordingMain::RefuseClose() = false;
	*CurrentApp()->getUserInfo() = UserInfo();
	ClearLog();
}

inline std::string SettingsFile()
{
	return ConfigDir() + "/Brevan/mivora.conf";
}

/* ------------------------------------------------------------- main */

/* The embedded web view as the run script starts it: software rendering,
 * and without Chromium's sandbox only when running as root (which it
 * refuses otherwise). Its profile keeps cookies and cache under HOME, so
 * each run gets a fresh one. */
inline void UseWebEngineEnvironment(const std::string &home)
{
	if (geteuid() == 0)
		setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 1);
	std::string flags = getenv("QTWEBENGINE_CHROMIUM_FLAGS") ? getenv("QTWEBENGINE_CHROMIUM_FLAGS") : "";
	if (flags.find("--disable-gpu") == std::string::npos)
		flags += flags.empty() ? "--disable-gpu" : " --disable-gpu";
	setenv("QTWEBENGINE_CHROMIUM_FLAGS", flags.c_str(), 1);
	ziz::fixtures::runCommand({"mkdir", "-p", home + "/.local/share", home + "/.cache"});
	setenv("HOME", home.c_str(), 1);
	setenv("XDG_DATA_HOME", (home + "/.local/share").c_str(), 1);
	setenv("XDG_CACHE_HOME", (home + "/.cache").c_str(), 1);
}

template<typename TestClass> int RunAccountTest(int argc, char **argv, const char *name, int width = 1920,
						int height = 1080, bool memorySecrets = true)
{
	/* Texts of the client are Chinese; the dates are local times. */
	setenv("LANGUAGE", "zh_CN", 1);
	setenv("LANG", "zh_CN.UTF-8", 1);
	setenv("LC_ALL", "zh_CN.UTF-8", 1);
	setenv("TZ", "Asia/Shanghai", 1);
	tzset();

	ziz::fixtures::Xvfb::Options options;
	options.width = width;
	options.height = height;
	ziz::fixtures::Xvfb xvfb(options);
	if (!xvfb.start()) {
		fprintf(stderr, "Xvfb: %s\n", xvfb.error().c_str());
		return 1;
	}
	setenv("QT_QPA_PLATFORM", "xcb", 1);

	ziz::fixtures::TempDir cfg{name};
	setenv("XDG_CONFIG_HOME", cfg.path().c_str(), 1);
	UseWebEngineEnvironment(cfg.path() + "/home");

	ziz::fixtures::PlatformGuard guard;
	if (!winrun::StartPlatformGuard(guard))
		return 1;
	PlatformDouble pd;
	if (!pd.ok()) {
		fprintf(stderr, "platform double: %s\n", pd.error().c_str());
		return 1;
	}
	Platform() = &pd;
	ziz::fixtures::runCommand({"mkdir", "-p", cfg.path() + "/mivora"});
	ziz::fixtures::writeFile(cfg.path() + "/mivora/global.ini",
				 pd.platformSection() + "NetworkTimeoutMs=2000\n");

	if (chdir(MIVORA_RUN_BIN) != 0)
		return 1;
	base_set_log_handler(CaptureLog, nullptr);
	profiler_name_store_t *store = profiler_name_store_create();
	int ret;
	{
		ZIZApp app(argc, argv, store);
		app.AppInit();
		winrun::GuardPlatform(guard);
		if (memorySecrets)
			UseMemorySecrets();
		QDesktopServices::setUrlHandler("http", &Browser(), "open");
		QDesktopServices::setUrlHandler("https", &Browser(), "open");
		ZIZApp::WindowFactory().createMainWindow = []() -> ZIZMainWindow * { return new RecordingMain; };
		TestClass test;
		ret = QTest::qExec(&test, argc, argv);
		QDesktopServices::unsetUrlHandler("http");
		QDesktopServices::unsetUrlHandler("https");
		/* Windows delete their own pop-ups: guard every pointer. */
		QList<QPointer<QWidget>> windows;
		for (QWidget *w : QApplication::topLevelWidgets())
			windows << w;
		for (const QPointer<QWidget> &w : windows)
			delete w.data();
	}
	profiler_name_store_free(store);
	Platform() = nullptr;
	return winrun::GuardedResult(guard, ret);
}

} // namespace account_test
