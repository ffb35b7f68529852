/*
 * Gives tests a scratch folder on disk, paths joined with /, and whole-file reads and writes that
 * report no errors.
 */
#pragma once
// A private temp folder per test, removed afterwards, so tests run side by side.
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include <util/platform.h>

struct TempDir {
	std::string path;
	TempDir()
	{
		const char *base = getenv("TMPDIR");
		std::string tmpl = std::string(base && *base ? base : "/tmp") + "/ziz-data-XXXXXX";
		// mkdtemp overwrites the X's in place, so it needs the string's own writable buffer.
		char *p = mkdtemp(&tmpl[0]);
		path = p ? p : "";
	}
	~TempDir()
	{
		if (!path.empty()) {
			// Permissions come back first, as rm cannot empty a folder that a test made
			// unwritable.
			std::string cmd = "chmod -R u+rwx '" + path + "' 2>/dev/null; rm -rf '" + path + "'";
			(void)!system(cmd.c_str());
		}
	}
	std::string operator/(const std::string &name) const { return path + "/" + name; }
};

inline std::string read_text(const std::string &path)
{
	std::ifstream in(path, std::ios::binary);
	std::stringstream ss;
	ss << in.rdbuf();
	return ss.str();
}

inline void write_text(const std::string &path, const std::string &text)
{
	std::ofstream out(path, std::ios::binary | std::ios::trunc);
	out << text;
}

inline bool exists(const std::string &path)
{
	// stat follows links, so a dangling one counts as absent.
	struct stat st;
	return stat(path.c_str(), &st) == 0;
}

// Carries on a chain begun on a TempDir, as in dir / "a" / "b".
inline std::string operator/(const std::string &folder, const std::string &name)
{
	return folder + "/" + name;
}
