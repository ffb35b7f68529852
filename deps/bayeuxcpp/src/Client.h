#ifndef BAYEUXCPP_CLIENT_H
#define BAYEUXCPP_CLIENT_H

#include "Advice.h"
#include "Delegate.h"
#include "Error.h"
#include "REString.h"
#include "REVariant.h"
#include "REVariantList.h"
#include "REVariantMap.h"
#include "SSLDataSource.h"

#include <memory>

namespace BayeuxCpp {

class ClientGate;
class Responce;
class Transport;
class WorkerGroup;

// A Bayeux 1.0 client over one WebSocket connection.
//
// Threads: the user's thread calls the operations; every reply, event and
// the once-per-second advice tick run on the transport's worker thread, and
// the delegate is called there (see Delegate). The client's state is
// guarded by a per-client lock, held around each operation and each event
// and released while a delegate callback runs, so callbacks may call back
// in. Texts handed out are private copies.
//
// Destruction: stops the transport without any callback and sends nothing.
// On another thread it waits until a delivery in progress has returned, and
// then until every worker of its transports has ended, so no thread, socket
// or TLS state outlives the client. From inside a callback it does not wait
// for that delivery, which ends without touching the client, and that one
// worker ends on its own right after.
class Client {
public:
	Client();
	virtual ~Client();

	// Address, UTF-8: "ws://" and "http://" plain, "wss://" and "https://"
	// TLS; the port after the first ':'; the path from the first '/'.
	void setUrl(const char *url);
	REString url() const;
	REString host() const;
	REString path() const;
	int port() const;
	bool isUseSSL() const;

	// Not owned; must outlive the client.
	Delegate *delegate() const;
	void setDelegate(Delegate *delegate);
	SSLDataSource *sslDataSource() const;
	void setSSLDataSource(SSLDataSource *dataSource);

	REVariant extValue() const;
	void setExtValue(const REVariant &value);

	bool setUsingIPV6(bool isUse);
	bool isUsingIPV6() const;
	static bool isSupportsIPV6();
	static bool isSupportsSSLConnection();

	void setUsingAdviceReconnect(bool isUse);
	bool isUsingAdviceReconnect() const;

	// A new transport and its worker; false while the transport is
	// connected, and false (the transport freed) when the worker cannot start.
	bool connect();
	bool isTransportConnected() const;
	bool isBayeuxConnected() const;
	bool isDisconnecting() const;
	void disconnect();
	// Waits until the transport has handed every queued message to its
	// connection, the connection has ended, or timeoutMs have passed; true
	// when all went out (also with no transport). The user's thread only,
	// never from a callback: the worker must be free to write meanwhile.
	bool waitUntilSent(unsigned int timeoutMs);

	bool subscribeToChannel(const char *channel);
	bool unsubscribeFromChannel(const char *channel);
	void unsubscribeAllChannels();
	bool isSubscribedToChannel(const char *channel) const;
	bool isPendingChannel(const char *channel) const;
	REStringList subscribedChannels() const;
	REStringList supportedTransportNames() const;
	static REStringList availableConnectionTypes();
	REString clientId() const;

	// False also when the transport refused the message (it is then
	// reported through onBayeuxErrorString as well).
	bool sendMessageToChannel(const REVariantMap &message, const char *channel);
	bool sendText(const char *text, unsigned int textLength = ~0u);

	Error lastError() const;
	Advice advice() const;

	static REString info();

	// The transport's event handler and tick.
	void processMessage(Responce *responce);
	void update(unsigned int now);

	// Internal: the gate through which threads enter this client, and the
	// workers of its transports.
	static ClientGate *gateOf(Client *client) { return client->_gate; }
	static std::shared_ptr<WorkerGroup> workersOf(Client *client) { return client->_workers; }

private:
	class Entry;

	Client(const Client &);
	Client &operator=(const Client &);

	void parseURL(const char *url);
	template <typename Call> bool callDelegate(Entry &entry, Call call);
	bool raiseError(Entry &entry, int code, const REString &description, const char *key, const REString &value,
			int line);
	bool raiseErrorCode(Entry &entry, int code, int line);
	bool sendMessage(Entry &entry, REVariantMap &message, bool *isHandedOver);
	bool handshake(Entry &entry);
	bool connectBayeux(Entry &entry);
	bool subscribePendingSubscriptions(Entry &entry);
	bool unsubscribeFrom(Entry &entry, const REString &channel, bool *isHandedOver);
	void stopTransport();

	bool onTransportConnected(Entry &entry);
	bool onTransportDisconnected(Entry &entry);
	bool onClientError(Entry &entry, const Error *error);
	bool onClientResponceReceived(Entry &entry, Responce *responce);
	bool onClientResponceMessagesListReceived(Entry &entry, const REVariantList &list);
	bool onClientResponceMessageReceived(Entry &entry, const REVariantMap &message);
	bool onHandshakeDone(Entry &entry, const REVariantMap &message);
	bool onConnectBayeuxDone(Entry &entry, const REVariantMap &message);
	bool onDisconnectBayeuxDone(Entry &entry, const REVariantMap &message);
	bool onSubscriptionDone(Entry &entry, const REVariantMap &message);
	bool onUnsubscribingDone(Entry &entry, const REVariantMap &message);
	void onReceivedAdvice(const REVariantMap &advice);
	void calculateNextReconnectTime();
	void connectAfterBatch(Entry &entry);

	Transport *_transport;
	Delegate *_delegate;
	SSLDataSource *_sslDataSource;
	Error *_lastError;
	Advice *_advice;
	REString _url;
	REString _host;
	REString _path;
	REString _clientId;
	REVariant _extValue;
	REStringList _subscribedChannels;
	REStringList _pendingChannels;
	REStringList _serverConnectionTypes;
	unsigned int _lastAdviceReconnectTime;
	unsigned int _nextAdviceReconnectTime;
	int _port;
	bool _isUseSSL;
	bool _isBayeuxConnected;
	bool _isDisconnecting;
	bool _isUsingIPV6;
	bool _isUsingAdviceReconnect;
	bool _isDestroying;
	// A server that answers a connect with the messages waiting for it
	// sends the next batch only on the next connect: data delivered since
	// the last connect went out, and a connect reply in the frame at hand.
	bool _isDataSinceConnect;
	bool _isConnectRepliedInFrame;
	ClientGate *_gate;
	std::shared_ptr<WorkerGroup> _workers;
};

} // namespace BayeuxCpp

#endif
