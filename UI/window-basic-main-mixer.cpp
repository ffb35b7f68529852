/* The mixer: one strip per active source with audio that is not hidden
 * from the mixer, in the live room's volume pop-up, with the strips' menu,
 * the advanced audio dialog and the meter settings. The window owns the
 * strips and keeps them in name order. GUI thread. */

#include "window-basic-main.hpp"

#include "qt-wrappers.hpp"
#include "ui_ZIZBasic.h"
#include "volume-control.hpp"
#include "volume-popup.hpp"
#include "window-basic-adv-audio.hpp"
#include "ziz-app.hpp"

#include <QCursor>
#include <QLayout>
#include <QMenu>
#include <QPointer>

#include <algorithm>

/* What the strips' menu entries carry: a guarded pointer, as the strip may
 * go while the menu is open (a pointer to a QObject in a variant is read
 * when it is taken out, a deleted one too). */
Q_DECLARE_METATYPE(QPointer<VolControl>)

static bool MixerHidden(ziz_source_t *source)
{
	// The flag lives in the source's own private settings, so it can be read for a source that has
	// no strip at the moment.
	ZIZData priv = ZIZDataTake(ziz_source_get_private_settings(source));
	return ziz_data_get_bool(priv, "mixer_hidden");
}

// Writes the flag and nothing else; the callers add or remove the strip themselves.
static void SetMixerHidden(ziz_source_t *source, bool hidden)
{
	ZIZData priv = ZIZDataTake(ziz_source_get_private_settings(source));
	ziz_data_set_bool(priv, "mixer_hidden", hidden);
}

static ziz_peak_meter_type PeakMeterType(config_t *profile)
{
	// Just the value 1 selects true peak; 0 or any other number falls back to sample peak.
	return config_get_uint(profile, "Audio", "PeakMeterType") == 1 ? TRUE_PEAK_METER : SAMPLE_PEAK_METER;
}

/* Where the strips go: the volume pop-up's strip area. */
static QLayout *StripLayout(ZIZBasic *main)
{
	return main->volumeWidget ? main->volumeWidget->stripLayout() : nullptr;
}

// Makes no search for an existing strip, so a caller must be sure that the source has none; a
// second call would add a second strip.
void ZIZBasic::ActivateAudioSource(ZIZSource source)
{
	if (MixerHidden(source))
		return;

	const bool vertical = config_get_bool(AppGlobalConfig(), "BasicWindow", "VerticalVolControl");
	VolControl *vol = new VolControl(source, true, vertical);
	vol->SetMeterDecayRate(config_get_double(basicConfig, "Audio", "MeterDecayRate"));
	vol->setPeakMeterType(PeakMeterType(basicConfig));
	vol->setContextMenuPolicy(Qt::CustomContextMenu);
	// The right click and the strip's own button share one slot, which finds its strip through
	// sender(). Both signals must therefore come from the strip itself.
	connect(vol, &QWidget::customContextMenuRequested, this, &ZIZBasic::VolControlContextMenu);
	connect(vol, &VolControl::ConfigClicked, this, &ZIZBasic::VolControlContextMenu);

	InsertQObjectByName(volumeControls, vol);
	// Without the pop-up the strip is still made and kept in volumeControls, it is just not laid
	// out.
	if (QLayout *layout = StripLayout(this))
		layout->addWidget(vol);
}

void ZIZBasic::DeactivateAudioSource(ZIZSource source)
{
	auto it = std::find_if(volumeControls.begin(), volumeControls.end(),
			       [&source](VolControl *vol) { return vol->GetSource() == source.Get(); });
	// A source without a strip, such as a hidden one, ends here, so callers need not check first.
	if (it == volumeControls.end())
		return;
	VolControl *vol = *it;
	// Taken out of the list before it is deleted, so that the list holds no dead pointer. Deleting
	// the widget also takes it out of its layout and turns the guarded pointers in an open menu to
	// null.
	volumeControls.erase(it);
	delete vol;
}

void ZIZBasic::ClearVolumeControls()
{
	for (VolControl *vol : volumeControls)
		delete vol;
	volumeControls.clear();
}

/* ---- the strips' menu ------------------------------------------------------ */

/* The strip an entry of the menu stands for; null when the strip went
 * while the menu was open (its source deactivated). */
static VolControl *StripOf(ZIZBasic *main, QObject *sender)
{
	// The property is set on the menu's actions by VolControlContextMenu. A sender without it
	// yields a null pointer, and so does a strip that has been deleted.
	const QPointer<VolControl> stored =
		sender ? sender->property("volControl").value<QPointer<VolControl>>() : QPointer<VolControl>();
	if (!stored)
		return nullptr;
	auto &strips = main->volumeControls;
	auto it = std::find_if(strips.begin(), strips.end(), [stored](VolControl *vol) { return vol == stored; });
	return it == strips.end() ? nullptr : *it;
}

