/*
 * Holds how and when the server wants the client to reconnect, as a plain value that Client fills
 * from a received message and copies out to callers.
 */
#ifndef BAYEUXCPP_ADVICE_H
#define BAYEUXCPP_ADVICE_H

namespace BayeuxCpp {

// The server's reconnect advice.
class Advice {
public:
	typedef enum _reconnectType {
		// Also the result when the advice names no known value.
		ReconnectNone = 0,
		ReconnectRetry = 1,
		ReconnectHandshake = 2
	} ReconnectType;

	Advice();
	Advice(const Advice &other);
	Advice &operator=(const Advice &other);

	int interval() const { return _interval; }
	int timeout() const { return _timeout; }
	ReconnectType reconnect() const { return _reconnect; }
	void setInterval(int value) { _interval = value; }
	void setTimeout(int value) { _timeout = value; }
	void setReconnect(ReconnectType value) { _reconnect = value; }

private:
	int _interval; // ms, -1 when not given
	int _timeout;  // ms, -1 when not given
	ReconnectType _reconnect;
};

} // namespace BayeuxCpp

#endif
