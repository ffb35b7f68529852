/*
 * Checks two readers of text: a key and value table that a second file can overlay, and a lexer
 * whose tokens are read through a preprocessor. The lexer tests share one path: cf_lexer_lex takes
 * the text, cf_preprocess takes the lexer, and the tokens are walked up to the one of type
 * CFTOKEN_NONE. The results of both calls matter, since text can be refused at either.
 */
#include <util/text-lookup.h>
#include <util/cf-lexer.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test-helpers.hpp"

TEST(TextLookup, OverlayWinsAndMissingKeysKeepTheBase)
{
	ziztest::TempDir dir;
	ASSERT_FALSE(dir.path().empty());
	// One file mixes a byte order mark, a comment, a CRLF ending, escapes, blanks around key and
	// value, an unquoted value, a value holding an equals sign and a line without one.
	ziztest::write_file(dir.file("zh-CN.ini"),
			    "\xEF\xBB\xBF"
			    "# base table\n"
			    "Basic.Main.StartStreaming=\"开始推流\"\n"
			    "Error.Title=\"错误\"\r\n"
			    "Escapes=\"line one\\nline \\\"two\\\"\\\\ \\t end\"\n"
			    "  Spaced.Key  =  \"  inner blanks kept  \"  \n"
			    "Plain=unquoted text  \n"
			    "Equals=\"a=b\"\n"
			    "no equals sign here\n");
	ziztest::write_file(dir.file("en-US.ini"), "Basic.Main.StartStreaming=\"Start Streaming\"\n"
						   "OnlyEnglish=\"only here\"\n");

	lookup_t *lookup = text_lookup_create(dir.file("zh-CN.ini").c_str());
	ASSERT_NE(lookup, nullptr);
	ASSERT_TRUE(text_lookup_add(lookup, dir.file("en-US.ini").c_str()));
	// The failed add must leave the table as it was, which the lookups below confirm.
	EXPECT_FALSE(text_lookup_add(lookup, dir.file("missing.ini").c_str()));

	struct Case {
		const char *key;
		const char *expected; // nullptr: the key is unknown
	} cases[] = {
		{"Basic.Main.StartStreaming", "Start Streaming"},
		{"Error.Title", "错误"},
		{"Escapes", "line one\nline \"two\"\\ \t end"},
		{"Spaced.Key", "  inner blanks kept  "},
		{"Plain", "unquoted text"},
		{"Equals", "a=b"},
		{"OnlyEnglish", "only here"},
		{"Unknown.Key", nullptr},
		{"no equals sign here", nullptr},
		{"", nullptr},
	};
	for (const Case &c : cases) {
		// A failed lookup must not write to out, so this marker has to survive for unknown keys.
		const char *out = "untouched";
		bool found = text_lookup_getstr(lookup, c.key, &out);
		EXPECT_EQ(found, c.expected != nullptr) << c.key;
		if (c.expected)
			EXPECT_STREQ(out, c.expected) << c.key;
		else
			EXPECT_STREQ(out, "untouched") << c.key;
	}
	text_lookup_destroy(lookup);

	EXPECT_EQ(text_lookup_create(dir.file("missing.ini").c_str()), nullptr);
	text_lookup_destroy(nullptr);
}

namespace {
// Returns the token texts as copies, so they outlive the lexer and preprocessor destroyed here.
// ok, if given, is true only when both stages succeeded.
std::vector<std::string> parser_tokens(const char *text, bool *ok = nullptr)
{
	cf_lexer_t *lex = cf_lexer_create();
	cf_preprocessor_t *pp = cf_preprocessor_create();
	bool lexed = cf_lexer_lex(lex, text, "test.qss");
	bool processed = cf_preprocess(pp, lex);
	if (ok)
		*ok = lexed && processed;
	std::vector<std::string> out;
	for (const cf_token *t = cf_preprocessor_get_tokens(pp); t->type != CFTOKEN_NONE; t++)
		out.emplace_back(t->str.array, t->str.len);
	cf_preprocessor_destroy(pp);
	cf_lexer_destroy(lex);
	return out;
}
} // namespace

TEST(CfLexer, ThemeBlocksGiveTheParsersTokens)
{
	using V = std::vector<std::string>;
	struct Case {
		const char *text;
		V tokens;
	} cases[] = {
		{"ZIZTheme::disabled { text: rgb(120,120,120); }",
		 V{"ZIZTheme", ":", ":", "disabled", "{", "text", ":", "rgb", "(", "120", ",", "120", ",", "120", ")",
		   ";", "}"}},
		{"ZIZTheme {\n\ttext: #303030;\r\n\tbase : white ;\n}",
		 V{"ZIZTheme", "{", "text", ":", "#", "303030", ";", "base", ":", "white", ";", "}"}},
		// Comments vanish; a URL's "//" is no comment.
		{"/* header\n comment */ QWidget { image: url(file:///a/b.png); } // trailing",
		 V{"QWidget", "{", "image", ":", "url", "(", "file", ":", "/", "/", "/", "a", "/", "b", ".", "png", ")",
		   ";", "}"}},
		{"QLabel#title { color: \"a \\\" b\"; }",
		 V{"QLabel", "#", "title", "{", "color", ":", "\"a \\\" b\"", ";", "}"}},
		{"background-color: 1.5px", V{"background", "-", "color", ":", "1.5px"}},
		{"", V{}},
	};
	for (const Case &c : cases) {
		bool ok = false;
		// ok is filled in by this call, so it is checked in a statement of its own afterwards.
		EXPECT_EQ(parser_tokens(c.text, &ok), c.tokens) << c.text;
		EXPECT_TRUE(ok) << c.text;
	}
}

TEST(CfLexer, HexValuesCanBeReadPastTheHashAndBadTextIsRejected)
{
	cf_lexer_t *lex = cf_lexer_create();
	cf_preprocessor_t *pp = cf_preprocessor_create();
	ASSERT_TRUE(cf_lexer_lex(lex, "a{ window: #3a3a3a; }\nb: #fff;", nullptr));
	ASSERT_TRUE(cf_preprocess(pp, lex));
	std::vector<unsigned long> values;
	std::vector<size_t> lines;
	for (const cf_token *t = cf_preprocessor_get_tokens(pp); t->type != CFTOKEN_NONE; t++) {
		if (cf_token_is(t, "#")) {
			// The token is the hash alone, but its pointer leads into the running text, so one
			// character further on is the first digit. strtoul stops at the semicolon; "#fff"
			// therefore gives 0x000fff and is not widened to six digits.
			values.push_back(strtoul(t->str.array + 1, nullptr, 16));
			lines.push_back(t->line);
		}
	}
	EXPECT_EQ(values, (std::vector<unsigned long>{0x3a3a3a, 0x000fff}));
	EXPECT_EQ(lines, (std::vector<size_t>{1, 2}));

	// The same lexer and preprocessor are used again after a success: a refused text must not let
	// the earlier tokens pass as a result.
	for (const char *bad : {"ZIZTheme { text: #303030; } /* never closed", "a: \"open string"}) {
		EXPECT_FALSE(cf_lexer_lex(lex, bad, nullptr)) << bad;
		EXPECT_FALSE(cf_preprocess(pp, lex)) << bad;
	}
	cf_preprocessor_destroy(pp);
	cf_lexer_destroy(lex);
}
