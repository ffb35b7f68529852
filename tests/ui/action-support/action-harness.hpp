#pragma once

/* What the window-action tests share: the main window's test harness with
 * a chosen language, several X screens, locale keys taken
 * out of the shipped texts; a driver that answers the window's modal boxes
 * and name prompts in order; a recorder of the menus it pops up; X input
 * through xdotool; and a few source types registered as a module would. */

#include "../common/x-input.hpp"
#include "mainwindow/mw-harness.hpp"

#include "source-tree.hpp"
#include "ui_ZIZBasic.h"
#include "window-namedialog.hpp"

#include <ziz-fixtures/util.hpp>
#include <ziz-fixtures/xvfb.hpp>

#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSize>
#include <QTest>
#include <QTimer>

#include <dirent.h>
#include <sys/stat.h>
#include <deque>
#include <fstream>
#include <sstream>

namespace actions {

struct Options {
	/* global.ini's General/Language. */
	std::string language = "zh-CN";
	int width = 1920;
	int height = 1080;
	/* More X screens after screen 0 (each one a screen of its own to the
	 * program, at 0,0 of its own root). */
	std::vector<QSize> extraScreens;
	bool pulse = false;
	bool logFile = false;
	/* Locale keys left out of the language's file. */
	std::vector<std::string> dropKeys;
	/* More lines for global.ini, after its [General] section. */
	std::string globalIni;
	/* Platform addresses the client reaches and finds closed, besides the
	 * harness's own (winrun::AppOptions::closedAddresses). */
	std::set<std::string> closedAddresses;
};

/* ---- set-up ------------------------------------------------------------- */

/* The shipped data folder as links, with the language file rewritten
 * without `dropKeys`. */
inline bool MakeDataFolder(const std::string &target, const Options &options)
{
	if (options.dropKeys.empty())
		return symlink(MIVORA_DATA_DIR, target.c_str()) == 0;

	mkdir(target.c_str(), 0755);
	DIR *dir = opendir(MIVORA_DATA_DIR);
	if (!dir)
		return false;
	while (dirent *entry = readdir(dir)) {
		const std::string name = entry->d_name;
		if (name == "." || name == ".." || name == "locale")
			continue;
		if (symlink((std::string(MIVORA_DATA_DIR) + "/" + name).c_str(), (target + "/" + name).c_str()) != 0)
			return false;
	}
	closedir(dir);

	mkdir((target + "/locale").c_str(), 0755);
	for (const char *language : {"en-US", "zh-CN"}) {
		std::ifstream in(std::string(MIVORA_DATA_DIR) + "/locale/" + language + ".ini");
		std::ofstream out(target + "/locale/" + language + ".ini");
		std::string line;
		while (std::getline(in, line)) {
			bool dropped = false;
			for (const std::string &key : options.dropKeys)
				dropped = dropped || line.rfind(key + "=", 0) == 0;
			if (!dropped)
				out << line << "\n";
		}
	}
	return true;
}

/* The main window harness's start-up with this file's options. */
template<typename F> int RunWithApp(int argc, char **argv, const Options &options, F body)
{
	winrun::ServerOptions so;
	so.x.width = options.width;
	so.x.height = options.height;
	for (size_t i = 0; i < options.extraScreens.size(); i++) {
		const QSize &size = options.extraScreens[i];
		so.x.extraArgs.insert(so.x.extraArgs.end(),
				      {"-screen", std::to_string(i + 1),
				       std::to_string(size.width()) + "x" + std::to_string(size.height()) + "x24"});
	}
	so.pulse = options.pulse;
	winrun::Servers servers(so);
	if (!servers.Start())
		return 1;

	ziz::fixtures::TempDir root{"window-actions"};
	auto makeData = [&options](const std::string &target) { return MakeDataFolder(target, options); };
	if (!winrun::PrepareFolders(root, options.language, options.globalIni, makeData, mw::Env()))
		return 1;

	winrun::AppOptions app;
	app.translator = true;
	app.logFile = options.logFile;
	app.installLog = []() { mw::Log().Install(); };
	app.removeLog = []() { mw::Log().Remove(); };
	app.closedAddresses.insert(options.closedAddresses.begin(), options.closedAddresses.end());
	return winrun::RunApp(argc, argv, app, body);
}

template<typename T> int RunTests(int argc, char **argv, const Options &options)
{
	return RunWithApp(argc, argv, options, [&]() {
		T test;
		return QTest::qExec(&test, argc, argv);
	});
}

/* ---- modal boxes and prompts ------------------------------------------- */

/* Answers the message boxes and name prompts that show, one scripted answer
 * each, in order, and notes what they said. A box without an answer left
 * is dismissed (its escape button, or Cancel for a prompt). */
class Modals : public QObject {
public:
	struct Shown {
		bool prompt = false;
		QString title, text;
		/* A prompt's preset text, as shown. */
		QString preset;
	};
	QList<Shown> shown;

