/* The scene list's own operations: the scene switch on its current entry,
 * its menu, adding, duplicating, removing, moving and renaming scenes. The
 * list sits in a dock this window keeps hidden, so apart from the scene
 * switch (the current entry also changes when a scene goes or the list is
 * cleared) nothing in the lecturer's interface starts them. GUI thread. */

#include "window-basic-main.hpp"

#include "qt-wrappers.hpp"
#include "ui_ZIZBasic.h"
#include "window-namedialog.hpp"
#include "window-projector.hpp"
#include "ziz-app.hpp"

#include <QCursor>
#include <QLineEdit>
#include <QMenu>

// Asks again until the dialog is cancelled (false) or the name is neither empty nor taken (true).
// `preset` is called anew each round, so a proposal can follow what has changed since the last
// one. `taken` is never asked about an empty name. Callers use `name` only after true.
bool AskForFreeName(QWidget *parent, const QString &title, const QString &label,
		    const std::function<QString()> &preset, const std::function<bool(const std::string &)> &taken,
		    std::string &name)
{
	for (;;) {
		if (!NameDialog::AskForName(parent, title, label, name, preset(), 256))
			return false;
		if (name.empty()) {
			ZIZMessageBox::warning(parent, LocaleQText("NoNameEntered.Title"), LocaleQText("NoNameEntered.Text"));
			continue;
		}
		if (taken(name)) {
			ZIZMessageBox::warning(parent, LocaleQText("NameExists.Title"), LocaleQText("NameExists.Text"));
			continue;
		}
		return true;
	}
}

// The lookup covers every source, not just scenes, so a scene can't take the name of, say, a
// camera source either.
bool AskForUnusedName(QWidget *parent, const QString &title, const QString &label,
		      const std::function<QString()> &preset, std::string &name)
{
	return AskForFreeName(parent, title, label, preset, [](const std::string &n) {
		ZIZSource existing = ZIZSourceTake(ziz_get_source_by_name(n.c_str()));
		return existing != nullptr;
	}, name);
}

static bool NameInUse(const QString &name)
{
	ZIZSource existing = ZIZSourceTake(ziz_get_source_by_name(name.toUtf8().constData()));
	return existing;
}

/* The first of name(2), name(3), ... that no source carries. A pattern
 * that ignores the number (a locale text without its place marker) gives
 * its one text, used or not. */
static QString FirstFreeName(const std::function<QString(int)> &name)
{
	// Without this test the loop below would never end once a pattern's single text is in use:
	// each `n` would give the same taken name.
	if (name(2) == name(3))
		return name(2);
	// Counting starts at 2, so with "Intro 2" and "Intro 3" in use the result is "Intro 4".
	int n = 2;
	while (NameInUse(name(n)))
		n++;
	return name(n);
}

static QString TabScenePattern(int n)
{
	const QString pattern = LocaleQText("Basic.Main.DefaultSceneName.Text");
	return pattern.contains(QLatin1Char('%')) ? pattern.arg(n) : pattern;
}

// An empty list gives a null `current`, and SetCurrentScene then receives a null source.
void ZIZBasic::on_scenes_currentItemChanged(QListWidgetItem *current, QListWidgetItem *)
{
	// ChangeSceneIndex takes the current item out and puts it back, which changes the current item
	// on the way; that must not switch scenes.
	if (sceneChanging)
		return;
	ZIZSource source;
	if (current)
		source = ziz_scene_get_source(current->data(Qt::UserRole).value<ZIZScene>());
	SetCurrentScene(source, false, false);
}

// The returned holder keeps its own reference, so the source stays valid for the caller even if
// the current scene changes meanwhile.
ZIZSource ZIZBasic::GetCurrentSceneSource()
{
	return ZIZSource(ziz_scene_get_source(GetCurrentScene()));
}

