/* The comment panel's window side under a private X server: the platform
 * requests and how their replies are judged (against the platform double),
 * the list and its rows, avatars, tabs, docking and floating, dragging,
 * snapping, resizing and painting with and without a compositor. */

#include "comment-test-support.hpp"

#include <RMessageBox.hpp>
#include <ziz-fixtures/process.hpp>

#include <QBuffer>
#include <QGuiApplication>
#include <QListWidget>
#include <QMouseEvent>
#include <QNetworkAccessManager>
#include <QRandomGenerator>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextFragment>
#include <QX11Info>

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

using namespace commenttest;

namespace {

// Encodes in memory: QBuffer writes straight into the byte array, so the picture can be served by
// the platform double without a file.
QByteArray Png(const QImage &image)
{
	QByteArray bytes;
	QBuffer buffer(&bytes);
	buffer.open(QIODevice::WriteOnly);
	image.save(&buffer, "PNG");
	return bytes;
}

// The format has no alpha, so a source picture is opaque throughout. Transparency found later in a
// row's picture therefore comes from how the panel masks it.
QImage Solid(int w, int h, QColor colour)
{
	QImage image(w, h, QImage::Format_RGB32);
	image.fill(colour);
	return image;
}

// PNG bytes cannot stand in a JSON string, hence the base64 form. The path is pasted in without
// escaping, so it must hold no quotes or backslashes. A delay of 0 answers at once.
std::string ImageRule(const std::string &path, const QByteArray &body, int delayMs = 0)
{
	return "{\"match\":{\"path\":\"" + path + "\"},\"reply\":{\"base64\":\"" + body.toBase64().toStdString() +
	       "\",\"headers\":{\"Content-Type\":\"image/png\"},\"delay_ms\":" + std::to_string(delayMs) + "}}";
}

/* The part of a style sheet that names a colour. */
bool StyleHas(const QWidget *w, const char *text)
{
	return w->styleSheet().contains(text, Qt::CaseInsensitive);
}

// A compositing manager announces itself by owning the selection _NET_WM_CM_S followed by the
// screen number, for example _NET_WM_CM_S0 on screen 0. The painting test uses this both to prove
// that none runs and to wait for the one it starts.
bool CompositorOwnsTheScreen()
{
	xcb_connection_t *conn = QX11Info::connection();
	const QByteArray name = "_NET_WM_CM_S" + QByteArray::number(QX11Info::appScreen());
	// The 0 asks the server to create the atom if it does not exist yet, so a missing compositor
	// shows up as a selection without an owner, not as a missing atom.
	xcb_intern_atom_reply_t *atom =
		xcb_intern_atom_reply(conn, xcb_intern_atom(conn, 0, uint16_t(name.size()), name.constData()), nullptr);
	if (!atom)
		return false;
	xcb_get_selection_owner_reply_t *owner =
		xcb_get_selection_owner_reply(conn, xcb_get_selection_owner(conn, atom->atom), nullptr);
	// A null reply counts as no owner. Both replies belong to the caller and are released with
	// free(), which accepts null.
	const bool owned = owner && owner->owner != XCB_WINDOW_NONE;
	free(atom);
	free(owner);
	return owned;
}

/* The texts of the panel's open boxes. */
QStringList BoxTexts()
{
	QStringList texts;
	for (QWidget *w : QApplication::topLevelWidgets())
		if (auto *box = qobject_cast<TextMessageBox *>(w))
			if (box->isVisible())
				texts << box->textBox->toPlainText();
	return texts;
}

void CloseBoxes()
{
	// Visibility is not checked here, unlike in BoxTexts(). Clicking OK closes the boxes the way a
	// user would.
	for (QWidget *w : QApplication::topLevelWidgets())
		if (auto *box = qobject_cast<TextMessageBox *>(w))
			box->okButton->click();
}

// Delivers the event synchronously to the widget, past the X server, so its effect can be checked
// on the next line. As Qt does for real moves, a move names no button of its own; a held button
// appears in the buttons argument alone. The local point is mapped with the window's position at
// the time of the call.
void SendMouse(QWidget *w, QEvent::Type type, QPoint local, Qt::MouseButtons buttons)
{
	const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
	QMouseEvent event(type, local, w->mapToGlobal(local), button, buttons, Qt::NoModifier);
	QApplication::sendEvent(w, &event);
}

/* A pointer move given in global coordinates, with the button held. */
void DragTo(QWidget *w, QPoint global)
{
	// While a window is dragged it moves under the pointer, so the local point is worked out
	// afresh from the global one. With the window at (1200, 400), the global point (1240, 420)
	// becomes (40, 20).
	QMouseEvent event(QEvent::MouseMove, w->mapFromGlobal(global), global, Qt::NoButton, Qt::LeftButton,
			  Qt::NoModifier);
	QApplication::sendEvent(w, &event);
}

} // namespace

// QtTest runs the private slots in the order they are declared, with init() and cleanup() around
// each data row. Each test thus begins with a new platform double, area and panel, while the
// process-wide recorder and user info carry over.
class TestCommentPanel : public QObject {
	Q_OBJECT

	std::unique_ptr<PlatformDouble> pd;
	// The area is owned here, and the panel is a plain pointer that cleanup() deletes by hand,
	// because it must go before the area it was built with.
	std::unique_ptr<CommentAreaWindow> area;
	CommentDialog *panel = nullptr;

	// A true result from connectServer() is not taken as being subscribed. The helper waits until
	// the double lists Channel among a socket's subscriptions, so that messages published
	// afterwards have a receiver. A failing QVERIFY here leaves just this helper: the test is
	// marked failed, but its body runs on.
	void connectLive()
	{
		QVERIFY(panel->connectServer(QString::fromStdString(pd->bayeuxUrl()), Channel));
		QVERIFY(Spin([&] {
			for (const QJsonValue &s : Json(pd->bayeuxSockets())["sockets"].toArray())
				if (s.toObject()["subscriptions"].toArray().contains(QString(Channel)))
					return true;
			return false;
		}, 10000));
	}

	// Calls the panel's slot directly, so a row can be made without a live connection. The
	// nickname is derived from the id, such as "v5" for 5, and the new row is taken from the end
	// of the list.
	CommentListItem *addRow(int userId, const QString &text, const QString &avatar = QString())
	{
		panel->onAddListItemEvent(userId, QString("v%1").arg(userId), false, text, avatar);
		return Rows(panel).back();
	}

	// The result of the wait is ignored on purpose: after 8 seconds the requests seen so far are
	// returned, and the caller's size check reports a shortfall. Waiting for at least the count,
	// not exactly it, lets a surplus show as well.
	QJsonArray waitRequests(const std::string &path, int count, long long since = 0)
	{
		Spin([&] { return Requests(*pd, since, path).size() >= count; }, 8000);
		return Requests(*pd, since, path);
	}

	// Takes the pixmap by value, so the picture stays usable for comparison after the row has
	// changed its label.
	QImage rowPicture(CommentListItem *row) { return row->ui.picLabel->pixmap(Qt::ReturnByValue).toImage(); }

private slots:
	// Installed once for the whole run. init() merely clears it, so that counts of logged messages
	// start from zero in each test.
	void initTestCase() { Recorder::instance().install(); }

