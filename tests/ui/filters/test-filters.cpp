/* The filters dialog against a real main window: its layout for audio-only
 * and video-only sources, the rows and form at opening, the add menu, the
 * name prompts of a new filter, renames, removal and moves by button and by
 * key, lists following changes made elsewhere, a colour filter's form edit
 * seen in the dialog's preview, and Escape followed by the source's removal
 * (run under the sanitizers too). */

#include "action-harness.hpp"
#include "editing-support/dialog-drive.hpp"
#include "editing-support/dialog-test-types.hpp"
#include "editing-support/editing-harness.hpp"

#include "focus-list.hpp"
#include "properties-view.hpp"
#include "ui_ZIZBasicFilters.h"
#include "window-basic-filters.hpp"

#include <QLineEdit>

namespace {

// Null when no filters dialog exists, which cleanup() relies on.
ZIZBasicFilters *Dialog()
{
	return qobject_cast<ZIZBasicFilters *>(ZIZBasic::Get()->filtersWindow.data());
}

// The colour is 0xAABBGGRR, so 0xFFFF0000 is opaque blue. The preview test needs it to differ from
// the green its filter paints at first.
ZIZSource NewSource(const char *id, const char *name, int w = 320, int h = 180)
{
	ZIZData settings = ZIZData::Adopt(ziz_data_create());
	ziz_data_set_int(settings, "width", w);
	ziz_data_set_int(settings, "height", h);
	ziz_data_set_int(settings, "color", 0xFFFF0000);
	return ZIZSource::Adopt(ziz_source_create(id, name, settings, nullptr));
}

// Created without settings, so the filter starts with its defaults. The caller may drop the
// returned reference when it needs only the filter in the chain.
ZIZSource AddFilter(ziz_source_t *source, const char *id, const char *name)
{
	ZIZSource filter = ZIZSource::Adopt(ziz_source_create(id, name, nullptr, nullptr));
	ziz_source_filter_add(source, filter);
	return filter;
}

// The names come from the sources stored in the rows, because the items' own text is empty while a
// row widget shows the name.
QStringList Names(QListWidget *list)
{
	QStringList names;
	for (int i = 0; i < list->count(); i++)
		names << QString::fromUtf8(ziz_source_get_name(list->item(i)->data(Qt::UserRole).value<ZIZSource>()));
	return names;
}

// The engine's own view of the chain, as opposed to Names(), which reads the dialog. Tests compare
// the two separately because the dialog's rows may follow a change later. The lambda captures
// nothing so that it can be a C callback; the list travels through param.
QStringList ChainNames(ziz_source_t *source)
{
	QStringList names;
	ziz_source_enum_filters(
		source,
		[](ziz_source_t *, ziz_source_t *filter, void *param) {
			*static_cast<QStringList *>(param) << QString::fromUtf8(ziz_source_get_name(filter));
		},
		&names);
	return names;
}

} // namespace

// All tests share one main window, while init() and cleanup() give each a source of its own, so
// filters and names do not carry over.
class TestFilters : public QObject {
	Q_OBJECT

	ZIZBasic *w = nullptr;
	ZIZSource source;

	// The dialog is looked up again through the main window, so the pointer is the one cleanup()
	// will find and delete.
	ZIZBasicFilters *Open(ziz_source_t *target)
	{
		w->CreateFiltersWindow(target);
		return Dialog();
	}

private slots:
	void initTestCase()
	{
		RegisterPropertyTestSource();
		RegisterDialogTestTypes();
		// Assigns and checks at once: a null window fails initTestCase, and Qt Test then runs none
		// of the test functions.
		QVERIFY(w = actions::OpenWindow());
	}

	void cleanupTestCase() { QVERIFY(mw::CloseMainWindow()); }

	void init() { source = NewSource("color_source", "filtered"); }

	// Runs after a failed test too, when the dialog may still be open. The dialog goes first so
	// that the source's removal does not have to close it, and the last step gives up the test's
	// own reference.
	void cleanup()
	{
		if (Dialog())
			delete Dialog();
		if (source)
			ziz_source_remove(source);
		source = ZIZSource();
	}

