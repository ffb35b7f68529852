/* Configuration at start: a fresh folder, older files and their upgrades,
 * and the profile and collection options. One run of the real client over a
 * prepared configuration folder, then one table of checks. */

#include "client-run.hpp"
#include "x-windows.hpp"

#include <util/config-file.h>
#include <ziz-data.h>
#include <ziz-fixtures/xvfb.hpp>

#include <gtest/gtest.h>

// Starts the real client over a configuration folder prepared by each test, closes it through its
// window, then checks what it left on disk. Files are seeded before the run, and the stored ones
// are opened only after the client has ended, since a reading holds the state at the moment of
// opening. One X server, brought up before the first test and stopped after the last, serves all
// the runs.
class XEnvironment : public ::testing::Environment {
public:
	ziz::fixtures::Xvfb xvfb;
	// A fatal failure here makes GoogleTest skip the tests, so none runs without a display.
	void SetUp() override { ASSERT_TRUE(xvfb.start()) << xvfb.error(); }
	void TearDown() override { xvfb.stop(); }
};

// The assertion sits in a void helper: a failed write marks the test as failed but returns only
// from here, and the caller goes on.
static void Write(const std::string &path, const std::string &text)
{
	fs::create_directories(fs::path(path).parent_path());
	ASSERT_TRUE(ziz::fixtures::writeFile(path, text)) << path;
}

// Returns 0 for a normal end, -1 when the client did not end in time and -2 when it could not be
// started, so a failed comparison tells the last two apart.
static int RunAndClose(ClientRun &run, const std::vector<std::string> &args)
{
	if (!run.start(args)) {
		ADD_FAILURE() << run.error;
		return -2;
	}
	return run.closeUntilExit("米沃拉");
}

// A file that cannot be opened leaves `c` null; lookups then report every key as missing.
struct Ini {
	config_t *c = nullptr;
	explicit Ini(const std::string &path) { config_open(&c, path.c_str(), CONFIG_OPEN_EXISTING); }
	~Ini() { config_close(c); }
	std::string str(const char *s, const char *k) const
	{
		const char *v = c ? config_get_string(c, s, k) : nullptr;
		return v ? v : "<none>";
	}
	bool has(const char *s, const char *k) const { return c && config_has_user_value(c, s, k); }
};

TEST(ShellConfig, FreshStartStoresOnlyMarkersAndBasicNames)
{
	ClientRun run;
	ASSERT_EQ(RunAndClose(run, {}), 0) << run.output();

	Ini g(run.cfg("mivora/global.ini"));
	ASSERT_TRUE(g.c);
	size_t sections = config_num_sections(g.c);
	std::vector<std::string> names;
	for (size_t i = 0; i < sections; i++)
		names.push_back(config_get_section(g.c, i));
	// Compares order as well as content: an extra section or a swapped pair fails.
	EXPECT_EQ(names, (std::vector<std::string>{"General", "Basic"}));
	for (const char *k : {"Pre19Defaults", "Pre21Defaults", "Pre23Defaults"})
		EXPECT_EQ(g.str("General", k), "false") << k;
	EXPECT_FALSE(g.has("General", "Language"));
	for (const char *k : {"Profile", "ProfileDir", "SceneCollection", "SceneCollectionFile"})
		EXPECT_EQ(g.str("Basic", k), "未命名") << k;
	std::string text = ziz::fixtures::readFile(run.cfg("mivora/global.ini"));
	// Three markers plus four names make seven assignments, so any further stored key fails here,
	// whatever its section.
	EXPECT_EQ(std::count(text.begin(), text.end(), '='), 7) << text;
	EXPECT_FALSE(fs::exists(run.cfg("mivora/global.ini.tmp")));
}

