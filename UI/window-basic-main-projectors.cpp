/* Projectors opened from the window's menus: one full-screen projector per
 * screen, and windowed ones in reusable slots, so the scene-collection
 * file can list them. No menu of the lecturer's everyday interface offers
 * them. GUI thread. */

#include "window-basic-main.hpp"

#include "file-names.hpp"
#include "source-tree.hpp"
#include "ui_ZIZBasic.h"
#include "window-projector.hpp"
#include "ziz-app.hpp"

#include <QByteArray>
#include <QGuiApplication>
#include <QMenu>
#include <QScreen>

// Labels count screens from 1 while the "monitor" property on line with it keeps the index from 0:
// the first screen, 1920 by 1080 at the origin, reads "Display 1: 1920x1080 @ 0,0" and carries 0.
// The menu is a snapshot of the screens at the time of the call, and it is not cleared here, so a
// caller that refills a menu has to empty it first.
void AddProjectorMenuMonitors(QMenu *parent, QObject *target, const char *slot)
{
	const QList<QScreen *> screens = QGuiApplication::screens();
	for (int i = 0; i < screens.size(); i++) {
		const QRect geometry = screens[i]->geometry();
		const QString text = QStringLiteral("%1 %2: %3x%4 @ %5,%6")
					     .arg(LocaleQText("Display"), QString::number(i + 1),
						  QString::number(geometry.width()), QString::number(geometry.height()),
						  QString::number(geometry.x()), QString::number(geometry.y()));
		QAction *action = parent->addAction(text, target, slot);
		// SenderMonitor reads this back when the entry triggers, so the property name must stay
		// the same in both places.
		action->setProperty("monitor", i);
	}
}

// A negative monitor opens a windowed projector, 0 to 9 a full-screen one on that screen. Returns
// null when the screen does not exist, so callers have to check before using the result.
ZIZProjector *ZIZBasic::OpenProjector(ziz_source_t *source, int monitor, QString title, ProjectorType type)
{
	/* A screen unplugged since the menu was built opens nothing. */
	if (monitor > 9 || monitor >= QGuiApplication::screens().size())
		return nullptr;

	ZIZProjector *projector = new ZIZProjector(nullptr, source, monitor, title, type);

	if (monitor < 0) {
		// A slot is a QPointer, which turns null once its projector is destroyed, so the place of
		// a closed window is used again. With slots A, null, C the new projector takes index 1,
		// and A and C keep their places.
		auto free = std::find_if(windowProjectorSlots.begin(), windowProjectorSlots.end(),
					 [](const QPointer<ZIZProjector> &slot) { return slot.isNull(); });
		if (free != windowProjectorSlots.end())
			*free = projector;
		else
			windowProjectorSlots.append(projector);
	} else {
		// One projector per screen: the earlier one goes before its entry is overwritten. Deleting
		// a null entry does nothing.
		delete monitorProjectors[monitor];
		monitorProjectors[monitor] = projector;
	}
	return projector;
}

/* The screen index the triggering menu entry carries. */
static int SenderMonitor(QObject *sender)
{
	// Without a sender, or with one lacking the property, toInt gives 0 and the first screen is
	// used.
	return sender ? sender->property("monitor").toInt() : 0;
}

static ZIZSource TopSelectedItemSource(ZIZBasic *main)
{
	ZIZSceneItem item = main->ui->sources->GetStm()->Get(main->GetTopSelectedSourceItem());
	return ZIZSource(ziz_sceneitem_get_source(item));
}

static QString NameOf(ziz_source_t *source)
{
	return QString::fromUtf8(ziz_source_get_name(source));
}

// Meant to run as the slot of a menu entry, because the screen comes from sender(). The other
// full-screen openers below depend on it in the same way.
void ZIZBasic::OpenPreviewProjector()
{
	OpenProjector(nullptr, SenderMonitor(sender()), QString(), ProjectorTypePreview);
}

void ZIZBasic::OpenStudioProgramProjector()
{
	OpenProjector(nullptr, SenderMonitor(sender()), QString(), ProjectorTypeProgram);
}

void ZIZBasic::OpenSceneProjector()
{
	// Without a current scene nothing opens.
	if (ZIZSource scene = GetCurrentSceneSource())
		OpenProjector(scene, SenderMonitor(sender()), QString(), ProjectorTypeScene);
}

void ZIZBasic::OpenSourceProjector()
{
	if (ZIZSource source = TopSelectedItemSource(this))
		OpenProjector(source, SenderMonitor(sender()), QString(), ProjectorTypeSource);
}

void ZIZBasic::OpenMultiviewProjector()
{
	OpenProjector(nullptr, SenderMonitor(sender()), QString(), ProjectorTypeMultiview);
}

