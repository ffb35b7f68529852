// INI files with a user layer (the file) and a default layer (memory only).
#include "config-file.h"
#include "base.h"
#include "bmem.h"
#include "platform.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <strings.h>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

struct config_item {
	std::string name;
	std::string value;
};

// Items and sections live on the heap so that borrowed names and values stay
// put while other keys are added.
struct config_section {
	std::string name;
	std::vector<std::unique_ptr<config_item>> items; // file order
};

using layer = std::vector<std::unique_ptr<config_section>>;

// Names are compared byte for byte, so "Video" and "video" are different sections. Null means
// absent; the caller decides whether to add one.
config_section *find_section(layer &l, const char *name)
{
	for (auto &s : l)
		if (s->name == name)
			return s.get();
	return nullptr;
}

// Appends without looking for the name. Call find_section first: with two sections of one name,
// lookups would only reach the first, though both would be saved.
config_section *add_section(layer &l, const char *name)
{
	l.push_back(std::make_unique<config_section>());
	l.back()->name = name;
	return l.back().get();
}

// The result is borrowed from the layer. Once a config is shared between threads, call this only
// with its mutex held.
config_item *find_item(layer &l, const char *section, const char *name)
{
	config_section *s = find_section(l, section);
	if (!s)
		return nullptr;
	for (auto &it : s->items)
		if (it->name == name)
			return it.get();
	return nullptr;
}

void set_item(layer &l, const char *section, const char *name, std::string value)
{
	config_section *s = find_section(l, section);
	if (!s)
		s = add_section(l, section);
	for (auto &it : s->items) {
		// An existing key is overwritten in place, so it keeps its position in the file; new keys
		// go to the end of their section.
		if (it->name == name) {
			it->value = std::move(value);
			return;
		}
	}
	s->items.push_back(std::make_unique<config_item>(config_item{name, std::move(value)}));
}

std::string trim(const std::string &s)
{
	// Stripping "\r" lets files with "\r\n" line ends parse like those with "\n". For "  ab " b is
	// 2 and e is 3, which gives the two characters "ab".
	size_t b = s.find_first_not_of(" \t\r");
	if (b == std::string::npos)
		return std::string();
	size_t e = s.find_last_not_of(" \t\r");
	return s.substr(b, e - b + 1);
}

// Line breaks inside a value travel as "\n" so that one key stays one line.
std::string escape_value(const std::string &v)
{
	std::string out;
	out.reserve(v.size());
	for (char c : v) {
		if (c == '\n')
			out += "\\n";
		else if (c != '\r')
			out += c;
	}
	return out;
}

std::string unescape_value(const std::string &v)
{
	std::string out;
	out.reserve(v.size());
	for (size_t i = 0; i < v.size(); ++i) {
		// Only a backslash followed by 'n' is special; any other backslash is kept as it stands,
		// so a value such as "C:\dir" needs no escaping in the file.
		if (v[i] == '\\' && i + 1 < v.size() && v[i + 1] == 'n') {
			out += '\n';
			++i;
		} else {
			out += v[i];
		}
	}
	return out;
}

void parse_ini(layer &l, const char *text)
{
	if (!text)
		return;
	// Skips a UTF-8 byte order mark, which would otherwise hide the '[' of a first header. The
	// tests stop at the first mismatch, so a text shorter than three bytes is not read past its
	// terminator.
	if ((unsigned char)text[0] == 0xEF && (unsigned char)text[1] == 0xBB && (unsigned char)text[2] == 0xBF)
		text += 3;
	// Keys that come before the first section header have no section to go to and are dropped.
	config_section *current = nullptr;
	const char *p = text;
	while (*p) {
		const char *end = strchr(p, '\n');
		std::string line = trim(end ? std::string(p, end) : std::string(p));
		p = end ? end + 1 : p + strlen(p);

		if (line.empty() || line[0] == ';' || line[0] == '#')
			continue;
		if (line[0] == '[') {
			size_t close = line.find(']');
			if (close == std::string::npos)
				continue;
			std::string name = line.substr(1, close - 1);
			// A header that appears again continues the earlier section, so its keys are merged.
			// Within a section the last value of a repeated key wins.
			current = find_section(l, name.c_str());
			if (!current)
				current = add_section(l, name.c_str());
			continue;
		}
		// Splits at the first '=' only: "a=b=c" gives key "a" and value "b=c". Names therefore
		// must not contain '=', but values may.
		size_t eq = line.find('=');
		if (!current || eq == std::string::npos)
			continue;
		std::string key = trim(line.substr(0, eq));
		if (key.empty())
			continue;
		set_item(l, current->name.c_str(), key.c_str(), unescape_value(trim(line.substr(eq + 1))));
	}
}

