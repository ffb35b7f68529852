// Settings files: safe saves with backup, reading from the backup, failures
// that must change nothing, and the UTF-8 file helpers underneath.
#include <gtest/gtest.h>

#include <ziz-data.h>
#include <util/bmem.h>
#include <util/platform.h>

#include "test-helpers.hpp"

#include <functional>
#include <iostream>
#include <string>

namespace {

ziz_data_t *settings_with(const char *key, long long value)
{
	ziz_data_t *d = ziz_data_create();
	ziz_data_set_int(d, key, value);
	return d;
}

long long read_back(const std::string &file, const char *key)
{
	ziz_data_t *d = ziz_data_create_from_json_file_safe(file.c_str(), "bak");
	if (!d)
		return -1;
	long long v = ziz_data_get_int(d, key);
	ziz_data_release(d);
	return v;
}

} // namespace

TEST(ZizDataFiles, TwoSavesLeaveFileAndBackupAndNoTemp)
{
	TempDir dir;
	const std::string file = dir / "streamEncoder.json";
	long before = bnum_allocs();

	for (long long gen : {1, 2}) {
		ziz_data_t *d = settings_with("bitrate", gen);
		EXPECT_TRUE(ziz_data_save_json_safe(d, file.c_str(), "tmp", "bak"));
		ziz_data_release(d);
	}

	EXPECT_EQ(read_back(file, "bitrate"), 2);
	ziz_data_t *bak = ziz_data_create_from_json_file((file + ".bak").c_str());
	ASSERT_NE(bak, nullptr);
	EXPECT_EQ(ziz_data_get_int(bak, "bitrate"), 1);
	ziz_data_release(bak);
	EXPECT_FALSE(exists(file + ".tmp"));

	// Nothing else is left in the folder.
	os_dir_t *listing = os_opendir(dir.path.c_str());
	ASSERT_NE(listing, nullptr);
	int files = 0;
	while (struct os_dirent *ent = os_readdir(listing))
		if (std::string(ent->d_name) != "." && std::string(ent->d_name) != "..")
			files++;
	os_closedir(listing);
	EXPECT_EQ(files, 2);

	// Without a backup extension no backup is made.
	const std::string other = dir / "service.json";
	ziz_data_t *d = settings_with("x", 1);
	EXPECT_TRUE(ziz_data_save_json_safe(d, other.c_str(), "tmp", nullptr));
	EXPECT_TRUE(ziz_data_save_json_safe(d, other.c_str(), "tmp", nullptr));
	ziz_data_release(d);
	EXPECT_FALSE(exists(other + ".bak"));
	EXPECT_FALSE(exists(other + ".tmp"));
	EXPECT_EQ(bnum_allocs(), before);
}

TEST(ZizDataFiles, BrokenOrMissingFileIsReadFromBackup)
{
	TempDir dir;
	const std::string file = dir / "scenes.json";
	for (long long gen : {1, 2}) {
		ziz_data_t *d = settings_with("gen", gen);
		ASSERT_TRUE(ziz_data_save_json_safe(d, file.c_str(), "tmp", "bak"));
		ziz_data_release(d);
	}
	const std::string good = read_text(file);

	struct Case {
		const char *what;
		std::string content; // empty = file removed
		long long expect;
	};
	const Case cases[] = {
		{"intact", good, 2},
		{"truncated", good.substr(0, good.size() / 2), 1},
		{"empty", std::string(" "), 1},
		{"not an object", "[1, 2, 3]", 1},
		{"missing", std::string(), 1},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		if (c.content.empty())
			os_unlink(file.c_str());
		else
			write_text(file, c.content);
		EXPECT_EQ(read_back(file, "gen"), c.expect);
	}

	// Neither readable: NULL; no backup extension: no fallback.
	os_unlink((file + ".bak").c_str());
	EXPECT_EQ(ziz_data_create_from_json_file_safe(file.c_str(), "bak"), nullptr);
	write_text(file, "{broken");
	write_text(file + ".bak", "{\"gen\": 1}");
	EXPECT_EQ(ziz_data_create_from_json_file_safe(file.c_str(), nullptr), nullptr);
	EXPECT_EQ(ziz_data_create_from_json_file_safe(file.c_str(), ""), nullptr);
}

