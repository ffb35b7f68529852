#ifndef BAYEUXCPP_DELEGATE_H
#define BAYEUXCPP_DELEGATE_H

#include "REString.h"
#include "REVariantMap.h"

namespace BayeuxCpp {

class Client;

// Receiver of a client's callbacks. They come on the worker thread of the
// transport that raised the event; onBayeuxClientWillSendMessage comes on
// the thread that builds the message, and so does onBayeuxErrorString for a
// message the transport refuses to queue. A callback may call back into the
// client (connect, subscribe, even destroy it); the client holds no lock of
// its own while a callback runs. Arguments are valid during the call only.
class Delegate {
public:
	virtual void onBayeuxTransportConnected(Client *client) = 0;
	virtual void onBayeuxTransportDisconnected(Client *client) = 0;
	virtual void onBayeuxClientConnected(Client *client) = 0;
	virtual void onBayeuxClientDisconnected(Client *client) = 0;
	virtual void onBayeuxClientSubscribedToChannel(Client *client, const REString &channel) = 0;
	virtual void onBayeuxClientUnsubscribedFromChannel(Client *client, const REString &channel) = 0;
	virtual void onBayeuxClientReceivedMessageFromChannel(Client *client, const REVariantMap &message,
							      const REString &channel) = 0;
	virtual void onBayeuxClientWillSendMessage(Client *client, REVariantMap &message) = 0;
	virtual void onBayeuxErrorString(Client *client, const REString &errorString) = 0;
	virtual ~Delegate() {}
};

} // namespace BayeuxCpp

#endif
