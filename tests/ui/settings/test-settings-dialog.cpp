/* The settings dialog on a real main window: what it shows at opening, its
 * form, the change tracking and the saves of the Output and Stream pages,
 * checked against the profile files and the engine. */

#include "settings-test-support.hpp"
#include "test-output-types.hpp"
#include "window-host.hpp"

#include "audio-encoders.hpp"
#include "credential-store.hpp"
#include "hotkey-edit.hpp"
#include "properties-view.hpp"
#include "qt-wrappers.hpp"
#include "ui_ZIZBasicSettings.h"
#include "window-basic-main-outputs.hpp"
#include "window-basic-settings.hpp"
#include "ziz-event-filter.hpp"

#include <util/config-file.h>
#include <util/platform.h>

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QFile>
#include <QRadioButton>
#include <QTabBar>

#include <fstream>
#include <sstream>

using settings_test::BoxAnswerer;

namespace {

// Reads in binary mode, so the bytes compare exactly. A file that cannot be opened gives an empty
// string, which callers must tell apart from a match themselves.
std::string ReadFile(const std::string &path)
{
	std::ifstream in(path, std::ios::binary);
	std::stringstream s;
	s << in.rdbuf();
	return s.str();
}

bool Exists(const std::string &path)
{
	return os_file_exists(path.c_str());
}

/* Emits a widget's change signal as a user edit would, without changing
 * its value. */
void EmitChange(QWidget *w)
{
	// Emitting "clicked" with the present state leaves the box as it is, whereas click() would
	// toggle it. Both types derive from QAbstractButton, so the static cast holds once either
	// check has passed.
	if (qobject_cast<QCheckBox *>(w) || qobject_cast<QRadioButton *>(w)) {
		auto *b = static_cast<QAbstractButton *>(w);
		QMetaObject::invokeMethod(b, "clicked", Q_ARG(bool, b->isChecked()));
	} else if (auto *c = qobject_cast<QComboBox *>(w)) {
		// The signal has to be the one the dialog listens to: an editable list reports its text, a
		// fixed one its index. A widget of a type not handled here emits nothing.
		if (c->isEditable())
			QMetaObject::invokeMethod(c, "editTextChanged", Q_ARG(QString, c->currentText()));
		else
			QMetaObject::invokeMethod(c, "currentIndexChanged", Q_ARG(int, c->currentIndex()));
	} else if (auto *e = qobject_cast<QLineEdit *>(w)) {
		QMetaObject::invokeMethod(e, "textChanged", Q_ARG(QString, e->text()));
	} else if (auto *s = qobject_cast<QSpinBox *>(w)) {
		QMetaObject::invokeMethod(s, "valueChanged", Q_ARG(int, s->value()));
	} else if (auto *d = qobject_cast<QDoubleSpinBox *>(w)) {
		QMetaObject::invokeMethod(d, "valueChanged", Q_ARG(double, d->value()));
	}
}

void Noop(void *, ziz_hotkey_id, ziz_hotkey_t *, bool) {}

/* Counts the settings dialogs shown and closes each as soon as it shows. */
class DialogCounter : public QObject {
public:
	DialogCounter() { qApp->installEventFilter(this); }
	~DialogCounter() override { qApp->removeEventFilter(this); }
	int shown = 0;

protected:
	bool eventFilter(QObject *obj, QEvent *event) override
	{
		if (event->type() == QEvent::Show && qobject_cast<ZIZBasicSettings *>(obj)) {
			shown++;
			// Queued, so that the dialog finishes showing before reject() closes it. The filter
			// returns false and lets the event go on to the dialog.
			QMetaObject::invokeMethod(obj, "reject", Qt::QueuedConnection);
		}
		return false;
	}
};

bool Changed(QWidget *w)
{
	return w->property("changed").toBool();
}

// Searches all levels below `root` and gives the first match, or null when no such label exists.
// Callers look the label up again after a change instead of keeping the pointer, since the dialog
// may have replaced it.
QLabel *WarningLabel(QWidget *root, const char *name)
{
	for (QLabel *l : root->findChildren<QLabel *>(name))
		return l;
	return nullptr;
}

} // namespace

class TestSettingsDialog : public QObject {
	Q_OBJECT

	ZIZBasic *w = nullptr;

	config_t *Config() { return w->Config(); }
	void Set(const char *section, const char *key, const char *value) { config_set_string(Config(), section, key, value); }

private slots:
	// The order matters. The high AAC encoder comes before the window, which may ask for AAC
	// bitrates, and the profile is written before the window reads it. The fake video encoders are
	// needed only once a dialog is built.
	void initTestCase()
	{
		settings_test::RegisterHighBitrateAac();
		QVERIFY(host::WriteProfile(host::BaseProfile()));
		w = host::OpenMainWindow();
		QVERIFY(w);
		settings_test::RegisterFakeEncoders();
		/* The profile folder exists, so encoder files can be written. */
		QVERIFY(!host::ProfileFile("").empty());
	}

	// Qt Test runs this before each test function and each data row. It resets the keys that many
	// tests change; a test that changes others puts them back itself where later tests depend on
	// them.
	void init()
	{
		config_set_string(Config(), "Output", "Mode", "Advanced");
		config_remove_value(Config(), "AdvOut", "Encoder");
		config_set_string(Config(), "Audio", "ChannelSetup", "Stereo");
	}

	/* ---- frame and form ---- */

	void openingShowsOnlyOutputAudioVideo_data()
	{
		QTest::addColumn<QString>("mode");
		QTest::addColumn<int>("index");
		QTest::newRow("Simple") << "Simple" << 0;
		QTest::newRow("ADVANCED") << "ADVANCED" << 1;
		QTest::newRow("Advanced") << "Advanced" << 1;
	}

	void openingShowsOnlyOutputAudioVideo()
	{
		QFETCH(QString, mode);
		QFETCH(int, index);
		Set("Output", "Mode", mode.toUtf8().constData());
		ZIZBasicSettings dlg(w);
		dlg.show();
		QVERIFY(QTest::qWaitForWindowExposed(&dlg));
		// Rows 0, 1, 5 and 6 must be hidden, rows 2, 3 and 4 shown. The dialog opens on row 2, the
		// first one shown.
		for (int row = 0; row < 7; row++)
			QCOMPARE(dlg.ui->listWidget->isRowHidden(row), row < 2 || row > 4);
		QCOMPARE(dlg.ui->listWidget->currentRow(), 2);
		QCOMPARE(dlg.ui->settingsPages->currentIndex(), 2);
		QVERIFY(!dlg.ui->outputMode->isEnabled());
		QCOMPARE(dlg.ui->outputMode->currentIndex(), index);
		QCOMPARE(dlg.ui->outputModePages->currentIndex(), index);
		QVERIFY(!dlg.ui->buttonBox->button(QDialogButtonBox::Apply)->isEnabled());
		// The count is 1 while a single dialog exists and falls back to 0 when it is destroyed.
		QCOMPARE(w->outputsDisabledCount, 1);

		/* Saving writes the mode in its own spelling. */
		EmitChange(dlg.ui->simpleOutMuxCustom);
		// click() does nothing on a disabled button, so the change emitted just before is what
		// lets Apply run. The row "ADVANCED" loads as index 1 and is written back as "Advanced".
		dlg.ui->buttonBox->button(QDialogButtonBox::Apply)->click();
		QCOMPARE(QString(config_get_string(Config(), "Output", "Mode")), index ? QString("Advanced") : QString("Simple"));
	}

	void settingsButtonPressedTwiceOpensOneDialog()
	{
		auto *button = w->findChild<QPushButton *>("pushbt_main_set");
		QVERIFY(button);
		DialogCounter dialogs;
		const int opened = host::Log::Get().Count("Open Setting Window");
		/* Both presses are queued before the first dialog runs. */
		QMetaObject::invokeMethod(button, "click", Qt::QueuedConnection);
		QMetaObject::invokeMethod(button, "click", Qt::QueuedConnection);
		// Both presses reach the log, hence two more lines, but one dialog is shown. The wait for
		// a count of 0 lets that dialog go away before the number shown is compared.
		QTRY_COMPARE(host::Log::Get().Count("Open Setting Window"), opened + 2);
		QTRY_COMPARE(w->outputsDisabledCount, 0);
		QCOMPARE(dialogs.shown, 1);
	}

