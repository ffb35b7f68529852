/* The comment panel's Bayeux delegate: runs on the worker thread of the
 * transport that raised the event (a new thread after every reconnect).
 * It reads what the channel delivers and hands it to the GUI thread through
 * queued signals and dispatch -> handle; it touches no widget and none of the
 * connection state, which the GUI thread keeps (CommentDialog.cpp). */

#include "CommentDialog.hpp"

#include <QString>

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

void CommentDialog::post(uint64_t gen, std::function<void()> func)
{
	emit dispatch([this, gen, func]() {
		if (gen == generation.load())
			func();
	});
	markHandedToGui();
}

/* ------------------------------------------------------------ the delegate */

void CommentDialog::onBayeuxTransportConnected(Client *)
{
	post(generation.load(), [this]() { channelTransportUp(); });
}

void CommentDialog::onBayeuxClientConnected(Client *)
{
	post(generation.load(), [this]() { channelClientUp(); });
}

void CommentDialog::onBayeuxTransportDisconnected(Client *c)
{
	/* Not gated: a released client's end is news for the GUI thread too. */
	const uint64_t gen = generation.load();
	emit dispatch([this, gen, c]() { channelTransportLost(gen, c); });
	markHandedToGui();
}

void CommentDialog::onBayeuxErrorString(Client *, const REString &errorString)
{
	const QByteArray text = Utf8(errorString).toUtf8();
	post(generation.load(), [this, text]() { channelError(text); });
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

void CommentDialog::onBayeuxClientReceivedMessageFromChannel(Client *, const REVariantMap &data, const REString &)
{
	dispatchMessage(data);
	markHandedToGui();
}

void CommentDialog::dispatchMessage(const REVariantMap &data)
{
	/* One channel only, so the channel name is not examined. */
	QString act;
	if (TextOf(data["act"], &act) && act == "BUYSERVICES") {
		QString comment;
		if (TextOf(data["comment"], &comment) && !comment.isEmpty())
			emit addPurchaseEvent(comment);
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
		emit addListItemEvent(NumberOr0(data["user_id"]), nickname, false, comment, avatar);
	} else if (type == "WATCHER" || type == "LEAVE") {
		int num = 0;
		if (!NumberOf(data["num"], &num))
			return;
		viewerCount = num;
		const int userId = NumberOr0(data["user_id"]);
		if (userId == ownUserId.load())
			return;
		if (type == "WATCHER")
			emit changeWatcherNumber(userId, TextOrEmpty(data["nickname"]), TextOrEmpty(data["avatar"]), true);
		else
			emit changeWatcherNumber(userId, QString(), QString(), false);
	} else if (type == "SILENCE") {
		const QString silence = TextOrEmpty(data["act"]);
		emit dispatch([this, silence]() { applyRoomSilence(silence); });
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