	void init()
	{
		// The double must be running and set as the platform before the panel is built and
		// anything can be requested.
		pd = std::make_unique<PlatformDouble>();
		QVERIFY2(pd->ok(), pd->error().c_str());
		UsePlatform(*pd);
		Recorder::instance().clear();
		area = std::make_unique<CommentAreaWindow>();
		// A fixed position keeps the docking and snapping tests repeatable, since they work out
		// screen points from the area's x() and y().
		area->move(0, 0);
		area->show();
		QVERIFY(QTest::qWaitForWindowExposed(area.get()));
		panel = new CommentDialog(nullptr, area.get());
		// From here on the area's buttons drive the panel, which is why tests click on the area
		// and then look at the panel.
		area->install(panel);
	}

	void cleanup()
	{
		// Boxes left by a failed test are closed first, so they cannot turn up in the next test's
		// BoxTexts(). The panel goes before the area, and the double last, so that requests still
		// running keep their server until the panel is gone.
		CloseBoxes();
		delete panel;
		panel = nullptr;
		area.reset();
		pd.reset();
	}

	/* ---------------------------------------------------------- requests */

	void sendPostsTheCommentAndClearsTheEdit()
	{
		connectLive();
		area->commentEdit->setText("你好 ");
		QTest::mouseClick(area->sendButton, Qt::LeftButton);
		// The edit is empty directly after the click, before the event loop has run: clearing does
		// not wait for the reply. A failed request has to put the text back, which a later test
		// covers.
		QCOMPARE(area->commentEdit->text(), QString());

		const QJsonArray posts = waitRequests("/api/v3/activities/5001/comments", 1);
		QCOMPARE(posts.size(), 1);
		const QJsonObject post = posts[0].toObject();
		QCOMPARE(post["method"].toString(), QString("POST"));
		QCOMPARE(post["query"].toString(), QString("from=pc"));
		QCOMPARE(Header(post, "Content-Type"), QString("application/json"));
		QCOMPARE(Header(post, "Authorization"), QString(LecturerToken));
		// The comment request must carry no Accept header, whereas the ban and silence requests
		// below carry one.
		QVERIFY(Header(post, "Accept").isEmpty());

		const QString body = post["body"].toString();
		// Key order is checked on the raw text, because a parsed QJsonObject sorts its keys and
		// would hide it. Starting from -1 lets the first key stand anywhere from 0 on, and a
		// missing key gives -1, which is never greater than the last position. The search is
		// case-sensitive, so the value "COMMENT" is not mistaken for the key "comment".
		int at = -1;
		for (const char *key : {"\"type\"", "\"userId\"", "\"nickname\"", "\"avatar\"", "\"comment\"",
					"\"platform\"", "\"version\""}) {
			const int next = body.indexOf(key);
			QVERIFY2(next > at, key);
			at = next;
		}
		const QJsonObject json = Json(body.toStdString());
		QCOMPARE(json["type"].toString(), QString("COMMENT"));
		// toInt() would give 0 for a string, so the type is checked first: the id must go out as a
		// JSON number.
		QVERIFY(json["userId"].isDouble());
		QCOMPARE(json["userId"].toInt(), LecturerId);
		QCOMPARE(json["nickname"].toString(), QString("王老师"));
		// The trailing blank survives: text is sent as typed, even though text made up of blanks
		// alone is not sent.
		QCOMPARE(json["comment"].toString(), QString("你好 "));
		QCOMPARE(json["platform"].toString(), QString("mac"));
		QCOMPARE(json["version"].toString(), QString("1.1.9"));

		/* The platform echoes it on the channel: the lecturer's own row. */
		QVERIFY(Spin([&] { return !Rows(panel).empty(); }, 5000));
		// The echo came through the channel, not through addRow(), so this covers the whole round
		// trip. isVisibleTo(row) judges the label within its row, whether or not the row itself is
		// on screen.
		CommentListItem *row = Rows(panel).back();
		QCOMPARE(row->ui.textEdit->toPlainText(), QString("你好 "));
		QVERIFY(row->ui.typeLabel->isVisibleTo(row));
		QCOMPARE(row->ui.typeLabel->text(), QString("讲师"));
		QVERIFY(!row->ui.toolButton->isVisibleTo(row));

		// The counterpart: an id other than the lecturer's gets no type label but does get the ban
		// button.
		CommentListItem *other = addRow(6, "hi");
		QVERIFY(!other->ui.typeLabel->isVisibleTo(other));
		QVERIFY(other->ui.toolButton->isVisibleTo(other));
	}

	void nothingIsSentForBlankTextOrWithoutALive_data()
	{
		QTest::addColumn<bool>("live");
		QTest::addColumn<QString>("text");
		QTest::newRow("spaces") << true << "   ";
		QTest::newRow("empty") << true << "";
		QTest::newRow("no live") << false << "hello";
	}

	void nothingIsSentForBlankTextOrWithoutALive()
	{
		QFETCH(bool, live);
		QFETCH(QString, text);
		if (live)
			connectLive();
		area->commentEdit->setText(text);
		QTest::mouseClick(area->sendButton, Qt::LeftButton);
		// That nothing is sent can only be shown by waiting a while. The text must also stay in
		// the edit, unlike after a real send. In the live cases the empty request list shows that
		// connecting by itself adds nothing to Requests().
		SpinFor(500);
		QCOMPARE(area->commentEdit->text(), text);
		QCOMPARE(Requests(*pd).size(), 0);
	}

	void failedCommentGoesBackIntoTheEmptyEdit_data()
	{
		QTest::addColumn<QString>("failure");
		QTest::addColumn<bool>("typedOn");
		QTest::newRow("500") << "500" << false;
		QTest::newRow("refused") << "refused" << false;
		QTest::newRow("past the time-out") << "held" << false;
		QTest::newRow("lecturer typed on") << "slow 500" << true;
	}

	void failedCommentGoesBackIntoTheEmptyEdit()
	{
		QFETCH(QString, failure);
		QFETCH(bool, typedOn);
		connectLive();
		const std::string path = "/api/v3/activities/5001/comments";
		if (failure == "500")
			QVERIFY(pd->addRule("{\"match\":{\"path\":\"" + path + "\"},\"reply\":{\"status\":500,\"json\":{}}}"));
		else if (failure == "held")
			QVERIFY(pd->addRule("{\"match\":{\"path\":\"" + path + "\"},\"reply\":{\"json\":{},\"delay_ms\":5000}}"));
		else if (failure == "slow 500")
			QVERIFY(pd->addRule("{\"match\":{\"path\":\"" + path +
					    "\"},\"reply\":{\"status\":500,\"json\":{},\"delay_ms\":800}}"));
		else
			QVERIFY(pd->refuseHttp());
		// The time-out is shortened to 1000 ms after connecting. The held reply comes at 5000 ms
		// and so runs into it, while the slow 500 comes at 800 ms and fails by its status, leaving
		// time to type in between.
		UsePlatform(*pd, 1000);

		area->commentEdit->setText("第一条");
		QTest::mouseClick(area->sendButton, Qt::LeftButton);
		QCOMPARE(area->commentEdit->text(), QString());
		if (typedOn)
			area->commentEdit->setText("new");
		// The logged error is the sign that the failed reply has been dealt with. Reading the edit
		// earlier would find it empty in any case.
		QVERIFY(Spin([] {
			return Recorder::instance().count(0, "in CommentDialog::onSendButton: networkreply error.") == 1;
		}, 8000));
		// The failed text goes back only if the edit is still empty, so what the lecturer typed
		// meanwhile is not overwritten.
		QCOMPARE(area->commentEdit->text(), typedOn ? QString("new") : QString("第一条"));
	}