void ZIZBasic::VolControlContextMenu()
{
	VolControl *vol = qobject_cast<VolControl *>(sender());
	if (!vol)
		return;
	// One variant serves all entries that act on a strip; each slot reads it back through StripOf.
	const QVariant strip = QVariant::fromValue(QPointer<VolControl>(vol));

	QMenu popup(this);
	// The slots take no argument, so an entry for a strip carries it as a property. Entries for
	// the whole mixer pass false and go without.
	auto add = [&](const char *key, const char *slot, bool forStrip) {
		QAction *action = popup.addAction(LocaleQText(key), this, slot);
		if (forStrip)
			action->setProperty("volControl", strip);
		return action;
	};

	add("UnhideAll", SLOT(UnhideAllAudioControls()), false);
	add("Hide", SLOT(HideAudioControl()), true);
	add("Rename", SLOT(MixerRenameSource()), true);
	popup.addSeparator();
	add("Copy.Filters", SLOT(AudioMixerCopyFilters()), true);
	add("Paste.Filters", SLOT(AudioMixerPasteFilters()), true)->setEnabled(!copiedFiltersSourceName.isEmpty());
	popup.addSeparator();
	QAction *vertical = popup.addAction(LocaleQText("VerticalLayout"));
	vertical->setCheckable(true);
	// The state is set before the signal is connected. changed fires for setCheckable and
	// setChecked too, so connecting earlier would flip the layout just by opening the menu.
	vertical->setChecked(config_get_bool(AppGlobalConfig(), "BasicWindow", "VerticalVolControl"));
	connect(vertical, &QAction::changed, this, &ZIZBasic::ToggleVolControlLayout);
	popup.addSeparator();
	add("Filters", SLOT(GetAudioSourceFilters()), true);
	add("Properties", SLOT(GetAudioSourceProperties()), true);
	add("Basic.MainMenu.Edit.AdvAudio", SLOT(on_actionAdvAudioProperties_triggered()), false);

	// exec runs its own event loop, in which strips can be deleted; vol must not be used after
	// this call.
	popup.exec(QCursor::pos());
}

// The menu of the area around the strips: it offers what needs no particular strip, so no entry
// carries the property that StripOf reads.
void ZIZBasic::StackedMixerAreaContextMenuRequested()
{
	QMenu popup(this);
	popup.addAction(LocaleQText("UnhideAll"), this, SLOT(UnhideAllAudioControls()));
	popup.addSeparator();
	QAction *vertical = popup.addAction(LocaleQText("VerticalLayout"));
	vertical->setCheckable(true);
	vertical->setChecked(config_get_bool(AppGlobalConfig(), "BasicWindow", "VerticalVolControl"));
	connect(vertical, &QAction::changed, this, &ZIZBasic::ToggleVolControlLayout);
	popup.addAction(LocaleQText("Basic.MainMenu.Edit.AdvAudio"), this, SLOT(on_actionAdvAudioProperties_triggered()));
	popup.exec(QCursor::pos());
}

void ZIZBasic::on_hMixerScrollArea_customContextMenuRequested()
{
	StackedMixerAreaContextMenuRequested();
}

void ZIZBasic::on_vMixerScrollArea_customContextMenuRequested()
{
	StackedMixerAreaContextMenuRequested();
}

void ZIZBasic::HideAudioControl()
{
	VolControl *vol = StripOf(this, sender());
	if (!vol || MixerHidden(vol->GetSource()))
		return;
	// Holds the source by itself, because DeactivateAudioSource deletes the strip it was read
	// from.
	ZIZSource source(vol->GetSource());
	SetMixerHidden(source, true);
	DeactivateAudioSource(source);
}

void ZIZBasic::UnhideAllAudioControls()
{
	std::vector<ZIZSource> unhidden;
	ziz_enum_sources(
		[](void *param, ziz_source_t *source) {
			// A hidden source that is not active is passed over and keeps its flag, so it is still
			// hidden when it becomes active later.
			if (ziz_source_active(source) && MixerHidden(source))
				static_cast<std::vector<ZIZSource> *>(param)->emplace_back(source);
			return true;
		},
		&unhidden);

	/* Strips are made outside the engine's enumeration. */
	for (ZIZSource &source : unhidden) {
		// The flag has to be cleared first: ActivateAudioSource returns at once for a source that
		// is still marked hidden.
		SetMixerHidden(source, false);
		ActivateAudioSource(source);
	}
}