	void layoutByTheSourcesOutputs()
	{
		ZIZSource audio = ZIZSource::Adopt(ziz_source_create(kAudioOnlyTestSourceId, "sound", nullptr, nullptr));
		ZIZBasicFilters *dialog = Open(audio);
		// isVisible() is false for every child until the window is shown, so the checks on visible
		// parts need this wait.
		QVERIFY(QTest::qWaitForWindowExposed(dialog));
		Ui_ZIZBasicFilters *ui = dialog->Form();
		QVERIFY(ui->asyncWidget->isVisible());
		QVERIFY(!ui->effectWidget->isVisible() && !ui->separatorLine->isVisible());
		QCOMPARE(ui->asyncLabel->text(), LocaleQText("Basic.Filters.AudioFilters"));
		QVERIFY(!ui->preview->isVisible());
		QCOMPARE(ui->rightLayout->contentsMargins().top(), 13);
		// Deleted at once, before its source is removed and before the next dialog is opened for
		// the video source.
		delete dialog;
		ziz_source_remove(audio);

		dialog = Open(source);
		QVERIFY(QTest::qWaitForWindowExposed(dialog));
		ui = dialog->Form();
		QVERIFY(!ui->asyncWidget->isVisible() && !ui->separatorLine->isVisible());
		QVERIFY(ui->effectWidget->isVisible());
		QVERIFY(ui->preview->isVisible());
		QCOMPARE(ui->rightLayout->contentsMargins().top(), 0);
		QCOMPARE(dialog->windowTitle(), LocaleQText("Basic.Filters.Title").replace("%1", "filtered"));
	}

	void openingShowsTheLastRowsAndFilter()
	{
		AddFilter(source, kColourTestFilterId, "f1");
		ZIZSource f2 = AddFilter(source, kColourTestFilterId, "f2");
		ZIZBasicFilters *dialog = Open(source);
		QCOMPARE(Names(dialog->Form()->effectFilters), (QStringList{"f1", "f2"}));
		// The last row is the one selected: two filters give row 1, and the form belongs to f2.
		QCOMPARE(dialog->Form()->effectFilters->currentRow(), 1);
		QVERIFY(dialog->PropertiesView());
		ZIZData settings = ZIZData::Adopt(ziz_source_get_settings(f2));
		// Compares pointers, not contents: the form has to work on the filter's own settings
		// object and not on a copy. The preview test builds on this when it writes through the
		// form.
		QCOMPARE(dialog->PropertiesView()->GetSettings(), settings.Get());
		/* Defaults acts on the list of the filter shown. */
		QVERIFY(!dialog->AsyncListFocused());
	}

	void theAddMenu()
	{
		ZIZBasicFilters *dialog = Open(source);
		actions::MenuRecorder menus;
		// Called by name; invokeMethod returns false if there is no such slot, so a renamed slot
		// fails here.
		QVERIFY(QMetaObject::invokeMethod(dialog, "on_addEffectFilter_clicked"));
		QCOMPARE(menus.menus.size(), 1);
		const QStringList entries = menus.menus[0];
		QStringList sorted = entries;
		// The expected order is by bytes and not by locale, so capitals come before small letters:
		// "Z" sorts ahead of "a".
		std::sort(sorted.begin(), sorted.end(),
			  [](const QString &a, const QString &b) { return strcmp(qPrintable(a), qPrintable(b)) < 0; });
		QCOMPARE(entries, sorted);
		QVERIFY(entries.contains("Colour test filter"));
		QVERIFY(!entries.contains("Deprecated test filter"));
		QVERIFY(!entries.contains("Disabled test filter"));
		QVERIFY(!entries.contains("Audio test filter"));

		/* The async list of a video-only source: nothing fits. */
		QVERIFY(QMetaObject::invokeMethod(dialog, "on_addAsyncFilter_clicked"));
		// Still one menu: with nothing to offer, the button opens none. The context menu below
		// does open, but without its Add entry.
		QCOMPARE(menus.menus.size(), 1);
		QVERIFY(QMetaObject::invokeMethod(dialog, "on_asyncFilters_customContextMenuRequested",
						  Q_ARG(QPoint, QPoint(2, 2))));
		QCOMPARE(menus.menus.size(), 2);
		QVERIFY(!menus.menus[1].contains(LocaleQText("Add") + ">"));
	}

