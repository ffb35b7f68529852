/* The course list window against the platform double and a recording main
 * window: its queries, the judgement of list replies, deleting, the cards
 * and their pop-ups, the course choice and the window's own frame. The X
 * screen is 1280x720. */

#include "account-test-support.hpp"
#include "activity-list-dialog.hpp"
#include "circle-label.hpp"
#include "class-list-share-popup-widget.hpp"
#include "class-list-widget-item.hpp"
#include "class-list-widget.hpp"
#include "class-status-selete-widget.hpp"
#include "kel-login-dailog.hpp"
#include "personal-information.hpp"

#include <ziz-fixtures/x-client.hpp>

#include <QBuffer>
#include <QCheckBox>
#include <QClipboard>
#include <QCryptographicHash>
#include <QLineEdit>
#include <QListWidget>
#include <QScreen>
#include <QScrollBar>
#include <QSettings>
#include <QStackedWidget>
#include <QToolButton>

using namespace account_test;

// Rules match list requests by this path, and the request counts taken in the tests go by it too,
// so a changed path has to be changed here once.
static const char *ListPath = "/api/v3/activities/mine_with_stream";

static QString Site()
{
	return QString::fromStdString(Platform()->siteUrl());
}

/* A rule for the list request, answering `reply` (a JSON object text). */
static QString ListRule(const QString &reply, int delayMs = 0, const QString &queryContains = QString())
{
	// The match is built up member by member, so without `queryContains` the rule answers a list
	// request whatever its query. With "keyword=first" it answers just the requests whose query
	// holds that text, which lets two rules for the one path stand side by side.
	QString match = QString(R"("path":"%1")").arg(ListPath);
	if (!queryContains.isEmpty())
		match += QString(R"(,"query_contains":"%1")").arg(queryContains);
	// `reply` is pasted in as bare members after the delay, for example "json":{...}, so it must
	// come without outer braces. Chained arg() calls scan the text again, so `match` must not hold
	// a percent sign followed by a digit: a percent-encoded query text would be taken for a place
	// marker.
	return QString(R"({"match":{%1},"reply":{"delay_ms":%2,%3}})").arg(match).arg(delayMs).arg(reply);
}

/* The colour of the platform double's picture at `path`. */
static QRgb NamedColour(const QByteArray &path)
{
	// The first three bytes of the path's MD5 serve as red, green and blue, so a test can work out
	// the expected colour from the path alone. qRgb() sets the alpha to 255.
	QByteArray hash = QCryptographicHash::hash(path, QCryptographicHash::Md5);
	return qRgb(uchar(hash[0]), uchar(hash[1]), uchar(hash[2]));
}

/* A reply part serving `bytes` exactly as written. Raw strings holding
 * escapes or "//" confuse moc, so exact bodies travel as base64. */
static QString BodyOf(const QByteArray &bytes)
{
	return QString(R"("base64":"%1")").arg(QString::fromLatin1(bytes.toBase64()));
}

// One flat colour fills the whole picture, so the pixel a test looks at keeps that colour however
// the client scales or crops it.
static QByteArray PngOf(QRgb colour)
{
	QImage image(64, 64, QImage::Format_RGB32);
	image.fill(colour);
	QByteArray bytes;
	QBuffer buffer(&bytes);
	buffer.open(QIODevice::WriteOnly);
	image.save(&buffer, "PNG");
	return bytes;
}

// Qt Test calls init() before and cleanup() after each test function, and again for each row of
// its _data table, so a test starts from fresh state and its own window. `w` is a QPointer: it
// turns null when the window is destroyed, which is what the tests that wait for `!w` look at. The
// helpers above the slots read the window's widgets by object name, so a renamed widget breaks
// them at run time and not when compiling.
class TestCourseList : public QObject {
	Q_OBJECT

	QPointer<ActivityListDialog> w;

	template<typename T> T *child(const char *name) { return w->findChild<T *>(name); }
	classListWidget *page() { return w->listPage(); }
	QWidget *overlay() { return page()->findChild<QWidget *>("loadingWidget"); }
	QString pageLabel() { return page()->findChild<QLabel *>("page_label")->text(); }

	// Cards come in the order of the rows. A row whose widget is missing or of another type gives
	// a null entry, so the size of the result is still the number of rows.
	QList<ClassListWidgetItem *> cards()
	{
		QList<ClassListWidgetItem *> out;
		QListWidget *list = page()->findChild<QListWidget *>("listView");
		for (int i = 0; i < list->count(); ++i)
			out << qobject_cast<ClassListWidgetItem *>(list->itemWidget(list->item(i)));
		return out;
	}

	// Gives the first card with this id, or null when the page shown has none. Look the card up
	// again after a reload instead of keeping the pointer, since the new rows take the place of
	// the old ones.
	ClassListWidgetItem *card(int64_t id)
	{
		for (ClassListWidgetItem *c : cards())
			if (c && c->data().id == id)
				return c;
		return nullptr;
	}

	QStringList titles()
	{
		QStringList out;
		for (ClassListWidgetItem *c : cards())
			out << c->data().title;
		return out;
	}

	// The id and token set here are the ones the tests expect back as "u=1001" and in the
	// Authorization header. A null `avatar` means the platform double's own picture, while an
	// empty but non-null string is kept as it is.
	void signedIn(const QString &avatar = QString())
	{
		UserInfo_t u = CurrentApp()->getUserInfo();
		u->token = "T0K3N-1001";
		u->user_id = 1001;
		u->nickname = QString::fromUtf8("王老师");
		u->avatar = avatar.isNull() ? Site() + "/img/avatar.png" : avatar;
		u->uid = "M1001";
	}

	/* Opens the window as a sign-in does and waits for its first list. */
	void open(const QString &avatar = QString())
	{
		// The user must be in place before the window is shown, because the first list request
		// already carries the user id and token. A check that fails in this helper leaves the
		// helper alone; the calling test then goes on with its next line.
		signedIn(avatar);
		CurrentApp()->showActivityList();
		w = qobject_cast<ActivityListDialog *>(CurrentApp()->GetActivityWindow());
		QVERIFY(w);
		QVERIFY(QTest::qWaitForWindowExposed(w));
		waitIdle();
	}

	// Both conditions are needed: the overlay outlasts the arrival of the rows. This waits only if
	// loading has already begun, so it belongs after an action that starts the load at once, such
	// as a click sent by QTest; before the load begins it would pass straight away.
	void waitIdle() { QTRY_VERIFY_WITH_TIMEOUT(!w->loadingState() && !overlay()->isVisible(), 6000); }

	// `count` is the total since the test began and not the number still to come: open() accounts
	// for the first, so the request after it is number 2.
	void waitListRequests(int count) { QVERIFY(WaitForRequests(ListPath, count)); }

	// With no request yet the index is -1, for which value() gives an empty string instead of
	// reading outside the list.
	QString lastQuery() { return Queries(ListPath).value(Queries(ListPath).size() - 1); }

	void typeSearch(const QString &text)
	{
		QLineEdit *box = child<QLineEdit>("lineEdit");
		box->setFocus();
		box->setText(text);
		QTest::keyClick(box, Qt::Key_Return);
	}

	// The status buttons sit in a pop-up, so it has to be opened and seen before one is pressed.
	// The pop-up is not closed here; the callers hide it themselves once they have looked at it.
	void clickStatus(const char *button)
	{
		ClassStatusSeleteWidget *popup = page()->statusPopupWidget();
		QTest::mouseClick(page()->findChild<QPushButton *>("classStatusSelete"), Qt::LeftButton);
		QTRY_VERIFY(popup->isVisible());
		popup->findChild<QPushButton *>(button)->click();
	}

private slots:
	void init()
	{
		/* The pointer rests off the window, so no card is hovered by chance. */
		QCursor::setPos(5, 715);
		// Must come before the rule added below, which would otherwise be at risk of being wiped
		// with what the previous test left behind.
		ResetAll();
		// Settings outlive a test: the automatic sign-in that one test switches on would otherwise
		// still be on for the next.
		QSettings("Brevan", "mivora").clear();
		/* A login dialog of a log-out must not meet an update offer. */
		QVERIFY(AddRule(R"({"match":{"path":"/api/v1/system/checkUpdateForMac"},"reply":{"json":{"version_code":9}}})"));
	}

	/* What the main window was asked, activation requests aside. */
	QStringList mainCalls()
	{
		// This stands among the private slots but is not run as a test, since Qt Test takes only
		// slots that return void. Activation requests are dropped because their number depends on
		// when windows gain the focus, which would make exact comparisons of the calls unsteady.
		QStringList calls = RecordingMain::Calls();
		calls.removeAll("onHideToolWidget");
		return calls;
	}

