/* Recording paths and the replay buffer's name pattern, on a real folder. */
#include "recording-file-names.hpp"

#include <ziz-fixtures/util.hpp>

#include <gtest/gtest.h>

#include <sys/stat.h>

using ziz::fixtures::TempDir;

namespace {

void Touch(const std::string &path)
{
	// One byte is enough, since the tests here check names and folders and do not read the content
	// back.
	ziz::fixtures::writeFile(path, "x");
}

// False for a missing path as well as for a plain file, because a failed stat ends the test before
// st is read.
bool IsDir(const std::string &path)
{
	struct stat st;
	return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace

TEST(RecordingNames, FreeNameIsNumberedFromTwo)
{
	struct Case {
		std::vector<std::string> existing;
		std::string target;
		bool noSpace;
		std::string expected;
	} cases[] = {
		{{}, "free.mp4", false, "free.mp4"},
		{{"name.mp4", "name (2).mp4"}, "name.mp4", false, "name (3).mp4"},
		{{"name.mp4"}, "name.mp4", true, "name_2.mp4"},
		{{"name.mp4", "name_2.mp4"}, "name.mp4", true, "name_3.mp4"},
		/* A dotted folder is not an extension, and a name without one is
		 * numbered at its end rather than overwritten. */
		{{"rec.d/name", "rec.d/name.flv"}, "rec.d/name", false, "rec.d/name (2)"},
		{{"rec.d/name", "rec.d/name.flv"}, "rec.d/name.flv", false, "rec.d/name (2).flv"},
	};

	for (const Case &c : cases) {
		TempDir sub("case");
		const std::string base = sub.path() + "/";
		// Made for each case, even where the target lies in `base` itself: Touch needs the folder
		// to exist before it can write "rec.d/name".
		mkdir((base + "rec.d").c_str(), 0700);
		for (const std::string &e : c.existing)
			Touch(base + e);
		std::string path = base + c.target;
		// The path is rewritten in place, so the call works on a copy of the target. With name.mp4
		// and name (2).mp4 present, name.mp4 becomes name (3).mp4.
		FindBestFilename(path, c.noSpace);
		EXPECT_EQ(path, base + c.expected) << c.target;
	}
}

TEST(RecordingNames, BackslashFolderGetsNoExtraSeparatorAndParentsAreMade)
{
	TempDir dir("names");
	std::string folder = dir.path() + "/rec\\out\\";
	std::string path = GetRecordingPath(folder.c_str(), "flv", false, false, "fixed");
	EXPECT_EQ(path, dir.path() + "/rec/out/fixed.flv");
	EXPECT_TRUE(IsDir(dir.path() + "/rec/out"));
}

TEST(RecordingNames, OverwriteKeepsTheNameAndNumberingDoesNot)
{
	TempDir dir("names");
	Touch(dir.path() + "/same.mkv");
	// The two calls differ in the fourth argument alone and meet the same existing file: true
	// returns its name, false moves on to (2).
	EXPECT_EQ(GetRecordingPath(dir.path().c_str(), "mkv", false, true, "same"), dir.path() + "/same.mkv");
	EXPECT_EQ(GetRecordingPath(dir.path().c_str(), "mkv", false, false, "same"), dir.path() + "/same (2).mkv");
}

TEST(RecordingNames, ReplayPattern)
{
	struct Case {
		const char *prefix, *format, *suffix, *expected;
	} cases[] = {
		{"Replay", "%CCYY-%MM-%DD %hh-%mm-%ss", "", "Replay %CCYY-%MM-%DD %hh-%mm-%ss"},
		{"Replay ", "%CCYY-%MM-%DD %hh-%mm-%ss", "", "Replay %CCYY-%MM-%DD %hh-%mm-%ss"},
		{"Replay", "%hh-%mm", "x", "Replay %hh-%mm x"},
		{"Replay", "%hh-%mm", " x", "Replay %hh-%mm x"},
		{"", "%hh:%mm/%ss", "", "%hh_%mm_%ss"},
		{"a*b", "<f>|\"?\\", "", "a_b _f_____"},
	};
	for (const Case &c : cases)
		EXPECT_EQ(GetReplayBufferFormat(c.prefix, c.format, c.suffix), c.expected) << c.prefix << c.format;
}
