/* Every key the client looks up by a literal (LocaleText, LocaleQText,
 * QTStr, Str) has a text in both shipped locale files, read with the
 * engine's own text lookup, so no window shows a raw key. */

#include <util/text-lookup.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

namespace {

/* The literal first arguments of the look-up calls in one source text; a
 * call with more arguments (Str(config, section, key)) is no look-up. */
void CollectKeys(const std::string &text, std::set<std::string> &keys)
{
	static const std::regex call(R"re(\b(?:LocaleText|LocaleQText|QTStr|Str)\(\s*"((?:[^"\\]|\\.)*)"\s*\))re");
	for (std::sregex_iterator it(text.begin(), text.end(), call), end; it != end; ++it)
		keys.insert((*it)[1].str());
}

std::set<std::string> ClientKeys()
{
	std::set<std::string> keys;
	for (const fs::directory_entry &entry : fs::directory_iterator(MIVORA_UI_DIR)) {
		const std::string ext = entry.path().extension().string();
		if (ext != ".cpp" && ext != ".hpp")
			continue;
		std::ifstream in(entry.path());
		std::stringstream text;
		text << in.rdbuf();
		CollectKeys(text.str(), keys);
	}
	return keys;
}

} // namespace

TEST(LocaleKeys, TheCollectorFindsLookUpsOnly)
{
	std::set<std::string> keys;
	CollectKeys("LocaleText(\"A.B\"); LocaleQText( \"C\" ); QTStr(\"D.E\"); Str(\"F\");"
		    "Str(config, \"Output\", \"BindIP\"); LocaleText(key); MyLocaleText(\"G\");",
		    keys);
	EXPECT_EQ(keys, (std::set<std::string>{"A.B", "C", "D.E", "F"}));
}

TEST(LocaleKeys, EveryLiteralKeyHasATextInBothLocales)
{
	const std::set<std::string> keys = ClientKeys();
	/* The device test's and the mixer's keys at least: a collector that
	 * finds nothing proves nothing. */
	ASSERT_GT(keys.size(), 100u);
	ASSERT_TRUE(keys.count("Basic.Settings.Audio.Disabled"));

	for (const char *locale : {"en-US", "zh-CN"}) {
		const std::string path = std::string(MIVORA_DATA_DIR) + "/locale/" + locale + ".ini";
		lookup_t *lookup = text_lookup_create(path.c_str());
		ASSERT_TRUE(lookup) << path;
		for (const std::string &key : keys) {
			const char *text = nullptr;
			EXPECT_TRUE(text_lookup_getstr(lookup, key.c_str(), &text) && text && *text)
				<< locale << ": " << key;
		}
		text_lookup_destroy(lookup);
	}
}