	Modals() { qApp->installEventFilter(this); }
	~Modals() override { qApp->removeEventFilter(this); }

	/* Clicks the box button with this text. */
	void Click(const QString &buttonText) { answers.push_back({false, buttonText, true}); }
	/* Replaces a prompt's text and confirms it. */
	void Enter(const QString &text) { answers.push_back({true, text, true}); }
	/* Confirms a prompt with its preset text. */
	void Accept() { answers.push_back({true, QString(), false}); }
	void Cancel() { answers.push_back({true, QString(), true, true}); }

	bool eventFilter(QObject *obj, QEvent *event) override
	{
		if (event->type() != QEvent::Show)
			return false;
		if (QMessageBox *box = qobject_cast<QMessageBox *>(obj)) {
			shown.append({false, box->windowTitle(), box->text(), QString()});
			QPointer<QMessageBox> guard(box);
			Answer answer = Next();
			QTimer::singleShot(0, box, [guard, answer]() {
				if (!guard)
					return;
				for (QAbstractButton *button : guard->buttons()) {
					if (!answer.text.isEmpty() && button->text() == answer.text) {
						button->click();
						return;
					}
				}
				guard->done(QMessageBox::Cancel);
			});
		} else if (NameDialog *dialog = qobject_cast<NameDialog *>(obj)) {
			QLineEdit *edit = dialog->findChild<QLineEdit *>();
			shown.append({true, dialog->windowTitle(), QString(), edit ? edit->text() : QString()});
			QPointer<NameDialog> guard(dialog);
			Answer answer = Next();
			QTimer::singleShot(0, dialog, [guard, answer]() {
				if (!guard)
					return;
				if (answer.cancel || !answer.prompt) {
					guard->reject();
					return;
				}
				if (answer.replace)
					guard->findChild<QLineEdit *>()->setText(answer.text);
				guard->accept();
			});
		}
		return false;
	}

	int Count(bool prompts) const
	{
		int n = 0;
		for (const Shown &s : shown)
			n += s.prompt == prompts;
		return n;
	}

private:
	struct Answer {
		bool prompt = false;
		QString text;
		bool replace = true;
		bool cancel = false;
	};
	std::deque<Answer> answers;

	Answer Next()
	{
		if (answers.empty())
			return Answer{true, QString(), false, true};
		Answer answer = answers.front();
		answers.pop_front();
		return answer;
	}
};

/* ---- menus --------------------------------------------------------------- */

/* Notes the entries of every top-level menu that pops up, then closes it
 * (or triggers the entry with the chosen text first). */
class MenuRecorder : public QObject {
public:
	QList<QStringList> menus;
	/* The disabled entries of each menu. */
	QList<QStringList> disabled;
	QString trigger;

	MenuRecorder() { qApp->installEventFilter(this); }
	~MenuRecorder() override { qApp->removeEventFilter(this); }

