/*
 * Gives advice its starting values, no reconnect and both times -1, and copies the three fields
 * one by one.
 */
#include "Advice.h"

namespace BayeuxCpp {

Advice::Advice() : _interval(-1), _timeout(-1), _reconnect(ReconnectNone) {}

Advice::Advice(const Advice &other)
	: _interval(other._interval), _timeout(other._timeout), _reconnect(other._reconnect)
{
}

Advice &Advice::operator=(const Advice &other)
{
	_interval = other._interval;
	_timeout = other._timeout;
	_reconnect = other._reconnect;
	return *this;
}

} // namespace BayeuxCpp