// Writes sections and keys in stored order with a blank line between sections, for example
// "[a]\nx=1\n\n[b]\ny=2\n". Comments and lines that parse_ini skipped are not in the layer, so
// they are gone from the file after a save.
std::string serialise(const layer &l)
{
	std::string out;
	for (size_t i = 0; i < l.size(); ++i) {
		if (i)
			out += '\n';
		out += '[' + l[i]->name + "]\n";
		for (const auto &it : l[i]->items)
			out += it->name + '=' + escape_value(it->value) + '\n';
	}
	return out;
}

// Null becomes an empty value, not a removal: a user key set to null still hides its default.
std::string format_string(const char *v)
{
	return v ? v : "";
}

std::string format_int(int64_t v)
{
	return std::to_string((long long)v);
}

std::string format_uint(uint64_t v)
{
	return std::to_string((unsigned long long)v);
}

std::string format_bool(bool v)
{
	return v ? "true" : "false";
}

std::string format_double(double v)
{
	char buf[64];
	// Locale-independent, shortest text that reads back to the same value.
	auto res = std::to_chars(buf, buf + sizeof(buf), v);
	return std::string(buf, res.ptr);
}

const char *parse_string(const char *s)
{
	return s;
}

int64_t parse_int(const char *s)
{
	if (!s)
		return 0;
	// Reads the leading decimal digits and ignores what follows: "12px" gives 12, "abc" gives 0.
	// Numbers out of range are clamped to the limits of the type.
	return (int64_t)strtoll(s, nullptr, 10);
}

uint64_t parse_uint(const char *s)
{
	if (!s)
		return 0;
	return (uint64_t)strtoull(s, nullptr, 10);
}

bool parse_bool(const char *s)
{
	if (!s)
		return false;
	// Accepts "true" in any case or any text that starts with a non-zero number. "1" and "-1" are
	// true; "0", "yes" and an empty value are false.
	return strcasecmp(s, "true") == 0 || parse_int(s) != 0;
}

double parse_double(const char *s)
{
	if (!s)
		return 0.0;
	// from_chars accepts neither leading blanks nor a '+', so both are skipped by hand. It also
	// ignores the locale, matching format_double. Text that is no number, or one out of range,
	// gives 0.0.
	while (*s == ' ' || *s == '\t')
		++s;
	double v = 0.0;
	const char *end = s + strlen(s);
	if (*s == '+')
		++s;
	auto res = std::from_chars(s, end, v);
	return res.ec == std::errc() ? v : 0.0;
}

// Reads the whole file; distinguishes a missing file from one that exists
// but cannot be read.
int read_file(const char *path, std::string &out)
{
	int fd = ::open(path, O_RDONLY | O_CLOEXEC);
	if (fd < 0)
		return errno == ENOENT || errno == ENOTDIR ? CONFIG_FILENOTFOUND : CONFIG_ERROR;
	char buf[65536];
	for (;;) {
		ssize_t n = ::read(fd, buf, sizeof(buf));
		if (n < 0 && errno == EINTR)
			continue;
		if (n < 0) {
			::close(fd);
			return CONFIG_ERROR;
		}
		if (n == 0)
			break;
		out.append(buf, (size_t)n);
	}
	::close(fd);
	// parse_ini works on a C string and would stop at an embedded NUL; the next save would then
	// cut off the rest of the file.
	if (out.find('\0') != std::string::npos)
		return CONFIG_ERROR; // not a text file
	return CONFIG_SUCCESS;
}

} // namespace

struct config_data {
	std::mutex mutex; // guards both layers and the path
	std::string file; // empty for configs parsed from a string
	layer user;
	layer defaults;
};

