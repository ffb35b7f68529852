/* The real client started on damaged or unusual stored files: whatever it
 * rewrites at start, the previous text stays in ".bak" byte for byte, a good
 * backup is never replaced by a broken file, and a linked global.ini stays a
 * link. One client run per case. */

#include "client-run.hpp"
#include "x-windows.hpp"

#include <util/config-file.h>
#include <ziz-fixtures/xvfb.hpp>

#include <gtest/gtest.h>

class XEnvironment : public ::testing::Environment {
public:
	ziz::fixtures::Xvfb xvfb;
	void SetUp() override { ASSERT_TRUE(xvfb.start()) << xvfb.error(); }
	void TearDown() override { xvfb.stop(); }
};

namespace {

void Write(const std::string &path, const std::string &text)
{
	fs::create_directories(fs::path(path).parent_path());
	ASSERT_TRUE(ziz::fixtures::writeFile(path, text)) << path;
}

/* Binary junk without a NUL byte, so the reader takes it for text. */
std::string Junk()
{
	std::string junk = "\x89PNG\r\n\x1a\x0a";
	uint32_t seed = 7;
	for (int i = 0; i < 600; i++) {
		seed = seed * 1103515245u + 12345u;
		junk += char(1 + (seed >> 24) % 255);
	}
	return junk;
}

const char *const kProfile = "mivora/basic/profiles/Lecture";

struct Case {
	const char *name;
	std::string file;     /* under the configuration folder */
	std::string text;     /* what the user had */
	std::string backup;   /* an existing backup ("" = none) */
	std::string linkedTo; /* "" = a plain file; else the file is a link to this path under HOME */
	std::string profileIni; /* a profile's basic.ini written beside, when not empty */
};

std::vector<Case> Cases()
{
	return {
		/* Both start-up saves of global.ini run (markers, then the profile
		 * names): the backup is the file before the first of them. */
		{"keys before the first section", "mivora/global.ini",
		 "; set by hand\nLanguage=en-US\n[General]\nMaxLogs=5\n", "", "", ""},
		{"cut-off last line", "mivora/global.ini", "[General]\nMaxLogs=5\n[BasicWindow]\nSysTrayEna", "", "",
		 ""},
		{"damaged global.ini", "mivora/global.ini", Junk(), "", "", ""},
		{"profile basic.ini upgraded", std::string(kProfile) + "/basic.ini",
		 "; my recording set-up\n[AdvOut]\nFFURL=/home/t/rec/out.mkv\nRecType=FFmpeg\n", "", "", ""},
		/* The upgrade of a broken encoder file reads its backup and saves:
		 * the good backup must survive that save. */
		{"broken encoder file with a good backup", std::string(kProfile) + "/streamEncoder.json",
		 "{\"bitrate\": 25", "{\"cbr\": true, \"bitrate\": 2500}", "",
		 "[AdvOut]\nEncoder=ziz_x264\n"},
		{"linked global.ini", "mivora/global.ini", "[General]\nMaxLogs=4\n", "", "shared/global.ini", ""},
	};
}

void PrintTo(const Case &c, std::ostream *os)
{
	*os << c.name;
}

class StoredFiles : public ::testing::TestWithParam<Case> {};

TEST_P(StoredFiles, StartLosesNothing)
{
	const Case &c = GetParam();
	ClientRun run;
	const std::string path = run.cfg(c.file);
	const std::string real = c.linkedTo.empty() ? path : run.home + "/" + c.linkedTo;
	Write(real, c.text);
	if (!c.linkedTo.empty()) {
		fs::create_directories(fs::path(path).parent_path());
		fs::create_symlink(real, path);
	}
	if (!c.backup.empty())
		Write(real + ".bak", c.backup);
	if (!c.profileIni.empty())
		Write(run.cfg(std::string(kProfile) + "/basic.ini"), c.profileIni);

	ASSERT_TRUE(run.start({}));
	ASSERT_EQ(run.closeUntilExit("米沃拉"), 0) << run.output();

	const std::string now = ziz::fixtures::readFile(real);
	const std::string expectedBackup = c.backup.empty() ? c.text : c.backup;
	ASSERT_NE(now, c.text) << "the case must make the client rewrite the file";
	EXPECT_EQ(ziz::fixtures::readFile(real + ".bak"), expectedBackup);
	EXPECT_FALSE(fs::exists(real + ".tmp"));
	if (!c.linkedTo.empty()) {
		EXPECT_TRUE(fs::is_symlink(path));
		EXPECT_FALSE(fs::exists(path + ".bak"));
	}
	/* Whatever was written reads back. */
	if (fs::path(real).extension() == ".ini") {
		config_t *config = nullptr;
		EXPECT_EQ(config_open(&config, real.c_str(), CONFIG_OPEN_EXISTING), CONFIG_SUCCESS);
		config_close(config);
	}
}

INSTANTIATE_TEST_SUITE_P(Start, StoredFiles, ::testing::ValuesIn(Cases()),
			 [](const ::testing::TestParamInfo<Case> &info) {
				 std::string name;
				 for (const char *p = info.param.name; *p; p++)
					 name += isalnum((unsigned char)*p) ? *p : '_';
				 return name;
			 });

} // namespace

int main(int argc, char **argv)
{
	::testing::InitGoogleTest(&argc, argv);
	::testing::AddGlobalTestEnvironment(new XEnvironment);
	return RUN_ALL_TESTS();
}
