/* The main window's form: widgets and their classes, fixed sizes under
 * resizing, pictures, actions, menus, docks and the remove shortcut. */

#include "mw-harness.hpp"

#include "qt-display.hpp"
#include "ui_ZIZBasic.h"
#include "window-basic-preview.hpp"

#include <QAction>
#include <QDockWidget>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStackedWidget>
#include <QToolButton>

// Checks one live main window against fixed expectations: widget classes, sizes, pixels, action
// states, menu orders, dock settings and key handling. The window is built and shown before the
// first test, shared by the tests and deleted after the last. QtTest runs the slots in the order
// they are declared, and a slot ending in _data supplies the rows for the test of the same name.
// What one test leaves changed is seen by those after it, so the test that closes the window has
// to stay last.
class TestForm : public QObject {
	Q_OBJECT

	std::unique_ptr<ZIZBasic> window;

	// Valid only between initTestCase and cleanupTestCase, because it reads through the window
	// without a null check.
	Ui_ZIZBasic *ui() { return window->ui.get(); }

	// Flattens one menu level into names that can be compared as a list. A separator becomes "-",
	// a submenu gives the object name of its menu and not of its action, and a plain action gives
	// its own name. The view menu, for example, becomes "toggleStatusBar", "-", "stats". Submenus
	// are not entered, so each needs a call of its own.
	static QStringList MenuEntries(QMenu *menu)
	{
		QStringList entries;
		for (QAction *action : menu->actions())
			entries << (action->isSeparator() ? QString("-")
				    : action->menu()  ? action->menu()->objectName()
						      : action->objectName());
		return entries;
	}

private slots:
	void initTestCase()
	{
		window.reset(new ZIZBasic());
		window->show();
		// Later tests grab pixels, resize and move the focus, which needs a window that is really
		// on the screen. When this fails, QtTest runs none of the test functions.
		QVERIFY(QTest::qWaitForWindowExposed(window.get()));
	}

	// Deletes the window as part of the run, while the application object still exists.
	void cleanupTestCase() { window.reset(); }

