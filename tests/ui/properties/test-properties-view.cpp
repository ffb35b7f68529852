/* Forms generated from the test source type's property list: the rows of
 * every kind, the common change path (write, update, Changed, rebuild on
 * request), labels, and each field's reading and writing of its value. */

#include "editing-support/editing-harness.hpp"

#include "../widgets/modal-driver.hpp"

#include "properties-view.moc.hpp"

#include <QColorDialog>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QFontDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSlider>
#include <QStackedWidget>
#include <QStandardItemModel>

#include <cmath>

using Shape = PropertyTestConfig_t::Shape;

/* What the view's update function saw, in order with Changed(). */
static QStringList &Events()
{
	// Built on first use and shared by every test in the process, so entries from an earlier test
	// stay until someone clears them. Form does so at the end of its constructor.
	static QStringList events;
	return events;
}

// Stands in for the source's real update: both arguments are ignored and the source is told
// nothing, so a test sees just when the view made the call.
static void CountingUpdate(void *, ziz_data_t *)
{
	Events() << "update";
}

// The view hands back the raw pointer it was given as its object, which Form sets to source.Get();
// the cast relies on that.
static ziz_properties_t *Reload(void *obj)
{
	return ziz_source_properties(static_cast<ziz_source_t *>(obj));
}

// A property test source with a shown view on its settings. The view is declared after the source
// and is therefore destroyed first, so the raw source pointer it holds stays valid for its whole
// life.
struct Form {
	ZIZSource source;
	std::unique_ptr<ZIZPropertiesView> view;

	/* `prepare` runs on the source's own settings before the form is built. */
	explicit Form(ziz_data_t *initial = nullptr, int labelWidth = 0,
		      const std::function<void(ziz_data_t *)> &prepare = nullptr)
	{
		source = ZIZSource::Adopt(ziz_source_create_private(kPropertyTestSourceId, "form source", initial));
		ZIZData settings = ZIZData::Adopt(ziz_source_get_settings(source));
		if (prepare)
			prepare(settings);
		view.reset(new ZIZPropertiesView(settings, source.Get(), Reload, CountingUpdate, false, labelWidth));
		// Connected once the view exists, so a Changed() emitted during construction goes
		// unrecorded, while CountingUpdate is already in place then. Tests of the build itself
		// cannot use Form for that reason.
		QObject::connect(view.get(), &ZIZPropertiesView::Changed, [] { Events() << "changed"; });
		// A shown view of known size gives the rows real geometry, which the label width and
		// scroll bar tests depend on.
		view->resize(600, 400);
		view->show();
		/* Lists that matched nothing wrote while building; tests start after. */
		Events().clear();
	}

	ziz_data_t *settings() const { return view->GetSettings(); }

	/* The field of the row labelled `label` (or the widget carrying it). */
	template<typename T = QWidget> T *Field(const QString &label) const
	{
		// The search is recursive, so rows inside a group box are found too; each label is looked
		// up in the layout of its own parent. A label that sits in no form row is passed over.
		for (QLabel *l : view->FormWidget()->findChildren<QLabel *>()) {
			if (l->text() != label)
				continue;
			QFormLayout *layout = qobject_cast<QFormLayout *>(l->parentWidget()->layout());
			if (!layout)
				continue;
			int row;
			QFormLayout::ItemRole role;
			layout->getWidgetPosition(l, &row, &role);
			if (row < 0)
				continue;
			// A field that is one widget must have type T, otherwise the result is null with no
			// further search. A field that is a layout yields its first T, so
			// Field<QSpinBox>("Count") and Field<QSlider>("Count") return two widgets of the same
			// row.
			QLayoutItem *field = layout->itemAt(row, QFormLayout::FieldRole);
			if (field->widget())
				return qobject_cast<T *>(field->widget());
			for (int i = 0; field->layout() && i < field->layout()->count(); i++)
				if (T *w = qobject_cast<T *>(field->layout()->itemAt(i)->widget()))
					return w;
		}
		// Check boxes and push buttons may carry the text themselves instead of having a label
		// beside them, as "Refresh" does, so they are tried last.
		for (QAbstractButton *b : view->FormWidget()->findChildren<QAbstractButton *>())
			if (b->text() == label)
				return qobject_cast<T *>(b);
		return nullptr;
	}
	// The whole text must match at the moment of the call. Labels that show a value, such as the
	// colour swatch, are therefore found by that value and the pointer kept before it changes.
	QLabel *Label(const QString &text) const
	{
		for (QLabel *l : view->FormWidget()->findChildren<QLabel *>())
			if (l->text() == text)
				return l;
		return nullptr;
	}
};

