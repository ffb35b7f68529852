/*
 * Loads the interface texts and answers lookups from the application and from Qt. InitLocale
 * builds one table from the DEFAULT_LANG file and lays a second language over it, so a key missing
 * there still finds its default text. TranslateString and ZIZTranslator then read that table.
 */
#include "ziz-locale.hpp"

#include "platform.hpp"
#include "ziz-app.hpp"

#include <util/base.h>
#include <util/profiler.h>

#include <cstring>
#include <strings.h>

#define DEFAULT_LANG "zh-CN"

std::vector<std::pair<std::string, std::string>> GetLocaleNames()
{
	std::string path;
	// Failures are thrown as locale keys, which the application's notify or ReportStartupKey can
	// show as text.
	if (!GetDataFilePath("locale.ini", path))
		throw "Error.Find.Locale";

	ConfigFile ini;
	if (ini.Open(path.c_str(), CONFIG_OPEN_EXISTING) != CONFIG_SUCCESS)
		throw "Error.Open.Locale";

	std::vector<std::pair<std::string, std::string>> names;
	size_t count = config_num_sections(ini);
	names.reserve(count);
	for (size_t i = 0; i < count; i++) {
		const char *tag = config_get_section(ini, i);
		const char *name = config_get_string(ini, tag, "Name");
		names.emplace_back(tag, name ? name : "");
	}
	return names;
}

std::vector<std::string> MatchPreferredLocales(const std::vector<std::string> &systemTags,
					       const std::vector<std::pair<std::string, std::string>> &names)
{
	std::vector<std::string> result;
	// The result follows the order of the system tags. A listed id that begins the tag wins, even
	// when found after a fallback; otherwise the first id sharing two letters is taken. With only
	// "de-DE" listed, "de-AT" and "de-CH" both pick it, and it is added once.
	for (const std::string &tag : systemTags) {
		const std::string *match = nullptr;
		const std::string *fallback = nullptr;
		for (const auto &entry : names) {
			const std::string &id = entry.first;
			if (tag.compare(0, id.size(), id) == 0 && tag.size() >= id.size()) {
				match = &id;
				break;
			}
			if (!fallback && id.size() >= 2 && tag.size() >= 2 && id.compare(0, 2, tag, 0, 2) == 0)
				fallback = &id;
		}
		const std::string *pick = match ? match : fallback;
		if (!pick || pick->empty())
			continue;
		bool seen = false;
		for (const std::string &r : result)
			seen |= (r == *pick);
		if (!seen)
			result.push_back(*pick);
	}
	return result;
}

bool ZIZApp::InitLocale()
{
	profile_start("ZIZApp::InitLocale");
	// Ends the profiler section on every return path below.
	struct ScopeEnd {
		~ScopeEnd() { profile_end("ZIZApp::InitLocale"); }
	} scopeEnd;

	const char *lang = config_get_string(globalConfig, "General", "Language");
	locale = lang ? lang : DEFAULT_LANG;

	std::string englishPath;
	if (!GetDataFilePath("locale/" DEFAULT_LANG ".ini", englishPath)) {
		ZIZErrorBox(nullptr, "Failed to find locale/" DEFAULT_LANG ".ini");
		return false;
	}

	textLookup = text_lookup_create(englishPath.c_str());
	if (!textLookup) {
		ZIZErrorBox(nullptr, "Failed to create locale from file '%s'", englishPath.c_str());
		return false;
	}

	// A chosen zh-CN and the default zh-CN read alike; only this test separates them. A chosen one
	// stays, while the default gives way to the system's languages.
	bool userLocale = config_has_user_value(globalConfig, "General", "Language");
	bool defaultLang = strcasecmp(locale.c_str(), DEFAULT_LANG) == 0;

	if (userLocale && defaultLang)
		return true;

	if (!userLocale && defaultLang) {
		for (const std::string &preferred : GetPreferredLocales()) {
			// The base table already holds this language, so the search stops and less preferred
			// languages are not tried.
			if (preferred == locale)
				return true;

			std::string path;
			if (!GetDataFilePath(("locale/" + preferred + ".ini").c_str(), path))
				continue;
			if (!text_lookup_add(textLookup, path.c_str()))
				continue;

			blog(LOG_INFO, "Using preferred locale '%s'", preferred.c_str());
			locale = preferred;
			return true;
		}
		return true;
	}

	// A missing or unreadable file is only logged: the start goes on with the base texts, though
	// locale keeps the configured name.
	std::string rel = "locale/" + locale + ".ini";
	std::string path;
	if (!GetDataFilePath(rel.c_str(), path))
		blog(LOG_ERROR, "Could not find locale file '%s'", rel.c_str());
	else if (!text_lookup_add(textLookup, path.c_str()))
		blog(LOG_ERROR, "Failed to add locale file '%s'", path.c_str());
	return true;
}

bool ZIZApp::TranslateString(const char *lookupVal, const char **out) const
{
	if (!textLookup)
		return false;
	return text_lookup_getstr(textLookup, lookupVal, out);
}

QString ZIZTranslator::translate(const char *, const char *sourceText, const char *, int) const
{
	const char *out = nullptr;
	ZIZApp *app = qobject_cast<ZIZApp *>(qApp);
	if (!sourceText)
		return QString();
	// Returns the source text when the lookup fails. Qt takes a null string as "not translated"
	// and would ask the next translator.
	if (!app || !app->TranslateString(sourceText, &out))
		return QString::fromUtf8(sourceText);
	return QString::fromUtf8(out);
}