	void widgetsHaveTheirClasses_data()
	{
		QTest::addColumn<QString>("name");
		QTest::addColumn<QString>("cls");
		const char *rows[][2] = {
			{"centralwidget", "QWidget"},        {"titlewidget", "QWidget"},
			{"classinfoWidget", "QWidget"},      {"backButton", "QPushButton"},
			{"classtimelabel", "QLabel"},        {"tabArea", "SceneTabBarWidget"},
			{"widget_Personal", "QWidget"},      {"label_titlebar_portrait", "QLabel"},
			{"classnamelabel", "QLabel"},        {"label_titlebar_nick", "QLabel"},
			{"problemButton", "QToolButton"},    {"pushbt_main_mini", "QPushButton"},
			{"pushbt_main_restore", "QPushButton"}, {"pushbt_main_max", "QPushButton"},
			{"pushbt_main_close", "QPushButton"}, {"loadingLabel", "QLabel"},
			{"horizontalWidget", "QWidget"},     {"zaduzePreview", "QWidget"},
			{"leftLabel", "QLabel"},             {"rightLabel", "QLabel"},
			{"prevButton", "QPushButton"},       {"nextButton", "QPushButton"},
			{"previewDisabledLabel", "QLabel"},  {"preview", "ZIZBasicPreview"},
			{"commentWidget", "QWidget"},        {"labelTop", "QPushButton"},
			{"Watch_btn", "QPushButton"},        {"label_2", "QLabel"},
			{"allBannedBtn", "QPushButton"},     {"stackedWidget", "QStackedWidget"},
			{"commentEdit", "QLineEdit"},        {"sendButton", "QPushButton"},
			{"zaduzeSource", "QWidget"},         {"selectMonitor", "QToolButton"},
			{"selectCamera", "QToolButton"},     {"selectLocalVideo", "QToolButton"},
			{"selectPic", "QToolButton"},        {"selectPPT", "QToolButton"},
			{"ShareButton", "QPushButton"},      {"testDevice", "QPushButton"},
			{"stopStreamBtn", "QPushButton"},    {"perpareStreamBtn", "QPushButton"},
			{"startStreamBtn", "QPushButton"},   {"LiveTime_Label", "QLabel"},
			{"volCtrlBtn", "QPushButton"},       {"pushbt_main_set", "QPushButton"},
			{"webGotoShopping", "QToolButton"},  {"webGotoCoupon", "QToolButton"},
			{"label_11", "QLabel"},              {"label_12", "QLabel"},
			{"CommentShowStatus", "QPushButton"}, {"changeCommentStatus", "QPushButton"},
			{"WaitLinkWidget", "QWidget"},       {"LiveListBtn", "QPushButton"},
			{"WaitLabel", "QLabel"},             {"menubar", "QMenuBar"},
			{"menu_File", "QMenu"},              {"menuBasic_MainMenu_Edit", "QMenu"},
			{"viewMenu", "QMenu"},               {"menuBasic_MainMenu_Help", "QMenu"},
			{"transformMenu", "QMenu"},          {"orderMenu", "QMenu"},
			{"menuLogFiles", "QMenu"},           {"statusbar", "ZIZBasicStatusBar"},
			{"mixerDock", "QDockWidget"},        {"controlsDock", "QDockWidget"},
			{"transitionsDock", "QDockWidget"},  {"sourcesDock", "QDockWidget"},
			{"scenesDock", "QDockWidget"},       {"scrollArea", "VScrollArea"},
			{"volumeWidgets", "QWidget"},        {"streamButton", "QPushButton"},
			{"recordButton", "QPushButton"},     {"modeSwitch", "QPushButton"},
			{"settingsButton", "QPushButton"},   {"exitButton", "QPushButton"},
			{"transitions", "QComboBox"},        {"transitionAdd", "QPushButton"},
			{"transitionRemove", "QPushButton"}, {"transitionProps", "QPushButton"},
			{"transitionDurationLabel", "QLabel"}, {"transitionDuration", "QSpinBox"},
			{"sourcesFrame", "QFrame"},          {"scenesFrame", "QFrame"},
			{"sources", "SourceTree"},           {"sourcesToolbar", "QToolBar"},
			{"scenesToolbar", "QToolBar"},       {"scenes", "QListWidget"},
			{"widget_2", "QWidget"},             {"widget_3", "QWidget"},
			{"widget_4", "QWidget"},             {"widget_5", "QWidget"},
			{"widget", "QWidget"},               {"label", "QLabel"},
			{"label_3", "QLabel"},               {"label_4", "QLabel"},
			{"label_5", "QLabel"},               {"label_6", "QLabel"},
			{"label_7", "QLabel"},               {"label_8", "QLabel"},
			{"label_9", "QLabel"},               {"label_10", "QLabel"},
			{"transitionsContainer", "QWidget"}, {"dockWidgetContents_7", "QWidget"},
			{"dockWidgetContents_3", "QWidget"}, {"dockWidgetContents_5", "QWidget"},
			{"dockWidgetContents_6", "QWidget"}, {"dockWidgetContents_2", "QWidget"},
		};
		// The object name is also the row's tag, so a failure report names the widget.
		for (auto &row : rows)
			QTest::newRow(row[0]) << row[0] << row[1];
	}

	void widgetsHaveTheirClasses()
	{
		QFETCH(QString, name);
		QFETCH(QString, cls);
		// The search covers the whole tree below the window, so a widget may move to another
		// parent without failing here, but renaming it fails.
		QObject *object = window->findChild<QObject *>(name);
		QVERIFY2(object, qPrintable(name));
		// inherits() accepts subclasses too, so a row may name a base class. A QToolButton does
		// not pass for a QPushButton, since neither derives from the other. On failure the message
		// shows the class that was found.
		QVERIFY2(object->inherits(cls.toUtf8().constData()), object->metaObject()->className());
	}

	void fixedPartsKeepTheirSizeWhenResized_data()
	{
		QTest::addColumn<QSize>("windowSize");
		// A size added here must not be below the window's minimum, or resize() would clamp it and
		// the wait for the exact size would time out.
		QTest::newRow("small") << QSize(1100, 640);
		QTest::newRow("initial") << QSize(1191, 755);
		QTest::newRow("large") << QSize(1800, 1000);
	}