	void cleanup()
	{
		// A test may have closed the window already; the QPointer is then null and deleting null
		// does nothing. The same holds for the main window in tests that opened none. Login
		// dialogs have no pointer here, so they are found among the top-level windows.
		delete w.data();
		delete CurrentApp()->GetMainWindow();
		for (QWidget *top : QApplication::topLevelWidgets())
			if (qobject_cast<KelLoginDailog *>(top))
				delete top;
		QTRY_VERIFY(NoBoxesOpen());
	}

	/* ---------------------------------------------------------- window */

	void windowFitsTheScreen()
	{
		// The window is as high as the screen and centred across it: (1280 - 1100) / 2 = 90 from
		// the left, and 0 from the top. A change of the screen size given in main() changes these
		// numbers.
		open();
		QCOMPARE(QGuiApplication::primaryScreen()->availableGeometry().size(), QSize(1280, 720));
		QCOMPARE(w->size(), QSize(1100, 720));
		QCOMPARE(w->pos(), QPoint(90, 0));
	}

	void avatarIsCircularOrTheMaskAlone_data()
	{
		QTest::addColumn<QString>("avatar");
		QTest::addColumn<bool>("loaded");
		QTest::newRow("loaded") << "" << true;
		QTest::newRow("missing") << "/img-missing/a.png" << false;
		QTest::newRow("not http") << "file:///etc/hostname" << false;
	}

	void avatarIsCircularOrTheMaskAlone()
	{
		QFETCH(QString, avatar);
		QFETCH(bool, loaded);
		// An empty column stands for the default picture and is passed on as a null string, a
		// leading slash is completed with the double's address, and other text is used unchanged.
		open(avatar.isEmpty() ? QString() : avatar.startsWith("/") ? Site() + avatar : avatar);
		QLabel *label = child<QLabel>("avatar");
		QTRY_VERIFY(!label->pixmap(Qt::ReturnByValue).isNull());
		QImage image = label->pixmap(Qt::ReturnByValue).toImage();
		QCOMPARE(image.size(), QSize(35, 35));
		// In a 35 x 35 picture the pixel 17,17 is the exact middle, with 17 pixels on either side.
		// The two cases are opposites: a loaded picture is opaque in the middle and clear in the
		// corner, while the mask alone is clear in the middle and opaque in the corner.
		const QRgb centre = image.pixel(17, 17), corner = image.pixel(0, 0);
		if (loaded) {
			// The alpha bits are set on both sides so that this line compares the colour alone.
			QCOMPARE(centre | 0xff000000, NamedColour("/img/avatar.png") | 0xff000000);
			QCOMPARE(qAlpha(corner), 0);
		} else {
			QCOMPARE(qAlpha(centre), 0);
			QCOMPARE(qAlpha(corner), 255);
		}
		QCOMPARE(w->personalPopup()->avatar->pixmap(Qt::ReturnByValue).toImage(), image);
	}