	void aNewFiltersName()
	{
		ZIZSource taken = AddFilter(source, kColourTestFilterId, "taken");
		ZIZBasicFilters *dialog = Open(source);
		actions::Modals modals;
		actions::MenuRecorder menus;
		// The answers are queued before the slot is invoked, in the order the dialogs appear: an
		// empty name, its message box, a taken name, its message box, then a name that is
		// accepted.
		modals.Enter("");
		modals.Click(LocaleQText("OK"));
		modals.Enter("taken");
		modals.Click(LocaleQText("OK"));
		modals.Enter("  fresh  ");
		menus.trigger = "Colour test filter";
		mw::Log().Clear();
		QVERIFY(QMetaObject::invokeMethod(dialog, "on_addEffectFilter_clicked"));
		// The blanks around "  fresh  " are gone, and the new filter stands after the existing
		// one.
		QTRY_COMPARE(ChainNames(source), (QStringList{"taken", "fresh"}));

		// Three name prompts among five dialogs: prompts at 0, 2 and 4, message boxes at 1 and 3.
		// Each prompt offers the filter type's name afresh, not the text refused before.
		QCOMPARE(modals.Count(true), 3);
		QCOMPARE(modals.shown[0].preset, QString("Colour test filter"));
		QCOMPARE(modals.shown[1].title, LocaleQText("NoNameEntered.Title"));
		QCOMPARE(modals.shown[2].preset, QString("Colour test filter"));
		QCOMPARE(modals.shown[3].title, LocaleQText("NameExists.Title"));
		QCOMPARE(modals.shown[4].preset, QString("Colour test filter"));
		QVERIFY(mw::Log().Contains("User added filter 'fresh' (test_colour_filter) to source 'filtered'"));
		QTRY_COMPARE(Names(dialog->Form()->effectFilters), (QStringList{"taken", "fresh"}));
	}

	// Each row gives the text typed, the title key of the message box expected (empty for none)
	// and the name the filter has afterwards.
	void renames_data()
	{
		QTest::addColumn<QString>("typed");
		QTest::addColumn<QString>("box");
		QTest::addColumn<QString>("result");
		// Trimmed, this equals the filter's current name, which must not count as taken by
		// another.
		QTest::newRow("its own name with blanks") << "  one  " << QString() << "one";
		QTest::newRow("a taken name") << "two" << "NameExists.Title" << "one";
		QTest::newRow("empty") << "   " << "NoNameEntered.Title" << "one";
		QTest::newRow("a new name") << " uno " << QString() << "uno";
	}

	void renames()
	{
		QFETCH(QString, typed);
		QFETCH(QString, box);
		QFETCH(QString, result);
		ZIZSource one = AddFilter(source, kColourTestFilterId, "one");
		AddFilter(source, kColourTestFilterId, "two");
		ZIZBasicFilters *dialog = Open(source);
		QListWidget *list = dialog->Form()->effectFilters;
		// Opening selects the last row, "two", so the filter to rename has to be picked first.
		list->setCurrentRow(0);
		actions::Modals modals;
		QVERIFY(QMetaObject::invokeMethod(dialog, "RenameEffectFilter"));
		QLineEdit *editor = list->findChild<QLineEdit *>();
		QVERIFY(editor);
		QCOMPARE(editor->text(), QString("one"));
		editor->setText(typed);
		QTest::keyClick(editor, Qt::Key_Return);
		// Accepts an editor that is already deleted as well as one that is only hidden and waits
		// for deletion.
		QTRY_VERIFY(!list->findChild<QLineEdit *>() || !list->findChild<QLineEdit *>()->isVisible());
		QCOMPARE(QString::fromUtf8(ziz_source_get_name(one)), result);
		if (box.isEmpty()) {
			QCOMPARE(modals.shown.size(), 0);
		} else {
			QTRY_COMPARE(modals.shown.size(), 1);
			QCOMPARE(modals.shown[0].title, LocaleQText(qPrintable(box)));
		}
		// After the edit, refused or not, the row has its widget again and the item itself holds
		// no text, so the name is not shown twice.
		QVERIFY(list->itemWidget(list->item(0)));
		QVERIFY(list->item(0)->text().isEmpty());
	}

	void removingAndMoving()
	{
		AddFilter(source, kColourTestFilterId, "a");
		AddFilter(source, kColourTestFilterId, "b");
		ZIZBasicFilters *dialog = Open(source);
		QVERIFY(QTest::qWaitForWindowExposed(dialog));
		QListWidget *list = dialog->Form()->effectFilters;
		actions::Modals modals;

		list->setCurrentRow(0);
		// Queued before the click, since the click itself brings up the question.
		modals.Click(LocaleQText("No"));
		dialog->Form()->removeEffectFilter->click();
		QCOMPARE(ChainNames(source), (QStringList{"a", "b"}));
		QCOMPARE(modals.shown[0].text, LocaleQText("ConfirmRemove.Text").replace("$1", "a"));

		/* The top one up stays; down it goes. */
		dialog->Form()->moveEffectFilterUp->click();
		QCOMPARE(ChainNames(source), (QStringList{"a", "b"}));
		dialog->Form()->moveEffectFilterDown->click();
		// The chain changes within the click and is compared at once; the rows are rebuilt later,
		// hence the waiting comparison next.
		QCOMPARE(ChainNames(source), (QStringList{"b", "a"}));
		QTRY_COMPARE(Names(list), (QStringList{"b", "a"}));
		// The selection follows the moved filter and not the row number: "a" went from row 0 to
		// row 1. The key presses below act on "a" because of this.
		QCOMPARE(list->currentRow(), 1);

		/* Keys act on the list with the focus. */
		dialog->activateWindow();
		// A widget gets the keyboard focus only in an active window, so this comes before
		// setFocus().
		QVERIFY(QTest::qWaitForWindowActive(dialog));
		list->setFocus();
		QTRY_VERIFY(list->hasFocus());
		QTest::keyClick(list, Qt::Key_Up, Qt::ControlModifier);
		QCOMPARE(ChainNames(source), (QStringList{"a", "b"}));

		mw::Log().Clear();
		modals.Click(LocaleQText("Yes"));
		QTest::keyClick(list, Qt::Key_Delete);
		QCOMPARE(ChainNames(source), (QStringList{"b"}));
		QTRY_COMPARE(Names(list), (QStringList{"b"}));
		QVERIFY(mw::Log().Contains("User removed filter 'a' (test_colour_filter) from source 'filtered'"));
	}

