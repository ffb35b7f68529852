/*
 * Fills a grid with control rows for audio sources and keeps it current while the window is open.
 * The constructor connects the engine's signals, builds the header and enumerates the sources;
 * that enumeration and SourceAdded share AddRow. The signal callbacks leave the widgets alone and
 * invoke SourceAdded or SourceRemoved, which edit the controls list. The destructor deletes the
 * rows, then has the main window save the project.
 */
#include "window-basic-adv-audio.hpp"

#include "adv-audio-control.hpp"
#include "hotkey-filter.hpp"
#include "window-basic-main.hpp"
#include "ziz-app.hpp"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {

bool HasAudio(ziz_source_t *source)
{
	return (ziz_source_get_output_flags(source) & ZIZ_SOURCE_AUDIO) != 0;
}

} // namespace

ZIZBasicAdvAudio::ZIZBasicAdvAudio(QWidget *parent) : QDialog(parent)
{
	// Connected before the enumeration further down, so a source that becomes active while the
	// window is being built is not missed.
	signal_handler_t *handler = ziz_get_signal_handler();
	sourceAddedSignal.Connect(handler, "source_activate", ZIZSourceAdded, this);
	sourceRemovedSignal.Connect(handler, "source_deactivate", ZIZSourceRemoved, this);

	mainLayout = new QGridLayout;
	mainLayout->setContentsMargins(0, 0, 0, 0);
	const char *headers[] = {"Basic.AdvAudio.Name",       "Basic.AdvAudio.Volume",     "Basic.AdvAudio.Mono",
				 "Basic.AdvAudio.Balance",    "Basic.AdvAudio.SyncOffset", "Basic.AdvAudio.Monitoring",
				 "Basic.AdvAudio.AudioTracks"};
	// The bound must match the number of entries in headers; each takes one column of grid row 0,
	// above the controls.
	for (int column = 0; column < 7; column++) {
		QLabel *label = new QLabel(LocaleQText(headers[column]));
		label->setAlignment(Qt::AlignHCenter);
		mainLayout->addWidget(label, 0, column);
	}

	controlArea = new QWidget;
	controlArea->setLayout(mainLayout);
	controlArea->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);

	QVBoxLayout *vlayout = new QVBoxLayout;
	vlayout->addWidget(controlArea);
	QWidget *widget = new QWidget;
	widget->setLayout(vlayout);
	// Maximum holds the content at its size hint, so a tall window does not pull the rows apart.
	widget->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);

	QScrollArea *scrollArea = new QScrollArea;
	scrollArea->setWidget(widget);
	scrollArea->setWidgetResizable(true);

	QPushButton *closeButton = new QPushButton(LocaleQText("Close"));
	QHBoxLayout *buttonLayout = new QHBoxLayout;
	buttonLayout->addStretch();
	buttonLayout->addWidget(closeButton);
	connect(closeButton, &QPushButton::clicked, this, &QDialog::close);

	QVBoxLayout *layout = new QVBoxLayout;
	layout->setContentsMargins(11, 11, 11, 11);
	layout->addWidget(scrollArea);
	layout->addLayout(buttonLayout);
	setLayout(layout);

	InstallShortcutFilter(this);

	ziz_enum_sources(EnumSources, this);

	resize(1000, 340);
	setWindowTitle(LocaleQText("Basic.AdvAudio"));
	setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
	setSizeGripEnabled(true);
	setWindowModality(Qt::NonModal);
	// Closing therefore runs the destructor, and with it the project save.
	setAttribute(Qt::WA_DeleteOnClose, true);
}

ZIZBasicAdvAudio::~ZIZBasicAdvAudio()
{
	for (ZIZAdvAudioCtrl *control : controls)
		delete control;
	controls.clear();
	// With no parent, or one that is not a ZIZBasic, nothing is saved.
	if (ZIZBasic *main = qobject_cast<ZIZBasic *>(parent()))
		main->SaveProject();
}

void ZIZBasicAdvAudio::AddRow(ziz_source_t *source)
{
	ZIZAdvAudioCtrl *control = new ZIZAdvAudioCtrl(mainLayout, source);
	// With rows "Desktop" and "Mic", a new "Game" lands between them.
	InsertQObjectByName(controls, control);
	/* Every row again at the bottom, so the grid shows the list's order. */
	for (ZIZAdvAudioCtrl *row : controls)
		row->ShowAudioControl(mainLayout);
}

bool ZIZBasicAdvAudio::EnumSources(void *param, ziz_source_t *source)
{
	// The activity test is needed only here: SourceAdded is reached through the source_activate
	// signal.
	if (HasAudio(source) && ziz_source_active(source))
		static_cast<ZIZBasicAdvAudio *>(param)->AddRow(source);
	return true;
}

void ZIZBasicAdvAudio::ZIZSourceAdded(void *param, calldata_t *calldata)
{
	ZIZSource source(static_cast<ziz_source_t *>(calldata_ptr(calldata, "source")));
	// The slot is looked up by name at run time: renaming SourceAdded or changing its parameter
	// type still compiles, but the call then fails. From another thread the call is queued with
	// its own copy of the ZIZSource; from the GUI thread it runs at once.
	QMetaObject::invokeMethod(static_cast<ZIZBasicAdvAudio *>(param), "SourceAdded", Q_ARG(ZIZSource, source));
}

void ZIZBasicAdvAudio::ZIZSourceRemoved(void *param, calldata_t *calldata)
{
	ZIZSource source(static_cast<ziz_source_t *>(calldata_ptr(calldata, "source")));
	QMetaObject::invokeMethod(static_cast<ZIZBasicAdvAudio *>(param), "SourceRemoved", Q_ARG(ZIZSource, source));
}

void ZIZBasicAdvAudio::SourceAdded(ZIZSource source)
{
	if (HasAudio(source))
		AddRow(source);
}

void ZIZBasicAdvAudio::SourceRemoved(ZIZSource source)
{
	if (!HasAudio(source))
		return;
	// Rows are matched by source pointer, not by name; a source without a row is ignored.
	auto it = std::find_if(controls.begin(), controls.end(),
			       [&source](ZIZAdvAudioCtrl *control) { return control->GetSource() == source.Get(); });
	if (it == controls.end())
		return;
	// The control is deleted while the iterator still points at it; erase invalidates the
	// iterator.
	delete *it;
	controls.erase(it);
}