	void dragsOnlyByTheEdges()
	{
		open();
		w->resize(1100, 745);
		QTRY_COMPARE(w->height(), 745);
		const QPoint start = w->pos();
		// The events go straight to the window without moving the X pointer, in the order a hand
		// gives them: hover, press, move with the button held, release. The global position is
		// worked out as each is sent, so once the window has moved down 10, the release lands 20
		// below the press; the expected 10 shows that the release adds no movement.
		auto drag = [this](QPoint at, QPoint by) {
			auto send = [this](QEvent::Type type, QPoint p, Qt::MouseButton b, Qt::MouseButtons held) {
				QMouseEvent e(type, p, w->mapToGlobal(p), b, held, Qt::NoModifier);
				QApplication::sendEvent(w, &e);
			};
			send(QEvent::MouseMove, at, Qt::NoButton, Qt::NoButton);
			send(QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
			send(QEvent::MouseMove, at + by, Qt::NoButton, Qt::LeftButton);
			send(QEvent::MouseButtonRelease, at + by, Qt::LeftButton, Qt::NoButton);
		};
		// The window is 745 high here. A press at 300 is far from the edges and must leave it in
		// place; the later press at 700, 45 above the bottom, must move it.
		drag(QPoint(100, 300), QPoint(0, 10));
		QCOMPARE(w->pos(), start);
		drag(QPoint(100, 700), QPoint(0, 10));
		QCOMPARE(w->pos(), start + QPoint(0, 10));
	}

	void resizeCornerIsSmallerOverACard()
	{
		open();
		QVERIFY(!cards().isEmpty());
		ClassListWidgetItem *c = cards().first();
		auto hoverWindow = [this](QPoint p) {
			QMouseEvent e(QEvent::MouseMove, p, w->mapToGlobal(p), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
			QApplication::sendEvent(w, &e);
			return w->cursor().shape();
		};
		// The card gets the event directly, at the window's point turned into its own coordinates,
		// so it need not really reach into the window's corner. The cursor is read from the
		// window, because that is where the shape has to change.
		auto hoverCard = [this, c](QPoint p) {
			QPoint local = c->mapFrom(w, p);
			QMouseEvent e(QEvent::MouseMove, local, w->mapToGlobal(p), Qt::NoButton, Qt::NoButton,
				      Qt::NoModifier);
			QApplication::sendEvent(c, &e);
			return w->cursor().shape();
		};
		const int W = w->width(), H = w->height();
		// The corner over the window is a square of 5 pixels, and both coordinates must lie in it:
		// 6 from the right fails even at 1 from the bottom, and the other way round. Over a card
		// the band is lower: 3 from the bottom still counts and 4 does not.
		QCOMPARE(hoverWindow(QPoint(W - 5, H - 5)), Qt::SizeFDiagCursor);
		QCOMPARE(hoverWindow(QPoint(W - 6, H - 1)), Qt::ArrowCursor);
		QCOMPARE(hoverWindow(QPoint(W - 1, H - 6)), Qt::ArrowCursor);
		QCOMPARE(hoverCard(QPoint(W - 5, H - 3)), Qt::SizeFDiagCursor);
		QCOMPARE(hoverCard(QPoint(W - 5, H - 4)), Qt::ArrowCursor);
	}

	void windowSystemCloseEndsTheRun()
	{
		open();
		QCOMPARE(ExitCodeOf([this]() { w->close(); }), 0);
		QTRY_VERIFY(!w);
	}

	void closeAndLogOutWaitForTheMainWindow()
	{
		open();
		// Without a main window there is nobody to refuse, and the close would go through. It is
		// therefore created before the refusal is set.
		CurrentApp()->MainInit();
		ZIZMainWindow *main = CurrentApp()->GetMainWindow();
		QVERIFY(main && main->isVisible());
		RecordingMain::RefuseClose() = true;

		QTest::mouseClick(child<QPushButton>("close_pushbtn"), Qt::LeftButton);
		QVERIFY(w && w->isVisible());
		QVERIFY(RecordingMain::Calls().contains("externalcClose quit"));

		w->personalPopup()->findChild<QPushButton *>("quit")->click();
		QVERIFY(w && w->isVisible());
		// The list is searched for a whole entry, so the "externalcClose quit" recorded by the
		// close button above does not satisfy this check. Logging out must have made its own call,
		// the one without "quit".
		QVERIFY(RecordingMain::Calls().contains("externalcClose"));
		for (QWidget *top : QApplication::topLevelWidgets())
			QVERIFY(!qobject_cast<KelLoginDailog *>(top));

		/* Once the main window lets go, the close ends the run. */
		RecordingMain::RefuseClose() = false;
		QCOMPARE(ExitCodeOf([this]() { w->close(); }), 0);
		QTRY_VERIFY(!w && !CurrentApp()->GetMainWindow());
	}

	void logOutOpensAQuietLoginDialog()
	{
		// Automatic sign-in is switched on beforehand so that the log-out has something to undo;
		// otherwise the check for false further down would pass on settings that were merely
		// empty.
		QSettings("Brevan", "mivora").setValue("LoginDialog/tagAuto", true);
		open();
		CurrentApp()->MainInit();
		PersonalInformation *card = w->personalPopup();
		QCOMPARE(card->size(), QSize(245, 145));
		QCOMPARE(card->id->text(), QString("ID: M1001"));
		QCOMPARE(card->name->text(), QString::fromUtf8("王老师"));
		QVERIFY(!card->findChild<QPushButton *>("switch_2")->isVisible());

		card->findChild<QPushButton *>("quit")->click();
		QTRY_VERIFY(!w);
		QVERIFY(RecordingMain::Calls().contains("externalcClose"));
		QVERIFY(!RecordingMain::Calls().contains("externalcClose quit"));
		QCOMPARE(QSettings("Brevan", "mivora").value("LoginDialog/tagAuto").toBool(), false);
		// The dialog is looked for among the top-level windows, and only a visible one counts,
		// since the user must actually see it after logging out.
		KelLoginDailog *login = nullptr;
		for (QWidget *top : QApplication::topLevelWidgets())
			if (qobject_cast<KelLoginDailog *>(top) && top->isVisible())
				login = qobject_cast<KelLoginDailog *>(top);
		QVERIFY(login);
		QTRY_VERIFY_WITH_TIMEOUT(login->findChild<QPushButton *>("loginButton")->isEnabled(), 5000);
		QVERIFY(!login->isSigningIn());
		QVERIFY(!login->findChild<QCheckBox *>("autoLogin")->isChecked());
	}

	void longNameIsElidedInThePersonalCard()
	{
		const QString name = QString::fromUtf8("一位名字非常非常非常非常长的讲师老师");
		// open() is not used, because it would call signedIn() again and put the short name back.
		// The long name and the empty uid have to be set between signing in and the building of
		// the window.
		signedIn();
		CurrentApp()->getUserInfo()->nickname = name;
		CurrentApp()->getUserInfo()->uid.clear();
		CurrentApp()->showActivityList();
		w = qobject_cast<ActivityListDialog *>(CurrentApp()->GetActivityWindow());
		waitIdle();
		QLabel *label = w->personalPopup()->name;
		// U+2026 is the single ellipsis character. Checking for it and for a shorter text proves
		// the elision without tying the test to the exact width of a font.
		QVERIFY(label->text().endsWith(QChar(0x2026)));
		QVERIFY(label->text().length() < name.length());
		QCOMPARE(w->personalPopup()->id->text(), QString("ID: "));
	}

	void activationHidesTheMainWindowsTools()
	{
		open();
		CurrentApp()->MainInit();
		ZIZMainWindow *main = CurrentApp()->GetMainWindow();
		main->activateWindow();
		QTRY_VERIFY(main->isActiveWindow());
		// Cleared once the main window is active and before the list window is, so that the call
		// found below can come only from this change of activation and not from an earlier one.
		RecordingMain::Calls().clear();
		w->activateWindow();
		QTRY_VERIFY(w->isActiveWindow());
		QTRY_VERIFY(RecordingMain::Calls().contains("onHideToolWidget"));
	}

	void pagesSwitchAndCustomerServiceIsFixed()
	{
		open();
		QStackedWidget *stack = child<QStackedWidget>("stackedWidget");
		QLineEdit *search = child<QLineEdit>("lineEdit");
		child<QToolButton>("CustomerService")->click();
		QCOMPARE(stack->currentWidget()->objectName(), QString("CustomerServiceWidget"));
		QVERIFY(!search->isVisible());
		QVERIFY(!child<QToolButton>("listwidget")->isChecked());
		QWidget *service = stack->currentWidget();
		QCOMPARE(service->findChild<QLabel *>("label")->text(), QString("-------联系我们-------"));
		QCOMPARE(service->findChild<QLabel *>("label_8")->text(),
			 QString("如遇问题，请添加客服微信\n客服在线时间: 09:30-18:30"));
		QCOMPARE(service->findChild<QLabel *>("label_12")->text(), QString("米沃拉公众号"));
		QCOMPARE(service->findChild<QLabel *>("label_6")->size(), QSize(95, 95));
		child<QToolButton>("upgrade")->click();
		QCOMPARE(stack->currentWidget()->objectName(), QString("upgradeWidget"));
		child<QToolButton>("listwidget")->click();
		QCOMPARE(stack->currentWidget(), static_cast<QWidget *>(page()));
		QVERIFY(search->isVisible());
	}

	void lecturerPagesOpenInTheBrowser()
	{
		open();
		child<QPushButton>("teacher")->click();
		QTest::mouseClick(page()->findChild<QPushButton *>("createButton"), Qt::LeftButton);
		QTRY_COMPARE(Boxes().texts(), QStringList{"请在网页中完成创建过程.创建成功后,请刷新列表. "});
		QVERIFY(WaitForRequests(ListPath, 2));
		/* The rows shown stay, disabled, until the reload's come. */
		waitIdle();
		ClassListWidgetItem *c = nullptr;
		// The create button has reloaded the list, so the card is fetched after the load has
		// ended; one fetched earlier could belong to the rows that were replaced.
		QTRY_VERIFY((c = card(5001)));
		c->findChild<QPushButton *>("edit")->click();
		c->findChild<QPushButton *>("WatchClass")->click();
		c->findChild<QPushButton *>("UplaodVideo")->click();
		const QString teacher = QString::fromStdString(Platform()->teacherWebUrl());
		QStringList opened;
		for (const QUrl &u : Browser().urls)
			opened << u.toString(QUrl::FullyEncoded);
		// The addresses are compared in the order of the clicks. The first two belong to the
		// lecturer and carry the user id; the three from the card carry the course id instead,
		// which the upload page takes as uploadId and the other two as activityId.
		QCOMPARE(opened, (QStringList{
					 teacher + "/#/teacherIndex?access_token=T0K3N-1001&from=pc&u=1001&openmode=pc",
					 teacher + "/#/createActivity?access_token=T0K3N-1001&from=pc&u=1001&openmode=pc",
					 teacher + "/#/updateActivity?activityId=5001&access_token=T0K3N-1001&openmode=pc",
					 teacher + "/#/activityVideo?activityId=5001&access_token=T0K3N-1001&openmode=pc",
					 teacher + "/#/activities?uploadId=5001&access_token=T0K3N-1001&openmode=pc",
				 }));
	}

	void circleLabelShowsItsPictureInsideTheCircle()
	{
		QPixmap red(100, 100);
		red.fill(Qt::red);
		const QRgb redPixel = qRgb(255, 0, 0);
		CircleLabel square;
		square.resize(40, 40);
		square.setPixmap(red);
		QImage image = square.grab().toImage();
		QCOMPARE(image.pixel(20, 20), redPixel);
		// The circle has its middle at 20,20 and a radius of 20. The point 1,1 is about 27 away
		// from it (19 across and 19 down), so it must show the background.
		QVERIFY(image.pixel(1, 1) != redPixel);

		/* On a wide label the circle of the smaller side sits at the left. */
		CircleLabel wide;
		wide.resize(60, 40);
		wide.setPixmap(red);
		image = wide.grab().toImage();
		// On the 60 x 40 label the circle is 40 across and fills x from 0 to 39. That puts 20,20
		// in its middle and 50,20 outside it.
		QCOMPARE(image.pixel(20, 20), redPixel);
		QVERIFY(image.pixel(50, 20) != redPixel);

		/* Without a picture it is a plain label again. */
		wide.setPixmap(QPixmap());
		wide.setText("abc");
		image = wide.grab().toImage();
		QVERIFY(image.pixel(20, 20) != redPixel);
	}

	/* ----------------------------------------------------------- queries */

	void firstLoadQueryAndToken()
	{
		open();
		QJsonObject r = Requests(ListPath).first().toObject();
		QCOMPARE(r.value("query").toString(), QString("from=mac1_1_9&u=1001&page=1"));
		QCOMPARE(Header(r, "Authorization"), QString("T0K3N-1001"));
		QCOMPARE(Header(r, "Accept"), QString("application/json"));
	}

	void searchIsOneValueAndNoStatus()
	{
		open();
		// The text holds the characters that would split a query if it were joined in unencoded:
		// "&" would end the value, "#" would cut off the rest, and "status=1" would look like a
		// filter. Encoded, the last becomes "status%3D1", so the later search for "status=" must
		// find nothing.
		typeSearch("a&b #=c status=1");
		waitListRequests(2);
		QCOMPARE(lastQuery(), QString("from=mac1_1_9&u=1001&keyword=a%26b%20%23%3Dc%20status%3D1&page=1"));
		QJsonObject r = Requests(ListPath).last().toObject();
		QCOMPARE(r.value("target").toString().count("status="), 0);
		waitIdle();
		QVERIFY(child<QPushButton>("clearButton")->isVisible());
	}

	void statusThenPageKeepTheFilter()
	{
		// The reply says three pages although it has one course, because "next" does nothing on
		// the last page.
		QVERIFY(AddRule(ListRule(R"("json":{"total_page":3,"activities":[{"id":1,"title":"x","status":"进行中"}]})")));
		open();
		clickStatus("pushButton_PROCESSING");
		page()->statusPopupWidget()->hide();
		waitListRequests(2);
		QCOMPARE(lastQuery(), QString("from=mac1_1_9&u=1001&status=%E8%BF%9B%E8%A1%8C%E4%B8%AD&page=1"));
		waitIdle();
		QTest::mouseClick(page()->findChild<QPushButton *>("next_pushButton"), Qt::LeftButton);
		waitListRequests(3);
		QCOMPARE(lastQuery(), QString("from=mac1_1_9&u=1001&status=%E8%BF%9B%E8%A1%8C%E4%B8%AD&page=2"));
		waitIdle();
		QCOMPARE(pageLabel(), QString("2/3"));

		/* The same status again sends nothing; the check mark stays alone. */
		clickStatus("pushButton_PROCESSING");
		QCOMPARE(page()->getFindClassStatus(), ClassStatusOngoing);
		QVERIFY(!w->loadingState());
		ClassStatusSeleteWidget *popup = page()->statusPopupWidget();
		// Each comparison adds 1 when that label carries the check mark. A sum of 1 together with
		// the check on the ongoing label shows that the mark has moved and not been added to the
		// one before.
		int marks = 0;
		for (const char *name : {"label_ALL", "label_PRESET", "label_END", "label_PROCESSING"})
			marks += popup->findChild<QLabel *>(name)->styleSheet().contains("auto_select.png");
		QCOMPARE(marks, 1);
		QVERIFY(popup->findChild<QLabel *>("label_PROCESSING")->styleSheet().contains("auto_select.png"));
		popup->hide();
		QCOMPARE(Requests(ListPath).size(), 3);
	}

	void datesGoBeforeThePage()
	{
		open();
		// The expected numbers are worked out from the same local times, so the test holds in
		// whatever time zone it runs. The end is one day after the start: 24 x 3600 x 1000 =
		// 86400000 milliseconds.
		const QDateTime start(QDate(2025, 1, 1), QTime(0, 0));
		const QDateTime end(QDate(2025, 1, 2), QTime(0, 0));
		page()->on_dayChangedSelete(start, end);
		waitListRequests(2);
		QCOMPARE(lastQuery(), QString("from=mac1_1_9&u=1001&start_time=%1&end_time=%2&page=1")
					      .arg(start.toMSecsSinceEpoch())
					      .arg(end.toMSecsSinceEpoch()));
		QCOMPARE(end.toMSecsSinceEpoch() - start.toMSecsSinceEpoch(), 86400000LL);
		waitIdle();
		/* "全部" sends the epoch twice: no dates any more. */
		page()->on_dayChangedSelete(QDateTime::fromMSecsSinceEpoch(0), QDateTime::fromMSecsSinceEpoch(0));
		waitListRequests(3);
		QCOMPARE(lastQuery(), QString("from=mac1_1_9&u=1001&page=1"));
	}

	void freshLoadsResetTheFilters_data()
	{
		QTest::addColumn<QString>("how");
		QTest::newRow("search") << "search";
		QTest::newRow("refresh") << "refresh";
		QTest::newRow("clear button") << "clear";
	}

	void freshLoadsResetTheFilters()
	{
		QFETCH(QString, how);
		QVERIFY(AddRule(ListRule(R"("json":{"total_page":3,"activities":[{"id":1,"title":"x"}]})")));
		open();
		// The clear button is there to empty a search, so this row makes one first. It then still
		// has to drop the status, the dates and the page that follow.
		if (how == "clear") {
			typeSearch("a");
			waitListRequests(2);
			waitIdle();
		}
		clickStatus("pushButton_END");
		page()->statusPopupWidget()->hide();
		waitIdle();
		page()->on_dayChangedSelete(QDateTime(QDate(2025, 1, 1), QTime(0, 0)), QDateTime(QDate(2025, 2, 1), QTime(0, 0)));
		waitIdle();
		QTest::mouseClick(page()->findChild<QPushButton *>("next_pushButton"), Qt::LeftButton);
		waitIdle();
		// The count differs by row, so it is taken here and not written as a number. Opening,
		// status, dates and "next" make 4; the clear row has its search as well and makes 5.
		const int before = Requests(ListPath).size();
		QVERIFY(lastQuery().contains("status=") && lastQuery().contains("start_time=") &&
			lastQuery().endsWith("page=2"));

		if (how == "search")
			typeSearch("b");
		else if (how == "refresh")
			QTest::mouseClick(page()->findChild<QPushButton *>("refreshButton"), Qt::LeftButton);
		else
			QTest::mouseClick(child<QPushButton>("clearButton"), Qt::LeftButton);
		waitListRequests(before + 1);
		// A new search keeps nothing but its own keyword, and the other two ways keep nothing at
		// all. The page is 1 again in each case, since page 2 of the old filter means nothing for
		// the new list.
		QCOMPARE(lastQuery(), how == "search" ? QString("from=mac1_1_9&u=1001&keyword=b&page=1")
						      : QString("from=mac1_1_9&u=1001&page=1"));
		QCOMPARE(page()->getFindClassStatus(), ClassStatusAll);
		QCOMPARE(page()->getEndTime(), 0ULL);
		QCOMPARE(page()->getCurrentPage(), 1);
		if (how != "search")
			QVERIFY(child<QLineEdit>("lineEdit")->text().isEmpty());
	}

	void actionsThatSendNothing()
	{
		open();
		QCOMPARE(pageLabel(), QString("1/3"));
		// Three actions that ask for what is already shown: an empty search with no search active,
		// "previous" on page 1, and the status already chosen. Loading starts at once when it
		// starts, so the flag can be checked without waiting.
		typeSearch("");
		QTest::mouseClick(page()->findChild<QPushButton *>("Previous_pushButton"), Qt::LeftButton);
		clickStatus("pushButton_ALL");
		page()->statusPopupWidget()->hide();
		QVERIFY(!w->loadingState());
		QCOMPARE(cards().size(), 10);

		/* On the last page "next" does nothing either. */
		QTest::mouseClick(page()->findChild<QPushButton *>("next_pushButton"), Qt::LeftButton);
		waitIdle();
		QTest::mouseClick(page()->findChild<QPushButton *>("next_pushButton"), Qt::LeftButton);
		waitIdle();
		QCOMPARE(pageLabel(), QString("3/3"));
		const int sent = Requests(ListPath).size();
		QTest::mouseClick(page()->findChild<QPushButton *>("next_pushButton"), Qt::LeftButton);
		QVERIFY(!w->loadingState());
		QCOMPARE(cards().size(), 3);
		QCOMPARE(pageLabel(), QString("3/3"));
		// One request from opening and two from "next" make 3, and the third "next" must not add
		// another. The catalogue gives pages of 10, 10 and 3 courses, hence the 3 cards checked on
		// the last page.
		QCOMPARE(sent, 3);
		QCOMPARE(Requests(ListPath).size(), 3);
	}

	/* ----------------------------------------------------------- replies */

	void catalogueFillsPages()
	{
		open();
		QCOMPARE(cards().size(), 10);
		QCOMPARE(pageLabel(), QString("1/3"));
		QCOMPARE(cards().first()->data().lecturer, QString::fromUtf8("王老师"));
		const QStringList first = titles();
		QTest::mouseClick(page()->findChild<QPushButton *>("next_pushButton"), Qt::LeftButton);
		/* Page 1 stays until page 2 has come to take its place. */
		QCOMPARE(titles(), first);
		waitIdle();
		QCOMPARE(pageLabel(), QString("2/3"));
		QCOMPARE(cards().size(), 10);
		QVERIFY(titles() != first);
		/* A title holding "fail" is a course like any other. */
		QVERIFY(titles().contains("failover 容灾演练"));
	}

	/* A full page scrolls with the list's own slim bar: 10 px wide, a light
	 * grey handle and no arrow buttons. */
	void listScrollBarIsSlim()
	{
		open();
		QListWidget *list = page()->findChild<QListWidget *>("listView");
		QScrollBar *bar = list->verticalScrollBar();
		QTRY_VERIFY(bar->isVisible());
		QCOMPARE(bar->width(), 10);
		const QImage image = w->grab().toImage();
		// The grab is a picture of the whole window, so a point of the bar is first mapped to
		// window coordinates. Reading the window and not the bar alone shows the colours as they
		// appear with what lies behind them.
		auto at = [&](int x, int y) { return image.pixel(bar->mapTo(w, QPoint(x, y))); };
		/* The handle starts at the top: nothing is scrolled yet. */
		const QRgb handle = at(bar->width() / 2, 8);
		// Each channel may differ by at most 7 from 0xD8 (216), so 209 to 223 pass. The margin
		// allows for slight blending at the drawn edges.
		QVERIFY2(qAbs(qRed(handle) - 0xD8) < 8 && qAbs(qGreen(handle) - 0xD8) < 8 && qAbs(qBlue(handle) - 0xD8) < 8,
			 qPrintable(QColor(handle).name()));
		/* No dark arrow at either end. */
		for (int y : {2, bar->height() - 3})
			for (int x = 0; x < bar->width(); ++x)
				QVERIFY2(qGray(at(x, y)) > 0x90, qPrintable(QString("%1,%2").arg(x).arg(y)));
	}

	void emptyReplies_data()
	{
		// A reply that says "fail" and one with no courses both count as an empty list and not as
		// a failed load, so no message appears. The second claims 4 pages, yet the label must read
		// 1/1; its blank before the brackets shows that the list is not recognised by one exact
		// spelling.
		QTest::addColumn<QString>("reply");
		QTest::newRow("fail") << R"("json":{"result":"fail"})";
		QTest::newRow("empty array with a blank") << BodyOf("{\"total_page\":4,\"activities\": []}");
	}

	void emptyReplies()
	{
		QFETCH(QString, reply);
		QVERIFY(AddRule(ListRule(reply)));
		open();
		QVERIFY(cards().isEmpty());
		QCOMPARE(pageLabel(), QString("1/1"));
		QTRY_VERIFY(page()->findChild<QLabel *>("emptyText")->isVisible());
		QCOMPARE(page()->findChild<QLabel *>("emptyText")->text(), QString("没有获取到课程哦~"));
		QVERIFY(page()->findChild<QLabel *>("defaultImage")->isVisible());
		QVERIFY(Boxes().seen.isEmpty());
	}

	void unreadableReplyFailsAndKeepsThePage()
	{
		/* Which bodies are unreadable: the rules' table. */
		const QString body = "<html>maintenance</html>";
		/* First load: the message, and the page's own first numbers. */
		QVERIFY(AddRule(QString(R"({"match":{"path":"%1"},"reply":{%2},"times":1})")
					.arg(ListPath, BodyOf(body.toUtf8()))));
		open();
		QCOMPARE(Boxes().texts(), QStringList{"加载课程列表失败,请重试"});
		QCOMPARE(pageLabel(), QString("1/1"));
		QVERIFY(LoggedLines(LOG_INFO).contains("ActivityListDialog::parserAndsave there is no activity"));
		QVERIFY(page()->findChild<QPushButton *>("refreshButton")->isEnabled());

		/* A later page: back to the page shown before, whose next page can
		 * still be asked for. */
		QTest::mouseClick(page()->findChild<QPushButton *>("refreshButton"), Qt::LeftButton);
		waitIdle();
		QCOMPARE(pageLabel(), QString("1/3"));
		QVERIFY(AddRule(QString(R"({"match":{"path":"%1","query_contains":"page=2"},"reply":{%2},"times":1})")
					.arg(ListPath, BodyOf(body.toUtf8()))));
		// The message of the first load has already been counted, so the record is emptied; the
		// check below must see exactly one more.
		Boxes().clear();
		const QStringList first = titles();
		QTest::mouseClick(page()->findChild<QPushButton *>("next_pushButton"), Qt::LeftButton);
		QTRY_VERIFY_WITH_TIMEOUT(!Boxes().seen.isEmpty(), 6000);
		waitIdle();
		QCOMPARE(Boxes().texts(), QStringList{"加载课程列表失败,请重试"});
		QCOMPARE(pageLabel(), QString("1/3"));
		QCOMPARE(titles(), first);
		// The page number must have gone back to 1 with the failure. Had it stayed at 2, this
		// click would ask for page 3 and page 2 would be skipped.
		QTest::mouseClick(page()->findChild<QPushButton *>("next_pushButton"), Qt::LeftButton);
		waitIdle();
		QCOMPARE(pageLabel(), QString("2/3"));
		QCOMPARE(cards().size(), 10);
		QVERIFY(lastQuery().endsWith("&page=2"));
	}

	void failedLoadsShowOneMessage_data()
	{
		QTest::addColumn<QString>("rule");
		QTest::newRow("500") << ListRule(R"("status":500,"json":{"result":"fail"})");
		QTest::newRow("500 not json") << ListRule(R"("status":500,"body":"oops")");
		// "refuse" is not a rule but a mark for the test, which then makes the platform double
		// turn connections away.
		QTest::newRow("refused") << "refuse";
		// The delayed reply is itself a good, empty list, which would bring no message. The
		// message can therefore come only from the client giving up before the 4 seconds are over.
		QTest::newRow("time-out") << ListRule(R"("json":{"total_page":1,"activities":[]})", 4000);
	}

	void failedLoadsShowOneMessage()
	{
		QFETCH(QString, rule);
		// The window is opened before the failure is set up, so there is a good page 1/3 on show
		// whose survival can be checked.
		open();
		if (rule == "refuse")
			QVERIFY(Platform()->refuseHttp());
		else
			QVERIFY(AddRule(rule));
		Boxes().clear();
		QTest::mouseClick(page()->findChild<QPushButton *>("refreshButton"), Qt::LeftButton);
		QTRY_VERIFY_WITH_TIMEOUT(!Boxes().seen.isEmpty(), 6000);
		waitIdle();
		QCOMPARE(Boxes().texts(), QStringList{"加载课程列表失败,请重试"});
		QVERIFY(page()->findChild<QPushButton *>("refreshButton")->isEnabled());
		QVERIFY(child<QPushButton>("close_pushbtn")->isEnabled());
		/* The page shown before stays, with its numbers. */
		QCOMPARE(pageLabel(), QString("1/3"));
		QCOMPARE(cards().size(), 10);
		QVERIFY(!page()->findChild<QLabel *>("emptyText")->isVisible());
		QVERIFY(LoggedLines(LOG_ERROR).filter("loadData::ClassList refresh Error").size() == 1);
	}

	/* Only the lecturer closes the failure message: nothing answers it
	 * here, and there is no window manager. */
	void failedRefreshKeepsItsRowsAndItsMessage_data()
	{
		QTest::addColumn<QString>("reply");
		QTest::newRow("200 with an error page") << BodyOf("<html>maintenance</html>");
		QTest::newRow("500") << QString(R"("status":500,"body":"oops")");
	}

	void failedRefreshKeepsItsRowsAndItsMessage()
	{
		QFETCH(QString, reply);
		open();
		const QStringList shown = titles();
		QCOMPARE(shown.size(), 10);
		QVERIFY(AddRule(QString(R"({"match":{"path":"%1"},"reply":{%2},"times":1})").arg(ListPath, reply)));
		// Message boxes are answered for the test in the other cases; here the box must stay until
		// the test itself clicks it, or nothing could be said about how long it stays.
		Boxes().answer = false;

		/* The box runs its own loop: it is looked at, and answered with a
		 * real click, from timers inside that loop. */
		struct Look {
			QPointer<TextMessageBox> box;
			bool upAfterTwoSeconds = false;
			QStringList rows;
			QString label;
			bool answered = false;
		} look;
		// The test's own code stands still or waits while the box runs its loop, so this timer
		// does the looking. It ticks every 10 ms and stops at the first box it finds, which keeps
		// the two-second look from being started twice.
		QTimer watch;
		connect(&watch, &QTimer::timeout, this, [&]() {
			if (look.box)
				return;
			for (QWidget *top : QApplication::topLevelWidgets())
				if (qobject_cast<TextMessageBox *>(top) && top->isVisible())
					look.box = qobject_cast<TextMessageBox *>(top);
			if (!look.box)
				return;
			watch.stop();
			/* Two seconds with no input. */
			QTimer::singleShot(2000, this, [&]() {
				// Qt's own flag says only that the box was shown. The X server is asked as well,
				// so a box that Qt believes visible but that is not on the screen does not pass.
				look.upAfterTwoSeconds = look.box && look.box->isVisible() &&
							 ziz::fixtures::x11::viewable(uint32_t(look.box->winId()));
				// Rows and label are noted while the box is still open, before the click that
				// closes it; read afterwards they would say nothing about the time in between.
				look.rows = titles();
				look.label = pageLabel();
				look.answered = look.box && RealClick(look.box->okButton);
			});
		});
		watch.start(10);
		QPushButton *refresh = page()->findChild<QPushButton *>("refreshButton");
		QVERIFY(RealClick(refresh));
		QTRY_VERIFY_WITH_TIMEOUT(look.answered, 15000);
		QTRY_VERIFY(!look.box);
		QVERIFY(look.upAfterTwoSeconds);
		/* Meanwhile the rows and the page numbers were those shown before. */
		QCOMPARE(look.rows, shown);
		QCOMPARE(look.label, QString("1/3"));
		QCOMPARE(Boxes().texts(), QStringList{"加载课程列表失败,请重试"});

		waitIdle();
		QCOMPARE(titles(), shown);
		QCOMPARE(pageLabel(), QString("1/3"));
		QVERIFY(refresh->isEnabled());
		QVERIFY(!page()->findChild<QLabel *>("emptyText")->isVisible());

		/* The next good reply replaces them. */
		QVERIFY(AddRule(ListRule(R"("json":{"total_page":1,"activities":[{"id":7,"title":"fresh"}]})")));
		QVERIFY(RealClick(refresh));
		// The wait is for the new row and not for idleness. A real click reaches the window
		// through the X server, so loading may not have begun when RealClick() returns, and
		// waitIdle() could pass on the old page.
		QTRY_COMPARE(titles(), QStringList{"fresh"});
		waitIdle();
		QCOMPARE(pageLabel(), QString("1/1"));
	}

	void aNewerSearchWins()
	{
		open();
		QVERIFY(AddRule(ListRule(R"("json":{"total_page":1,"activities":[{"id":1,"title":"old"}]})", 800,
					 "keyword=first")));
		QVERIFY(AddRule(ListRule(R"("json":{"total_page":1,"activities":[{"id":2,"title":"new"}]})", 0,
					 "keyword=second")));
		typeSearch("first");
		// Gives the first request time to leave before the second search replaces it, so that
		// there really is an older load for the newer one to win against.
		QTest::qWait(50);
		typeSearch("second");
		waitIdle();
		QCOMPARE(titles(), QStringList{"new"});
		/* The first reply's time has come and gone: still only the second set. */
		QTest::qWait(1000);
		QCOMPARE(titles(), QStringList{"new"});
		// The search that was overtaken must end in silence: dropping it is not a failure the
		// lecturer has to be told about.
		QVERIFY(Boxes().seen.isEmpty());
	}

	void overlayStaysAboutASecond()
	{
		open();
		// The reply comes after about 100 ms, far sooner than the overlay goes, so the rows can be
		// seen in place while the overlay is still up.
		QVERIFY(AddRule(ListRule(R"("json":{"total_page":1,"activities":[{"id":1,"title":"x"}]})", 100)));
		QElapsedTimer clock;
		clock.start();
		QTest::mouseClick(page()->findChild<QPushButton *>("refreshButton"), Qt::LeftButton);
		QVERIFY(overlay()->isVisible());
		QVERIFY(!child<QPushButton>("close_pushbtn")->isEnabled());
		QVERIFY(!page()->findChild<QPushButton *>("refreshButton")->isEnabled());
		QVERIFY(!page()->findChild<QListWidget *>("listView")->isEnabled());
		// The filter and page buttons stay enabled during a load, unlike close, refresh and the
		// list itself, so a newer choice can replace the one under way.
		for (const char *name : {"classStatusSelete", "classTimeSelete", "next_pushButton", "Previous_pushButton"})
			QVERIFY2(page()->findChild<QPushButton *>(name)->isEnabled(), name);
		QTRY_COMPARE(titles(), QStringList{"x"});
		QVERIFY(overlay()->isVisible());
		QTRY_VERIFY_WITH_TIMEOUT(!overlay()->isVisible(), 3000);
		// The clock was started before the click, so the time measured is never shorter than the
		// overlay's own. The limit of 900 ms leaves a little room below a full second for timers
		// that fire early.
		QVERIFY2(clock.elapsed() >= 900, qPrintable(QString::number(clock.elapsed())));
		QVERIFY(child<QPushButton>("close_pushbtn")->isEnabled());
	}

	/* ------------------------------------------------------------ delete */

	void deleteOutcomes_data()
	{
		QTest::addColumn<QString>("reply");
		QTest::addColumn<QString>("message");
		QTest::addColumn<bool>("reload");
		QTest::newRow("ok") << BodyOf("{\"result\":\"ok\"}") << "删除课程成功." << true;
		// The blanks and the extra member show that the answer has to be read as JSON; a search
		// for one exact text would miss this success.
		QTest::newRow("ok with blanks") << BodyOf("{ \"result\" : \"ok\", \"id\": 5001 }") << "删除课程成功." << true;
		QTest::newRow("refused by the platform") << R"("json":{"result":"fail"})"
							 << "删除课程失败，学员已报名的付费课程无法删除." << false;
		QTest::newRow("no answer") << "refuse" << "删除课程失败，请再次尝试." << false;
		QTest::newRow("500 error page") << R"("status":500,"body":"<html>error</html>")" << "删除课程失败，请再次尝试."
						<< false;
		// An "ok" in the body does not count when the HTTP status is an error. This row and the
		// empty 200 below it show that a deletion is reported as done only when both the status
		// and the body say so.
		QTest::newRow("502 saying ok") << R"("status":502,"json":{"result":"ok"})" << "删除课程失败，请再次尝试."
					       << false;
		QTest::newRow("200 without a body") << BodyOf("") << "删除课程失败，请再次尝试." << false;
	}

	void deleteOutcomes()
	{
		QFETCH(QString, reply);
		QFETCH(QString, message);
		QFETCH(bool, reload);
		open();
		if (reply == "refuse")
			QVERIFY(Platform()->refuseHttp());
		else
			QVERIFY(AddRule(QString(R"({"match":{"path":"/api/v2/activities/5001/delete"},"reply":{%1}})").arg(reply)));
		const int lists = Requests(ListPath).size();
		card(5001)->findChild<QPushButton *>("deleteclass")->click();
		// Two boxes are expected: the question before deleting and the message with the outcome.
		QTRY_COMPARE_WITH_TIMEOUT(Boxes().seen.size(), 2, 5000);
		QCOMPARE(Boxes().texts(), (QStringList{"此操作将永久删除课程，是否继续?", message}));
		if (reply != "refuse") {
			QJsonObject del = Requests("/api/v2/activities/5001/delete").first().toObject();
			QCOMPARE(del.value("method").toString(), QString("POST"));
			QCOMPARE(del.value("query").toString(), QString("from=pc&u=1001"));
			QCOMPARE(Header(del, "Authorization"), QString("T0K3N-1001"));
		}
		if (reload) {
			waitListRequests(lists + 1);
			QCOMPARE(lastQuery(), QString("from=mac1_1_9&u=1001&page=1"));
		} else {
			// Connections are let in again before the refresh, which matters for the row that
			// refused them. The count must then be exactly one higher: with 1 list request before,
			// 2 after. A third would mean that the failed deletion had reloaded the list as well.
			Platform()->acceptHttp();
			QTest::mouseClick(page()->findChild<QPushButton *>("refreshButton"), Qt::LeftButton);
			waitListRequests(lists + 1);
			QCOMPARE(Requests(ListPath).size(), lists + 1);
			QCOMPARE(Boxes().seen.size(), 2);
		}
	}

	void cancelledDeleteSendsNothing()
	{
		open();
		Boxes().confirm = false;
		card(5001)->findChild<QPushButton *>("deleteclass")->click();
		QTRY_COMPARE(Boxes().seen.size(), 1);
		QTRY_VERIFY(NoBoxesOpen());
		QVERIFY(Requests("/api/v2/activities/5001/delete").isEmpty());
		Boxes().confirm = true;
		// A second course is deleted for real to give the absence a meaning: its request arrives,
		// so one for the cancelled course would have had time to arrive too.
		card(5002)->findChild<QPushButton *>("deleteclass")->click();
		QVERIFY(WaitForRequests("/api/v2/activities/5002/delete", 1));
		QVERIFY(Requests("/api/v2/activities/5001/delete").isEmpty());
	}

	/* ------------------------------------------------------------- cards */

	void cardFaces()
	{
		const QString longTitle = QString::fromUtf8("这是一个非常非常非常非常非常非常非常非常长的课程标题");
		QVERIFY(Platform()->setCatalogue(QString(R"([
			{"id":1,"title":"短标题","price":0,"status":"预设","video_status":1,"started_at":0,"reservation_count":4},
			{"id":2,"title":"%1","price":0.5,"status":"进行中","video_status":1},
			{"id":3,"title":"c","price":10,"status":"进行中","video_status":0},
			{"id":4,"title":"d","price":9.9,"status":"结束","video_status":2}])")
							 .arg(longTitle)
							 .toStdString()));
		open();
		QCOMPARE(cards().size(), 4);
		auto label = [this](int id, const char *name) { return card(id)->findChild<QLabel *>(name); };
		QCOMPARE(label(1, "price")->text(), QString("免费"));
		QCOMPARE(label(2, "price")->text(), QString("¥0.5"));
		QCOMPARE(label(3, "price")->text(), QString("¥10"));
		QCOMPARE(label(4, "price")->text(), QString("¥9.9"));
		QCOMPARE(label(1, "courseTitle")->text(), QString("短标题"));
		QVERIFY(label(2, "courseTitle")->text().endsWith(QChar(0x2026)));
		QVERIFY(label(2, "courseTitle")->text().length() < longTitle.length());
		QCOMPARE(label(1, "pcount")->text(), QString("累计报名4人"));
		// Zero seconds since the epoch is midnight UTC, and 08:00 is that same moment eight hours
		// ahead of UTC.
		QCOMPARE(label(1, "startTime")->text(), QString("1970-01-01 08:00"));

		// The picture depends on two values together. Courses 2 and 3 have the same status and
		// differ in video_status, 1 against 0, and so in their picture; the ended course hides the
		// label whatever its video_status.
		QVERIFY(label(1, "statusPic")->styleSheet().contains("TrailNotice.png"));
		QVERIFY(label(2, "statusPic")->styleSheet().contains("ClassInStatusPic.png"));
		QVERIFY(label(3, "statusPic")->styleSheet().contains("LiveInStatusPic.png"));
		QVERIFY(label(4, "statusPic")->isHidden());

		for (int id : {1, 2, 3, 4}) {
			ClassListWidgetItem *c = card(id);
			QPushButton *enter = c->findChild<QPushButton *>("EnterPushButton");
			QWidget *actions = c->findChild<QWidget *>("SeleteWidget");
			QVERIFY(!enter->isEnabled());
			QCOMPARE(c->getListItem()->sizeHint().height(), 95);
			QEvent enterEvent(QEvent::Enter);
			// The hover is sent as an event because init() has parked the pointer away from the
			// cards. The row grows by 40, from 95 to 135, to make room for the action buttons, and
			// must shrink back on leaving.
			QApplication::sendEvent(c, &enterEvent);
			QCOMPARE(c->getListItem()->sizeHint().height(), 135);
			QVERIFY(actions->isVisible());
			QEvent leaveEvent(QEvent::Leave);
			QApplication::sendEvent(c, &leaveEvent);
			QCOMPARE(c->getListItem()->sizeHint().height(), 95);
			QVERIFY(!actions->isVisible());
			/* Enabled from the first hover on, except for an ended course. */
			QCOMPARE(enter->isEnabled(), id != 4);
			QVERIFY(enter->styleSheet().contains(id == 4 ? "OverClassPic.png" : "EnterLivePic.png"));
		}
		// The ended course has a picture of its own for hovering, which can be seen only between
		// enter and leave; the loop above has already sent the leave.
		QEvent enterEvent(QEvent::Enter);
		QApplication::sendEvent(card(4), &enterEvent);
		QVERIFY(card(4)->findChild<QPushButton *>("EnterPushButton")->styleSheet().contains("OverClassSeletePic.png"));
	}

	void coversArriveInAnyOrder()
	{
		/* A picture the client could read, were it to open local files. The
		 * slashes are escaped: moc reads "//" in a raw string as a comment. */
		ziz::fixtures::TempDir dir{"cover"};
		const std::string local = dir.file("cover.png");
		ziz::fixtures::writeFile(local, PngOf(qRgb(1, 2, 3)).toStdString());
		QVERIFY(Platform()->setCatalogue(QString(R"([
			{"id":1,"title":"a","background":"http:\/\/{H}/img/slow.png"},
			{"id":2,"title":"b","background":"http:\/\/{H}/img/fast.png"},
			{"id":3,"title":"c","background":"file:\/\/%1"},
			{"id":4,"title":"d","background":""}])")
							 .arg(QString::fromStdString(local))
							 .toStdString()));
		QVERIFY(AddRule(QString(R"({"match":{"path":"/img/slow.png"},"reply":{"delay_ms":600,"base64":"%1"}})")
					.arg(QString::fromLatin1(PngOf(NamedColour("/img/slow.png")).toBase64()))));
		open();
		auto centre = [this](int id) {
			// The middle of the 116 x 65 cover: 116 / 2 = 58 and 65 / 2 = 32, rounded down.
			return card(id)->findChild<QLabel *>("background")->pixmap(Qt::ReturnByValue).toImage().pixel(58, 32);
		};
		QTRY_COMPARE(centre(2) | 0xff000000, NamedColour("/img/fast.png") | 0xff000000);
		QTRY_COMPARE_WITH_TIMEOUT(centre(1) | 0xff000000, NamedColour("/img/slow.png") | 0xff000000, 3000);
		// Looked at again after the slow cover has arrived, to show that the late picture went to
		// its own card and not over this one.
		QCOMPARE(centre(2) | 0xff000000, NamedColour("/img/fast.png") | 0xff000000);
		QCOMPARE(card(1)->data().cover.size(), QSize(116, 65));
		for (int id : {3, 4}) {
			// The local file is an opaque picture that exists and can be read, so a clear middle
			// proves it was not loaded. The cover still has its full size, so the card's layout
			// does not depend on a picture.
			QCOMPARE(qAlpha(centre(id)), 0);
			QCOMPARE(card(id)->data().cover.size(), QSize(116, 65));
		}
	}