// The configuration is shared by all tests, so whatever one test sets is undone here before the
// next. Any switch a test adds to its use has to be reset here as well.
static void ResetConfig()
{
	PropertyTestConfig_t &c = PropertyTestConfig();
	c.shape = Shape::All;
	c.deferUpdates = false;
	c.flagAsksRefresh = false;
	c.buttonAsksRefresh = false;
	c.passwordEnabled = true;
	c.fpsRanges.clear();
	c.fpsOptions.clear();
	c.flagModified = 0;
	c.buttonClicks = 0;
}

static ZIZData Settings(std::initializer_list<std::pair<const char *, QVariant>> values)
{
	ZIZData data = ZIZData::Adopt(ziz_data_create());
	for (const auto &v : values) {
		// The type of the QVariant picks the setter: 30.0 is stored as a double, 0x00FF0000 as an
		// integer. Everything that is neither string nor double takes the integer branch, a bool
		// included.
		switch (v.second.type()) {
		case QVariant::String:
			ziz_data_set_string(data, v.first, v.second.toString().toUtf8().constData());
			break;
		case QVariant::Double:
			ziz_data_set_double(data, v.first, v.second.toDouble());
			break;
		default:
			ziz_data_set_int(data, v.first, v.second.toLongLong());
			break;
		}
	}
	return data;
}

// With an option name the setting stands for that option, and the callers then pass 0/0 as the
// rate; without one it is the plain fraction, such as 60000/1001.
static void StoreFps(ziz_data_t *data, uint32_t num, uint32_t den, const char *option = nullptr)
{
	ziz_data_set_frames_per_second(data, "fps", media_frames_per_second{num, den}, option);
}

static QStringList ComboTexts(QComboBox *combo)
{
	QStringList texts;
	for (int i = 0; i < combo->count(); i++)
		texts << combo->itemText(i);
	return texts;
}

// Looks at the label's own style sheet, so a colour inherited from a parent or from the
// application's style does not count.
static bool Red(QLabel *label)
{
	return label->styleSheet().contains("red");
}

// Qt Test runs the private slots in order, with init() and cleanup() around each test and one main
// window open for them all. A slot ending in _data supplies the rows for the test of the same
// name.
class TestPropertiesView : public QObject {
	Q_OBJECT

private slots:
	void initTestCase()
	{
		mw::ChooseCourse();
		QVERIFY(mw::OpenMainWindow());
	}

	void cleanupTestCase() { QVERIFY(mw::CloseMainWindow()); }

	void init() { ResetConfig(); }

	// Runs after every test, including one that returned early, so a timeout counted by the modal
	// driver fails the test it happened in.
	void cleanup() { QCOMPARE(WhenShownTimeouts(), 0); }

	// Field<T> gives null when the row holds another kind of widget, so each line checks both the
	// label and the widget chosen for it.
	void oneRowPerKind()
	{
		Form form;
		QCOMPARE(form.view->WidgetInfoCount(), size_t(18));
		QVERIFY(form.Field<QCheckBox>("Flag"));
		QVERIFY(form.Field<QSpinBox>("Count"));
		QVERIFY(form.Field<QDoubleSpinBox>("Fine"));
		QVERIFY(form.Field<QLineEdit>("Name"));
		QVERIFY(form.Field<QPlainTextEdit>("Notes"));
		QVERIFY(form.Field<QComboBox>("Mode"));
		QVERIFY(form.Field<QListWidget>("Entries"));
		QVERIFY(form.Field<ZIZFrameRatePropertyWidget>("Frame rate"));
		QVERIFY(form.Field<QPushButton>("Refresh"));
		QVERIFY(form.view->FormWidget()->findChild<QGroupBox *>());
		QVERIFY(!form.Label(LocaleQText("Basic.PropertiesWindow.NoProperties")));
	}