TEST(ShellConfig, OldFilesAndProfilesAreUpgraded)
{
	ClientRun run;
	const std::string b = run.cfg("mivora/basic");
	/* First start: files of an older layout, no profiles or scenes folder. */
	Write(run.cfg("mivora/global.ini"),
	      "[General]\nLastVersion=335544320\n[BasicWindow]\nMultiviewLayout=verticalLeft\n");
	Write(b + "/x.ini", "[General]\nName=x\n");
	Write(b + "/scenes.json", "{\"name\":\"old\"}");
	ASSERT_EQ(RunAndClose(run, {}), 0) << run.output();

	EXPECT_TRUE(fs::exists(b + "/profiles/未命名/x.ini"));
	// Together with the check above, this proves a move, not a copy.
	EXPECT_FALSE(fs::exists(b + "/x.ini"));
	EXPECT_TRUE(fs::exists(b + "/scenes/未命名.json"));
	EXPECT_FALSE(fs::exists(b + "/scenes.json"));
	{
		// Scoped to end before the second start rewrites the file; the later checks open it
		// afresh.
		Ini g(run.cfg("mivora/global.ini"));
		EXPECT_EQ(g.str("General", "Pre19Defaults"), "false");
		// A fresh start stores "false" for all three markers; the older LastVersion seeded above
		// must turn just this one and the next to "true".
		EXPECT_EQ(g.str("General", "Pre21Defaults"), "true");
		EXPECT_EQ(g.str("General", "Pre23Defaults"), "true");
		EXPECT_EQ(g.str("BasicWindow", "MultiviewLayout"), "2");
	}

	/* Second start: stored profiles to upgrade, options to match. */
	struct Profile {
		const char *dir, *ini;
	} profiles[] = {
		{"mac", "[General]\nName=Mac\n[AdvOut]\nFFURL=/Users/a/rec.mp4\n"},
		{"tar", "[General]\nName=Tar\n[AdvOut]\nFFURL=rec.tar.mp4\n"},
		{"win", "[General]\nName=Win\n[AdvOut]\nFFURL=C:\\rec\\out.flv\n"},
		{"url", "[General]\nName=Url\n[AdvOut]\nFFURL=rtmp://host/app.x\n"},
		{"nodot", "[General]\nName=NoDot\n[AdvOut]\nFFURL=/Users/a/rec\n"},
		{"simple", "[General]\nName=Simple\n[Output]\nMode=Simple\n[SimpleOutput]\nRetryDelay=20\n"
			   "[AdvOut]\nRetryDelay=7\nReconnect=true\n"},
		{"x264", "[General]\nName=Lecturer\n[AdvOut]\nEncoder=ziz_x264\nRecEncoder=ffmpeg_nvenc\n"},
		{"crf", "[General]\nName=Crf\n[AdvOut]\nEncoder=ZIZ_X264\n"},
	};
	for (auto &p : profiles)
		Write(b + "/profiles/" + p.dir + "/basic.ini", p.ini);
	// Both encoder files hold the same text, so a different outcome can come only from the encoder
	// named for each in basic.ini.
	Write(b + "/profiles/x264/streamEncoder.json", "{\"bitrate\":2500}");
	Write(b + "/profiles/x264/recordEncoder.json", "{\"bitrate\":2500}");
	Write(b + "/profiles/crf/streamEncoder.json", "{\"cbr\":false,\"use_bufsize\":true,\"buffer_size\":0}");
	Write(b + "/scenes/Lecture.json", "{\"name\":\"LECTURE\"}");

	// Both options differ in case from the stored names. The profile's name also differs from its
	// folder, x264, which shows that the match is on the name.
	ASSERT_EQ(RunAndClose(run, {"--collection", "lecture", "--profile", "lecturer"}), 0) << run.output();

	Ini g(run.cfg("mivora/global.ini"));
	// The name is stored as typed on the command line, while the file and folder entries keep
	// their spelling on disk.
	EXPECT_EQ(g.str("Basic", "SceneCollection"), "lecture");
	EXPECT_EQ(g.str("Basic", "SceneCollectionFile"), "Lecture");
	EXPECT_EQ(g.str("Basic", "Profile"), "lecturer");
	EXPECT_EQ(g.str("Basic", "ProfileDir"), "x264");

	// A local path is cut at its last slash or backslash, and the extension starts at the first
	// dot: "rec.tar.mp4" gives "tar.mp4", and with no folder to cut off the path stays whole. An
	// address with a scheme, or a path without an extension, is left in FFURL.
	struct FfCase {
		const char *dir, *url, *path, *ext, *toFile;
	} ff[] = {
		{"mac", "<none>", "/Users/a", "mp4", "true"},
		{"tar", "<none>", "rec.tar.mp4", "tar.mp4", "true"},
		{"win", "<none>", "C:\\rec", "flv", "true"},
		{"url", "rtmp://host/app.x", "<none>", "<none>", "<none>"},
		{"nodot", "/Users/a/rec", "<none>", "<none>", "<none>"},
	};
	for (auto &c : ff) {
		Ini p(b + "/profiles/" + c.dir + "/basic.ini");
		EXPECT_EQ(p.str("AdvOut", "FFURL"), c.url) << c.dir;
		EXPECT_EQ(p.str("AdvOut", "FFFilePath"), c.path) << c.dir;
		EXPECT_EQ(p.str("AdvOut", "FFExtension"), c.ext) << c.dir;
		EXPECT_EQ(p.str("AdvOut", "FFOutputToFile"), c.toFile) << c.dir;
	}

	{
		Ini p(b + "/profiles/simple/basic.ini");
		// Mode=Simple selects the value 20 from SimpleOutput; the 7 in AdvOut must not win, and
		// the old keys must go from both sections.
		EXPECT_EQ(p.str("Output", "RetryDelay"), "20");
		for (const char *s : {"SimpleOutput", "AdvOut"})
			for (const char *k : {"Reconnect", "RetryDelay", "MaxRetries"})
				EXPECT_FALSE(p.has(s, k)) << s << "/" << k;
	}

	// Asks for a user value so that a default cannot pass for a stored one. The text is copied
	// into a std::string before the data it came from is released.
	auto rateControl = [&](const std::string &file) {
		ziz_data_t *d = ziz_data_create_from_json_file(file.c_str());
		std::string rc = d && ziz_data_has_user_value(d, "rate_control") ? ziz_data_get_string(d, "rate_control")
										   : "<none>";
		ziz_data_release(d);
		return rc;
	};
	EXPECT_EQ(rateControl(b + "/profiles/x264/streamEncoder.json"), "CBR");
	EXPECT_TRUE(fs::exists(b + "/profiles/x264/streamEncoder.json.bak"));
	EXPECT_EQ(rateControl(b + "/profiles/x264/recordEncoder.json"), "<none>");
	// No backup means that the recording encoder's file was not rewritten at all.
	EXPECT_FALSE(fs::exists(b + "/profiles/x264/recordEncoder.json.bak"));
	// The stored "cbr":false leads to CRF, and the encoder's upper-case name in this profile must
	// still be recognised.
	EXPECT_EQ(rateControl(b + "/profiles/crf/streamEncoder.json"), "CRF");
	for (auto &e : fs::recursive_directory_iterator(run.cfg("mivora")))
		EXPECT_NE(e.path().extension(), ".tmp") << e.path();
}

