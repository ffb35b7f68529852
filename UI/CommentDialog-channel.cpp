/* The comment panel's Bayeux delegate: runs on the worker thread of the
 * transport that raised the event (a new thread after every reconnect).
 * It reads what the channel delivers and hands it to the GUI thread through
 * dispatch -> handle, tagged with the connection it came from; it touches no
 * widget and none of the connection state, which the GUI thread keeps
 * (CommentDialog.cpp). */

#include "CommentDialog.hpp"

#include <QString>

#include <mutex>

using namespace BayeuxCpp;

namespace {

/* Qt's event queue hands a queued call's arguments from the worker to the GUI
 * thread under futexes that ThreadSanitizer cannot see (Qt is not built with
 * it); these marks tell it about that hand-off. Nothing in other builds. */
#if defined(__SANITIZE_THREAD__)
extern "C" void __tsan_acquire(void *addr);
extern "C" void __tsan_release(void *addr);
char queueHandOff;
#endif

QString Utf8(const REString &s)
{
	const char *text = s.UTF8String();
	return text ? QString::fromUtf8(text) : QString();
}

/* A value of the channel's "data" map: texts and numbers only as they are. */
bool TextOf(const REVariant &value, QString *out)
{
	if (!value.isString())
		return false;
	*out = Utf8(value.toString());
	return true;
}

bool NumberOf(const REVariant &value, int *out)
{
	if (!value.isNumber())
		return false;
	*out = value.toInt();
	return true;
}

int NumberOr0(const REVariant &value)
{
	int n = 0;
	return NumberOf(value, &n) ? n : 0;
}

QString TextOrEmpty(const REVariant &value)
{
	QString s;
	return TextOf(value, &s) ? s : QString();
}

} // namespace

void CommentDialog::markHandedToGui()
{
#if defined(__SANITIZE_THREAD__)
	__tsan_release(&queueHandOff);
#endif
}

void CommentDialog::markTakenFromWorker()
{
#if defined(__SANITIZE_THREAD__)
	__tsan_acquire(&queueHandOff);
#endif
}

/* ------------------------------------------------------------- the hand-over */

uint64_t CommentDialog::generationOf(Client *c) const
{
	/* A client the panel has let go of delivers into no generation: its
	 * events are dropped, however late they come. */
	std::lock_guard<std::mutex> lock(currentClientLock);
	return c == currentClient ? generation.load() : 0;
}

void CommentDialog::post(uint64_t gen, std::function<void()> func)
{
	emit dispatch([this, gen, func]() {
		if (gen == generation.load())
			func();
	});
	markHandedToGui();
}

/* ------------------------------------------------------------ the delegate */

void CommentDialog::onBayeuxTransportConnected(Client *c)
{
	post(generationOf(c), [this]() { channelTransportUp(); });
}

void CommentDialog::onBayeuxClientConnected(Client *c)
{
	post(generationOf(c), [this]() { channelClientUp(); });
}

void CommentDialog::onBayeuxTransportDisconnected(Client *c)
{
	/* Not gated: a released client's end is news for the GUI thread too. */
	const uint64_t gen = generationOf(c);
	emit dispatch([this, gen, c]() { channelTransportLost(gen, c); });
	markHandedToGui();
}

void CommentDialog::onBayeuxErrorString(Client *c, const REString &errorString)
{
	const QByteArray text = Utf8(errorString).toUtf8();
	post(generationOf(c), [this, text]() { channelError(text); });
}

void CommentDialog::onBayeuxClientDisconnected(Client *c)
{
	/* The reply to the panel's own disconnect, so the client is released
	 * already. */
	emit dispatch([this, c]() { channelClientDisconnected(c); });
	markHandedToGui();
}

void CommentDialog::onBayeuxClientSubscribedToChannel(Client *, const REString &)
{
	emit dispatch([]() { qDebug("CommentDialog::onBayeuxClientSubscribedToChannel"); });
	markHandedToGui();
}

void CommentDialog::onBayeuxClientUnsubscribedFromChannel(Client *, const REString &)
{
	emit dispatch([]() { qDebug("CommentDialog::onBayeuxClientUnsubscribedFromChannel"); });
	markHandedToGui();
}

void CommentDialog::onBayeuxClientWillSendMessage(Client *, REVariantMap &)
{
	/* Nothing is added: no "ext" ever goes out. */
}

void CommentDialog::onBayeuxClientReceivedMessageFromChannel(Client *c, const REVariantMap &data, const REString &)
{
	dispatchMessage(generationOf(c), data);
}

void CommentDialog::dispatchMessage(uint64_t gen, const REVariantMap &data)
{
	/* One channel only, so the channel name is not examined. Every event
	 * goes through the gate: a message of a connection the panel has left
	 * (a retiring client's last frames) must not bring back a viewer count
	 * or a row. */
	QString act;
	if (TextOf(data["act"], &act) && act == "BUYSERVICES") {
		QString comment;
		if (TextOf(data["comment"], &comment) && !comment.isEmpty())
			post(gen, [this, comment]() { emit addPurchaseEvent(comment); });
		else
			qDebug("invalid purchase content.");
		return;
	}

	QString type;
	if (!TextOf(data["type"], &type))
		return;

	if (type == "COMMENT") {
		QString nickname, comment, avatar;
		if (!TextOf(data["nickname"], &nickname)) {
			qDebug("invalid nickname.");
			return;
		}
		if (!TextOf(data["comment"], &comment)) {
			qDebug("invalid comment.");
			return;
		}
		if (comment.isEmpty()) {
			qDebug("empty comment.");
			return;
		}
		if (!TextOf(data["avatar"], &avatar))
			qDebug("invalid avatar.");
		const int userId = NumberOr0(data["user_id"]);
		post(gen, [=]() { emit addListItemEvent(userId, nickname, false, comment, avatar); });
	} else if (type == "WATCHER" || type == "LEAVE") {
		int num = 0;
		if (!NumberOf(data["num"], &num))
			return;
		const int userId = NumberOr0(data["user_id"]);
		const bool joined = type == "WATCHER";
		const QString nickname = joined ? TextOrEmpty(data["nickname"]) : QString();
		const QString avatar = joined ? TextOrEmpty(data["avatar"]) : QString();
		post(gen, [=]() {
			viewerCount = num;
			/* The lecturer's own coming and going moves the count only. */
			if (!isOwnUser(userId))
				emit changeWatcherNumber(userId, nickname, avatar, joined);
		});
	} else if (type == "SILENCE") {
		const QString silence = TextOrEmpty(data["act"]);
		post(gen, [this, silence]() { applyRoomSilence(silence); });
	}
}

/* ----------------------------------------------------------- the data source */

REString CommentDialog::clientLocalCertificateFilePath() const
{
	return REString();
}

REString CommentDialog::clientPrivateKeyFilePath() const
{
	return REString();
}

REString CommentDialog::clientPrivateKeyPassPhrase() const
{
	return REString();
}

REString CommentDialog::clientCACertificateFilePath() const
{
	return REString();
}
