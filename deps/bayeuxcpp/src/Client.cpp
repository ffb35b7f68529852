/*
 * Runs a Bayeux session over a Transport: requests go out as JSON text, and replies and transport
 * events come back through processMessage. The usual path is transport connected, handshake, then
 * connect and the pending subscriptions, with later connects timed by the server's advice in
 * update. Member state is guarded by the lock in _gate, which callDelegate gives up while a
 * delegate callback runs. After a callback the client may be gone or its transport replaced, so
 * the internal steps return false when their caller must stop. Plain accessors take the lock
 * through Locked; calls that can reach the delegate use Entry.
 */
#include "Client.h"
#include "ClientGate.h"
#include "JsonGenerator.h"
#include "RETime.h"
#include "Responce.h"
#include "Transport.h"
#include "WorkerGroup.h"

#ifdef BAYEUXCPP_TEST_HOOKS
#include "TestHooks.h"
#endif

#include <stdio.h>
#include <string.h>

#include <atomic>

namespace BayeuxCpp {

namespace {

const char kChannelHandshake[] = "/meta/handshake";
const char kChannelConnect[] = "/meta/connect";
const char kChannelDisconnect[] = "/meta/disconnect";
const char kChannelSubscribe[] = "/meta/subscribe";
const char kChannelUnsubscribe[] = "/meta/unsubscribe";
const char kBayeuxVersion[] = "1.0";
const char kBayeuxMinimumVersion[] = "1.0";

// Publish ids: 1 .. 9999998, then 1 again; one counter for the process.
const unsigned int kLastMessageId = 9999998;
std::atomic<unsigned int> gNextMessageId(1);

#ifdef BAYEUXCPP_TEST_HOOKS
std::atomic<TestHooks::UpdateObserver> gUpdateObserver(nullptr);

void observeUpdate(Client *client, unsigned int now)
{
	TestHooks::UpdateObserver observer = gUpdateObserver.load();
	if (observer)
		observer(client, now);
}
#else
void observeUpdate(Client *, unsigned int) {}
#endif

// Returns the current id and moves the counter on. If another thread got there first, the exchange
// fails and reloads current, and the loop tries again, so two callers do not share an id until the
// range wraps. At 9999998 the caller gets 9999998 and the counter becomes 1.
unsigned int nextMessageId()
{
	unsigned int current = gNextMessageId.load();
	for (;;) {
		const unsigned int next = current >= kLastMessageId ? 1 : current + 1;
		if (gNextMessageId.compare_exchange_weak(current, next))
			return current;
	}
}

// Client state never shares a string buffer with anything that may live
// on another thread: stored and handed-out texts are byte copies.
REString own(const REString &s)
{
	return REString(s.UTF8String(), s.length());
}

REStringList own(const REStringList &list)
{
	REStringList copy;
	for (REStringList::Iterator i = list.begin(); i != list.end(); ++i)
		copy += own(*i);
	return copy;
}

bool contains(const REStringList &list, const char *name)
{
	if (!name)
		return false;
	for (REStringList::Iterator i = list.begin(); i != list.end(); ++i) {
		if ((*i).isEqual(name))
			return true;
	}
	return false;
}

bool contains(const REStringList &list, const REString &name)
{
	return contains(list, name.UTF8String() ? name.UTF8String() : "");
}

// Removes every entry equal to name, duplicates included. Each removal ends the walk and starts a
// new one from the front, so no iterator is used after its node has been removed.
void removeAll(REStringList &list, const REString &name)
{
	for (;;) {
		REStringList::Node *found = nullptr;
		for (REStringList::Iterator i = list.begin(); i != list.end(); ++i) {
			if ((*i).isEqual(name.UTF8String() ? name.UTF8String() : "")) {
				found = i.node();
				break;
			}
		}
		if (!found)
			return;
		list.removeNode(found);
	}
}

// Holds the state lock for one scope. It registers no frame, so it suits only code that does not
// call the delegate: callDelegate needs an Entry to learn that the client is gone.
class Locked {
public:
	explicit Locked(ClientGate *gate) : _gate(gate) { _gate->lock(); }
	~Locked() { _gate->unlock(); }

private:
	ClientGate *_gate;
};

} // namespace

// One thread inside the client: registers its frame (or adopts the one the
// transport registered under its binding lock) and holds the state lock.
class Client::Entry {
public:
	explicit Entry(Client *client) : _client(client)
	{
		_frame = ClientGate::takePendingFrame(client);
		if (!_frame) {
			_own.thread = std::this_thread::get_id();
			_own.client = client;
			_frame = &_own;
			// Entered before the state lock is taken and left after it is released, so the
			// destructor's retire, which runs without the lock, also knows of a thread that is
			// still waiting for it.
			client->_gate->enter(_frame);
		}
		_frame->adopted = true;
		client->_gate->lock();
	}

	~Entry()
	{
		// The flag is in the frame, not in the client, so it can be read after the client has been
		// deleted. In that case there is no gate left to unlock or leave.
		if (_frame->gone)
			return;
		ClientGate *gate = _client->_gate;
		gate->unlock();
		gate->leave(_frame);
	}

