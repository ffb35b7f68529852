/*
 * Runs the os_* calls against the real system: environment, file system, clock, process figures
 * and session bus. Tests change the environment through EnvVar, which restores it at scope end,
 * and work on files inside a TempDir. Strings returned by allocating calls go through take, which
 * copies and frees them. The sleep inhibitor tests differ in whether a bus can be reached, and
 * both use LogCapture to check that failure stays quiet.
 */
#include <util/platform.h>
#include <util/bmem.h>

#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <map>
#include <string>
#include <thread>
#include <unistd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

extern char **environ;

#include "test-helpers.hpp"

namespace {
// Sets or clears an environment variable for one scope.
class EnvVar {
public:
	EnvVar(const char *name, const char *value) : name_(name)
	{
		// The old value is copied because setenv may invalidate the pointer from getenv. had_
		// tells an unset variable from an empty one, so each is restored as it was.
		const char *old = getenv(name);
		had_ = old != nullptr;
		if (had_)
			old_ = old;
		if (value)
			setenv(name, value, 1);
		else
			unsetenv(name);
	}
	~EnvVar()
	{
		if (had_)
			setenv(name_.c_str(), old_.c_str(), 1);
		else
			unsetenv(name_.c_str());
	}

private:
	std::string name_, old_;
	bool had_ = false;
};

std::string config_path(const char *name, size_t size = 512)
{
	std::string buf(size, '\0');
	// A positive result is the length without the NUL, so the buffer is trimmed to it; zero or
	// less becomes "<fail>".
	int n = os_get_config_path(&buf[0], size, name);
	if (n <= 0)
		return "<fail>";
	buf.resize((size_t)n);
	return buf;
}

// Takes ownership of `p`: the text is copied before bfree, and null becomes "<null>" so that it
// can be compared like any other result.
std::string take(char *p)
{
	std::string s = p ? p : "<null>";
	bfree(p);
	return s;
}
} // namespace

TEST(Platform, ConfigPathFollowsXdgConfigHomeElseHome)
{
	struct Case {
		const char *xdg;
		const char *home;
		const char *name;
		std::string expected;
	} cases[] = {
		{"/x/cfg", "/home/u", "mivora/global.ini", "/x/cfg/mivora/global.ini"},
		{"/x/cfg", "/home/u", "", "/x/cfg"},
		{"/x/cfg", "/home/u", nullptr, "/x/cfg"},
		{nullptr, "/home/u", "mivora/logs", "/home/u/.config/mivora/logs"},
		{"", "/home/u", "mivora", "/home/u/.config/mivora"}, // empty counts as unset
		{nullptr, nullptr, "mivora", "<fail>"},
	};
	for (const Case &c : cases) {
		EnvVar xdg("XDG_CONFIG_HOME", c.xdg);
		EnvVar home("HOME", c.home);
		EXPECT_EQ(config_path(c.name), c.expected) << (c.name ? c.name : "(null)");
		std::string ptr = take(os_get_config_path_ptr(c.name));
		// The same failure shows as a non-positive length in the buffer form and as null in the
		// pointer form.
		EXPECT_EQ(ptr, c.expected == "<fail>" ? "<null>" : c.expected);
	}

	EnvVar xdg("XDG_CONFIG_HOME", "/x/cfg");
	// "/x/cfg/abc" needs 11 bytes with its NUL: a 10-byte buffer fails.
	EXPECT_EQ(config_path("abc", 10), "<fail>");
	EXPECT_EQ(config_path("abc", 11), "/x/cfg/abc");
}

TEST(Platform, ProgramDataPathIsBesideTheExecutablesFolder)
{
	char exe[PATH_MAX];
	// readlink adds no NUL, so the string below is built from the returned length.
	ssize_t n = readlink("/proc/self/exe", exe, sizeof(exe) - 1);
	ASSERT_GT(n, 0);
	std::string prefix(exe, (size_t)n);
	// For example, "/opt/app/bin/tests" becomes "/opt/app/bin", then "/opt/app", and the expected
	// path starts with "/opt/app/data/".
	prefix.erase(prefix.rfind('/')); // the executable
	prefix.erase(prefix.rfind('/')); // its folder

	char buf[512];
	// "%module%" has to come through unchanged: the name is plain text, not a format.
	int len = os_get_program_data_path(buf, sizeof(buf), "rur-evuvid/plugins/%module%");
	ASSERT_GT(len, 0);
	EXPECT_EQ(std::string(buf, (size_t)len), prefix + "/data/rur-evuvid/plugins/%module%");
	EXPECT_EQ(take(os_get_program_data_path_ptr("rur-evuvid")), prefix + "/data/rur-evuvid");
}