	void banSendsTheRequestAndMarksEveryRowOfTheViewer()
	{
		// Two rows of viewer 5 with one of viewer 6 between them: a ban that marked just the
		// clicked row, or everything after it, would be caught.
		CommentListItem *first = addRow(5, "a");
		CommentListItem *other = addRow(6, "b");
		CommentListItem *second = addRow(5, "c");
		first->ui.toolButton->click();

		// No rule was added, so the double's own answer confirms the ban. The row in the banned
		// list is the visible sign that the confirmation arrived.
		QVERIFY(Spin([&] { return !BannedRows(panel).empty(); }, 8000));
		const QJsonArray bans = Requests(*pd, 0, "/api/v3/activities/comment/blacklist/add");
		QCOMPARE(bans.size(), 1);
		const QJsonObject ban = bans[0].toObject();
		QCOMPARE(ban["method"].toString(), QString("POST"));
		QCOMPARE(ban["query"].toString(), QString("activity_id=5001&target_id=5"));
		QCOMPARE(Header(ban, "Accept"), QString("application/json"));
		QCOMPARE(Header(ban, "Authorization"), QString(LecturerToken));
		// Both ids travel in the query and the POST body is empty.
		QCOMPARE(ban["body_size"].toInt(), 0);

		for (CommentListItem *row : {first, second}) {
			QCOMPARE(row->ui.toolButton->text(), QString("已禁言"));
			QVERIFY(StyleHas(row->ui.toolButton, "#ADADAD"));
		}
		QCOMPARE(other->ui.toolButton->text(), QString("禁言"));
		// Two comment rows were marked, but one confirmed request adds one banned row.
		QCOMPARE(BannedRows(panel).size(), size_t(1));
		QCOMPARE(panel->bannedListWidget()->item(0)->sizeHint(), QSize(290, 60));
		QCOMPARE(BannedRows(panel)[0]->nameLabel()->text(), QString("v5"));
	}

	void banNotConfirmedChangesNothing_data()
	{
		QTest::addColumn<QString>("reply");
		QTest::addColumn<bool>("unban");
		QTest::newRow("fail") << R"({"status":200,"json":{"result":"fail","msg":"token"}})" << false;
		// The body contains "ok" but is not JSON, so a judgement by mere text search would wrongly
		// accept it.
		QTest::newRow("html with ok") << R"({"status":200,"body":"<html>ok</html>","headers":{"Content-Type":"text/html"}})"
					      << false;
		// Here the body alone would pass; the HTTP status has to count too.
		QTest::newRow("500 saying ok") << R"({"status":500,"json":{"result":"ok"}})" << false;
		// An empty reply tells the test to refuse connections instead of adding a rule.
		QTest::newRow("refused") << "" << false;
		// Ten minutes is far longer than the test waits, so nothing but the panel's time-out can
		// end this request.
		QTest::newRow("past the time-out") << R"({"json":{"result":"ok"},"delay_ms":600000})" << false;
		QTest::newRow("unban refused") << R"({"status":200,"json":{"result":"fail"}})" << true;
	}

	void banNotConfirmedChangesNothing()
	{
		QFETCH(QString, reply);
		QFETCH(bool, unban);
		CommentListItem *row = addRow(5, "a");
		if (unban) {
			row->ui.toolButton->click();
			QVERIFY(Spin([&] { return BannedRows(panel).size() == 1; }, 8000));
		}
		UsePlatform(*pd, 1000);
		// The wildcard covers both add and remove. The rule is good for one request, so the
		// preparatory ban above is not touched and the press at the end is not answered by it.
		if (reply.isEmpty())
			QVERIFY(pd->refuseHttp());
		else
			QVERIFY(pd->addRule("{\"match\":{\"path\":\"/api/v3/activities/comment/blacklist/*\"},\"reply\":" +
					    reply.toStdString() + ",\"times\":1}"));
		// Created after any preparatory ban, so the count starts at zero and concerns just the
		// request under test.
		QSignalSpy replies(panel->findChild<QNetworkAccessManager *>(), &QNetworkAccessManager::finished);
		row->ui.toolButton->click();
		/* A second press before the answer asks nothing more. */
		row->ui.toolButton->click();
		QVERIFY(Spin([&] { return replies.size() == 1; }, 8000));
		QVERIFY(Spin([] { return !BoxTexts().isEmpty(); }, 5000));
		QCOMPARE(BoxTexts(), QStringList{unban ? "解除禁言失败,请重试" : "禁言失败,请重试"});
		CloseBoxes();
		QCOMPARE(row->ui.toolButton->text(), unban ? QString("已禁言") : QString("禁言"));
		QCOMPARE(row->isBanned(), unban);
		QCOMPARE(BannedRows(panel).size(), size_t(unban ? 1 : 0));
		// A refused connection reaches the double as no request at all, so the log is checked in
		// its place. Connections are then allowed again, or the repeated press below could not be
		// seen.
		if (reply.isEmpty()) {
			QCOMPARE(Recorder::instance().count(0, "in CommentDialog::solt_BannedStatus: networkreply error."), 1);
			QVERIFY(pd->acceptHttp());
		}
		/* The flag is as it was, so the next press asks the same again. */
		const char *path = unban ? "/api/v3/activities/comment/blacklist/remove"
					 : "/api/v3/activities/comment/blacklist/add";
		// These counts also prove that the double press asked once: one request for the tested
		// path, or none where the connection was refused. A second request would make it two.
		QCOMPARE(Requests(*pd, 0, path).size(), unban ? 1 : (reply.isEmpty() ? 0 : 1));
		// The count is taken before pressing again, so the same check works for 0 and for 1. Had
		// the flag flipped despite the failure, the press would go to the other path and this
		// count would not grow.
		const int before = Requests(*pd, 0, path).size();
		row->ui.toolButton->click();
		QCOMPARE(waitRequests(path, before + 1).size(), before + 1);
	}