	/* -------------------------------------------------------- share pop-up */

	void shareShowsTheLinkAndItsQrPicture()
	{
		open();
		card(5001)->findChild<QPushButton *>("share")->click();
		ClassListSharePopupWidget *share = w->sharePopupWidget();
		QTRY_VERIFY(share->isVisible());
		QLineEdit *link = share->findChild<QLineEdit *>("lineEdit");
		QCOMPARE(link->text(), Site() + "/s/5001");
		// With the cursor at the start, a link longer than the box shows its beginning and not its
		// end.
		QCOMPARE(link->cursorPosition(), 0);
		QLabel *qr = share->findChild<QLabel *>("QRCode");
		QTRY_VERIFY(!qr->pixmap(Qt::ReturnByValue).isNull());
		QCOMPARE(qr->pixmap(Qt::ReturnByValue).size(), QSize(101, 101));
		QJsonObject r = Requests("/").last().toObject();
		QString encoded = QString::fromLatin1(QUrl::toPercentEncoding(Site() + "/s/5001"));
		QCOMPARE(r.value("query").toString(), "app=qr.get&data=" + encoded + "&size=4");
		const QRect frame = w->geometry();
		// Down the window the pop-up is centred in what is left below the top 60 pixels; across it
		// is centred and then moved 60 to the right. For the window at 90,0 with 1100 x 720, a
		// pop-up 500 x 400 would stand at 90 + 300 + 60 = 450 and 0 + 130 + 60 = 190.
		QCOMPARE(share->pos(), QPoint(frame.x() + (frame.width() - share->width()) / 2 + 60,
					      frame.y() + (frame.height() - 60 - share->height()) / 2 + 60));

		share->findChild<QPushButton *>("CopyLink")->click();
		QTRY_COMPARE(Boxes().texts(), QStringList{"已成功复制到粘贴版~ "});
		QCOMPARE(QGuiApplication::clipboard()->text(), Site() + "/s/5001");
		share->findChild<QPushButton *>("Close")->click();
		QVERIFY(!share->isVisible());
	}

