/* The scene-collection file: deferred, coalesced saves written safely
 * (temporary file, ".bak" backup), and the load that rebuilds the default
 * canvas and reads back only the six audio devices; and the collection
 * files: listing, adding, duplicating, renaming, removing, switching,
 * importing and exporting (reached through their slots only). GUI
 * thread. */

#include "window-basic-main.hpp"

#include "file-names.hpp"
#include "ui_ZIZBasic.h"
#include "window-basic-preview.hpp"
#include "window-projector.hpp"
#include "ziz-app.hpp"

#include <util/base.h>

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QListWidget>
#include <QSpinBox>

#include <cstring>
#include <vector>

// Writes the canvas to the current collection's JSON file and manages the files of all
// collections. SaveProject raises a flag and queues SaveProjectDeferred, which clears the flag and
// writes through Save, so a burst of requests ends in one write; while saveDeferCount is not zero
// neither step does anything. The target comes from the "SceneCollectionFile" key at the moment of
// writing, so adding and switching save first, then change the keys, then save or load again. A
// collection's display name is kept inside its JSON as "name" and can differ from its file name.
void ZIZBasic::SaveProject()
{
	// A request made while saves are held back is dropped, not remembered. DeferSaveEnd makes up
	// for this by asking for a save of its own when the count returns to zero.
	if (saveDeferCount != 0)
		return;
	projectChanged = true;
	QMetaObject::invokeMethod(this, "SaveProjectDeferred", Qt::QueuedConnection);
}

void ZIZBasic::SaveProjectDeferred()
{
	// Checked again because the count may have risen since the call was queued; the flag then
	// stays set. Of three SaveProject calls in a row, the first queued run writes and clears the
	// flag, and the other two return here.
	if (saveDeferCount != 0 || !projectChanged)
		return;
	// Cleared before the write, so a request that arrives during Save sets it again and queues
	// another run. A failed write does not set it back: the next attempt comes with the next
	// request.
	projectChanged = false;

	const char *collection = config_get_string(AppGlobalConfig(), "Basic", "SceneCollectionFile");
	if (!collection)
		return;

	char fileName[512];
	int len = snprintf(fileName, sizeof(fileName), "mivora/basic/scenes/%s.json", collection);
	// snprintf returns the length the whole path would need, so 512 or more means it was cut
	// short. A shortened path would name a different file, hence no save at all.
	if (len <= 0 || size_t(len) >= sizeof(fileName))
		return;
	char savePath[512];
	if (GetConfigPath(savePath, sizeof(savePath), fileName) <= 0)
		return;

	Save(savePath);
}

// Writes before returning, for callers that change the collection keys or read the file next. It
// raises the flag itself, so it writes even when nothing was pending, and a call still in the
// queue then finds the flag cleared.
void ZIZBasic::SaveProjectNow()
{
	if (saveDeferCount != 0)
		return;
	projectChanged = true;
	SaveProjectDeferred();
}

void ZIZBasic::DeferSaveBegin()
{
	__atomic_add_fetch(&saveDeferCount, 1, __ATOMIC_SEQ_CST);
}

// Pairs may nest: after two begins, the first end brings the count from 2 to 1 and does nothing,
// the second brings it to 0 and requests one save for everything changed in between.
void ZIZBasic::DeferSaveEnd()
{
	if (__atomic_sub_fetch(&saveDeferCount, 1, __ATOMIC_SEQ_CST) == 0)
		SaveProject();
}

// Records the rows from top to bottom by their text, the scene names. The caller takes over the
// returned array; Save does so with ZIZDataArrayTake.
ziz_data_array_t *ZIZBasic::SaveSceneListOrder()
{
	ziz_data_array_t *order = ziz_data_array_create();
	for (int i = 0; i < ui->scenes->count(); i++) {
		ZIZData entry = ZIZDataTake(ziz_data_create());
		ziz_data_set_string(entry, "name", ui->scenes->item(i)->text().toUtf8().constData());
		ziz_data_array_push_back(order, entry);
	}
	return order;
}