TEST(ShellConfig, UnknownMultiviewWordStaysWithoutASave)
{
	ClientRun run;
	// Markers and names are all present already, so the start has nothing to add. Only the unknown
	// layout word could prompt a save, and the byte comparison below would show it.
	std::string ini = "[General]\nPre19Defaults=false\nPre21Defaults=false\nPre23Defaults=false\n"
			  "[BasicWindow]\nMultiviewLayout=foo\n"
			  "[Basic]\nProfile=P\nProfileDir=P\nSceneCollection=S\nSceneCollectionFile=S\n";
	Write(run.cfg("mivora/global.ini"), ini);
	// The option comes last, with no value to take, and must leave the stored profile alone.
	ASSERT_EQ(RunAndClose(run, {"--profile"}), 0) << run.output();
	EXPECT_EQ(ziz::fixtures::readFile(run.cfg("mivora/global.ini")), ini);
}

struct OptionCase {
	const char *name;
	std::vector<std::string> args;
	bool portable;
};

static void PrintTo(const OptionCase &c, std::ostream *os)
{
	*os << c.name;
}

class ShellOptions : public ::testing::TestWithParam<OptionCase> {};

TEST_P(ShellOptions, ValuesAreConsumedAsListed)
{
	const OptionCase &c = GetParam();
	ClientRun run;
	ASSERT_EQ(RunAndClose(run, c.args), 0) << run.output();
	// Exactly one of the two places may exist: a portable run must not touch the private
	// configuration folder, nor a normal run the run folder.
	EXPECT_EQ(fs::exists(run.runDir + "/config/mivora"), c.portable);
	EXPECT_EQ(fs::exists(run.cfg("mivora")), !c.portable);
}

// In the first case "--portable" is swallowed as the scene's name and has no effect; "--multi"
// takes no value, so the same word after it counts as an option.
INSTANTIATE_TEST_SUITE_P(Table, ShellOptions,
			 ::testing::Values(OptionCase{"SceneConsumesNext", {"--scene", "--portable"}, false},
					   OptionCase{"MultiConsumesNothing", {"--multi", "--portable"}, true},
					   OptionCase{"ShortMulti", {"-m", "-p"}, true},
					   OptionCase{"ProfileLastIgnored", {"-p", "--profile"}, true}),
			 [](const ::testing::TestParamInfo<OptionCase> &info) { return std::string(info.param.name); });

// GoogleTest takes ownership of the environment, which must be registered before the tests run.
int main(int argc, char **argv)
{
	::testing::InitGoogleTest(&argc, argv);
	::testing::AddGlobalTestEnvironment(new XEnvironment);
	return RUN_ALL_TESTS();
}
