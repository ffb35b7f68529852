/*
 * Carries an update check from the request to the window that shows its result. init_app_updater
 * has to run first, as trigger_app_update takes the feed address from the delegate and does
 * nothing without one. The finished reply goes to HandleFeed, which lets the delegate choose an
 * item and shows an offer or a message box. All steps share the one state object behind State(),
 * whose guarded pointers become null when their objects are deleted.
 */
#include "app-updater.hpp"

#include "account-requests.hpp"
#include "update-delegate.hpp"
#include "update-offer-dialog.hpp"
#include "ziz-app.hpp"
#include "ziz-log.hpp"

#include <util/base.h>

#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>

#include <memory>

/* Process-wide, as the layer is: one delegate, one check at a time, one
 * window of the layer at a time. */
namespace {
struct UpdaterState {
	std::unique_ptr<ZIZUpdateDelegate> delegate;
	QPointer<QNetworkAccessManager> manager;
	// Doubles as the busy flag: it turns null only once the reply is really deleted, and that lets
	// the next check start.
	QPointer<QNetworkReply> pending;
	QPointer<QWidget> window;
};
} // namespace

static UpdaterState &State()
{
	static UpdaterState state;
	return state;
}

ZIZUpdateDelegate *app_update_delegate()
{
	return State().delegate.get();
}

void init_app_updater(bool updateToUndeployed)
{
	auto delegate = std::make_unique<ZIZUpdateDelegate>();
	delegate->updateToUndeployed = updateToUndeployed;
	State().delegate = std::move(delegate);
}

static void ShowWindow(QWidget *window)
{
	UpdaterState &state = State();
	if (state.window)
		state.window->close();
	state.window = window;
	window->show();
	window->raise();
	window->activateWindow();
}

static void ShowBox(const char *objectName, QMessageBox::Icon icon, const char *textKey)
{
	// The box has no parent and is shown without blocking, so it must delete itself on closing.
	QMessageBox *box = new QMessageBox(icon, LocaleQText("Updater.Title"), LocaleQText(textKey),
					   QMessageBox::Ok);
	box->setObjectName(objectName);
	box->setAttribute(Qt::WA_DeleteOnClose, true);
	box->setTextFormat(Qt::PlainText);
	ShowWindow(box);
}

static void HandleFeed(QNetworkReply *reply)
{
	// Deletion is deferred to the event loop, so the reply can still be read below and every
	// return path releases it.
	reply->deleteLater();
	ZIZUpdateDelegate *delegate = State().delegate.get();
	const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
	QList<UpdateItem> feed;
	if (!delegate || reply->error() != QNetworkReply::NoError || !ParseUpdateFeed(ReadReply(reply), &feed)) {
		blog(LOG_WARNING, "Update check: the feed could not be read (error %d, HTTP status %d)",
		     static_cast<int>(reply->error()), status);
		ShowBox("updateErrorBox", QMessageBox::Warning, "Updater.Error");
		return;
	}

	std::optional<UpdateItem> item = delegate->bestValidUpdateWithDeltas(feed);
	// Having no suitable item and being offered the running version both count as up to date.
	if (!item ||
	    ZIZUpdateDelegate::CompareVersions(QString::fromLatin1(ClientBuildVersion), item->version) == 0) {
		ShowBox("updateLatestBox", QMessageBox::Information, "Updater.Latest");
		return;
	}
	blog(LOG_INFO, "Update check: version %s is offered",
	     LogSafeText(item->DisplayVersion().toStdString()).c_str());
	ShowWindow(new UpdateOfferDialog(nullptr, *item));
}

void trigger_app_update()
{
	UpdaterState &state = State();
	if (!state.delegate || state.pending)
		return;

	QUrl url(state.delegate->feedURLString(), QUrl::TolerantMode);
	if (!IsFetchableUrl(url)) {
		blog(LOG_WARNING, "Update check: the feed address is not an http or https address");
		ShowBox("updateErrorBox", QMessageBox::Warning, "Updater.Error");
		return;
	}
	if (!state.manager)
		state.manager = new QNetworkAccessManager(qApp);
	QNetworkReply *reply = state.manager->get(TimedRequest(url));
	state.pending = reply;
	// With the reply as context object, the connection ends when the reply is deleted.
	QObject::connect(reply, &QNetworkReply::finished, reply, [reply]() { HandleFeed(reply); });
}

void end_app_updater()
{
	UpdaterState &state = State();
	if (state.window)
		delete state.window.data();
	/* The pending reply is the manager's child. */
	delete state.manager.data();
	// Without a delegate, later calls of trigger_app_update return at once until init_app_updater
	// runs again.
	state.delegate.reset();
}