	void qrRequestEncodesEveryReservedByte()
	{
		open();
		ClassListSharePopupWidget *share = w->sharePopupWidget();
		const QString link = QString::fromUtf8("http://h/s?a=1&b=二 #x~y-z_.");
		share->setup(link, w->networkManager());
		QVERIFY(WaitForRequests("/", 1));
		// The letters, digits and the four marks "~", "-", "_" and "." go through as they are; the
		// rest is encoded byte by byte, so the one Chinese character becomes three groups. An
		// unencoded "&" would end the data early and the QR picture would hold a shortened link.
		QCOMPARE(Requests("/").last().toObject().value("query").toString(),
			 QString("app=qr.get&data=http%3A%2F%2Fh%2Fs%3Fa%3D1%26b%3D%E4%BA%8C%20%23x~y-z_.&size=4"));
		share->setup(QString(), w->networkManager());
		QVERIFY(WaitForRequests("/", 2));
		QCOMPARE(Requests("/").last().toObject().value("query").toString(), QString("app=qr.get&data=&size=4"));
	}

	void qrFailuresAndLateRepliesLeaveNoWrongPicture()
	{
		open();
		ClassListSharePopupWidget *share = w->sharePopupWidget();
		QLabel *qr = share->findChild<QLabel *>("QRCode");
		QVERIFY(AddRule(QString(R"({"match":{"path":"/","query_contains":"first"},"reply":{"delay_ms":600,"base64":"%1"}})")
					.arg(QString::fromLatin1(PngOf(qRgb(255, 0, 0)).toBase64()))));
		QVERIFY(AddRule(R"({"match":{"path":"/","query_contains":"broken"},"reply":{"body":"not a picture"}})"));

		share->setup(Site() + "/s/5001", w->networkManager());
		QTRY_VERIFY(!qr->pixmap(Qt::ReturnByValue).isNull());
		/* A new course starts without a picture; a failed one stays without. */
		share->setup("broken", w->networkManager());
		// Checked at once, before an answer can have come: the old picture must go when the new
		// course is set, or the QR code of one course would stand beside the link of another.
		QVERIFY(qr->pixmap(Qt::ReturnByValue).isNull());
		QVERIFY(WaitForRequests("/", 2));
		QTest::qWait(300);
		QVERIFY(qr->pixmap(Qt::ReturnByValue).isNull());

		/* A slow reply for an earlier course never replaces the newer picture. */
		share->setup("first", w->networkManager());
		share->setup("second", w->networkManager());
		QTRY_VERIFY(!qr->pixmap(Qt::ReturnByValue).isNull());
		const QImage second = qr->pixmap(Qt::ReturnByValue).toImage();
		// Longer than the 600 ms the first reply is held back, so its red picture has had its
		// chance to arrive by the time of the comparison.
		QTest::qWait(900);
		QCOMPARE(qr->pixmap(Qt::ReturnByValue).toImage(), second);
		QCOMPARE(share->link(), QString("second"));
	}

