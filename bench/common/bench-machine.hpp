#pragma once
/* What every benchmark prints first: these machines are shared, so a
 * figure is read against the cores and the load it was measured under. */
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace bench {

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