static void SaveProjector(ziz_data_array_t *array, ZIZProjector *projector)
{
	// The slots are QPointers, which turn null once their projector is destroyed, so closed
	// projectors leave no entry.
	if (!projector)
		return;
	ZIZData entry = ZIZDataTake(ziz_data_create());
	ProjectorType type = projector->GetProjectorType();
	// Only these two types are bound to a source that must be found again by name; for the others
	// the type and monitor number are stored without one.
	if (type == ProjectorTypeSource || type == ProjectorTypeScene) {
		ZIZSource source = projector->GetSource();
		ziz_data_set_string(entry, "name", ziz_source_get_name(source));
	}
	ziz_data_set_int(entry, "monitor", projector->GetMonitor());
	ziz_data_set_int(entry, "type", int(type));
	// Qt's geometry is a binary blob, so it is turned into base64 text to fit a JSON string.
	ziz_data_set_string(entry, "geometry", projector->saveGeometry().toBase64().constData());
	ziz_data_array_push_back(array, entry);
}

ziz_data_array_t *ZIZBasic::SaveProjectors()
{
	ziz_data_array_t *array = ziz_data_array_create();
	for (QPointer<ZIZProjector> &projector : monitorProjectors)
		SaveProjector(array, projector);
	for (QPointer<ZIZProjector> &projector : windowProjectorSlots)
		SaveProjector(array, projector);
	return array;
}

namespace {
struct SourceFilter {
	// Plain pointers that hold no reference: the filter in Save only compares them with the
	// sources it is offered and never follows them.
	std::vector<ziz_source_t *> excluded;
};
} // namespace

// Collects everything into one data object and writes it in a single step at the end. Output
// channel 0 supplies the transition and channels 1 to 6 the audio devices.
void ZIZBasic::Save(const char *file)
{
	ZIZScene scene = GetCurrentScene();
	ZIZSource program = GetProgramSource();
	ziz_source_t *currentSource = ziz_scene_get_source(scene);
	// Without a separate program scene the current one counts as both, so the two scene keys in
	// the file are then equal.
	ziz_source_t *programSource = program ? program.Get() : currentSource;

	ZIZDataArray sceneOrder = ZIZDataArrayTake(SaveSceneListOrder());
	ZIZDataArray transitions = ZIZDataArrayTake(SaveTransitions());
	ZIZDataArray quickTransitions = ZIZDataArrayTake(SaveQuickTransitions());
	ZIZDataArray savedProjectors = ZIZDataArrayTake(SaveProjectors());
	const int duration = ui->transitionDuration->value();

	ZIZData data = ZIZDataTake(ziz_data_create());

	SourceFilter filter;
	// The index is one below the channel: i = 0 reads channel 1 and i = 5 reads channel 6. Load
	// uses the same offset and the same key table, so the two loops must change together.
	for (int i = 0; i < 6; i++) {
		ZIZSource device = ZIZSourceTake(ziz_get_output_source(uint32_t(i + 1)));
		if (!device)
			continue;
		ZIZData saved = ZIZDataTake(ziz_save_source(device));
		// The key is the localized text, not the table entry itself, so Load has to go through
		// LocaleText as well to find the device.
		ziz_data_set_obj(data, LocaleText(kAudioChannelKeys[i]), saved);
		filter.excluded.push_back(device);
	}

	// Leaves out the groups, which get an array of their own below, and the audio devices, which
	// were already stored under their own keys.
	ZIZDataArray sources = ZIZDataArrayTake(ziz_save_sources_filtered(
		[](void *param, ziz_source_t *source) {
			auto *f = static_cast<SourceFilter *>(param);
			if (ziz_source_is_group(source))
				return false;
			for (ziz_source_t *excluded : f->excluded)
				if (excluded == source)
					return false;
			return true;
		},
		&filter));
	ZIZDataArray groups = ZIZDataArrayTake(ziz_save_sources_filtered(
		[](void *, ziz_source_t *source) { return ziz_source_is_group(source); }, nullptr));

	ZIZSource transition = ZIZSourceTake(ziz_get_output_source(0));
	ZIZBasicPreview *preview = ui->preview;

	ziz_data_set_string(data, "current_scene", ziz_source_get_name(currentSource));
	ziz_data_set_string(data, "current_program_scene", ziz_source_get_name(programSource));
	ziz_data_set_array(data, "scene_order", sceneOrder);
	ziz_data_set_string(data, "name", config_get_string(AppGlobalConfig(), "Basic", "SceneCollection"));
	ziz_data_set_array(data, "sources", sources);
	ziz_data_set_array(data, "groups", groups);
	ziz_data_set_array(data, "quick_transitions", quickTransitions);
	ziz_data_set_array(data, "transitions", transitions);
	ziz_data_set_array(data, "saved_projectors", savedProjectors);
	ziz_data_set_string(data, "current_transition", ziz_source_get_name(transition));
	ziz_data_set_int(data, "transition_duration", duration);
	ziz_data_set_bool(data, "preview_locked", preview->Locked());
	ziz_data_set_bool(data, "scaling_enabled", preview->IsFixedScaling());
	ziz_data_set_int(data, "scaling_level", preview->GetScalingLevel());
	ziz_data_set_double(data, "scaling_off_x", double(preview->GetScrollX()));
	ziz_data_set_double(data, "scaling_off_y", double(preview->GetScrollY()));

	// A failed write is only logged; Save returns nothing, so its callers go on as if the file had
	// been written.
	if (!ziz_data_save_json_safe(data, file, "tmp", "bak"))
		blog(LOG_ERROR, "Could not save scene data to %s", file);
}