	void theListsFollowChangesMadeElsewhere()
	{
		ZIZSource a = AddFilter(source, kColourTestFilterId, "a");
		ZIZBasicFilters *dialog = Open(source);
		// Added straight to the source while the dialog is open, so the rows can only come from
		// the dialog following the source. The audio filter lands in the other list.
		ZIZSource b = AddFilter(source, kColourTestFilterId, "b");
		ZIZSource sound = AddFilter(source, kAudioTestFilterId, "sound");
		QTRY_COMPARE(Names(dialog->Form()->effectFilters), (QStringList{"a", "b"}));
		QTRY_COMPARE(Names(dialog->Form()->asyncFilters), (QStringList{"sound"}));
		// The bottom of the chain is the first row here, so "b" moves ahead of "a".
		ziz_source_filter_set_order(source, b, ZIZ_ORDER_MOVE_BOTTOM);
		QTRY_COMPARE(Names(dialog->Form()->effectFilters), (QStringList{"b", "a"}));
		ziz_source_filter_remove(source, a);
		QTRY_COMPARE(Names(dialog->Form()->effectFilters), (QStringList{"b"}));
		ziz_source_set_name(source, "renamed");
		QTRY_COMPARE(dialog->windowTitle(), LocaleQText("Basic.Filters.Title").replace("%1", "renamed"));
	}

	void aFormEditShowsInThePreview()
	{
		AddFilter(source, kColourTestFilterId, "paint");
		ZIZBasicFilters *dialog = Open(source);
		QVERIFY(QTest::qWaitForWindowExposed(dialog));
		VIVODAdidavu *preview = dialog->Form()->preview;
		// The display may be created after the window is exposed, and without it there is nothing
		// to read.
		QTRY_VERIFY(preview->GetDisplay());
		auto centre = [&]() {
			const QSize size = preview->GetPixelSize();
			const QImage image = editing::ServerImage(preview->winId(), size.width(), size.height());
			// A failed read gives 0, which is neither the green nor the blue waited for, so the
			// check simply tries again.
			return image.isNull() ? QRgb(0) : image.pixel(size.width() / 2, size.height() / 2);
		};
		// The source itself is blue, so green at the centre shows that the filter is drawn.
		QTRY_VERIFY(editing::Near(centre(), QColor(0, 255, 0)));

		/* The form writes the filter's settings; the engine updates it. */
		ziz_data_t *settings = dialog->PropertiesView()->GetSettings();
		// Read as 0xAABBGGRR this is blue, hence QColor(0, 0, 255) below. RunUpdate() then takes
		// the path of an edit in the form.
		ziz_data_set_int(settings, "color", 0xFFFF0000);
		dialog->PropertiesView()->RunUpdate();
		QTRY_VERIFY(editing::Near(centre(), QColor(0, 0, 255)));
	}

	/* Escape hides the dialog without a close; the source's removal then
	 * closes it, and nothing draws a released source. */
	void escapeThenTheSourceGoes()
	{
		AddFilter(source, kColourTestFilterId, "kept");
		ZIZBasicFilters *dialog = Open(source);
		// The preview has to be on screen first, so that it may be drawing when the source goes.
		QVERIFY(QTest::qWaitForWindowExposed(dialog));
		QVERIFY(EscapeThenRemoveSource(dialog, dialog->Form()->preview, source));
	}
};

int main(int argc, char **argv)
{
	return actions::RunTests<TestFilters>(argc, argv, actions::Options());
}

#include "test-filters.moc"
