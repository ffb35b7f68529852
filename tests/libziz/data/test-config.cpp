// INI files: open modes, user and default layers, order, safe saves.
#include <gtest/gtest.h>

#include <util/bmem.h>
#include <util/config-file.h>

#include "test-helpers.hpp"

#include <cstring>
#include <string>
#include <vector>

namespace {

// Closes the config when it goes out of scope, so a failing ASSERT does not leak it. A null
// pointer is fine for config_close. Do not copy it, or the same config would be closed twice.
struct Config {
	config_t *c = nullptr;
	~Config() { config_close(c); }
};

} // namespace

TEST(ConfigFile, OpenModesAndErrors)
{
	TempDir dir;
	const std::string missing = dir / "global.ini";
	// The count is compared with this starting value at the end, so the test must have closed
	// every config by then.
	long before = bnum_allocs();

	struct Case {
		const char *what;
		std::string path;
		config_open_type mode;
		int expect;
	};
	// The length is given because the text holds a zero byte, at which a plain C string would end:
	// three characters, the zero, and three more make 7.
	write_text(dir / "binary.ini", std::string("[a]\0b=1", 7));
	os_mkdir((dir / "folder.ini").c_str());
	const Case cases[] = {
		{"existing mode, missing file", missing, CONFIG_OPEN_EXISTING, CONFIG_FILENOTFOUND},
		{"missing parent folder", dir / "none" / "x.ini", CONFIG_OPEN_EXISTING, CONFIG_FILENOTFOUND},
		{"a folder cannot be read", dir / "folder.ini", CONFIG_OPEN_ALWAYS, CONFIG_ERROR},
		{"a binary file is no INI text", dir / "binary.ini", CONFIG_OPEN_EXISTING, CONFIG_ERROR},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		// Starts from a pointer that is not null, so the check below proves that a failed open
		// sets it to null itself.
		config_t *cfg = reinterpret_cast<config_t *>(1);
		EXPECT_EQ(config_open(&cfg, c.path.c_str(), c.mode), c.expect);
		EXPECT_EQ(cfg, nullptr);
	}
	if (geteuid() != 0) { // root reads files whatever their permission bits
		write_text(dir / "locked.ini", "[a]\nb=1\n");
		// Takes away every permission, so the file exists but cannot be opened. That must give
		// CONFIG_ERROR and not CONFIG_FILENOTFOUND.
		chmod((dir / "locked.ini").c_str(), 0);
		config_t *cfg = nullptr;
		EXPECT_EQ(config_open(&cfg, (dir / "locked.ini").c_str(), CONFIG_OPEN_EXISTING), CONFIG_ERROR);
	}

	// Open-always on a missing file succeeds and writes nothing until saved.
	{
		Config cfg;
		ASSERT_EQ(config_open(&cfg.c, missing.c_str(), CONFIG_OPEN_ALWAYS), CONFIG_SUCCESS);
		ASSERT_NE(cfg.c, nullptr);
		// Opening a missing file in this mode gives an empty config, not an error.
		EXPECT_EQ(config_num_sections(cfg.c), 0u);
		config_set_bool(cfg.c, "General", "Pre19Defaults", false);
		EXPECT_FALSE(exists(missing));
		EXPECT_EQ(config_save(cfg.c), CONFIG_SUCCESS);
		EXPECT_TRUE(exists(missing));
	}
	// Closing never saves.
	{
		Config cfg;
		ASSERT_EQ(config_open(&cfg.c, missing.c_str(), CONFIG_OPEN_EXISTING), CONFIG_SUCCESS);
		config_set_string(cfg.c, "General", "Unsaved", "x");
	}
	// Only the value from the saved block is there; `Unsaved` was set and then lost when its
	// config closed.
	EXPECT_EQ(read_text(missing), "[General]\nPre19Defaults=false\n");
	EXPECT_EQ(bnum_allocs(), before);
}