	bool isGone() const { return _frame->gone; }
	const Transport *source() const { return _frame->source; }

private:
	Client *_client;
	ClientFrame *_frame;
	ClientFrame _own;
};

// Runs a delegate callback without the state lock. False when the client
// was destroyed meanwhile: the caller then returns without touching it.
template <typename Call> bool Client::callDelegate(Entry &entry, Call call)
{
	Delegate *target = _delegate;
	if (!target)
		return true;
	// The lock can be held more than once here: a message refused inside sendMessage reports back
	// through processMessage on the same thread. All levels are released, or other threads would
	// stay locked out during the callback.
	const unsigned int depth = _gate->releaseAll();
	call(target);
	// Tested before the gate is touched again, because the gate is deleted with the client.
	if (entry.isGone())
		return false;
	_gate->reacquire(depth);
	return true;
}

Client::Client()
	: _transport(nullptr),
	  _delegate(nullptr),
	  _sslDataSource(nullptr),
	  _lastError(nullptr),
	  _advice(nullptr),
	  _lastAdviceReconnectTime(0),
	  _nextAdviceReconnectTime(0),
	  _port(0),
	  _isUseSSL(false),
	  _isBayeuxConnected(false),
	  _isDisconnecting(false),
	  _isUsingIPV6(false),
	  _isUsingAdviceReconnect(true),
	  _isDestroying(false),
	  _isDataSinceConnect(false),
	  _isConnectRepliedInFrame(false),
	  _gate(new ClientGate()),
	  _workers(std::make_shared<WorkerGroup>())
{
}

Client::~Client()
{
	// With _isDestroying set, connect refuses to make a new transport, and with no delegate
	// callDelegate calls nobody. The lock is released before retire, because threads still inside
	// need it to finish.
	_gate->lock();
	_isDestroying = true;
	_delegate = nullptr;
	stopTransport();
	_gate->unlock();
	// Deliveries in progress on other threads return first; the ones up
	// this thread's stack are told the client is gone.
	_gate->retire();
	_workers->joinAll();
	delete _lastError;
	delete _advice;
	delete _gate;
}

// ---- address ----------------------------------------------------------------------

void Client::setUrl(const char *url)
{
	Locked guard(_gate);
	_url = url;
	parseURL(url);
}

void Client::parseURL(const char *url)
{
	REMutableString text(url);
	static const struct {
		const char *scheme;
		bool isSSL;
	} schemes[] = {{"ws://", false}, {"wss://", true}, {"http://", false}, {"https://", true}};
	for (const auto &scheme : schemes) {
		if (text.isContaines(scheme.scheme)) {
			text.replace(scheme.scheme, "");
			_isUseSSL = scheme.isSSL;
		}
	}
	const char *s = text.UTF8String();
	if (!s) {
		_host.clear();
		_path = "/";
		return;
	}
	// With the scheme gone, host:8443/bayeux gives port 8443, path /bayeux and the host before the
	// colon. Without a port the host ends at the slash, and without a slash the path is /.
	const char *colon = strchr(s, ':');
	const char *slash = strchr(s, '/');
	if (colon) {
		int port = 0;
		if (sscanf(colon + 1, "%i", &port) == 1)
			_port = port;
	}
	_path = slash ? REString(slash) : REString("/");
	if (colon)
		_host = REString(s, static_cast<unsigned int>(colon - s));
	else if (slash)
		_host = REString(s, static_cast<unsigned int>(slash - s));
	else
		_host = REString(s);
}

REString Client::url() const
{
	Locked guard(_gate);
	return own(_url);
}

REString Client::host() const
{
	Locked guard(_gate);
	return own(_host);
}

REString Client::path() const
{
	Locked guard(_gate);
	return own(_path);
}

int Client::port() const
{
	Locked guard(_gate);
	return _port;
}

bool Client::isUseSSL() const
{
	Locked guard(_gate);
	return _isUseSSL;
}

Delegate *Client::delegate() const
{
	Locked guard(_gate);
	return _delegate;
}

void Client::setDelegate(Delegate *delegate)
{
	Locked guard(_gate);
	_delegate = delegate;
}

SSLDataSource *Client::sslDataSource() const
{
	Locked guard(_gate);
	return _sslDataSource;
}

void Client::setSSLDataSource(SSLDataSource *dataSource)
{
	Locked guard(_gate);
	_sslDataSource = dataSource;
}

REVariant Client::extValue() const
{
	Locked guard(_gate);
	return _extValue;
}

void Client::setExtValue(const REVariant &value)
{
	Locked guard(_gate);
	_extValue = value;
}

bool Client::setUsingIPV6(bool isUse)
{
	Locked guard(_gate);
	_isUsingIPV6 = isUse && isSupportsIPV6();
	return _isUsingIPV6;
}

bool Client::isUsingIPV6() const
{
	Locked guard(_gate);
	return _isUsingIPV6;
}

bool Client::isSupportsIPV6()
{
	return Transport::isSupportsIPV6();
}

bool Client::isSupportsSSLConnection()
{
	return Transport::isSupportsSSLConnection();
}

void Client::setUsingAdviceReconnect(bool isUse)
{
	Locked guard(_gate);
	_isUsingAdviceReconnect = isUse;
}

bool Client::isUsingAdviceReconnect() const
{
	Locked guard(_gate);
	return _isUsingAdviceReconnect;
}

// ---- connection ---------------------------------------------------------------------

void Client::stopTransport()
{
	// The member is cleared first, so whatever runs during the deletion finds the client without a
	// transport, and late events no longer match _transport.
	Transport *transport = _transport;
	_transport = nullptr;
	Transport::deleteTransport(transport);
}

// True means only that connecting has begun; success is reported by a transport event in
// processMessage, which leads to the handshake. A transport that is present but not connected is
// stopped and replaced.
bool Client::connect()
{
	Entry entry(this);
	if (_isDestroying)
		return false;
	if (_transport && _transport->isConnected())
		return false;
	stopTransport();
	ClientMethodWrapper *wrapper = new (std::nothrow) ClientMethodWrapper(this, &Client::processMessage);
	if (!wrapper)
		return false;
	Transport *transport = Transport::createNewTransport(wrapper);
	if (!transport) {
		delete wrapper;
		return false;
	}
	// Set before connecting, because processMessage drops events whose source is not _transport.
	_transport = transport;
	// Times left from an earlier connection must not trigger a connect on this one.
	_lastAdviceReconnectTime = 0;
	_nextAdviceReconnectTime = 0;
	if (!transport->connectToServer()) {
		// No worker ever ran, so nothing else will free it.
		_transport = nullptr;
		delete transport;
		return false;
	}
	return true;
}

bool Client::isTransportConnected() const
{
	Locked guard(_gate);
	return _transport && _transport->isConnected();
}

bool Client::isBayeuxConnected() const
{
	Locked guard(_gate);
	return _isBayeuxConnected;
}

bool Client::isDisconnecting() const
{
	Locked guard(_gate);
	return _isDisconnecting;
}

// Only asks the server to end the session. The transport stays until the reply reaches
// onDisconnectBayeuxDone or the transport itself reports its end.
void Client::disconnect()
{
	Entry entry(this);
	_isDisconnecting = true;
	if (!_transport)
		return;
	REVariantMap message;
	message["channel"] = kChannelDisconnect;
	message["clientId"] = _clientId;
	bool isHandedOver = false;
	sendMessage(entry, message, &isHandedOver);
}

bool Client::waitUntilSent(unsigned int timeoutMs)
{
	std::shared_ptr<SendProgress> progress;
	{
		// A transport the client still holds is alive: it frees itself only
		// after the client has let it go.
		Locked guard(_gate);
		// The shared pointer keeps the progress object alive once the lock is released. The wait
		// is done without the lock, so deliveries can go on. With no transport there is nothing to
		// wait for and the result is true.
		if (_transport)
			progress = _transport->sendProgress();
	}
	return !progress || progress->waitUntilHanded(timeoutMs);
}

// ---- channels -----------------------------------------------------------------------

bool Client::subscribeToChannel(const char *channel)
{
	if (!channel)
		return false;
	Entry entry(this);
	// A channel already subscribed or pending also gives true, with no new request. Otherwise it
	// joins _pendingChannels, and if the session is not ready yet it goes out after the handshake
	// reply.
	if (!contains(_subscribedChannels, channel) && !contains(_pendingChannels, channel)) {
		_pendingChannels += REString(channel);
		subscribePendingSubscriptions(entry);
	}
	return true;
}

// True means the transport queued the request. The channel stays subscribed until the server's
// reply reaches onUnsubscribingDone, and one that is also pending is refused.
bool Client::unsubscribeFromChannel(const char *channel)
{
	if (!channel)
		return false;
	Entry entry(this);
	if (!contains(_subscribedChannels, channel) || contains(_pendingChannels, channel))
		return false;
	bool isHandedOver = false;
	unsubscribeFrom(entry, REString(channel), &isHandedOver);
	return isHandedOver;
}

void Client::unsubscribeAllChannels()
{
	Entry entry(this);
	_pendingChannels.clear();
	// Walks a copy, because each send releases the lock for the delegate, which may change the
	// list. For the same reason every channel is checked again before its request.
	const REStringList channels = own(_subscribedChannels);
	for (REStringList::Iterator i = channels.begin(); i != channels.end(); ++i) {
		if (!contains(_subscribedChannels, *i) || contains(_pendingChannels, *i))
			continue;
		bool isHandedOver = false;
		if (!unsubscribeFrom(entry, *i, &isHandedOver))
			return;
	}
}

bool Client::unsubscribeFrom(Entry &entry, const REString &channel, bool *isHandedOver)
{
	REVariantMap message;
	message["channel"] = kChannelUnsubscribe;
	message["clientId"] = _clientId;
	message["subscription"] = channel;
	return sendMessage(entry, message, isHandedOver);
}

bool Client::isSubscribedToChannel(const char *channel) const
{
	Locked guard(_gate);
	return contains(_subscribedChannels, channel);
}

bool Client::isPendingChannel(const char *channel) const
{
	Locked guard(_gate);
	return contains(_pendingChannels, channel);
}

REStringList Client::subscribedChannels() const
{
	Locked guard(_gate);
	return own(_subscribedChannels);
}

REStringList Client::supportedTransportNames() const
{
	Locked guard(_gate);
	return own(_serverConnectionTypes);
}

REStringList Client::availableConnectionTypes()
{
	return Transport::availableConnectionTypes();
}

REString Client::clientId() const
{
	Locked guard(_gate);
	return own(_clientId);
}

// ---- publishing ---------------------------------------------------------------------

bool Client::sendMessageToChannel(const REVariantMap &message, const char *channel)
{
	if (!channel || message.isEmpty())
		return false;
	Entry entry(this);
	if (!_isBayeuxConnected || !contains(_subscribedChannels, channel))
		return false;
	REVariantMap publish;
	publish["channel"] = channel;
	publish["clientId"] = _clientId;
	publish["data"] = message;
	publish["id"] = nextMessageId();
	bool isHandedOver = false;
	// The result can be ignored: if the client is gone, isHandedOver is still false and no member
	// is used after this.
	sendMessage(entry, publish, &isHandedOver);
	return isHandedOver;
}

// Sends the text as it stands, without the ext value, the client id or a call to
// onBayeuxClientWillSendMessage. A length of ~0u stands for text that ends in a zero byte.
bool Client::sendText(const char *text, unsigned int textLength)
{
	if (!text)
		return false;
	Entry entry(this);
	if (!_transport)
		return false;
	if (textLength == ~0u)
		textLength = static_cast<unsigned int>(strlen(text));
	return _transport->sendText(text, textLength);
}

Error Client::lastError() const
{
	Locked guard(_gate);
	return _lastError ? _lastError->privateCopy() : Error();
}

Advice Client::advice() const
{
	Locked guard(_gate);
	return _advice ? *_advice : Advice();
}

REString Client::info()
{
	return REString::createWithFormat("BayeuxCpp: Bayeux publish-subscribe client over WebSocket.\n"
					  "Minimum Bayeux version: %s\n"
					  "Library version: %s\n"
					  "Compiler: %s, C++ %ld\n"
					  "WebSocket library: libwebsockets 4.1\n"
					  "JSON library: jansson 2.14\n"
					  "Built: %s %s\n",
					  kBayeuxMinimumVersion, "1.2.1", __VERSION__, static_cast<long>(__cplusplus),
					  __DATE__, __TIME__);
}

// ---- outgoing messages --------------------------------------------------------------

bool Client::sendMessage(Entry &entry, REVariantMap &message, bool *isHandedOver)
{
	*isHandedOver = false;
	// Returns false only when the client was destroyed during the call; isHandedOver tells
	// separately whether the transport queued the text. The ext value goes in first, so the
	// delegate sees the message with it.
	if (_extValue.type() != REVariant::NoneType)
		message["ext"] = _extValue;
	if (!callDelegate(entry, [this, &message](Delegate *d) { d->onBayeuxClientWillSendMessage(this, message); }))
		return false;
	// Read again after the callback, which may have dropped the transport. The message is then
	// discarded, but the client still exists, so the result is true.
	if (!_transport)
		return true;
	JsonGenerator generator(message);
	const char *text = generator.string();
	if (!text)
		return true;
	// A refused message is reported on this thread, from inside this call.
	const bool isQueued = _transport->sendText(text, static_cast<unsigned int>(strlen(text)));
	// Reporting a refusal can run the delegate's error callback, and that may destroy the client.
	if (entry.isGone())
		return false;
	*isHandedOver = isQueued;
	return true;
}

bool Client::handshake(Entry &entry)
{
	REVariantMap message;
	REVariantList types;
	types += Transport::availableConnectionTypes().firstNode()->value;
	message["supportedConnectionTypes"] = types;
	message["minimumVersion"] = kBayeuxMinimumVersion;
	message["channel"] = kChannelHandshake;
	message["version"] = kBayeuxVersion;
	bool isHandedOver = false;
	return sendMessage(entry, message, &isHandedOver);
}

bool Client::connectBayeux(Entry &entry)
{
	REVariantMap message;
	message["channel"] = kChannelConnect;
	message["clientId"] = _clientId;
	message["connectionType"] = _transport ? _transport->name() : REString("websocket");
	_isDataSinceConnect = false;
	bool isHandedOver = false;
	return sendMessage(entry, message, &isHandedOver);
}

bool Client::subscribePendingSubscriptions(Entry &entry)
{
	if (_pendingChannels.isEmpty() || !_transport || !_transport->isConnected())
		return true;
	// A client id from the handshake is enough: subscriptions may go out before the connect reply
	// has arrived.
	if (_clientId.isEmpty() && !_isBayeuxConnected)
		return true;
	const REStringList channels = own(_pendingChannels);
	for (REStringList::Iterator i = channels.begin(); i != channels.end(); ++i) {
		REVariantMap message;
		message["channel"] = kChannelSubscribe;
		message["clientId"] = _clientId;
		message["subscription"] = *i;
		bool isHandedOver = false;
		if (!sendMessage(entry, message, &isHandedOver))
			return false;
		if (!_transport)
			break;
	}
	return true;
}

// ---- errors -------------------------------------------------------------------------

bool Client::raiseError(Entry &entry, int code, const REString &description, const char *key, const REString &value,
			int line)
{
	Error error = Error::make(kErrorDomainClient, code, __FILE__, line, description);
	if (key) {
		REVariantMap userInfo = error.userInfo();
		userInfo[key] = value;
		error = Error(error.domain(), code, userInfo);
	}
	delete _lastError;
	// Stored before the callback, so the delegate can read it through lastError from inside
	// onBayeuxErrorString.
	_lastError = new (std::nothrow) Error(error.privateCopy());
	const REString text = own(description);
	return callDelegate(entry, [this, &text](Delegate *d) { d->onBayeuxErrorString(this, text); });
}

bool Client::raiseErrorCode(Entry &entry, int code, int line)
{
	return raiseError(entry, code, Error::localizedStringForErrorCode(static_cast<Error::ErrorCode>(code)), nullptr,
			  REString(), line);
}

// ---- events -------------------------------------------------------------------------

void Client::processMessage(Responce *responce)
{
	if (!responce)
		return;
	Entry entry(this);
	// An event of a transport this client has given up is not its business.
	if (entry.source() && entry.source() != _transport)
		return;
	delete _lastError;
	_lastError = nullptr;
	switch (responce->type()) {
	case Responce::ResponceTypeTransportConnected:
		onTransportConnected(entry);
		break;
	case Responce::ResponceTypeTransportDisconnected:
		onTransportDisconnected(entry);
		break;
	case Responce::ResponceTypeTransportMessage:
		// The flag is per frame, so a connect reply from an earlier frame cannot trigger the early
		// connect. That is sent only after the frame's last message, and not when handling stopped
		// because the client or its transport went away.
		_isConnectRepliedInFrame = false;
		if (onClientResponceReceived(entry, responce))
			connectAfterBatch(entry);
		break;
	case Responce::ResponceTypeTransportWillSelfDestruct:
		// It frees itself: forgotten, not stopped.
		_transport = nullptr;
		onTransportDisconnected(entry);
		break;
	case Responce::ResponceTypeTransportError:
	default:
		onClientError(entry, responce->error());
		break;
	}
}

bool Client::onTransportConnected(Entry &entry)
{
	if (!callDelegate(entry, [this](Delegate *d) { d->onBayeuxTransportConnected(this); }))
		return false;
	if (!_transport)
		return true;
	return handshake(entry);
}

bool Client::onTransportDisconnected(Entry &entry)
{
	// The session state is reset and the transport stopped before the callback, so the delegate
	// can call connect from it without the new connection being wiped afterwards. Pending channels
	// are forgotten too and must be subscribed again.
	_isBayeuxConnected = false;
	_isDisconnecting = false;
	_lastAdviceReconnectTime = 0;
	_nextAdviceReconnectTime = 0;
	_clientId.clear();
	_subscribedChannels.clear();
	_pendingChannels.clear();
	_serverConnectionTypes.clear();
	stopTransport();
	return callDelegate(entry, [this](Delegate *d) { d->onBayeuxTransportDisconnected(this); });
}

bool Client::onClientError(Entry &entry, const Error *error)
{
	if (!error) {
		return raiseErrorCode(entry, Error::InternalApplicationError, __LINE__);
	}
	delete _lastError;
	_lastError = new (std::nothrow) Error(error->privateCopy());
	const REString text = own(error->localizedDescription());
	return callDelegate(entry, [this, &text](Delegate *d) { d->onBayeuxErrorString(this, text); });
}

bool Client::onClientResponceReceived(Entry &entry, Responce *responce)
{
	if (responce->messageMap())
		return onClientResponceMessageReceived(entry, *responce->messageMap());
	if (responce->messageList())
		return onClientResponceMessagesListReceived(entry, *responce->messageList());
	return raiseErrorCode(entry, Error::InternalApplicationError, __LINE__);
}

bool Client::onClientResponceMessagesListReceived(Entry &entry, const REVariantList &list)
{
	for (REVariantList::Iterator i = list.begin(); i != list.end(); ++i) {
		bool isAlive = true;
		if ((*i).isMap())
			isAlive = onClientResponceMessageReceived(entry, (*i).toMap());
		else if ((*i).isList())
			isAlive = onClientResponceMessagesListReceived(entry, (*i).toList());
		if (!isAlive)
			return false;
		// A callback replaced the transport: the rest of this batch
		// belongs to a connection the client has left, and must not come
		// between the new connection's messages.
		if (entry.source() && entry.source() != _transport)
			return false;
	}
	return true;
}

bool Client::onClientResponceMessageReceived(Entry &entry, const REVariantMap &message)
{
	const REVariant *channelValue = message.findTypedValue("channel", REVariant::StringType);
	if (!channelValue)
		return true;
	const REString &channel = channelValue->toString();
	if (channel.isEqual(kChannelHandshake))
		return onHandshakeDone(entry, message);
	if (channel.isEqual(kChannelConnect))
		return onConnectBayeuxDone(entry, message);
	if (channel.isEqual(kChannelDisconnect))
		return onDisconnectBayeuxDone(entry, message);
	if (channel.isEqual(kChannelSubscribe))
		return onSubscriptionDone(entry, message);
	if (channel.isEqual(kChannelUnsubscribe))
		return onUnsubscribingDone(entry, message);

	// Anything that is not one of the five meta replies counts as data. It is delivered only for a
	// subscribed channel and with a map as its data; the rest is dropped without an error.
	if (!_delegate || !contains(_subscribedChannels, channel))
		return true;
	const REVariant *data = message.findTypedValue("data", REVariant::MapType);
	if (!data)
		return true;
	const REString name = own(channel);
	const REVariantMap &map = data->toMap();
	// Set before the callback, after which the client may be gone.
	_isDataSinceConnect = true;
	return callDelegate(entry, [this, &map, &name](Delegate *d) {
		d->onBayeuxClientReceivedMessageFromChannel(this, map, name);
	});
}

bool Client::onHandshakeDone(Entry &entry, const REVariantMap &message)
{
	REString errorText;
	// The whole reply is read before it is judged, so the order of its keys does not matter, and
	// advice takes effect even when the reply carries an error.
	for (REVariantMap::Iterator i = message.begin(); i != message.end(); ++i) {
		const REString &key = i->key;
		const REVariant &value = i->value;
		if (key.isEqual("clientId") && value.isString()) {
			_clientId = own(value.toString());
		} else if (key.isEqual("supportedConnectionTypes") && value.isList()) {
			const REVariantList &types = value.toList();
			for (REVariantList::Iterator t = types.begin(); t != types.end(); ++t) {
				if ((*t).isString())
					_serverConnectionTypes += own((*t).toString());
			}
		} else if (key.isEqual("error") && value.isString()) {
			errorText = own(value.toString());
		} else if (key.isEqual("advice") && value.isMap()) {
			onReceivedAdvice(value.toMap());
		}
	}

	if (errorText.isNotEmpty())
		return raiseError(entry, Error::HandshakeServerError, errorText, nullptr, REString(), __LINE__);
	if (_clientId.isEmpty())
		return raiseErrorCode(entry, Error::HandshakeClientIdIsEmpty, __LINE__);
	if (_serverConnectionTypes.isEmpty())
		return raiseErrorCode(entry, Error::HandshakeSupportedConnectionTypesIsEmpty, __LINE__);

	const REString transportName = _transport ? _transport->name() : REString("websocket");
	const REStringList implemented = Transport::availableConnectionTypes();
	bool isFound = false;
	for (REStringList::Iterator i = _serverConnectionTypes.begin(); i != _serverConnectionTypes.end(); ++i) {
		if (contains(implemented, *i) && (*i) == transportName) {
			isFound = true;
			break;
		}
	}
	if (isFound) {
		// Both go out without waiting for the connect reply: the client id just stored is enough
		// for subscribePendingSubscriptions.
		if (!connectBayeux(entry))
			return false;
		return subscribePendingSubscriptions(entry);
	}

	REMutableString description(Error::localizedStringForErrorCode(Error::HandshakeImplementedTransportNotFound));
	description.append(" [");
	bool isFirst = true;
	for (REStringList::Iterator i = _serverConnectionTypes.begin(); i != _serverConnectionTypes.end(); ++i) {
		if (!isFirst)
			description.append(", ");
		description.append((*i).UTF8String(), (*i).length());
		isFirst = false;
	}
	description.append("]");
	return raiseError(entry, Error::HandshakeImplementedTransportNotFound, REString(description), nullptr, REString(),
			  __LINE__);
}

bool Client::onConnectBayeuxDone(Entry &entry, const REVariantMap &message)
{
	// Only the first connect reply starts the session and tells the delegate; later ones just
	// refresh the advice and the flag below. onSubscriptionDone may have done this step already.
	if (!_isBayeuxConnected) {
		_isBayeuxConnected = true;
		_isDisconnecting = false;
		if (!callDelegate(entry, [this](Delegate *d) { d->onBayeuxClientConnected(this); }))
			return false;
		if (!_transport)
			return true;
		if (!subscribePendingSubscriptions(entry))
			return false;
	}
	const REVariant *advice = message.findTypedValue("advice", REVariant::MapType);
	if (advice)
		onReceivedAdvice(advice->toMap());
	REVariantMap::Node *successful = message.findNode(REStaticString("successful"));
	// A reply without a successful field counts as a success.
	if (!successful || successful->value.toBool())
		_isConnectRepliedInFrame = true;
	return true;
}

// After a frame holding a connect reply and data: the next connect at once,
// so the server can send its next batch without waiting for the advice
// timer. Only where the advice says "retry" with no interval to keep.
void Client::connectAfterBatch(Entry &entry)
{
	// Without data since the last connect the next one is left to the timer in update, so a server
	// with nothing to send is not asked over and over.
	if (!_isConnectRepliedInFrame || !_isDataSinceConnect)
		return;
	_isConnectRepliedInFrame = false;
	if (!_transport || !_transport->isConnected() || !_isBayeuxConnected || _isDisconnecting ||
	    !_isUsingAdviceReconnect || !_advice || _advice->reconnect() != Advice::ReconnectRetry ||
	    _advice->interval() > 0)
		return;
	connectBayeux(entry);
}

bool Client::onDisconnectBayeuxDone(Entry &entry, const REVariantMap &message)
{
	_subscribedChannels.clear();
	_pendingChannels.clear();
	_isBayeuxConnected = false;
	_lastAdviceReconnectTime = 0;
	_nextAdviceReconnectTime = 0;
	// The callback may call connect, which puts a new transport in place. Only the one that was
	// there before is stopped; the pointer is compared, never followed.
	const Transport *source = _transport;
	if (!callDelegate(entry, [this](Delegate *d) { d->onBayeuxClientDisconnected(this); }))
		return false;
	if (_transport == source)
		stopTransport();
	return true;
}

bool Client::onSubscriptionDone(Entry &entry, const REVariantMap &message)
{
	const REVariant *subscription = message.findTypedValue("subscription", REVariant::StringType);
	if (!subscription)
		return raiseErrorCode(entry, Error::SubscriptionChannelNotFound, __LINE__);
	const REString channel = own(subscription->toString());
	// Ignores replies nobody waits for, such as a second one for the same channel or one that
	// arrives after unsubscribeAllChannels emptied the list.
	if (!contains(_pendingChannels, channel))
		return true;
	const REVariant *advice = message.findTypedValue("advice", REVariant::MapType);
	if (advice)
		onReceivedAdvice(advice->toMap());
	// Off the list before any callback, so the delegate may ask for the channel again at once
	// after a failure.
	removeAll(_pendingChannels, channel);

	REVariantMap::Node *successful = message.findNode(REStaticString("successful"));
	const bool isSuccess = successful ? successful->value.toBool() : true;

	// Subscribe requests can follow the connect at once, so a reply to one can come first. It then
	// counts as proof of the session, and the later connect reply finds the flag set and does not
	// tell the delegate twice.
	if (!_isBayeuxConnected) {
		_isBayeuxConnected = true;
		if (!callDelegate(entry, [this](Delegate *d) { d->onBayeuxClientConnected(this); }))
			return false;
		if (!_transport)
			return true;
	}

	if (isSuccess) {
		_subscribedChannels += own(channel);
		return callDelegate(entry, [this, &channel](Delegate *d) { d->onBayeuxClientSubscribedToChannel(this, channel); });
	}
	const REVariant *errorText = message.findTypedValue("error", REVariant::StringType);
	REString description;
	if (errorText && errorText->toString().isNotEmpty())
		description = own(errorText->toString());
	else
		description = Error::localizedStringForErrorCode(Error::SubscriptionError);
	// Only the library's own text is used as a format. Text from the server is passed on as it
	// came, so percent signs in it are not read as placeholders.
	if (!errorText || errorText->toString().isEmpty()) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"
		// The localised text keeps the English placeholder (%s).
		description = REString::createWithFormat(description.UTF8String(), channel.UTF8String() ? channel.UTF8String() : "");
#pragma GCC diagnostic pop
	}
	return raiseError(entry, Error::SubscriptionError, description, kErrorChannelKey, channel, __LINE__);
}

