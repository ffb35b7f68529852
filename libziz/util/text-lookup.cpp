/*
 * Reads key and value lines into a hash table and answers lookups from it. Creating and adding
 * both go through load_file, which cuts the text into lines, trims them, splits each at its equals
 * sign and decodes the value. Lookups hand out pointers into the stored strings, so adding or
 * destroying must not overlap with their use.
 */
#include "text-lookup.h"
#include "platform.h"
#include "bmem.h"

#include <string>
#include <unordered_map>

struct text_lookup {
	std::unordered_map<std::string, std::string> texts;
};

namespace {

bool is_blank(char c)
{
	return c == ' ' || c == '\t';
}

std::string trim(const std::string &s)
{
	size_t b = 0, e = s.size();
	while (b < e && is_blank(s[b]))
		b++;
	// The carriage return is dropped only at the end, which makes CRLF files read like LF ones.
	while (e > b && (is_blank(s[e - 1]) || s[e - 1] == '\r'))
		e--;
	return s.substr(b, e - b);
}

// Decodes escapes; for a quoted value stops at the closing quote.
std::string decode(const std::string &v, bool quoted)
{
	std::string out;
	for (size_t i = quoted ? 1 : 0; i < v.size(); i++) {
		char c = v[i];
		if (quoted && c == '"')
			break;
		// A backslash that is the last character has nothing to escape and is kept as it is.
		if (c != '\\' || i + 1 == v.size()) {
			out += c;
			continue;
		}
		char n = v[++i];
		switch (n) {
		case 'n':
			out += '\n';
			break;
		case 't':
			out += '\t';
			break;
		case 'r':
			out += '\r';
			break;
		case '"':
		case '\'':
		case '\\':
			out += n;
			break;
		default:
			// Unknown escapes stay as written.
			out += '\\';
			out += n;
			break;
		}
	}
	return out;
}

bool load_file(std::unordered_map<std::string, std::string> &into, const char *path)
{
	if (!path)
		return false;
	char *text = os_quick_read_utf8_file(path);
	if (!text)
		return false;

	const char *p = text;
	// A byte-order mark may precede the first key.
	if ((unsigned char)p[0] == 0xEF && (unsigned char)p[1] == 0xBB && (unsigned char)p[2] == 0xBF)
		p += 3;

	while (*p) {
		const char *end = p;
		while (*end && *end != '\n')
			end++;
		std::string line = trim(std::string(p, end));
		// The last line may lack a newline; p then rests on the terminator and the loop ends.
		p = *end ? end + 1 : end;

		if (line.empty() || line[0] == '#' || line[0] == ';')
			continue;
		// Only the first equals sign splits, so a=b=c gives key a and value b=c.
		size_t eq = line.find('=');
		if (eq == std::string::npos)
			continue;
		std::string key = trim(line.substr(0, eq));
		if (key.empty())
			continue;
		std::string value = trim(line.substr(eq + 1));
		// Whatever follows the closing quote is dropped. An empty value is still stored, so its
		// key is found with an empty text.
		into[key] = decode(value, !value.empty() && value[0] == '"');
	}
	bfree(text);
	return true;
}

} // namespace

extern "C" {

lookup_t *text_lookup_create(const char *path)
{
	auto *lookup = new text_lookup;
	if (!load_file(lookup->texts, path)) {
		delete lookup;
		return nullptr;
	}
	return lookup;
}

bool text_lookup_add(lookup_t *lookup, const char *path)
{
	if (!lookup)
		return false;
	// Read into a separate table first so an unreadable file changes nothing.
	std::unordered_map<std::string, std::string> overlay;
	if (!load_file(overlay, path))
		return false;
	for (auto &kv : overlay)
		lookup->texts[kv.first] = std::move(kv.second);
	return true;
}

void text_lookup_destroy(lookup_t *lookup)
{
	delete lookup;
}

bool text_lookup_getstr(lookup_t *lookup, const char *lookup_val, const char **out)
{
	if (!lookup || !lookup_val || !out)
		return false;
	// The returned pointer belongs to the stored string; overwriting that key would invalidate it.
	auto it = lookup->texts.find(lookup_val);
	if (it == lookup->texts.end())
		return false;
	*out = it->second.c_str();
	return true;
}
}
