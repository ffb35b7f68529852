/* Themes: one style sheet per theme, whose ZIZTheme blocks also set palette
 * colours. GUI thread only. */

#include "platform.hpp"
#include "ziz-app.hpp"

#include <util/bmem.h>
#include <util/cf-lexer.h>
#include <util/platform.h>

#include <QFile>

#include <cstdlib>
#include <strings.h>

// Some roles have two names, such as "text" and "foreground". If a sheet sets both, the later
// entry in the sheet wins.
static const struct {
	const char *name;
	QPalette::ColorRole role;
} themeRoles[] = {
	{"alternateBase", QPalette::AlternateBase},
	{"base", QPalette::Base},
	{"brightText", QPalette::BrightText},
	{"button", QPalette::Button},
	{"buttonText", QPalette::ButtonText},
	{"dark", QPalette::Dark},
	{"highlight", QPalette::Highlight},
	{"highlightedText", QPalette::HighlightedText},
	{"light", QPalette::Light},
	{"link", QPalette::Link},
	{"linkVisited", QPalette::LinkVisited},
	{"mid", QPalette::Mid},
	{"midlight", QPalette::Midlight},
	{"shadow", QPalette::Shadow},
	{"text", QPalette::Text},
	{"foreground", QPalette::Text},
	{"toolTipBase", QPalette::ToolTipBase},
	{"toolTipText", QPalette::ToolTipText},
	{"windowText", QPalette::WindowText},
	{"window", QPalette::Window},
	{"background", QPalette::Window},
};

void ZIZApp::AddExtraThemeColor(QPalette &palette, int group, const char *name, uint32_t color)
{
	// Names match without regard to case, and an unknown name changes nothing. Groups 0 to 2
	// select one colour group; another value, such as the parser's -1, sets all three. fromRgb
	// ignores the alpha byte, so a plain 0xRRGGBB value comes out opaque.
	for (const auto &entry : themeRoles) {
		if (strcasecmp(entry.name, name) != 0)
			continue;
		QBrush brush(QColor::fromRgb(color));
		if (group >= 0 && group <= 2) {
			palette.setBrush((QPalette::ColorGroup)group, entry.role, brush);
		} else {
			palette.setBrush(QPalette::Disabled, entry.role, brush);
			palette.setBrush(QPalette::Active, entry.role, brush);
			palette.setBrush(QPalette::Inactive, entry.role, brush);
		}
		return;
	}
}

namespace {

/* Walks the preprocessed tokens; the array ends with a CFTOKEN_NONE token. */
struct ThemeParser {
	const cf_token *tok;