void ZIZBasic::OpenPreviewWindow()
{
	// The -1 selects the windowed path of OpenProjector, so neither this slot nor the other window
	// openers look at sender().
	OpenProjector(nullptr, -1, LocaleQText("PreviewWindow"), ProjectorTypePreview);
}

void ZIZBasic::OpenStudioProgramWindow()
{
	OpenProjector(nullptr, -1, LocaleQText("StudioProgramWindow"), ProjectorTypeProgram);
}

void ZIZBasic::OpenSceneWindow()
{
	if (ZIZSource scene = GetCurrentSceneSource())
		OpenProjector(scene, -1, NameOf(scene), ProjectorTypeScene);
}

void ZIZBasic::OpenSourceWindow()
{
	if (ZIZSource source = TopSelectedItemSource(this))
		OpenProjector(source, -1, NameOf(source), ProjectorTypeSource);
}

void ZIZBasic::OpenMultiviewWindow()
{
	OpenProjector(nullptr, -1, LocaleQText("MultiviewWindowed"), ProjectorTypeMultiview);
}

void ZIZBasic::UpdateMultiviewProjectorMenu()
{
	// The menu may not have been created yet.
	if (!multiviewProjectorMenu)
		return;
	// Clearing first keeps a second call from listing the screens twice, and drops entries whose
	// index no longer matches a screen.
	multiviewProjectorMenu->clear();
	AddProjectorMenuMonitors(multiviewProjectorMenu, this, SLOT(OpenMultiviewProjector()));
}

/* ---- saved projectors ------------------------------------------------------------- */

void ZIZBasic::LoadSavedProjectors(ziz_data_array_t *array)
{
	// Replaces the earlier list instead of adding to it. This only fills the records;
	// OpenSavedProjectors creates the windows.
	savedProjectorsArray.clear();
	const size_t count = ziz_data_array_count(array);
	for (size_t i = 0; i < count; i++) {
		ZIZData entry = ZIZDataTake(ziz_data_array_item(array, i));
		SavedProjectorInfo info;
		// The number is cast unchecked; a value that names no known type ends in the default
		// branch of OpenSavedProjectors and opens nothing.
		info.type = ProjectorType(ziz_data_get_int(entry, "type"));
		info.monitor = int(ziz_data_get_int(entry, "monitor"));
		const char *geometry = ziz_data_get_string(entry, "geometry");
		const char *name = ziz_data_get_string(entry, "name");
		// A std::string must not be built from a null pointer, so a null becomes an empty string.
		info.geometry = geometry ? geometry : "";
		info.name = name ? name : "";
		savedProjectorsArray.push_back(info);
	}
}

// The list is left as it is, so a second call would open the windowed projectors again, while
// those on a screen would replace their predecessors.
void ZIZBasic::OpenSavedProjectors()
{
	for (const SavedProjectorInfo &info : savedProjectorsArray) {
		ZIZProjector *projector = nullptr;
		switch (info.type) {
		case ProjectorTypePreview:
			projector = OpenProjector(nullptr, info.monitor, LocaleQText("PreviewWindow"), ProjectorTypePreview);
			break;
		case ProjectorTypeProgram:
			projector = OpenProjector(nullptr, info.monitor, LocaleQText("StudioProgramWindow"),
						  ProjectorTypeProgram);
			break;
		case ProjectorTypeMultiview:
			projector = OpenProjector(nullptr, info.monitor, LocaleQText("MultiviewWindowed"),
						  ProjectorTypeMultiview);
			break;
		case ProjectorTypeSource:
		case ProjectorTypeScene: {
			// Scenes are looked up by name like other sources. If the name no longer exists,
			// projector stays null and the entry is skipped below.
			ZIZSource source = ZIZSourceTake(ziz_get_source_by_name(info.name.c_str()));
			if (source)
				projector = OpenProjector(source, info.monitor, QString::fromStdString(info.name), info.type);
			break;
		}
		default:
			break;
		}

		// Only windowed projectors get a saved position; a full-screen one is placed by its
		// monitor index.
		if (!projector || info.monitor >= 0 || info.geometry.empty())
			continue;
		projector->restoreGeometry(QByteArray::fromBase64(QByteArray::fromStdString(info.geometry)));
		// normalGeometry is the rectangle without maximizing or full screen, so a window saved
		// maximized is judged by the place it would return to.
		if (!WindowPositionValid(projector->normalGeometry())) {
			// Centres the window on the primary screen and keeps its size. For an area of 1920 by
			// 1040 at the origin and a window of 800 by 600, the centres are (959,519) and
			// (399,299), so it moves to (560,220).
			QRect area = QGuiApplication::primaryScreen()->availableGeometry();
			projector->move(area.center() - projector->rect().center());
		}
	}
}