namespace {

config_t *config_new()
{
	// The object is built inside a bmalloc block, so it counts in bnum_allocs and must be freed
	// through config_close, not with delete.
	return new (bmalloc(sizeof(config_data))) config_data();
}

// The caller must hold c->mutex. A user value hides the default of the same name, and null means
// neither layer has the key. The text belongs to the item and lasts until that value is set again
// or removed, or the config is closed.
const char *get_string_locked(config_t *c, const char *section, const char *name, bool defaults_only)
{
	if (!defaults_only) {
		if (config_item *it = find_item(c->user, section, name))
			return it->value.c_str();
	}
	if (config_item *it = find_item(c->defaults, section, name))
		return it->value.c_str();
	return nullptr;
}

// A name is stored only when the file reads it back as the same name: no
// line break (it would end the line), no bracket or "=" (they would end the
// section header or the key), and for keys nothing the reader trims or takes
// for a comment.
bool storable_name(const char *name, bool key)
{
	if (strpbrk(name, "\n\r[]="))
		return false;
	if (!key)
		return true;
	size_t len = strlen(name);
	// The length test comes first because name[len - 1] below would read before the start of an
	// empty name.
	if (len == 0 || name[0] == ';' || name[0] == '#')
		return false;
	return !strchr(" \t", name[0]) && !strchr(" \t", name[len - 1]);
}

void set_layer(config_t *c, bool defaults, const char *section, const char *name, std::string value)
{
	if (!c || !section || !name)
		return;
	// Checked and logged before the mutex is taken, so a log handler may itself read this config
	// without deadlocking.
	if (!storable_name(section, false) || !storable_name(name, true)) {
		// The names may hold line breaks: only say which one was refused.
		blog(LOG_WARNING, "config: refused a %s name that the file cannot hold",
		     storable_name(section, false) ? "key" : "section");
		return;
	}
	std::lock_guard<std::mutex> guard(c->mutex);
	set_item(defaults ? c->defaults : c->user, section, name, std::move(value));
}

// The parser runs under the lock because it reads the item's own text. Null arguments give T(),
// and a missing key reaches the parser as null, so both end as 0, false, 0.0 or a null string.
template <typename T, typename F> T get_parsed(config_t *c, const char *section, const char *name, bool defaults_only, F parse)
{
	if (!c || !section || !name)
		return T();
	std::lock_guard<std::mutex> guard(c->mutex);
	return parse(get_string_locked(c, section, name, defaults_only));
}

} // namespace

