#pragma once
/* A child program's CPU time, for the benchmarks that hold a job of ours
 * against a tool doing the same job. */
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace bench {

/* User plus system seconds of a resource usage. */
inline double cpu_seconds(const struct rusage &r)
{
	return r.ru_utime.tv_sec + r.ru_utime.tv_usec / 1e6 + r.ru_stime.tv_sec + r.ru_stime.tv_usec / 1e6;
}

/* Runs `args` (the program found on PATH) to its end; its CPU seconds, or a
 * negative value when it could not run or did not exit with 0. */
inline double child_cpu_seconds(std::vector<std::string> args)
{
	std::vector<char *> argv;
	for (std::string &a : args)
		argv.push_back(a.data());
	argv.push_back(nullptr);
	pid_t pid = fork();
	if (pid < 0)
		return -1;
	if (pid == 0) {
		execvp(argv[0], argv.data());
		_exit(127);
	}
	int status = 0;
	struct rusage ru {};
	if (wait4(pid, &status, 0, &ru) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
		return -1;
	return cpu_seconds(ru);
}

} // namespace bench