	void secondBanOfTheSameViewerAndUnbanOfTheFirst()
	{
		CommentListItem *first = addRow(5, "a");
		first->ui.toolButton->click();
		QVERIFY(Spin([&] { return BannedRows(panel).size() == 1; }, 8000));

		// A ban is not carried over to rows that arrive later: the new row starts unbanned and can
		// ask again, which gives the viewer a second row in the banned list.
		CommentListItem *later = addRow(5, "b");
		QCOMPARE(later->ui.toolButton->text(), QString("禁言"));
		QVERIFY(!later->isBanned());
		later->ui.toolButton->click();
		QVERIFY(Spin([&] { return BannedRows(panel).size() == 2; }, 8000));
		BannedListItem *secondBanned = BannedRows(panel)[1];

		secondBanned->unbanButton()->click();
		QVERIFY(Spin([&] { return BannedRows(panel).size() == 1; }, 8000));
		QCOMPARE(waitRequests("/api/v3/activities/comment/blacklist/remove", 1)[0].toObject()["query"].toString(),
			 QString("activity_id=5001&target_id=5"));
		/* Only the first banned row of the viewer goes, whichever was
		 * clicked; the comment rows show him unbanned. */
		QCOMPARE(BannedRows(panel)[0], secondBanned);
		QCOMPARE(first->ui.toolButton->text(), QString("禁言"));
		QCOMPARE(later->ui.toolButton->text(), QString("禁言"));
	}

	void silenceTogglesOnlyWhenConfirmed()
	{
		// The panel starts unsilenced, so the first press asks for "on" and the second for "off".
		// The edit, its placeholder and the button's picture must change together with the state.
		area->allBannedBtn->click();
		QVERIFY(Spin([&] { return panel->isSilenced(); }, 8000));
		QVERIFY(StyleHas(area->allBannedBtn, ":/res/images/bigView.png"));
		QVERIFY(!area->commentEdit->isEnabled());
		QCOMPARE(area->commentEdit->placeholderText(), QString("当前被禁言"));

		area->allBannedBtn->click();
		QVERIFY(Spin([&] { return !panel->isSilenced(); }, 8000));
		QVERIFY(StyleHas(area->allBannedBtn, ":/res/images/littleView.png"));
		QVERIFY(area->commentEdit->isEnabled());
		QCOMPARE(area->commentEdit->placeholderText(), QString("输入评论"));

		const QJsonArray asked = Requests(*pd, 0, "/api/v1/videos/silence");
		QCOMPARE(asked.size(), 2);
		QCOMPARE(asked[0].toObject()["query"].toString(), QString("video_id=77&act=on"));
		QCOMPARE(asked[1].toObject()["query"].toString(), QString("video_id=77&act=off"));
		QCOMPARE(Header(asked[0].toObject(), "Accept"), QString("application/json"));

		/* Refused: nothing changes. */
		QVERIFY(pd->addRule(R"({"match":{"path":"/api/v1/videos/silence"},"reply":{"json":{"result":"fail"}}})"));
		// A refusal leaves no change of state to wait for, so the finished signal tells when the
		// answer is in. Checking sooner would pass for the wrong reason.
		QSignalSpy replies(panel->findChild<QNetworkAccessManager *>(), &QNetworkAccessManager::finished);
		area->allBannedBtn->click();
		QVERIFY(Spin([&] { return replies.size() == 1; }, 8000));
		QVERIFY(!panel->isSilenced());
		QVERIFY(area->commentEdit->isEnabled());
	}

	void silenceButtonWaitsForItsRequest_data()
	{
		QTest::addColumn<QString>("reply");
		QTest::addColumn<bool>("lift");
		QTest::addColumn<bool>("silencedAfter");
		/* A request not confirmed is told as a refused ban or unban is. */
		QTest::addColumn<QString>("box");
		// The 300 ms delay keeps the request under way while the test checks the disabled button
		// and presses again. It stays below the 1000 ms time-out, which just the held row is meant
		// to reach.
		QTest::newRow("confirmed") << R"({"json":{"result":"ok"},"delay_ms":300})" << false << true << "";
		QTest::newRow("refused") << R"({"json":{"result":"fail"},"delay_ms":300})" << false << false
					 << "禁言失败,请重试";
		QTest::newRow("500") << R"({"status":500,"json":{"result":"ok"},"delay_ms":300})" << false << false
				     << "禁言失败,请重试";
		QTest::newRow("past the time-out") << R"({"json":{"result":"ok"},"delay_ms":600000})" << false << false
						   << "禁言失败,请重试";
		QTest::newRow("lift refused") << R"({"status":500,"json":{},"delay_ms":300})" << true << true
					      << "解除禁言失败,请重试";
	}

	void silenceButtonWaitsForItsRequest()
	{
		QFETCH(QString, reply);
		QFETCH(bool, lift);
		QFETCH(bool, silencedAfter);
		QFETCH(QString, box);
		UsePlatform(*pd, 1000);
		// The first silence must be confirmed before the rule is added, as that rule answers the
		// following silence requests as well.
		if (lift) {
			area->allBannedBtn->click();
			QVERIFY(Spin([&] { return panel->isSilenced(); }, 8000));
		}
		QVERIFY(pd->addRule(R"({"match":{"path":"/api/v1/videos/silence"},"reply":)" + reply.toStdString() + "}"));
		QSignalSpy replies(panel->findChild<QNetworkAccessManager *>(), &QNetworkAccessManager::finished);
		area->allBannedBtn->click();
		QVERIFY(!area->allBannedBtn->isEnabled());
		/* Pressed again (or called) while the first runs: nothing more. */
		area->allBannedBtn->click();
		// click() does nothing on a disabled button, so the slot is also called directly to show
		// that it has a guard of its own.
		panel->onAllBannedBtn();
		QVERIFY(Spin([&] { return replies.size() == 1; }, 8000));
		// The wait above ends at the first reply. These 50 ms give a second one the chance to
		// appear before the count is checked.
		SpinFor(50);
		QCOMPARE(replies.size(), 1);
		const QJsonArray asked = Requests(*pd, 0, "/api/v1/videos/silence");
		// When lifting, the confirmed request that set the silence is counted too, hence two; the
		// last one is the request under test.
		QCOMPARE(asked.size(), lift ? 2 : 1);
		QCOMPARE(asked.last().toObject()["query"].toString(),
			 lift ? QString("video_id=77&act=off") : QString("video_id=77&act=on"));
		QVERIFY(area->allBannedBtn->isEnabled());
		QCOMPARE(panel->isSilenced(), silencedAfter);
		QCOMPARE(StyleHas(area->allBannedBtn, ":/res/images/bigView.png"), silencedAfter);
		QCOMPARE(area->commentEdit->isEnabled(), !silencedAfter);
		QCOMPARE(area->commentEdit->placeholderText(), silencedAfter ? QString("当前被禁言") : QString("输入评论"));
		if (!box.isEmpty())
			QVERIFY(Spin([] { return !BoxTexts().isEmpty(); }, 5000));
		// Checked in the confirmed case as well, where no box may be open.
		QCOMPARE(BoxTexts(), box.isEmpty() ? QStringList() : QStringList{box});
	}