TEST(ConfigFile, DefaultsAreReadableButNeverSaved)
{
	TempDir dir;
	const std::string file = dir / "basic.ini";
	// BaseCX gets a user value here and a default below, so it shows which of the two layers wins.
	write_text(file, "[Video]\nBaseCX=1920\n");
	Config cfg;
	ASSERT_EQ(config_open(&cfg.c, file.c_str(), CONFIG_OPEN_EXISTING), CONFIG_SUCCESS);

	config_set_default_string(cfg.c, "Output", "Mode", "Advanced");
	config_set_default_uint(cfg.c, "General", "MaxLogs", 10);
	config_set_default_int(cfg.c, "General", "InfoIncrement", -1);
	config_set_default_bool(cfg.c, "BasicWindow", "SysTrayEnabled", true);
	config_set_default_double(cfg.c, "Audio", "MeterDecayRate", 23.53);
	config_set_default_int(cfg.c, "Video", "BaseCX", 1280);

	// `text` is what a read gives, while `user` and `dflt` say which layers hold the key,
	// whichever of them the read came from.
	struct Case {
		const char *section, *key;
		const char *text; // NULL: neither a value nor a default
		bool user, dflt;
	};
	const Case cases[] = {
		{"Output", "Mode", "Advanced", false, true},
		{"General", "MaxLogs", "10", false, true},
		{"General", "InfoIncrement", "-1", false, true},
		{"BasicWindow", "SysTrayEnabled", "true", false, true},
		{"Audio", "MeterDecayRate", "23.53", false, true},
		{"Video", "BaseCX", "1920", true, true},
		{"Video", "Nothing", nullptr, false, false},
		{"NoSection", "Nothing", nullptr, false, false},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.key);
		const char *got = config_get_string(cfg.c, c.section, c.key);
		if (c.text)
			EXPECT_STREQ(got, c.text);
		else
			EXPECT_EQ(got, nullptr);
		EXPECT_EQ(config_has_user_value(cfg.c, c.section, c.key), c.user);
		EXPECT_EQ(config_has_default_value(cfg.c, c.section, c.key), c.dflt);
	}
	EXPECT_EQ(config_get_uint(cfg.c, "General", "MaxLogs"), 10u);
	EXPECT_EQ(config_get_int(cfg.c, "General", "InfoIncrement"), -1);
	EXPECT_TRUE(config_get_bool(cfg.c, "BasicWindow", "SysTrayEnabled"));
	// An exact comparison of doubles: the value is kept as text, and 23.53 must come back as the
	// very same number.
	EXPECT_EQ(config_get_double(cfg.c, "Audio", "MeterDecayRate"), 23.53);
	// The default stays readable on its own while the user value 1920 hides it from the ordinary
	// getter.
	EXPECT_EQ(config_get_default_int(cfg.c, "Video", "BaseCX"), 1280);
	EXPECT_EQ(config_get_int(cfg.c, "Video", "BaseCX"), 1920);
	EXPECT_EQ(config_get_int(cfg.c, "Video", "Nothing"), 0);

	// remove_value drops the user value; the default shows again.
	EXPECT_TRUE(config_remove_value(cfg.c, "Video", "BaseCX"));
	// The second removal finds no user value left and returns false, although the default is still
	// there.
	EXPECT_FALSE(config_remove_value(cfg.c, "Video", "BaseCX"));
	EXPECT_EQ(config_get_int(cfg.c, "Video", "BaseCX"), 1280);
	config_set_int(cfg.c, "Video", "OutputCX", 1280);

	ASSERT_EQ(config_save_safe(cfg.c, "tmp", nullptr), CONFIG_SUCCESS);
	// BaseCX is gone, since its user value was removed and its default 1280 is not written.
	// OutputCX is saved because it was set as a user value.
	EXPECT_EQ(read_text(file), "[Video]\nOutputCX=1280\n");
	EXPECT_FALSE(exists(file + ".tmp"));
	// No backup extension was passed, so no backup is left behind.
	EXPECT_FALSE(exists(file + ".bak"));
}