	/* ------------------------------------------------------- course choice */

	void choiceOpensAStandardCourse_data()
	{
		QTest::addColumn<int>("id");
		QTest::newRow("预设") << 5001;
		QTest::newRow("进行中 with alilive") << 5002;
	}

	void choiceOpensAStandardCourse()
	{
		QFETCH(int, id);
		open();
		const int lists = Requests(ListPath).size();
		ClassListWidgetItem *c = card(id);
		// A copy, because the choice reloads the list and the card may be gone when the values are
		// compared at the end.
		const ClassItemData data = c->data();
		QEvent hover(QEvent::Enter);
		// The enter button is disabled until the card has been hovered once, and click() on a
		// disabled button does nothing.
		QApplication::sendEvent(c, &hover);
		c->findChild<QPushButton *>("EnterPushButton")->click();

		// The order matters: the main window is set up first and is then given the course. The id
		// in the second call shows which course it received.
		QCOMPARE(mainCalls(), (QStringList{"ZIZInit", "reZIZBasicInit " + QString::number(id)}));
		UserInfo_t u = CurrentApp()->getUserInfo();
		QCOMPARE(u->share_info.lecturer, QString::fromUtf8("王老师"));
		QCOMPARE(u->share_info.share_url, data.share_url);
		QCOMPARE(u->share_info.title, data.title);
		QVERIFY(u->share_info.spare_text.isEmpty());
		QCOMPARE(u->class_info.video_id, QString::number(data.video_id));
		QCOMPARE(u->class_info.activity_id, QString::number(id));
		QCOMPARE(u->class_info.background, data.background);
		QCOMPARE(u->class_info.type, ClassTypeStandard);
		QCOMPARE(u->class_info.title, data.title);
		QCOMPARE(u->class_info.push_url, data.push_url);
		QCOMPARE(u->class_info.start_time,
			 QDateTime::fromSecsSinceEpoch(data.started_at).toString("yyyy-MM-dd hh:mm"));
		QCOMPARE(u->class_info.cover.toImage(), data.cover.toImage());
		QVERIFY(CurrentApp()->GetMainWindow()->isVisible());
		waitListRequests(lists + 1);
		QCOMPARE(lastQuery(), QString("from=mac1_1_9&u=1001&page=1"));
		QVERIFY(Boxes().seen.isEmpty());

		const QStringList info = LoggedLines(LOG_INFO);
		QVERIFY(info.contains("user_id: 1001"));
		QVERIFY(info.contains("activityId: " + QString::number(id)));
		// The push address is what a stream is sent to, so it must not appear in the logged lines.
		// The user id and course id checked above are enough to follow a choice in the log.
		QVERIFY(!LoggedLines().join('\n').contains(data.push_url));
		QVERIFY(!LoggedLines().join('\n').contains("auth_key"));
	}