// The position only decides whether the scene entries appear. The entries themselves work on the
// current scene, not on the item found at `pos`.
void ZIZBasic::on_scenes_customContextMenuRequested(const QPoint &pos)
{
	QMenu popup(this);
	popup.addAction(LocaleQText("Add"), this, SLOT(on_actionAddScene_triggered()));

	/* The paste entry lives only as long as this menu. */
	std::unique_ptr<QAction> paste;

	if (ui->scenes->itemAt(pos)) {
		popup.addSeparator();
		popup.addAction(LocaleQText("Duplicate"), this, SLOT(DuplicateSelectedScene()));
		popup.addAction(LocaleQText("Copy.Filters"), this, SLOT(SceneCopyFilters()));
		paste.reset(new QAction(LocaleQText("Paste.Filters"), this));
		paste->setEnabled(!copiedFiltersSourceName.isEmpty());
		connect(paste.get(), &QAction::triggered, this, &ZIZBasic::ScenePasteFilters);
		popup.addAction(paste.get());

		popup.addSeparator();
		popup.addAction(LocaleQText("Rename"), this, SLOT(EditSceneName()));
		popup.addAction(LocaleQText("Remove"), this, SLOT(RemoveSelectedScene()));

		popup.addSeparator();
		QMenu *order = popup.addMenu(LocaleQText("Basic.MainMenu.Edit.Order"));
		order->addAction(LocaleQText("Basic.MainMenu.Edit.Order.MoveUp"), this,
				 SLOT(on_actionSceneUp_triggered()));
		order->addAction(LocaleQText("Basic.MainMenu.Edit.Order.MoveDown"), this,
				 SLOT(on_actionSceneDown_triggered()));
		order->addSeparator();
		order->addAction(LocaleQText("Basic.MainMenu.Edit.Order.MoveToTop"), this, SLOT(MoveSceneToTop()));
		order->addAction(LocaleQText("Basic.MainMenu.Edit.Order.MoveToBottom"), this,
				 SLOT(MoveSceneToBottom()));

		popup.addSeparator();
		// This menu and the transition menu below belong to the window, not to `popup`, so they
		// outlive it. The previous one is deleted here, or one more would pile up with each
		// opening.
		delete sceneProjectorMenu;
		sceneProjectorMenu = new QMenu(LocaleQText("SceneProjector"), this);
		AddProjectorMenuMonitors(sceneProjectorMenu, this, SLOT(OpenSceneProjector()));
		popup.addMenu(sceneProjectorMenu);
		popup.addAction(LocaleQText("SceneWindow"), this, SLOT(OpenSceneWindow()));

		popup.addSeparator();
		popup.addAction(LocaleQText("Filters"), this, SLOT(OpenSceneFilters()));

		popup.addSeparator();
		delete perSceneTransitionMenu;
		perSceneTransitionMenu = CreatePerSceneTransitionMenu();
		popup.addMenu(perSceneTransitionMenu);
		QAction *multiview = popup.addAction(LocaleQText("ShowInMultiview"));
		multiview->setCheckable(true);
		ZIZSource scene = GetCurrentSceneSource();
		ZIZData priv = ZIZDataTake(ziz_source_get_private_settings(scene));
		// A scene that has never stored the setting counts as shown, so its entry starts out
		// checked.
		ziz_data_set_default_bool(priv, "show_in_multiview", true);
		multiview->setChecked(ziz_data_get_bool(priv, "show_in_multiview"));
		// `priv` is captured by value: the local one is gone at the end of this block, before the
		// menu runs.
		connect(multiview, &QAction::triggered, this, [priv]() {
			ziz_data_set_bool(priv, "show_in_multiview", !ziz_data_get_bool(priv, "show_in_multiview"));
			ZIZProjector::UpdateMultiviewProjectors();
		});
	}

	// Blocks until the menu closes, which keeps `paste` alive while it can be chosen.
	popup.exec(QCursor::pos());
}

void ZIZBasic::on_actionAddScene_triggered()
{
	std::string name;
	if (!AskForUnusedName(this, LocaleQText("Basic.Main.AddSceneDlg.Title"),
			      LocaleQText("Basic.Main.AddSceneDlg.Text"),
			      []() { return FirstFreeName(TabScenePattern); }, name))
		return;

	ZIZScene scene = ZIZSceneTake(ziz_scene_create(name.c_str()));
	SetCurrentScene(ZIZSource(ziz_scene_get_source(scene)), false, false);
}

// The proposal adds a number to the full current name: "Intro" gives "Intro 2", and duplicating
// that gives "Intro 2 2". It is worked out once and offered again after a refused name.
void ZIZBasic::DuplicateSelectedScene()
{
	ZIZScene current = GetCurrentScene();
	if (!current)
		return;

	const QString base = QString::fromUtf8(ziz_source_get_name(ziz_scene_get_source(current)));
	const QString proposal =
		FirstFreeName([&base](int n) { return base + QLatin1Char(' ') + QString::number(n); });

	std::string name;
	if (!AskForUnusedName(this, LocaleQText("Basic.Main.AddSceneDlg.Title"),
			      LocaleQText("Basic.Main.AddSceneDlg.Text"), [&proposal]() { return proposal; }, name))
		return;

	// With this flag the copy's items refer to the same sources as the original's, so a change to
	// a source shows in both scenes.
	ZIZScene scene = ZIZSceneTake(ziz_scene_duplicate(current, name.c_str(), ZIZ_SCENE_DUP_REFS));
	SetCurrentScene(ZIZSource(ziz_scene_get_source(scene)), true, false);
}