	void idsArePercentEncodedInPathsAndQueries()
	{
		// The blank, "&" and "=" would break a URL or add a parameter if pasted in raw. Encoded,
		// "50 01&x=1" becomes "50%2001%26x%3D1", in the path of one request and in the query of
		// the other.
		CurrentApp()->GetUserInfo()->class_info.activity_id = "50 01&x=1";
		connectLive();
		area->commentEdit->setText("c");
		QTest::mouseClick(area->sendButton, Qt::LeftButton);
		CommentListItem *row = addRow(5, "a");
		row->ui.toolButton->click();
		Spin([&] { return Requests(*pd).size() >= 2; }, 8000);
		// This id is shared by the whole process. It is put back before the comparison because a
		// failing QCOMPARE returns at once and would leave the odd id to later tests.
		CurrentApp()->GetUserInfo()->class_info.activity_id = "5001";
		QStringList targets;
		for (const QJsonValue &r : Requests(*pd))
			targets << r.toObject()["target"].toString();
		// The two requests run side by side and may arrive in either order, so the targets are
		// sorted before comparing. The raw target is used, as a decoded one would hide the
		// encoding.
		targets.sort();
		QCOMPARE(targets, QStringList({"/api/v3/activities/50%2001%26x%3D1/comments?from=pc",
					       "/api/v3/activities/comment/blacklist/add?activity_id=50%2001%26x%3D1&target_id=5"}));
	}

	/* ------------------------------------------------------ list and rows */

	void fiftyRowsAtMost()
	{
		// With 51 rows the oldest must give way: c1 is gone, c2 is first and c51 last.
		for (int i = 1; i <= 51; ++i)
			addRow(i, QString("c%1").arg(i));
		const auto rows = Rows(panel);
		QCOMPARE(rows.size(), size_t(50));
		QCOMPARE(rows.front()->ui.textEdit->toPlainText(), QString("c2"));
		QCOMPARE(rows.back()->ui.textEdit->toPlainText(), QString("c51"));
	}

	void rowHeightFollowsTheLineCount()
	{
		// The font need not be installed. Qt then picks a substitute and the widths differ, which
		// is why the texts are searched for by measuring and not written out.
		const QFontMetrics metrics(QFont(".SF NS Text", 11));
		/* Texts of exactly 540 and 541 pixels in the measuring font. */
		auto textOfWidth = [&](int width) {
			// Tries a run of "a", one narrow tail and up to 11 more "i", at most 400 x 10 x 12 =
			// 48000 measurements. Exact widths matter because the line count changes between 540
			// and 541. If nothing fits, a null string is returned and the caller reports it.
			for (int a = 0; a < 400; ++a)
				for (const char *tail : {"", "i", "l", "t", "r", "f", "j", ".", ",", "'"}) {
					const QString text = QString(a, 'a') + QString::fromLatin1(tail);
					if (metrics.horizontalAdvance(text) == width)
						return text;
					for (int b = 1; b < 12; ++b) {
						const QString more = text + QString(b, 'i');
						if (metrics.horizontalAdvance(more) == width)
							return more;
					}
				}
			return QString();
		};
		// The expected line counts belong to a panel of this width, so the width is pinned down
		// first.
		QCOMPARE(panel->width(), 320);
		// The values fit 270 px to a line, rounded up: 540 gives 2, 541 gives 3 and 10 gives 1.
		// With a font height of 14, the 540 px text would make a row of 2 x 14 + 60 = 88.
		const std::pair<int, int> widths[] = {{540, 2}, {541, 3}, {10, 1}};
		for (auto [width, lines] : widths) {
			const QString text = textOfWidth(width);
			QVERIFY2(!text.isEmpty(), qPrintable(QString("no text of %1 px").arg(width)));
			addRow(3, text);
			const QListWidget *list = panel->commentListWidget();
			QCOMPARE(list->item(list->count() - 1)->sizeHint(), QSize(290, lines * metrics.height() + 60));
		}
	}

	void viewerMarkupIsShownAsPlainText()
	{
		ziz::fixtures::TempDir dir("comment-markup");
		// The picture really exists, so if the markup were taken as HTML the image could be
		// loaded, and its absence could not be put down to a missing file.
		const QString picture = QString::fromStdString(dir.file("pic.png"));
		QVERIFY(Solid(8, 8, Qt::red).save(picture));
		const QString markup = "<b>x</b><img src=\"file://" + picture + "\">";
		// The same markup is passed as nickname and as comment, since viewers supply both.
		panel->onAddListItemEvent(7, markup, false, markup, QString());
		CommentListItem *row = Rows(panel).back();
		QCOMPARE(row->ui.textEdit->toPlainText(), markup);
		QCOMPARE(row->ui.nameLabel->textFormat(), Qt::PlainText);
		QCOMPARE(row->ui.nameLabel->text(), markup);
		// Rendering the row makes it go through layout and painting before the document is
		// examined.
		row->grab();
		// A second look beneath the plain text: interpreted markup would leave an image fragment
		// or a bold one, even where the visible text seemed right.
		const QTextDocument *doc = row->ui.textEdit->document();
		for (QTextBlock b = doc->begin(); b != doc->end(); b = b.next())
			for (auto it = b.begin(); !it.atEnd(); ++it) {
				QVERIFY(!it.fragment().charFormat().isImageFormat());
				QVERIFY(it.fragment().charFormat().fontWeight() <= QFont::Normal);
			}
	}

	void avatarsBecomeCirclesOrTheMaskAlone_data()
	{
		QTest::addColumn<QString>("kind");
		QTest::addColumn<bool>("picture");
		QTest::newRow("png") << "png" << true;
		QTest::newRow("not an image") << "text" << false;
		QTest::newRow("3 MB") << "big" << false;
		QTest::newRow("5000 x 5000") << "huge" << false;
		QTest::newRow("file address") << "file" << false;
		QTest::newRow("past the time-out") << "held" << false;
	}