TEST(ConfigFile, SectionsAndKeysKeepFileOrder)
{
	TempDir dir;
	const std::string file = dir / "locale.ini";
	// Mixes what real files contain: a byte order mark, both kinds of line ending, blank lines, a
	// comment, blanks around the equals sign and a section without keys.
	write_text(file, "\xEF\xBB\xBF[zh-CN]\r\nName=中文 (简体)\r\n\r\n; comment\r\n"
			 "[en-US]\nName = English\n\n[ja-JP]\n[de-DE]\nName=Deutsch\nExtra=1\n");
	Config cfg;
	ASSERT_EQ(config_open(&cfg.c, file.c_str(), CONFIG_OPEN_EXISTING), CONFIG_SUCCESS);

	struct Lang {
		const char *id;
		const char *name; // NULL: the section has no "Name"
	};
	const Lang langs[] = {{"zh-CN", "中文 (简体)"}, {"en-US", "English"}, {"ja-JP", nullptr}, {"de-DE", "Deutsch"}};
	// The section without keys counts as well. Index 4, one past the end, gives null further down.
	ASSERT_EQ(config_num_sections(cfg.c), 4u);
	for (size_t i = 0; i < 4; i++) {
		SCOPED_TRACE(langs[i].id);
		EXPECT_STREQ(config_get_section(cfg.c, i), langs[i].id);
		const char *name = config_get_string(cfg.c, langs[i].id, "Name");
		if (langs[i].name)
			EXPECT_STREQ(name, langs[i].name);
		else
			EXPECT_EQ(name, nullptr);
	}
	EXPECT_EQ(config_get_section(cfg.c, 4), nullptr);

	// An overwritten key keeps its place; new keys and sections are appended;
	// a borrowed value stays put while other keys are added.
	const char *zh = config_get_string(cfg.c, "zh-CN", "Name");
	// This key stands before `Extra` in its section, so the saved text shows whether overwriting
	// it moved it.
	config_set_string(cfg.c, "de-DE", "Name", "German");
	for (int i = 0; i < 50; i++)
		config_set_int(cfg.c, "zh-CN", ("K" + std::to_string(i)).c_str(), i);
	config_set_string(cfg.c, "fr-FR", "Name", "Français");
	EXPECT_STREQ(zh, "中文 (简体)");

	// With a backup extension the previous file is kept as .bak, while the temporary file must be
	// gone after a successful save.
	ASSERT_EQ(config_save_safe(cfg.c, "tmp", "bak"), CONFIG_SUCCESS);
	const std::string saved = read_text(file);
	EXPECT_LT(saved.find("[zh-CN]"), saved.find("[en-US]"));
	EXPECT_LT(saved.find("[en-US]"), saved.find("[ja-JP]"));
	EXPECT_LT(saved.find("[ja-JP]"), saved.find("[de-DE]"));
	EXPECT_LT(saved.find("[de-DE]"), saved.find("[fr-FR]"));
	EXPECT_NE(saved.find("[de-DE]\nName=German\nExtra=1\n"), std::string::npos);
	// Comments are not kept: the file is written anew from the sections and keys alone.
	EXPECT_EQ(saved.find("comment"), std::string::npos);
	EXPECT_TRUE(exists(file + ".bak"));
	EXPECT_FALSE(exists(file + ".tmp"));
}

TEST(ConfigFile, ValueParsing)
{
	Config cfg;
	// The config is parsed from memory and has no path, which is why both saves at the end fail.
	ASSERT_EQ(config_open_string(&cfg.c, "[B]\nt1=true\nt2=TRUE\nt3=1\nt4=-3\nf1=false\nf2=0\nf3=yes\nf4=\n"
					      "[N]\noct=010\nneg=-42\nbig=18446744073709551615\nd=2.5\nbad=abc\n"),
		  CONFIG_SUCCESS);
	// "true" in any case and any number other than 0, negative ones included, read as true. Other
	// words such as "yes", and an empty value, read as false.
	struct Bool {
		const char *key;
		bool expect;
	};
	const Bool bools[] = {{"t1", true},  {"t2", true},  {"t3", true},  {"t4", true},
			      {"f1", false}, {"f2", false}, {"f3", false}, {"f4", false}};
	for (const Bool &b : bools)
		EXPECT_EQ(config_get_bool(cfg.c, "B", b.key), b.expect) << b.key;

	EXPECT_EQ(config_get_int(cfg.c, "N", "oct"), 10); // decimal, not octal
	EXPECT_EQ(config_get_int(cfg.c, "N", "neg"), -42);
	// The largest 64-bit unsigned value must not be clipped to the signed range.
	EXPECT_EQ(config_get_uint(cfg.c, "N", "big"), UINT64_MAX);
	EXPECT_EQ(config_get_double(cfg.c, "N", "d"), 2.5);
	// Text that is no number reads as 0 and is not reported as an error.
	EXPECT_EQ(config_get_int(cfg.c, "N", "bad"), 0);
	EXPECT_EQ(config_get_double(cfg.c, "N", "bad"), 0.0);

	// A string config has no file to save to.
	EXPECT_EQ(config_save(cfg.c), CONFIG_ERROR);
	EXPECT_EQ(config_save_safe(cfg.c, "tmp", nullptr), CONFIG_ERROR);
}

TEST(ConfigFile, MultiLineValuesRoundTrip)
{
	TempDir dir;
	const std::string file = dir / "basic.ini";
	// The line breaks in this value would split it over several lines of the file if they were
	// written as they are.
	const char *json = "{\n    \"bindings\": [\n        {\n            \"alt\": true\n        }\n    ]\n}";
	{
		Config cfg;
		ASSERT_EQ(config_open(&cfg.c, file.c_str(), CONFIG_OPEN_ALWAYS), CONFIG_SUCCESS);
		config_set_string(cfg.c, "Hotkeys", "ZIZBasic.ChangeScene", json);
		// The backslash before `rec` is the risky part: unless backslashes are escaped on saving,
		// reading would turn `\r` into a carriage return.
		config_set_string(cfg.c, "AdvOut", "FFURL", "C:\\rec\\out.flv");
		config_set_double(cfg.c, "Audio", "MeterDecayRate", 23.53);
		ASSERT_EQ(config_save(cfg.c), CONFIG_SUCCESS);
	}
	const std::string text = read_text(file);
	// In the file each line break appears as a backslash and an n, so the whole value stays on one
	// line.
	EXPECT_NE(text.find("ZIZBasic.ChangeScene={\\n    \"bindings\""), std::string::npos) << text;
	EXPECT_NE(text.find("MeterDecayRate=23.53\n"), std::string::npos) << text;

	// Reads through a new config opened from the file, so the values cannot come from the memory
	// of the one that saved them.
	Config cfg;
	ASSERT_EQ(config_open(&cfg.c, file.c_str(), CONFIG_OPEN_EXISTING), CONFIG_SUCCESS);
	EXPECT_STREQ(config_get_string(cfg.c, "Hotkeys", "ZIZBasic.ChangeScene"), json);
	EXPECT_STREQ(config_get_string(cfg.c, "AdvOut", "FFURL"), "C:\\rec\\out.flv");
}