	void emptyAndInvisibleLists()
	{
		PropertyTestConfig().shape = Shape::Empty;
		{
			Form form;
			QVERIFY(form.Label(LocaleQText("Basic.PropertiesWindow.NoProperties")));
			QCOMPARE(form.view->WidgetInfoCount(), size_t(0));
		}
		// An invisible property still counts as a property: the form shows neither a row nor the
		// "no properties" text, and has no child widgets at all.
		PropertyTestConfig().shape = Shape::Invisible;
		{
			Form form;
			QVERIFY(!form.Label(LocaleQText("Basic.PropertiesWindow.NoProperties")));
			QCOMPARE(form.view->FormWidget()->findChildren<QWidget *>().count(), 0);
		}
	}

	void changeWritesThenUpdatesThenSignals()
	{
		{
			Form form;
			form.Field<QCheckBox>("Flag")->click();
			QVERIFY(ziz_data_get_bool(form.settings(), "flag"));
			QCOMPARE(Events(), QStringList({"update", "changed"}));
		}
		// Changed between the two scopes, so the second form is built from a property list that
		// asks for deferral.
		PropertyTestConfig().deferUpdates = true;
		{
			Form form;
			QVERIFY(form.view->UpdatesDeferred());
			Events().clear();
			form.Field<QCheckBox>("Flag")->click();
			QVERIFY(ziz_data_get_bool(form.settings(), "flag"));
			QCOMPARE(Events(), QStringList({"changed"}));
			// A deferred update is left to the caller: the click has already written the setting
			// and signalled, and the update callback runs here for the first time.
			form.view->RunUpdate();
			QCOMPARE(Events(), QStringList({"changed", "update"}));
		}
	}

	void refreshOnRequestKeepsScrollAndFocus()
	{
		PropertyTestConfig().flagAsksRefresh = true;
		Form form;
		// Low enough that the rows overflow the view; without a scroll range above 40 the position
		// check below would prove nothing.
		form.view->resize(400, 150);
		QCoreApplication::processEvents();
		QScrollBar *bar = form.view->verticalScrollBar();
		QVERIFY(bar->maximum() > 40);
		bar->setValue(40);
		QSignalSpy refreshed(form.view.get(), &ZIZPropertiesView::PropertiesRefreshed);
		// A QPointer turns null when its object is deleted, which shows later that the rebuild
		// destroyed the old row objects and did not just hide them.
		QPointer<const WidgetInfo> oldInfo = form.view->GetWidgetInfo(0);
		QWidget *oldForm = form.view->FormWidget();

		form.Field<QCheckBox>("Flag")->click();
		// The clicked check box belongs to the form being replaced, so the rebuild has to wait
		// until its click handler has returned.
		QCOMPARE(refreshed.count(), 0); /* not inside the click */
		QTRY_COMPARE(refreshed.count(), 1);
		// One more pass through the event loop would let a second queued rebuild run, so the count
		// of 1 means exactly one.
		QCoreApplication::processEvents();
		QCOMPARE(refreshed.count(), 1);
		QVERIFY(form.view->FormWidget() != oldForm);
		QVERIFY(!oldInfo);
		QCOMPARE(form.view->WidgetInfoCount(), size_t(18));
		QCOMPARE(bar->value(), 40);
		// Field() searches the new form, so the focus must have passed to the new check box.
		// Asking the window for its focus widget works even when the window is not the active one.
		QCOMPARE(form.view->window()->focusWidget(), form.Field<QWidget>("Flag"));
	}

	void labelsTakeTheMinimumWidth()
	{
		Form form(nullptr, 170);
		int labels = 0;
		for (QLabel *label : form.view->FormWidget()->findChildren<QLabel *>()) {
			QFormLayout *layout = qobject_cast<QFormLayout *>(label->parentWidget()->layout());
			int row;
			QFormLayout::ItemRole role;
			// Labels inside a composite field, such as those of the frame rate widget, have
			// another parent and are left out; the minimum width applies to row labels.
			const bool formLabel = label->parentWidget() == form.view->FormWidget() ||
					       qobject_cast<QGroupBox *>(label->parentWidget());
			if (!layout || !formLabel)
				continue;
			layout->getWidgetPosition(label, &row, &role);
			// The row is tested first because getWidgetPosition() leaves the role unset when the
			// label is not in the layout.
			if (row < 0 || role != QFormLayout::LabelRole)
				continue;
			labels++;
			QVERIFY2(label->width() >= 170 && label->minimumWidth() == 170, qPrintable(label->text()));
			QCOMPARE(label->alignment(), Qt::AlignRight | Qt::AlignVCenter);
		}
		// Guards against the loop passing because it matched no labels.
		QVERIFY(labels >= 14);
		QVERIFY(form.Label("Inner")->minimumWidth() == 170);
	}