	void fixedPartsKeepTheirSizeWhenResized()
	{
		QFETCH(QSize, windowSize);
		window->resize(windowSize);
		QTRY_COMPARE(window->size(), windowSize);
		// One pass of the event loop lets pending layout work finish before the children are
		// measured.
		QTest::qWait(0);
		// These expected values do not depend on windowSize, so all three rows must give the same
		// numbers. The preview's bound at the end does depend on it: a window 1100 wide needs a
		// preview wider than 1100 - 292 - 100 = 708, and one 1800 wide needs more than 1408.
		QCOMPARE(ui()->titlewidget->height(), 60);
		QCOMPARE(ui()->zaduzeSource->height(), 80);
		QCOMPARE(ui()->commentWidget->width(), 292);
		QCOMPARE(ui()->startStreamBtn->size(), QSize(54, 54));
		QCOMPARE(ui()->selectMonitor->size(), QSize(48, 40));
		QCOMPARE(ui()->ShareButton->size(), QSize(42, 42));
		QCOMPARE(ui()->tabArea->size(), QSize(415, 60));
		QCOMPARE(ui()->classtimelabel->size(), QSize(0, 0));
		QCOMPARE(ui()->label_titlebar_portrait->width(), 80);
		/* The preview takes what is left. */
		QVERIFY(ui()->preview->width() > windowSize.width() - 292 - 100);
	}

	void disabledPageButtonShowsItsOwnPicture()
	{
		QPushButton *prev = ui()->prevButton;
		prev->show();
		prev->setEnabled(true);
		QTest::qWait(0);
		// grab() paints the button into a pixmap at the moment of the call, so the second grab
		// already shows the disabled state without another wait. Both read the same pixel, so a
		// difference can come only from the state.
		QColor enabled = prev->grab().toImage().pixelColor(24, 25);
		prev->setEnabled(false);
		QColor disabled = prev->grab().toImage().pixelColor(24, 25);
		// Done before the comparisons, because a failing QCOMPARE returns at once and would leave
		// the button disabled and visible for the tests that follow.
		prev->setEnabled(true);
		prev->hide();
		QCOMPARE(enabled, QColor(Qt::white));
		QCOMPARE(disabled, QColor(96, 96, 96));
	}

	void sourceButtonsAreBoundByName()
	{
		/* The form's own binding is there to be taken away (and put back). */
		for (QToolButton *button : {ui()->selectMonitor, ui()->selectPic}) {
			// The SLOT() macro puts a "1" before the signature. It takes a literal, so the string
			// is built by hand here, for example "1on_selectMonitor_clicked()".
			const QByteArray slot = "1on_" + button->objectName().toUtf8() + "_clicked()";
			// disconnect() returns true only if it removed something, which proves that the
			// connection existed. The second call must find nothing left, and connect() then
			// restores the binding for the shared window.
			QVERIFY(QObject::disconnect(button, SIGNAL(clicked()), window.get(), slot.constData()));
			QVERIFY(!QObject::disconnect(button, SIGNAL(clicked()), window.get(), slot.constData()));
			QVERIFY(QObject::connect(button, SIGNAL(clicked()), window.get(), slot.constData()));
		}
	}

	void courseTextsArePlain()
	{
		// QLabel's default format guesses, and would draw a title that looks like HTML as rich
		// text. Plain text shows it as it was written.
		for (QLabel *label : {ui()->classnamelabel, ui()->classtimelabel, ui()->label_titlebar_nick})
			QCOMPARE(label->textFormat(), Qt::PlainText);
	}