bool Client::onUnsubscribingDone(Entry &entry, const REVariantMap &message)
{
	const REVariant *subscription = message.findTypedValue("subscription", REVariant::StringType);
	if (!subscription)
		return raiseErrorCode(entry, Error::UnsubscriptionChannelNotFound, __LINE__);
	const REString channel = own(subscription->toString());
	// Dropped from the pending list whatever the outcome. The subscribed list changes only on
	// success, so after a refusal the channel's messages still reach the delegate.
	removeAll(_pendingChannels, channel);

	REVariantMap::Node *successful = message.findNode(REStaticString("successful"));
	const bool isSuccess = successful ? successful->value.toBool() : true;
	if (isSuccess) {
		removeAll(_subscribedChannels, channel);
		return callDelegate(entry,
				    [this, &channel](Delegate *d) { d->onBayeuxClientUnsubscribedFromChannel(this, channel); });
	}
	const REVariant *errorText = message.findTypedValue("error", REVariant::StringType);
	REString description;
	if (errorText && errorText->toString().isNotEmpty()) {
		description = own(errorText->toString());
	} else {
		const REString text = Error::localizedStringForErrorCode(Error::UnsubscriptionError);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"
		description = REString::createWithFormat(text.UTF8String(), channel.UTF8String() ? channel.UTF8String() : "");
#pragma GCC diagnostic pop
	}
	return raiseError(entry, Error::UnsubscriptionError, description, kErrorChannelKey, channel, __LINE__);
}

