/*
 * Runs the profiler on two worker threads and on the test thread, then checks one snapshot through
 * its entry count, its printed log and its gzipped CSV dump. nested_work supplies the worker
 * scopes and gunzip_lines reads the dump back. Both workers are joined and the profiler is stopped
 * before the snapshot is taken, so the expected counts are exact.
 */
#include <util/profiler.h>
#include <util/platform.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "test-helpers.hpp"

namespace {
std::vector<std::string> gunzip_lines(const std::string &path)
{
	std::vector<std::string> lines;
	std::string cmd = "gzip -dc '" + path + "'";
	FILE *p = popen(cmd.c_str(), "r");
	// A failed popen gives an empty list, which the caller's check on the number of lines then
	// reports.
	if (!p)
		return lines;
	char buf[1024];
	// fgets hands over at most 1023 bytes at a time, so a longer line would come back as several
	// entries.
	while (fgets(buf, sizeof(buf), p)) {
		std::string l(buf);
		if (!l.empty() && l.back() == '\n')
			l.pop_back();
		lines.push_back(l);
	}
	// pclose returns the exit status of gzip, so a damaged archive fails here even when some lines
	// could be read.
	EXPECT_EQ(pclose(p), 0);
	return lines;
}

void nested_work(const char *root, const char *inner, const char *innermost, int rounds)
{
	for (int i = 0; i < rounds; i++) {
		profile_start(root);
		profile_start(inner);
		profile_start(innermost);
		os_sleep_ms(1);
		profile_end(innermost);
		profile_end(inner);
		profile_end(root);
	}
}
} // namespace

TEST(Profiler, NestedScopesOnTwoThreadsPrintAndDumpOneRowPerScope)
{
	ziztest::TempDir dir;
	ASSERT_FALSE(dir.path().empty());
	profiler_name_store_t *names = profiler_name_store_create();
	const char *stored = profile_store_name(names, "%s::%s", "ZIZBasic", "Load");
	EXPECT_STREQ(stored, "ZIZBasic::Load");

	profiler_start();
	profile_register_root("render_thread", 16666667);
	std::thread a(nested_work, "render_thread", "tick_sources", "render_main", 5);
	std::thread b(nested_work, "audio_thread", stored, "mix", 5);
	a.join();
	b.join();

	// An end for a scope that is not open is ignored; an end of an outer
	// scope closes the inner one left open.
	profile_end("never_started");
	profile_start("run_program_init");
	profile_start("ZIZApp::AppInit");
	// This closes ZIZApp::AppInit as well, so the end that follows finds no open scope.
	profile_end("run_program_init");
	profile_end("ZIZApp::AppInit");
	profiler_stop();
	profile_start("after_stop");
	profile_end("after_stop");

	profiler_snapshot_t *snap = profiler_snapshot_create();
	// 3 scopes per thread + run_program_init with its child.
	EXPECT_EQ(profiler_snapshot_num_entries(snap), 8u);

	{
		ziztest::LogCapture log;
		profiler_print(snap);
		profiler_print_time_between_calls(snap);
		EXPECT_TRUE(log.contains("render_thread: avg"));
		EXPECT_TRUE(log.contains("- render_main: avg"));
		EXPECT_TRUE(log.contains("ZIZBasic::Load"));
		EXPECT_TRUE(log.contains("5 calls"));
		EXPECT_TRUE(log.contains("render_thread: expected 16.667 ms"));
		// Five calls of a scope have only four gaps between them.
		EXPECT_TRUE(log.contains("4 intervals"));
		EXPECT_FALSE(log.contains("after_stop"));
		EXPECT_FALSE(log.contains("never_started"));
		for (const auto &l : log.lines())
			EXPECT_EQ(l.level, LOG_INFO);
	}

	std::string csv = dir.file("2020-03-01 14-05-09.csv.gz");
	ASSERT_TRUE(profiler_snapshot_dump_csv_gz(snap, csv.c_str()));
	std::vector<std::string> lines = gunzip_lines(csv);
	ASSERT_EQ(lines.size(), 1u + 8u);
	EXPECT_EQ(lines[0].rfind("id,parent_id,name,", 0), 0u);
	int roots = 0;
	for (size_t i = 1; i < lines.size(); i++) {
		int id = 0, parent = -1;
		ASSERT_EQ(sscanf(lines[i].c_str(), "%d,%d,", &id, &parent), 2) << lines[i];
		// Ids count up from 1 in row order, which leaves 0 free to mean "no parent".
		EXPECT_EQ(id, (int)i);
		roots += parent == 0;
		if (lines[i].find("\"render_main\"") != std::string::npos)
			EXPECT_NE(lines[i].find(",2,5,"), std::string::npos) << lines[i]; // depth 2, 5 calls
	}
	// The roots are render_thread, audio_thread and run_program_init.
	EXPECT_EQ(roots, 3);

	EXPECT_FALSE(profiler_snapshot_dump_csv_gz(snap, dir.file("no/such/dir/x.csv.gz").c_str()));

	profiler_snapshot_free(snap);
	profiler_free();
	snap = profiler_snapshot_create();
	EXPECT_EQ(profiler_snapshot_num_entries(snap), 0u);
	profiler_snapshot_free(snap);
	profiler_name_store_free(names);
}