	void colour()
	{
		Form form(Settings({{"tint", 0x00FF0000}}));
		// The integer holds red in its lowest byte and blue in the third, while the text is alpha,
		// red, green, blue. So 0x00FF0000 is pure blue, and its zero alpha is shown as ff.
		QLabel *swatch = form.Label("#ff0000ff");
		QVERIFY(swatch);
		QPushButton *select = form.Field<QPushButton>(LocaleQText("Basic.PropertiesWindow.SelectColor"));
		QVERIFY(select);

		// Armed before the click, because click() does not return until the modal dialog has been
		// closed.
		WhenShown<QColorDialog>([](QColorDialog *dialog) { dialog->reject(); });
		select->click();
		QCOMPARE(ziz_data_get_int(form.settings(), "tint"), 0x00FF0000LL);
		QCOMPARE(swatch->text(), QString("#ff0000ff"));
		QCOMPARE(Events(), QStringList());

		WhenShown<QColorDialog>([](QColorDialog *dialog) {
			dialog->setCurrentColor(QColor(1, 2, 3, 10));
			dialog->accept();
		});
		select->click();
		// The chosen alpha of 10 is dropped for FF, and red 1, green 2, blue 3 are stored as 03 02
		// 01 from the high byte down. The cast compares the low 32 bits of the 64-bit setting.
		QCOMPARE(uint32_t(ziz_data_get_int(form.settings(), "tint")), 0xFF030201u);
		QCOMPARE(swatch->text(), QString("#ff010203"));
	}

	void font()
	{
		ZIZData stored = ZIZData::Adopt(ziz_data_create());
		ZIZData font = ZIZData::Adopt(ziz_data_create());
		ziz_data_set_string(font, "face", "DejaVu Sans");
		ziz_data_set_string(font, "style", "Book");
		ziz_data_set_int(font, "size", 72);
		ziz_data_set_obj(stored, "font", font);
		Form form(stored);
		QLabel *sample = form.Label("DejaVu Sans Book");
		QVERIFY(sample);
		// The sample is drawn in the stored face but not at 72 points, which would stretch the
		// row; its size is capped.
		QVERIFY(sample->font().pointSize() <= std::max(QLabel().font().pointSize(), 28));

		int openedAt = 0;
		WhenShown<QFontDialog>([&openedAt](QFontDialog *dialog) {
			openedAt = dialog->currentFont().pointSize();
			QFont chosen("DejaVu Sans", 20, QFont::Bold);
			chosen.setUnderline(true);
			dialog->setCurrentFont(chosen);
			dialog->accept();
		});
		form.Field<QPushButton>(LocaleQText("Basic.PropertiesWindow.SelectFont"))->click();
		// The dialog starts from the stored size, not from the reduced size of the sample.
		QCOMPARE(openedAt, 72);
		ZIZData written = ZIZData::Adopt(ziz_data_get_obj(form.settings(), "font"));
		// Bold and underline together give 5.
		QCOMPARE(ziz_data_get_int(written, "flags"), 5LL);
		QCOMPARE(ziz_data_get_int(written, "size"), 20LL);
	}

	void password_data()
	{
		QTest::addColumn<bool>("enabled");
		QTest::newRow("enabled") << true;
		QTest::newRow("disabled") << false;
	}