TEST(Platform, FoldersAreCreatedListedAndRemoved)
{
	ziztest::TempDir dir;
	ASSERT_FALSE(dir.path().empty());
	std::string deep = dir.file("a/b/c/d/e/f");

	EXPECT_EQ(os_mkdir(deep.c_str()), MKDIR_ERROR); // parent missing
	EXPECT_EQ(os_mkdirs(deep.c_str()), MKDIR_SUCCESS);
	EXPECT_EQ(os_mkdirs(deep.c_str()), MKDIR_EXISTS);
	EXPECT_EQ(os_mkdirs((deep + "/").c_str()), MKDIR_EXISTS);
	EXPECT_EQ(os_mkdir(deep.c_str()), MKDIR_EXISTS);
	// Works with plain os_mkdir because os_mkdirs has already made "a".
	EXPECT_EQ(os_mkdir(dir.file("a/new").c_str()), MKDIR_SUCCESS);

	ziztest::write_file(dir.file("plain"), "x");
	// A regular file in the way is an error, not MKDIR_EXISTS, and it cannot serve as a parent
	// either.
	EXPECT_EQ(os_mkdir(dir.file("plain").c_str()), MKDIR_ERROR);
	EXPECT_EQ(os_mkdirs(dir.file("plain/below").c_str()), MKDIR_ERROR);

	EXPECT_EQ(os_rmdir(dir.file("a/b").c_str()), -1); // not empty
	// Removes only the last folder, "f", so "a" is still there for the listing below.
	EXPECT_EQ(os_rmdir(deep.c_str()), 0);
	EXPECT_FALSE(os_file_exists(deep.c_str()));

	// Listing: a file, a folder and a link to a folder.
	ASSERT_EQ(symlink(dir.file("a").c_str(), dir.file("link").c_str()), 0);
	// The map makes the comparison independent of the order in which entries are read, and its
	// keys copy each name before the next os_readdir. "link" is expected as true, so a link counts
	// as what it points to.
	std::map<std::string, bool> seen;
	os_dir_t *d = os_opendir(dir.path().c_str());
	ASSERT_NE(d, nullptr);
	while (struct os_dirent *ent = os_readdir(d))
		seen[ent->d_name] = ent->directory;
	os_closedir(d);
	EXPECT_EQ(seen, (std::map<std::string, bool>{{".", true}, {"..", true}, {"a", true}, {"link", true}, {"plain", false}}));
	EXPECT_EQ(os_opendir(dir.file("plain").c_str()), nullptr);
	EXPECT_EQ(os_opendir(dir.file("missing").c_str()), nullptr);
}

TEST(Platform, GlobMarksDirectories)
{
	ziztest::TempDir dir;
	ASSERT_FALSE(dir.path().empty());
	ASSERT_EQ(os_mkdirs(dir.file("profiles/Untitled").c_str()), MKDIR_SUCCESS);
	ASSERT_EQ(os_mkdir(dir.file("profiles/Lecture 2").c_str()), MKDIR_SUCCESS);
	ziztest::write_file(dir.file("profiles/notes.json"), "{}");
	ziztest::write_file(dir.file("profiles/other.txt"), "");

	struct Case {
		const char *pattern;
		// Compared as a vector, so order matters: "Untitled" comes before "notes.json" because
		// capitals sort first in byte order.
		std::vector<std::pair<std::string, bool>> expected;
	} cases[] = {
		{"profiles/*",
		 {{"profiles/Lecture 2", true},
		  {"profiles/Untitled", true},
		  {"profiles/notes.json", false},
		  {"profiles/other.txt", false}}},
		{"profiles/*.json", {{"profiles/notes.json", false}}},
		{"profiles/*.none", {}},
		{"missing/*", {}},
	};
	for (const Case &c : cases) {
		os_glob_t *gl = nullptr;
		std::string pattern = dir.file(c.pattern);
		// A pattern without matches, even in a missing folder, still succeeds and gives an empty
		// list that must be freed.
		ASSERT_EQ(os_glob(pattern.c_str(), 0, &gl), 0) << c.pattern;
		ASSERT_NE(gl, nullptr);
		std::vector<std::pair<std::string, bool>> got;
		for (size_t i = 0; i < gl->gl_pathc; i++)
			got.emplace_back(std::string(gl->gl_pathv[i].path).substr(dir.path().size() + 1),
					 gl->gl_pathv[i].directory);
		EXPECT_EQ(got, c.expected) << c.pattern;
		os_globfree(gl);
	}
	os_globfree(nullptr);
}

