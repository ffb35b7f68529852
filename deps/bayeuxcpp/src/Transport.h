#ifndef BAYEUXCPP_TRANSPORT_H
#define BAYEUXCPP_TRANSPORT_H

#include "ClassMethodWrapper.h"
#include "Error.h"
#include "REString.h"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace BayeuxCpp {

class Client;
class Delegate;
class Responce;
class SSLDataSource;

typedef ClassMethodWrapper<Client, void (Client::*)(Responce *), Responce> ClientMethodWrapper;

// How far a transport's outgoing queue has got: messages queued and not yet
// handed to the connection. Shared, because the transport may free itself on
// its worker while another thread still waits on it.
class SendProgress {
public:
	void queued();
	void handed();
	// The queue was dropped with the connection; nothing more goes out.
	void ended();
	// Until nothing is left queued or the connection has ended, at most
	// timeoutMs; true when every message was handed over.
	bool waitUntilHanded(unsigned int timeoutMs);

private:
	std::mutex _mutex;
	std::condition_variable _changed;
	unsigned int _pending = 0;
	bool _isEnded = false;
};

// The abstract transport: bound to one client, it turns what happens on its
// connection into events for that client and ticks it once per second.
// Events come on the transport's worker thread, except the errors of
// queueing a message, which come on the sending thread.
class Transport {
public:
	// A new WebSocket bound through the wrapper (which it owns); null for
	// a null wrapper.
	static Transport *createNewTransport(ClientMethodWrapper *clientMethodWrapper);
	// Detaches (no event reaches the client afterwards) and stops; the
	// object frees itself on its worker, never before this returns. Any
	// thread.
	static void deleteTransport(Transport *transport);

	static REStringList availableConnectionTypes();
	static bool isSupportsIPV6();
	static bool isSupportsSSLConnection();

	// The bound client, null once detached.
	Client *client() const;
	// The bound client's delegate, data source and IPv6 flag; called on the
	// client's own thread only.
	Delegate *delegate() const;
	SSLDataSource *sslDataSource() const;
	bool isUsingIPV6() const;

	bool isConnected() const { return _isConnected.load(); }
	std::shared_ptr<SendProgress> sendProgress() const { return _sendProgress; }
	bool isSelfDestructing() const { return _isSelfDestructing.load(); }

	virtual REString name() const = 0;
	// True when the bytes were queued; a refusal is also reported as an
	// error event on the calling thread, before these return.
	virtual bool sendData(const unsigned char *data, unsigned int dataSize) = 0;
	virtual bool sendText(const char *text, unsigned int textSize) = 0;
	virtual bool connectToServer() = 0;
	virtual void disconnectFromServer() = 0;
	virtual ~Transport();

protected:
	explicit Transport(ClientMethodWrapper *clientMethodWrapper);

	void tick();
	void onConnected();
	void onDisconnected();
	void onTextReceived(const char *text);
	void onDataReceived(const unsigned char *data, unsigned long dataSize);
	void onError(const Error &error);
	void onTransportWillSelfDestruct();

private:
	Transport(const Transport &);
	Transport &operator=(const Transport &);

	// Calls the bound client. The binding is read, and the client entered,
	// under the binding lock, so a detach and a delivery exclude each other.
	// Nothing of this transport is touched after the call.
	template <typename Call> void callClient(Call call);
	void deliver(Responce *responce);

	mutable std::mutex _bindingMutex;
	ClientMethodWrapper *_clientMethodWrapper;
	std::atomic<unsigned int> _lastTickTime;
	std::atomic<bool> _isConnected;
	std::atomic<bool> _isSelfDestructing;
	const std::shared_ptr<SendProgress> _sendProgress;
};

} // namespace BayeuxCpp

#endif