	void sameCourseReopensWithoutRewriting()
	{
		open();
		const ClassItemData data = card(5001)->data();
		w->toRecord(data);
		// A choice made during a load is ignored, and the first choice has started one. Without
		// this wait the second toRecord() would do nothing.
		waitIdle();
		UserInfo_t u = CurrentApp()->getUserInfo();
		// A marker that the catalogue does not contain: if choosing the same course wrote the
		// record again, the real title would take its place.
		u->class_info.title = "kept";
		RecordingMain::Calls().clear();
		const int lists = Requests(ListPath).size();
		w->toRecord(data);
		QCOMPARE(mainCalls(), QStringList{"reZIZBasicInit 5001"});
		QCOMPARE(u->class_info.title, QString("kept"));
		waitListRequests(lists + 1);
	}

	void refusedChoices_data()
	{
		QTest::addColumn<int>("id");
		QTest::addColumn<bool>("live");
		QTest::addColumn<bool>("recorded");
		QTest::addColumn<QString>("title");
		QTest::addColumn<QString>("message");
		QTest::newRow("live running") << 5001 << true << false << "" << "直播间正在直播,请关闭直播后切换课程";
		// The rows marked "same course" show that a course already recorded gets no exception:
		// neither a running broadcast nor an ended course can be entered again in that way.
		QTest::newRow("live running, same course") << 5001 << true << true << "" << "直播间正在直播,请关闭直播后切换课程";
		QTest::newRow("ended") << 5007 << false << false << "" << "课程已结束";
		QTest::newRow("ended, same course") << 5007 << false << true << "" << "课程已结束";
		QTest::newRow("link-mic") << 5003 << false << false << "提示" << "当前课程为连麦模式,请使用手机或Windows直播助手直播.";
	}