TEST(Platform, FormattedFilenameAtAFixedClock)
{
	struct tm t = {};
	// struct tm counts years from 1900 and months from zero, so this is 1 March 2020, 14:05:09
	// local time.
	t.tm_year = 2020 - 1900;
	t.tm_mon = 2;
	t.tm_mday = 1;
	t.tm_hour = 14;
	t.tm_min = 5;
	t.tm_sec = 9;
	// Lets mktime work out daylight saving for the local zone.
	t.tm_isdst = -1;
	time_t when = mktime(&t);

	// With `space` false, spaces in the format's own text become underscores too, as in
	// "Replay_200301". An empty or null extension adds no dot, while an empty format still gets
	// its extension.
	struct Case {
		const char *ext;
		bool space;
		const char *format;
		const char *expected;
	} cases[] = {
		{"mp4", false, "%CCYY-%MM-%DD %hh-%mm-%ss", "2020-03-01_14-05-09.mp4"},
		{"mkv", true, "%CCYY-%MM-%DD %hh-%mm-%ss", "2020-03-01 14-05-09.mkv"},
		{"flv", false, "Replay %YY%MM%DD %H%M%S", "Replay_200301_140509.flv"},
		{"", true, "100%% %Y-%m-%d", "100% 2020-03-01"},
		{nullptr, true, "%Q%", "%Q%"}, // unknown codes stay as written
		{"txt", true, "", ".txt"},
	};
	for (const Case &c : cases)
		EXPECT_EQ(take(os_generate_formatted_filename_at(c.ext, c.space, c.format, when)), c.expected)
			<< c.format;

	// The live clock gives a name of the same shape.
	std::string now = take(os_generate_formatted_filename("mp4", false, "%CCYY-%MM-%DD %hh-%mm-%ss"));
	// Only the length, 23 characters, can be compared because the time is not fixed.
	EXPECT_EQ(now.size(), strlen("2020-03-01_14-05-09.mp4"));
}

TEST(Platform, ClockAndProcessFigures)
{
	uint64_t t0 = os_gettime_ns();
	os_sleep_ms(20);
	uint64_t t1 = os_gettime_ns();
	// Only a lower bound, 20 ms in nanoseconds, since a sleep may overrun.
	EXPECT_GE(t1 - t0, 20000000u);
	// A target already past returns false; one still 1 ms ahead returns true.
	EXPECT_FALSE(os_sleepto_ns(t0));
	EXPECT_TRUE(os_sleepto_ns(os_gettime_ns() + 1000000));

	os_cpu_usage_info_t *cpu = os_cpu_usage_info_start();
	ASSERT_NE(cpu, nullptr);
	std::atomic<bool> stop{false};
	std::thread busy([&] {
		// volatile keeps the loop doing real work, so the process uses measurable CPU time during
		// the 300 ms window.
		volatile uint64_t x = 0;
		while (!stop.load(std::memory_order_relaxed))
			x = x + 1;
	});
	os_sleep_ms(300);
	double usage = os_cpu_usage_info_query(cpu);
	// Must come before join, or the thread would never end.
	stop = true;
	busy.join();
	EXPECT_GT(usage, 0.0);
	EXPECT_LE(usage, 100.0);
	os_cpu_usage_info_destroy(cpu);

	EXPECT_GT(os_get_proc_resident_size(), 0u);
	ziztest::TempDir dir;
	EXPECT_GT(os_get_free_disk_space(dir.path().c_str()), 0u);
	EXPECT_EQ(os_get_free_disk_space("/no/such/folder"), 0u);
	EXPECT_GE(os_get_logical_cores(), 1);
}