	void password()
	{
		QFETCH(bool, enabled);
		// Set before the form is built, so that the row is created in the wanted state.
		PropertyTestConfig().passwordEnabled = enabled;
		Form form(Settings({{"secret", QString("hunter2")}}));
		QLineEdit *edit = form.Field<QLineEdit>("Secret");
		QPushButton *show = form.Field<QPushButton>(LocaleQText("Show"));
		QVERIFY(edit && show);
		QCOMPARE(edit->echoMode(), QLineEdit::Password);
		QCOMPARE(edit->isEnabled(), enabled);
		QCOMPARE(show->isEnabled(), enabled);
		QCOMPARE(form.Label("Secret")->isEnabled(), enabled);
		// A disabled button ignores click(), so the toggle can be tried on the enabled row alone.
		if (!enabled)
			return;
		show->click();
		QCOMPARE(edit->echoMode(), QLineEdit::Normal);
		QCOMPARE(show->text(), LocaleQText("Hide"));
		show->click();
		QCOMPARE(edit->echoMode(), QLineEdit::Password);
		// Showing and hiding the text is a matter of display: it neither writes the setting nor
		// updates the source.
		QCOMPARE(Events(), QStringList());
	}

	void textFields()
	{
		Form form;
		QLineEdit *line = form.Field<QLineEdit>("Name");
		// setText() emits textChanged but not textEdited, so text set by code is not stored. The
		// key typed next counts as an edit and stores the whole text, "by code" plus "x".
		line->setText("by code");
		QVERIFY(!ziz_data_has_user_value(form.settings(), "name"));
		QTest::keyClicks(line, "x");
		QCOMPARE(QString(ziz_data_get_string(form.settings(), "name")), QString("by codex"));

		QPlainTextEdit *notes = form.Field<QPlainTextEdit>("Notes");
		// A plain text edit has no separate signal for user edits, so text set by code is stored
		// here, line break included.
		notes->setPlainText("two\nlines");
		QCOMPARE(QString(ziz_data_get_string(form.settings(), "notes")), QString("two\nlines"));
	}

	void numbers()
	{
		// 1 << 40 is 1099511627776, too large for the int of a spin box.
		Form form(Settings({{"big", 1LL << 40}}));
		QSpinBox *count = form.Field<QSpinBox>("Count");
		QSlider *slider = form.Field<QSlider>("Count");
		QVERIFY(count && slider);
		QCOMPARE(slider->pageStep(), 5);
		QStringList written;
		QObject::connect(form.view.get(), &ZIZPropertiesView::Changed, [&] {
			// Read inside the signal, so it also proves that the setting is written before
			// Changed() is emitted. Slider and spin box follow each other, yet two moves must give
			// two entries, not four.
			written << QString::number(ziz_data_get_int(form.settings(), "count"));
		});
		slider->setValue(10);
		slider->setValue(15);
		QCOMPARE(written, QStringList({"10", "15"}));

		/* Shown clamped, never written back unasked. */
		QCOMPARE(form.Field<QSpinBox>("Big")->value(), 1000);
		QCOMPARE(ziz_data_get_int(form.settings(), "big"), 1LL << 40);

		QDoubleSpinBox *ratio = form.Field<QDoubleSpinBox>("Ratio");
		ratio->setValue(0.37); /* what the user entered */
		// The entry snaps from 0.37 to 0.4, in the settings and in the box alike. The tolerance
		// allows for 0.4 being the result of a calculation.
		QVERIFY(std::fabs(ziz_data_get_double(form.settings(), "ratio") - 0.4) < 1e-9);
		QVERIFY(std::fabs(ratio->value() - 0.4) < 1e-9);

		QDoubleSpinBox *fine = form.Field<QDoubleSpinBox>("Fine");
		// With a spin box's default of two decimals, 0.001 would be rounded to 0.
		QCOMPARE(fine->decimals(), 3);
		fine->setValue(0.001);
		QCOMPARE(ziz_data_get_double(form.settings(), "fine"), 0.001);
	}