	/* Entry texts; a separator is "-", a submenu its title with ">". */
	static QStringList Entries(QMenu *menu)
	{
		QStringList texts;
		for (QAction *action : menu->actions()) {
			if (action->isSeparator())
				texts << "-";
			else if (action->menu())
				texts << action->text() + ">";
			else
				texts << action->text();
		}
		return texts;
	}

	bool eventFilter(QObject *obj, QEvent *event) override
	{
		QMenu *menu = qobject_cast<QMenu *>(obj);
		if (!menu || event->type() != QEvent::Show || qobject_cast<QMenu *>(menu->parentWidget()))
			return false;
		menus.append(Entries(menu));
		QStringList off;
		for (QAction *action : menu->actions())
			if (!action->isSeparator() && !action->isEnabled())
				off << action->text();
		disabled.append(off);
		QPointer<QMenu> guard(menu);
		const QString chosen = trigger;
		QTimer::singleShot(0, menu, [guard, chosen]() {
			if (!guard)
				return;
			QAction *hit = nullptr;
			for (QAction *action : guard->actions())
				if (!chosen.isEmpty() && action->text() == chosen)
					hit = action;
			guard->close();
			if (hit)
				hit->trigger();
		});
		return false;
	}
};

/* ---- X input --------------------------------------------------------------- */

using x_input::Xdotool;

/* ---- the window ------------------------------------------------------------- */

/* Opens a course's window as the course list does and waits until it is
 * on screen (and, when asked, the active window); null when it is not. */
inline ZIZBasic *OpenWindow(bool active = false)
{
	mw::ChooseCourse();
	ZIZBasic *w = mw::OpenMainWindow();
	if (!w || !QTest::qWaitForWindowExposed(w))
		return nullptr;
	if (active) {
		w->activateWindow();
		if (!QTest::qWaitForWindowActive(w))
			return nullptr;
	}
	return w;
}

inline QString TabSceneName(int n)
{
	return LocaleQText("Basic.Main.DefaultSceneName.Text").arg(n);
}

inline QString CurrentSceneName(ZIZBasic *w)
{
	ZIZScene scene = w->GetCurrentScene();
	return QString::fromUtf8(ziz_source_get_name(ziz_scene_get_source(scene)));
}

inline QStringList SceneListTexts(ZIZBasic *w)
{
	QStringList texts;
	for (int i = 0; i < w->ui->scenes->count(); i++)
		texts << w->ui->scenes->item(i)->text();
	return texts;
}

/* A public colour source of `cx` x `cy` added to `scene`; the scene holds
 * the item. */
inline ziz_sceneitem_t *AddColor(ziz_scene_t *scene, const char *name, int cx = 200, int cy = 100)
{
	ZIZData settings = ZIZDataTake(ziz_data_create());
	ziz_data_set_int(settings, "width", cx);
	ziz_data_set_int(settings, "height", cy);
	ZIZSource source = ZIZSourceTake(ziz_source_create("color_source", name, settings, nullptr));
	return ziz_scene_add(scene, source);
}

/* Deselects everything in the scene, group members too. */
inline void DeselectAll(ziz_scene_t *scene)
{
	ziz_scene_enum_items(
		scene,
		[](ziz_scene_t *, ziz_sceneitem_t *item, void *) {
			if (ziz_sceneitem_is_group(item))
				ziz_sceneitem_group_enum_items(
					item,
					[](ziz_scene_t *, ziz_sceneitem_t *member, void *) {
						ziz_sceneitem_select(member, false);
						return true;
					},
					nullptr);
			ziz_sceneitem_select(item, false);
			return true;
		},
		nullptr);
}

} // namespace actions

#define ACTIONS_TEST_MAIN(TestClass, ...)                                                        \
	int main(int argc, char **argv)                                                        \
	{                                                                                      \
		return actions::RunTests<TestClass>(argc, argv, actions::Options{__VA_ARGS__}); \
	}
