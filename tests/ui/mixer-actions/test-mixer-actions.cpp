/* The mixer: strips for active audio sources unless hidden from the mixer
 * (also across a restart, for the microphone of a private PulseAudio),
 * their order, the layout toggle, the rename prompt's refusals, the shared
 * filter copy, the one advanced audio dialog and the meter settings.
 * Activations come on the engine's frame ticks: a source activated after
 * another is seen after it. */

#include "action-harness.hpp"
#include "test-types.hpp"

#include "volume-control.hpp"
#include "volume-popup.hpp"
#include "window-basic-adv-audio.hpp"

#include <QLayout>

using actions::MenuRecorder;
using actions::Modals;

class TestMixerActions : public QObject {
	Q_OBJECT

	ZIZBasic *w = nullptr;

	QStringList StripNames() const
	{
		QStringList names;
		for (VolControl *vol : w->volumeControls)
			names << vol->objectName();
		return names;
	}

	/* The strips as the volume pop-up lays them out. */
	QStringList LayoutNames() const
	{
		QStringList names;
		QLayout *layout = w->volumeWidget->stripLayout();
		for (int i = 0; i < layout->count(); i++)
			if (QWidget *widget = layout->itemAt(i)->widget())
				names << widget->objectName();
		return names;
	}

	static QStringList Only(const QStringList &names, const QStringList &wanted)
	{
		QStringList kept;
		for (const QString &name : names)
			if (wanted.contains(name))
				kept << name;
		return kept;
	}

	VolControl *Strip(const QString &name) const
	{
		for (VolControl *vol : w->volumeControls)
			if (vol->objectName() == name)
				return vol;
		return nullptr;
	}

	/* A test audio source in the current scene, its strip waited for. */
	ZIZSource AddAudio(const char *name, bool hidden = false)
	{
		ZIZSource source = ZIZSourceTake(ziz_source_create(kTestAudioType, name, nullptr, nullptr));
		if (hidden) {
			ZIZData priv = ZIZDataTake(ziz_source_get_private_settings(source));
			ziz_data_set_bool(priv, "mixer_hidden", true);
		}
		ziz_scene_add(ziz_scene_from_source(w->GetCurrentSceneSource()), source);
		const QString text = QString::fromUtf8(name);
		const bool seen = QTest::qWaitFor(
			[&]() { return hidden ? ziz_source_active(source) : Strip(text) != nullptr; }, 10000);
		return seen ? source : ZIZSource();
	}

	/* Runs the strip's menu; `entry` is triggered when not empty. */
	void StripMenu(const QString &strip, MenuRecorder &menus, const QString &entry = QString())
	{
		menus.trigger = entry;
		VolControl *vol = Strip(strip);
		QVERIFY(vol);
		emit vol->customContextMenuRequested(QPoint(1, 1));
	}

	static bool MixerHidden(ziz_source_t *source)
	{
		ZIZData priv = ZIZDataTake(ziz_source_get_private_settings(source));
		return ziz_data_get_bool(priv, "mixer_hidden");
	}

private slots:
	void initTestCase() { RegisterActionTestTypes(); }
	void init() { QVERIFY(w = actions::OpenWindow()); }
	void cleanup() { QVERIFY(mw::CloseMainWindow()); }

	void hiddenSourcesGetNoStripUntilUnhideAll()
	{
		ZIZSource hidden = AddAudio("hidden", true);
		QVERIFY(hidden);
		QVERIFY(AddAudio("marker"));
		QVERIFY(!Strip("hidden"));

		/* Not in any scene: inactive, stays hidden. */
		ZIZSource idle = ZIZSourceTake(ziz_source_create(kTestAudioType, "idle", nullptr, nullptr));
		ZIZData priv = ZIZDataTake(ziz_source_get_private_settings(idle));
		ziz_data_set_bool(priv, "mixer_hidden", true);

		QMetaObject::invokeMethod(w, "UnhideAllAudioControls", Qt::DirectConnection);
		QVERIFY(Strip("hidden"));
		QVERIFY(!MixerHidden(hidden));
		QVERIFY(!Strip("idle"));
		QVERIFY(MixerHidden(idle));
	}

