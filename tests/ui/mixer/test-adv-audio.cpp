/* The advanced audio window on test tone sources: rows for the active audio
 * sources in name order, following activation and deactivation, none for a
 * source without audio, the header alone, the save at the close, and a row
 * of a source that is not stereo leaving none of its widgets behind. */

#include "editing-support/editing-harness.hpp"

#include "adv-audio-control.hpp"
#include "window-basic-adv-audio.hpp"

#include <QGridLayout>
#include <QLabel>

using namespace editing;

namespace {

ZIZSource Tone(const char *name, int channels = 2)
{
	ZIZData settings = ZIZData::Adopt(ziz_data_create());
	ziz_data_set_int(settings, "channels", channels);
	return ZIZSource::Adopt(ziz_source_create(kToneTestSourceId, name, settings, nullptr));
}

/* Active until the holder goes. */
struct Active {
	ZIZSource source;
	explicit Active(ZIZSource s) : source(std::move(s)) { ziz_source_inc_active(source); }
	~Active() { Drop(); }
	void Drop()
	{
		if (source) {
			ziz_source_dec_active(source);
			ziz_source_remove(source);
		}
		source = ZIZSource();
	}
};

ZIZBasicAdvAudio *Window()
{
	return qobject_cast<ZIZBasicAdvAudio *>(Main()->advAudioWindow.data());
}

QStringList AudioRowNames()
{
	QStringList names;
	for (ZIZAdvAudioCtrl *row : Window()->Rows())
		names << row->objectName();
	return names;
}

/* The names in the grid from top to bottom, as the lecturer reads them. */
QStringList GridNames()
{
	QGridLayout *grid = Window()->Grid();
	QMap<int, QString> byRow;
	for (int i = 0; i < grid->count(); i++) {
		int row, column, rowSpan, columnSpan;
		grid->getItemPosition(i, &row, &column, &rowSpan, &columnSpan);
		QLabel *label = qobject_cast<QLabel *>(grid->itemAt(i)->widget());
		if (row > 0 && column == 0 && label)
			byRow[row] = label->text();
	}
	return byRow.values();
}

} // namespace

class TestAdvAudio : public QObject {
	Q_OBJECT

private slots:
	void initTestCase()
	{
		mw::ChooseCourse();
		ZIZBasic *w = mw::OpenMainWindow();
		QVERIFY(w);
		QVERIFY(QTest::qWaitForWindowExposed(w));
		/* No device sources on the channels: only the test's own. */
		for (uint32_t channel = 1; channel <= 6; channel++)
			ziz_set_output_source(channel, nullptr);
		QTRY_COMPARE(w->saveDeferCount, int64_t(0));
	}

	void cleanupTestCase() { QVERIFY(mw::CloseMainWindow()); }

	void cleanup()
	{
		if (Window())
			delete Window();
	}

	void onlyTheHeaderWithoutActiveAudio()
	{
		Active colour(ZIZSource::Adopt(ziz_source_create("color_source", "picture", nullptr, nullptr)));
		QTRY_VERIFY(ziz_source_active(colour.source));
		QVERIFY(QMetaObject::invokeMethod(Main(), "on_actionAdvAudioProperties_triggered"));
		QVERIFY(Window());
		QCOMPARE(Window()->Grid()->rowCount(), 1);
		QCOMPARE(Window()->Rows().size(), size_t(0));
		QCOMPARE(Window()->size(), QSize(1000, 340));
		QCOMPARE(Window()->windowTitle(), LocaleQText("Basic.AdvAudio"));
	}

	void rowsFollowActivationInNameOrder()
	{
		Active b(Tone("b")), A(Tone("A")), a(Tone("a"));
		QTRY_VERIFY(ziz_source_active(a.source));
		QVERIFY(QMetaObject::invokeMethod(Main(), "on_actionAdvAudioProperties_triggered"));
		QCOMPARE(AudioRowNames(), (QStringList{"A", "a", "b"}));
		QCOMPARE(GridNames(), (QStringList{"A", "a", "b"}));

		a.Drop();
		QTRY_COMPARE(AudioRowNames(), (QStringList{"A", "b"}));
		Active B(Tone("B"));
		QTRY_COMPARE(AudioRowNames(), (QStringList{"A", "B", "b"}));
		QCOMPARE(GridNames(), (QStringList{"A", "B", "b"}));

		/* A second open raises the window instead. */
		QPointer<ZIZBasicAdvAudio> first = Window();
		QVERIFY(QMetaObject::invokeMethod(Main(), "on_actionAdvAudioProperties_triggered"));
		QCOMPARE(Window(), first.data());

		/* Closing saves the project. */
		Main()->projectChanged = false;
		first->close();
		QTRY_VERIFY(first.isNull());
		QVERIFY(Main()->projectChanged);
		QVERIFY(!Main()->advAudioWindow);
	}

	void aSourceWithoutAudioNeverGetsARow()
	{
		QVERIFY(QMetaObject::invokeMethod(Main(), "on_actionAdvAudioProperties_triggered"));
		Active colour(ZIZSource::Adopt(ziz_source_create("color_source", "late picture", nullptr, nullptr)));
		Active tone(Tone("late tone"));
		QTRY_COMPARE(AudioRowNames(), QStringList{"late tone"});
	}

	void aRowThatIsNotStereoLeavesNothingBehind_data()
	{
		QTest::addColumn<int>("channels");
		QTest::newRow("mono") << 1;
		QTest::newRow("stereo") << 2;
	}

	void aRowThatIsNotStereoLeavesNothingBehind()
	{
		QFETCH(int, channels);
		ZIZSource tone = Tone("row", channels);
		/* The layout is known once the tone's first audio came. */
		QTRY_COMPARE(ziz_source_get_speaker_layout(tone), channels == 2 ? SPEAKERS_STEREO : SPEAKERS_MONO);
		QGridLayout grid;
		ZIZAdvAudioCtrl *row = new ZIZAdvAudioCtrl(&grid, tone);
		QPointer<BalanceSlider> slider = row->Balance();
		QCOMPARE(slider->parent() != nullptr, channels == 2);
		delete row;
		QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
		QVERIFY(slider.isNull());
		ziz_source_remove(tone);
	}
};

EDITING_TEST_MAIN(TestAdvAudio)

#include "test-adv-audio.moc"