// Tests run as root, which ignores permission bits; so each case below makes
// the write fail in a way root cannot override, and one case uses permission
// bits only when not running as root.
TEST(ZizDataFiles, FailedSaveReturnsFalseAndChangesNothing)
{
	TempDir dir;
	ziz_data_t *fresh = settings_with("gen", 3);

	struct Case {
		const char *what;
		std::string file;
		std::function<bool()> setup; // false: case does not apply here
	};
	const std::string kept = dir / "kept" / "basic.json";
	const Case cases[] = {
		{"parent is a regular file", dir / "plain" / "x.json",
		 [&] {
			 write_text(dir / "plain", "not a folder");
			 return true;
		 }},
		{"temp name taken by a folder (existing file and backup kept)", kept,
		 [&] {
			 os_mkdir((dir / "kept").c_str());
			 write_text(kept, "{\"gen\": 2}");
			 write_text(kept + ".bak", "{\"gen\": 1}");
			 return os_mkdir((kept + ".tmp").c_str()) == MKDIR_SUCCESS;
		 }},
		{"file name taken by a folder (backup kept, no temp left)", dir / "taken" / "x.json",
		 [&] {
			 os_mkdirs((dir / "taken" / "x.json" / "sub").c_str());
			 write_text(dir / "taken" / "x.json.bak", "{\"gen\": 1}");
			 return true;
		 }},
		{"existing folder where even root cannot create files", "/proc/ziz-data-test.json", [] { return true; }},
		{"read-only folder (non-root only)", dir / "ro" / "x.json",
		 [&] {
			 if (geteuid() == 0)
				 return false;
			 os_mkdir((dir / "ro").c_str());
			 write_text(dir / "ro" / "x.json", "{\"gen\": 2}");
			 chmod((dir / "ro").c_str(), 0555);
			 return true;
		 }},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		if (!c.setup()) {
			std::cout << "[ info ] not applicable here: " << c.what << "\n";
			continue;
		}
		const bool had_file = exists(c.file);
		const std::string old_file = read_text(c.file);
		const std::string old_backup = read_text(c.file + ".bak");
		const bool had_backup = exists(c.file + ".bak");

		EXPECT_FALSE(ziz_data_save_json_safe(fresh, c.file.c_str(), "tmp", "bak"));

		EXPECT_EQ(exists(c.file), had_file);
		EXPECT_EQ(read_text(c.file), old_file);
		EXPECT_EQ(exists(c.file + ".bak"), had_backup);
		EXPECT_EQ(read_text(c.file + ".bak"), old_backup);
		EXPECT_FALSE(exists(c.file + ".bak.new"));
		EXPECT_TRUE(!exists(c.file + ".tmp") || c.file == kept) << "temporary file left";
	}
	ziz_data_release(fresh);
}

TEST(ZizDataFiles, Utf8FileHelpers)
{
	TempDir dir;
	const std::string file = dir / "text.txt";
	const std::string text = "Grüße, 世界";

	ASSERT_TRUE(os_quick_write_utf8_file(file.c_str(), text.data(), text.size(), true));
	EXPECT_EQ(read_text(file), "\xEF\xBB\xBF" + text);
	char *back = os_quick_read_utf8_file(file.c_str());
	ASSERT_NE(back, nullptr);
	EXPECT_EQ(std::string(back), text); // the marker is dropped
	bfree(back);

	ASSERT_TRUE(os_quick_write_utf8_file(file.c_str(), "", 0, false));
	back = os_quick_read_utf8_file(file.c_str());
	ASSERT_NE(back, nullptr);
	EXPECT_STREQ(back, "");
	bfree(back);

	EXPECT_EQ(os_quick_read_utf8_file((dir / "missing").c_str()), nullptr);
	EXPECT_EQ(os_quick_read_utf8_file(dir.path.c_str()), nullptr); // a folder
	EXPECT_FALSE(os_quick_write_utf8_file_safe(file.c_str(), "x", 1, false, nullptr, "bak"));

	EXPECT_TRUE(os_file_exists(file.c_str()));
	EXPECT_EQ(os_rename(file.c_str(), (dir / "moved").c_str()), 0);
	EXPECT_FALSE(os_file_exists(file.c_str()));
	EXPECT_EQ(os_unlink((dir / "moved").c_str()), 0);
	EXPECT_EQ(os_unlink((dir / "moved").c_str()), -1);
}