	void pathButtonAndGroup()
	{
		PropertyTestConfig().buttonAsksRefresh = false;
		Form form(Settings({{"file", QString("/media/stored.txt")}}));
		QString openedIn;
		WhenShown<QFileDialog>([&openedIn](QFileDialog *dialog) {
			openedIn = dialog->directory().absolutePath();
			dialog->reject();
		});
		form.Field<QPushButton>(LocaleQText("Browse"))->click();
		// The dialog opens in the root directory and not in /media, where the stored file lies.
		QCOMPARE(openedIn, QString("/"));
		QCOMPARE(QString(ziz_data_get_string(form.settings(), "file")), QString("/media/stored.txt"));
		QCOMPARE(Events(), QStringList());

		QSignalSpy refreshed(form.view.get(), &ZIZPropertiesView::PropertiesRefreshed);
		QWidget *before = form.view->FormWidget();
		form.Field<QPushButton>("Refresh")->click();
		// Gives a queued rebuild the chance to run, so the zero below means that none was asked
		// for.
		QCoreApplication::processEvents();
		QCOMPARE(refreshed.count(), 0);
		QCOMPARE(form.view->FormWidget(), before);
		// Takes effect on the form already shown, since the answer is read when the button is
		// clicked.
		PropertyTestConfig().buttonAsksRefresh = true;
		form.Field<QPushButton>("Refresh")->click();
		QCOMPARE(refreshed.count(), 0);
		QTRY_COMPARE(refreshed.count(), 1);
		QCOMPARE(PropertyTestConfig().buttonClicks.load(), 2);
		// Neither button click nor the rebuild counts as a change of settings.
		QCOMPARE(Events(), QStringList());

		// Looked up after the rebuild, because the earlier group box went with the old form.
		QGroupBox *group = form.view->FormWidget()->findChild<QGroupBox *>();
		QVERIFY(!group->isCheckable());
		QVERIFY(!ziz_data_has_user_value(form.settings(), "group"));
	}

	void lists()
	{
		/* "mode" stores nothing: the first item is written while building. */
		Form form(Settings({{"rate", 30.0}}));
		QComboBox *mode = form.Field<QComboBox>("Mode");
		QCOMPARE(mode->currentIndex(), 0);
		QCOMPARE(QString(ziz_data_get_string(form.settings(), "mode")), QString("a"));
		QComboBox *rate = form.Field<QComboBox>("Rate");
		QCOMPARE(rate->currentText(), QString("30"));
		QVERIFY(!Red(form.Label("Rate")));

		/* The picked item is what the settings hold. */
		mode->setCurrentIndex(1);
		QCOMPARE(QString(ziz_data_get_string(form.settings(), "mode")), QString("b"));
	}

	void listBuildWritesOnlyWhenNothingMatches()
	{
		// Built without Form, whose constructor clears the events of the build that are counted
		// here.
		ZIZSource source = ZIZSource::Adopt(ziz_source_create_private(kPropertyTestSourceId, "list source",
									      Settings({{"mode", QString("zzz")},
											{"rate", 30.0}})));
		ZIZData settings = ZIZData::Adopt(ziz_source_get_settings(source));
		Events().clear();
		ZIZPropertiesView view(settings, source.Get(), Reload, CountingUpdate, false, 0);
		// "zzz" matches no item, so the first one is written with a single update; "rate" finds
		// its 30 and adds none.
		QCOMPARE(Events().count("update"), 1);
		QCOMPARE(QString(ziz_data_get_string(settings, "mode")), QString("a"));
	}

	void autoSelectedAndDisabledItems()
	{
		// The automatic value is put in before the view is built, because the item texts are made
		// during the build.
		Form form(Settings({{"mode", QString("c")}, {"rate", 30.0}}), 0,
			  [](ziz_data_t *settings) { ziz_data_set_autoselect_double(settings, "rate", 29.97); });
		QComboBox *rate = form.Field<QComboBox>("Rate");
		// The stored 30 stays selected and its text names both rates, while the item for 29.97
		// keeps its plain text.
		QCOMPARE(rate->currentText(), LocaleQText("Basic.PropertiesWindow.AutoSelectFormat").arg("30", "29.97"));
		QCOMPARE(rate->itemText(0), QString("29.97"));

		QComboBox *mode = form.Field<QComboBox>("Mode");
		QCOMPARE(mode->currentText(), QString("Gamma"));
		// A stored value whose item is disabled is still shown as current, and the red label marks
		// it.
		QVERIFY(Red(form.Label("Mode")));
		auto *model = qobject_cast<QStandardItemModel *>(mode->model());
		QCOMPARE(model->item(2)->flags(), Qt::NoItemFlags);
		QVERIFY(model->item(0)->flags() & Qt::ItemIsEnabled);
	}

