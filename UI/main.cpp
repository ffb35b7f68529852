/* Process entry: prepares the process, upgrades stored profiles, runs the
 * application inside one guarded block and shuts everything down in order. */

#include "ziz-app.hpp"
#include "ziz-log.hpp"

#include <util/base.h>
#include <util/bmem.h>
#include <util/platform.h>
#include <util/profiler.h>
#include <ziz-data.h>
#include <ziz.h>

#include <curl/curl.h>

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <memory>
#include <pthread.h>
#include <strings.h>
#include <unistd.h>

/* SIGINT writes one byte here; the GUI thread reads it and closes the main
 * window, so the signal handler itself touches nothing of Qt. */
static int sigintPipe[2] = {-1, -1};

// Runs in signal context, so it does no more than call write(), which is async-signal-safe. If the
// pipe could not be created, the descriptor is -1 and nothing is written. A full pipe loses the
// byte, but then earlier bytes already wait to wake the GUI thread.
static void ctrlc_handler(int)
{
	if (sigintPipe[1] >= 0) {
		char byte = 1;
		ssize_t ignored = write(sigintPipe[1], &byte, 1);
		(void)ignored;
	}
}

// Moves one encoder file from the boolean "cbr" to the string "rate_control". For ziz_x264 without
// a stored rate_control: no cbr gives CBR, cbr true gives CBR, cbr false gives VBR, and cbr false
// with use_bufsize on and buffer_size 0 gives CRF. Other encoders change only when cbr is present.
// A missing or unreadable file is left alone.
static void convert_14_2_encoder_setting(const char *encoder, const char *file)
{
	ziz_data_t *data = ziz_data_create_from_json_file_safe(file, "bak");
	if (!data)
		return;

	ziz_data_item_t *cbr_item = ziz_data_item_byname(data, "cbr");
	// Looked up before rate_control is written below, so the later test still tells whether the
	// file itself had one.
	ziz_data_item_t *rc_item = ziz_data_item_byname(data, "rate_control");
	bool modified = false;
	bool cbr = true;

	if (cbr_item) {
		// The flag is read before its value is removed; the CRF choice below needs it too.
		cbr = ziz_data_item_get_bool(cbr_item);
		ziz_data_item_unset_user_value(cbr_item);
		ziz_data_set_string(data, "rate_control", cbr ? "CBR" : "VBR");
		modified = true;
	}

	if (!rc_item && strcasecmp(encoder, "ziz_x264") == 0) {
		if (!cbr_item)
			ziz_data_set_string(data, "rate_control", "CBR");
		else if (!cbr && ziz_data_get_bool(data, "use_bufsize") && ziz_data_get_int(data, "buffer_size") == 0)
			ziz_data_set_string(data, "rate_control", "CRF");
		modified = true;
	}

	if (modified)
		ziz_data_save_json_safe(data, file, "tmp", "bak");

	ziz_data_item_release(&rc_item);
	ziz_data_item_release(&cbr_item);
	ziz_data_release(data);
}

// Splits a local path in FFURL into folder and extension by scanning back from its end. Each
// further dot before the slash widens the extension: "/rec/a.tar.gz" first gives "gz", then
// "tar.gz", and the slash ends the scan with folder "/rec". Returns true only when the
// configuration was changed and must be saved.
static bool update_ffmpeg_output(config_t *config)
{
	// A stored FFOutputToFile means the profile already has the newer form, so its values are not
	// overwritten.
	if (config_has_user_value(config, "AdvOut", "FFOutputToFile"))
		return false;

	const char *url = config_get_string(config, "AdvOut", "FFURL");
	// An address with a scheme is a network target and stays in FFURL.
	if (!url || strstr(url, "://") != nullptr)
		return false;

	std::string value = url;
	std::string extension;
	std::string folder = value;
	for (size_t i = value.size(); i > 0; i--) {
		char c = value[i - 1];
		if (c == '.') {
			extension = value.substr(i);
		} else if (c == '/' || c == '\\') {
			folder = value.substr(0, i - 1);
			break;
		}
	}
	// Nothing has been written up to here, so a path without an extension leaves the profile as it
	// was.
	if (extension.empty())
		return false;

	config_remove_value(config, "AdvOut", "FFURL");
	config_set_string(config, "AdvOut", "FFFilePath", folder.c_str());
	config_set_string(config, "AdvOut", "FFExtension", extension.c_str());
	config_set_bool(config, "AdvOut", "FFOutputToFile", true);
	return true;
}

