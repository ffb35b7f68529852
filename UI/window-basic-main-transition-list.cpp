/* Adding, renaming, configuring and removing the configurable transitions
 * of the list (the built-in ones stay). Names are unique within the list.
 * The buttons sit in the hidden transitions dock. GUI thread. */

#include "window-basic-main.hpp"

#include "ui_ZIZBasic.h"
#include "ziz-app.hpp"

#include <util/base.h>

#include <QComboBox>
#include <QCursor>
#include <QMenu>

static bool TransitionNameTaken(ZIZBasic *main, const std::string &name)
{
	return main->FindTransition(name.c_str()) != nullptr;
}

/* The prompt of adding and renaming: until the name is neither empty nor
 * in the list, or cancelled. */
static bool AskForTransitionName(ZIZBasic *main, const std::function<QString()> &preset, std::string &name)
{
	return AskForFreeName(main, LocaleQText("TransitionNameDlg.Title"), LocaleQText("TransitionNameDlg.Text"),
			      preset, [main](const std::string &n) { return TransitionNameTaken(main, n); }, name);
}

void ZIZBasic::on_transitionAdd_clicked()
{
	QMenu *menu = new QMenu(this);
	const char *id = nullptr;
	for (size_t idx = 0; ziz_enum_transition_types(idx, &id); idx++) {
		if (!ziz_is_source_configurable(id))
			continue;
		QAction *action = menu->addAction(QString::fromUtf8(ziz_source_get_display_name(id)));
		action->setProperty("id", QString::fromUtf8(id));
		connect(action, &QAction::triggered, this, &ZIZBasic::AddTransition);
	}
	if (!menu->actions().isEmpty())
		menu->exec(QCursor::pos());
	delete menu;
}

void ZIZBasic::AddTransition()
{
	const QByteArray id = sender()->property("id").toString().toUtf8();
	const QString displayName = QString::fromUtf8(ziz_source_get_display_name(id.constData()));

	auto proposal = [this, &displayName]() {
		QString name = displayName;
		for (int n = 2; FindTransition(name.toUtf8().constData()); n++)
			name = displayName + QString(" (%1)").arg(n);
		return name;
	};
	std::string name;
	if (!AskForTransitionName(this, proposal, name))
		return;

	ZIZSource transition = ZIZSourceTake(ziz_source_create_private(id.constData(), name.c_str(), nullptr));
	if (!transition) {
		blog(LOG_WARNING, "Failed to create a transition of type '%s'", id.constData());
		return;
	}

	AppendTransition(transition);
	ui->transitions->setCurrentIndex(ui->transitions->count() - 1);
	/* As an existing source: neither OK nor Cancel places it in a scene. */
	CreatePropertiesWindow(transition, true);
	RebuildQuickTransitionButtons();
}

void ZIZBasic::on_transitionRemove_clicked()
{
	ZIZSource transition = GetCurrentTransition();
	if (!transition || !ziz_source_configurable(transition))
		return;
	if (!QueryRemoveSource(transition))
		return;

	const int idx = ui->transitions->findData(QVariant::fromValue(transition), Qt::UserRole, Qt::MatchExactly);
	if (idx == -1)
		return;

	for (size_t i = quickTransitions.size(); i-- > 0;) {
		QuickTransition &qt = quickTransitions[i];
		if (qt.source != transition)
			continue;
		if (qt.button)
			qt.button->deleteLater();
		ziz_hotkey_unregister(qt.hotkey);
		quickTransitions.erase(quickTransitions.begin() + ptrdiff_t(i));
	}

	/* The list makes another item current, which becomes the transition. */
	ui->transitions->removeItem(idx);
	RebuildQuickTransitionButtons();
}

void ZIZBasic::on_transitionProps_clicked()
{
	ZIZSource transition = GetCurrentTransition();
	if (!transition || !ziz_source_configurable(transition))
		return;

	QMenu *menu = new QMenu(this);
	QAction *rename = menu->addAction(LocaleQText("Rename"));
	rename->setProperty("transition", QVariant::fromValue(transition));
	connect(rename, &QAction::triggered, this, &ZIZBasic::RenameTransition);
	QAction *properties = menu->addAction(LocaleQText("Properties"));
	connect(properties, &QAction::triggered, this,
		[this, transition]() { CreatePropertiesWindow(transition, true); });
	menu->exec(QCursor::pos());
	delete menu;
}

void ZIZBasic::RenameTransition()
{
	ZIZSource transition = sender()->property("transition").value<ZIZSource>();
	if (!transition)
		return;

	/* The own name counts as taken: a rename must change it. */
	const QString current = QString::fromUtf8(ziz_source_get_name(transition));
	std::string name;
	if (!AskForTransitionName(this, [&current]() { return current; }, name))
		return;

	ziz_source_set_name(transition, name.c_str());
	const int idx = ui->transitions->findData(QVariant::fromValue(transition), Qt::UserRole, Qt::MatchExactly);
	if (idx == -1)
		return;
	ui->transitions->setItemText(idx, QString::fromUtf8(name.c_str()));
	RebuildQuickTransitionButtons();
}