	void actionsTextsAndStates_data()
	{
		QTest::addColumn<QString>("name");
		QTest::addColumn<QString>("key");
		QTest::addColumn<bool>("checkable");
		QTest::addColumn<bool>("checked");
		QTest::addColumn<bool>("enabled");
		// The defaults describe an ordinary enabled action that cannot be checked. The flags are
		// positional, so a disabled action has to spell out the two before it, as actionUndo does.
		auto row = [](const char *n, const char *k, bool checkable = false, bool checked = false,
			      bool enabled = true) { QTest::newRow(n) << n << k << checkable << checked << enabled; };
		row("actionAddScene", "Add");
		row("actionRemoveSource", "Remove");
		row("action_Settings", "Basic.MainMenu.File.Settings");
		row("actionE_xit", "Basic.MainMenu.File.Exit");
		row("actionUndo", "Basic.MainMenu.Edit.Undo", false, false, false);
		row("actionRedo", "Basic.MainMenu.Edit.Redo", false, false, false);
		row("actionPasteTransform", "Basic.MainMenu.Edit.Transform.PasteTransform", false, false, false);
		row("actionPasteFilters", "Paste.Filters", false, false, false);
		row("actionCopyFilters", "Copy.Filters");
		row("actionAlwaysOnTop", "Basic.MainMenu.AlwaysOnTop", true, false);
		row("toggleListboxToolbars", "Basic.MainMenu.View.Toolbars.Listboxes", true, true);
		row("toggleStatusBar", "Basic.MainMenu.View.StatusBar", true, true);
		row("actionLockPreview", "Basic.MainMenu.Edit.LockPreview", true, false);
		row("actionScaleOutput", "Basic.MainMenu.Edit.Scale.Output", true, false);
		row("lockUI", "Basic.MainMenu.View.Docks.LockUI", true, true);
		row("toggleControls", "Basic.Main.Controls", true, true);
		row("stats", "Basic.Stats");
		row("actionExportProfile", "Export");
	}

	void actionsTextsAndStates()
	{
		QFETCH(QString, name);
		QFETCH(QString, key);
		QFETCH(bool, checkable);
		QFETCH(bool, checked);
		QFETCH(bool, enabled);
		QAction *action = window->findChild<QAction *>(name);
		QVERIFY(action);
		// The expected text is looked up by key at run time, so the table holds no translated
		// strings.
		QCOMPARE(action->text(), LocaleQText(key.toUtf8().constData()));
		QCOMPARE(action->isCheckable(), checkable);
		QCOMPARE(action->isChecked(), checked);
		QCOMPARE(action->isEnabled(), enabled);
	}

	void filterActionsBelongToTheEditMenu()
	{
		// The parent is not the same as membership: these two actions are children of the edit
		// menu, yet menusInOrder expects that menu not to list them.
		QCOMPARE(ui()->actionCopyFilters->parent(), ui()->menuBasic_MainMenu_Edit);
		QCOMPARE(ui()->actionPasteFilters->parent(), ui()->menuBasic_MainMenu_Edit);
		QCOMPARE(ui()->actionUndo->parent(), window.get());
		QCOMPARE(ui()->actionRemoveSource->property("themeID").toString(), QString("removeIconSmall"));
	}

	void menusInOrder()
	{
		QStringList bar;
		// Each entry of the bar must open a menu, since menu() is used without a check.
		for (QAction *action : ui()->menubar->actions())
			bar << action->menu()->objectName();
		// The lists are compared whole, so adding, removing or moving an entry in the form means
		// changing the list here too.
		QCOMPARE(bar, QStringList({"menu_File", "menuBasic_MainMenu_Edit", "viewMenu", "menuBasic_MainMenu_Help"}));
		QCOMPARE(MenuEntries(ui()->menu_File), QStringList({"action_Settings", "actionAlwaysOnTop", "-", "actionE_xit"}));
		QCOMPARE(MenuEntries(ui()->menuBasic_MainMenu_Edit),
			 QStringList({"transformMenu", "orderMenu", "-", "actionAdvAudioProperties"}));
		QCOMPARE(MenuEntries(ui()->transformMenu),
			 QStringList({"actionEditTransform", "actionResetTransform", "-", "actionRotate90CW",
				      "actionRotate90CCW", "actionRotate180", "-", "actionFlipHorizontal",
				      "actionFlipVertical", "-", "actionFitToScreen", "actionStretchToScreen",
				      "actionCenterToScreen"}));
		QCOMPARE(MenuEntries(ui()->orderMenu),
			 QStringList({"actionMoveUp", "actionMoveDown", "-", "actionMoveToTop", "actionMoveToBottom"}));
		QCOMPARE(MenuEntries(ui()->viewMenu), QStringList({"toggleStatusBar", "-", "stats"}));
		QCOMPARE(MenuEntries(ui()->menuBasic_MainMenu_Help),
			 QStringList({"actionWebsite", "-", "menuLogFiles", "actionCheckForUpdates"}));
		QCOMPARE(MenuEntries(ui()->menuLogFiles), QStringList({"actionShowLogs", "actionViewCurrentLog"}));
		QCOMPARE(ui()->menu_File->title(), LocaleQText("Basic.MainMenu.File"));
		/* The live room hides the menu bar widget. */
		QVERIFY(!ui()->menubar->isVisible());
	}