	void avatarsBecomeCirclesOrTheMaskAlone()
	{
		QFETCH(QString, kind);
		QFETCH(bool, picture);
		ziz::fixtures::TempDir dir("comment-avatar");
		QString address = QString::fromStdString(pd->siteUrl() + "/img/a.png");
		if (kind == "png") {
			QVERIFY(pd->addRule(ImageRule("/img/a.png", Png(Solid(64, 64, Qt::red)))));
		} else if (kind == "text") {
			QVERIFY(pd->addRule(R"({"match":{"path":"/img/a.png"},"reply":{"body":"not a picture"}})"));
		} else if (kind == "big") {
			/* Noise does not compress: a valid PNG over 2 MB. */
			QImage noise(1000, 1000, QImage::Format_RGB32);
			// A fixed seed makes the same noise, and so a PNG of the same pixels, in each run.
			QRandomGenerator random(7);
			for (int y = 0; y < noise.height(); ++y)
				for (int x = 0; x < noise.width(); ++x)
					noise.setPixel(x, y, random.generate() | 0xff000000u);
			const QByteArray png = Png(noise);
			// Guards the premise: if the noise compressed below 2 MB, the case would no longer
			// test the size of the download.
			QVERIFY(png.size() > 2 * 1024 * 1024);
			QVERIFY(pd->addRule(ImageRule("/img/a.png", png)));
		} else if (kind == "held") {
			/* Held far beyond the time-out: only the time-out ends it. */
			QVERIFY(pd->addRule(ImageRule("/img/a.png", Png(Solid(64, 64, Qt::red)), 600000)));
			UsePlatform(*pd, 1000);
		} else if (kind == "huge") {
			// One bit per pixel and a single colour compress to a small file, so this case is
			// about the picture's dimensions and not, like the noise, about its bytes.
			QImage huge(5000, 5000, QImage::Format_Mono);
			huge.fill(0);
			QVERIFY(pd->addRule(ImageRule("/img/a.png", Png(huge))));
		} else {
			// A valid picture on disk, so that the refusal rests on the kind of address and not on
			// a failed read.
			const std::string file = dir.file("a.png");
			QVERIFY(Solid(64, 64, Qt::red).save(QString::fromStdString(file)));
			address = QString::fromStdString("file://" + file);
		}
		CommentListItem *row = addRow(9, "x", address);
		// Taken straight after the row is added. For the web addresses the picture changes when
		// the request ends, in success and failure alike, so a difference marks the end. The file
		// address makes no request to wait for and gets a fixed wait.
		const QImage before = rowPicture(row);
		if (kind == "file")
			SpinFor(500);
		else
			QVERIFY(Spin([&] { return rowPicture(row) != before; }, 8000));

		const QImage shown = rowPicture(row);
		// The two outcomes are opposites. A good avatar is red in the centre with transparent
		// corners, a circle; the mask alone is transparent in the centre with opaque corners.
		QCOMPARE(shown.size(), QSize(28, 28));
		if (picture) {
			QCOMPARE(QColor(shown.pixel(14, 14)), QColor(Qt::red));
			QCOMPARE(qAlpha(shown.pixel(0, 0)), 0);
		} else {
			QCOMPARE(qAlpha(shown.pixel(14, 14)), 0);
			QCOMPARE(qAlpha(shown.pixel(0, 0)), 255);
		}
		if (kind == "file")
			QCOMPARE(Requests(*pd).size(), 0);
	}

	void rowRemovedBeforeItsAvatarArrives()
	{
		// The 800 ms delay makes sure the row is gone before its avatar arrives.
		QVERIFY(pd->addRule(ImageRule("/img/slow.png", Png(Solid(64, 64, Qt::blue)), 800)));
		QSignalSpy replies(panel->findChild<QNetworkAccessManager *>(), &QNetworkAccessManager::finished);
		addRow(9, "x", QString::fromStdString(pd->siteUrl() + "/img/slow.png"));
		panel->clearListWidget();
		// The new rows have the same user id and come while the request is still under way. A
		// reply matched by user id or by position would put the blue picture into one of them.
		for (int i = 0; i < 3; ++i)
			addRow(9, "y");
		QVERIFY(Spin([&] { return replies.size() == 1; }, 8000));
		// Leaves a moment for work that follows the finished signal, so a late change to a row
		// would still be seen.
		SpinFor(50);
		for (CommentListItem *row : Rows(panel))
			QCOMPARE(rowPicture(row), DefaultAvatarImage());
	}

	void rowBanButtonAndLooks()
	{
		// The row stands alone, without a panel to answer its signal, so the test itself decides
		// when a ban is confirmed.
		CommentListItem row(nullptr);
		row.setUserId(8);
		row.ui.nameLabel->setText("n");
		const QPixmap picture = QPixmap::fromImage(Solid(28, 28, Qt::green));
		row.ui.picLabel->setPixmap(picture);
		QSignalSpy spy(&row, &CommentListItem::sig_BannedStatus);
		row.ui.toolButton->click();
		row.ui.toolButton->click();
		QCOMPARE(spy.size(), 2);
		QCOMPARE(spy[0][0].toInt(), 8);
		QCOMPARE(spy[0][1].toString(), QString("n"));
		QCOMPARE(spy[0][2].value<QPixmap>().toImage(), picture.toImage());
		/* Unconfirmed, the flag stays: both presses ask for the ban. */
		QCOMPARE(spy[0][3].toBool(), true);
		QCOMPARE(spy[1][3].toBool(), true);
		QVERIFY(!row.isBanned());

		// Plays the part of the confirmation. The button text, its colour and the flag change here
		// and not on the press, so the next press asks for the opposite.
		row.setCommenBannedPic(true);
		QCOMPARE(row.ui.toolButton->text(), QString("已禁言"));
		QVERIFY(StyleHas(row.ui.toolButton, "color:#ADADAD"));
		QVERIFY(row.isBanned());
		row.ui.toolButton->click();
		QCOMPARE(spy.size(), 3);
		QCOMPARE(spy[2][3].toBool(), false);
		row.setCommenBannedPic(false);
		QCOMPARE(row.ui.toolButton->text(), QString("禁言"));
		QVERIFY(StyleHas(row.ui.toolButton, "color:#656565"));
		QVERIFY(!row.isBanned());

		// A fixed size makes the grabs comparable pixel by pixel. Switching the floating look on
		// must change the picture, and switching it off must restore it exactly, leaving no trace
		// in any style.
		row.resize(290, 90);
		row.ui.textEdit->setPlainText("some text");
		const QImage first = row.grab().toImage();
		row.solt_changeCommentShow(true);
		QVERIFY(StyleHas(row.ui.line, "#757575"));
		QVERIFY(StyleHas(row.ui.textEdit, "#d9d9d9"));
		QVERIFY(row.grab().toImage() != first);
		row.solt_changeCommentShow(false);
		QCOMPARE(row.grab().toImage(), first);

		// The unban signal has the same four arguments as the row's ban signal, but sends an empty
		// name and a null picture: the id and the false flag are what it carries.
		BannedListItem banned(nullptr, 8, "n", picture);
		QSignalSpy unban(&banned, &BannedListItem::sig_Banned);
		banned.unbanButton()->click();
		QCOMPARE(unban.size(), 1);
		QCOMPARE(unban[0][0].toInt(), 8);
		QCOMPARE(unban[0][1].toString(), QString());
		QVERIFY(unban[0][2].value<QPixmap>().isNull());
		QCOMPARE(unban[0][3].toBool(), false);
		QCOMPARE(banned.nameLabel()->textFormat(), Qt::PlainText);
	}

	/* ------------------------------------------------------------ window */