// An object read from the backup (its file was broken) keeps that backup
// when it is saved over the broken file: the good copy is not replaced by
// the broken text. After that save the file is good, and the next save
// backs it up as usual.
TEST(ZizDataFiles, SaveAfterLoadFromBackupKeepsTheBackup)
{
	TempDir dir;
	const std::string file = dir / "streamEncoder.json";
	const std::string good = "{\"bitrate\": 2500}";
	write_text(file, "{\"bitrate\": 25");
	write_text(file + ".bak", good);

	ziz_data_t *d = ziz_data_create_from_json_file_safe(file.c_str(), "bak");
	ASSERT_NE(d, nullptr);
	EXPECT_EQ(ziz_data_get_int(d, "bitrate"), 2500);
	ziz_data_set_string(d, "rate_control", "CBR");
	ASSERT_TRUE(ziz_data_save_json_safe(d, file.c_str(), "tmp", "bak"));
	EXPECT_EQ(read_text(file + ".bak"), good);
	EXPECT_EQ(read_back(file, "bitrate"), 2500);

	const std::string saved = read_text(file);
	ziz_data_set_int(d, "bitrate", 3000);
	ASSERT_TRUE(ziz_data_save_json_safe(d, file.c_str(), "tmp", "bak"));
	EXPECT_EQ(read_text(file + ".bak"), saved);
	ziz_data_release(d);

	// A save to another file backs that one up as usual.
	const std::string other = dir / "recordEncoder.json";
	write_text(other, "{\"bitrate\": 1}");
	write_text(file, "{broken");
	d = ziz_data_create_from_json_file_safe(file.c_str(), "bak");
	ASSERT_NE(d, nullptr);
	ASSERT_TRUE(ziz_data_save_json_safe(d, other.c_str(), "tmp", "bak"));
	EXPECT_EQ(read_text(other + ".bak"), "{\"bitrate\": 1}");
	ziz_data_release(d);
}

// A settings file that is a symbolic link stays one: the safe save writes the
// file it points to, with the temporary and the backup beside that file.
TEST(ZizDataFiles, SafeSaveWritesThroughALink)
{
	TempDir dir;
	os_mkdir((dir / "shared").c_str());
	os_mkdir((dir / "cfg").c_str());
	const std::string target = dir / "shared" / "global.ini";
	write_text(target, "old");

	struct Case {
		const char *what;
		std::string link, points_to;
	} cases[] = {
		{"absolute link", dir / "cfg" / "abs.ini", target},
		{"relative link", dir / "cfg" / "rel.ini", "../shared/global.ini"},
		{"link to a link", dir / "cfg" / "chain.ini", dir / "cfg" / "abs.ini"},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		ASSERT_EQ(symlink(c.points_to.c_str(), c.link.c_str()), 0);
		const std::string before = read_text(target);
		const std::string text = std::string("new via ") + c.what;
		ASSERT_TRUE(os_quick_write_utf8_file_safe(c.link.c_str(), text.data(), text.size(), false, "tmp", "bak"));
		struct stat st;
		ASSERT_EQ(lstat(c.link.c_str(), &st), 0);
		EXPECT_TRUE(S_ISLNK(st.st_mode));
		EXPECT_EQ(read_text(target), text);
		EXPECT_EQ(read_text(target + ".bak"), before);
		EXPECT_FALSE(exists(c.link + ".bak"));
		EXPECT_FALSE(exists(c.link + ".tmp"));
		EXPECT_FALSE(exists(target + ".tmp"));
	}
}
