/*
 * Narrows the system clock to unsigned seconds, folding the -1 of a failed time() into 0.
 */
#include "RETime.h"

#include <time.h>

namespace BayeuxCpp {

unsigned int RETime::seconds()
{
	const time_t now = time(nullptr);
	return now > 0 ? static_cast<unsigned int>(now) : 0;
}

} // namespace BayeuxCpp
