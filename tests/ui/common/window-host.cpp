/*
 * Hosts a test inside the real application and records what it shows. Run sets up the log capture,
 * the private servers and a temporary home, then gives winrun::RunApp a callback that registers
 * the test types, installs the watchers and calls the test's exec. Tests call WriteProfile before
 * OpenMainWindow, and read results back through Log, Boxes and TrayMessages. Log has a mutex,
 * while the boxes and balloons are kept without one.
 */
#include "window-host.hpp"
#include "window-run.hpp"

#include "test-output-types.hpp"

#include <util/config-file.h>
#include <util/platform.h>
#include <util/profiler.h>

#include <QElapsedTimer>
#include <QLabel>
#include <QMessageBox>
#include <QTimer>

#include <xcb/xcb.h>

#include <cstdarg>
#include <cstdio>
#include <unistd.h>

namespace host {

static std::string ProfileFolder()
{
	char base[512];
	if (GetConfigPath(base, sizeof(base), "mivora/basic/profiles") <= 0)
		return {};
	const char *dir = config_get_string(AppGlobalConfig(), "Basic", "ProfileDir");
	return std::string(base) + "/" + (dir ? dir : "");
}

std::string ProfileFile(const char *file)
{
	return ProfileFolder() + "/" + file;
}

bool WriteProfile(const std::vector<Key> &keys)
{
	const std::string folder = ProfileFolder();
	if (folder.empty() || os_mkdirs(folder.c_str()) == MKDIR_ERROR)
		return false;
	config_t *config = nullptr;
	if (config_open(&config, (folder + "/basic.ini").c_str(), CONFIG_OPEN_ALWAYS) != CONFIG_SUCCESS)
		return false;
	for (const Key &k : keys)
		config_set_string(config, k.section, k.name, k.value.c_str());
	bool ok = config_save(config) == CONFIG_SUCCESS;
	config_close(config);
	return ok;
}

std::vector<Key> BaseProfile(std::vector<Key> extra)
{
	std::vector<Key> keys = {
		{"Video", "BaseCX", "640"},       {"Video", "BaseCY", "360"},   {"Video", "OutputCX", "640"},
		{"Video", "OutputCY", "360"},     {"Video", "FPSType", "1"},    {"Video", "FPSInt", "20"},
		{"Audio", "SampleRate", "44100"}, {"Audio", "ChannelSetup", "Stereo"},
	};
	// The extra keys go last and WriteProfile sets keys in order, so one that repeats a base key
	// wins: {"Video", "FPSInt", "30"} turns 20 fps into 30.
	keys.insert(keys.end(), extra.begin(), extra.end());
	return keys;
}

ZIZBasic *OpenMainWindow()
{
	CurrentApp()->MainInit();
	return ZIZBasic::Get();
}

void CloseMainWindow()
{
	// RunApp deletes ZIZBasic::Get() once more after this, so Get() has to return null when the
	// window is gone.
	delete ZIZBasic::Get();
	QCoreApplication::processEvents();
}

Log &Log::Get()
{
	static Log log;
	return log;
}

void Log::Install()
{
	base_set_log_handler(&Log::Handler, this);
}

void Log::Handler(int lvl, const char *format, va_list args, void *param)
{
	auto *self = static_cast<Log *>(param);
	char buf[8192];
	// A line longer than 8191 bytes is cut here, in the stored copy as well.
	vsnprintf(buf, sizeof(buf), format, args);
	fprintf(stderr, "%d: %s\n", lvl, buf);

	std::function<void(const std::string &)> watcher;
	{
		std::lock_guard<std::mutex> lock(self->mutex);
		self->lines.emplace_back(buf);
		// Copied under the lock and called after its release, so a watcher may use Count or Lines
		// without a deadlock. A call already under way can outlast SetWatcher, so what a watcher
		// captures must live long enough.
		watcher = self->watcher;
	}
	if (watcher)
		watcher(buf);
}

int Log::Count(const std::string &text)
{
	std::lock_guard<std::mutex> lock(mutex);
	int n = 0;
	for (const std::string &l : lines)
		if (l.find(text) != std::string::npos)
			n++;
	return n;
}

std::vector<std::string> Log::Lines()
{
	std::lock_guard<std::mutex> lock(mutex);
	return lines;
}

void Log::SetWatcher(std::function<void(const std::string &)> w)
{
	std::lock_guard<std::mutex> lock(mutex);
	watcher = std::move(w);
}

ziz_service_t *CustomService(const std::string &server, const std::string &key)
{
	ziz_data_t *settings = ziz_data_create();
	ziz_data_set_string(settings, "server", server.c_str());
	ziz_data_set_string(settings, "key", key.c_str());
	ziz_service_t *service = ziz_service_create("rtmp_custom", "default_service", settings, nullptr);
	ziz_data_release(settings);
	return service;
}

void AddColorSource(ziz_scene_t *scene, uint32_t abgr, const char *name)
{
	struct ziz_video_info ovi = {};
	// The size comes from the engine's current video settings, 640x360 with BaseProfile alone, so
	// video has to be set up before this call.
	ziz_get_video_info(&ovi);
	ziz_data_t *settings = ziz_data_create();
	ziz_data_set_int(settings, "color", abgr);
	ziz_data_set_int(settings, "width", ovi.base_width);
	ziz_data_set_int(settings, "height", ovi.base_height);
	ziz_source_t *source = ziz_source_create("color_source", name, settings, nullptr);
	ziz_scene_add(scene, source);
	ziz_source_release(source);
	ziz_data_release(settings);
}

/* Owns "_NET_SYSTEM_TRAY_S0" as a tray manager would, so Qt finds a
 * system tray; the docking requests it gets are left unanswered. */
class TrayOwner {
public:
	bool Start()
	{
		conn = xcb_connect(nullptr, nullptr);
		if (xcb_connection_has_error(conn))
			return false;
		xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(conn)).data;
		window = xcb_generate_id(conn);
		xcb_create_window(conn, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 1, 1, 0,
				  XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
		xcb_atom_t selection = Atom("_NET_SYSTEM_TRAY_S0");
		xcb_set_selection_owner(conn, window, selection, XCB_CURRENT_TIME);

		// Announces the new owner to clients that already wait for a tray: time, selection atom
		// and owner window, sent to the root window.
		xcb_client_message_event_t ev = {};
		ev.response_type = XCB_CLIENT_MESSAGE;
		ev.format = 32;
		ev.window = screen->root;
		ev.type = Atom("MANAGER");
		ev.data.data32[0] = XCB_CURRENT_TIME;
		ev.data.data32[1] = selection;
		ev.data.data32[2] = window;
		xcb_send_event(conn, 0, screen->root, XCB_EVENT_MASK_STRUCTURE_NOTIFY, (const char *)&ev);

		/* A round trip, so the selection is owned before anyone asks. */
		xcb_get_selection_owner_reply_t *owner =
			xcb_get_selection_owner_reply(conn, xcb_get_selection_owner(conn, selection), nullptr);
		bool ok = owner && owner->owner == window;
		free(owner);
		return ok;
	}
	~TrayOwner()
	{
		// Closing the connection destroys the window and with it the ownership of the selection,
		// so the object must outlive the application's use of the tray.
		if (conn)
			xcb_disconnect(conn);
	}

private:
	xcb_atom_t Atom(const char *name)
	{
		xcb_intern_atom_reply_t *r =
			xcb_intern_atom_reply(conn, xcb_intern_atom(conn, 0, (uint16_t)strlen(name), name), nullptr);
		xcb_atom_t atom = r ? r->atom : XCB_ATOM_NONE;
		free(r);
		return atom;
	}
	xcb_connection_t *conn = nullptr;
	xcb_window_t window = 0;
};

/* Records every tray balloon as it is shown. */
class BalloonWatcher : public QObject {
public:
	std::vector<QString> messages;

protected:
	bool eventFilter(QObject *obj, QEvent *event) override
	{
		// QBalloonTip is internal to Qt, so there is no public type to cast to and the class is
		// matched by name.
		if (event->type() == QEvent::Show && obj->isWidgetType() &&
		    strcmp(obj->metaObject()->className(), "QBalloonTip") == 0) {
			QStringList texts;
			for (QLabel *label : obj->findChildren<QLabel *>())
				if (!label->text().isEmpty())
					texts << label->text();
			messages.push_back(texts.join('\n'));
		}
		return false;
	}
};

static BalloonWatcher *balloons = nullptr;
static std::vector<Box> boxes;

std::vector<Box> Boxes()
{
	return boxes;
}

/* Closes every visible message box; a modal one would otherwise hold the
 * test inside its nested event loop. */
static void CloseBoxes()
{
	for (QWidget *w : QApplication::topLevelWidgets()) {
		auto *box = qobject_cast<QMessageBox *>(w);
		if (!box || !box->isVisible() || box->property("hostClosed").toBool())
			continue;
		// The box stays visible until the queued reject runs, so the mark keeps the next tick from
		// recording it twice.
		box->setProperty("hostClosed", true);
		boxes.push_back({box->windowTitle(), box->text()});
		fprintf(stderr, "box: %s: %s\n", qPrintable(box->windowTitle()), qPrintable(box->text()));
		// Queued, so the box closes from the event loop and not while the list of widgets is being
		// walked.
		QMetaObject::invokeMethod(box, "reject", Qt::QueuedConnection);
	}
}

std::vector<QString> TrayMessages()
{
	return balloons ? balloons->messages : std::vector<QString>();
}

int Run(int argc, char **argv, Options options, std::function<int(int, char **)> exec)
{
	Log::Get().Install();

	setenv("LANGUAGE", "en_US", 1);
	setenv("LANG", "en_US.UTF-8", 1);
	setenv("LC_ALL", "C.UTF-8", 1);

	winrun::ServerOptions so;
	so.pulse = options.pulse;
	so.bus = options.bus;
	so.x = options.x;
	winrun::Servers servers(so);
	if (!servers.StartX())
		return 1;
	// Needs the X server to be up, and is declared after `servers` so that it disconnects before
	// the server stops.
	TrayOwner tray;
	if (options.trayHost && !tray.Start()) {
		fprintf(stderr, "could not own the X system tray\n");
		return 1;
	}
	if (!servers.StartOthers())
		return 1;

	ziz::fixtures::TempDir home("window-test");
	setenv("HOME", home.path().c_str(), 1);
	setenv("XDG_CONFIG_HOME", home.mkdir("config").c_str(), 1);
	setenv("QT_QPA_PLATFORM", "xcb", 1);
	if (chdir(MIVORA_RUN_BIN) != 0) {
		perror("chdir " MIVORA_RUN_BIN);
		return 1;
	}

	winrun::AppOptions app;
	// Adds to the default set, so "QrServiceUrl" stays closed whatever the test lists.
	app.closedAddresses.insert(options.closedAddresses.begin(), options.closedAddresses.end());
	return winrun::RunApp(argc, argv, app, [&]() {
		test_types::RegisterTestTypes();
		BalloonWatcher watcher;
		balloons = &watcher;
		qApp->installEventFilter(&watcher);
		QTimer boxCloser;
		QObject::connect(&boxCloser, &QTimer::timeout, CloseBoxes);
		// The timer also fires inside the nested event loop of a modal box, which lets CloseBoxes
		// run while exec is blocked there.
		boxCloser.start(50);
		int ret = exec(argc, argv);
		// Cleared before `watcher` leaves scope, as TrayMessages would otherwise follow a dangling
		// pointer.
		balloons = nullptr;
		// The box timer is still active here, so a box that opens its own event loop during the
		// tear-down is closed too.
		CloseMainWindow();
		return ret;
	});
}

} // namespace host
