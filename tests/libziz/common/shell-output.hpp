#pragma once
/* What a shell command line writes to its standard output, read to its end
 * (add "2>&1" to the line for its errors too): the ffmpeg tools' answers
 * for engine tests and benchmarks (no test framework here, so benchmarks
 * can include it). The caller quotes what the line names. */
#include <cstdio>
#include <string>

inline std::string shell_output(const std::string &command)
{
	std::string out;
	FILE *p = popen(command.c_str(), "r");
	if (!p)
		return out;
	char buf[4096];
	size_t n;
	while ((n = fread(buf, 1, sizeof(buf), p)) > 0)
		out.append(buf, n);
	pclose(p);
	return out;
}