void ZIZBasic::Load(const char *file)
{
	// Building the scene raises signals whose slots call SaveProject. Holding saves back keeps a
	// half-loaded canvas from being written over the file that is about to be read.
	saveDeferCount++;

	// Done before the file is read, so a default scene exists whether or not there is a file to
	// load.
	CreateDefaultScene(true);

	ZIZData data = ZIZDataTake(ziz_data_create_from_json_file_safe(file, "bak"));
	if (!data) {
		// The early return must lower the count too; otherwise every later save would be held
		// back.
		saveDeferCount--;
		blog(LOG_INFO, "No scene file found, creating default scene");
		return;
	}

	for (int i = 0; i < 6; i++) {
		ZIZData entry = ZIZDataTake(ziz_data_get_obj(data, LocaleText(kAudioChannelKeys[i])));
		if (!entry)
			continue;
		ZIZSource source = ZIZSourceTake(ziz_load_source(entry));
		// A device that cannot be created leaves its channel as it was, and the loop goes on with
		// the next one.
		if (source)
			ziz_set_output_source(uint32_t(i + 1), source);
	}

	LoadAllAudioDevice(data);

	// Lowered directly rather than through DeferSaveEnd, so that loading a collection does not
	// itself request a save.
	saveDeferCount--;
}

/* ---- readers that no path of this window calls -------------------------- */

void ZIZBasic::LoadSceneListOrder(ziz_data_array_t *array)
{
	// Puts the scene named in entry i at row i and skips names that are not in the list. With rows
	// A, B, C and the order C, A, B, the first pass moves C from row 2 to row 0, giving C, A, B,
	// and the later passes find their scenes in place.
	size_t count = ziz_data_array_count(array);
	for (size_t i = 0; i < count; i++) {
		ZIZData entry = ZIZDataTake(ziz_data_array_item(array, i));
		QString name = QString::fromUtf8(ziz_data_get_string(entry, "name"));
		for (int row = 0; row < ui->scenes->count(); row++) {
			if (ui->scenes->item(row)->text() != name)
				continue;
			if (row != int(i))
				ui->scenes->insertItem(int(i), ui->scenes->takeItem(row));
			break;
		}
	}
}

void ZIZBasic::LogScenes()
{
	blog(LOG_INFO, "------------------------------------------------");
	blog(LOG_INFO, "Loaded scenes:");
	for (int i = 0; i < ui->scenes->count(); i++) {
		ZIZScene scene = ui->scenes->item(i)->data(Qt::UserRole).value<ZIZScene>();
		blog(LOG_INFO, "- scene '%s':", ziz_source_get_name(ziz_scene_get_source(scene)));
		// A struct with a static function, because the callback has to name itself to descend into
		// groups, which a captureless lambda cannot do.
		struct Walk {
			static bool Item(ziz_scene_t *, ziz_sceneitem_t *item, void *param)
			{
				int depth = *static_cast<int *>(param);
				// Four spaces per level: an item directly in the scene has depth 1 and gets 4, a
				// member of its group has depth 2 and gets 8. Filters share their item's indent,
				// and the monitoring line gets 4 more.
				std::string indent(size_t(depth) * 4, ' ');
				ziz_source_t *source = ziz_sceneitem_get_source(item);
				blog(LOG_INFO, "%s- source: '%s' (%s)", indent.c_str(), ziz_source_get_name(source),
				     ziz_source_get_id(source));
				enum ziz_monitoring_type monitoring = ziz_source_get_monitoring_type(source);
				if (monitoring != ZIZ_MONITORING_TYPE_NONE)
					blog(LOG_INFO, "    %s- monitoring: %s", indent.c_str(),
					     monitoring == ZIZ_MONITORING_TYPE_MONITOR_ONLY ? "monitor only"
											   : "monitor and output");
				ziz_source_enum_filters(
					source,
					[](ziz_source_t *, ziz_source_t *filter, void *p) {
						blog(LOG_INFO, "%s- filter: '%s' (%s)", static_cast<std::string *>(p)->c_str(),
						     ziz_source_get_name(filter), ziz_source_get_id(filter));
					},
					&indent);
				if (ziz_sceneitem_is_group(item)) {
					// A separate variable for the group's members, so the depth is unchanged for
					// the items that follow the group.
					int inner = depth + 1;
					ziz_sceneitem_group_enum_items(item, Walk::Item, &inner);
				}
				return true;
			}
		};
		int depth = 1;
		ziz_scene_enum_items(scene, Walk::Item, &depth);
	}
	blog(LOG_INFO, "------------------------------------------------");
}

