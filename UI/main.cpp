#include <util/base.h>
#include <util/bmem.h>

#include <cstdio>

int main(int argc, char *argv[])
{
	(void)argc;
	(void)argv;
	blog(LOG_INFO, "MIV Studio - %s", "1.1.9 (mac)");
	blog(LOG_INFO, "Number of memory leaks: %ld", bnum_allocs());
	return 0;
}
