/* The real client as a user starts it: command line, start-up errors with
 * their boxes and exit codes, signals, and a normal end. */

#include "client-run.hpp"
#include "x-windows.hpp"

#include <ziz-fixtures/xvfb.hpp>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/stat.h>

using ziz::fixtures::Millis;

static const char *loginTitle = "米沃拉";

class XEnvironment : public ::testing::Environment {
public:
	ziz::fixtures::Xvfb xvfb;
	void SetUp() override { ASSERT_TRUE(xvfb.start()) << xvfb.error(); }
	void TearDown() override { xvfb.stop(); }
};

/* Closes `expect` boxes with this title one after the other. A box counts
 * only once it is gone: a close that reaches a box while it is still being
 * set up can be lost, so it is sent again until the box goes away. */
static ::testing::AssertionResult CloseBoxes(const std::string &title, int expect, int timeoutMs = 15000)
{
	for (int n = 1; n <= expect; n++) {
		uint32_t id = xwin::WaitFor(title, timeoutMs);
		if (!id)
			return ::testing::AssertionFailure() << "box " << n << " of " << expect << " (\"" << title
							     << "\") never showed";
		bool gone = false;
		for (int attempt = 0; attempt < 20 && !gone; attempt++) {
			xwin::SendClose(id);
			gone = xwin::WaitGone(id, 500);
		}
		if (!gone)
			return ::testing::AssertionFailure()
			       << "box " << n << " of " << expect << " (\"" << title << "\") is still shown after 20 closes";
	}
	return ::testing::AssertionSuccess();
}

/* True while `sig` was sent to the process and none of its threads took it
 * yet (the ShdPnd mask of /proc/<pid>/status). */
static bool SignalPending(int pid, int sig)
{
	std::string status = ziz::fixtures::readFile("/proc/" + std::to_string(pid) + "/status");
	size_t at = status.find("ShdPnd:");
	return at == std::string::npos || (std::stoull(status.substr(at + 7), nullptr, 16) >> (sig - 1) & 1);
}

TEST(ShellEntry, VersionPrintsAndCreatesNothing)
{
	ClientRun run;
	ASSERT_TRUE(run.start({"--version"})) << run.error;
	EXPECT_EQ(run.waitExit(), 0);
	auto lines = Lines(run.output());
	ASSERT_FALSE(lines.empty());
	EXPECT_EQ(lines.back(), "MIV Studio - 1.1.9 (mac)");
	EXPECT_FALSE(fs::exists(run.config));
}

TEST(ShellEntry, HelpListsTwentyThreeLinesAndCreatesNothing)
{
	ClientRun run;
	ASSERT_TRUE(run.start({"-p", "--help"})) << run.error;
	EXPECT_EQ(run.waitExit(), 0);
	auto lines = Lines(run.output());
	/* Two folder lines, each followed by a rule, come first. */
	ASSERT_EQ(lines.size(), 4u + 23u) << run.output();
	std::vector<std::string> help(lines.begin() + 4, lines.end());
	EXPECT_EQ(help.front(), "--help, -h: Get list of available commands.");
	EXPECT_EQ(help.back(), "--version, -V: Get current version.");
	for (int empty : {2, 6, 10, 15, 18, 20, 22})
		EXPECT_EQ(help[empty - 1], "") << "line " << empty;
	for (int i = 1; i <= 23; i++)
		if (i != 2 && i != 6 && i != 10 && i != 15 && i != 18 && i != 20 && i != 22)
			EXPECT_NE(help[i - 1], "") << "line " << i;
	EXPECT_FALSE(fs::exists(run.config));
	EXPECT_FALSE(fs::exists(run.runDir + "/config"));
}

TEST(ShellEntry, NormalEndLogsLeaksLastAndSavesProfilerData)
{
	ClientRun run;
	ASSERT_TRUE(run.start({})) << run.error;
	ASSERT_NE(xwin::WaitFor(loginTitle, 15000), 0u) << run.output();
	EXPECT_EQ(run.closeUntilExit(loginTitle), 0) << run.output();

	auto lines = Lines(run.logText());
	ASSERT_FALSE(lines.empty());
	EXPECT_TRUE(Contains(lines.back(), ": INFO: Number of memory leaks: ")) << lines.back();

	struct stat st;
	ASSERT_EQ(stat(run.cfg("mivora").c_str(), &st), 0);
	EXPECT_EQ(st.st_mode & 0777, 0700u);
	for (const char *dir : {"mivora/basic", "mivora/logs", "mivora/profiler_data", "mivora/plugin_config",
				"mivora/basic/profiles/未命名", "mivora/basic/scenes"})
		EXPECT_TRUE(fs::is_directory(run.cfg(dir))) << dir;

	int gz = 0;
	for (auto &e : fs::directory_iterator(run.cfg("mivora/profiler_data"))) {
		gz++;
		auto r = ziz::fixtures::runCommand({"gzip", "-t", e.path().string()});
		EXPECT_TRUE(r.ok()) << e.path() << r.output;
		EXPECT_EQ(e.path().filename().string().substr(e.path().filename().string().size() - 7), ".csv.gz");
	}
	EXPECT_EQ(gz, 1);
}

