#pragma once
/* What the benchmarks share: the machine line every one prints first
 * (these machines are shared, so a figure is read against the cores and
 * the load it was measured under), medians of rounds, and lengths set from
 * the environment. */
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

namespace bench {

/* The median of `v`; 0 for none. */
inline double median(std::vector<double> v)
{
	if (v.empty())
		return 0;
	std::sort(v.begin(), v.end());
	size_t n = v.size();
	return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

/* A positive whole number from the environment, else `fallback`. */
inline int env_int(const char *name, int fallback)
{
	const char *v = getenv(name);
	int n = v ? atoi(v) : 0;
	return n > 0 ? n : fallback;
}

inline void print_machine(const char *name)
{
	double load[3] = {0, 0, 0};
	int n = getloadavg(load, 3);
	if (n < 3)
		load[0] = load[1] = load[2] = -1;
	std::printf("%s: %u cores, load average %.2f %.2f %.2f\n", name, std::thread::hardware_concurrency(), load[0],
		    load[1], load[2]);
	std::fflush(stdout);
}

} // namespace bench
