#ifndef BAYEUXCPP_RETIME_H
#define BAYEUXCPP_RETIME_H

namespace BayeuxCpp {

class RETime {
public:
	// Wall-clock seconds since the epoch; 0 when the clock is not positive.
	static unsigned int seconds();
};

} // namespace BayeuxCpp

#endif