// Lifts the reconnect values of the output mode in use into the common Output section. With Mode
// "Advanced" and RetryDelay 5 in AdvOut, Output gets RetryDelay 5; any other mode reads
// SimpleOutput. Only values the user stored are copied, so defaults stay defaults.
static bool move_reconnect_settings(config_t *config)
{
	if (!config_has_user_value(config, "Output", "Mode"))
		return false;

	const char *mode = config_get_string(config, "Output", "Mode");
	const char *section = (mode && strcmp(mode, "Advanced") == 0) ? "AdvOut" : "SimpleOutput";

	bool changed = false;
	if (config_has_user_value(config, section, "Reconnect")) {
		config_set_bool(config, "Output", "Reconnect", config_get_bool(config, section, "Reconnect"));
		changed = true;
	}
	if (config_has_user_value(config, section, "RetryDelay")) {
		config_set_int(config, "Output", "RetryDelay", (int32_t)config_get_uint(config, section, "RetryDelay"));
		changed = true;
	}
	if (config_has_user_value(config, section, "MaxRetries")) {
		config_set_int(config, "Output", "MaxRetries", (int32_t)config_get_uint(config, section, "MaxRetries"));
		changed = true;
	}

	// Once something was copied, the old keys go from both sections, including those of the mode
	// not in use.
	if (changed) {
		for (const char *sec : {"SimpleOutput", "AdvOut"}) {
			config_remove_value(config, sec, "Reconnect");
			config_remove_value(config, sec, "RetryDelay");
			config_remove_value(config, sec, "MaxRetries");
		}
	}
	return changed;
}

// Walks the profile folders and upgrades each basic.ini and its two encoder files in place.
// Folders whose basic.ini does not open are passed over whole, encoder files included.
static void upgrade_stored_profiles()
{
	char path[512];
	int len = portable_mode ? snprintf(path, sizeof(path), "../config/mivora/basic/profiles")
				: os_get_config_path(path, sizeof(path), "mivora/basic/profiles");
	// A length that reaches the buffer size means the path was cut off; it is not used then.
	if (len <= 0 || (size_t)len >= sizeof(path) || !os_file_exists(path))
		return;

	os_dir_t *dir = os_opendir(path);
	if (!dir)
		return;

	while (struct os_dirent *entry = os_readdir(dir)) {
		if (!entry->directory || strcmp(entry->d_name, ".") == 0 || strcmp(entry->d_name, "..") == 0)
			continue;

		std::string profile = std::string(path) + "/" + entry->d_name;
		std::string ini = profile + "/basic.ini";
		ConfigFile config;
		if (config.Open(ini.c_str(), CONFIG_OPEN_EXISTING) != CONFIG_SUCCESS)
			continue;

		bool changed = update_ffmpeg_output(config);
		if (!changed)
			changed = move_reconnect_settings(config);
		if (changed)
			SaveUserConfig(config);

		// Either name may be null; the empty text put in its place never equals ziz_x264, so only
		// a stored cbr flag is converted.
		const char *recEncoder = config_get_string(config, "AdvOut", "RecEncoder");
		const char *streamEncoder = config_get_string(config, "AdvOut", "Encoder");
		convert_14_2_encoder_setting(recEncoder ? recEncoder : "", (profile + "/recordEncoder.json").c_str());
		convert_14_2_encoder_setting(streamEncoder ? streamEncoder : "",
					     (profile + "/streamEncoder.json").c_str());
	}
	os_closedir(dir);
}

static void print_help()
{
	std::cout << "--help, -h: Get list of available commands.\n\n"
		  << "--startstreaming: Automatically start streaming.\n"
		  << "--startrecording: Automatically start recording.\n"
		  << "--startreplaybuffer: Start replay buffer.\n\n"
		  << "--collection <string>: Use specific scene collection.\n"
		  << "--profile <string>: Use specific profile.\n"
		  << "--scene <string>: Start with specific scene.\n\n"
		  << "--studio-mode: Enable studio mode.\n"
		  << "--minimize-to-tray: Minimize to system tray.\n"
		  << "--portable, -p: Use portable mode.\n"
		  << "--multi, -m: Don't warn when launching multiple instances.\n\n"
		  << "--verbose: Make log more verbose.\n"
		  << "--always-on-top: Start in 'always on top' mode.\n\n"
		  << "--unfiltered_log: Make log unfiltered.\n\n"
		  << "--allow-opengl: Allow OpenGL on Windows.\n\n"
		  << "--version, -V: Get current version.\n";
}

static bool arg_is(const char *arg, const char *long_form, const char *short_form = nullptr)
{
	return strcmp(arg, long_form) == 0 || (short_form && strcmp(arg, short_form) == 0);
}