	void refusedChoices()
	{
		QFETCH(int, id);
		QFETCH(bool, live);
		QFETCH(bool, recorded);
		QFETCH(QString, title);
		QFETCH(QString, message);
		open();
		UserInfo_t u = CurrentApp()->getUserInfo();
		// 4999 is the id of none of the rows, so the choice counts as a change of course unless
		// the row says otherwise.
		u->class_info.activity_id = recorded ? QString::number(id) : QString("4999");
		u->class_info.type = ClassTypeStandard;
		u->class_info.title = "before";
		if (live) {
			CurrentApp()->MainInit();
			RecordingMain::Live() = true;
		}
		// Creating the main window may have recorded calls of its own; they are cleared so that
		// the list must stay empty because of the refusal.
		RecordingMain::Calls().clear();
		const int lists = Requests(ListPath).size();

		// toRecord() is called directly, since the enter button of an ended course stays disabled
		// and a click on it could not reach this code.
		w->toRecord(card(id)->data());
		QTRY_COMPARE(Boxes().seen.size(), 1);
		QCOMPARE(Boxes().seen[0].text, message);
		QCOMPARE(Boxes().seen[0].title, title);
		QVERIFY(mainCalls().isEmpty());
		QCOMPARE(u->class_info.title, QString("before"));
		QCOMPARE(u->class_info.activity_id, recorded ? QString::number(id) : QString("4999"));
		QVERIFY(!w->loadingState());
		QVERIFY(!overlay()->isVisible());
		QCOMPARE(Requests(ListPath).size(), lists);
	}

	void choiceWhileLoadingIsIgnored()
	{
		open();
		// Copied while the card exists: the delayed reply has no courses and will empty the page.
		const ClassItemData data = card(5001)->data();
		QVERIFY(AddRule(ListRule(R"("json":{"total_page":1,"activities":[]})", 500)));
		QTest::mouseClick(page()->findChild<QPushButton *>("refreshButton"), Qt::LeftButton);
		QVERIFY(w->loadingState());
		w->toRecord(data);
		QVERIFY(mainCalls().isEmpty());
		QVERIFY(CurrentApp()->getUserInfo()->class_info.activity_id.isEmpty());
		waitIdle();
		QVERIFY(Boxes().seen.isEmpty());
	}
};

// The screen size given here has to agree with the tests: the window's expected place is worked
// out from 1280 x 720, and init() parks the pointer at 5,715, which must lie on the screen.
int main(int argc, char **argv)
{
	return RunAccountTest<TestCourseList>(argc, argv, "course-list", 1280, 720);
}

#include "test-course-list.moc"