// ---- advice -------------------------------------------------------------------------

void Client::onReceivedAdvice(const REVariantMap &adviceMap)
{
	// Starts from the defaults, so nothing from an earlier advice lingers: a missing time stays
	// -1, and a reconnect value other than retry or handshake leaves ReconnectNone.
	Advice advice;
	for (REVariantMap::Iterator i = adviceMap.begin(); i != adviceMap.end(); ++i) {
		const REString &key = i->key;
		const REVariant &value = i->value;
		if (key.isEqual("reconnect") && value.isString()) {
			if (value.toString().isEqual("retry"))
				advice.setReconnect(Advice::ReconnectRetry);
			else if (value.toString().isEqual("handshake"))
				advice.setReconnect(Advice::ReconnectHandshake);
		} else if (key.isEqual("interval") && value.isNumber()) {
			advice.setInterval(value.toInt());
		} else if (key.isEqual("timeout") && value.isNumber()) {
			advice.setTimeout(value.toInt());
		}
	}
	if (!_advice)
		_advice = new (std::nothrow) Advice();
	if (_advice)
		*_advice = advice;
	if (_transport) {
		// Advice nested under the transport's name replaces the outer one as a whole; the keys are
		// not merged. The inner call has already calculated the time, hence the return.
		const REVariant *inner = adviceMap.findTypedValue(_transport->name(), REVariant::MapType);
		if (inner) {
			onReceivedAdvice(inner->toMap());
			return;
		}
	}
	calculateNextReconnectTime();
}