	void tabsSwitchTheAreasPages()
	{
		QTest::mouseClick(area->Watch_btn, Qt::LeftButton);
		QCOMPARE(area->stackedWidget->currentWidget(), panel->bannedListWidget());
		QVERIFY(!area->widget_4->isVisible());
		QVERIFY(StyleHas(area->Watch_btn, "Rectangle.png"));
		QVERIFY(!StyleHas(area->labelTop, "Rectangle.png"));
		QVERIFY(!panel->isCommentTabShown());
		/* The tab left behind keeps its transparent face, not a dark button. */
		const QImage face = area->grab().toImage();
		// A point 3 px inside the button's corner shows its background, away from the label's
		// text. A grey value above 0xC0 (192 of 255) counts as light.
		const QPoint corner = area->labelTop->mapTo(area.get(), QPoint(3, 3));
		QVERIFY2(qGray(face.pixel(corner)) > 0xC0, qPrintable(QColor(face.pixel(corner)).name()));

		QTest::mouseClick(area->labelTop, Qt::LeftButton);
		QCOMPARE(area->stackedWidget->currentWidget(), static_cast<QWidget *>(panel->viewerPage()));
		QVERIFY(area->widget_4->isVisible());
		QVERIFY(StyleHas(area->labelTop, "Rectangle.png"));
		QVERIFY(!StyleHas(area->Watch_btn, "Rectangle.png"));
		QVERIFY(panel->isCommentTabShown());

		/* Docking while the banned tab shows puts the viewer page up and
		 * leaves the tab buttons alone. */
		QTest::mouseClick(area->Watch_btn, Qt::LeftButton);
		// Called twice: the first call floats the panel and the second docks it. Afterwards the
		// viewer page is showing while the tab buttons still mark the banned tab.
		area->onChangeCommentStatus();
		area->onChangeCommentStatus();
		QCOMPARE(area->stackedWidget->currentWidget(), static_cast<QWidget *>(panel->viewerPage()));
		QVERIFY(StyleHas(area->Watch_btn, "Rectangle.png"));
	}

	void dockAndFloatMoveTheListAndRestyleTheRows()
	{
		CommentListItem *row = addRow(3, "a");
		QListWidget *list = panel->commentListWidget();
		QVERIFY(panel->viewerPage()->isAncestorOf(list));

		area->onChangeCommentStatus();
		QVERIFY(panel->isVisible());
		// Floating moves the one list widget from the viewer page into the panel, so its rows come
		// along and are not built again.
		QVERIFY(panel->isAncestorOf(list));
		// The panel opens over the area's right end, with right edges and tops aligned. For an
		// area 1200 wide at x 0, a 320 wide panel opens at x 880.
		QCOMPARE(panel->pos(), QPoint(area->x() + area->width() - panel->width(), area->y()));
		QVERIFY(panel->isDialogSeparated());
		QVERIFY(StyleHas(row->ui.line, "#757575"));
		QVERIFY(StyleHas(row->ui.textEdit, "#d9d9d9"));
		/* A row that arrives while floating keeps the docked look. */
		CommentListItem *fresh = addRow(4, "b");
		QVERIFY(StyleHas(fresh->ui.line, "#EDEDED"));

		/* The title bar's close button docks through the main window. */
		QTest::mouseClick(panel->findChild<QToolButton *>("closeButton"), Qt::LeftButton);
		QVERIFY(!area->floating);
		QVERIFY(!panel->isVisible());
		QVERIFY(panel->viewerPage()->isAncestorOf(list));
		QVERIFY(StyleHas(row->ui.line, "#EDEDED"));
		QVERIFY(StyleHas(row->ui.textEdit, "#656565"));
	}

	void dragSnapsToTheMainWindowsRightEdge()
	{
		area->onChangeCommentStatus();
		QVERIFY(QTest::qWaitForWindowExposed(panel));
		panel->move(1300, 500);
		// The snap target: the panel's top-left corner attaches to the area's top-right corner, so
		// the two stand side by side.
		const QPoint corner(area->x() + area->width(), area->y());
		const QPoint grip(40, 20);
		SendMouse(panel, QEvent::MouseButtonPress, grip, Qt::LeftButton);
		// The window follows so that the grip stays under the pointer: the new position is the
		// global point less the grip, here exactly (1200, 400).
		DragTo(panel, QPoint(1200, 400) + grip);
		QCOMPARE(panel->pos(), QPoint(1200, 400));
		QVERIFY(panel->isDialogSeparated());
		/* Top-left corner 10 px left of and below the main window's
		 * top-right corner: the next move attaches it. */
		DragTo(panel, corner + QPoint(-10, 10) + grip);
		QCOMPARE(panel->pos(), corner + QPoint(-10, 10));
		// The pointer asks for (-9, 11) from the corner, but the panel jumps to the corner itself,
		// because the move before had already brought it into range.
		DragTo(panel, corner + QPoint(-9, 11) + grip);
		QCOMPARE(panel->pos(), corner);
		QVERIFY(!panel->isDialogSeparated());
		/* Dragging on detaches it. */
		DragTo(panel, corner + QPoint(60, 80) + grip);
		QCOMPARE(panel->pos(), corner + QPoint(60, 80));
		QVERIFY(panel->isDialogSeparated());
		SendMouse(panel, QEvent::MouseButtonRelease, grip, Qt::NoButton);

		/* Below the top 200 pixels a press does not drag. */
		const QPoint before = panel->pos();
		SendMouse(panel, QEvent::MouseButtonPress, QPoint(40, 250), Qt::LeftButton);
		// The pointer goes (100, 10) further than the press, and a dragged window would have
		// followed by that much.
		DragTo(panel, panel->mapToGlobal(QPoint(140, 260)));
		SendMouse(panel, QEvent::MouseButtonRelease, QPoint(40, 250), Qt::NoButton);
		QCOMPARE(panel->pos(), before);
	}

	void resizeFollowsTheHoverZones_data()
	{
		QTest::addColumn<QPoint>("hover");
		QTest::addColumn<int>("cursor");
		QTest::addColumn<QPoint>("to");
		QTest::addColumn<QSize>("size");
		QTest::addColumn<int>("leftShift");
		/* The window starts at 320 x 400. */
		QTest::newRow("bottom") << QPoint(10, 398) << int(Qt::SizeVerCursor) << QPoint(10, 500) << QSize(320, 500) << 0;
		// The window is 320 wide, so 318 lies within 2 px of the right edge; 398 of 400 does the
		// same for the bottom.
		QTest::newRow("right") << QPoint(318, 10) << int(Qt::SizeHorCursor) << QPoint(380, 10) << QSize(380, 400) << 0;
		QTest::newRow("corner") << QPoint(318, 398) << int(Qt::SizeFDiagCursor) << QPoint(390, 450)
					<< QSize(390, 450) << 0;
		// The right edge stays put: moving the left edge by -30 widens the window from 320 to 350,
		// and 1270 + 350 is again 1620. The edge goes to the pointer itself, without regard to the
		// 1 px at which it was gripped.
		QTest::newRow("left") << QPoint(1, 100) << int(Qt::SizeHorCursor) << QPoint(-30, 100) << QSize(350, 400)
				      << -30;
		// Dragged to a width of 300, the window ends at 320. The rows below likewise stop a width
		// of 460 at 400 and a height of 2100 at 2000.
		QTest::newRow("narrower than 320") << QPoint(318, 10) << int(Qt::SizeHorCursor) << QPoint(300, 10)
						   << QSize(320, 400) << 0;
		QTest::newRow("lower than 320") << QPoint(10, 398) << int(Qt::SizeVerCursor) << QPoint(10, 250)
						<< QSize(320, 400) << 0;
		QTest::newRow("wider than 400") << QPoint(318, 10) << int(Qt::SizeHorCursor) << QPoint(460, 10)
						<< QSize(400, 400) << 0;
		QTest::newRow("taller than 2000") << QPoint(10, 398) << int(Qt::SizeVerCursor) << QPoint(10, 2100)
						  << QSize(320, 2000) << 0;
		// At y 250 the point is also below the strip that drags the window, so neither a resize
		// nor a move begins.
		QTest::newRow("inside") << QPoint(160, 250) << int(Qt::ArrowCursor) << QPoint(200, 300) << QSize(320, 400)
					<< 0;
	}