	bool end() const { return tok->type == CFTOKEN_NONE; }
	bool is(const char *text) const { return !end() && cf_token_is(tok, text); }
	bool next()
	{
		// The closing token is never stepped over, so repeated calls at the end stay inside the
		// array.
		if (end())
			return false;
		tok++;
		return !end();
	}
	/* Leaves the parser on the token after the next `text`; false at the end. */
	bool pass(const char *text)
	{
		while (!end()) {
			bool hit = is(text);
			tok++;
			if (hit)
				return true;
		}
		return false;
	}
	/* Leaves the parser after the "}" matching the "{" it stands on. */
	bool passBlock()
	{
		// For "{ a { b } c }" the depth runs 1, 2, 1, 0, and the parser stops after the last
		// brace.
		int depth = 0;
		while (!end()) {
			if (is("{"))
				depth++;
			else if (is("}") && --depth == 0) {
				tok++;
				return true;
			}
			tok++;
		}
		return false;
	}
};

enum class Read { Ok, Skip, End };

/* Reads one value; Skip leaves the entry to be passed over. */
Read ReadColor(ThemeParser &p, uint32_t &color)
{
	if (p.is("#")) {
		// The digits are read from the text behind the "#" instead of from tokens, so a value
		// mixing digits and letters stays whole however it was split. strtoul stops at the first
		// character that isn't hexadecimal.
		const char *digits = p.tok->str.array + 1;
		if (!p.next())
			return Read::End;
		color = (uint32_t)strtoul(digits, nullptr, 16);
		return Read::Ok;
	}
	if (p.is("rgb")) {
		if (!p.next())
			return Read::End;
		if (!p.is("("))
			return Read::Skip;
		uint32_t parts[3] = {0, 0, 0};
		for (int i = 0; i < 3; i++) {
			if (!p.next())
				return Read::End;
			if (p.tok->type != CFTOKEN_NUM)
				return Read::Skip;
			/* Each channel is one byte: a larger value must not spill
			 * into the next channel. */
			unsigned long long value = strtoull(p.tok->str.array, nullptr, 10);
			parts[i] = value > 255 ? 255 : (uint32_t)value;
			if (i < 2) {
				if (!p.next())
					return Read::End;
				if (!p.is(","))
					return Read::Skip;
			}
		}
		// rgb(255, 128, 0) becomes 0xFF8000. The parser still stands on the third number; the
		// caller's pass(";") takes the closing parenthesis.
		color = (parts[0] << 16) | (parts[1] << 8) | parts[2];
		return Read::Ok;
	}
	if (p.is("white"))
		color = 0xFFFFFF;
	else
		color = 0; /* "black" and every other word */
	return Read::Ok;
}

/* False when the text ends inside a block: the palette must not be set. */
bool ParseBlocks(ThemeParser &p, QPalette &palette)
{
	while (!p.end()) {
		// Ordinary style rules are passed over as whole blocks, so a ZIZTheme word inside one is
		// not taken for a theme block.
		if (p.is("{")) {
			if (!p.passBlock())
				return true;
			continue;
		}
		if (!p.is("ZIZTheme")) {
			p.tok++;
			continue;
		}
		if (!p.next())
			return false;

		// Without a "::disabled", "::active" or "::inactive" suffix the block applies to all three
		// groups.
		int group = -1;
		if (p.is(":")) {
			if (!p.next())
				return false;
			if (!p.is(":"))
				continue;
			if (!p.next())
				return false;
			// An unknown suffix goes back to the outer loop without advancing. That loop steps
			// over the word and then skips the block that follows, so none of its colours are
			// applied.
			if (p.is("disabled"))
				group = QPalette::Disabled;
			else if (p.is("active"))
				group = QPalette::Active;
			else if (p.is("inactive"))
				group = QPalette::Inactive;
			else
				continue;
			if (!p.next())
				return false;
		}
		if (!p.is("{"))
			continue;
		if (!p.next())
			return false;

		while (p.tok->type == CFTOKEN_NAME) {
			std::string role(p.tok->str.array, p.tok->str.len);
			if (!p.next())
				return false;
			if (!p.is(":")) {
				if (!p.pass(";"))
					return false;
				continue;
			}
			if (!p.next())
				return false;
			uint32_t color = 0;
			Read r = ReadColor(p, color);
			if (r == Read::End)
				return false;
			// Moves to the next entry whether or not the value was readable, so one bad colour
			// costs just its own entry. The last entry before "}" needs its semicolon too, or the
			// search runs on past the brace.
			if (!p.pass(";"))
				return false;
			if (r == Read::Ok)
				ZIZApp::AddExtraThemeColor(palette, group, role.c_str(), color);
			if (p.end())
				return false;
		}

		if (p.is("}")) {
			p.tok++;
		} else if (!p.pass("}")) {
			return false;
		}
	}
	return true;
}

} // namespace

void ZIZApp::ParseExtraThemeData(const char *path)
{
	char *text = os_quick_read_utf8_file(path);
	if (!text)
		return;

	// Colours are collected in a copy and applied once parsing reports success, so a sheet cut off
	// inside a ZIZTheme block leaves the palette alone.
	QPalette palette = QApplication::palette();
	cf_lexer_t *lex = cf_lexer_create();
	cf_preprocessor_t *pp = cf_preprocessor_create();
	bool complete = false;
	if (cf_lexer_lex(lex, text, path) && cf_preprocess(pp, lex)) {
		// The parser holds bare pointers to the tokens, so it must finish before the preprocessor,
		// lexer and text are freed.
		ThemeParser parser{cf_preprocessor_get_tokens(pp)};
		complete = ParseBlocks(parser, palette);
	}
	cf_preprocessor_destroy(pp);
	cf_lexer_destroy(lex);
	bfree(text);

	if (complete)
		QApplication::setPalette(palette);
}

bool ZIZApp::SetTheme(std::string name, std::string path)
{
	theme = name;

	if (path.empty()) {
		std::string rel = "themes/" + name + ".qss";
		char userDir[512];
		std::string userPath;
		if (GetConfigPath(userDir, sizeof(userDir), ("rur-evuvid/" + rel).c_str()) > 0)
			userPath = userDir;
		std::string dataPath;
		// A sheet in the user's configuration folder takes precedence over the one of the same
		// name in the data files.
		if (!userPath.empty() && QFile::exists(QString::fromStdString(userPath))) {
			path = userPath;
		} else if (GetDataFilePath(rel.c_str(), dataPath)) {
			path = dataPath;
		} else {
			ZIZErrorBox(nullptr, "Failed to find %s.", rel.c_str());
			return false;
		}
	}

	// The order matters: going back to the default palette first removes colours of the previous
	// theme, since ParseExtraThemeData starts from the current palette. StyleChanged comes last,
	// when sheet and colours are both in place.
	setPalette(defaultPalette);
	setStyleSheet(QString::fromStdString("file:///" + path));
	ParseExtraThemeData(path.c_str());
	emit StyleChanged();
	return true;
}

bool ZIZApp::InitTheme()
{
	return SetTheme("System", "");
}