	void recordingAndReplayTabsHaveNoWidth()
	{
		ZIZBasicSettings dlg(w);
		dlg.show();
		QVERIFY(QTest::qWaitForWindowExposed(&dlg));
		QTabBar *bar = dlg.ui->advOutTabs->tabBar();
		QVERIFY(bar->isTabEnabled(0) && bar->isTabEnabled(2));
		QVERIFY(!bar->isTabEnabled(1) && !bar->isTabEnabled(3));
		// The disabled tabs keep their indices, so the Audio tab is still tab 2 and width is what
		// tells them from the others. A remaining pixel is tolerated.
		QVERIFY2(bar->tabRect(1).width() <= 1, qPrintable(QString::number(bar->tabRect(1).width())));
		QVERIFY(bar->tabRect(3).width() <= 1);
		/* Where the Recording tab would be, the Audio tab begins. */
		QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(bar->tabRect(1).x(), bar->tabRect(0).center().y()));
		// The click lands on the border between tabs, so either neighbour may end up current; what
		// is ruled out is the disabled tab 1.
		QVERIFY(dlg.ui->advOutTabs->currentIndex() != 1);
	}

	void formHoldsEveryPageButTheUnusedControls()
	{
		ZIZBasicSettings dlg(w);
		/* The dialog owns its hotkey filter, which goes with it. */
		QVERIFY(dlg.findChild<ZIZEventFilter *>(QString(), Qt::FindDirectChildrenOnly));
		const char *const present[] = {
			"listWidget", "settingsPages", "buttonBox", "generalPage", "streamPage", "outputPage", "audioPage",
			"videoPage", "hotkeyPage", "advancedPage", "language", "theme", "snapDistance", "multiviewLayout",
			"service", "server", "customServer", "key", "show", "authPw", "authPwShow", "outputMode",
			"simpleOutputVBitrate", "simpleOutStrEncoder", "simpleRBEstimate", "advOutTabs", "advOutEncoder",
			"advOutRescale", "advOutRecType", "advOutFFFormat", "advOutFFVEncoder", "advOutTrack6Name",
			"advReplayBuf", "advRBEstimate", "sampleRate", "channelSetup", "auxAudioDevice4", "monitoringDevice",
			"audioMsg", "audioMsg_2", "baseResolution", "outputResolution", "fpsTypes", "fpsDenominator",
			"videoMsg", "colorFormat", "colorRange", "disableOSXVSync", "filenameFormatting",
			"autoRemux", "streamDelayInfo", "reconnectMaxRetries", "bindToIP", "disableFocusHotkeys",
			"advancedMsg2"};
		for (const char *name : present)
			QVERIFY2(dlg.findChild<QWidget *>(name), name);
		const char *const gone[] = {"rendererLabel", "renderer", "adapterLabel", "adapter",
					    "processPriorityLabel", "processPriority", "advancedGeneralGroupBox",
					    "enableNewSocketLoop", "enableLowLatencyMode", "browserHWAccel",
					    "sourcesGroup", "disableAudioDucking"};
		for (const char *name : gone)
			QVERIFY2(!dlg.findChild<QWidget *>(name), name);

		/* The tab chain through all pages, without the deleted controls. */
		QStringList expected = {"listWidget", "scrollArea_2", "language", "theme", "enableAutoUpdates",
					"openStatsOnStartup", "warnBeforeStreamStart", "warnBeforeStreamStop",
					"recordWhenStreaming", "keepRecordStreamStops", "replayWhileStreaming",
					"keepReplayStreamStops", "snappingEnabled", "snapDistance", "screenSnapping",
					"sourceSnapping", "centerSnapping", "hideProjectorCursor", "projectorAlwaysOnTop",
					"saveProjectors", "systemTrayEnabled", "systemTrayWhenStarted", "systemTrayAlways",
					"overflowHide", "overflowAlwaysVisible", "overflowSelectionHide", "doubleClickSwitch",
					"studioPortraitLayout", "multiviewMouseSwitch", "multiviewDrawNames",
					"multiviewDrawAreas", "multiviewLayout", "service", "connectAccount", "useStreamKey",
					"server", "customServer", "key", "show", "connectAccount2", "disconnectAccount",
					"useAuth", "authUsername", "authPw", "authPwShow", "scrollArea_3", "outputMode",
					"simpleOutputVBitrate", "simpleOutStrEncoder", "simpleOutputABitrate",
					"simpleOutAdvanced", "simpleOutEnforce", "simpleOutPreset", "simpleOutCustom",
					"simpleOutputPath", "simpleOutputBrowse", "simpleNoSpace", "simpleOutRecQuality",
					"simpleOutRecFormat", "simpleOutRecEncoder", "simpleOutMuxCustom", "simpleReplayBuf",
					"simpleRBSecMax", "simpleRBMegsMax", "advOutTabs"};
		for (int i = 1; i <= 6; i++)
			expected << QString("advOutTrack%1").arg(i);
		expected << QStringList{"advOutEncoder", "advOutApplyService", "advOutUseRescale", "advOutRescale",
					"advOutRecType", "advOutRecPath", "advOutRecPathBrowse", "advOutNoSpace",
					"advOutRecFormat"};
		for (int i = 1; i <= 6; i++)
			expected << QString("advOutRecTrack%1").arg(i);
		expected << QStringList{"advOutRecEncoder", "advOutRecUseRescale", "advOutRecRescale", "advOutMuxCustom",
					"advOutFFType", "advOutFFRecPath", "advOutFFPathBrowse", "advOutFFNoSpace",
					"advOutFFFormat", "advOutFFMCfg", "advOutFFVBitrate", "advOutFFVGOPSize",
					"advOutFFUseRescale", "advOutFFRescale", "advOutFFIgnoreCompat", "advOutFFVEncoder",
					"advOutFFVCfg", "advOutFFABitrate"};
		for (int i = 1; i <= 6; i++)
			expected << QString("advOutFFTrack%1").arg(i);
		expected << QStringList{"advOutFFAEncoder", "advOutFFACfg", "advOutFFURL"};
		for (int i = 1; i <= 6; i++)
			expected << QString("advOutTrack%1Bitrate").arg(i) << QString("advOutTrack%1Name").arg(i);
		expected << QStringList{"advReplayBuf", "advRBSecMax", "advRBMegsMax", "sampleRate", "channelSetup",
					"desktopAudioDevice1", "desktopAudioDevice2", "auxAudioDevice1", "auxAudioDevice2",
					"auxAudioDevice3", "auxAudioDevice4", "meterDecayRate", "peakMeterType",
					"monitoringDevice", "baseResolution", "outputResolution", "downscaleFilter",
					"fpsType", "fpsCommon", "fpsInteger", "fpsNumerator", "fpsDenominator", "scrollArea",
					"colorFormat", "colorSpace", "colorRange", "disableOSXVSync", "resetOSXVSync",
					"filenameFormatting", "overwriteIfExists", "autoRemux", "simpleRBPrefix",
					"simpleRBSuffix", "streamDelayEnable", "streamDelaySec", "streamDelayPreserve",
					"reconnectEnable", "reconnectRetryDelay", "reconnectMaxRetries", "bindToIP",
					"disableFocusHotkeys"};
		QStringList chain;
		QWidget *cur = dlg.ui->listWidget;
		// The focus chain is a ring, so the walk ends when it is back at the list. The bound of
		// 5000 steps stops it should the chain not lead back there.
		for (int i = 0; i < 5000 && cur; i++) {
			// Containers and labels are in the ring too; those that Tab does not stop at are left
			// out.
			if (cur->focusPolicy() & Qt::TabFocus)
				chain << cur->objectName();
			cur = cur->nextInFocusChain();
			if (cur == dlg.ui->listWidget)
				break;
		}
		// Starts at -1 so that the first search begins at index 0. Each name is sought behind the
		// previous match: after a match at 4 the search starts at 5, and a name sitting at 3 gives
		// -1, which fails. Other widgets may stand between the expected ones.
		int at = -1;
		for (const QString &name : expected) {
			QVERIFY2(dlg.findChild<QWidget *>(name), qPrintable(name));
			const int next = chain.indexOf(name, at + 1);
			QVERIFY2(next > at, qPrintable(name + " out of order in: " + chain.join(" ")));
			at = next;
		}
	}

	// Tests the generated form on a bare QDialog, so what holds here comes from the form's own
	// values and connections and not from code in ZIZBasicSettings.
	void formAloneBeforeTheDialogChangesIt()
	{
		QDialog plain;
		Ui_ZIZBasicSettings form;
		form.setupUi(&plain);
		QCOMPARE(form.listWidget->currentRow(), 0);
		QCOMPARE(form.settingsPages->currentIndex(), 2);
		for (QComboBox *box : {form.simpleOutputABitrate, form.advOutTrack1Bitrate, form.advOutTrack2Bitrate,
				       form.advOutTrack3Bitrate, form.advOutTrack4Bitrate, form.advOutTrack5Bitrate,
				       form.advOutTrack6Bitrate}) {
			QCOMPARE(box->currentIndex(), 8);
			QCOMPARE(box->currentText(), QString("192"));
		}
		// The form connects the two itself: choosing the third kind of frame rate turns the stack
		// to its third page.
		form.fpsType->setCurrentIndex(2);
		QCOMPARE(form.fpsTypes->currentIndex(), 2);
		// Showing the dialog first makes its children count as shown, so that isHidden()
		// afterwards tells what the check box did and not that nothing has been shown yet.
		plain.show();
		form.simpleOutAdvanced->setChecked(false);
		for (QWidget *row : {static_cast<QWidget *>(form.simpleOutPreset), static_cast<QWidget *>(form.label_24),
				     static_cast<QWidget *>(form.simpleOutCustom), static_cast<QWidget *>(form.label_23),
				     static_cast<QWidget *>(form.simpleOutEnforce)})
			QVERIFY(row->isHidden());
		form.simpleOutAdvanced->setChecked(true);
		QVERIFY(!form.simpleOutEnforce->isHidden());
		form.advOutUseRescale->setChecked(true);
		QVERIFY(form.advOutRescale->isEnabled());
	}

	void iconsAreTheSevenPictures()
	{
		ZIZBasicSettings dlg(w);
		for (int row = 0; row < 7; row++)
			QVERIFY(!dlg.ui->listWidget->item(row)->icon().isNull());
		const char *const props[] = {"generalIcon", "streamIcon", "outputIcon", "audioIcon",
					     "videoIcon", "hotkeysIcon", "advancedIcon"};
		QPixmap red(16, 16);
		red.fill(Qt::red);
		for (int row = 0; row < 7; row++) {
			// setProperty() returns false for a name that is no declared property, so this also
			// proves that the dialog declares all seven. The names stand in row order: setting
			// props[3] must change the icon of row 3.
			QVERIFY(dlg.setProperty(props[row], QIcon(red)));
			const QImage shown = dlg.ui->listWidget->item(row)->icon().pixmap(16, 16).toImage();
			// One pixel in the middle is enough, since the whole picture is red and the icon is
			// asked for in its own size.
			QCOMPARE(shown.pixelColor(8, 8), QColor(Qt::red));
		}
	}

	void outputsAndInFocusHotkeysComeBack_data()
	{
		QTest::addColumn<bool>("disableInFocus");
		QTest::newRow("in-focus hotkeys off") << true;
		QTest::newRow("in-focus hotkeys on") << false;
	}

	void outputsAndInFocusHotkeysComeBack()
	{
		QFETCH(bool, disableInFocus);
		config_set_bool(AppGlobalConfig(), "General", "DisableHotkeysInFocus", disableInFocus);
		// The second round shows that closing the first dialog left nothing behind: the count
		// again goes from 0 to 1 and back, and the in-focus state again follows the setting.
		for (int i = 0; i < 2; i++) {
			{
				ZIZBasicSettings dlg(w);
				QCOMPARE(w->outputsDisabledCount, 1);
				QVERIFY(!CurrentApp()->InFocusHotkeysEnabled());
				/* Starting through the window does nothing meanwhile. */
				w->StartStreaming();
				QVERIFY(!w->StreamingActive());
			}
			QCOMPARE(w->outputsDisabledCount, 0);
			// The state comes back from the stored setting: with "DisableHotkeysInFocus" true,
			// in-focus hotkeys stay off after closing too.
			QCOMPARE(CurrentApp()->InFocusHotkeysEnabled(), !disableInFocus);
		}
		// Both the stored key and the running state are put back, because the application is
		// shared with the tests that follow.
		config_set_bool(AppGlobalConfig(), "General", "DisableHotkeysInFocus", false);
		CurrentApp()->EnableInFocusHotkeys(true);
	}

	void bindAddressListHoldsDefaultOnly()
	{
		ZIZBasicSettings dlg(w);
		QCOMPARE(dlg.ui->bindToIP->count(), 1);
		QCOMPARE(dlg.ui->bindToIP->itemData(0).toString(), QString("default"));
	}

	/* ---- change tracking ---- */

	void everyHookedWidgetMarksItsPage()
	{
		ZIZBasicSettings dlg(w);
		QVERIFY(!dlg.Changed());
		QList<QWidget *> hooked;
		// Hooking a widget leaves a property "changed" on it, false at first, so a valid property
		// finds the hooked widgets without a list of names. Properties views are left out because
		// EmitChange has no signal for them.
		for (QWidget *x : dlg.findChildren<QWidget *>())
			if (x->property("changed").isValid() && !qobject_cast<ZIZPropertiesView *>(x))
				hooked << x;
		/* 159 hooks, five of them on controls the dialog deletes. */
		QCOMPARE(hooked.size(), 154);
		for (QWidget *x : hooked)
			QVERIFY2(!Changed(x), qPrintable(x->objectName()));

		// Ties a page to the dialog's own flag for it. The pointer reads the flag as it is after
		// each emission, where a copied bool would stay at its first value.
		struct Page {
			QWidget *page;
			bool *flag;
		};
		const Page pages[] = {{dlg.ui->generalPage, &dlg.generalChanged},  {dlg.ui->streamPage, &dlg.stream1Changed},
				      {dlg.ui->outputPage, &dlg.outputsChanged},   {dlg.ui->audioPage, &dlg.audioChanged},
				      {dlg.ui->videoPage, &dlg.videoChanged},      {dlg.ui->advancedPage, &dlg.advancedChanged}};
		for (QWidget *x : hooked) {
			// Cleared before each widget, so that a page flag found set can come from this widget
			// alone.
			dlg.ClearChanged();
			EmitChange(x);
			QVERIFY2(Changed(x), qPrintable(x->objectName()));
			bool *expected = nullptr;
			for (const Page &p : pages)
				if (p.page->isAncestorOf(x))
					expected = p.flag;
			// This one does not follow the page that holds it: a new monitoring device counts as
			// an advanced change.
			if (x == dlg.ui->monitoringDevice)
				expected = &dlg.advancedChanged;
			if (x == dlg.ui->baseResolution || x == dlg.ui->outputResolution)
				continue; /* marks only valid texts; the video page's tests */
			QVERIFY2(expected && *expected, qPrintable(x->objectName()));
			QVERIFY(dlg.ui->buttonBox->button(QDialogButtonBox::Apply)->isEnabled());
		}
		/* The editable lists answer their text, not their index. */
		dlg.ClearChanged();
		// The loop above has marked this list, so its own mark is removed by hand before the index
		// signal is shown to leave it alone.
		dlg.ui->advOutRescale->setProperty("changed", false);
		QMetaObject::invokeMethod(dlg.ui->advOutRescale, "currentIndexChanged", Q_ARG(int, 0));
		QVERIFY(!dlg.outputsChanged && !Changed(dlg.ui->advOutRescale));
	}

	void codeChangesMarkNothingClicksDo()
	{
		ZIZBasicSettings dlg(w);
		dlg.show();
		QVERIFY(QTest::qWaitForWindowExposed(&dlg));
		QVERIFY(!dlg.ui->buttonBox->button(QDialogButtonBox::Apply)->isEnabled());
		// setChecked() emits toggled() but not clicked(), and a hooked check box listens to the
		// latter. That is how loading can fill the page without making it dirty.
		dlg.ui->advOutApplyService->setChecked(!dlg.ui->advOutApplyService->isChecked());
		QVERIFY(!dlg.outputsChanged && !Changed(dlg.ui->advOutApplyService));
		const bool before = dlg.ui->advOutApplyService->isChecked();
		// Clicks near the left edge, on the check mark. A check box can be wider than its text,
		// and a click in the middle of it could then miss the part that reacts.
		QTest::mouseClick(dlg.ui->advOutApplyService, Qt::LeftButton, {}, QPoint(4, dlg.ui->advOutApplyService->height() / 2));
		QVERIFY(dlg.outputsChanged && Changed(dlg.ui->advOutApplyService));
		/* Changed back: still dirty, and the shown value is saved. */
		QTest::mouseClick(dlg.ui->advOutApplyService, Qt::LeftButton, {}, QPoint(4, dlg.ui->advOutApplyService->height() / 2));
		QCOMPARE(dlg.ui->advOutApplyService->isChecked(), before);
		QVERIFY(dlg.outputsChanged);
		// The profile gets the opposite value first, so that the comparison after Apply proves a
		// write. Otherwise the right value could simply have been there all along.
		config_set_bool(Config(), "AdvOut", "ApplyServiceSettings", !before);
		dlg.ui->buttonBox->button(QDialogButtonBox::Apply)->click();
		QCOMPARE(config_get_bool(Config(), "AdvOut", "ApplyServiceSettings"), before);
		QVERIFY(!dlg.Changed());
		QVERIFY(!dlg.ui->buttonBox->button(QDialogButtonBox::Apply)->isEnabled());

		/* After Apply a widget changed once is written again. */
		config_set_bool(Config(), "AdvOut", "ApplyServiceSettings", !before);
		// Another widget makes the page dirty here. "ApplyServiceSettings" is still written,
		// because the mark on its check box outlives the Apply that cleared the page flags.
		EmitChange(dlg.ui->simpleOutMuxCustom);
		dlg.ui->buttonBox->button(QDialogButtonBox::Apply)->click();
		QCOMPARE(config_get_bool(Config(), "AdvOut", "ApplyServiceSettings"), before);
		config_set_bool(Config(), "AdvOut", "ApplyServiceSettings", true);
	}

	void okWithoutChangesRewritesBothFilesAndLogsNothing()
	{
		const std::string basic = host::ProfileFile("basic.ini");
		// With the file gone beforehand, finding it afterwards proves that OK wrote it. There was
		// no older file to keep, so no ".bak" may appear, and a leftover ".tmp" would mean that
		// the write did not finish.
		os_unlink(basic.c_str());
		const int before = host::Log::Get().Count("Settings changed");
		ZIZBasicSettings dlg(w);
		dlg.show();
		const int resets = host::Log::Get().Count("video settings reset:");
		dlg.ui->buttonBox->button(QDialogButtonBox::Ok)->click();
		QVERIFY(!dlg.isVisible());
		QVERIFY(Exists(basic));
		QVERIFY(!Exists(basic + ".bak"));
		QVERIFY(!Exists(basic + ".tmp"));
		QCOMPARE(host::Log::Get().Count("Settings changed"), before);
		QCOMPARE(host::Log::Get().Count("video settings reset:"), resets);
		QVERIFY(w->projectChanged);
	}

	void dirtyPagesAreLoggedInPageOrder()
	{
		ZIZBasicSettings dlg(w);
		// Marked in the opposite order, audio before outputs, so that the log line shows the order
		// of the pages and not that of the edits.
		EmitChange(dlg.ui->meterDecayRate);
		EmitChange(dlg.ui->advOutTrack2Name);
		std::vector<std::string> lines;
		// The watcher writes into a local vector by reference and therefore has to be removed
		// again before this function returns.
		host::Log::Get().SetWatcher([&](const std::string &l) { lines.push_back(l); });
		dlg.SaveSettings();
		host::Log::Get().SetWatcher(nullptr);
		auto it = std::find(lines.begin(), lines.end(), "Settings changed (outputs, audio)");
		QVERIFY(it != lines.end());
		// The ruler of 48 dashes must follow directly. This check keeps the next line from reading
		// past the end when the message was the last one logged.
		QVERIFY(it + 1 != lines.end());
		QCOMPARE(*(it + 1), std::string(48, '-'));
	}

	/* A refused video reset is reported and the file keeps the keys the
	 * canvas took; with the canvas in use the reset waits for a later one:
	 * the keys are saved and nothing is said. */
	void refusedVideoResetIsReportedOutputsActiveIsNot()
	{
		struct ziz_video_info before = {};
		QVERIFY(ziz_get_video_info(&before));
		const std::string basic = host::ProfileFile("basic.ini");
		// Copied into QStrings at once, because the profile's values change below and a pointer
		// into the config could go stale.
		const QString cx = config_get_string(Config(), "Video", "OutputCX");
		const QString rate = config_get_string(Config(), "Video", "FPSCommon");
		BoxAnswerer boxes;
		{
			ZIZBasicSettings dlg(w);
			dlg.ui->fpsCommon->setCurrentText("48");
			/* One the page would not let through, reached the profile some
			 * other way. */
			config_set_uint(Config(), "Video", "OutputCX", 641);
			dlg.SaveSettings();
			// After the refusal the page shows the old rate again, although "48" was chosen and
			// saved in the dialog.
			QCOMPARE(dlg.ui->fpsCommon->currentText(), rate);
		}
		QCOMPARE(int(boxes.seen.size()), 1);
		QVERIFY2(boxes.seen[0].text.contains("-3"), qPrintable(boxes.seen[0].text));
		struct ziz_video_info after = {};
		QVERIFY(ziz_get_video_info(&after));
		// The engine still runs with the old size and rate, so a refused reset leaves the canvas
		// as it was.
		QCOMPARE(after.output_width, before.output_width);
		QCOMPARE(after.fps_num, before.fps_num);
		const std::string file = ReadFile(basic);
		// The line end belongs to the search: without it a stored width of 64 would also be found
		// in "OutputCX=641".
		QVERIFY2(file.find("OutputCX=" + cx.toStdString() + "\n") != std::string::npos, file.c_str());
		QVERIFY2(file.find("FPSCommon=48") == std::string::npos, file.c_str());

		// A raw video callback keeps the canvas in use. The lambda is held in a variable because
		// removal needs the same callback and parameter as the registration.
		auto frames = [](void *, struct video_data *) {};
		QVERIFY(ziz_add_raw_video(frames, nullptr));
		{
			ZIZBasicSettings dlg(w);
			dlg.ui->fpsCommon->setCurrentText("48");
			dlg.SaveSettings();
		}
		ziz_remove_raw_video(frames, nullptr);
		// Still the one box from the first part: the postponed reset adds none, while the file now
		// does hold the new rate.
		QCOMPARE(int(boxes.seen.size()), 1);
		QVERIFY(ReadFile(basic).find("FPSCommon=48") != std::string::npos);
		// Without the key the default rate applies again, and the reset, now that nothing uses the
		// canvas, brings the engine back to it for the next tests.
		config_remove_value(Config(), "Video", "FPSCommon");
		QCOMPARE(w->ResetVideo(), 0);
	}

	/* The window's close and a real Escape key go the same way: a question
	 * when something is unsaved, and the log line in every case. Answer 0:
	 * nothing changed, so no question. */
	void closingWithChangesAsks_data()
	{
		QTest::addColumn<int>("answer");
		QTest::addColumn<bool>("escape");
		// Two ways of closing times four cases make eight rows. newRow() copies its tag, so the
		// temporary string behind qPrintable() lives long enough.
		for (bool escape : {false, true}) {
			const QString how = escape ? "Escape, " : "close, ";
			QTest::newRow(qPrintable(how + "Cancel")) << int(QMessageBox::Cancel) << escape;
			QTest::newRow(qPrintable(how + "No")) << int(QMessageBox::No) << escape;
			QTest::newRow(qPrintable(how + "Yes")) << int(QMessageBox::Yes) << escape;
			QTest::newRow(qPrintable(how + "nothing changed")) << 0 << escape;
		}
	}

	void closingWithChangesAsks()
	{
		QFETCH(int, answer);
		QFETCH(bool, escape);
		config_set_string(Config(), "AdvOut", "Track3Name", "loaded");
		// Removes the key in its destructor, because a failing QVERIFY or QCOMPARE returns from
		// the function at once and would skip a cleanup written at the end. Declared before the
		// dialog, it runs after the dialog is gone.
		struct Unset {
			config_t *config;
			~Unset() { config_remove_value(config, "AdvOut", "Track3Name"); }
		} unset{Config()};
		BoxAnswerer boxes;
		ZIZBasicSettings dlg(w);
		dlg.show();
		QVERIFY(QTest::qWaitForWindowExposed(&dlg));
		if (escape)
			QVERIFY(settings_test::FocusForKeys(&dlg, dlg.ui->advOutTrack3Name));
		// With answer 0 nothing is edited and nothing queued, so a question asked by mistake would
		// be recorded in `boxes` and fail the count below.
		if (answer) {
			dlg.ui->advOutTrack3Name->setText("edited");
			QVERIFY(dlg.outputsChanged);
			boxes.Queue(QMessageBox::StandardButton(answer));
		}
		const int closes = host::Log::Get().Count("Close Setting Window");
		if (escape) {
			QVERIFY(settings_test::Xdotool({"key", "Escape"}));
			// The key goes through the X server and comes back as an event, so the log line has to
			// be waited for. close() has done its work when it returns, question included.
			QTRY_COMPARE(host::Log::Get().Count("Close Setting Window"), closes + 1);
		} else {
			dlg.close();
		}
		QCOMPARE(int(boxes.seen.size()), answer ? 1 : 0);
		if (answer)
			QCOMPARE(boxes.seen[0].title, LocaleQText("Basic.Settings.ConfirmTitle"));
		// Exactly one line for each attempt to close, also when Cancel keeps the window open.
		QCOMPARE(host::Log::Get().Count("Close Setting Window"), closes + 1);
		const QString stored = config_get_string(Config(), "AdvOut", "Track3Name");
		switch (answer) {
		case QMessageBox::Cancel:
			QVERIFY(dlg.isVisible());
			QVERIFY(dlg.outputsChanged);
			QCOMPARE(dlg.ui->advOutTrack3Name->text(), QString("edited"));
			QCOMPARE(stored, QString("loaded"));
			break;
		// Saying No reloads the page: the field shows "loaded" again, not the discarded text. With
		// nothing changed the field simply still holds it, so both cases share the checks.
		case QMessageBox::No:
		case 0:
			QVERIFY(!dlg.isVisible());
			QCOMPARE(dlg.ui->advOutTrack3Name->text(), QString("loaded"));
			QCOMPARE(stored, QString("loaded"));
			break;
		// What remains is Yes: the edit is stored and the window closes.
		default:
			QVERIFY(!dlg.isVisible());
			QCOMPARE(stored, QString("edited"));
		}
	}

	void cancelButtonAsksNothing()
	{
		BoxAnswerer boxes;
		ZIZBasicSettings dlg(w);
		dlg.show();
		// The theme expected after Cancel is the one in savedTheme, so the test sets it to a known
		// name here.
		dlg.savedTheme = "System";
		dlg.ui->advOutTrack3Name->setText("edited");
		dlg.ui->buttonBox->button(QDialogButtonBox::Cancel)->click();
		QVERIFY(!dlg.isVisible());
		QVERIFY(boxes.seen.empty());
		QCOMPARE(QString(CurrentApp()->GetTheme()), QString("System"));
		// The edited name is dropped without a question, unlike on closing the window: the profile
		// holds no user value for it.
		QVERIFY(!config_has_user_value(Config(), "AdvOut", "Track3Name"));
	}

	/* ---- output page, simple mode ---- */

	void simpleEstimates_data()
	{
		QTest::addColumn<int>("video");
		QTest::addColumn<QString>("audio");
		QTest::addColumn<int>("seconds");
		QTest::addColumn<QString>("megabytes");
		// kbit/s times seconds as bytes, in units of 1048576, rounded down but at least 1. (2500 +
		// 160) * 1000 * 15 / 8 is 4987500 bytes, about 4.76, shown as 4. The second row gives
		// 145000 bytes, about 0.14, shown as 1.
		QTest::newRow("2500 + 160, 15 s") << 2500 << "160" << 15 << "4";
		QTest::newRow("200 + 32, 5 s") << 200 << "32" << 5 << "1";
	}

	void simpleEstimates()
	{
		QFETCH(int, video);
		QFETCH(QString, audio);
		QFETCH(int, seconds);
		QFETCH(QString, megabytes);
		Set("Output", "Mode", "Simple");
		// With the quality "Stream" the recording uses the stream's bitrates, so both values set
		// below enter the estimate and no size limit has to be typed in.
		Set("SimpleOutput", "RecQuality", "Stream");
		ZIZBasicSettings dlg(w);
		dlg.show();
		dlg.ui->simpleOutputVBitrate->setValue(video);
		dlg.ui->simpleOutputABitrate->setCurrentText(audio);
		// On a list that cannot be edited, setCurrentText() ignores a text that is not offered.
		// This check catches that before the estimate is compared.
		QCOMPARE(dlg.ui->simpleOutputABitrate->currentText(), audio);
		dlg.ui->simpleRBSecMax->setValue(seconds);
		QCOMPARE(dlg.ui->simpleRBEstimate->text(),
			 LocaleQText("Basic.Settings.Output.ReplayBuffer.Estimate").arg(megabytes));
		QVERIFY(dlg.ui->simpleRBMegsMax->isHidden());

		dlg.ui->simpleOutputVBitrate->setValue(2500);
		dlg.ui->simpleOutputABitrate->setCurrentText("160");
		dlg.ui->streamDelaySec->setValue(20);
		// The same arithmetic for the stream delay: 2660 * 1000 * 20 / 8 is 6650000 bytes, about
		// 6.34 units of 1048576, shown as 6.
		QCOMPARE(dlg.ui->streamDelayInfo->text(), MakeMemorySizeString(2660, 20));
		QVERIFY(dlg.ui->streamDelayInfo->text().contains("6"));
		QCOMPARE(MakeMemorySizeString(2660, 20),
			 LocaleQText("Basic.Settings.Advanced.StreamDelay.MemoryUsage").arg("6"));
	}

	void simpleWarnings()
	{
		Set("Output", "Mode", "Simple");
		ZIZBasicSettings dlg(w);
		// A QVERIFY that fails in here leaves the lambda, not the test function. The test still
		// counts as failed, but the lines after the call run.
		auto setData = [](QComboBox *box, const char *data) {
			const int idx = box->findData(QString(data));
			QVERIFY(idx >= 0);
			box->setCurrentIndex(idx);
		};
		const QString encoderWarn = LocaleQText("Basic.Settings.Output.Simple.Warn.Encoder");
		dlg.loading = true; /* no lossless question here */
		setData(dlg.ui->simpleOutStrEncoder, "x264");
		setData(dlg.ui->simpleOutRecEncoder, "x264_lowcpu");
		setData(dlg.ui->simpleOutRecQuality, "HQ");
		dlg.ui->simpleOutRecFormat->setCurrentText("flv");
		// Two different software encoders at once, "x264" for the stream and "x264_lowcpu" for the
		// recording, bring up the encoder warning.
		QLabel *label = WarningLabel(&dlg, "warningLabel");
		QVERIFY(label && label->text().contains(encoderWarn));
		QCOMPARE(dlg.ui->autoRemux->text(), LocaleQText("Basic.Settings.Advanced.AutoRemux"));

		// With the stream on hardware one software encoder is left, so the encoder warning goes.
		// The label may stay for other reasons, hence the check of its text.
		setData(dlg.ui->simpleOutStrEncoder, "nvenc");
		label = WarningLabel(&dlg, "warningLabel");
		QVERIFY(!label || !label->text().contains(encoderWarn));

		// Lossless brings the encoder warning back although the stream still uses "nvenc", so both
		// texts stand in one label.
		setData(dlg.ui->simpleOutRecQuality, "Lossless");
		label = WarningLabel(&dlg, "warningLabel");
		QVERIFY(label && label->text().contains(LocaleQText("Basic.Settings.Output.Simple.Warn.Lossless")) &&
			label->text().contains(encoderWarn));
		QVERIFY(dlg.ui->simpleOutRecEncoder->isHidden() && dlg.ui->simpleOutRecFormat->isHidden());
		QVERIFY(dlg.ui->simpleReplayBuf->isHidden() && dlg.ui->replayBufferGroupBox->isHidden());

		/* The MP4 note also while the format row is hidden. */
		dlg.ui->simpleOutRecFormat->setCurrentText("mov");
		label = WarningLabel(&dlg, "warningLabel");
		QVERIFY(label && label->text().contains(LocaleQText("OutputWarnings.MP4Recording")));
		QCOMPARE(dlg.ui->autoRemux->text(), LocaleQText("Basic.Settings.Advanced.AutoRemux") + " " +
							    LocaleQText("Basic.Settings.Advanced.AutoRemux.MP4"));
		// After all these changes a single label exists: the warning is replaced or updated, not
		// added to.
		QCOMPARE(dlg.findChildren<QLabel *>("warningLabel").size(), 1);
		dlg.loading = false;
	}

	void simpleBitrateWarningFollowsTheServiceLimit_data()
	{
		QTest::addColumn<bool>("advanced");
		QTest::addColumn<bool>("enforce");
		QTest::addColumn<bool>("warned");
		// The limit is lifted only with advanced on and enforce off. In the last row enforce is
		// off as well, but without advanced it does not count, and 5000 is warned about.
		QTest::newRow("advanced, not enforced") << true << false << false;
		QTest::newRow("advanced, enforced") << true << true << true;
		QTest::newRow("not advanced") << false << false << true;
	}

	void simpleBitrateWarningFollowsTheServiceLimit()
	{
		QFETCH(bool, advanced);
		QFETCH(bool, enforce);
		QFETCH(bool, warned);
		Set("Output", "Mode", "Simple");
		/* "Lecture Hall TV" allows 3500 kb/s. */
		ZIZService old(w->GetService());
		ZIZData s = ZIZDataTake(ziz_data_create());
		ziz_data_set_string(s, "service", "Lecture Hall TV");
		w->SetService(ZIZServiceTake(ziz_service_create("rtmp_common", "default_service", s, nullptr)));
		{
			ZIZBasicSettings dlg(w);
			dlg.ui->simpleOutAdvanced->setChecked(advanced);
			dlg.ui->simpleOutEnforce->setChecked(enforce);
			dlg.ui->simpleOutputVBitrate->setValue(5000);
			QLabel *label = WarningLabel(&dlg, "warningLabel");
			const QString text = LocaleQText("Basic.Settings.Output.Simple.Warn.VideoBitrate").arg(3500);
			QCOMPARE(label != nullptr && label->text().contains(text), warned);
		}
		w->SetService(old);
	}

	void losslessIsAskedOnceAndRefusedByQueuedCall()
	{
		Set("Output", "Mode", "Simple");
		Set("SimpleOutput", "RecQuality", "Lossless");
		BoxAnswerer boxes;
		{
			ZIZBasicSettings dlg(w);
			QVERIFY(boxes.seen.empty()); /* loading asks nothing */
			QCOMPARE(dlg.ui->simpleOutRecQuality->currentData().toString(), QString("Lossless"));
		}
		Set("SimpleOutput", "RecQuality", "Small");
		ZIZBasicSettings dlg(w);
		boxes.Queue(QMessageBox::No);
		dlg.ui->simpleOutRecQuality->setCurrentIndex(dlg.ui->simpleOutRecQuality->findData(QString("Lossless")));
		// The question runs inside setCurrentIndex(), so it has been asked and answered by the
		// time that call returns.
		QCOMPARE(int(boxes.seen.size()), 1);
		// The way back to "Small" is a queued call, so the old choice returns only after the event
		// loop has run.
		QTRY_COMPARE(dlg.ui->simpleOutRecQuality->currentData().toString(), QString("Small"));
		// Leaves time for a second question, which the change back to "Small" must not raise.
		QTest::qWait(20);
		QCOMPARE(int(boxes.seen.size()), 1);
		Set("SimpleOutput", "RecQuality", "Stream");
	}

	void nvencPresetsLeaveOutBdAndLossless()
	{
		Set("Output", "Mode", "Simple");
		Set("SimpleOutput", "StreamEncoder", "nvenc");
		Set("SimpleOutput", "NVENCPreset", "llhq");
		ZIZBasicSettings dlg(w);
		QStringList values;
		for (int i = 0; i < dlg.ui->simpleOutPreset->count(); i++)
			values << dlg.ui->simpleOutPreset->itemData(i).toString();
		// The fake NVENC type offers seven presets; "bd", "lossless" and "losslesshp" are left out
		// and the other four keep their order.
		QCOMPARE(values, (QStringList{"default", "hq", "ll", "llhq"}));
		QCOMPARE(dlg.ui->simpleOutPreset->currentData().toString(), QString("llhq"));
		/* The hardware rows of both encoder lists, in table order. */
		QStringList tokens;
		for (int i = 0; i < dlg.ui->simpleOutRecEncoder->count(); i++)
			tokens << dlg.ui->simpleOutRecEncoder->itemData(i).toString();
		// RegisterFakeEncoders adds the NVENC type before the QSV one, yet "qsv" stands first
		// here, so registration order does not decide.
		QCOMPARE(tokens, (QStringList{"x264", "x264_lowcpu", "qsv", "nvenc"}));
		Set("SimpleOutput", "StreamEncoder", "x264");
	}

	void stereoCutsTheAudioListAtLoad()
	{
		Set("Output", "Mode", "Simple");
		config_set_uint(Config(), "SimpleOutput", "ABitrate", 384);
		// Proves that some encoder does offer 384. Otherwise the missing 384 in the list below
		// could come from the encoders and not from the stereo cut.
		QCOMPARE(FindClosestAvailableAACBitrate(384), 384);
		{
			/* Under stereo the stored 384 is not offered: the form's 192 stays. */
			ZIZBasicSettings dlg(w);
			QComboBox *box = dlg.ui->simpleOutputABitrate;
			// The last entry is the highest one left: under stereo the list ends at the offered
			// bitrate closest to 320.
			QCOMPARE(box->itemText(box->count() - 1).toInt(), FindClosestAvailableAACBitrate(320));
			QCOMPARE(box->currentText(), QString("192"));
			QVERIFY(!Changed(box));
		}
		// With 5.1 there is no cut at 320, so a newly built dialog finds the stored 384 in its
		// list and selects it.
		Set("Audio", "ChannelSetup", "5.1");
		ZIZBasicSettings dlg(w);
		QComboBox *box = dlg.ui->simpleOutputABitrate;
		QCOMPARE(box->currentText(), QString("384"));
		/* The layout became stereo and the page loads again, as a discard
		 * does: the cut takes the current item, the closest to 160 shows,
		 * marked for the next save, while the page stays clean. */
		Set("Audio", "ChannelSetup", "Stereo");
		dlg.ClearChanged();
		// ClearChanged is followed by clearing the box's own mark, so that the mark found after
		// the reload can only have been set by the reload.
		box->setProperty("changed", false);
		dlg.LoadOutputSettings();
		QCOMPARE(box->itemText(box->count() - 1).toInt(), FindClosestAvailableAACBitrate(320));
		QCOMPARE(box->currentText(), QString::number(FindClosestAvailableAACBitrate(160)));
		QVERIFY(Changed(box));
		QVERIFY(!dlg.outputsChanged);
		config_set_uint(Config(), "SimpleOutput", "ABitrate", 160);
	}

	// Exact means that letter case counts. Fresh means that an answer is not remembered:
	// "late_h264" is first refused and, once registered, accepted by the same call.
	void encoderAvailabilityIsExactAndFresh()
	{
		QVERIFY(EncoderAvailable("ziz_x264"));
		QVERIFY(!EncoderAvailable("ZIZ_X264"));
		QVERIFY(!EncoderAvailable("late_h264"));
		struct ziz_encoder_info info = {};
		info.id = "late_h264";
		info.type = ZIZ_ENCODER_VIDEO;
		info.codec = "h264";
		info.get_name = [](void *) -> const char * { return "Late"; };
		// Any pointer that is not null will do as the encoder's data, since none of these
		// callbacks reads through it.
		info.create = [](ziz_data_t *, ziz_encoder_t *) -> void * { return reinterpret_cast<void *>(1); };
		info.destroy = [](void *) {};
		info.encode = [](void *, encoder_frame *, encoder_packet *, bool *r) { *r = false; return true; };
		ziz_register_encoder(&info);
		QVERIFY(EncoderAvailable("late_h264"));
	}

	/* ---- stream page ---- */

	void customServiceLoads()
	{
		ZIZService old(w->GetService());
		ZIZData s = ZIZDataTake(ziz_data_create());
		ziz_data_set_string(s, "server", "rtmp://127.0.0.1:1/live");
		ziz_data_set_string(s, "key", "secret-key");
		ziz_data_set_bool(s, "use_auth", true);
		ziz_data_set_string(s, "username", "u");
		w->SetService(ZIZServiceTake(ziz_service_create("rtmp_custom", "default_service", s, nullptr)));
		{
			ZIZBasicSettings dlg(w);
			dlg.show();
			QCOMPARE(dlg.ui->service->currentIndex(), 0);
			QCOMPARE(dlg.ui->service->currentData().toInt(), 2);
			QCOMPARE(dlg.ui->serverStackedWidget->currentIndex(), 1);
			QCOMPARE(dlg.ui->customServer->text(), QString("rtmp://127.0.0.1:1/live"));
			QCOMPARE(dlg.ui->key->text(), QString("secret-key"));
			QCOMPARE(dlg.ui->key->echoMode(), QLineEdit::Password);
			QVERIFY(dlg.ui->useAuth->isChecked());
			// isHidden() is asked instead of isVisible(), because the stream page is not the
			// current page and its widgets are not on screen whatever their own state.
			QVERIFY(!dlg.ui->authUsername->isHidden());
			dlg.ui->useAuth->setChecked(false);
			QVERIFY(dlg.ui->authUsername->isHidden());
			QVERIFY(!dlg.ui->streamKeyLabel->text().contains("href"));

			// Pressing twice must come back to the start: the button turns the echo mode and swaps
			// its own label between "Hide" and "Show".
			dlg.ui->show->click();
			QCOMPARE(dlg.ui->key->echoMode(), QLineEdit::Normal);
			QCOMPARE(dlg.ui->show->text(), LocaleQText("Hide"));
			dlg.ui->show->click();
			QCOMPARE(dlg.ui->key->echoMode(), QLineEdit::Password);
			QCOMPARE(dlg.ui->show->text(), LocaleQText("Show"));
		}
		w->SetService(old);
	}

	void unknownCommonServiceAndServerAreKept()
	{
		ZIZService old(w->GetService());
		ZIZData s = ZIZDataTake(ziz_data_create());
		ziz_data_set_string(s, "service", "Gone Service");
		ziz_data_set_string(s, "server", "rtmp://gone.invalid/app");
		w->SetService(ZIZServiceTake(ziz_service_create("rtmp_common", "default_service", s, nullptr)));
		{
			ZIZBasicSettings dlg(w);
			// A service name the list does not know gets a row of its own right after the custom
			// entry at index 0, so that opening and saving does not lose it.
			QCOMPARE(dlg.ui->service->currentIndex(), 1);
			QCOMPARE(dlg.ui->service->currentText(), QString("Gone Service"));
			QCOMPARE(dlg.ui->server->currentIndex(), 0);
			QCOMPARE(dlg.ui->server->currentData().toString(), QString("rtmp://gone.invalid/app"));
		}
		ziz_data_set_string(s, "service", "Campus Live");
		ziz_data_set_string(s, "server", "rtmp://elsewhere.invalid/x");
		w->SetService(ZIZServiceTake(ziz_service_create("rtmp_common", "default_service", s, nullptr)));
		{
			ZIZBasicSettings dlg(w);
			QCOMPARE(dlg.ui->service->currentText(), QString("Campus Live"));
			// Here the service is known and the server is not: the stored address is put in front
			// of the service's own servers and selected.
			QCOMPARE(dlg.ui->server->count(), 3);
			QCOMPARE(dlg.ui->server->currentIndex(), 0);
			QCOMPARE(dlg.ui->server->itemText(0), QString("rtmp://elsewhere.invalid/x"));
		}
		w->SetService(old);
	}

	void keyLinks_data()
	{
		QTest::addColumn<QString>("name");
		QTest::addColumn<QString>("path");
		QTest::newRow("Twitch") << "Twitch" << "/broadcast/dashboard/streamkey";
		QTest::newRow("YouTube") << "YouTube / YouTube Gaming" << "/live_dashboard";
		QTest::newRow("other") << "Campus Live" << "";
	}

	void keyLinks()
	{
		QFETCH(QString, name);
		QFETCH(QString, path);
		ZIZBasicSettings dlg(w);
		// The row is added without item data and selected, so the name shown is all that can
		// choose the link.
		dlg.ui->service->addItem(name);
		dlg.ui->service->setCurrentIndex(dlg.ui->service->count() - 1);
		const QString text = dlg.ui->streamKeyLabel->text();
		// An empty path means that no link is expected. Otherwise the closing quote is part of the
		// search, so the link has to end with the path and a longer one would not pass.
		if (path.isEmpty())
			QVERIFY(!text.contains("href"));
		else
			QVERIFY2(text.contains("href=\"https://") && text.contains(path + "\""), qPrintable(text));
	}

	void whileLiveTheStreamPageLocksAndTheVideoResetIsRefusedQuietly()
	{
		{
			ZIZBasicSettings dlg(w);
			QVERIFY(dlg.ui->streamPage->isEnabled());
		}
		ZIZService old(w->GetService());
		ZIZService scripted = ZIZServiceTake(test_types::TestService("test_scripted_output"));
		w->SetService(scripted);
		w->StartStreaming();
		// Going live happens on the output's own threads, so the status is polled for up to ten
		// seconds. Until it is true the page would not be locked.
		QTRY_VERIFY_WITH_TIMEOUT(GetStreamingActiveStatus(), 10000);
		struct ziz_video_info before = {};
		QVERIFY(ziz_get_video_info(&before));
		const uint64_t cx = config_get_uint(Config(), "Video", "OutputCX");
		const int resets = host::Log::Get().Count("video settings reset:");
		BoxAnswerer boxes;
		{
			ZIZBasicSettings dlg(w);
			QVERIFY(!dlg.ui->streamPage->isEnabled());
			EmitChange(dlg.ui->fpsType);
			QVERIFY(dlg.videoChanged);
			/* A size the engine would refuse: the outputs refuse first. */
			config_set_uint(Config(), "Video", "OutputCX", 641);
			dlg.SaveSettings();
		}
		QVERIFY(boxes.seen.empty());
		// No box and no new reset line: the same width of 641 that brings an error box while idle
		// is not even tried while live.
		QCOMPARE(host::Log::Get().Count("video settings reset:"), resets);
		struct ziz_video_info after = {};
		QVERIFY(ziz_get_video_info(&after));
		QCOMPARE(after.output_width, before.output_width);
		// The bad width is still in the profile, as the save did not put it back, and has to be
		// replaced before a later test resets the video.
		config_set_uint(Config(), "Video", "OutputCX", cx);
		w->outputHandler->StopStreaming(true);
		// Both waits are needed: the streaming status and the handler's own activity are separate,
		// and the service is exchanged when neither is on any more.
		QTRY_VERIFY_WITH_TIMEOUT(!GetStreamingActiveStatus(), 10000);
		QTRY_VERIFY_WITH_TIMEOUT(!w->outputHandler->Active(), 10000);
		w->SetService(old);
	}

	/* While live, a save whose encoder change the running encoder takes
	 * says nothing; one it cannot take (x264's rate control) is saved all
	 * the same, logged once, and the lecturer is told that it applies at
	 * the next live. */
	void whileLiveAnEncoderChangeIsTakenOrAnnounced_data()
	{
		QTest::addColumn<QString>("change");
		QTest::addColumn<QString>("logged");
		QTest::addColumn<bool>("taken");
		QTest::newRow("bitrate") << R"({"bitrate": 1200})"
					 << "x264 encoder 'streaming_h264': rate_control CBR, bitrate 1200" << true;
		QTest::newRow("rate control") << R"({"rate_control": "CRF"})"
					      << "x264 encoder 'streaming_h264': 'rate_control' cannot change" << false;
	}

	void whileLiveAnEncoderChangeIsTakenOrAnnounced()
	{
		QFETCH(QString, change);
		QFETCH(QString, logged);
		QFETCH(bool, taken);
		const std::string file = host::ProfileFile("streamEncoder.json");
		os_unlink(file.c_str());
		config_set_string(Config(), "AdvOut", "Encoder", "ziz_x264");
		// Builds the outputs anew, so that the live starts with the x264 encoder just configured.
		// With its settings file removed before, no values of an earlier row take part.
		QVERIFY(w->ResetOutputs());
		ZIZService old(w->GetService());
		ZIZService scripted = ZIZServiceTake(test_types::TestService("test_scripted_output"));
		w->SetService(scripted);
		/* Stopped on every way out, so that a failure leaves the next
		 * tests no live. */
		struct StopLive {
			ZIZBasic *w;
			ZIZService old;
			// The handler must be idle before the service is put back. The struct keeps its own
			// reference to the old service, so it is still there at that point.
			~StopLive()
			{
				w->outputHandler->StopStreaming(true);
				QTRY_VERIFY_WITH_TIMEOUT(!w->outputHandler->Active(), 10000);
				w->SetService(old);
			}
		} stopLive{w, old};
		w->StartStreaming();
		QTRY_VERIFY_WITH_TIMEOUT(GetStreamingActiveStatus(), 10000);
		const int before = host::Log::Get().Count(logged.toStdString());
		BoxAnswerer boxes;
		{
			ZIZBasicSettings dlg(w);
			ZIZData values = ZIZDataTake(ziz_data_create_from_json(change.toUtf8().constData()));
			// The values go straight into the view's settings, past its widgets. No signal is
			// emitted, so the view's mark and the page flag are set by hand; without them the save
			// would pass over the encoder.
			ziz_data_apply(dlg.streamEncoderProps->GetSettings(), values);
			dlg.streamEncoderProps->setProperty("changed", true);
			dlg.outputsChanged = true;
			dlg.SaveSettings();
		}
		// Counted against the number before the save, so that a line from an earlier row does not
		// help, and one more means that it was logged once.
		QCOMPARE(host::Log::Get().Count(logged.toStdString()), before + 1);
		ZIZData saved = ZIZDataTake(ziz_data_create_from_json_file(file.c_str()));
		ZIZData asked = ZIZDataTake(ziz_data_create_from_json(change.toUtf8().constData()));
		QVERIFY(saved);
		ZIZData merged = ZIZDataTake(ziz_data_create());
		ziz_data_apply(merged, saved);
		ziz_data_apply(merged, asked);
		// Laying the requested values over the saved ones changes nothing only if they are already
		// there. Had the file kept bitrate 2500, the merge would hold 1200 and the two texts would
		// differ.
		QCOMPARE(QString(ziz_data_get_json(merged)), QString(ziz_data_get_json(saved)));
		if (taken) {
			QVERIFY(boxes.seen.empty());
		} else {
			QCOMPARE(boxes.seen.size(), size_t(1));
			QCOMPARE(boxes.seen[0].text, LocaleQText("Basic.Settings.Output.AppliesAtNextLive"));
		}
		// The next row, and later tests that open the x264 encoder, are to start from its
		// defaults.
		os_unlink(file.c_str());
	}

	void markedStreamPageSavesThroughTheWindow()
	{
		ZIZService old(w->GetService());
		/* A hotkey of the old service, bound; the new one keeps it. */
		const ziz_hotkey_id oldKey = ziz_hotkey_register_service(old, "Test.ServiceKey", "service key", Noop, nullptr);
		ziz_key_combination_t f3 = {};
		f3.key = ZIZ_KEY_F3;
		// The binding is loaded into the old service's hotkey before the dialog opens, since it
		// has to be carried over when the save replaces the service.
		ziz_hotkey_load_bindings(oldKey, &f3, 1);
		const std::string file = host::ProfileFile("service.json");
		{
			ZIZBasicSettings dlg(w);
			dlg.ui->service->setCurrentIndex(0);
			dlg.ui->customServer->setText("rtmp://127.0.0.1:1/app");
			dlg.ui->useAuth->setChecked(false);
			// A name typed while authentication is off must not reach the saved service; the check
			// on "username" after the save looks for that.
			dlg.ui->authUsername->setText("nobody");
			dlg.ui->key->setText("topsecret-key");
			QVERIFY(dlg.stream1Changed);
			ZIZService temp = dlg.SpawnTempService();
			QCOMPARE(QString(ziz_service_get_name(temp)), QString("temp_service"));
			/* Without hotkey data, and gone with the caller's reference. */
			const ziz_hotkey_id tempKey =
				ziz_hotkey_register_service(temp, "Test.ServiceKey", "service key", Noop, nullptr);
			QVERIFY(CollectHotkeyBindings()[tempKey].empty());
			// A weak reference does not keep the service alive. Once `temp` is cleared, getting a
			// service from it gives null, which proves that nobody else holds one. The weak
			// reference itself still has to be released.
			ziz_weak_service_t *weak = ziz_service_get_weak_service(temp);
			temp = nullptr;
			QVERIFY(!ziz_weak_service_get_service(weak));
			ziz_weak_service_release(weak);
			dlg.SaveSettings();
		}
		ziz_service_t *saved = w->GetService();
		// The service saved has the lasting name, not that of the temporary one, and the custom
		// type chosen on the page.
		QCOMPARE(QString(ziz_service_get_name(saved)), QString("default_service"));
		QCOMPARE(QString(ziz_service_get_id(saved)), QString("rtmp_custom"));
		ZIZData settings = ZIZDataTake(ziz_service_get_settings(saved));
		QVERIFY(!ziz_data_has_user_value(settings, "username"));
		QVERIFY(!ziz_data_has_user_value(settings, "password"));
		QCOMPARE(QString(ziz_data_get_string(settings, "key")), QString("topsecret-key"));
		const std::string json = ReadFile(file);
		QVERIFY2(!json.empty(), file.c_str());
		// The key lives in the service in memory but not in its file: neither the value nor an
		// entry named "key" may be there, and the log is searched for the value too.
		QVERIFY(json.find("topsecret-key") == std::string::npos);
		QVERIFY(json.find("\"key\"") == std::string::npos);
		for (const std::string &line : host::Log::Get().Lines())
			QVERIFY(line.find("topsecret-key") == std::string::npos);
		/* The key is in the Secret Service, under the profile's name. */
		QString secret;
		const QString profile = config_get_string(AppGlobalConfig(), "Basic", "ProfileDir");
		QVERIFY(CredentialStore::Read("mivora/profiles/" + profile + "/service/key", secret));
		QCOMPARE(secret, QString("topsecret-key"));
		// Registering under the same name on the new service picks up the bindings carried over.
		// The id is new, so the map has to be read with this one.
		const ziz_hotkey_id newKey =
			ziz_hotkey_register_service(saved, "Test.ServiceKey", "service key", Noop, nullptr);
		const std::vector<ziz_key_combination_t> kept = CollectHotkeyBindings()[newKey];
		QCOMPARE(int(kept.size()), 1);
		QCOMPARE(int(kept[0].key), int(ZIZ_KEY_F3));
		w->SetService(old);
	}

	/* ---- advanced output ---- */

	void advancedEncoderLists()
	{
		// This encoder is deprecated and is listed only because the profile already uses it. It
		// then stands first and just once, while the recording list, which does not use it, leaves
		// it out.
		config_set_string(Config(), "AdvOut", "Encoder", "fake_old_h264");
		ZIZBasicSettings dlg(w);
		QStringList ids;
		for (int i = 0; i < dlg.ui->advOutEncoder->count(); i++)
			ids << dlg.ui->advOutEncoder->itemData(i).toString();
		QCOMPARE(ids.first(), QString("fake_old_h264"));
		QCOMPARE(dlg.ui->advOutEncoder->currentIndex(), 0);
		QVERIFY(ids.contains("ziz_x264") && ids.contains("ffmpeg_nvenc") && ids.count("fake_old_h264") == 1);
		QVERIFY(!ids.contains("ffmpeg_aac"));
		QStringList rec;
		for (int i = 0; i < dlg.ui->advOutRecEncoder->count(); i++)
			rec << dlg.ui->advOutRecEncoder->itemData(i).toString();
		QCOMPARE(rec.first(), QString("none"));
		QVERIFY(!rec.contains("fake_old_h264"));

		/* A texture encoder has no rescale. */
		dlg.ui->advOutEncoder->setCurrentIndex(dlg.ui->advOutEncoder->findData(QString("fake_texture_h264")));
		QVERIFY(dlg.ui->advOutUseRescale->isHidden() && dlg.ui->advOutRescale->isHidden());
		// The box is not only hidden but unticked too, so that a rescale chosen for another
		// encoder is not carried over to one that takes textures.
		QVERIFY(!dlg.ui->advOutUseRescale->isChecked());
		dlg.ui->advOutEncoder->setCurrentIndex(dlg.ui->advOutEncoder->findData(QString("ziz_x264")));
		QVERIFY(!dlg.ui->advOutUseRescale->isHidden());
	}

	void streamEncoderFileFollowsTheView()
	{
		const std::string file = host::ProfileFile("streamEncoder.json");
		os_unlink(file.c_str());
		os_unlink((file + ".bak").c_str());
		config_set_string(Config(), "AdvOut", "Encoder", "ziz_x264");
		ZIZData start = ZIZDataTake(ziz_data_create());
		ziz_data_set_int(start, "bitrate", 1234);
		QVERIFY(ziz_data_save_json_safe(start, file.c_str(), "tmp", "bak"));
		// Kept byte for byte, since the later blocks ask whether the file was written at all, not
		// merely whether its values are equal.
		const std::string original = ReadFile(file);
		{
			ZIZBasicSettings dlg(w);
			QCOMPARE(int(ziz_data_get_int(dlg.streamEncoderProps->GetSettings(), "bitrate")), 1234);
			/* Switched and back: the file's values again. */
			dlg.ui->advOutEncoder->setCurrentIndex(dlg.ui->advOutEncoder->findData(QString("ffmpeg_nvenc")));
			// The other encoder starts from its own default of 2500, set in Defaults; the file's
			// 1234 belongs to the x264 encoder and is not handed on.
			QCOMPARE(int(ziz_data_get_int(dlg.streamEncoderProps->GetSettings(), "bitrate")), 2500);
			dlg.ui->advOutEncoder->setCurrentIndex(dlg.ui->advOutEncoder->findData(QString("ziz_x264")));
			QCOMPARE(int(ziz_data_get_int(dlg.streamEncoderProps->GetSettings(), "bitrate")), 1234);
		}
		{
			/* Saved untouched: the file stays, "TrackIndex" is written. */
			config_remove_value(Config(), "AdvOut", "TrackIndex");
			ZIZBasicSettings dlg(w);
			// The click makes the outputs page dirty without touching the encoder view. The save
			// then writes track 3 to the profile and leaves the encoder file alone.
			dlg.ui->advOutTrack3->click();
			dlg.SaveSettings();
			QCOMPARE(ReadFile(file), original);
			QCOMPARE(config_get_int(Config(), "AdvOut", "TrackIndex"), int64_t(3));
			config_set_int(Config(), "AdvOut", "TrackIndex", 1);
		}
		{
			ZIZBasicSettings dlg(w);
			dlg.ui->advOutEncoder->setCurrentIndex(dlg.ui->advOutEncoder->findData(QString("ffmpeg_nvenc")));
			dlg.SaveSettings();
			QCOMPARE(QString(config_get_string(Config(), "AdvOut", "Encoder")), QString("ffmpeg_nvenc"));
			/* The new encoder's own settings replace the file's. */
			QVERIFY(ReadFile(file) != original);
			// An older file was there this time, so a ".bak" is expected, whereas the temporary
			// file has become the new one and is gone.
			QVERIFY(Exists(file + ".bak"));
			QVERIFY(!Exists(file + ".tmp"));
		}
		config_set_string(Config(), "AdvOut", "Encoder", "ziz_x264");
	}

	void stereoKeepsAHighTrackBitrateStored()
	{
		config_set_uint(Config(), "AdvOut", "Track1Bitrate", 384);
		ZIZBasicSettings dlg(w);
		/* Above the cut the form's "192" stays; without an encoder
		 * offering more than 320 the closest offered one shows. */
		const int closest = FindClosestAvailableAACBitrate(384);
		// RegisterHighBitrateAac makes 384 available, so `closest` is 384, above 320, and "192" is
		// expected. If the highest offered were 320, "320" would show.
		QCOMPARE(dlg.ui->advOutTrack1Bitrate->currentText(), closest > 320 ? QString("192") : QString::number(closest));
		QVERIFY(!Changed(dlg.ui->advOutTrack1Bitrate));
		// Another field makes the page dirty, so the page is saved. The bitrate list carries no
		// mark, and the stored 384 is therefore not overwritten by the "192" it shows.
		EmitChange(dlg.ui->advOutTrack2Name);
		dlg.SaveSettings();
		QCOMPARE(config_get_uint(Config(), "AdvOut", "Track1Bitrate"), uint64_t(384));
		config_set_uint(Config(), "AdvOut", "Track1Bitrate", 160);
	}

	void recordingWarnings_data()
	{
		QTest::addColumn<int>("tracks");
		QTest::addColumn<QString>("format");
		QTest::addColumn<QString>("label");
		QTest::addColumn<QStringList>("texts");
		// The number is a bit mask: 0 is no track, 1 is track 1, 3 is tracks 1 and 2. Without a
		// track the error stands alone, and the MP4 note is left out although the format is mp4.
		QTest::newRow("none") << 0 << "mp4" << "errorLabel" << QStringList{"OutputWarnings.NoTracksSelected"};
		QTest::newRow("two, mp4") << 3 << "mp4" << "warningLabel"
					  << QStringList{"OutputWarnings.MultiTrackRecording", "OutputWarnings.MP4Recording"};
		QTest::newRow("one, flv") << 1 << "flv" << "" << QStringList{};
	}

	void recordingWarnings()
	{
		QFETCH(int, tracks);
		QFETCH(QString, format);
		QFETCH(QString, label);
		QFETCH(QStringList, texts);
		config_set_int(Config(), "AdvOut", "RecTracks", tracks);
		config_set_string(Config(), "AdvOut", "RecFormat", format.toUtf8().constData());
		ZIZBasicSettings dlg(w);
		// Both kinds are counted together, so an error and a warning side by side would fail as
		// well.
		const int labels = dlg.findChildren<QLabel *>("errorLabel").size() + dlg.findChildren<QLabel *>("warningLabel").size();
		if (label.isEmpty()) {
			QCOMPARE(labels, 0);
		} else {
			QCOMPARE(labels, 1);
			QLabel *l = WarningLabel(&dlg, label.toUtf8().constData());
			QVERIFY(l);
			QStringList parts;
			for (const QString &key : texts)
				parts << LocaleQText(key.toUtf8().constData());
			QCOMPARE(l->text(), parts.join("\n\n"));
		}
		config_set_int(Config(), "AdvOut", "RecTracks", 1);
		config_set_string(Config(), "AdvOut", "RecFormat", "flv");
	}

	void replayBufferEstimate()
	{
		config_set_int(Config(), "AdvOut", "RecTracks", 3);
		config_set_uint(Config(), "AdvOut", "Track1Bitrate", 160);
		config_set_uint(Config(), "AdvOut", "Track2Bitrate", 160);
		config_set_string(Config(), "AdvOut", "Encoder", "ffmpeg_nvenc");
		{
			ZIZBasicSettings dlg(w);
			dlg.ui->advRBSecMax->setValue(20);
			// Video 2500 from the fake encoder's defaults plus two tracks of 160 make 2820 kbit/s.
			// Over 20 s that is 7050000 bytes, about 6.72 units of 1048576, shown as 6.
			QCOMPARE(dlg.ui->advRBEstimate->text(), LocaleQText("Basic.Settings.Output.ReplayBuffer.Estimate").arg("6"));
			QVERIFY(dlg.ui->advRBMegsMax->isHidden());
			ziz_data_set_string(dlg.streamEncoderProps->GetSettings(), "rate_control", "CRF");
			// Writing into the settings emits nothing, so the update is called directly. CRF has
			// no bitrate to calculate with: the estimate is unknown and the size limit is offered
			// instead.
			dlg.AdvReplayBufferChanged();
			QCOMPARE(dlg.ui->advRBEstimate->text(), LocaleQText("Basic.Settings.Output.ReplayBuffer.EstimateUnknown"));
			QVERIFY(!dlg.ui->advRBMegsMax->isHidden());
			ziz_data_set_string(dlg.streamEncoderProps->GetSettings(), "rate_control", "lossless");
			dlg.AdvReplayBufferChanged();
			QVERIFY(!dlg.ui->advReplayBuf->isEnabled());
			// Back to CBR first, so that the recording type alone is what keeps the replay buffer
			// disabled in the next check.
			ziz_data_set_string(dlg.streamEncoderProps->GetSettings(), "rate_control", "CBR");
			dlg.ui->advOutRecType->setCurrentIndex(1);
			QVERIFY(!dlg.ui->advReplayBuf->isEnabled());
		}
		config_set_int(Config(), "AdvOut", "RecTracks", 1);
		config_set_string(Config(), "AdvOut", "Encoder", "ziz_x264");
	}

	void ffmpegFormatsAndEncoders()
	{
		ZIZBasicSettings dlg(w);
		// Entry 0 is the default, which names no format, and without a format there is nothing to
		// list encoders for.
		QCOMPARE(dlg.ui->advOutFFFormat->currentIndex(), 0);
		QCOMPARE(dlg.ui->advOutFFVEncoder->count(), 0);
		QCOMPARE(dlg.ui->advOutFFAEncoder->count(), 0);
		QCOMPARE(dlg.ui->advOutFFFormatDesc->text(), LocaleQText("Basic.Settings.Output.Adv.FFmpeg.FormatDescDef"));

		const int flv = dlg.ui->advOutFFFormat->findText("flv");
		// findText() gives -1 when the format is missing, and 0 is the default entry, so a real
		// format has an index above 0.
		QVERIFY(flv > 0);
		dlg.ui->advOutFFFormat->setCurrentIndex(flv);
		const int compatible = dlg.ui->advOutFFVEncoder->count() + dlg.ui->advOutFFAEncoder->count();
		QVERIFY(compatible > 2);
		dlg.ui->advOutFFIgnoreCompat->setChecked(true);
		const int all = dlg.ui->advOutFFVEncoder->count() + dlg.ui->advOutFFAEncoder->count();
		QVERIFY(all > compatible);
		/* One default entry, marked. */
		int defaults = 0;
		for (int i = 0; i < dlg.ui->advOutFFVEncoder->count(); i++)
			if (dlg.ui->advOutFFVEncoder->itemText(i).endsWith(
				    "(" + LocaleQText("Basic.Settings.Output.Adv.FFmpeg.AVEncoderDefault") + ")"))
				defaults++;
		// The text is compared at its end, because the mark follows the encoder's name in
		// brackets. Two marked entries would leave open which one the format uses.
		QCOMPARE(defaults, 1);
		QCOMPARE(dlg.ui->advOutFFVEncoder->itemText(0), LocaleQText("Basic.Settings.Output.Adv.FFmpeg.AVEncoderDisable"));

		EmitChange(dlg.ui->advOutFFMCfg);
		dlg.SaveSettings();
		QCOMPARE(QString(config_get_string(Config(), "AdvOut", "FFFormat")), QString("flv"));
		QCOMPARE(QString(config_get_string(Config(), "AdvOut", "FFExtension")), QString("flv"));
		dlg.ui->advOutFFFormat->setCurrentIndex(0);
		dlg.ui->advOutFFType->setCurrentIndex(1);
		dlg.SaveSettings();
		// With the default format there is no extension, so the key is removed rather than written
		// empty, and both encoder ids go back to 0.
		QVERIFY(!config_has_user_value(Config(), "AdvOut", "FFExtension"));
		QCOMPARE(config_get_int(Config(), "AdvOut", "FFVEncoderId"), int64_t(0));
		QCOMPARE(config_get_int(Config(), "AdvOut", "FFAEncoderId"), int64_t(0));
		// Entry 1 of the type list is output to an address, stored as false. It is set back to
		// true at the end for the tests that follow.
		QVERIFY(!config_get_bool(Config(), "AdvOut", "FFOutputToFile"));
		QCOMPARE(QString(config_get_string(Config(), "AdvOut", "RecType")), QString("Standard"));
		QCOMPARE(config_get_int(Config(), "AdvOut", "RecTracks"), int64_t(1));
		QCOMPARE(config_get_int(Config(), "AdvOut", "FFAudioMixes"), int64_t(1));
		config_set_bool(Config(), "AdvOut", "FFOutputToFile", true);
	}

	void recordEncoderFileOnlyForAChangedOwnView()
	{
		const std::string file = host::ProfileFile("recordEncoder.json");
		os_unlink(file.c_str());
		{
			ZIZBasicSettings dlg(w);
			// Makes the outputs page dirty while the recording has no encoder of its own, so the
			// page is saved but there is no view whose settings could be written.
			EmitChange(dlg.ui->advOutTrack2Name);
			dlg.SaveSettings();
			QVERIFY(!Exists(file));
			dlg.ui->advOutRecEncoder->setCurrentIndex(dlg.ui->advOutRecEncoder->findData(QString("ziz_x264")));
			// Choosing an encoder creates the view, and this is the change that makes the
			// following save write the file.
			QVERIFY(dlg.recordEncoderProps);
			dlg.SaveSettings();
			QVERIFY(Exists(file));
		}
		config_set_string(Config(), "AdvOut", "RecEncoder", "none");
	}
};

// The lambda is called on the spot to build the options, and the outer parentheses keep it a
// single macro argument.
MIVORA_WINDOW_TEST_MAIN(TestSettingsDialog, ([]() {
				host::Options o;
				/* The stream key goes to a Secret Service. */
				o.bus = 1;
				return o;
			})())
#include "test-settings-dialog.moc"