	void fiveDocksAtTheBottom()
	{
		for (QDockWidget *dock : {ui()->mixerDock, ui()->controlsDock, ui()->transitionsDock, ui()->sourcesDock,
					  ui()->scenesDock}) {
			QCOMPARE(window->dockWidgetArea(dock), Qt::BottomDockWidgetArea);
			QCOMPARE(dock->features(), QDockWidget::DockWidgetClosable | QDockWidget::DockWidgetMovable |
							  QDockWidget::DockWidgetFloatable);
		}
		// isEnabled() also takes the parents into account, so the enabled sources dock shows that
		// the scenes dock is disabled by itself and not through the window.
		QVERIFY(!ui()->scenesDock->isEnabled());
		QVERIFY(ui()->sourcesDock->isEnabled());
		QCOMPARE(ui()->streamButton->text(), LocaleQText("Basic.Main.StartStreaming"));
		// The index counts from zero, so the settings button is the fourth item of the layout. A
		// button missing from it would give -1.
		QCOMPARE(ui()->buttonsVLayout->indexOf(ui()->settingsButton), 3);
	}

	void transitionDurationRange()
	{
		QSpinBox *box = ui()->transitionDuration;
		QCOMPARE(box->value(), 300);
		QCOMPARE(box->singleStep(), 50);
		QCOMPARE(box->suffix(), QString("ms"));
		QCOMPARE(box->text(), QString("300ms"));
		// The limits are read through clamping: 1 is raised to the minimum of 2, and 20000 is
		// lowered to the maximum of 10000.
		box->setValue(1);
		QCOMPARE(box->value(), 2);
		box->setValue(20000);
		QCOMPARE(box->value(), 10000);
		// Puts back the value the test started from.
		box->setValue(300);
		QCOMPARE(ui()->transitionDurationLabel->buddy(), box);
	}

	void removeShortcutOnlyFromThePreview()
	{
		// A widget gets the keyboard focus only in an active window, so the hasFocus() waits below
		// depend on this.
		window->activateWindow();
		QVERIFY(QTest::qWaitForWindowActive(window.get()));
		// The count runs on through the whole test: 0 after typing in the comment field, 1 after
		// Backspace in the preview, and still 1 after Delete.
		QSignalSpy removes(ui()->actionRemoveSource, &QAction::triggered);
		QCOMPARE(ui()->actionRemoveSource->shortcuts(), QList<QKeySequence>({QKeySequence(Qt::Key_Backspace)}));

		ui()->commentEdit->setFocus();
		QTRY_VERIFY(ui()->commentEdit->hasFocus());
		// setText() leaves the cursor at the end, so Backspace removes the "b". The text "a" shows
		// that the key reached the field as an edit.
		ui()->commentEdit->setText("ab");
		QTest::keyClick(ui()->commentEdit, Qt::Key_Backspace);
		QCOMPARE(ui()->commentEdit->text(), QString("a"));
		QCOMPARE(removes.count(), 0);

		ui()->preview->setFocus();
		QTRY_VERIFY(ui()->preview->hasFocus());
		QTest::keyClick(ui()->preview, Qt::Key_Backspace);
		QCOMPARE(removes.count(), 1);
		// Backspace is the action's single shortcut, so Delete must not trigger it.
		QTest::keyClick(ui()->preview, Qt::Key_Delete);
		QCOMPARE(removes.count(), 1);
	}

	void exitActionClosesTheWindow()
	{
		// Emptied first, so a shutdown line found below can only have been written after this
		// point.
		mw::Log().Clear();
		ui()->actionE_xit->trigger();
		// The window is hidden but must still exist here, because the test's pointer owns it and
		// cleanupTestCase deletes it.
		QTRY_VERIFY(!window->isVisible());
		// Checked once, without waiting, so the line has to be in the log by the time the window
		// is hidden.
		QVERIFY(mw::Log().Contains("==== Shutting down"));
	}
};

// Runs with the default options: a 1920 x 1080 screen, which holds the largest size tested, and no
// sound daemon, session bus or log file.
MW_TEST_MAIN(TestForm)

#include "test-form.moc"