	void resizeFollowsTheHoverZones()
	{
		QFETCH(QPoint, hover);
		QFETCH(int, cursor);
		QFETCH(QPoint, to);
		QFETCH(QSize, size);
		QFETCH(int, leftShift);
		area->onChangeCommentStatus();
		QVERIFY(QTest::qWaitForWindowExposed(panel));
		panel->setGeometry(1300, 100, 320, 400);
		QCOMPARE(panel->size(), QSize(320, 400));
		const int left = panel->x();

		// The order matters: the hover without a button sets the zone and its cursor, and the
		// press then starts the resize from that zone.
		SendMouse(panel, QEvent::MouseMove, hover, Qt::NoButton);
		QCOMPARE(int(panel->cursor().shape()), cursor);
		SendMouse(panel, QEvent::MouseButtonPress, hover, Qt::LeftButton);
		SendMouse(panel, QEvent::MouseMove, to, Qt::LeftButton);
		SendMouse(panel, QEvent::MouseButtonRelease, to, Qt::NoButton);
		QCOMPARE(panel->size(), size);
		if (cursor != int(Qt::ArrowCursor))
			QCOMPARE(panel->x(), left + leftShift);
	}

	void closeEventDisconnectsAndEmptiesBothLists()
	{
		// Connection, both lists and the viewer count are all filled first, so that each check
		// after closing has something to lose.
		connectLive();
		addRow(5, "a")->ui.toolButton->click();
		QVERIFY(Spin([&] { return BannedRows(panel).size() == 1; }, 8000));
		QVERIFY(Publish(*pd, R"({"type":"WATCHER","num":4})"));
		QVERIFY(Spin([&] { return panel->currentViewerCount() == 4; }, 5000));
		// Frames are counted from here on, which keeps the handshake and subscription out of the
		// comparison.
		const long long since = LastSeq(*pd);

		QVERIFY(panel->onCloseDialogEvent());
		QCOMPARE(panel->commentListWidget()->count(), 0);
		QCOMPARE(panel->bannedListWidget()->count(), 0);
		QCOMPARE(panel->currentViewerCount(), 0);
		QVERIFY(Spin([&] { return Channels(Frames(*pd, since)).size() >= 2; }, 5000));
		// Exactly these two and in this order: the channel is left before the session is ended.
		QCOMPARE(Channels(Frames(*pd, since)), (std::vector<std::string>{"/meta/unsubscribe", "/meta/disconnect"}));
	}

	/* Last: it leaves a compositor running on the display. */
	void paintingIsOpaqueWithoutACompositorAndTranslucentWithOne()
	{
		QWidget backdrop;
		backdrop.setWindowFlags(Qt::FramelessWindowHint);
		backdrop.setStyleSheet("background:#00ff00;");
		backdrop.setAutoFillBackground(true);
		QPalette green = backdrop.palette();
		green.setColor(QPalette::Window, QColor(0, 255, 0));
		backdrop.setPalette(green);
		// Covers the panel's later place at (1200, 200) with room on all sides, so a pixel the
		// panel does not paint shows pure green.
		backdrop.setGeometry(1000, 0, 900, 900);
		backdrop.show();
		QVERIFY(QTest::qWaitForWindowExposed(&backdrop));

		// Window 0 is the root window, so the grab holds what is on the screen, backdrop and
		// blending included, and not just what the panel painted for itself.
		auto screen = [] { return QGuiApplication::primaryScreen()->grabWindow(0).toImage(); };
		/* Shown and painted: the backdrop's green is gone inside. */
		auto sample = [&](CommentDialog *p) {
			p->onShowCommentDialog(1200, 200);
			p->raise();
			QVERIFY(QTest::qWaitForWindowExposed(p));
			// An exposed window need not have been painted yet. The centre point (160, 200 inside
			// the panel) is polled until it is no longer backdrop green, then a short pause lets
			// the rest of the painting settle.
			QVERIFY(Spin([&] { return QColor(screen().pixel(1200 + 160, 200 + 200)) != QColor(0, 255, 0); },
				     5000));
			SpinFor(100);
		};

		QVERIFY(!CompositorOwnsTheScreen());
		sample(panel);
		QImage shot = screen();
		// Without a compositor the inside is a dark grey near 64. A tolerance of 2 allows for
		// rounding, but any green shining through would push the green value out of it.
		const QColor inside(shot.pixel(1200 + 160, 200 + 200));
		QVERIFY2(qAbs(inside.red() - 64) <= 2 && qAbs(inside.green() - 64) <= 2,
			 qPrintable(inside.name()));
		/* The mask cuts the corners: the backdrop shows there. */
		QCOMPARE(QColor(shot.pixel(1200 + 1, 200 + 1)), QColor(0, 255, 0));
		// Hidden so that the second dialog, shown at the same place, lies over the green backdrop
		// and not over this one.
		panel->onHideCommentDialog();

		ziz::fixtures::ChildProcess compositor;
		ziz::fixtures::ProcessSetup setup;
		setup.argv = {"xcompmgr"};
		QVERIFY2(compositor.start(setup), compositor.error().c_str());
		// A started process does not yet composite, so the test waits until the selection has an
		// owner.
		QVERIFY(Spin([] { return CompositorOwnsTheScreen(); }, 10000));

		// A new dialog is built now, as the first one was made before there was a compositor.
		auto *translucent = new CommentDialog(nullptr, area.get());
		sample(translucent);
		shot = screen();
		const QColor blended(shot.pixel(1200 + 160, 200 + 200));
		// Deleted before the checks, because a failing one returns at once and would leave the
		// dialog behind.
		delete translucent;
		// Over pure green, blending lowers red and raises green. Grey 64 at 80 percent opacity,
		// for example, gives red 51 and green 51 + 51 = 102. An opaque panel would leave the two
		// equal.
		QVERIFY2(blended.green() > blended.red() + 20, qPrintable(blended.name()));
		// Red must be below the opaque value of 64, yet above 20, so that the panel is still
		// clearly there and not almost invisible.
		QVERIFY2(blended.red() < 64 && blended.red() > 20, qPrintable(blended.name()));
		compositor.stop();
	}
};

int main(int argc, char **argv)
{
	CommentTestApp app;
	// The application has to be up before any widget is made, so a failed start ends the program
	// with 1 before the tests begin.
	if (!app.start(argc, argv)) {
		fprintf(stderr, "%s\n", app.error().c_str());
		return 1;
	}
	// The inner block destroys the test object before app.finish() runs. The test result is handed
	// to finish(), whose return value becomes the exit code.
	int ret;
	{
		TestCommentPanel test;
		ret = QTest::qExec(&test, argc, argv);
	}
	return app.finish(ret);
}

#include "test-comment-panel.moc"