struct StartupFailure {
	const char *name;
	std::vector<std::string> dropData;
	std::function<void(ClientRun &)> prepare;
	const char *boxTitle; /* the key itself while no locale is loaded */
	const char *loggedKey;
};

/* Names the case in test listings instead of its bytes. */
static void PrintTo(const StartupFailure &c, std::ostream *os)
{
	*os << c.name;
}

class ShellStartupFailure : public ::testing::TestWithParam<StartupFailure> {};

TEST_P(ShellStartupFailure, ShowsTwoBoxesLogsTheKeyAndExits255)
{
	const StartupFailure &c = GetParam();
	ClientRun run(c.dropData);
	if (c.prepare)
		c.prepare(run);
	ASSERT_TRUE(run.start({})) << run.error;
	/* First the box naming what failed, then the key's own box. */
	EXPECT_TRUE(CloseBoxes(c.boxTitle, 2)) << run.output();
	EXPECT_EQ(run.waitExit(), 255) << run.output();
	EXPECT_TRUE(Contains(run.output(), std::string("error: ") + c.loggedKey)) << run.output();
}

INSTANTIATE_TEST_SUITE_P(
	Table, ShellStartupFailure,
	::testing::Values(
		StartupFailure{"NoLocale", {"locale/zh-CN.ini"}, nullptr, "Error.Title", "Error.Locale"},
		StartupFailure{"NoTheme", {"themes/System.qss"}, nullptr, "错误", "Error.Theme"},
		StartupFailure{"UnwritableConfig",
			       {},
			       [](ClientRun &run) { ziz::fixtures::writeFile(run.config, "not a folder"); },
			       "Error.Title",
			       "Error.Directories"},
		StartupFailure{"GlobalIniUnreadable",
			       {},
			       [](ClientRun &run) { fs::create_directories(run.cfg("mivora/global.ini")); },
			       "Error.Title",
			       "Error.Config"}),
	[](const ::testing::TestParamInfo<StartupFailure> &info) { return std::string(info.param.name); });

TEST(ShellEntry, UnenterableWorkingFolderExitsOne)
{
	ClientRun run;
	ziz::fixtures::ProcessSetup spec;
	spec.argv = {"bash", "-c", std::string("exec -a /no/such/folder/mivora ") + MIVORA_BIN};
	spec.env = {{"HOME", run.home}, {"XDG_CONFIG_HOME", run.config}};
	spec.logPath = run.outPath;
	ASSERT_TRUE(run.proc.start(spec));
	EXPECT_EQ(run.waitExit(), 1) << run.output();
	EXPECT_FALSE(fs::exists(run.config));
}

TEST(ShellEntry, SigintWithoutMainWindowChangesNothing)
{
	ClientRun run;
	ASSERT_TRUE(run.start({})) << run.error;
	uint32_t login = xwin::WaitFor(loginTitle, 15000);
	ASSERT_NE(login, 0u) << run.output();
	kill(run.proc.pid(), SIGINT);
	kill(run.proc.pid(), SIGPIPE);
	/* SIGINT taken by its handler, and the GUI thread, which acts on it,
	 * ran after that: it answers a ping. (SIGPIPE stays blocked.) */
	ASSERT_TRUE(ziz::fixtures::waitFor([&] { return !SignalPending(run.proc.pid(), SIGINT); }, Millis(10000)));
	ASSERT_TRUE(xwin::Ping(login)) << run.output();
	EXPECT_TRUE(run.proc.running());
	EXPECT_TRUE(ziz::fixtures::x11::viewable(login));
	EXPECT_EQ(run.closeUntilExit(loginTitle), 0);
}

TEST(ShellEntry, PortableMarkerMovesConfigBesideRunFolder)
{
	ClientRun run;
	ziz::fixtures::writeFile(run.runDir + "/portable_mode.txt", "");
	ASSERT_TRUE(run.start({})) << run.error;
	ASSERT_NE(xwin::WaitFor(loginTitle, 15000), 0u);
	EXPECT_EQ(run.closeUntilExit(loginTitle), 0);
	EXPECT_TRUE(fs::exists(run.runDir + "/config/mivora/global.ini"));
	EXPECT_FALSE(fs::exists(run.config));
	bool portable = false;
	for (auto &e : fs::directory_iterator(run.runDir + "/config/mivora/logs"))
		portable |= Contains(ziz::fixtures::readFile(e.path().string()), "INFO: Portable mode: true");
	EXPECT_TRUE(portable);
}

int main(int argc, char **argv)
{
	::testing::InitGoogleTest(&argc, argv);
	::testing::AddGlobalTestEnvironment(new XEnvironment);
	return RUN_ALL_TESTS();
}
