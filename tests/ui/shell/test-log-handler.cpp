/* The log handler over a real file: repeat filter, lines, pruning, names. */

#include "file-names.hpp"
#include "ziz-log.hpp"

#include <ziz-fixtures/util.hpp>

#include <gtest/gtest.h>

#include <cstdarg>
#include <filesystem>
#include <regex>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;

// Runs the log handler and the file-name helpers against real files in temporary folders. Log
// packs its arguments into the va_list that do_log takes. The LogHandler tests then read the file
// back through FileLines and Bodies and compare whole lines, mostly by position from the end. The
// repeat filter and the flags live outside the fixture, so SetUp has to put them into a known
// state. The LogNames and FileNames tests call plain functions and use no stream.
static void Log(LogFileStream &stream, int level, const char *format, ...)
{
	va_list args;
	va_start(args, format);
	do_log(level, format, args, &stream);
	va_end(args);
}

// Reads while the stream is still open, so a line has to reach the file as soon as it is logged.
// Splitting is at \n only: a leftover \r would stay in the line and fail the comparison.
static std::vector<std::string> FileLines(const std::string &path)
{
	std::vector<std::string> lines;
	std::stringstream ss(ziz::fixtures::readFile(path));
	std::string line;
	while (std::getline(ss, line))
		lines.push_back(line);
	return lines;
}

/* The text after "HH:MM:SS.mmm: ". */
static std::string Body(const std::string &line)
{
	// The time takes 12 characters and ": " two more, so the text starts at 14. A line of exactly
	// 14 has no text and gives "".
	return line.size() > 14 ? line.substr(14) : std::string();
}

class LogHandler : public ::testing::Test {
protected:
	// Declared before stream and so destroyed after it: the folder outlives the open log.
	ziz::fixtures::TempDir dir{"log"};
	LogFileStream stream;
	std::string path;
	void SetUp() override
	{
		path = dir.file("log.txt");
		ASSERT_TRUE(stream.Open(path));
		// These are globals: without the reset, log_verbose would stay true after the test that
		// turns it on.
		unfiltered_log = false;
		log_verbose = false;
		def_log_handler = nullptr;
		/* Break any run left by an earlier test. */
		Log(stream, LOG_INFO, "start %s", dir.path().c_str());
	}
	std::vector<std::string> Bodies()
	{
		std::vector<std::string> out;
		for (auto &l : FileLines(path))
			out.push_back(Body(l));
		return out;
	}
};

struct RepeatCase {
	// Repeats after the first call, so the test logs repeats + 1 equal messages.
	int repeats;
	bool unfiltered;
	// Counts the first message too.
	int written;
	const char *summary; /* "" for none */
};

class LogRepeats : public LogHandler, public ::testing::WithParamInterface<RepeatCase> {};

TEST_P(LogRepeats, RunsAreCutAfterThirtyAndSummarised)
{
	const RepeatCase &c = GetParam();
	unfiltered_log = c.unfiltered;
	const char *fmt = "value %d";
	for (int i = 0; i <= c.repeats; i++)
		Log(stream, LOG_INFO, fmt, 1);
	// The summary is written when a run ends, so a different message has to follow. That leaves
	// the summary, if there is one, second to last.
	Log(stream, LOG_INFO, "different");
	auto b = Bodies();
	int written = (int)std::count(b.begin(), b.end(), "INFO: value 1");
	EXPECT_EQ(written, c.written);
	std::string beforeLast = b[b.size() - 2];
	if (*c.summary)
		EXPECT_EQ(beforeLast, c.summary);
	else
		EXPECT_EQ(beforeLast, "INFO: value 1");
	EXPECT_EQ(b.back(), "INFO: different");
}

// The first message and 30 repeats are written, 31 lines. With 31 repeats one is held back, with
// 40 ten are; 30 repeats hold back nothing, so no summary comes. Unfiltered, all 41 appear.
INSTANTIATE_TEST_SUITE_P(Table, LogRepeats,
			 ::testing::Values(RepeatCase{31, false, 31, "Last log entry repeated for 1 more lines"},
					   RepeatCase{30, false, 31, ""},
					   RepeatCase{40, false, 31, "Last log entry repeated for 10 more lines"},
					   RepeatCase{40, true, 41, ""}));

TEST_F(LogHandler, FarSumsAndOtherFormatsAreNoRepeats)
{
	const char *fmt = "v %s";
	// Twenty bytes of 127 sum to 2540 and "a" to 97, so neighbouring messages are too far apart to
	// count as repeats although they share a format.
	for (int i = 0; i < 40; i++)
		Log(stream, LOG_INFO, fmt, i % 2 ? "a" : std::string(20, '\x7f').c_str());
	/* Same text from two formats. */
	for (int i = 0; i < 40; i++) {
		Log(stream, LOG_INFO, "same");
		Log(stream, LOG_INFO, "%s", "same");
	}
	auto b = Bodies();
	EXPECT_EQ(std::count(b.begin(), b.end(), "INFO: v a"), 20);
	EXPECT_EQ(std::count(b.begin(), b.end(), "INFO: same"), 80);
	for (auto &l : b)
		EXPECT_EQ(l.find("repeated"), std::string::npos);
}