	void editableList()
	{
		Form form;
		QListWidget *list = form.Field<QListWidget>("Entries");
		for (const char *entry : {"one", "two", "three", "four"})
			list->addItem(entry);
		// Reads the strings back from the settings, not from the list widget, so it shows what was
		// actually written.
		auto stored = [&form]() {
			QStringList values;
			ZIZDataArray array = ZIZDataArray::Adopt(ziz_data_get_array(form.settings(), "entries"));
			for (size_t i = 0; i < ziz_data_array_count(array); i++) {
				ZIZData entry = ZIZData::Adopt(ziz_data_array_item(array, i));
				values << ziz_data_get_string(entry, "value");
			}
			return values;
		};
		QList<QPushButton *> buttons;
		for (QPushButton *b : form.view->FormWidget()->findChildren<QPushButton *>())
			if (b->property("themeID").toString().endsWith("IconSmall"))
				buttons << b;
		auto button = [&buttons](const char *theme) {
			for (QPushButton *b : buttons)
				if (b->property("themeID").toString() == theme)
					return b;
			// The cast gives both return statements the same type, without which the lambda's
			// return type could not be deduced.
			return (QPushButton *)nullptr;
		};

		// "one" is already at the top and stays, while "three" moves up past "two". The items
		// added directly to the widget are stored with it, as a click writes the whole list.
		list->item(0)->setSelected(true);
		list->item(2)->setSelected(true);
		button("upArrowIconSmall")->click();
		QCOMPARE(stored(), QStringList({"one", "three", "two", "four"}));

		list->clearSelection();
		list->item(2)->setSelected(true);
		// "four" cannot go lower, and "two" must not jump over it, so a selected block at the end
		// keeps its order. The click still writes and signals.
		list->item(3)->setSelected(true);
		Events().clear();
		button("downArrowIconSmall")->click();
		QCOMPARE(stored(), QStringList({"one", "three", "two", "four"}));
		QCOMPARE(Events(), QStringList({"update", "changed"}));

		list->clearSelection();
		Events().clear();
		// With nothing selected no entry is removed, but the click still counts as a change.
		button("removeIconSmall")->click();
		QCOMPARE(stored(), QStringList({"one", "three", "two", "four"}));
		QCOMPARE(Events(), QStringList({"update", "changed"}));
	}

	/* ---- frame rates ------------------------------------------------------------ */

	void offeredRates_data()
	{
		QTest::addColumn<QList<uint>>("ranges");
		QTest::addColumn<QStringList>("offered");
		// Four numbers make one range, the lowest rate and then the highest, each as numerator and
		// denominator: 1/1 to 60/1. The blank item comes first.
		QTest::newRow("1 to 60") << QList<uint>{1, 1, 60, 1}
					 << QStringList({"", "60", "59.94", "50", "48", "30", "29.97", "25", "24",
							 "23.976", "1"});
		// Both ends belong to the range: 30000/1001 is about 29.97 and is offered along with 30.
		QTest::newRow("29.97 to 30") << QList<uint>{30000, 1001, 30, 1} << QStringList({"", "30", "29.97"});
		QTest::newRow("none") << QList<uint>{} << QStringList({""});
	}

	void offeredRates()
	{
		QFETCH(QList<uint>, ranges);
		QFETCH(QStringList, offered);
		PropertyTestConfig().shape = Shape::Rates;
		// Each pass adds one fraction, so two passes make a range; an empty list adds none.
		for (int i = 0; i + 1 < ranges.size(); i += 2)
			PropertyTestConfig().fpsRanges.push_back({ranges[i], ranges[i + 1]});
		Form form;
		auto *fps = form.Field<ZIZFrameRatePropertyWidget>("Frame rate");
		QCOMPARE(ComboTexts(fps->commonCombo), offered);
	}

