#pragma once

/* Locale tables: "locale/zh-CN.ini" is always the base, one other language
 * may be laid over it. Lookups only read the finished table and may come
 * from any thread; loading happens on the GUI thread before others exist. */

#include <QTranslator>

#include <string>
#include <utility>
#include <vector>

/* (language id, its own name) in the order of "locale.ini". Throws
 * "Error.Find.Locale" when the file is not readable and "Error.Open.Locale"
 * when it cannot be parsed. */
std::vector<std::pair<std::string, std::string>> GetLocaleNames();

/* For each system tag in order: the first id the tag begins with, else the
 * first id sharing its two first characters; duplicates dropped. */
std::vector<std::string> MatchPreferredLocales(const std::vector<std::string> &systemTags,
					       const std::vector<std::pair<std::string, std::string>> &names);

/* Every text Qt asks to translate is a locale key; unknown keys pass
 * through unchanged. */
class ZIZTranslator : public QTranslator {
	Q_OBJECT

public:
	bool isEmpty() const override { return false; }
	QString translate(const char *context, const char *sourceText, const char *disambiguation,
			  int n) const override;
};