/* Byte sums 764 apart are still one run; 765 apart start a new one. */
TEST_F(LogHandler, RepeatSumBoundaryIs765)
{
	const std::string near = std::string(6, '\x7f') + std::string(2, '\x01'); /* sum 764 */
	const std::string far = std::string(6, '\x7f') + std::string(3, '\x01');  /* sum 765 */
	const char *fmtNear = "n %s";
	const char *fmtFar = "f %s";
	for (int i = 0; i < 40; i++)
		Log(stream, LOG_INFO, fmtNear, i % 2 ? near.c_str() : "");
	for (int i = 0; i < 40; i++)
		Log(stream, LOG_INFO, fmtFar, i % 2 ? far.c_str() : "");
	auto b = Bodies();
	auto count = [&](const std::string &text) { return std::count(b.begin(), b.end(), text); };
	// Either text may be among the 31 lines written, so both counts are added; the other 9 of the
	// 40 are held back.
	EXPECT_EQ(count("INFO: n ") + count("INFO: n " + near), 31);
	EXPECT_EQ(count("INFO: f ") + count("INFO: f " + far), 40);
}

// A dropped debug line must leave the filter's state alone. If it ended the run, all 35 ticks
// would be written; instead 31 are, and the summary reports the other 4.
TEST_F(LogHandler, DebugNeverBreaksARunWithoutVerbose)
{
	const char *fmt = "tick";
	for (int i = 0; i < 35; i++) {
		Log(stream, LOG_INFO, fmt);
		Log(stream, LOG_DEBUG, "debug line");
	}
	Log(stream, LOG_INFO, "end");
	auto b = Bodies();
	EXPECT_EQ(std::count(b.begin(), b.end(), "INFO: tick"), 31);
	EXPECT_EQ(std::count(b.begin(), b.end(), "DEBUG: debug line"), 0);
	EXPECT_EQ(b[b.size() - 2], "Last log entry repeated for 4 more lines");

	log_verbose = true;
	Log(stream, LOG_DEBUG, "now %d", 1);
	EXPECT_EQ(Bodies().back(), "DEBUG: now 1");
}

TEST_F(LogHandler, MultiLineMessagesShareOneTime)
{
	Log(stream, LOG_INFO, "first\nsecond");
	Log(stream, LOG_WARNING, "a\r\nb");
	Log(stream, LOG_ERROR, "trailing\n");
	auto lines = FileLines(path);
	// The start line and two lines from each of the three messages make 7, which also keeps the
	// index n - 6 in range.
	ASSERT_GE(lines.size(), 7u);
	size_t n = lines.size();
	EXPECT_EQ(Body(lines[n - 6]), "INFO: first");
	EXPECT_EQ(Body(lines[n - 5]), "second");
	EXPECT_EQ(lines[n - 6].substr(0, 14), lines[n - 5].substr(0, 14));
	EXPECT_EQ(Body(lines[n - 4]), "WARNING: a");
	EXPECT_EQ(Body(lines[n - 3]), "b");
	EXPECT_EQ(Body(lines[n - 2]), "ERROR: trailing");
	// The \n at the end of "trailing\n" starts one more line, which holds the time and no text.
	EXPECT_EQ(lines[n - 1].size(), 14u);
	EXPECT_TRUE(std::regex_match(lines[n - 1], std::regex(R"(\d\d:\d\d:\d\d\.\d\d\d: )"))) << lines[n - 1];
}

TEST_F(LogHandler, ThreadsNeverInterleaveLines)
{
	std::vector<std::thread> threads;
	// t is captured by value, because the loop changes it while the threads are running.
	for (int t = 0; t < 8; t++)
		threads.emplace_back([this, t]() {
			for (int i = 0; i < 200; i++)
				Log(stream, LOG_INFO, "thread %d line %d\nsecond half %d", t, i, t);
		});
	for (auto &t : threads)
		t.join();
	auto lines = FileLines(path);
	// Starts after SetUp's line and stops one short of the end, so lines[i + 1] exists.
	for (size_t i = 1; i + 1 < lines.size(); i++) {
		std::smatch m;
		std::string body = Body(lines[i]);
		if (std::regex_match(body, m, std::regex(R"(INFO: thread (\d) line \d+)")))
			EXPECT_EQ(Body(lines[i + 1]), "second half " + m[1].str());
	}
}