	void storedRates()
	{
		PropertyTestConfig().shape = Shape::Rates;
		PropertyTestConfig().fpsRanges = {{1, 1}, {60, 1}};
		{
			ZIZData stored = ZIZData::Adopt(ziz_data_create());
			StoreFps(stored, 60000, 1001);
			Form form(stored);
			auto *fps = form.Field<ZIZFrameRatePropertyWidget>("Frame rate");
			QCOMPARE(fps->modePages->currentIndex(), 0);
			QCOMPARE(fps->commonCombo->currentText(), QString("59.94"));
			// 60000 / 1001 is 59.9401 frames a second, and 1000 * 1001 / 60000 is 16.6833 ms a
			// frame.
			QCOMPARE(fps->fpsLabel->text(), QString("FPS: 59.9401"));
			QCOMPARE(fps->intervalLabel->text(), QString("Frame Interval: 16.6833\u00a0ms"));
			QVERIFY(!Red(fps->descriptionLabel));

			/* Both pages show the stored rate: switching writes nothing. */
			Events().clear();
			fps->modeCombo->setCurrentIndex(1);
			fps->modeCombo->setCurrentIndex(0);
			QCOMPARE(Events(), QStringList());
		}
		PropertyTestConfig().fpsRanges = {{30, 1}, {60, 1}};
		{
			ZIZData stored = ZIZData::Adopt(ziz_data_create());
			StoreFps(stored, 25, 1);
			Form form(stored);
			auto *fps = form.Field<ZIZFrameRatePropertyWidget>("Frame rate");
			// 25 lies below the range of 30 to 60, so the form opens on the page of free numbers
			// with the stored fraction and a red label.
			QCOMPARE(fps->modePages->currentIndex(), 1);
			QCOMPARE(fps->numeratorBox->value(), 25);
			QCOMPARE(fps->denominatorBox->value(), 1);
			QVERIFY(Red(fps->descriptionLabel));
			QCOMPARE(fps->fpsLabel->text(), QString("FPS: 25"));
			QCOMPARE(fps->intervalLabel->text(), QString("Frame Interval: 40\u00a0ms"));
			QCOMPARE(fps->rangeMinLabel->text(), QString("Min FPS: 30/1"));
			QCOMPARE(fps->rangeMaxLabel->text(), QString("Max FPS: 60/1"));
			QVERIFY(!fps->rangeMinLabel->isHidden());

			/* One zero is no rate: nothing written, the label stays red. */
			Events().clear();
			fps->denominatorBox->setValue(0);
			QCOMPARE(Events(), QStringList());
			media_frames_per_second now;
			QVERIFY(ziz_data_get_frames_per_second(form.settings(), "fps", &now, nullptr));
			QCOMPARE(now.numerator, 25u);
			QCOMPARE(now.denominator, 1u);
			QVERIFY(Red(fps->descriptionLabel));

			fps->denominatorBox->setValue(1);
			fps->numeratorBox->setValue(50);
			QVERIFY(ziz_data_get_frames_per_second(form.settings(), "fps", &now, nullptr));
			QCOMPARE(now.numerator, 50u);
			// 50/1 is within the range and also a common rate, so the other page follows the
			// number boxes and the red goes.
			QCOMPARE(fps->commonCombo->currentText(), QString("50"));
			QVERIFY(!Red(fps->descriptionLabel));
		}
	}

	void rateOptions()
	{
		PropertyTestConfig().shape = Shape::Rates;
		PropertyTestConfig().fpsRanges = {{1, 1}, {60, 1}};
		PropertyTestConfig().fpsOptions = {"match", "Match the device"};
		ZIZData stored = ZIZData::Adopt(ziz_data_create());
		// The option replaces the rate, so the fraction stored with it is 0/0.
		StoreFps(stored, 0, 0, "match");
		Form form(stored);
		auto *fps = form.Field<ZIZFrameRatePropertyWidget>("Frame rate");
		QCOMPARE(fps->modePages->currentIndex(), 2);
		QCOMPARE(fps->modeCombo->currentText(), QString("Match the device"));

		// Leaving the option drops its name from the settings; with no rate chosen yet, 0/0 is
		// what remains.
		fps->modeCombo->setCurrentIndex(0);
		// Both variables start with values the settings do not hold, so the checks below prove
		// that the call filled them in.
		const char *option = "unset";
		media_frames_per_second now = {9, 9};
		QVERIFY(ziz_data_get_frames_per_second(form.settings(), "fps", &now, &option));
		QCOMPARE(now.numerator, 0u);
		QCOMPARE(now.denominator, 0u);
		QVERIFY(option == nullptr);
	}
};

// The .moc file is included after this because a Q_OBJECT class defined in a .cpp needs its
// generated code in the same file.
EDITING_TEST_MAIN(TestPropertiesView)

#include "test-properties-view.moc"