/* ---- collection files -------------------------------------------------------- */

static const char kDashes[] = "------------------------------------------------";

/* No menu lists the collections in this window. */
void ZIZBasic::RefreshSceneCollections() {}

/* "<folder>/Live.json" -> "Live". */
static std::string CollectionBaseName(const char *path)
{
	const char *slash = strrchr(path, '/');
	std::string file = slash ? slash + 1 : path;
	// Cuts the last five characters, the length of ".json", without looking at them. A name of
	// five characters or fewer gives an empty string.
	return file.size() > 5 ? file.substr(0, file.size() - 5) : std::string();
}

// `len` is handed back besides the path because FreeCollectionFile needs the length of the folder
// part to cut it off again.
static bool CollectionsFolder(char *path, size_t size, int &len)
{
	len = GetConfigPath(path, size, "mivora/basic/scenes/");
	if (len > 0)
		return true;
	blog(LOG_WARNING, "Failed to get scene collection config path");
	return false;
}

// Hands the callback each collection's display name and full path until it returns false. Each
// file is opened to read its name, and one that stores none goes by its file name. The strings
// last only for the call, so a callback that needs them later must copy them.
void EnumSceneCollections(const std::function<bool(const char *, const char *)> &cb)
{
	ForEachConfigEntry("mivora/basic/scenes/*.json", "Failed to get config path for scene collections",
			   "Failed to glob scene collections", [&](const os_globent &entry) {
				   if (entry.directory)
					   return true;
				   ZIZData data = ZIZDataTake(ziz_data_create_from_json_file_safe(entry.path, "bak"));
				   const char *stored = ziz_data_get_string(data, "name");
				   const std::string name = stored && *stored ? std::string(stored)
									      : CollectionBaseName(entry.path);
				   return cb(name.c_str(), entry.path);
			   });
}

// Compares display names, not file names, with exact case, and stops at the first match.
static bool SceneCollectionExists(const char *findName)
{
	bool found = false;
	EnumSceneCollections([&](const char *name, const char *) {
		found = strcmp(name, findName) == 0;
		return !found;
	});
	return found;
}

/* The free file for a display name: `path` the full path with ".json",
 * `file` the base name; false, logged, when none can be formed. */
static bool FreeCollectionFile(const std::string &name, std::string &path, std::string &file)
{
	std::string safeName;
	if (!GetFileSafeName(name.c_str(), safeName)) {
		blog(LOG_WARNING, "Failed to create safe file name for '%s'", name.c_str());
		return false;
	}
	char folder[512];
	int len;
	if (!CollectionsFolder(folder, sizeof(folder), len))
		return false;
	path = std::string(folder) + safeName;
	if (!GetClosestUnusedFileName(path, "json")) {
		blog(LOG_WARNING, "Failed to get closest file name for %s", safeName.c_str());
		return false;
	}
	// Removes the folder in front and ".json" behind. With a folder of 30 characters and
	// "Live.json" after it the path has 39, and 39 - 30 - 5 leaves the 4 of "Live".
	file = path.substr(size_t(len), path.size() - size_t(len) - 5);
	return true;
}

// A null `oldName` means a new collection; otherwise it is a rename, and the old name is offered
// as the preset. Only the base name is passed on, which is what the config key holds.
static bool GetSceneCollectionName(QWidget *parent, std::string &name, std::string &file, const char *oldName)
{
	const QString title = LocaleQText(oldName ? "Basic.Main.RenameSceneCollection.Title"
						  : "Basic.Main.AddSceneCollection.Title");
	const QString preset = QString::fromUtf8(oldName ? oldName : "");
	if (!AskForFreeName(
		    parent, title, LocaleQText("Basic.Main.AddSceneCollection.Text"), [&preset]() { return preset; },
		    [](const std::string &n) { return SceneCollectionExists(n.c_str()); }, name))
		return false;
	std::string path;
	return FreeCollectionFile(name, path, file);
}