	void stripsKeepArrivalOrderUntilTheLayoutToggle()
	{
		const QStringList names = {"b", "A", "a"};
		for (const QString &name : names)
			QVERIFY(AddAudio(name.toUtf8().constData()));
		QCOMPARE(Only(LayoutNames(), names), names);
		QCOMPARE(Only(StripNames(), names), (QStringList{"A", "a", "b"}));
		const QStringList all = StripNames();

		const bool vertical = config_get_bool(AppGlobalConfig(), "BasicWindow", "VerticalVolControl");
		MenuRecorder menus;
		StripMenu("b", menus, LocaleQText("VerticalLayout"));
		QCOMPARE(config_get_bool(AppGlobalConfig(), "BasicWindow", "VerticalVolControl"), !vertical);
		QCOMPARE(Only(LayoutNames(), names), (QStringList{"A", "a", "b"}));
		QCOMPARE(StripNames(), all);
		QCOMPARE(LayoutNames(), all);
		config_set_bool(AppGlobalConfig(), "BasicWindow", "VerticalVolControl", vertical);
	}

	void renameAsksAgainAfterEachRefusal()
	{
		ZIZSource b = AddAudio("b");
		QVERIFY(b);
		Modals modals;
		modals.Accept(); /* its own name */
		modals.Click(QString());
		modals.Enter(" \t ");
		modals.Click(QString());
		modals.Enter("c");
		MenuRecorder menus;
		StripMenu("b", menus, LocaleQText("Rename"));

		QCOMPARE(modals.shown.size(), 5);
		QCOMPARE(modals.shown[0].title, LocaleQText("Basic.Main.MixerRename.Title"));
		QCOMPARE(modals.shown[1].title, LocaleQText("NameExists.Title"));
		QCOMPARE(modals.shown[2].preset, QString("b"));
		QCOMPARE(modals.shown[3].title, LocaleQText("NoNameEntered.Title"));
		QCOMPARE(modals.shown[4].preset, QString("b"));
		QCOMPARE(QString::fromUtf8(ziz_source_get_name(b)), QString("c"));
		QCOMPARE(Strip("b")->GetName(), QString("c"));
	}

	/* One copied name for the source, scene and mixer entries. */
	void pasteFiltersIsGreyUntilAnyCopy()
	{
		QVERIFY(AddAudio("b"));
		MenuRecorder menus;
		StripMenu("b", menus);
		QVERIFY(menus.disabled[0].contains(LocaleQText("Paste.Filters")));

		QMetaObject::invokeMethod(w, "SceneCopyFilters", Qt::DirectConnection);
		StripMenu("b", menus);
		QCOMPARE(menus.menus.size(), 2);
		QVERIFY(!menus.disabled[1].contains(LocaleQText("Paste.Filters")));
	}

	void oneAdvancedAudioDialog()
	{
		w->ui->actionAdvAudioProperties->trigger();
		w->ui->actionAdvAudioProperties->trigger();
		const QList<ZIZBasicAdvAudio *> dialogs = w->findChildren<ZIZBasicAdvAudio *>();
		QCOMPARE(dialogs.size(), 1);
		QVERIFY(dialogs[0]->isVisible());

		dialogs[0]->close();
		QVERIFY(QTest::qWaitFor([&]() { return w->findChildren<ZIZBasicAdvAudio *>().isEmpty(); }, 5000));
		QVERIFY(!w->advAudioWindow);
		w->ui->actionAdvAudioProperties->trigger();
		QCOMPARE(w->findChildren<ZIZBasicAdvAudio *>().size(), 1);
	}