void ZIZBasic::ToggleHideMixer()
{
	ZIZSceneItem item = ui->sources->GetStm()->Get(GetTopSelectedSourceItem());
	ZIZSource source(ziz_sceneitem_get_source(item));
	if (!source)
		return;
	const bool hide = !MixerHidden(source);
	// Written before the strip is touched, as ActivateAudioSource reads it.
	SetMixerHidden(source, hide);
	if (hide)
		DeactivateAudioSource(source);
	else
		ActivateAudioSource(source);
}

void ZIZBasic::MixerRenameSource()
{
	VolControl *vol = StripOf(this, sender());
	if (!vol)
		return;
	/* Held for the whole prompt: the strip may go meanwhile. */
	ZIZSource source(vol->GetSource());
	const QString preset = QString::fromUtf8(ziz_source_get_name(source));

	std::string name;
	if (AskForUnusedName(this, LocaleQText("Basic.Main.MixerRename.Title"),
			     LocaleQText("Basic.Main.MixerRename.Text"), [&preset]() { return preset; }, name))
		ziz_source_set_name(source, name.c_str());
}

void ZIZBasic::AudioMixerCopyFilters()
{
	// Just the name is kept. The filters are looked up when pasting, so they are those the source
	// has then, and a name that no longer exists pastes nothing.
	if (VolControl *vol = StripOf(this, sender()))
		copiedFiltersSourceName = QString::fromUtf8(ziz_source_get_name(vol->GetSource()));
}

void ZIZBasic::AudioMixerPasteFilters()
{
	VolControl *vol = StripOf(this, sender());
	if (!vol)
		return;
	ZIZSource copied = ZIZSourceTake(ziz_get_source_by_name(copiedFiltersSourceName.toUtf8().constData()));
	// A source is not pasted onto itself.
	if (copied && copied.Get() != vol->GetSource())
		ziz_source_copy_filters(vol->GetSource(), copied);
}

void ZIZBasic::GetAudioSourceFilters()
{
	if (VolControl *vol = StripOf(this, sender()))
		CreateFiltersWindow(vol->GetSource());
}

void ZIZBasic::GetAudioSourceProperties()
{
	if (VolControl *vol = StripOf(this, sender()))
		CreatePropertiesWindow(vol->GetSource(), true);
}

// The orientation is given to a strip when it is constructed, so changing it means rebuilding all
// of them after the setting is flipped.
void ZIZBasic::ToggleVolControlLayout()
{
	config_t *global = AppGlobalConfig();
	config_set_bool(global, "BasicWindow", "VerticalVolControl",
			!config_get_bool(global, "BasicWindow", "VerticalVolControl"));

	// The references keep the sources at hand once their strips are deleted. They are collected in
	// the list's order, so the new strips are laid out by name.
	std::vector<ZIZSource> sources;
	for (VolControl *vol : volumeControls)
		sources.emplace_back(vol->GetSource());
	ClearVolumeControls();
	for (ZIZSource &source : sources)
		ActivateAudioSource(source);
}

/* ---- advanced audio and meters ---------------------------------------------------- */

void ZIZBasic::on_actionAdvAudioProperties_triggered()
{
	// One dialog at a time: a second request brings the open one to the front.
	if (advAudioWindow) {
		advAudioWindow->raise();
		advAudioWindow->activateWindow();
		return;
	}

	ZIZBasicAdvAudio *dialog = new ZIZBasicAdvAudio(this);
	advAudioWindow = dialog;
	dialog->show();
	dialog->setAttribute(Qt::WA_DeleteOnClose, true);
	// The dialog deletes itself on closing; this connection clears advAudioWindow, which would
	// otherwise point to a dead dialog and block the next opening.
	connect(dialog, &QObject::destroyed, this, &ZIZBasic::on_advAudioProps_destroyed);
}

void ZIZBasic::on_advAudioProps_clicked()
{
	on_actionAdvAudioProperties_triggered();
}

void ZIZBasic::on_advAudioProps_destroyed()
{
	advAudioWindow = nullptr;
}

void ZIZBasic::UpdateVolumeControlsDecayRate()
{
	// Reaches the strips that exist now; later ones read the same setting in ActivateAudioSource.
	const double rate = config_get_double(basicConfig, "Audio", "MeterDecayRate");
	for (VolControl *vol : volumeControls)
		vol->SetMeterDecayRate(rate);
}

void ZIZBasic::UpdateVolumeControlsPeakMeterType()
{
	const ziz_peak_meter_type type = PeakMeterType(basicConfig);
	for (VolControl *vol : volumeControls)
		vol->setPeakMeterType(type);
}