void ZIZBasic::on_actionRemoveScene_triggered()
{
	// Holding a reference keeps the source valid while the question is open and through the
	// removal.
	ZIZSource source = GetCurrentSceneSource();
	if (source && QueryRemoveSource(source))
		ziz_source_remove(source);
}

void ZIZBasic::RemoveSelectedScene()
{
	on_actionRemoveScene_triggered();
}

void ZIZBasic::EditSceneName()
{
	QListWidgetItem *item = ui->scenes->currentItem();
	if (!item)
		return;
	const Qt::ItemFlags flags = item->flags();
	// The item is editable only for this call, so editing can't be started from the list itself.
	// The open editor is unaffected when the old flags return.
	item->setFlags(flags | Qt::ItemIsEditable);
	ui->scenes->editItem(item);
	item->setFlags(flags);
}

/* The name is applied to the scene itself: the list shows the scene's own
 * name, which the saved scene order relies on. */
void ZIZBasic::SceneNameEdited(QWidget *editor, QAbstractItemDelegate::EndEditHint)
{
	QListWidgetItem *item = ui->scenes->currentItem();
	QLineEdit *edit = qobject_cast<QLineEdit *>(editor);
	if (!item || !edit)
		return;

	ZIZScene scene = item->data(Qt::UserRole).value<ZIZScene>();
	ziz_source_t *source = ziz_scene_get_source(scene);
	const QString current = QString::fromUtf8(ziz_source_get_name(source));
	const QString name = edit->text().trimmed();
	// Has to come before the in-use test, which would find the scene itself and report its
	// unchanged name as taken.
	if (name == current) {
		/* The list has taken the untrimmed text already. */
		item->setText(current);
		return;
	}

	const bool inUse = NameInUse(name);
	if (!name.isEmpty() && !inUse) {
		item->setText(name);
		ziz_source_set_name(source, name.toUtf8().constData());
		return;
	}

	// The old name goes back before the warning opens, so the list doesn't show the refused one
	// behind it.
	item->setText(current);
	if (inUse)
		ZIZMessageBox::warning(this, LocaleQText("NameExists.Title"), LocaleQText("NameExists.Text"));
	else
		ZIZMessageBox::warning(this, LocaleQText("NoNameEntered.Title"), LocaleQText("NoNameEntered.Text"));
}

// `offset` is a step from the current row when `relative`, otherwise the target row. `invalidIdx`
// is the row from which the move is impossible; the target isn't checked otherwise, so callers
// must pass it correctly.
void ZIZBasic::ChangeSceneIndex(bool relative, int offset, int invalidIdx)
{
	const int row = ui->scenes->currentRow();
	if (row == -1 || row == invalidIdx)
		return;

	sceneChanging = true;
	// takeItem hands the item over and insertItem gives it back to the list. `target` counts rows
	// without the item: of four rows, moving row 1 down inserts at 2 among the remaining three,
	// and it ends as row 2.
	QListWidgetItem *item = ui->scenes->takeItem(row);
	const int target = relative ? row + offset : offset;
	ui->scenes->insertItem(target, item);
	ui->scenes->setCurrentRow(target);
	item->setSelected(true);
	sceneChanging = false;

	/* No save here: the order reaches the file with the next one. */
	ZIZProjector::UpdateMultiviewProjectors();
}

void ZIZBasic::on_actionSceneUp_triggered()
{
	ChangeSceneIndex(true, -1, 0);
}

void ZIZBasic::on_actionSceneDown_triggered()
{
	// In an empty list this passes -1, but the current row is -1 too and nothing moves.
	ChangeSceneIndex(true, 1, ui->scenes->count() - 1);
}

void ZIZBasic::MoveSceneToTop()
{
	ChangeSceneIndex(false, 0, 0);
}

void ZIZBasic::MoveSceneToBottom()
{
	// The last row is both target and invalid row: with four scenes, inserting at 3 after the
	// removal appends the item.
	const int last = ui->scenes->count() - 1;
	ChangeSceneIndex(false, last, last);
}