// Sets the second at which update sends the next request; 0 means no timer. With interval 0,
// timeout 30000 and a base of 1000 the result is 1000 + 30 * 0.9 = 1027, so the request leaves
// before the full time is up.
void Client::calculateNextReconnectTime()
{
	_nextAdviceReconnectTime = 0;
	if (!_advice || _advice->reconnect() == Advice::ReconnectNone)
		return;
	// A time not given is -1 and counts as 0. The wider type keeps the sum of two large int values
	// from overflowing.
	const long long interval = _advice->interval() > 0 ? _advice->interval() : 0;
	const long long timeout = _advice->timeout() > 0 ? _advice->timeout() : 0;
	const long long sum = interval + timeout;
	// Under a full second the division below would give 0, and update would find the request due
	// at each call.
	if (sum < 1000)
		return;
	const unsigned int base = _lastAdviceReconnectTime ? _lastAdviceReconnectTime : RETime::seconds();
	_nextAdviceReconnectTime = static_cast<unsigned int>(base + static_cast<double>(sum / 1000) * 0.9);
}

// The value of now must be in seconds on the same clock as RETime::seconds, since it is compared
// with a time built from that.
void Client::update(unsigned int now)
{
	Entry entry(this);
	if (entry.source() && entry.source() != _transport)
		return;
	observeUpdate(this, now);
	if (!_isUsingAdviceReconnect || _nextAdviceReconnectTime == 0 || _nextAdviceReconnectTime > now)
		return;
	if (_advice && _advice->reconnect() != Advice::ReconnectNone) {
		// The next time is worked out before sending, because after the send the client may be
		// gone.
		_lastAdviceReconnectTime = RETime::seconds();
		calculateNextReconnectTime();
		if (_advice->reconnect() == Advice::ReconnectHandshake)
			handshake(entry);
		else
			connectBayeux(entry);
	} else {
		// No advice to follow any more: this sets the time to 0 and stops the timer.
		calculateNextReconnectTime();
	}
}

// ---- test hooks ---------------------------------------------------------------------

#ifdef BAYEUXCPP_TEST_HOOKS
namespace TestHooks {

void setUpdateObserver(UpdateObserver observer)
{
	gUpdateObserver = observer;
}

UpdateObserver updateObserver()
{
	return gUpdateObserver.load();
}

unsigned int peekNextMessageId()
{
	return gNextMessageId.load();
}

void setNextMessageId(unsigned int value)
{
	// The next publish in the process takes exactly this value, whichever client sends it, so
	// 9999998 lets a test see the wrap to 1.
	gNextMessageId = value;
}

void setLocalizedText(const char *english, const char *localized)
{
	AppleErrorLocalizer::setLocalizedText(english, localized);
}

void clearLocalizedTexts()
{
	AppleErrorLocalizer::clearLocalizedTexts();
}

} // namespace TestHooks
#endif

} // namespace BayeuxCpp
