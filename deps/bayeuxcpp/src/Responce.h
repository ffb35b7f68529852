#ifndef BAYEUXCPP_RESPONCE_H
#define BAYEUXCPP_RESPONCE_H

#include "Error.h"
#include "REBuffer.h"
#include "REVariantList.h"
#include "REVariantMap.h"

#include <stdint.h>

namespace BayeuxCpp {

// One transport event for the client; it owns its content.
class Responce {
public:
	typedef enum _responceType {
		ResponceTypeNone = 0,
		ResponceTypeTransportConnected = 1,
		ResponceTypeTransportDisconnected = 2,
		ResponceTypeTransportError = 3,
		ResponceTypeTransportMessage = 4,
		ResponceTypeTransportWillSelfDestruct = 5
	} ResponceType;

	Responce();
	explicit Responce(ResponceType type);
	~Responce();

	// The text and its terminating zero, as message data.
	void setMessageText(const char *text);
	// Parsed as JSON up to the first zero: an object gives the map, an array
	// the list; otherwise the raw bytes are kept.
	void setMessageData(const unsigned char *data, unsigned long length);
	void setError(const Error &error);

	ResponceType type() const { return _type; }
	REVariantList *messageList() const { return _messageList; }
	REVariantMap *messageMap() const { return _messageMap; }
	REBuffer *messageBuffer() const { return _messageBuffer; }
	Error *error() const { return _error; }

private:
	Responce(const Responce &);
	Responce &operator=(const Responce &);

	REVariantList *_messageList;
	REVariantMap *_messageMap;
	REBuffer *_messageBuffer;
	Error *_error;
	ResponceType _type;
};

} // namespace BayeuxCpp

#endif