TEST(LogNames, StampsOfNames)
{
	// The digits of the date and time form one number, whatever extension follows. A name of
	// another form, or with a year too large for 32 bits, gives 0.
	struct {
		const char *name;
		uint64_t stamp;
	} cases[] = {
		{"2020-12-20 06-13-13.txt", 20201220061313ull},
		{"2020-12-20 06-13-13.csv.gz", 20201220061313ull},
		{"notes.txt", 0},
		{"2020-12-20_06-13-13.txt", 0},
		{"99999999999-12-20 06-13-13.txt", 0},
	};
	for (auto &c : cases)
		EXPECT_EQ(convert_log_name(c.name), c.stamp) << c.name;
}

TEST(LogNames, PruningDeletesOnlyTheOldestDatedFile)
{
	// With this run's file there are 11 or 13 dated files against a limit of 10. Even with 13 only
	// one goes, so the second oldest must still be there.
	for (int earlier : {10, 12}) {
		ziz::fixtures::TempDir dir{"prune"};
		for (int i = 0; i < earlier; i++) {
			char name[64];
			snprintf(name, sizeof(name), "2020-01-%02d 10-00-00.txt", i + 1);
			ziz::fixtures::writeFile(dir.file(name), "x");
		}
		ziz::fixtures::writeFile(dir.file("2030-01-01 10-00-00.txt"), "this run");
		for (const char *odd : {"notes.txt", ".2000-01-01 00-00-00.txt", "99999999999-01-01 00-00-00.txt"})
			ziz::fixtures::writeFile(dir.file(odd), "x");
		// A folder with the oldest date of all: it must be neither deleted nor chosen in place of
		// a file.
		dir.mkdir("1999-01-01 00-00-00.txt");

		delete_oldest_file_in(dir.path().c_str(), 10);

		EXPECT_FALSE(fs::exists(dir.file("2020-01-01 10-00-00.txt"))) << earlier;
		EXPECT_TRUE(fs::exists(dir.file("2020-01-02 10-00-00.txt"))) << earlier;
		for (const char *odd : {"notes.txt", ".2000-01-01 00-00-00.txt", "99999999999-01-01 00-00-00.txt",
					"1999-01-01 00-00-00.txt"})
			EXPECT_TRUE(fs::exists(dir.file(odd))) << odd;
	}
}

TEST(LogNames, TimeFormatsIgnoreTheLocale)
{
	setlocale(LC_ALL, "zh_CN.UTF-8");
	std::string name = GenerateTimeDateFilename("txt");
	EXPECT_TRUE(std::regex_match(name, std::regex(R"(\d{4}-\d\d-\d\d \d\d-\d\d-\d\d\.txt)"))) << name;
	EXPECT_TRUE(std::regex_match(CurrentTimeString(), std::regex(R"(\d\d:\d\d:\d\d\.\d\d\d)")));
	EXPECT_TRUE(std::regex_match(CurrentDateTimeString_(), std::regex(R"(\d{4}-\d\d-\d\d_\d\d:\d\d:\d\d)")));
	// The locale belongs to the whole process, so it is put back for the tests that follow.
	setlocale(LC_ALL, "C");
}

struct SafeCase {
	const char *in;
	bool ok;
	const char *out;
};

// Blanks become underscores and signs such as # are dropped. When nothing is left, a fixed name is
// used; empty or invalid UTF-8 input returns false and leaves the output as it was.
TEST(FileNames, SafeNamesKeepLettersOfEveryScript)
{
	setlocale(LC_ALL, "C");
	SafeCase cases[] = {
		{"My Class #1", true, "My_Class_1"},
		{"!!!", true, "characters_only"},
		{"a\tb c_d", true, "a_b_c_d"},
		{"高等数学 第1讲", true, "高等数学_第1讲"},
		{"", false, "unchanged"},
		{"\xff\xfe", false, "unchanged"},
	};
	for (auto &c : cases) {
		std::string out = "unchanged";
		EXPECT_EQ(GetFileSafeName(c.in, out), c.ok) << c.in;
		EXPECT_EQ(out, c.out) << c.in;
	}
}

TEST(FileNames, ClosestUnusedNameCountsFromTwo)
{
	ziz::fixtures::TempDir dir{"names"};
	ziz::fixtures::writeFile(dir.file("Lecture.json"), "");
	ziz::fixtures::writeFile(dir.file("Lecture2.json"), "");
	std::string path = dir.file("Lecture");
	// The path goes in without its extension and comes back with it. Lecture.json and
	// Lecture2.json are taken, so 3 is the first free number.
	GetClosestUnusedFileName(path, "json");
	EXPECT_EQ(path, dir.file("Lecture3.json"));
	path = dir.file("Other");
	GetClosestUnusedFileName(path, nullptr);
	EXPECT_EQ(path, dir.file("Other"));
}