// Returns false with nothing changed when the dialog gives no name, a given name is taken, or no
// file name can be formed. An empty `qname` means the user is asked.
bool ZIZBasic::AddSceneCollection(bool clean, const QString &qname)
{
	std::string name, file, path;
	if (qname.isEmpty()) {
		if (!GetSceneCollectionName(this, name, file, nullptr))
			return false;
	} else {
		name = qname.toStdString();
		if (SceneCollectionExists(name.c_str()) || !FreeCollectionFile(name, path, file))
			return false;
	}

	// Must come before the keys change: the edits made so far belong to the old collection's file.
	SaveProjectNow();

	config_t *global = AppGlobalConfig();
	config_set_string(global, "Basic", "SceneCollection", name.c_str());
	config_set_string(global, "Basic", "SceneCollectionFile", file.c_str());

	// A duplicate skips this step. The canvas stays as it is, and the save below writes it under
	// the new keys, which makes the copy.
	if (clean)
		CreateDefaultScene(false);

	SaveProjectNow();

	blog(LOG_INFO, "Added scene collection '%s' (%s, %s.json)", name.c_str(), clean ? "clean" : "duplicate",
	     file.c_str());
	blog(LOG_INFO, "%s", kDashes);
	UpdateTitleBar();
	return true;
}

/* Makes the collection of file `path`, named `name`, current: the keys
 * first, so the load's saves and the log name it. */
static void LoadCollection(ZIZBasic *main, const std::string &name, const std::string &path)
{
	config_t *global = AppGlobalConfig();
	config_set_string(global, "Basic", "SceneCollection", name.c_str());
	// Stored without folder and extension, because SaveProjectDeferred adds both when it forms the
	// path.
	config_set_string(global, "Basic", "SceneCollectionFile", CollectionBaseName(path.c_str()).c_str());
	main->Load(path.c_str());
}

void ZIZBasic::ChangeSceneCollection()
{
	const std::string path = SwitchActionTarget(sender(), "SceneCollection");
	if (path.empty())
		return;

	config_t *global = AppGlobalConfig();
	// Has to run while the keys still name the collection being left; after LoadCollection the
	// same call would write to the new one's file.
	SaveProjectNow();
	LoadCollection(this, qobject_cast<QAction *>(sender())->text().toStdString(), path);

	blog(LOG_INFO, "Switched to scene collection '%s' (%s.json)",
	     config_get_string(global, "Basic", "SceneCollection"),
	     config_get_string(global, "Basic", "SceneCollectionFile"));
	blog(LOG_INFO, "%s", kDashes);
	UpdateTitleBar();
}

void ZIZBasic::on_actionNewSceneCollection_triggered()
{
	AddSceneCollection(true);
}

void ZIZBasic::on_actionDupSceneCollection_triggered()
{
	AddSceneCollection(false);
}

void ZIZBasic::on_actionRenameSceneCollection_triggered()
{
	config_t *global = AppGlobalConfig();
	// Both values are copied, since the keys they come from are overwritten before the old names
	// are used for the last time.
	const std::string oldFile = config_get_string(global, "Basic", "SceneCollectionFile");
	const std::string oldName = config_get_string(global, "Basic", "SceneCollection");

	std::string name, file;
	if (!GetSceneCollectionName(this, name, file, oldName.c_str()))
		return;

	config_set_string(global, "Basic", "SceneCollection", name.c_str());
	config_set_string(global, "Basic", "SceneCollectionFile", file.c_str());
	// A rename is a fresh save under the new name followed by removal of the old file: from "Live"
	// to "Show" this writes Show.json, and Live.json with its ".bak" goes afterwards.
	SaveProjectNow();

	char folder[512];
	int len;
	if (!CollectionsFolder(folder, sizeof(folder), len))
		return;

	/* The old file is the only copy until the new one is written (a save
	 * is held back while saving is suppressed). */
	const std::string newPath = std::string(folder) + file + ".json";
	if (file != oldFile && os_file_exists(newPath.c_str())) {
		const std::string oldPath = std::string(folder) + oldFile + ".json";
		os_unlink(oldPath.c_str());
		os_unlink((oldPath + ".bak").c_str());
	} else if (file != oldFile) {
		blog(LOG_WARNING, "Scene collection '%s' kept its old file: the new one is not written yet",
		     name.c_str());
	}

	blog(LOG_INFO, "%s", kDashes);
	blog(LOG_INFO, "Renamed scene collection to '%s' (%s.json)", name.c_str(), file.c_str());
	blog(LOG_INFO, "%s", kDashes);
	UpdateTitleBar();
}

