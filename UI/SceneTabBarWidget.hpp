#pragma once

/* The live room's four scene tabs in the title bar. A tab emits
 * currentChanged(1..4); the live room switches to that scene. This form
 * has plain tab buttons; the live room's own bar replaces it. GUI thread. */

#include <QWidget>

class QPushButton;

class SceneTabBarWidget : public QWidget {
	Q_OBJECT

	QPushButton *tabs[4];

public:
	explicit SceneTabBarWidget(QWidget *parent = nullptr);

	/* Clicks tab n (1..4); other numbers do nothing. */
	void setCurrentScene(int n);

signals:
	void currentChanged(int n);
};