TEST(Platform, SleepInhibitorWithoutSessionIsQuietlyInactive)
{
	// Each of these can lead a client to a session bus, so all three are removed before the
	// inhibitor is created.
	EnvVar bus("DBUS_SESSION_BUS_ADDRESS", nullptr);
	EnvVar runtime("XDG_RUNTIME_DIR", nullptr);
	EnvVar display("DISPLAY", nullptr);

	ziztest::LogCapture log;
	os_inhibit_t *inhibit = os_inhibit_sleep_create("Mivora is streaming");
	ASSERT_NE(inhibit, nullptr);
	// Switching on fails the same way when repeated, and switching off still returns true.
	EXPECT_FALSE(os_inhibit_sleep_set_active(inhibit, true));
	EXPECT_FALSE(os_inhibit_sleep_set_active(inhibit, true));
	EXPECT_TRUE(os_inhibit_sleep_set_active(inhibit, false));
	os_inhibit_sleep_destroy(inhibit);
	os_inhibit_sleep_destroy(nullptr);
	// Counted after both destroy calls, so messages from teardown are included.
	EXPECT_EQ(log.count_at_or_below(LOG_WARNING), 0);
}

namespace {
// A private session bus daemon, stopped on destruction.
class PrivateBus {
public:
	PrivateBus()
	{
		int fds[2];
		if (pipe(fds) != 0)
			return;
		posix_spawn_file_actions_t fa;
		posix_spawn_file_actions_init(&fa);
		posix_spawn_file_actions_adddup2(&fa, fds[1], STDOUT_FILENO);
		posix_spawn_file_actions_addclose(&fa, fds[0]);
		// --nofork keeps pid_ the daemon's own process, so the destructor's signal reaches it. The
		// address is printed to descriptor 1, which is the pipe.
		char *argv[] = {(char *)"dbus-daemon", (char *)"--session", (char *)"--nofork",
				(char *)"--print-address=1", nullptr};
		if (posix_spawnp(&pid_, "dbus-daemon", &fa, nullptr, argv, environ) != 0)
			pid_ = -1;
		posix_spawn_file_actions_destroy(&fa);
		// With the parent's write end closed, fgets sees end of file if the daemon exits without
		// printing, instead of blocking.
		close(fds[1]);
		FILE *f = fdopen(fds[0], "r");
		char line[1024];
		if (pid_ > 0 && f && fgets(line, sizeof(line), f)) {
			address_ = line;
			// The line ending is not part of the address and must not reach the environment
			// variable.
			while (!address_.empty() && (address_.back() == '\n' || address_.back() == '\r'))
				address_.pop_back();
		}
		if (f)
			fclose(f);
	}
	~PrivateBus()
	{
		// The check matters because kill with -1 would signal every process it is allowed to
		// reach. waitpid then reaps the child.
		if (pid_ > 0) {
			kill(pid_, SIGTERM);
			waitpid(pid_, nullptr, 0);
		}
	}
	const std::string &address() const { return address_; }

private:
	pid_t pid_ = -1;
	std::string address_;
};
} // namespace

TEST(Platform, SleepInhibitorOnABusWithoutScreenSaverIsQuietlyInactive)
{
	// Declared first and so destroyed last: the inhibitor is gone and the environment restored
	// before the daemon stops.
	PrivateBus bus;
	ASSERT_FALSE(bus.address().empty()) << "dbus-daemon did not start";
	EnvVar address("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str());
	EnvVar display("DISPLAY", nullptr);

	ziztest::LogCapture log;
	os_inhibit_t *inhibit = os_inhibit_sleep_create("Mivora is streaming");
	EXPECT_FALSE(os_inhibit_sleep_set_active(inhibit, true));
	EXPECT_TRUE(os_inhibit_sleep_set_active(inhibit, false));
	os_inhibit_sleep_destroy(inhibit);
	EXPECT_EQ(log.count_at_or_below(LOG_WARNING), 0);
}