extern "C" {

int config_open(config_t **config, const char *file, enum config_open_type open_type)
{
	if (!config)
		return CONFIG_ERROR;
	*config = nullptr;
	if (!file || !*file)
		return CONFIG_ERROR;

	std::string text;
	int res = read_file(file, text);
	// With other open types a missing file is returned as CONFIG_FILENOTFOUND without a log line,
	// so callers can treat it as an expected case.
	if (res == CONFIG_FILENOTFOUND && open_type == CONFIG_OPEN_ALWAYS)
		res = CONFIG_SUCCESS; // starts empty; written at the first save
	else if (res == CONFIG_ERROR)
		blog(LOG_WARNING, "config_open: '%s' cannot be read", file);
	if (res != CONFIG_SUCCESS)
		return res;

	config_t *c = config_new();
	c->file = file;
	parse_ini(c->user, text.c_str());
	*config = c;
	return CONFIG_SUCCESS;
}

// The config has no path, so both save functions return CONFIG_ERROR for it. A null text gives an
// empty config.
int config_open_string(config_t **config, const char *str)
{
	if (!config)
		return CONFIG_ERROR;
	config_t *c = config_new();
	parse_ini(c->user, str);
	*config = c;
	return CONFIG_SUCCESS;
}

config_t *config_create(const char *file)
{
	// The empty file is written before the object is made, so a path that cannot be written gives
	// null here and not at the first save.
	if (!file || !*file || !os_quick_write_utf8_file(file, "", 0, false))
		return nullptr;
	config_t *c = config_new();
	c->file = file;
	return c;
}

void config_close(config_t *config)
{
	if (!config)
		return;
	// Undoes config_new in reverse: destructor first, then the block. No other thread may still
	// use the config, and strings obtained from it end here.
	config->~config_data();
	bfree(config);
}

int config_save(config_t *config)
{
	if (!config)
		return CONFIG_ERROR;
	std::string text, file;
	{
		// Takes a snapshot under the lock and writes it after release, so slow disk access does
		// not block readers and setters. Only the user layer is saved; defaults must be set again
		// after each open.
		std::lock_guard<std::mutex> guard(config->mutex);
		text = serialise(config->user);
		file = config->file;
	}
	if (file.empty())
		return CONFIG_ERROR;
	if (!os_quick_write_utf8_file(file.c_str(), text.data(), text.size(), false)) {
		blog(LOG_ERROR, "config_save: could not write '%s'", file.c_str());
		return CONFIG_ERROR;
	}
	return CONFIG_SUCCESS;
}

int config_save_safe(config_t *config, const char *temp_ext, const char *backup_ext)
{
	if (!config)
		return CONFIG_ERROR;
	std::string text, file;
	{
		std::lock_guard<std::mutex> guard(config->mutex);
		text = serialise(config->user);
		file = config->file;
	}
	if (file.empty())
		return CONFIG_ERROR;
	// The writer logs the reason of a failure itself.
	return os_quick_write_utf8_file_safe(file.c_str(), text.data(), text.size(), false, temp_ext, backup_ext)
		       ? CONFIG_SUCCESS
		       : CONFIG_ERROR;
}

const char *config_get_file(config_t *config)
{
	// The path is set at creation and never changes.
	return config ? config->file.c_str() : "";
}

size_t config_num_sections(config_t *config)
{
	if (!config)
		return 0;
	std::lock_guard<std::mutex> guard(config->mutex);
	return config->user.size();
}

const char *config_get_section(config_t *config, size_t idx)
{
	if (!config)
		return nullptr;
	std::lock_guard<std::mutex> guard(config->mutex);
	// Sections are appended and not removed while the config is open, so an index keeps its
	// meaning and the name stays valid until config_close.
	return idx < config->user.size() ? config->user[idx]->name.c_str() : nullptr;
}

/* The setter and getter of one value type, for the user values and for the
 * defaults. */
#define CONFIG_ACCESSORS(type_name, c_type, format, parse)                                                    \
	void config_set_##type_name(config_t *c, const char *section, const char *name, c_type value)         \
	{                                                                                                     \
		set_layer(c, false, section, name, format(value));                                            \
	}                                                                                                     \
	void config_set_default_##type_name(config_t *c, const char *section, const char *name, c_type value) \
	{                                                                                                     \
		set_layer(c, true, section, name, format(value));                                             \
	}                                                                                                     \
	c_type config_get_##type_name(config_t *c, const char *section, const char *name)                     \
	{                                                                                                     \
		return get_parsed<c_type>(c, section, name, false, parse);                                    \
	}                                                                                                     \
	c_type config_get_default_##type_name(config_t *c, const char *section, const char *name)             \
	{                                                                                                     \
		return get_parsed<c_type>(c, section, name, true, parse);                                     \
	}

// Each line defines four functions: set, set_default, get and get_default. The string getters
// return the stored text itself, after the lock is released, so copy it if another thread may
// change that key.
CONFIG_ACCESSORS(string, const char *, format_string, parse_string)
CONFIG_ACCESSORS(int, int64_t, format_int, parse_int)
CONFIG_ACCESSORS(uint, uint64_t, format_uint, parse_uint)
CONFIG_ACCESSORS(bool, bool, format_bool, parse_bool)
CONFIG_ACCESSORS(double, double, format_double, parse_double)

bool config_has_user_value(config_t *c, const char *section, const char *name)
{
	if (!c || !section || !name)
		return false;
	std::lock_guard<std::mutex> guard(c->mutex);
	// Looks at the user layer alone, which tells a value set by the user from a default that the
	// getters would return in its place.
	return find_item(c->user, section, name) != nullptr;
}

bool config_has_default_value(config_t *c, const char *section, const char *name)
{
	if (!c || !section || !name)
		return false;
	std::lock_guard<std::mutex> guard(c->mutex);
	return find_item(c->defaults, section, name) != nullptr;
}

// Removes the user value only, so getters fall back to the default afterwards. True means the key
// existed.
bool config_remove_value(config_t *c, const char *section, const char *name)
{
	if (!c || !section || !name)
		return false;
	std::lock_guard<std::mutex> guard(c->mutex);
	config_section *s = find_section(c->user, section);
	if (!s)
		return false;
	for (auto it = s->items.begin(); it != s->items.end(); ++it) {
		if ((*it)->name == name) {
			// The section stays even when this was its last key: it is still counted by
			// config_num_sections and saved as a bare header.
			s->items.erase(it);
			return true;
		}
	}
	return false;
}

} // extern "C"
