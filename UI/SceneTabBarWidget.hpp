#pragma once

/* The live room's four scene tabs in the title bar. Tab n (1..4) stands for
 * the scene named by TabSceneName(n); a click, or setCurrentScene(n) from a
 * scene hotkey, makes it the current tab and emits currentChanged(n), also
 * when it was current already. The bar only looks after its own buttons and
 * separators: the main window does the scene switch. GUI thread. */

#include <QWidget>

#include <memory>

class QFrame;
class QPushButton;
class Ui_SceneTabBar;

/* Gives a tab button the look of the current tab or of the others. */
void drawBackgroundImage(QPushButton *button, bool current);

class SceneTabBarWidget : public QWidget {
	Q_OBJECT

public:
	explicit SceneTabBarWidget(QWidget *parent = nullptr);
	~SceneTabBarWidget() override;

	/* Chooses tab n (1..4) exactly as a click does; other numbers do
	 * nothing. */
	void setCurrentScene(int n);
	int currentTab() const { return current; }

signals:
	void currentChanged(int n);

private slots:
	void pushButtonClicked();

private:
	QPushButton *tabButton(int n) const;
	/* Shows or hides the two separators beside tab n. */
	void showLinesBeside(int n, bool shown);

	std::unique_ptr<Ui_SceneTabBar> ui;
	int current = 1;
};