TEST(ConfigFile, CreateAndNullHandling)
{
	TempDir dir;
	const std::string file = dir / "new.ini";
	config_t *cfg = config_create(file.c_str());
	ASSERT_NE(cfg, nullptr);
	// Unlike opening in the "always" mode, creating a config puts the file on disk at once. It
	// does not create missing parent folders, though, and returns null then.
	EXPECT_TRUE(exists(file));
	config_close(cfg);
	EXPECT_EQ(config_create((dir / "no" / "such.ini").c_str()), nullptr);

	// A null config is accepted by these calls: closing does nothing, reads find nothing and
	// saving reports an error.
	config_close(nullptr);
	EXPECT_EQ(config_get_string(nullptr, "a", "b"), nullptr);
	EXPECT_EQ(config_num_sections(nullptr), 0u);
	EXPECT_EQ(config_save(nullptr), CONFIG_ERROR);
}

// Names the file cannot give back unchanged are refused by every setter:
// nothing is stored, so the saved file reads back as what was set.
TEST(ConfigFile, NamesThatCannotBeStoredAreRefused)
{
	TempDir dir;
	const std::string file = dir / "basic.ini";
	Config cfg;
	ASSERT_EQ(config_open(&cfg.c, file.c_str(), CONFIG_OPEN_ALWAYS), CONFIG_SUCCESS);

	// Each name would change the meaning of the file if written as it is. The key
	// "Key\n[Other]\nSecret", for example, would open a section [Other] and put its value there.
	struct Case {
		const char *what, *section, *key;
	} refused[] = {
		{"line break in a section", "Out\nInjected", "Key"},
		{"carriage return in a section", "Out\r", "Key"},
		{"opening bracket in a section", "Out[", "Key"},
		{"closing bracket in a section", "Out]x", "Key"},
		{"equals sign in a section", "Out=1", "Key"},
		{"line break in a key", "Out", "Key\n[Other]\nSecret"},
		{"closing bracket in a key", "Out", "a]"},
		{"opening bracket in a key", "Out", "[a"},
		{"equals sign in a key", "Out", "a=b"},
		{"empty key", "Out", ""},
		{"comment key", "Out", ";a"},
		{"hash comment key", "Out", "#a"},
		{"leading blank", "Out", " a"},
		{"trailing blank", "Out", "a\t"},
	};
	for (const Case &c : refused) {
		SCOPED_TRACE(c.what);
		// The setters report nothing back, so a refusal shows only in the checks below. One check
		// covers the three user setters, as any of them would have left a user value.
		config_set_string(cfg.c, c.section, c.key, "v");
		config_set_int(cfg.c, c.section, c.key, 1);
		config_set_bool(cfg.c, c.section, c.key, true);
		config_set_default_string(cfg.c, c.section, c.key, "d");
		EXPECT_FALSE(config_has_user_value(cfg.c, c.section, c.key));
		EXPECT_FALSE(config_has_default_value(cfg.c, c.section, c.key));
	}
	// Not even an empty section may remain from a refused call.
	EXPECT_EQ(config_num_sections(cfg.c), 0u);

	// Names with blanks inside, dots and any other text are fine.
	config_set_string(cfg.c, "Out Put", "Hot.Key name", "v");
	// Blanks at the ends are fine for a section, because the brackets mark where its name stops. A
	// key has no such marks, and blanks around it are dropped on reading.
	config_set_string(cfg.c, " Spaced ", "k", "v");
	ASSERT_EQ(config_save_safe(cfg.c, "tmp", nullptr), CONFIG_SUCCESS);
	Config back;
	ASSERT_EQ(config_open(&back.c, file.c_str(), CONFIG_OPEN_EXISTING), CONFIG_SUCCESS);
	ASSERT_EQ(config_num_sections(back.c), 2u);
	EXPECT_STREQ(config_get_string(back.c, "Out Put", "Hot.Key name"), "v");
	EXPECT_STREQ(config_get_string(back.c, " Spaced ", "k"), "v");
}
