#pragma once
/* main() of a Google Benchmark program that prints the machine line first. */
#include "bench-machine.hpp"

#include <benchmark/benchmark.h>

#define ZIZ_BENCH_MAIN(name)                               \
	int main(int argc, char **argv)                    \
	{                                                  \
		bench::print_machine(name);                \
		benchmark::Initialize(&argc, argv);        \
		benchmark::RunSpecifiedBenchmarks();       \
		benchmark::Shutdown();                     \
		return 0;                                  \
	}