/* Returns -1 to go on, else the exit status. */
static int parse_options(int argc, char *argv[])
{
	// Options match whole arguments, and unknown ones are passed over. An option with a value
	// steps i past it, so the value is not read as an option; at the end of the line, with no
	// value left, it is ignored.
	for (int i = 1; i < argc; i++) {
		const char *arg = argv[i];
		bool hasValue = i + 1 < argc;

		if (arg_is(arg, "--portable", "-p")) {
			portable_mode = true;
		} else if (arg_is(arg, "--multi", "-m")) {
		} else if (arg_is(arg, "--verbose")) {
			log_verbose = true;
		} else if (arg_is(arg, "--always-on-top")) {
			opt_always_on_top = true;
		} else if (arg_is(arg, "--unfiltered_log")) {
			unfiltered_log = true;
		} else if (arg_is(arg, "--startstreaming")) {
			opt_start_streaming = true;
		} else if (arg_is(arg, "--startrecording")) {
			opt_start_recording = true;
		} else if (arg_is(arg, "--startreplaybuffer")) {
			opt_start_replaybuffer = true;
		} else if (arg_is(arg, "--collection")) {
			if (hasValue)
				opt_starting_collection = argv[++i];
		} else if (arg_is(arg, "--profile")) {
			if (hasValue)
				opt_starting_profile = argv[++i];
		} else if (arg_is(arg, "--scene")) {
			if (hasValue)
				opt_starting_scene = argv[++i];
		} else if (arg_is(arg, "--minimize-to-tray")) {
			opt_minimize_tray = true;
		} else if (arg_is(arg, "--studio-mode")) {
			opt_studio_mode = true;
		} else if (arg_is(arg, "--allow-opengl")) {
			opt_allow_opengl = true;
		} else if (arg_is(arg, "--help", "-h")) {
			print_help();
			return 0;
		} else if (arg_is(arg, "--version", "-V")) {
			std::cout << "MIV Studio - " << "1.1.9" << " (" << "mac)" << "\n";
			return 0;
		}
	}
	return -1;
}

// Stops the profiler before taking the snapshot, prints it and saves it under the log's name:
// "run.txt" gives "mivora/profiler_data/run.csv.gz". Without a dot in the log name no file is
// saved. The name store is not freed here; main does that afterwards.
static void ProfilerFree(profiler_name_store_t *)
{
	profiler_stop();

	profiler_snapshot_t *snap = profiler_snapshot_create();
	profiler_print(snap);
	profiler_print_time_between_calls(snap);

	std::string logName = GetCurrentLogName();
	size_t dot = logName.rfind('.');
	if (dot != std::string::npos) {
		std::string rel = "mivora/profiler_data/" + logName.substr(0, dot) + ".csv.gz";
		char path[512];
		if (GetConfigPath(path, sizeof(path), rel.c_str()) > 0 && !profiler_snapshot_dump_csv_gz(snap, path))
			blog(LOG_WARNING, "Could not save profiler data to '%s'", path);
	}

	profiler_free();
	profiler_snapshot_free(snap);
}

// One name shared by main, which registers and starts this profile root, and by run_program, which
// ends it.
static const char *run_program_init = "run_program_init";

// Returns the event loop's result, 0 when ZIZInit declines to go on, or -1 when the start threw a
// message key.
static int run_program(LogFileStream &logFile, int argc, char *argv[], profiler_name_store_t *store)
{
	int ret = -1;
	bool initEnded = false;
	// Ends the init measurement exactly once: just before the event loop on a normal start, or at
	// the end of the function when the loop was never entered.
	auto endInit = [&]() {
		if (!initEnded)
			profile_end(run_program_init);
		initEnded = true;
	};

	// Qt takes this attribute into account only when it is set before the application object is
	// created.
	QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
	// The dot means the executable's folder, which main has made the working directory.
	QCoreApplication::addLibraryPath(".");
	QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);

	std::unique_ptr<ZIZApp> program(new ZIZApp(argc, argv, store));

	QSocketNotifier sigintNotifier(sigintPipe[0], QSocketNotifier::Read);
	// Takes up to 16 waiting bytes at once, so several quick interrupts can end in one close. Left
	// unread, they would make the notifier fire again and again.
	QObject::connect(&sigintNotifier, &QSocketNotifier::activated, [&](int) {
		char buf[16];
		ssize_t ignored = read(sigintPipe[0], buf, sizeof(buf));
		(void)ignored;
		if (ZIZMainWindow *main = program->GetMainWindow())
			main->close();
	});

	// Declared outside the try block, since the installed translator must live as long as the
	// event loop runs.
	std::unique_ptr<ZIZTranslator> translator;
	try {
		program->AppInit();

		delete_oldest_file("mivora/profiler_data");
		create_log_file(logFile);

		translator.reset(new ZIZTranslator);
		program->installTranslator(translator.get());

		if (argc > 1) {
			std::string args;
			for (int i = 1; i < argc; i++) {
				if (i > 1)
					args += " ";
				args += argv[i];
			}
			blog(LOG_INFO, "Command Line Arguments: %s", args.c_str());
		}

		if (!program->ZIZInit()) {
			ret = 0;
		} else {
			// Ends the measurement here so that it covers the start and not the whole session.
			endInit();
			ret = program->exec();
		}
	} catch (const char *key) {
		// Only a thrown const char * arrives here, taken as the key of the startup message; other
		// exception types are not caught.
		ZIZApp::ReportStartupKey(key);
		ret = -1;
	}

	// The translator goes while the application still exists. After a failed start the init
	// measurement is still open, so it includes this teardown.
	translator.reset();
	program.reset();
	endInit();
	return ret;
}