void ZIZBasic::on_actionRemoveSceneCollection_triggered()
{
	config_t *global = AppGlobalConfig();
	const std::string oldFile = config_get_string(global, "Basic", "SceneCollectionFile");
	const std::string oldName = config_get_string(global, "Basic", "SceneCollection");

	std::string newName, newPath;
	// Supplies the collection to switch to as well as the consent; on false nothing has been
	// deleted yet.
	if (!FindOtherAndConfirmRemoval(this, oldName, EnumSceneCollections, newName, newPath))
		return;

	char folder[512];
	int len;
	if (!CollectionsFolder(folder, sizeof(folder), len))
		return;
	const std::string oldPath = std::string(folder) + oldFile + ".json";
	// No save comes first, as the file is going away. The backup goes with it, or a later load of
	// the same path could bring the collection back.
	os_unlink(oldPath.c_str());
	os_unlink((oldPath + ".bak").c_str());

	// Follows the removal directly: until it sets the keys they still name the deleted file, and a
	// save in between would create that file again.
	LoadCollection(this, newName, newPath);

	blog(LOG_INFO, "Removed scene collection '%s' (%s.json), switched to '%s' (%s.json)", oldName.c_str(),
	     oldFile.c_str(), newName.c_str(), config_get_string(global, "Basic", "SceneCollectionFile"));
	blog(LOG_INFO, "%s", kDashes);
	UpdateTitleBar();
}

// Only adds a file to the folder; the current collection and the canvas stay as they are.
void ZIZBasic::on_actionImportSceneCollection_triggered()
{
	char folder[512];
	int len;
	if (!CollectionsFolder(folder, sizeof(folder), len))
		return;

	const QString chosen = QFileDialog::getOpenFileName(this, LocaleQText("Basic.MainMenu.SceneCollection.Import"),
							    QDir::homePath(), "JSON Files (*.json)");
	if (chosen.isEmpty())
		return;

	const std::string source = QFileInfo(chosen).absoluteFilePath().toStdString();
	ZIZData data = ZIZDataTake(ziz_data_create_from_json_file(source.c_str()));
	if (!data) {
		blog(LOG_WARNING, "Failed to read scene collection '%s'", source.c_str());
		return;
	}

	const char *stored = ziz_data_get_string(data, "name");
	const std::string read = stored && *stored ? std::string(stored) : CollectionBaseName(source.c_str());
	std::string name = read;
	// Numbers start at 2: if "Live" and "Live (2)" both exist, the import becomes "Live (3)".
	for (int n = 2; SceneCollectionExists(name.c_str()); n++)
		name = read + " (" + std::to_string(n) + ")";
	// The listing reads the name from inside the file, so the changed name has to be stored there
	// as well as used for the file name.
	ziz_data_set_string(data, "name", name.c_str());

	std::string path, file;
	if (!FreeCollectionFile(name, path, file))
		return;
	if (!ziz_data_save_json_safe(data, path.c_str(), "tmp", "bak"))
		blog(LOG_WARNING, "Failed to save scene collection '%s'", path.c_str());
}

void ZIZBasic::on_actionExportSceneCollection_triggered()
{
	// The export copies the file on disk, so pending changes must be written to it first.
	SaveProjectNow();

	const std::string current = config_get_string(AppGlobalConfig(), "Basic", "SceneCollectionFile");
	char folder[512];
	int len;
	if (!CollectionsFolder(folder, sizeof(folder), len))
		return;

	const QString target = QFileDialog::getSaveFileName(
		this, LocaleQText("Basic.MainMenu.SceneCollection.Export"),
		QDir::homePath() + "/" + QString::fromStdString(current), "JSON Files (*.json)");
	if (target.isEmpty())
		return;

	// QFile::copy refuses to overwrite an existing file, so the old target has to be removed
	// beforehand.
	if (QFile::exists(target))
		QFile::remove(target);
	QFile::copy(QString::fromUtf8(folder) + QString::fromStdString(current) + ".json", target);
}