	void meterSettingsReachEveryStrip_data()
	{
		QTest::addColumn<double>("decay");
		QTest::addColumn<int>("peakType");
		QTest::addColumn<double>("warningLevel");
		QTest::newRow("true peak") << 11.76 << 1 << -13.0;
		QTest::newRow("sample peak") << 8.57 << 0 << -20.0;
		QTest::newRow("unknown type") << 23.53 << 7 << -20.0;
	}
	void meterSettingsReachEveryStrip()
	{
		QFETCH(double, decay);
		QFETCH(int, peakType);
		QFETCH(double, warningLevel);
		QVERIFY(AddAudio("b"));
		QVERIFY(AddAudio("a"));
		config_set_double(w->Config(), "Audio", "MeterDecayRate", decay);
		config_set_uint(w->Config(), "Audio", "PeakMeterType", uint64_t(peakType));
		w->UpdateVolumeControlsDecayRate();
		w->UpdateVolumeControlsPeakMeterType();
		QVERIFY(w->volumeControls.size() >= 2);
		for (VolControl *vol : w->volumeControls) {
			QCOMPARE(vol->Meter()->getPeakDecayRate(), decay);
			QCOMPARE(vol->Meter()->getWarningLevel(), warningLevel);
		}
	}

	/* A strip may go while its menu is open (its source deactivated): an
	 * entry chosen then does nothing. */
	void anEntryOfAStripThatWentDoesNothing()
	{
		ZIZSource source = AddAudio("going");
		QVERIFY(source);
		struct GoesWhenShown : QObject {
			ZIZBasic *w = nullptr;
			ZIZSource source;
			bool eventFilter(QObject *obj, QEvent *event) override
			{
				if (event->type() == QEvent::Show && qobject_cast<QMenu *>(obj))
					QMetaObject::invokeMethod(w, "DeactivateAudioSource", Qt::DirectConnection,
								  Q_ARG(ZIZSource, source));
				return false;
			}
		} goes;
		goes.w = w;
		goes.source = source;
		MenuRecorder menus;
		/* Installed last, it sees the menu first: the strip goes before
		 * the entry is chosen. */
		qApp->installEventFilter(&goes);
		StripMenu("going", menus, LocaleQText("Hide"));
		qApp->removeEventFilter(&goes);
		QCOMPARE(menus.menus.size(), 1);
		QVERIFY(!Strip("going"));
		QVERIFY(!MixerHidden(source));
	}

	void aHiddenMicrophoneStaysHiddenAfterARestart()
	{
		ZIZSource mic = ZIZSourceTake(ziz_get_output_source(3));
		QVERIFY2(mic, "no microphone on channel 3");
		const QString name = QString::fromUtf8(ziz_source_get_name(mic));
		/* Every load attaches a default microphone of the same name
		 * before the saved one replaces it; when a frame falls between the
		 * two, the default one has a strip until the next frame. Wait for
		 * the saved one's strip, alone under its name. */
		QVERIFY(QTest::qWaitFor(
			[&]() {
				VolControl *vol = Strip(name);
				return vol && vol->GetSource() == mic.Get() && StripNames().count(name) == 1;
			},
			10000));

		MenuRecorder menus;
		StripMenu(name, menus, LocaleQText("Hide"));
		QVERIFY(!Strip(name));
		QVERIFY(MixerHidden(mic));
		mic = nullptr;

		QVERIFY(mw::CloseMainWindow());
		QVERIFY(w = actions::OpenWindow());
		ZIZSource reloaded = ZIZSourceTake(ziz_get_output_source(3));
		QVERIFY(reloaded);
		QVERIFY(QTest::qWaitFor([&]() { return ziz_source_active(reloaded); }, 10000));
		/* Activated on a later frame: the microphone's turn has passed. */
		QVERIFY(AddAudio("marker"));
		QVERIFY(!Strip(name));
		QVERIFY(MixerHidden(reloaded));
	}
};

int main(int argc, char **argv)
{
	actions::Options options;
	options.pulse = true;
	return actions::RunTests<TestMixerActions>(argc, argv, options);
}

#include "test-mixer-actions.moc"