// The order of steps counts: the working directory comes before any relative path, signals and
// options before the application, and the portable decision before the profile upgrade. The log
// stream is closed last.
int main(int argc, char *argv[])
{
	std::string exeDir = argv[0];
	size_t slash = exeDir.rfind('/');
	// "/opt/app/ziz" gives "/opt/app" and a bare "ziz" gives ".". For "/ziz" the slash is at 0,
	// and the length of 1 keeps "/" instead of an empty text.
	exeDir = slash == std::string::npos ? std::string(".") : exeDir.substr(0, slash ? slash : 1);
	std::cout << exeDir << "\n---------------------" << std::endl;
	if (chdir(exeDir.c_str()) != 0) {
		/* Every relative path of the program starts here: stop rather than
		 * read or write somewhere else. */
		std::cout << "Failed to enter " << exeDir << ": " << strerror(errno) << std::endl;
		return 1;
	}
	char cwd[4096];
	if (getcwd(cwd, sizeof(cwd)))
		std::cout << cwd << "\n---------------------" << std::endl;

	/* Non-blocking, so a burst of signals that fills the pipe never blocks
	 * the handler; close-on-exec, so a started process does not inherit it. */
	if (pipe2(sigintPipe, O_NONBLOCK | O_CLOEXEC) != 0) {
		// Marks both ends unusable, which ctrlc_handler checks before it writes.
		sigintPipe[0] = sigintPipe[1] = -1;
	}

	struct sigaction sig_handler = {};
	sig_handler.sa_handler = ctrlc_handler;
	sigemptyset(&sig_handler.sa_mask);
	sig_handler.sa_flags = 0;
	// Writing to a connection the peer has closed then fails with EPIPE instead of ending the
	// process.
	signal(SIGPIPE, SIG_IGN);
	sigaction(SIGINT, &sig_handler, nullptr);

	// Threads inherit the signal mask of their creator, so SIGPIPE is blocked before the
	// application is built.
	sigset_t sigpipe_mask;
	sigemptyset(&sigpipe_mask);
	sigaddset(&sigpipe_mask, SIGPIPE);
	if (pthread_sigmask(SIG_BLOCK, &sigpipe_mask, nullptr) != 0) {
		perror("pthread_sigmask");
		exit(1);
	}

	base_get_log_handler(&def_log_handler, nullptr);

	ziz_set_cmdline_args(argc, argv);

	int status = parse_options(argc, argv);
	// Help and version leave here, before libcurl, the profiler and the application need any
	// shutdown.
	if (status >= 0)
		return status;

	// A marker file beside the executable's folder has the effect of --portable; the first one
	// found is enough.
	if (!portable_mode) {
		for (const char *marker :
		     {"../portable_mode", "../ziz_portable_mode", "../portable_mode.txt", "../ziz_portable_mode.txt"}) {
			if (os_file_exists(marker)) {
				portable_mode = true;
				break;
			}
		}
	}

	// Needs the final portable_mode to pick its folder, and must be done before the application
	// object is there to use the profiles.
	upgrade_stored_profiles();

	// Called before the application is created, because libcurl's global set-up is not guaranteed
	// to be thread-safe in every build.
	curl_global_init(CURL_GLOBAL_ALL);

	// Qt reads the platform choice while the application object is constructed, so it has to be in
	// the environment by now.
	if (!getenv("QT_QPA_PLATFORM"))
		setenv("QT_QPA_PLATFORM", "xcb", 0);
	/* Chosen before the application exists; a value already in the
	 * environment wins. */
	if (!kClientWindowsUseOpenGL)
		setenv("QT_XCB_GL_INTEGRATION", "none", 0);

	// Outlives run_program, so that messages from the shutdown and the leak count below can still
	// be written.
	LogFileStream logFile;
	int ret;
	{
		profiler_name_store_t *store = profiler_name_store_create();
		profiler_start();
		profile_register_root(run_program_init, 0);
		profile_start(run_program_init);

		ret = run_program(logFile, argc, argv, store);

		ProfilerFree(store);
		profiler_name_store_free(store);
	}

	// Counted after the application, the profiler and the name store are gone, so their memory
	// does not show up as leaks.
	blog(LOG_INFO, "Number of memory leaks: %ld", (long)bnum_allocs());
	// The handler is removed before the stream closes; otherwise a late message would go to a
	// closed file.
	remove_log_handler();
	logFile.Close();
	return ret;
}
