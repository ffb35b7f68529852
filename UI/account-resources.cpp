#include "account-resources.hpp"

#include <QtGlobal>

void InitAccountResources()
{
	static bool done = false;
	if (done)
		return;
	done = true;
	Q_INIT_RESOURCE(account_widgets);
	/* The shared close buttons come from the shell's file. */
	Q_INIT_RESOURCE(shell_widgets);
}
